// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/RoomStore.h"

#include <algorithm>
#include <map>
#include <tuple>

// The creator always takes seat 1 and the room starts at game 1, whose seed this is. Fields that
// CreateRoom does not use keep their defaults, so one StoreWrite type carries every kind.
StoreWrite RoomStore::createRoomWrite(const std::string& code, int seatCount, const Seat& creator,
                                      std::uint64_t seed, std::int64_t now,
                                      const std::array<int, MaxSeats + 1>& computers,
                                      int awaySeconds)
{
    StoreWrite write;
    write.kind = StoreWrite::Kind::CreateRoom;
    write.code = code;
    write.seatCount = seatCount;
    write.seat = 1;
    write.player = creator;
    write.computers = computers;
    write.awaySeconds = awaySeconds;
    write.game = 1;
    write.seed = seed;
    write.now = now;
    return write;
}

// Fills only the fields that AddSeat reads; number, game and seed stay at their defaults.
StoreWrite RoomStore::addSeatWrite(const std::string& code, int seat, const Seat& player,
                                   std::int64_t now)
{
    StoreWrite write;
    write.kind = StoreWrite::Kind::AddSeat;
    write.code = code;
    write.seat = seat;
    write.player = player;
    write.now = now;
    return write;
}

// Numbers count from 1 within each game. RoomsFromRecords marks a room damaged when a stored
// game's numbers skip one, so a caller passes the count of moves already stored plus one.
StoreWrite RoomStore::addMoveWrite(const std::string& code, int game, int number, const Move& move,
                                   std::int64_t now)
{
    StoreWrite write;
    write.kind = StoreWrite::Kind::AddMove;
    write.code = code;
    write.game = game;
    write.number = number;
    write.move = move;
    write.now = now;
    return write;
}

// The game number becomes the current one. RoomsFromRecords takes a room's highest game as
// current, with this seed, and reads only that game's moves.
StoreWrite RoomStore::startGameWrite(const std::string& code, int game, std::uint64_t seed,
                                     std::int64_t now)
{
    StoreWrite write;
    write.kind = StoreWrite::Kind::StartGame;
    write.code = code;
    write.game = game;
    write.seed = seed;
    write.now = now;
    return write;
}

StoreWrite RoomStore::removeRoomWrite(const std::string& code)
{
    StoreWrite write;
    write.kind = StoreWrite::Kind::RemoveRoom;
    write.code = code;
    return write;
}

// The level travels in the write's own computer field, apart from the computers array that
// CreateRoom uses.
StoreWrite RoomStore::setComputerWrite(const std::string& code, int seat, int computer)
{
    StoreWrite write;
    write.kind = StoreWrite::Kind::SetComputer;
    write.code = code;
    write.seat = seat;
    write.computer = computer;
    return write;
}

namespace {

// Wraps a single write in a batch of one. The error text from commit() is dropped, so the
// one-write methods report only true or false, and on false nothing of the write was stored.
bool commitOne(RoomStore& store, StoreWrite write)
{
    std::string error;
    return store.commit({std::move(write)}, error);
}

} // namespace

// Each of these commits its write alone, so two of them in a row are two transactions. When both
// must be stored or neither, build the writes with the static functions below and commit them as
// one batch.
bool RoomStore::createRoom(const std::string& code, int seatCount, const Seat& creator,
                           std::uint64_t seed, std::int64_t now,
                           const std::array<int, MaxSeats + 1>& computers, int awaySeconds)
{
    return commitOne(*this,
                     createRoomWrite(code, seatCount, creator, seed, now, computers, awaySeconds));
}

bool RoomStore::setComputer(const std::string& code, int seat, int computer)
{
    return commitOne(*this, setComputerWrite(code, seat, computer));
}

bool RoomStore::addSeat(const std::string& code, int seat, const Seat& player, std::int64_t now)
{
    return commitOne(*this, addSeatWrite(code, seat, player, now));
}

bool RoomStore::addMove(const std::string& code, int game, int number, const Move& move,
                        std::int64_t now)
{
    return commitOne(*this, addMoveWrite(code, game, number, move, now));
}

bool RoomStore::startGame(const std::string& code, int game, std::uint64_t seed, std::int64_t now)
{
    return commitOne(*this, startGameWrite(code, game, seed, now));
}

bool RoomStore::removeRoom(const std::string& code)
{
    return commitOne(*this, removeRoomWrite(code));
}

