// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "server/RoomStore.h"

#include <atomic>
#include <mutex>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// The rooms in one SQLite database file, in write-ahead-log mode: a commit
// appends to the log, and readers never block the writer.
//
// The store's writes come from one thread at a time: the server's store
// writer owns it once the rooms were read at the start. The log is written
// back into the database by checkpoint(), never inside a commit: through a
// connection of its own, so that it may run on another thread while commits
// go on (a passive checkpoint waits for the disk, but takes no lock a writer
// needs). A database another process holds locked makes a commit fail after
// a short wait (BusyMilliseconds) rather than hang.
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

    // How long a statement waits for a lock another process holds.
    static constexpr int BusyMilliseconds = 200;
    // The pages added to the log since it was last written back from which
    // checkpoint() writes it back.
    static constexpr int CheckpointPages = 1000;
    // The log's size in pages from which the writer writes it back itself,
    // before its next commit, because the checkpoints between commits do
    // not keep up. The writer's checkpoint waits for the disk, and every
    // move waits for the writer: far above CheckpointPages, so that it comes
    // only under load without a pause (at twice CheckpointPages it came at a
    // people's pace too, and took the 99th percentile from 2.7 to 8.6 ms).
    static constexpr int LogLimitPages = 16 * CheckpointPages;

    bool commit(const std::vector<StoreWrite>& batch, std::string& error) override;
    bool loadRooms(std::vector<StoredRoom>& rooms, std::string& error) override;
    void maintain() override { checkpoint(false); }
    bool upkeepDue() const override { return m_walPages - m_writtenBack >= CheckpointPages; }

    // Writes the log back into the database without waiting for readers
    // (a passive checkpoint): when the log has grown to CheckpointPages since
    // the last one, or always when forced.
    void checkpoint(bool force);
    bool readRecords(StoreRecords& records, std::string& error) override;
    bool addRecords(const StoreRecords& records, std::string& error) override;

    // Whether a room with this code has a record; false also on an error.
    bool hasRoom(const std::string& code);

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
        SetComputer,
        StatementCount
    };

    bool openDatabase(const std::string& path, bool fullSync);
    // The version of the file's tables (StoreSchema.h); false on an error.
    bool readVersion(int& version);
    // Makes the tables of an empty file, or takes an older file's to the
    // current version, in one transaction.
    bool upgrade();
    // The first column of the first row of sql, when there is a row.
    bool queryNumber(const char* sql, std::int64_t& value, bool& found);
    bool write(const StoreWrite& write);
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
    // The log's pages after the last commit, as SQLite reports them.
    // A passive checkpoint through db; notes what is left of the log.
    void writeBack(sqlite3* db);

    // The checkpoint's own connection to the same file.
    sqlite3* m_checkpointDb = nullptr;
    // Written by the commits' thread, read by the checkpoint's.
    std::atomic<int> m_walPages{0};
    // How many of the log's pages the last checkpoint wrote back; the log
    // starts afresh from 0 pages.
    std::atomic<int> m_writtenBack{0};
    // Held by a checkpoint, so that the writer, when it writes the log back
    // itself, waits for the upkeep's to end instead of being turned away.
    std::mutex m_checkpointMutex;
};
