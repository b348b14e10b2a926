// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/RoomService.h"

#include "game/TurnSequence.h"
#include "server/RoomStore.h"
#include "server/SecureRandom.h"

#include <chrono>
#include <cstdio>

struct RoomEntry
{
    std::unique_ptr<Room> room;
    std::array<Connection*, MaxSeats + 1> connections{};
    std::int64_t lastActive = 0;
};

namespace {

std::shared_ptr<const std::string> shared(std::string text)
{
    return std::make_shared<const std::string>(std::move(text));
}

} // namespace

RoomService::RoomService(RoomStore& store, ServiceLimits limits, Clock clock)
    : m_store(store), m_limits(limits), m_clock(std::move(clock))
{
}

RoomService::~RoomService() = default;

std::int64_t RoomService::now() const
{
    if (m_clock) {
        return m_clock();
    }
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::size_t RoomService::restore()
{
    const std::int64_t time = now();
    for (StoredRoom& stored : m_store.loadRooms()) {
        if (time - stored.lastActive >= m_limits.idleSeconds) {
            m_store.removeRoom(stored.code);
            continue;
        }
        if (stored.seatCount < 2 || stored.seatCount > MaxSeats || stored.seats[1].name.empty()) {
            std::fprintf(stderr, "tumblevale-server: room %s is damaged in the store; left out\n",
                         stored.code.c_str());
            continue;
        }
        auto entry = std::make_unique<RoomEntry>();
        entry->room = std::make_unique<Room>(stored.code, stored.seatCount, stored.seed, stored.game);
        entry->lastActive = stored.lastActive;
        Room& room = *entry->room;
        for (int seat = 1; seat <= stored.seatCount; ++seat) {
            Seat& player = stored.seats[static_cast<std::size_t>(seat)];
            if (!player.name.empty()) {
                room.takeSeat(seat, std::move(player.name), std::move(player.token));
            }
        }
        // Each move was made by the player whose turn it was.
        bool replayed = true;
        for (const Move& move : stored.moves) {
            const int seat = room.turns().CurrentPlayer();
            if (room.check(seat, move) != Reason::None) {
                replayed = false;
                break;
            }
            room.apply(seat, move);
        }
        if (!replayed) {
            std::fprintf(stderr,
                         "tumblevale-server: room %s does not replay from the store; left out\n",
                         stored.code.c_str());
            continue;
        }
        noteActivity(*entry, entry->lastActive);
        m_rooms.emplace(stored.code, std::move(entry));
    }
    return m_rooms.size();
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

void RoomService::refuse(Connection& connection, Reason reason)
{
    ++m_metrics.refusals[static_cast<std::size_t>(reason)];
    connection.send(shared(RefusedJson(reason)));
}

void RoomService::receive(Connection& connection, std::string_view text)
{
    const ParsedMessage parsed = ParseClientMessage(text);
    if (parsed.refusal != Reason::None) {
        refuse(connection, parsed.refusal);
        return;
    }
    const ClientMessage& message = parsed.message;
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
    }
}

void RoomService::create(Connection& connection, const ClientMessage& message)
{
    if (connection.m_entry) {
        refuse(connection, Reason::HasSeat);
        return;
    }
    if (m_rooms.size() >= m_limits.maxRooms) {
        refuse(connection, Reason::ServerFull);
        return;
    }
    std::string code;
    for (int attempt = 0; attempt < 4 && code.empty(); ++attempt) {
        code = NewRoomCode();
        if (m_rooms.count(code) != 0) {
            code.clear();
        }
    }
    std::string token = NewSeatToken();
    std::uint64_t seed = 0;
    const std::int64_t time = now();
    if (code.empty() || token.empty() || !NewGameSeed(seed) ||
        !m_store.createRoom(code, message.seats, {message.name, token}, seed, time)) {
        refuse(connection, Reason::ServerError);
        return;
    }
    auto entry = std::make_unique<RoomEntry>();
    entry->room = std::make_unique<Room>(code, message.seats, seed);
    entry->room->takeSeat(1, message.name, std::move(token));
    RoomEntry& placed = *m_rooms.emplace(code, std::move(entry)).first->second;
    noteActivity(placed, time);
    attach(connection, placed, 1);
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
    const std::int64_t time = now();
    if (token.empty() || !m_store.addSeat(message.room, seat, {message.name, token}, time)) {
        refuse(connection, Reason::ServerError);
        return;
    }
    entry.room->takeSeat(seat, message.name, std::move(token));
    noteActivity(entry, time);
    attach(connection, entry, seat);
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
    const Reason refusal = room.check(seat, move);
    if (refusal != Reason::None) {
        refuse(connection, refusal);
        return;
    }
    // Stored before anybody hears of it: what a seat has seen, a restart
    // replays.
    const std::int64_t time = now();
    if (!m_store.addMove(room.code(), room.game(), room.moveCount() + 1, move, time)) {
        refuse(connection, Reason::ServerError);
        return;
    }
    const bool rolled = room.apply(seat, move);
    ++m_metrics.moves;
    noteActivity(*entry, time);
    broadcast(*entry, rolled ? seat : 0);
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
    const std::int64_t time = now();
    if (!NewGameSeed(seed) || !m_store.startGame(room.code(), room.game() + 1, seed, time)) {
        refuse(connection, Reason::ServerError);
        return;
    }
    room.newGame(seed);
    noteActivity(*entry, time);
    broadcast(*entry);
}

void RoomService::disconnected(Connection& connection)
{
    RoomEntry* entry = connection.m_entry;
    if (!entry) {
        return;
    }
    entry->connections[static_cast<std::size_t>(connection.m_seat)] = nullptr;
    connection.m_entry = nullptr;
    connection.m_seat = 0;
    broadcast(*entry);
}

void RoomService::forget(Connection& connection)
{
    if (RoomEntry* entry = connection.m_entry) {
        entry->connections[static_cast<std::size_t>(connection.m_seat)] = nullptr;
        connection.m_entry = nullptr;
        connection.m_seat = 0;
    }
}

void RoomService::broadcast(RoomEntry& entry, int rollSeat)
{
    std::array<bool, MaxSeats + 1> connected{};
    for (std::size_t seat = 0; seat < connected.size(); ++seat) {
        connected[seat] = entry.connections[seat] != nullptr;
    }
    const auto state = shared(entry.room->stateJson(connected, rollSeat));
    for (Connection* connection : entry.connections) {
        if (connection) {
            connection->send(state);
        }
    }
}

void RoomService::noteActivity(RoomEntry& entry, std::int64_t time)
{
    entry.lastActive = std::max(entry.lastActive, time);
    const std::int64_t expiry = entry.lastActive + m_limits.idleSeconds;
    // Activity only moves a room's expiry later, so a timer already set for an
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
        const std::int64_t expiry = entry.lastActive + m_limits.idleSeconds;
        if (time < expiry) {
            next = next ? std::min(*next, expiry) : expiry;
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
        if (!m_store.removeRoom(it->first)) {
            std::fprintf(stderr, "tumblevale-server: room %s could not be removed from the store\n",
                         it->first.c_str());
        }
        it = m_rooms.erase(it);
    }
    m_wakeUpAt = next;
    return next;
}
