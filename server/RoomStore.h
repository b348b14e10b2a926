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
    int game = 1;                         // the current game's number
    std::uint64_t seed = 0;               // the current game's seed
    std::vector<Move> moves;              // the current game's moves, in order
    std::int64_t lastActive = 0;          // the last join, new game or move, in Unix seconds
};

// Where rooms are kept so that a restarted server carries on with every one
// of them. Each call is durable when it returns true (committed to the
// store); false means nothing was stored, and the caller refuses what it was
// about to do. Times are Unix seconds.
//
// The server is the only writer, and it writes a room's changes in the order
// they happen; a store shared by several servers (PostgreSQL behind servers
// that a proxy picks by room code) keeps that, since each room lives on one
// server.
class RoomStore
{
public:
    virtual ~RoomStore() = default;

    // A new room with its creator in seat 1 and its first game's seed.
    virtual bool createRoom(const std::string& code, int seatCount, const Seat& creator,
                            std::uint64_t seed, std::int64_t now) = 0;
    virtual bool addSeat(const std::string& code, int seat, const Seat& player,
                         std::int64_t now) = 0;
    // The move numbered number (1 for a game's first) of the room's game.
    virtual bool addMove(const std::string& code, int game, int number, const Move& move,
                         std::int64_t now) = 0;
    // The room's next game; the moves of the games before it are dropped.
    virtual bool startGame(const std::string& code, int game, std::uint64_t seed,
                           std::int64_t now) = 0;
    // Removes the room and every record of it.
    virtual bool removeRoom(const std::string& code) = 0;
    // Every room, for the start-up.
    virtual std::vector<StoredRoom> loadRooms() = 0;
};
