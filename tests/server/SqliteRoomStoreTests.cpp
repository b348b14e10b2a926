// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// What the SQLite store alone does: its file's upgrade, its log, a file it
// cannot open or that another process locks, and the writer's threads over
// it. What every store does is tested on both stores in RoomStoreTests.

#include "TempDirectory.h"
#include "server/SqliteRoomStore.h"
#include "server/StoreWriter.h"

#include <sqlite3.h>

#include <array>
#include <filesystem>
#include <future>
#include <mutex>

namespace {

class SqliteRoomStoreTest : public TempDirectoryTest
{
protected:
    int rowsOf(const char* table)
    {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path("rooms.sqlite").c_str(), &db), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        const std::string sql = std::string("SELECT count(*) FROM ") + table;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
        const int rows = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return rows;
    }
};

// A file an older server wrote, without the computer's seats or the away
// time, is upgraded in place when it is opened: its rooms read as rooms of
// people with the default away time, and the new records go in beside them.
TEST_F(SqliteRoomStoreTest, AnOlderFileIsUpgradedInPlaceAndKeepsItsRooms)
{
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path("rooms.sqlite").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, R"(
CREATE TABLE rooms (code TEXT PRIMARY KEY, seats INTEGER NOT NULL, active INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE seats (code TEXT NOT NULL, seat INTEGER NOT NULL, name TEXT NOT NULL, token TEXT NOT NULL,
  PRIMARY KEY (code, seat)) WITHOUT ROWID;
CREATE TABLE games (code TEXT NOT NULL, game INTEGER NOT NULL, seed INTEGER NOT NULL,
  PRIMARY KEY (code, game)) WITHOUT ROWID;
CREATE TABLE moves (code TEXT NOT NULL, game INTEGER NOT NULL, number INTEGER NOT NULL,
  kind INTEGER NOT NULL, value INTEGER NOT NULL, at INTEGER NOT NULL,
  PRIMARY KEY (code, game, number)) WITHOUT ROWID;
INSERT INTO rooms VALUES ('old', 2, 100);
INSERT INTO seats VALUES ('old', 1, 'Ann', 'aa'), ('old', 2, 'Bob', 'bb');
INSERT INTO games VALUES ('old', 1, 7);
INSERT INTO moves VALUES ('old', 1, 1, 1, 0, 101);
)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        SqliteRoomStore store;
        ASSERT_TRUE(store.open(path("rooms.sqlite"))) << store.error();
        if (opening == 0) {
            std::array<int, MaxSeats + 1> computers{};
            computers[3] = StrongerComputer;
            ASSERT_TRUE(store.createRoom("new", 3, {"Cid", "cc"}, 9, 200, computers, 45));
            ASSERT_TRUE(store.setComputer("old", 2, OrdinaryComputer));
            EXPECT_FALSE(store.setComputer("old", 4, OrdinaryComputer)) << "a seat the room lacks";
        }
        std::vector<StoredRoom> rooms;
        std::string error;
        ASSERT_TRUE(store.loadRooms(rooms, error)) << error;
        ASSERT_EQ(rooms.size(), 2u);
        const StoredRoom& created = rooms[0];
        const StoredRoom& old = rooms[1];
        EXPECT_EQ(old.code, "old");
        EXPECT_EQ(old.awaySeconds, DefaultAwaySeconds);
        EXPECT_EQ(old.seats[1].name, "Ann");
        EXPECT_EQ(old.seats[1].computer, NoComputer);
        EXPECT_EQ(old.seats[2].name, "Bob");
        EXPECT_EQ(old.seats[2].computer, OrdinaryComputer);
        ASSERT_EQ(old.moves.size(), 1u);
        EXPECT_EQ(created.code, "new");
        EXPECT_EQ(created.awaySeconds, 45);
        EXPECT_TRUE(created.seats[2].name.empty());
        EXPECT_EQ(created.seats[2].computer, NoComputer) << "a person's seat, still free";
        EXPECT_TRUE(created.seats[3].name.empty());
        EXPECT_EQ(created.seats[3].computer, StrongerComputer);
    }
}

TEST_F(SqliteRoomStoreTest, TheDatabaseIsInWriteAheadLogMode)
{
    SqliteRoomStore store;
    ASSERT_TRUE(store.open(path("rooms.sqlite"))) << store.error();
    ASSERT_TRUE(store.createRoom("1111111111111", 2, {"Ann", "t1"}, 7, 100));
    EXPECT_TRUE(exists("rooms.sqlite-wal"));
}

