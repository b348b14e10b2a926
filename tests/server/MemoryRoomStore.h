// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A room store in memory for the server's tests and its fuzzer. It needs
// nothing but the store's interface, so that the fuzz build, which has no
// test framework, can include it as well. SharedMemoryStore stands for one
// of several servers sharing it, as servers share a database.

#include "server/RoomStore.h"

#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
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
    // Which server owns each room, in the ownership mode (SharedMemoryStore).
    std::map<std::string, int> owners;
    // The rooms each server was asked for by another's claim, not yet read.
    std::map<int, std::vector<std::string>> wanted;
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

// One server's view of a MemoryRoomStore that several servers share: rooms
// are claimed one by one, a room another server owns is refused, and so is
// every write to it, as the database would. die() ends the server's session:
// everything it owned is free at once.
class SharedMemoryStore : public RoomStore
{
public:
    SharedMemoryStore(MemoryRoomStore& data, int server) : m_data(data), m_server(server) {}

    bool shared() const override { return true; }

    bool commit(const std::vector<StoreWrite>& batch, std::string& error) override
    {
        for (const StoreWrite& write : batch) {
            const auto owner = m_data.owners.find(write.code);
            if (owner != m_data.owners.end() && owner->second != m_server) {
                error = "room " + write.code + " belongs to server " + std::to_string(owner->second);
                return false;
            }
            if (owner == m_data.owners.end() && write.kind != StoreWrite::Kind::CreateRoom &&
                write.kind != StoreWrite::Kind::RemoveRoom) {
                error = "room " + write.code + " is not claimed";
                return false;
            }
        }
        if (!m_data.commit(batch, error)) {
            return false;
        }
        for (const StoreWrite& write : batch) {
            if (write.kind == StoreWrite::Kind::CreateRoom) {
                m_data.owners[write.code] = m_server;
            } else if (write.kind == StoreWrite::Kind::RemoveRoom) {
                m_data.owners.erase(write.code);
            }
        }
        return true;
    }
    bool loadRooms(std::vector<StoredRoom>& all, std::string& error) override
    {
        return m_data.loadRooms(all, error);
    }
    Claim claimRoom(const std::string& code, StoredRoom& room, std::string& error) override
    {
        claims.push_back(code);
        if (m_data.failing) {
            error = "the store is failing";
            return Claim::Failed;
        }
        const auto owner = m_data.owners.find(code);
        if (owner != m_data.owners.end() && owner->second != m_server) {
            m_data.wanted[owner->second].push_back(code);
            return Claim::Elsewhere;
        }
        const auto found = m_data.rooms.find(code);
        if (found == m_data.rooms.end()) {
            return Claim::Missing;
        }
        m_data.owners[code] = m_server;
        room = found->second;
        return Claim::Owned;
    }
    void releaseRoom(const std::string& code) override
    {
        releases.push_back(code);
        const auto owner = m_data.owners.find(code);
        if (owner != m_data.owners.end() && owner->second == m_server) {
            m_data.owners.erase(owner);
        }
    }
    std::uint64_t ownershipGeneration() const override { return m_generation; }
    std::vector<std::string> wantedRooms() override
    {
        std::vector<std::string> codes;
        for (std::string& code : std::exchange(m_data.wanted[m_server], {})) {
            if (owns(code) && std::find(codes.begin(), codes.end(), code) == codes.end()) {
                codes.push_back(std::move(code));
            }
        }
        return codes;
    }

    // The server's session ended: its rooms are free for any other.
    void die()
    {
        std::erase_if(m_data.owners, [this](const auto& owner) { return owner.second == m_server; });
    }
    // The session ended and a new one began: the server is told at its next
    // use of the store.
    void loseOwnership()
    {
        die();
        ++m_generation;
    }
    bool owns(const std::string& code) const
    {
        const auto owner = m_data.owners.find(code);
        return owner != m_data.owners.end() && owner->second == m_server;
    }

    std::vector<std::string> claims;
    std::vector<std::string> releases;

private:
    MemoryRoomStore& m_data;
    int m_server;
    std::uint64_t m_generation = 0;
};
