// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "server/RoomStore.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>

struct pg_conn;

// The rooms in a PostgreSQL database, which several servers may share: the
// same four tables as the SQLite store, written through libpq with prepared
// statements, one transaction per batch, the batch's moves as few
// statements as its other writes allow.
//
// One room, one server. A server holds a room by a session-level advisory
// lock on the room's key (lockKey: the two-number form of the lock, so that
// room keys never meet the one-number locks anything else takes), taken on
// the store's one connection when it claims the room, creates it, or reads it
// with loadRooms. The database ends every lock of a session by itself when
// the session ends, however the server ended (SIGKILL included), and another
// server may then claim the room. A commit writes only to rooms this store
// holds. Each lock is an entry of PostgreSQL's shared lock table, which holds
// max_locks_per_transaction * max_connections entries (6,400 by default): a
// server that holds more rooms needs max_locks_per_transaction raised.
//
// A lost connection is made again on the next call; the locks ended with the
// old session, so the store then holds no room and ownershipGeneration() has
// grown by one. A batch that was being committed when the connection was
// lost failed and stored nothing (unless the loss came between the commit's
// arrival at the server and its answer, when it may have been stored).
//
// A CreateRoom takes its room's lock in its batch's transaction. A code that
// another server holds or that already has a room fails the whole batch, with
// takenCode() naming it; nothing of the batch is stored.
//
// Rooms no server holds still grow old: maintain() removes those idle past
// setIdleSeconds() whose lock it can take, at most once a minute, through a
// connection of its own (it runs on the upkeep thread while commits go on).
//
// Commits, claims, releases, loadRooms and the copies come from one thread at
// a time (the store writer's); maintain() from one other thread.
class PostgresRoomStore : public RoomStore
{
public:
    PostgresRoomStore() = default;
    ~PostgresRoomStore() override;
    PostgresRoomStore(const PostgresRoomStore&) = delete;
    PostgresRoomStore& operator=(const PostgresRoomStore&) = delete;

    // Whether a --database value names PostgreSQL: a libpq connection URI,
    // postgresql://… or postgres://….
    static bool isUri(std::string_view text);
    // The advisory lock's two numbers for a room's code.
    static std::pair<std::int32_t, std::int32_t> lockKey(const std::string& code);

    // Connects (conninfo is a libpq URI or key=value string), then makes the
    // tables in an empty database or upgrades older ones. False with error()
    // set when the database cannot be reached or is of a newer version, which
    // is then left as it was.
    bool open(const std::string& conninfo);
    const std::string& error() const { return m_error; }

    // The least time between two removals of idle rooms by maintain().
    static constexpr int ExpiryIntervalSeconds = 60;

    bool commit(const std::vector<StoreWrite>& batch, std::string& error) override;
    // Every room, each claimed for this server; fails, holding none of them,
    // when another server holds any.
    bool loadRooms(std::vector<StoredRoom>& rooms, std::string& error) override;
    void maintain() override;
    // True once ExpiryIntervalSeconds have passed since the last removal.
    bool upkeepDue() const override;

    bool shared() const override { return true; }
    Claim claimRoom(const std::string& code, StoredRoom& room, std::string& error) override;
    void releaseRoom(const std::string& code) override;
    // A claim that finds its room held elsewhere sends the room's code on
    // WantedChannel (NOTIFY); every server's store listens there.
    std::vector<std::string> wantedRooms() override;
    static constexpr const char* WantedChannel = "tumblevale_wanted";
    std::uint64_t ownershipGeneration() const override { return m_generation; }
    std::string takenCode() const override { return m_takenCode; }
    void setIdleSeconds(std::int64_t seconds) override { m_idleSeconds = seconds; }

    bool readRecords(StoreRecords& records, std::string& error) override;
    bool addRecords(const StoreRecords& records, std::string& error) override;

    // Removes every room idle since before now minus the idle seconds that no
    // server holds, through the upkeep's connection: the number removed, or
    // -1 when the database could not be reached.
    int removeIdleRooms(std::int64_t now);
    // Whether this store holds the room.
    bool holds(const std::string& code) const { return m_held.count(code) != 0; }
    // Whether a room with this code has a record; false also on an error.
    bool hasRoom(const std::string& code);
    // The process id of the server's session, 0 without one.
    int backendPid() const;

private:
    // Makes a lost connection again; false with m_error set when it cannot.
    bool connected();
    bool prepare(pg_conn* connection);
    // Prepares the statements of the store's own connection and listens on
    // WantedChannel.
    bool prepareMain();
    bool write(const StoreWrite& write, std::set<std::string>& locked);
    // Inserts the moves as one statement.
    bool insertMoves(std::span<const StoreWrite> moves);
    bool tryLock(pg_conn* connection, const std::string& code, bool& taken);
    void unlock(pg_conn* connection, const std::string& code);
    bool readRoom(const std::string& code, StoredRoom& room, bool& found);
    bool readRows(pg_conn* connection, const char* where, const std::string& code,
                  StoreRecords& records);
    bool upkeepConnected();

    std::string m_conninfo;
    pg_conn* m_connection = nullptr;
    std::string m_error;
    std::string m_takenCode;
    std::set<std::string> m_held;
    // Set when the session was found lost, until a new one is made.
    bool m_sessionLost = false;
    std::atomic<std::uint64_t> m_generation{0};
    std::atomic<std::int64_t> m_idleSeconds{0};

    // The upkeep's own connection and when it last removed idle rooms.
    std::mutex m_upkeepMutex;
    pg_conn* m_upkeep = nullptr;
    std::atomic<std::int64_t> m_lastExpiry{0};
};