TEST_F(SqliteRoomStoreTest, AnUnopenableFileIsReported)
{
    SqliteRoomStore store;
    EXPECT_FALSE(store.open(path("no/such/folder/rooms.sqlite")));
    EXPECT_FALSE(store.error().empty());
    EXPECT_FALSE(store.addMove("1", 1, 1, {MoveKind::Roll, 0}, 1));
    std::vector<StoredRoom> rooms;
    std::string error;
    EXPECT_FALSE(store.loadRooms(rooms, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(rooms.empty());
}

// A file that is no database is refused at the open, with SQLite's reason.
TEST_F(SqliteRoomStoreTest, AFileOfOtherBytesIsRefused)
{
    std::string garbage(8192, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i) {
        garbage[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    writeFile("rooms.sqlite", garbage);
    SqliteRoomStore store;
    EXPECT_FALSE(store.open(path("rooms.sqlite")));
    EXPECT_NE(store.error().find("not a database"), std::string::npos) << store.error();
}

// A database another process holds locked fails a commit after the short
// busy wait, and takes the same batch once the lock is gone.
TEST_F(SqliteRoomStoreTest, ALockedDatabaseFailsACommitAndLaterTakesIt)
{
    SqliteRoomStore store;
    ASSERT_TRUE(store.open(path("rooms.sqlite"))) << store.error();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path("rooms.sqlite").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const std::vector<StoreWrite> batch{
        RoomStore::createRoomWrite("1111111111111", 2, {"Ann", "t1"}, 7, 100)};
    std::string error;
    EXPECT_FALSE(store.commit(batch, error));
    EXPECT_NE(error.find("locked"), std::string::npos) << error;
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    error.clear();
    EXPECT_TRUE(store.commit(batch, error)) << error;
    EXPECT_EQ(rowsOf("rooms"), 1);
}

// SQLite's own checkpoint inside a commit is off; the writer's upkeep
// between commits writes the log back, on its own thread, and the writer
// itself when the upkeep falls behind, so the log stops growing.
TEST_F(SqliteRoomStoreTest, TheLogIsWrittenBackBetweenCommits)
{
    const auto logBytes = [this] { return std::filesystem::file_size(path("rooms.sqlite-wal")); };
    SqliteRoomStore store;
    ASSERT_TRUE(store.open(path("rooms.sqlite"))) << store.error();
    ASSERT_TRUE(store.createRoom("1111111111111", 2, {"Ann", "t1"}, 7, 100));
    // Commits one after the other, as at full speed, faster than the
    // upkeep's checkpoints; the writer wakes its upkeep when the store says
    // it is due.
    const int moves = 4 * SqliteRoomStore::LogLimitPages;
    {
        StoreWriter writer(store, StoreWriter::Mode::Threaded);
        for (int number = 1; number <= moves; ++number) {
            std::promise<bool> committed;
            writer.commit({RoomStore::addMoveWrite("1111111111111", 1, number, {MoveKind::Hold, 1}, 100)},
                          [&committed](const CommitResult& result) { committed.set_value(result.committed); });
            ASSERT_TRUE(committed.get_future().get()) << number;
        }
    }
    const auto kept = logBytes();
    // Every commit adds a page to the log at the least.
    EXPECT_LT(kept, static_cast<std::uintmax_t>(moves) * 4096 / 2)
        << "the log grows with every commit";
    EXPECT_LT(kept, static_cast<std::uintmax_t>(SqliteRoomStore::LogLimitPages +
                                                SqliteRoomStore::CheckpointPages) * 4096 + 65536);
}

// The writer's thread commits the batches in the order they were handed
// over and posts each result; its shutdown (the server's at SIGTERM) first
// commits every batch it was handed.
TEST_F(SqliteRoomStoreTest, TheWriterCommitsEveryBatchInOrderBeforeItsShutdown)
{
    SqliteRoomStore store;
    ASSERT_TRUE(store.open(path("rooms.sqlite"))) << store.error();
    std::mutex mutex;
    std::vector<StoreWriter::Task> posted;
    std::vector<int> results;
    {
        StoreWriter writer(store, StoreWriter::Mode::Threaded, [&](StoreWriter::Task task) {
            std::lock_guard<std::mutex> lock(mutex);
            posted.push_back(std::move(task));
        });
        writer.commit({RoomStore::createRoomWrite("1111111111111", 2, {"Ann", "t1"}, 7, 100)},
                      [&results](const CommitResult& result) { results.push_back(result.committed); });
        for (int number = 1; number <= 50; ++number) {
            writer.commit({RoomStore::addMoveWrite("1111111111111", 1, number, {MoveKind::Hold, 2}, 100)},
                          [&results](const CommitResult& result) { results.push_back(result.committed); });
        }
        // Move 3 again: taken once only, so this batch fails, and alone.
        writer.commit({RoomStore::addMoveWrite("1111111111111", 1, 3, {MoveKind::Roll, 0}, 100)},
                      [&results](const CommitResult& result) { results.push_back(result.committed); });
        writer.shutdown();
    }
    for (auto& task : posted) {
        task();
    }
    std::vector<int> expected(51, 1);
    expected.push_back(0);
    EXPECT_EQ(results, expected);
    std::vector<StoredRoom> rooms;
    std::string error;
    ASSERT_TRUE(store.loadRooms(rooms, error)) << error;
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_EQ(rooms[0].moves.size(), 50u);
    EXPECT_TRUE(rooms[0].damage.empty());
}

} // namespace
