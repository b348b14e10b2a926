// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A room store in memory for the server's tests and its fuzzer. It needs
// nothing but the store's interface, so that the fuzz build, which has no
// test framework, can include it as well.

#include "server/RoomStore.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// Rooms kept in a map, with a switch that makes every commit fail. A batch
// is applied to a copy that replaces the rooms only when every write of it
// went through, as a transaction would.
class MemoryRoomStore : public RoomStore
{
public:
    bool commit(const std::vector<StoreWrite>& batch, std::string& error) override
    {
        if (failing) {
            error = "the store is failing";
            return false;
        }
        std::map<std::string, StoredRoom> copy = rooms;
        for (const StoreWrite& write : batch) {
            if (!apply(copy, write)) {
                error = "write " + write.code + " refused";
                return false;
            }
        }
        rooms.swap(copy);
        writes += static_cast<int>(batch.size());
        batches.push_back(batch.size());
        return true;
    }
    bool loadRooms(std::vector<StoredRoom>& all, std::string& error) override
    {
        if (unreadable) {
            error = "the store is unreadable";
            return false;
        }
        all.clear();
        for (const auto& [code, room] : rooms) {
            all.push_back(room);
        }
        return true;
    }

    std::map<std::string, StoredRoom> rooms;
    bool failing = false;
    bool unreadable = false;
    int writes = 0;
    // The number of writes of each committed batch, in order.
    std::vector<std::size_t> batches;

private:
    static bool apply(std::map<std::string, StoredRoom>& rooms, const StoreWrite& write)
    {
        const auto found = rooms.find(write.code);
        switch (write.kind) {
        case StoreWrite::Kind::CreateRoom: {
            if (found != rooms.end()) {
                return false;
            }
            StoredRoom& room = rooms[write.code];
            room.code = write.code;
            room.seatCount = write.seatCount;
            room.seats[1] = write.player;
            // The computer's own seats are taken from the start, nameless.
            for (int seat = 2; seat <= write.seatCount && seat <= MaxSeats; ++seat) {
                room.seats[static_cast<std::size_t>(seat)].computer =
                    write.computers[static_cast<std::size_t>(seat)];
            }
            room.awaySeconds = write.awaySeconds;
            room.seed = write.seed;
            room.lastActive = write.now;
            return true;
        }
        case StoreWrite::Kind::AddSeat:
            if (found == rooms.end()) {
                return false;
            }
            found->second.seats[static_cast<std::size_t>(write.seat)] = write.player;
            found->second.lastActive = write.now;
            return true;
        case StoreWrite::Kind::AddMove:
            if (found == rooms.end() || found->second.game != write.game ||
                static_cast<int>(found->second.moves.size()) + 1 != write.number) {
                return false;
            }
            found->second.moves.push_back(write.move);
            found->second.lastActive = write.now;
            return true;
        case StoreWrite::Kind::StartGame:
            if (found == rooms.end()) {
                return false;
            }
            found->second.game = write.game;
            found->second.seed = write.seed;
            found->second.moves.clear();
            found->second.lastActive = write.now;
            return true;
        case StoreWrite::Kind::RemoveRoom:
            if (found != rooms.end()) {
                rooms.erase(found);
            }
            return true;
        case StoreWrite::Kind::SetComputer:
            if (found == rooms.end() || write.seat < 1 || write.seat > found->second.seatCount) {
                return false;
            }
            found->second.seats[static_cast<std::size_t>(write.seat)].computer = write.computer;
            return true;
        }
        return false;
    }
};
