// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "server/Room.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Everything stored of one room: enough to build it again as it was.
struct StoredRoom
{
    std::string code;
    int seatCount = 0;
    std::array<Seat, MaxSeats + 1> seats; // by seat number; free seats empty
    int awaySeconds = DefaultAwaySeconds; // the room's away time
    int game = 1;                         // the current game's number
    std::uint64_t seed = 0;               // the current game's seed
    std::vector<Move> moves;              // the current game's moves, in order
    std::int64_t lastActive = 0;          // the last join, new game or move, in Unix seconds
    // Why the records cannot make a room again (a game without its seed, a
    // gap in the moves), or empty when they can.
    std::string damage;
};

// One change to the store. A batch of them is committed as one transaction.
struct StoreWrite
{
    enum class Kind {
        CreateRoom, // code, seatCount, seat 1's player, computers, awaySeconds, seed (of game 1), now
        AddSeat,    // code, seat, player, now
        AddMove,    // code, game, number (1 for a game's first), move, now
        StartGame,  // code, game, seed, now; the games before it are dropped
        RemoveRoom, // code: the room and every record of it
        SetComputer, // code, seat, computer: who besides its person plays the seat
    };

    Kind kind = Kind::AddMove;
    std::string code;
    int seatCount = 0;
    int seat = 0;
    Seat player;
    // The computer's level for each seat it was given at the creation.
    std::array<int, MaxSeats + 1> computers{};
    int awaySeconds = DefaultAwaySeconds;
    int computer = NoComputer;
    int game = 0;
    int number = 0;
    Move move;
    std::uint64_t seed = 0;
    std::int64_t now = 0;
};

// Where rooms are kept so that a restarted server carries on with every one
// of them. A batch is durable when commit() returns true; false means none of
// it was stored, and the caller refuses what it was about to do. Times are
// Unix seconds.
//
// The server is the only writer, and it writes a room's changes in the order
// they happen; a store shared by several servers (PostgreSQL behind servers
// that a proxy picks by room code) keeps that, since each room lives on one
// server. A store is used from one thread at a time.
class RoomStore
{
public:
    virtual ~RoomStore() = default;

    // Every write of the batch in one transaction, in order: all or none.
    // False with error set when none was stored.
    virtual bool commit(const std::vector<StoreWrite>& batch, std::string& error) = 0;
    // Every room, for the start-up. False with error set when the store
    // could not be read to its end; rooms then holds nothing to rely on.
    virtual bool loadRooms(std::vector<StoredRoom>& rooms, std::string& error) = 0;
    // Upkeep that no commit should wait for (writing the log back into the
    // database). A threaded writer calls it on a thread of its own, at the
    // same time as commit() on the writing thread; a store must allow that.
    virtual void maintain() {}

    enum class Claim { Owned, Elsewhere, Missing, Failed };
    virtual bool shared() const { return false; }   // several servers share the store: load rooms one by one
    virtual Claim claimRoom(const std::string& code, StoredRoom& room, std::string& error); // take + read
    virtual void releaseRoom(const std::string& code);
    // True once after the store found that it no longer holds the rooms it
    // claimed (its connection to a shared database was lost and made again,
    // and the database let go of them meanwhile). The server then drops
    // every room it has: another may own them by now.
    virtual bool takeOwnershipLoss() { return false; }

    // One write as a batch of its own.
    bool createRoom(const std::string& code, int seatCount, const Seat& creator,
                    std::uint64_t seed, std::int64_t now,
                    const std::array<int, MaxSeats + 1>& computers = {},
                    int awaySeconds = DefaultAwaySeconds);
    bool addSeat(const std::string& code, int seat, const Seat& player, std::int64_t now);
    bool addMove(const std::string& code, int game, int number, const Move& move,
                 std::int64_t now);
    bool startGame(const std::string& code, int game, std::uint64_t seed, std::int64_t now);
    bool removeRoom(const std::string& code);
    bool setComputer(const std::string& code, int seat, int computer);

    static StoreWrite createRoomWrite(const std::string& code, int seatCount, const Seat& creator,
                                      std::uint64_t seed, std::int64_t now,
                                      const std::array<int, MaxSeats + 1>& computers = {},
                                      int awaySeconds = DefaultAwaySeconds);
    static StoreWrite addSeatWrite(const std::string& code, int seat, const Seat& player,
                                   std::int64_t now);
    static StoreWrite addMoveWrite(const std::string& code, int game, int number,
                                   const Move& move, std::int64_t now);
    static StoreWrite startGameWrite(const std::string& code, int game, std::uint64_t seed,
                                     std::int64_t now);
    static StoreWrite removeRoomWrite(const std::string& code);
    static StoreWrite setComputerWrite(const std::string& code, int seat, int computer);
};
