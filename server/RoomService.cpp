// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/RoomService.h"

#include "game/TurnSequence.h"
#include "server/Log.h"
#include "server/RoomStore.h"
#include "server/SecureRandom.h"
#include "server/StoreWriter.h"

#include <algorithm>
#include <chrono>

struct RoomEntry
{
    struct Waiting
    {
        Connection* connection;
        ParsedMessage parsed;
    };

    std::unique_ptr<Room> room;
    std::array<Connection*, MaxSeats + 1> connections{};
    std::int64_t lastActive = 0;
    // A write of this room is collected or being committed, or the room is
    // being claimed; the room is as its last commit left it.
    bool writing = false;
    // How many of the room's writes are collected or being committed.
    int writes = 0;
    std::deque<Waiting> waiting;
    std::vector<Connection*> watchers;
    // The current turn's game and seat, and when it began; when each seat's
    // connection was last lost (or the server started).
    int turnGame = 0;
    int turnSeat = 0;
    std::int64_t turnSince = 0;
    std::array<std::int64_t, MaxSeats + 1> leftAt{};
    // A computer move, or a look at the away seat, is scheduled.
    bool computerDue = false;
    bool awayDue = false;
    // The away seat the last state showed.
    int awayShown = 0;
    // Owners who came back while the computer plays their turn: they take
    // the seat back at its end.
    std::array<bool, MaxSeats + 1> returning{};
    // While the room is being claimed: the claims that found it held
    // elsewhere so far.
    int claimsElsewhere = 0;
    // When this server took the room (made, claimed, or last handed over).
    std::int64_t heldSince = 0;
};

// One write on its way, and what to do once it is committed or not.
struct RoomService::Pending
{
    enum class Action { Create, Join, Move, NewGame, Remove, SetComputer };

    Action action = Action::Move;
    StoreWrite write;
    RoomEntry* entry = nullptr;        // null for a removal: the room is gone already
    Connection* connection = nullptr; // who asked; null once it is gone
    int seat = 0;
    Move move;
    int computer = NoComputer;
    // A removal that lets the shared store's room go once it is done.
    bool release = false;
};

struct RoomService::Batch
{
    std::vector<Pending> pending;
    std::chrono::steady_clock::time_point handedOver;
};

namespace {

std::shared_ptr<const std::string> shared(std::string text)
{
    return std::make_shared<const std::string>(std::move(text));
}

// Whether a room has been used: anybody but its creator joined, or a move
// or a new game was made.
bool used(const Room& room)
{
    if (room.game() > 1 || room.moveCount() > 0) {
        return true;
    }
    for (int seat = 2; seat <= room.seatCount(); ++seat) {
        if (!room.seat(seat).name.empty()) {
            return true;
        }
    }
    return false;
}

void eraseWatcher(std::vector<Connection*>& watchers, const Connection& connection)
{
    std::erase(watchers, &connection);
}

} // namespace

RoomService::RoomService(RoomStore& store, ServiceLimits limits, Clock clock)
    : m_store(store),
      m_inlineWriter(std::make_unique<StoreWriter>(store, StoreWriter::Mode::Inline)),
      m_limits(limits),
      m_clock(std::move(clock))
{
    m_writer = m_inlineWriter.get();
    m_shared = store.shared();
    listenTo(*m_inlineWriter);
    m_limits.unusedSeconds = std::min(m_limits.unusedSeconds, m_limits.idleSeconds);
}

RoomService::~RoomService() = default;

void RoomService::setWriter(StoreWriter& writer, Post post)
{
    m_writer = &writer;
    m_post = std::move(post);
    listenTo(writer);
}

void RoomService::listenTo(StoreWriter& writer)
{
    writer.setOwnershipLost([this] { ownershipLost(); });
    writer.setWanted([this](const std::vector<std::string>& codes) { handOver(codes); });
}

