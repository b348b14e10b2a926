// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/RoomStore.h"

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

bool commitOne(RoomStore& store, StoreWrite write)
{
    std::string error;
    return store.commit({std::move(write)}, error);
}

} // namespace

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

RoomStore::Claim RoomStore::claimRoom(const std::string& code, StoredRoom& room, std::string& error)
{
    // A store of one server has every room loaded at the start.
    (void)code;
    (void)room;
    error = "the store is not shared";
    return Claim::Failed;
}

void RoomStore::releaseRoom(const std::string& code)
{
    (void)code;
}
