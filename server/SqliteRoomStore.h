// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "server/RoomStore.h"

#include <string>

struct sqlite3;
struct sqlite3_stmt;

// The rooms in one SQLite database file, in write-ahead-log mode: a commit
// appends to the log, and readers never block the writer.
//
// With synchronous NORMAL (the default here) a committed change is in the
// operating system's hands before the call returns, so it survives the
// server's crash or a kill -9; only a crash of the whole machine may lose the
// last commits. With synchronous FULL every commit also waits for the disk.
class SqliteRoomStore : public RoomStore
{
public:
    SqliteRoomStore() = default;
    ~SqliteRoomStore() override;
    SqliteRoomStore(const SqliteRoomStore&) = delete;
    SqliteRoomStore& operator=(const SqliteRoomStore&) = delete;

    // Opens or makes the database; false with error() set when it cannot.
    bool open(const std::string& path, bool fullSync = false);
    const std::string& error() const { return m_error; }

    bool createRoom(const std::string& code, int seatCount, const Seat& creator,
                    std::uint64_t seed, std::int64_t now) override;
    bool addSeat(const std::string& code, int seat, const Seat& player, std::int64_t now) override;
    bool addMove(const std::string& code, int game, int number, const Move& move,
                 std::int64_t now) override;
    bool startGame(const std::string& code, int game, std::uint64_t seed,
                   std::int64_t now) override;
    bool removeRoom(const std::string& code) override;
    std::vector<StoredRoom> loadRooms() override;

private:
    enum Statement {
        Begin,
        Commit,
        Rollback,
        InsertRoom,
        TouchRoom,
        InsertSeat,
        InsertGame,
        DropOldGames,
        DropOldMoves,
        InsertMove,
        DeleteRoom,
        DeleteSeats,
        DeleteGames,
        DeleteMoves,
        StatementCount
    };

    bool openDatabase(const std::string& path, bool fullSync);
    void close();
    bool execute(const char* sql);
    sqlite3_stmt* prepared(Statement statement);
    // Runs a prepared statement to its end and resets it; false on an error.
    bool run(sqlite3_stmt* statement);
    // Runs body between BEGIN and COMMIT; on any failure rolls back.
    template <typename Body>
    bool transaction(Body body);
    void noteError();

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statements[StatementCount] = {};
    std::string m_error;
};