std::int64_t RoomService::now() const
{
    if (m_clock) {
        return m_clock();
    }
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::unique_ptr<Room> RoomService::rebuild(StoredRoom& record, std::string& damage)
{
    if (damage.empty() && (record.seatCount < 2 || record.seatCount > MaxSeats)) {
        damage = "it has " + std::to_string(record.seatCount) + " seats";
    }
    if (damage.empty() && record.seats[1].name.empty()) {
        damage = "seat 1 is empty";
    }
    if (!damage.empty()) {
        return nullptr;
    }
    auto room = std::make_unique<Room>(record.code, record.seatCount, record.seed, record.game);
    room->setAwaySeconds(std::clamp(record.awaySeconds, MinAwaySeconds, MaxAwaySeconds));
    for (int seat = 1; seat <= record.seatCount; ++seat) {
        Seat& player = record.seats[static_cast<std::size_t>(seat)];
        if (!player.name.empty()) {
            room->takeSeat(seat, std::move(player.name), std::move(player.token));
        }
        room->setComputer(seat, player.computer);
    }
    // Each move was made by the player whose turn it was.
    for (std::size_t i = 0; i < record.moves.size(); ++i) {
        const int seat = room->turns().CurrentPlayer();
        const Reason refusal = room->checkStored(seat, record.moves[i]);
        if (refusal != Reason::None) {
            damage = "move " + std::to_string(i + 1) + " does not replay (" +
                     std::string(ReasonCode(refusal)) + ")";
            return nullptr;
        }
        room->apply(seat, record.moves[i]);
    }
    return room;
}

bool RoomService::restore(std::string& error)
{
    // Each server claims a shared store's rooms as they are asked for.
    if (m_shared) {
        return true;
    }
    std::vector<StoredRoom> stored;
    if (!m_store.loadRooms(stored, error)) {
        return false;
    }
    const std::int64_t time = now();
    std::size_t expired = 0;
    for (StoredRoom& record : stored) {
        std::string damage = record.damage;
        std::unique_ptr<Room> room = rebuild(record, damage);
        if (!room) {
            // Kept as it is for the operator to look at, and never served:
            // a room that is not what its seats saw would mislead them.
            LogWarn("room " + record.code + " set aside: " + damage +
                    "; remove it with --remove-room " + record.code);
            m_setAside.insert(record.code);
            continue;
        }
        auto entry = std::make_unique<RoomEntry>();
        entry->room = std::move(room);
        entry->lastActive = record.lastActive;
        if (time >= expiryOf(*entry)) {
            if (!m_store.removeRoom(record.code)) {
                LogError("room " + record.code + " expired but could not be removed from the store");
            }
            ++expired;
            continue;
        }
        noteActivity(*entry, entry->lastActive);
        // Every seat is away at the start, from now on.
        entry->leftAt.fill(time);
        noteTurn(*entry, time);
        RoomEntry& placed = *m_rooms.emplace(record.code, std::move(entry)).first->second;
        pace(placed);
    }
    if (expired > 0) {
        LogInfo(std::to_string(expired) + " expired room(s) removed at the start");
    }
    return true;
}

void RoomService::load(Connection& connection, const ParsedMessage& parsed)
{
    const std::string code = parsed.message.room;
    if (m_rooms.size() + m_loading.size() >= m_limits.maxRooms) {
        refuse(connection, Reason::ServerFull);
        return;
    }
    auto placed = m_loading.emplace(code, std::make_unique<RoomEntry>()).first;
    RoomEntry& entry = *placed->second;
    // Nothing is carried out in the room until it is here.
    entry.writing = true;
    if (!wait(connection, entry, parsed)) {
        m_loading.erase(placed);
        return;
    }
    claim(code);
}

void RoomService::claim(const std::string& code)
{
    ++m_metrics.claims;
    m_writer->claim(code, [this, code](ClaimResult& result) { loaded(code, result); });
}

void RoomService::loaded(const std::string& code, ClaimResult& result)
{
    const auto found = m_loading.find(code);
    if (found == m_loading.end()) {
        return;
    }
    std::unique_ptr<RoomEntry> entry = std::move(found->second);
    m_loading.erase(found);
    switch (result.claim) {
    case RoomStore::Claim::Owned:
        break;
    case RoomStore::Claim::Elsewhere:
        // A server lets go of a room the moment its last seat has left it,
        // and a seat that comes here at the same moment (a new room's
        // creator coming back with the room's code, the seats of a room
        // coming back together) can outrun that by a little: the claim is
        // tried again a few times before those waiting hear room-elsewhere.
        if (m_schedule && entry->claimsElsewhere < ElsewhereClaims) {
            ++entry->claimsElsewhere;
            m_loading.emplace(code, std::move(entry));
            // Only a claim's answer takes an entry out of m_loading, and none
            // is on its way for this one: the task finds it still there.
            m_schedule(ElsewhereRetryMilliseconds, [this, code] {
                if (m_loading.count(code) != 0) {
                    claim(code);
                }
            });
            return;
        }
        refuseLoad(code, std::move(entry), Reason::RoomElsewhere);
        return;
    case RoomStore::Claim::Missing:
        refuseLoad(code, std::move(entry), Reason::NoRoom);
        return;
    case RoomStore::Claim::Failed:
        LogError("room " + code + " could not be claimed: " + result.error);
        refuseLoad(code, std::move(entry), Reason::ServerError);
        return;
    }
    std::string damage = result.room.damage;
    std::unique_ptr<Room> room = rebuild(result.room, damage);
    if (!room) {
        LogWarn("room " + code + " set aside: " + damage + "; remove it with --remove-room " + code);
        m_setAside.insert(code);
        m_writer->release(code);
        refuseLoad(code, std::move(entry), Reason::NoRoom);
        return;
    }
    entry->room = std::move(room);
    entry->lastActive = result.room.lastActive;
    const std::int64_t time = now();
    if (time >= expiryOf(*entry)) {
        // Removed as the start-up of a server with a store of its own would,
        // and let go once that is done.
        Pending pending;
        pending.action = Pending::Action::Remove;
        pending.write = RoomStore::removeRoomWrite(code);
        pending.release = true;
        collect(std::move(pending));
        refuseLoad(code, std::move(entry), Reason::NoRoom);
        settle();
        return;
    }
    noteActivity(*entry, entry->lastActive);
    // Every seat is away until its player comes back, as after a restart.
    entry->leftAt.fill(time);
    entry->heldSince = time;
    noteTurn(*entry, time);
    entry->writing = false;
    RoomEntry& placed = *m_rooms.emplace(code, std::move(entry)).first->second;
    pace(placed);
    drain(placed);
    // A resume with a wrong key leaves the room as empty as it came.
    dropIfIdle(code);
    settle();
}

void RoomService::refuseLoad(const std::string& code, std::unique_ptr<RoomEntry> entry, Reason reason)
{
    std::deque<RoomEntry::Waiting> waiting;
    waiting.swap(entry->waiting);
    for (RoomEntry::Waiting& each : waiting) {
        each.connection->m_waitingIn = nullptr;
        each.connection->m_blocks = 0;
    }
    entry.reset();
    // Those that asked for the room hear why not; what their connections
    // sent after it is carried out as if the room had never been asked for.
    for (RoomEntry::Waiting& each : waiting) {
        Connection& connection = *each.connection;
        const ClientMessage& message = each.parsed.message;
        const bool enters = message.type == MessageType::Join || message.type == MessageType::Resume ||
                            message.type == MessageType::Watch;
        if (each.parsed.refusal == Reason::None && enters && message.room == code &&
            !connection.m_waitingIn && !connection.m_entry && !connection.m_watching) {
            refuse(connection, reason);
        } else {
            deliver(connection, each.parsed, false);
        }
    }
}

void RoomService::dropIfIdle(std::string code)
{
    if (!m_shared) {
        return;
    }
    const auto found = m_rooms.find(code);
    if (found == m_rooms.end()) {
        return;
    }
    const RoomEntry& entry = *found->second;
    if (entry.writing || entry.writes > 0 || !entry.waiting.empty() || !entry.watchers.empty()) {
        return;
    }
    for (const Connection* connection : entry.connections) {
        if (connection) {
            return;
        }
    }
    m_rooms.erase(found);
    // After the room's last write, in the writer's order.
    m_writer->release(code);
}

void RoomService::handOver(const std::vector<std::string>& codes)
{
    const std::int64_t time = now();
    for (const std::string& code : codes) {
        const auto found = m_rooms.find(code);
        if (found == m_rooms.end()) {
            continue;
        }
        RoomEntry& entry = *found->second;
        if (time - entry.heldSince < HandOverAfterSeconds) {
            continue;
        }
        std::vector<Connection*> closing(entry.watchers);
        for (Connection* connection : entry.connections) {
            if (connection) {
                closing.push_back(connection);
            }
        }
        if (closing.empty()) {
            // Nobody is in it: it is let go by itself once its writes on
            // their way are committed.
            continue;
        }
        entry.heldSince = time;
        ++m_metrics.handOvers;
        LogInfo("room " + code + " handed over: another server has a player for it; " +
                std::to_string(closing.size()) + " connection(s) closed");
        // Each goes as any lost connection does; the last one lets the room
        // go, and the pages come back through the proxy to the other server.
        for (Connection* connection : closing) {
            connection->close();
        }
    }
}

void RoomService::ownershipLost()
{
    LogWarn("the store no longer holds this server's rooms: " + std::to_string(m_rooms.size()) +
            " room(s) dropped, their connections closed");
    std::unordered_set<RoomEntry*> gone;
    for (auto& [code, entry] : m_rooms) {
        gone.insert(entry.get());
    }
    std::unordered_set<Connection*> closing;
    // A create or join of a dropped room that is on its way answers nobody.
    const auto let = [&](Batch& batch) {
        for (Pending& pending : batch.pending) {
            if (pending.entry && gone.count(pending.entry) != 0 && pending.connection) {
                --pending.connection->m_writes;
                closing.insert(pending.connection);
                pending.connection = nullptr;
            }
        }
    };
    if (m_collecting) {
        let(*m_collecting);
    }
    for (auto& batch : m_committing) {
        let(*batch);
    }
    for (auto& [code, entry] : m_rooms) {
        for (Connection*& connection : entry->connections) {
            if (connection) {
                connection->m_entry = nullptr;
                connection->m_seat = 0;
                closing.insert(connection);
                connection = nullptr;
            }
        }
        for (Connection* watcher : entry->watchers) {
            watcher->m_watching = nullptr;
            closing.insert(watcher);
        }
        entry->watchers.clear();
        for (RoomEntry::Waiting& each : entry->waiting) {
            closing.insert(each.connection);
        }
        entry->waiting.clear();
    }
    for (Connection* connection : closing) {
        if (connection->m_waitingIn && gone.count(connection->m_waitingIn) != 0) {
            connection->m_waitingIn = nullptr;
            connection->m_blocks = 0;
        }
    }
    for (auto& [code, entry] : m_rooms) {
        if (entry->writes > 0) {
            m_orphans.push_back(std::move(entry));
        }
    }
    m_rooms.clear();
    for (Connection* connection : closing) {
        connection->close();
    }
}

const Room* RoomService::room(const std::string& code) const
{
    const auto found = m_rooms.find(code);
    return found == m_rooms.end() ? nullptr : found->second->room.get();
}

const Room* RoomService::roomOf(const Connection& connection) const
{
    return connection.m_entry ? connection.m_entry->room.get() : nullptr;
}

void RoomService::setScheduler(Schedule schedule)
{
    m_schedule = std::move(schedule);
    for (auto& [code, entry] : m_rooms) {
        entry->computerDue = false;
        entry->awayDue = false;
        pace(*entry);
    }
}

void RoomService::refuse(Connection& connection, Reason reason)
{
    ++m_metrics.refusals[static_cast<std::size_t>(reason)];
    connection.send(shared(RefusedJson(reason)));
}

void RoomService::receive(Connection& connection, std::string_view text)
{
    deliver(connection, ParseClientMessage(text), false);
    settle();
}

void RoomService::deliver(Connection& connection, const ParsedMessage& parsed, bool queued)
{
    if (!queued && connection.m_waitingIn) {
        wait(connection, *connection.m_waitingIn, parsed);
        return;
    }
    if (parsed.refusal != Reason::None) {
        refuse(connection, parsed.refusal);
        return;
    }
    // A watcher only watches: whatever it sends changes nothing.
    if (connection.m_watching) {
        refuse(connection, Reason::Watching);
        return;
    }
    const ClientMessage& message = parsed.message;
    // The room this message is about, when that room's last write decides
    // the answer.
    RoomEntry* target = connection.m_entry;
    if (!target && (message.type == MessageType::Join || message.type == MessageType::Resume ||
                    message.type == MessageType::Watch)) {
        const auto found = m_rooms.find(message.room);
        target = found == m_rooms.end() ? nullptr : found->second.get();
        if (!target && m_shared) {
            const auto loading = m_loading.find(message.room);
            if (loading != m_loading.end()) {
                target = loading->second.get();
            } else if (m_setAside.count(message.room) == 0) {
                load(connection, parsed);
                return;
            }
        }
    }
    if (target && target->writing) {
        wait(connection, *target, parsed);
        return;
    }
    handle(connection, message);
}

bool RoomService::wait(Connection& connection, RoomEntry& entry, const ParsedMessage& parsed)
{
    if (entry.waiting.size() >= MaxWaiting) {
        refuse(connection, Reason::RateLimited);
        return false;
    }
    entry.waiting.push_back({&connection, parsed});
    ++connection.m_blocks;
    holdIn(connection, entry);
    return true;
}

void RoomService::holdIn(Connection& connection, RoomEntry& entry)
{
    RoomEntry* const before = connection.m_waitingIn;
    connection.m_waitingIn = &entry;
    if (!before || before == &entry) {
        return;
    }
    // The connection's messages that wait elsewhere come after the one that
    // now waits here, in their order.
    std::deque<RoomEntry::Waiting> kept;
    for (RoomEntry::Waiting& waiting : before->waiting) {
        if (waiting.connection != &connection) {
            kept.push_back(std::move(waiting));
        } else if (entry.waiting.size() < MaxWaiting) {
            entry.waiting.push_back(std::move(waiting));
        } else {
            --connection.m_blocks;
            refuse(connection, Reason::RateLimited);
        }
    }
    before->waiting.swap(kept);
}

void RoomService::unblock(Connection& connection)
{
    if (--connection.m_blocks <= 0) {
        connection.m_blocks = 0;
        connection.m_waitingIn = nullptr;
    }
}

void RoomService::drain(RoomEntry& entry)
{
    while (!entry.writing && !entry.waiting.empty()) {
        RoomEntry::Waiting next = std::move(entry.waiting.front());
        entry.waiting.pop_front();
        Connection& connection = *next.connection;
        unblock(connection);
        deliver(connection, next.parsed, connection.m_waitingIn != nullptr);
    }
}

void RoomService::dropWaiting(Connection& connection)
{
    if (RoomEntry* entry = connection.m_waitingIn) {
        std::erase_if(entry->waiting, [&connection](const RoomEntry::Waiting& waiting) {
            return waiting.connection == &connection;
        });
    }
    connection.m_waitingIn = nullptr;
    connection.m_blocks = 0;
    if (connection.m_writes > 0) {
        const auto let = [&connection](Batch& batch) {
            for (Pending& pending : batch.pending) {
                if (pending.connection == &connection) {
                    pending.connection = nullptr;
                }
            }
        };
        if (m_collecting) {
            let(*m_collecting);
        }
        for (auto& batch : m_committing) {
            let(*batch);
        }
        connection.m_writes = 0;
    }
}

void RoomService::handle(Connection& connection, const ClientMessage& message)
{
    switch (message.type) {
    case MessageType::Create:
        create(connection, message);
        break;
    case MessageType::Join:
        join(connection, message);
        break;
    case MessageType::Resume:
        resume(connection, message);
        break;
    case MessageType::Roll:
        move(connection, {MoveKind::Roll, 0});
        break;
    case MessageType::Hold:
        move(connection, {MoveKind::Hold, message.die});
        break;
    case MessageType::HoldAll:
        move(connection, {MoveKind::HoldAll, message.pressed ? 1 : 0});
        break;
    case MessageType::Choose:
        move(connection, {MoveKind::Choose, message.row});
        break;
    case MessageType::NewGame:
        newGame(connection);
        break;
    case MessageType::Watch:
        watch(connection, message);
        break;
    case MessageType::HandOver:
        handOver(connection, message);
        break;
    }
}

bool RoomService::addressMayCreate(const std::string& address, std::int64_t time)
{
    if (address.empty() || m_limits.roomsPerAddress == 0) {
        return true;
    }
    AddressCreates& creates = m_createdBy[address];
    std::deque<std::int64_t>& times = creates.times;
    while (!times.empty() && times.front() <= time - m_limits.addressWindowSeconds) {
        times.pop_front();
    }
    if (times.size() >= m_limits.roomsPerAddress) {
        // One line per address and window, however often it tries.
        if (creates.warnedAt <= time - m_limits.addressWindowSeconds) {
            creates.warnedAt = time;
            LogWarn("client " + address + " created " + std::to_string(times.size()) +
                    " rooms within the window; its creates are refused for now");
        }
        return false;
    }
    times.push_back(time);
    return true;
}

void RoomService::create(Connection& connection, const ClientMessage& message)
{
    if (connection.m_entry) {
        refuse(connection, Reason::HasSeat);
        return;
    }
    const std::int64_t time = now();
    if (!addressMayCreate(connection.address(), time)) {
        refuse(connection, Reason::RateLimited);
        return;
    }
    if (m_rooms.size() + m_loading.size() >= m_limits.maxRooms) {
        refuse(connection, Reason::ServerFull);
        return;
    }
    std::string code;
    for (int attempt = 0; attempt < 4 && code.empty(); ++attempt) {
        code = NewRoomCode();
        if (m_rooms.count(code) != 0 || m_loading.count(code) != 0 || m_setAside.count(code) != 0) {
            code.clear();
        }
    }
    std::string token = NewSeatToken();
    std::uint64_t seed = 0;
    if (code.empty() || token.empty() || !NewGameSeed(seed)) {
        refuse(connection, Reason::ServerError);
        return;
    }
    // The room is there at once, so that its code is taken, and is entered
    // by its creator once it is committed.
    auto entry = std::make_unique<RoomEntry>();
    entry->room = std::make_unique<Room>(code, message.seats, seed);
    entry->room->takeSeat(1, message.name, token);
    std::array<int, MaxSeats + 1> computers{};
    for (int seat = 2; seat <= entry->room->seatCount(); ++seat) {
        computers[static_cast<std::size_t>(seat)] = message.computers[static_cast<std::size_t>(seat)];
        entry->room->setComputer(seat, message.computers[static_cast<std::size_t>(seat)]);
    }
    entry->room->setAwaySeconds(message.away);
    entry->lastActive = time;
    entry->heldSince = time;
    RoomEntry& placed = *m_rooms.emplace(code, std::move(entry)).first->second;
    Pending pending;
    pending.action = Pending::Action::Create;
    pending.write = RoomStore::createRoomWrite(code, placed.room->seatCount(),
                                               {message.name, token}, seed, time, computers,
                                               message.away);
    pending.entry = &placed;
    pending.connection = &connection;
    pending.seat = 1;
    ++connection.m_blocks;
    holdIn(connection, placed);
    collect(std::move(pending));
}

RoomEntry* RoomService::roomToEnter(Connection& connection, const std::string& code)
{
    // A connection holds one seat at most, and only a room that exists can be
    // entered; either refusal leaves everything as it was.
    if (connection.m_entry) {
        refuse(connection, Reason::HasSeat);
        return nullptr;
    }
    const auto found = m_rooms.find(code);
    if (found == m_rooms.end()) {
        refuse(connection, Reason::NoRoom);
        return nullptr;
    }
    return found->second.get();
}

void RoomService::join(Connection& connection, const ClientMessage& message)
{
    RoomEntry* const found = roomToEnter(connection, message.room);
    if (!found) {
        return;
    }
    RoomEntry& entry = *found;
    const int seat = entry.room->freeSeat();
    if (seat == 0) {
        refuse(connection, Reason::RoomFull);
        return;
    }
    std::string token = NewSeatToken();
    if (token.empty()) {
        refuse(connection, Reason::ServerError);
        return;
    }
    Pending pending;
    pending.action = Pending::Action::Join;
    pending.write = RoomStore::addSeatWrite(message.room, seat, {message.name, std::move(token)}, now());
    pending.entry = &entry;
    pending.connection = &connection;
    pending.seat = seat;
    ++connection.m_blocks;
    holdIn(connection, entry);
    collect(std::move(pending));
}

void RoomService::resume(Connection& connection, const ClientMessage& message)
{
    RoomEntry* const found = roomToEnter(connection, message.room);
    if (!found) {
        return;
    }
    RoomEntry& entry = *found;
    const int seat = entry.room->seatOfToken(message.token);
    if (seat == 0) {
        refuse(connection, Reason::BadToken);
        return;
    }
    // The seat's older connection (a page that was reloaded, a phone that
    // came back on another network) gives way to the new one.
    Connection*& older = entry.connections[static_cast<std::size_t>(seat)];
    if (older) {
        Connection* previous = older;
        previous->m_entry = nullptr;
        previous->m_seat = 0;
        older = nullptr;
        previous->close();
    }
    attach(connection, entry, seat);
    reclaim(entry, seat);
}

void RoomService::reclaim(RoomEntry& entry, int seat)
{
    const Room& room = *entry.room;
    if (!room.computerPlays(seat) || room.computerOwns(seat)) {
        return;
    }
    // A turn the computer has begun on the seat is its to finish.
    if (room.started() && !room.ended() && room.turns().CurrentPlayer() == seat &&
        room.plannedRow() >= 0) {
        entry.returning[static_cast<std::size_t>(seat)] = true;
        return;
    }
    entry.returning[static_cast<std::size_t>(seat)] = false;
    setComputer(entry, nullptr, seat, NoComputer);
}

void RoomService::setComputer(RoomEntry& entry, Connection* asker, int seat, int level)
{
    Pending pending;
    pending.action = Pending::Action::SetComputer;
    pending.write = RoomStore::setComputerWrite(entry.room->code(), seat, level);
    pending.entry = &entry;
    pending.connection = asker;
    pending.seat = seat;
    pending.computer = level;
    collect(std::move(pending));
}

void RoomService::watch(Connection& connection, const ClientMessage& message)
{
    if (connection.m_entry) {
        refuse(connection, Reason::HasSeat);
        return;
    }
    const auto found = m_rooms.find(message.room);
    if (found == m_rooms.end()) {
        refuse(connection, Reason::NoRoom);
        return;
    }
    RoomEntry& entry = *found->second;
    if (entry.watchers.size() >= m_limits.watchersPerRoom) {
        refuse(connection, Reason::ServerFull);
        return;
    }
    entry.watchers.push_back(&connection);
    connection.m_watching = &entry;
    connection.send(shared(WatchingJson(entry.room->code())));
    // Everybody sees one more watcher; the watcher sees the room.
    broadcast(entry);
}

void RoomService::handOver(Connection& connection, const ClientMessage& message)
{
    RoomEntry* entry = connection.m_entry;
    if (!entry) {
        refuse(connection, Reason::NoSeat);
        return;
    }
    const Room& room = *entry->room;
    if (!room.started()) {
        refuse(connection, Reason::NotStarted);
        return;
    }
    if (room.ended()) {
        refuse(connection, Reason::GameOver);
        return;
    }
    if (message.seat != awaySeat(*entry, now())) {
        refuse(connection, Reason::NotAway);
        return;
    }
    setComputer(*entry, &connection, message.seat, OrdinaryComputer);
}

int RoomService::awaySeat(const RoomEntry& entry, std::int64_t time) const
{
    const Room& room = *entry.room;
    if (!room.started() || room.ended()) {
        return 0;
    }
    const int seat = room.turns().CurrentPlayer();
    const auto s = static_cast<std::size_t>(seat);
    if (room.computerPlays(seat) || entry.connections[s]) {
        return 0;
    }
    const std::int64_t since = std::max(entry.turnSince, entry.leftAt[s]);
    return time - since >= room.awaySeconds() ? seat : 0;
}

void RoomService::noteTurn(RoomEntry& entry, std::int64_t time)
{
    const Room& room = *entry.room;
    const int seat = room.started() && !room.ended() ? room.turns().CurrentPlayer() : 0;
    if (seat != entry.turnSeat || room.game() != entry.turnGame) {
        entry.turnSeat = seat;
        entry.turnGame = room.game();
        entry.turnSince = time;
    }
}

void RoomService::pace(RoomEntry& entry)
{
    const Room& room = *entry.room;
    if (!m_schedule || !room.started() || room.ended()) {
        return;
    }
    const int seat = room.turns().CurrentPlayer();
    const std::string code = room.code();
    if (room.computerPlays(seat)) {
        if (!entry.computerDue) {
            entry.computerDue = true;
            m_schedule(m_limits.computerMilliseconds, [this, code] { computerStep(code); });
        }
        return;
    }
    const auto s = static_cast<std::size_t>(seat);
    if (entry.connections[s] || entry.awayDue || entry.awayShown == seat) {
        return;
    }
    const std::int64_t due = std::max(entry.turnSince, entry.leftAt[s]) + room.awaySeconds();
    entry.awayDue = true;
    m_schedule(std::max<std::int64_t>(0, due - now()) * 1000, [this, code] { awayCheck(code); });
}

void RoomService::computerStep(const std::string& code)
{
    const auto found = m_rooms.find(code);
    if (found == m_rooms.end()) {
        return;
    }
    RoomEntry& entry = *found->second;
    entry.computerDue = false;
    Room& room = *entry.room;
    // A room with a write on its way is paced again once it is committed.
    if (entry.writing || !room.started() || room.ended()) {
        return;
    }
    const int seat = room.turns().CurrentPlayer();
    if (!room.computerPlays(seat)) {
        return;
    }
    // The hand first, then, at the next step, the row it was rolled for.
    const Move move = room.plannedRow() >= 0 && room.turns().scoreListEnabled()
                          ? Move{MoveKind::Choose, room.plannedRow()}
                          : room.computerHand(room.seat(seat).computer);
    const Reason refusal = room.check(seat, move);
    if (refusal != Reason::None) {
        LogError("room " + code + ": the computer's move on seat " + std::to_string(seat) +
                 " is refused (" + std::string(ReasonCode(refusal)) + ")");
        return;
    }
    Pending pending;
    pending.action = Pending::Action::Move;
    pending.write = RoomStore::addMoveWrite(code, room.game(), room.moveCount() + 1, move, now());
    pending.entry = &entry;
    pending.seat = seat;
    pending.move = move;
    collect(std::move(pending));
    settle();
}

void RoomService::awayCheck(const std::string& code)
{
    const auto found = m_rooms.find(code);
    if (found == m_rooms.end()) {
        return;
    }
    RoomEntry& entry = *found->second;
    entry.awayDue = false;
    if (awaySeat(entry, now()) != entry.awayShown) {
        broadcast(entry);
    }
    pace(entry);
}

void RoomService::attach(Connection& connection, RoomEntry& entry, int seat)
{
    connection.m_entry = &entry;
    connection.m_seat = seat;
    entry.connections[static_cast<std::size_t>(seat)] = &connection;
    const Room& room = *entry.room;
    connection.send(shared(JoinedJson(room.code(), seat, room.seat(seat).token)));
    broadcast(entry);
}

void RoomService::move(Connection& connection, const Move& move)
{
    RoomEntry* entry = connection.m_entry;
    if (!entry) {
        refuse(connection, Reason::NoSeat);
        return;
    }
    Room& room = *entry->room;
    const int seat = connection.m_seat;
    // An owner back on a seat the computer plays waits for its turn's end.
    if (room.computerPlays(seat) && room.started()) {
        refuse(connection, Reason::ComputerPlays);
        return;
    }
    const Reason refusal = room.check(seat, move);
    if (refusal != Reason::None) {
        refuse(connection, refusal);
        return;
    }
    // A move that would leave everything as it is is neither stored nor
    // sent to the others; its sender is shown the room as it stands.
    if (room.changesNothing(move)) {
        connection.send(shared(stateOf(*entry, 0)));
        return;
    }
    // Stored before anybody hears of it: what a seat has seen, a restart
    // replays.
    Pending pending;
    pending.action = Pending::Action::Move;
    pending.write = RoomStore::addMoveWrite(room.code(), room.game(), room.moveCount() + 1, move, now());
    pending.entry = entry;
    pending.connection = &connection;
    pending.seat = seat;
    pending.move = move;
    collect(std::move(pending));
}

void RoomService::newGame(Connection& connection)
{
    RoomEntry* entry = connection.m_entry;
    if (!entry) {
        refuse(connection, Reason::NoSeat);
        return;
    }
    Room& room = *entry->room;
    const Reason refusal = room.checkNewGame(connection.m_seat);
    if (refusal != Reason::None) {
        refuse(connection, refusal);
        return;
    }
    std::uint64_t seed = 0;
    if (!NewGameSeed(seed)) {
        refuse(connection, Reason::ServerError);
        return;
    }
    Pending pending;
    pending.action = Pending::Action::NewGame;
    pending.write = RoomStore::startGameWrite(room.code(), room.game() + 1, seed, now());
    pending.entry = entry;
    pending.connection = &connection;
    collect(std::move(pending));
}

void RoomService::disconnected(Connection& connection)
{
    dropWaiting(connection);
    if (RoomEntry* watched = connection.m_watching) {
        eraseWatcher(watched->watchers, connection);
        connection.m_watching = nullptr;
        broadcast(*watched);
        dropIfIdle(watched->room->code());
        return;
    }
    RoomEntry* entry = connection.m_entry;
    if (!entry) {
        return;
    }
    const auto seat = static_cast<std::size_t>(connection.m_seat);
    entry->connections[seat] = nullptr;
    entry->leftAt[seat] = now();
    entry->returning[seat] = false;
    connection.m_entry = nullptr;
    connection.m_seat = 0;
    broadcast(*entry);
    pace(*entry);
    dropIfIdle(entry->room->code());
}

void RoomService::forget(Connection& connection)
{
    dropWaiting(connection);
    if (RoomEntry* watched = connection.m_watching) {
        eraseWatcher(watched->watchers, connection);
        connection.m_watching = nullptr;
    }
    if (RoomEntry* entry = connection.m_entry) {
        entry->connections[static_cast<std::size_t>(connection.m_seat)] = nullptr;
        connection.m_entry = nullptr;
        connection.m_seat = 0;
    }
}

std::string RoomService::stateOf(RoomEntry& entry, int rollSeat)
{
    std::array<bool, MaxSeats + 1> connected{};
    for (std::size_t seat = 0; seat < connected.size(); ++seat) {
        connected[seat] = entry.connections[seat] != nullptr;
    }
    entry.awayShown = awaySeat(entry, now());
    return entry.room->stateJson(connected, rollSeat, entry.awayShown,
                                 static_cast<int>(entry.watchers.size()));
}

void RoomService::broadcast(RoomEntry& entry, int rollSeat)
{
    const auto state = shared(stateOf(entry, rollSeat));
    for (Connection* connection : entry.connections) {
        if (connection) {
            connection->send(state);
        }
    }
    for (Connection* watcher : entry.watchers) {
        watcher->send(state);
    }
}

std::int64_t RoomService::expiryOf(const RoomEntry& entry) const
{
    return entry.lastActive + (used(*entry.room) ? m_limits.idleSeconds : m_limits.unusedSeconds);
}

void RoomService::noteActivity(RoomEntry& entry, std::int64_t time)
{
    entry.lastActive = std::max(entry.lastActive, time);
    const std::int64_t expiry = expiryOf(entry);
    // Activity only moves a room's expiry later (a room's first use moves it
    // from the shorter life to the longer), so a timer already set for an
    // earlier time stays right: it finds the room alive and looks again.
    if (!m_wakeUpAt || expiry < *m_wakeUpAt) {
        m_wakeUpAt = expiry;
        if (m_wakeUp) {
            m_wakeUp(expiry);
        }
    }
}

std::optional<std::int64_t> RoomService::expire()
{
    const std::int64_t time = now();
    m_wakeUpAt.reset();
    std::optional<std::int64_t> next;
    for (auto it = m_rooms.begin(); it != m_rooms.end();) {
        RoomEntry& entry = *it->second;
        const std::int64_t expiry = expiryOf(entry);
        // A room with a write on its way is in use; it is looked at again
        // after its commit.
        if (time < expiry || entry.writing) {
            const std::int64_t at = std::max(expiry, time + 1);
            next = next ? std::min(*next, at) : at;
            ++it;
            continue;
        }
        for (Connection*& connection : entry.connections) {
            if (connection) {
                Connection* leaving = connection;
                leaving->m_entry = nullptr;
                leaving->m_seat = 0;
                connection = nullptr;
                leaving->close();
            }
        }
        std::vector<Connection*> watchers;
        watchers.swap(entry.watchers);
        for (Connection* watcher : watchers) {
            watcher->m_watching = nullptr;
            watcher->close();
        }
        Pending pending;
        pending.action = Pending::Action::Remove;
        pending.write = RoomStore::removeRoomWrite(it->first);
        pending.release = m_shared;
        collect(std::move(pending));
        it = m_rooms.erase(it);
    }
    for (auto it = m_createdBy.begin(); it != m_createdBy.end();) {
        const bool old = (it->second.times.empty() ||
                          it->second.times.back() <= time - m_limits.addressWindowSeconds) &&
                         it->second.warnedAt <= time - m_limits.addressWindowSeconds;
        it = old ? m_createdBy.erase(it) : std::next(it);
    }
    m_wakeUpAt = next;
    settle();
    return next;
}

void RoomService::collect(Pending pending)
{
    if (!m_collecting) {
        m_collecting = std::make_unique<Batch>();
    }
    if (pending.entry) {
        pending.entry->writing = true;
        ++pending.entry->writes;
    }
    if (pending.connection) {
        ++pending.connection->m_writes;
    }
    m_collecting->pending.push_back(std::move(pending));
    scheduleFlush();
}

void RoomService::scheduleFlush()
{
    // While a batch commits, the next one collects; it is handed over when
    // the commit comes back.
    if (!m_committing.empty()) {
        return;
    }
    if (!m_post) {
        m_flushOwed = true;
        return;
    }
    if (!m_flushPosted) {
        m_flushPosted = true;
        m_post([this] {
            m_flushPosted = false;
            if (m_committing.empty()) {
                flush();
            }
        });
    }
}

void RoomService::settle()
{
    if (m_post || m_settling) {
        return;
    }
    m_settling = true;
    while (m_flushOwed) {
        m_flushOwed = false;
        if (m_committing.empty()) {
            flush();
        }
    }
    m_settling = false;
}

void RoomService::flushNow()
{
    flush();
}

void RoomService::flush()
{
    if (!m_collecting || m_collecting->pending.empty()) {
        return;
    }
    std::vector<StoreWrite> writes;
    writes.reserve(m_collecting->pending.size());
    for (const Pending& pending : m_collecting->pending) {
        writes.push_back(pending.write);
    }
    m_collecting->handedOver = std::chrono::steady_clock::now();
    m_committing.push_back(std::move(m_collecting));
    m_writer->commit(std::move(writes), [this](const CommitResult& result) { committed(result); });
}

bool RoomService::storeReachable() const
{
    if (m_lastCommitFailed) {
        return false;
    }
    if (m_committing.empty()) {
        return true;
    }
    const std::chrono::duration<double> waited =
        std::chrono::steady_clock::now() - m_committing.front()->handedOver;
    return waited.count() < StuckSeconds;
}

void RoomService::committed(const CommitResult& result)
{
    if (m_committing.empty()) {
        return;
    }
    std::unique_ptr<Batch> batch = std::move(m_committing.front());
    m_committing.pop_front();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - batch->handedOver;
    m_metrics.commitSeconds.observe(took.count());
    m_lastCommitFailed = !result.committed;
    if (result.committed) {
        ++m_metrics.commits;
    } else {
        ++m_metrics.commitFailures;
        LogError("store: a commit of " + std::to_string(batch->pending.size()) +
                 " write(s) failed, each refused: " + result.error);
    }
    for (Pending& pending : batch->pending) {
        finish(pending, result.committed);
    }
    // Each room's waiting messages once every room of the batch is as its
    // commit left it.
    for (Pending& pending : batch->pending) {
        if (pending.entry) {
            drain(*pending.entry);
        }
    }
    if (!m_orphans.empty()) {
        std::erase_if(m_orphans, [](const std::unique_ptr<RoomEntry>& entry) { return entry->writes == 0; });
    }
    for (const Pending& pending : batch->pending) {
        dropIfIdle(pending.write.code);
    }
    if (m_collecting && !m_collecting->pending.empty()) {
        scheduleFlush();
    }
    settle();
}

void RoomService::finish(Pending& pending, bool done)
{
    Connection* const connection = pending.connection;
    if (connection) {
        --connection->m_writes;
    }
    RoomEntry* const entry = pending.entry;
    if (entry) {
        entry->writing = false;
        --entry->writes;
    }
    if (pending.release) {
        m_writer->release(pending.write.code);
    }
    if (!done) {
        if (connection) {
            refuse(*connection, Reason::ServerError);
            if (pending.action == Pending::Action::Create ||
                pending.action == Pending::Action::Join) {
                unblock(*connection);
            }
        }
        if (pending.action == Pending::Action::Create) {
            failedCreate(*entry);
            pending.entry = nullptr;
        } else if (entry) {
            // The computer tries its move again at its pace.
            pace(*entry);
        }
        return;
    }
    const StoreWrite& write = pending.write;
    switch (pending.action) {
    case Pending::Action::Create:
        noteActivity(*entry, write.now);
        noteTurn(*entry, write.now);
        if (connection) {
            unblock(*connection);
            attach(*connection, *entry, 1);
        }
        break;
    case Pending::Action::Join:
        entry->room->takeSeat(pending.seat, write.player.name, write.player.token);
        noteActivity(*entry, write.now);
        noteTurn(*entry, write.now);
        if (connection) {
            unblock(*connection);
            attach(*connection, *entry, pending.seat);
        } else {
            // The seat is taken, as stored; the others see its player away.
            entry->leftAt[static_cast<std::size_t>(pending.seat)] = write.now;
            broadcast(*entry);
        }
        break;
    case Pending::Action::Move: {
        const bool rolled = entry->room->apply(pending.seat, pending.move);
        ++m_metrics.moves;
        noteActivity(*entry, write.now);
        noteTurn(*entry, write.now);
        broadcast(*entry, rolled ? pending.seat : 0);
        // An owner who came back during the computer's turn on their seat
        // takes it back now that the turn is over.
        const auto seat = static_cast<std::size_t>(pending.seat);
        if (pending.move.kind == MoveKind::Choose && entry->returning[seat]) {
            entry->returning[seat] = false;
            if (entry->connections[seat]) {
                setComputer(*entry, nullptr, pending.seat, NoComputer);
            }
        }
        break;
    }
    case Pending::Action::NewGame:
        entry->room->newGame(write.seed);
        noteActivity(*entry, write.now);
        noteTurn(*entry, write.now);
        broadcast(*entry);
        break;
    case Pending::Action::SetComputer:
        // The seat is taken back, or handed over, where the turn stands.
        entry->room->setComputer(pending.seat, pending.computer);
        broadcast(*entry);
        break;
    case Pending::Action::Remove:
        break;
    }
    if (entry) {
        pace(*entry);
    }
}

void RoomService::failedCreate(RoomEntry& entry)
{
    // Nobody holds a seat in a room that was never committed; the messages
    // that waited for it are carried out as if it had never been there.
    std::deque<RoomEntry::Waiting> waiting;
    waiting.swap(entry.waiting);
    for (RoomEntry::Waiting& each : waiting) {
        each.connection->m_waitingIn = nullptr;
        each.connection->m_blocks = 0;
    }
    const std::string code = entry.room->code();
    const auto found = m_rooms.find(code);
    if (found != m_rooms.end() && found->second.get() == &entry) {
        m_rooms.erase(found);
    }
    for (RoomEntry::Waiting& each : waiting) {
        deliver(*each.connection, each.parsed, false);
    }
}