// The default reads every room through loadRooms and keeps the one whose code matches, so it never
// gives Elsewhere. A failed load gives Failed with loadRooms' error, and a code not found gives
// Missing with room left as it was.
RoomStore::Claim RoomStore::claimRoom(const std::string& code, StoredRoom& room, std::string& error)
{
    std::vector<StoredRoom> rooms;
    if (!loadRooms(rooms, error)) {
        return Claim::Failed;
    }
    for (StoredRoom& each : rooms) {
        if (each.code == code) {
            room = std::move(each);
            return Claim::Owned;
        }
    }
    return Claim::Missing;
}

// Does nothing: the default claimRoom takes no hold on a room, so there is none to give up.
void RoomStore::releaseRoom(const std::string& code)
{
    (void)code;
}

// The default refuses: records comes back empty and error says why, so a copy from a store that
// does not override this fails before anything is written.
bool RoomStore::readRecords(StoreRecords& records, std::string& error)
{
    records = {};
    error = "this store cannot be copied";
    return false;
}

// Refuses likewise, touching nothing.
bool RoomStore::addRecords(const StoreRecords& records, std::string& error)
{
    (void)records;
    error = "this store cannot be copied into";
    return false;
}

// Rooms are gathered in a std::map by code, so the vector comes out sorted by code with each code
// once. Seat, game and move rows whose code has no room row are dropped.
std::vector<StoredRoom> RoomsFromRecords(StoreRecords records)
{
    std::map<std::string, StoredRoom> byCode;
    for (StoreRecords::RoomRow& row : records.rooms) {
        StoredRoom room;
        room.code = row.code;
        room.seatCount = row.seats;
        room.lastActive = row.active;
        room.awaySeconds = row.away;
        // Game 0 stands below every game row, so the first one found raises it; a room with no
        // game row keeps 0 and is marked damaged at the end.
        room.game = 0;
        // A second room row with the same code replaces the first; nothing is lost, as seats,
        // games and moves are attached afterwards.
        byCode[row.code] = std::move(room);
    }
    for (StoreRecords::SeatRow& row : records.seats) {
        const auto found = byCode.find(row.code);
        if (found == byCode.end()) {
            continue;
        }
        // Seats are kept at their own number, so index 0 stays unused. A number outside 1 to
        // MaxSeats is not stored and marks the room damaged instead.
        if (row.seat >= 1 && row.seat <= MaxSeats) {
            found->second.seats[static_cast<std::size_t>(row.seat)] = {
                std::move(row.name), std::move(row.token), row.computer};
        } else {
            found->second.damage = "a seat numbered " + std::to_string(row.seat);
        }
    }
    for (const StoreRecords::GameRow& row : records.games) {
        const auto found = byCode.find(row.code);
        // The highest game number wins with its own seed: rows for games 2 and 5 leave game 5 and
        // game 5's seed, whatever order they come in.
        if (found != byCode.end() && row.game > found->second.game) {
            found->second.game = row.game;
            found->second.seed = row.seed;
        }
    }
    // Records handed over from elsewhere need not be ordered, and the gap check below reads each
    // room's moves in number order.
    std::sort(records.moves.begin(), records.moves.end(), [](const auto& a, const auto& b) {
        return std::tie(a.code, a.game, a.number) < std::tie(b.code, b.game, b.number);
    });
    for (const StoreRecords::MoveRow& row : records.moves) {
        const auto found = byCode.find(row.code);
        // Moves of any game but the current one are passed over.
        if (found == byCode.end() || row.game != found->second.game) {
            continue;
        }
        StoredRoom& room = found->second;
        // Numbers run from 1 without a gap; a move after a gap could not
        // follow the ones before it, and the room is not what it was.
        if (row.number != static_cast<int>(room.moves.size()) + 1) {
            // A damage already noted, by a seat or an earlier gap, is kept. Example: numbers 1, 2,
            // 4, 5 keep moves 1 and 2; 4 gives "move 3 is missing", and 5 is refused too, since
            // the count stays at 2. A number stored twice, 2 after 2, is likewise refused as move
            // 3 missing.
            if (room.damage.empty()) {
                room.damage = "move " + std::to_string(room.moves.size() + 1) + " is missing";
            }
            continue;
        }
        room.moves.push_back({static_cast<MoveKind>(row.kind), row.value});
        // The room's activity becomes the latest of its own row's time and the times of the moves
        // kept; moves refused after a gap do not count.
        room.lastActive = std::max(room.lastActive, row.at);
    }
    std::vector<StoredRoom> rooms;
    rooms.reserve(byCode.size());
    for (auto& [code, room] : byCode) {
        // A room whose game stayed 0 had no game row; an earlier damage is kept instead.
        if (room.game <= 0 && room.damage.empty()) {
            room.damage = "it has no game";
        }
        rooms.push_back(std::move(room));
    }
    return rooms;
}
