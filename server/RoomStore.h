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

// Every record of a store as it is, damaged rooms included: what a copy from
// one store to another moves. The rows are those of the four tables.
struct StoreRecords
{
    struct RoomRow
    {
        std::string code;
        int seats = 0;
        std::int64_t active = 0;
        int away = DefaultAwaySeconds;
    };
    struct SeatRow
    {
        std::string code;
        int seat = 0;
        std::string name;
        std::string token;
        int computer = NoComputer;
    };
    struct GameRow
    {
        std::string code;
        int game = 0;
        std::uint64_t seed = 0;
    };
    struct MoveRow
    {
        std::string code;
        int game = 0;
        int number = 0;
        int kind = 0;
        int value = 0;
        std::int64_t at = 0;
    };

    std::vector<RoomRow> rooms;
    std::vector<SeatRow> seats;
    std::vector<GameRow> games;
    std::vector<MoveRow> moves;
};

// The rooms that records make, by code, as a server reads them at its start:
// each room's latest game is its current one, with that game's moves from
// number 1 on. Records that cannot make their room again (a gap in the moves,
// no game, a seat out of range) give the room with its damage told.
std::vector<StoredRoom> RoomsFromRecords(StoreRecords records);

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
    // What claimRoom() found.
    enum class Claim {
        Owned,     // the room is this server's now, and read into the StoredRoom
        Elsewhere, // another server holds it
        Missing,   // there is no such room
        Failed,    // the store could not be reached; error says why
    };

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
    // Whether maintain() has work to do now. The writer asks after every
    // commit and wakes the upkeep's thread only then, so that a commit costs
    // no second thread's wake-up when there is nothing to keep up.
    virtual bool upkeepDue() const { return false; }

    // Whether several servers may share this store. Rooms are then loaded one
    // by one when first asked for (claimRoom), never all at the start, and
    // each is held by one server at a time: a commit writes only to rooms this
    // store holds (those it created, claimed or read with loadRooms) and fails
    // whole, storing nothing, when a write names any other.
    virtual bool shared() const { return false; }
    // Takes the room for this server and reads it into room: Owned; Elsewhere
    // when another server holds it; Missing when there is no such room;
    // Failed with error set when the store cannot be reached. Claiming a room
    // this server already holds reads it again and gives Owned. A store that
    // is not shared reads the room (it is always its own). A claim that gives
    // Elsewhere tells the server holding the room (see wantedRooms).
    virtual Claim claimRoom(const std::string& code, StoredRoom& room, std::string& error);
    // Lets another server take the room (after this one has dropped it from
    // memory). Nothing happens for a room this server does not hold.
    virtual void releaseRoom(const std::string& code);
    // The rooms this store holds whose claim by another server found them
    // here since the last call: that server has a player for the room, whom
    // the proxy in front of the servers sends there. Reads what the database
    // has sent meanwhile without waiting for more; always empty for a store
    // that is not shared. A store that finds its connection lost here makes
    // it again, as its next commit would (see ownershipGeneration).
    virtual std::vector<std::string> wantedRooms() { return {}; }
    // Counts the times this store lost every room it held at once: its
    // connection to the database was lost and made again, and with the old
    // session the database ended its hold on every room. 0 from the start and
    // always for a store that is not shared. A service that sees it change
    // drops every room from memory (their commits already fail) and claims
    // them again when they are next asked for. Safe to read on any thread.
    virtual std::uint64_t ownershipGeneration() const { return 0; }
    // After a commit() that failed because a CreateRoom named a code that is
    // already in use (another server made that room), that code; empty after
    // any other commit. As any failed batch, the whole batch was left out:
    // the caller draws another code for the new room and commits the rest
    // again. Read on the committing thread, before its next commit.
    virtual std::string takenCode() const { return {}; }
    // How long a room may stay idle (no join, new game or move) before the
    // upkeep (maintain) removes it, when no server holds it. 0, the default,
    // removes none. Only a shared store removes rooms by itself; a server
    // removes those it holds.
    virtual void setIdleSeconds(std::int64_t seconds) { (void)seconds; }

    // Every record as it is, in one consistent read, to copy the store whole.
    // False with error set when they could not be read to their end.
    virtual bool readRecords(StoreRecords& records, std::string& error);
    // Adds records (another store's, as readRecords gave them) in one
    // transaction. Refuses, storing nothing, when any of their rooms is
    // already here.
    virtual bool addRecords(const StoreRecords& records, std::string& error);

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
