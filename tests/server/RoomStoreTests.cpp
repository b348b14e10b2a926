// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The stores side by side: SQLite and a real PostgreSQL started for the test
// behave alike; their tables are made, upgraded and refused by version; a copy
// from one to the other and back keeps every record; and PostgreSQL's rooms
// are held by one store (one server) at a time.

#include "PrivatePostgres.h"
#include "TempDirectory.h"
#include "server/OpenStore.h"
#include "server/PostgresRoomStore.h"
#include "server/SqliteRoomStore.h"
#include "server/StoreSchema.h"

#include <sqlite3.h>

#include <ctime>
#include <memory>
#include <tuple>

namespace {

enum class Kind { Sqlite, Postgres };

// Selects the store behind each run of a parameterized test; INSTANTIATE_TEST_SUITE_P below runs
// every TEST_P of StoreTest once for each value.
std::string kindName(const ::testing::TestParamInfo<Kind>& info)
{
    // Gives googletest the suffix of each instantiated test's name, so a result reads as
    // BothStores/StoreTest.Name/Sqlite rather than ending in a bare index.
    return info.param == Kind::Sqlite ? "Sqlite" : "Postgres";
}

// Compares two loaded room lists position by position, so both stores must return their rooms in
// the same order. On the first difference it writes a reason into why and returns false; on
// success why is left as it was. For example, three rooms against two gives "3 rooms against 2".
bool sameRooms(const std::vector<StoredRoom>& a, const std::vector<StoredRoom>& b, std::string& why)
{
    if (a.size() != b.size()) {
        why = std::to_string(a.size()) + " rooms against " + std::to_string(b.size());
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const StoredRoom& x = a[i];
        const StoredRoom& y = b[i];
        bool seats = true;
        // Seats are walked up to x's seat count; each must match in name, token and computer
        // level, and once one differs the && keeps the result false without comparing further.
        for (std::size_t seat = 0; seat < x.seats.size(); ++seat) {
            seats = seats && x.seats[seat].name == y.seats[seat].name &&
                    x.seats[seat].token == y.seats[seat].token &&
                    x.seats[seat].computer == y.seats[seat].computer;
        }
        // Moves are compared only when both rooms hold as many, and the loop stops at the first
        // move whose kind or value differs.
        bool moves = x.moves.size() == y.moves.size();
        for (std::size_t m = 0; moves && m < x.moves.size(); ++m) {
            moves = x.moves[m].kind == y.moves[m].kind && x.moves[m].value == y.moves[m].value;
        }
        // The damage text takes part too, so a room read as damaged must be damaged in the same
        // words on both sides.
        if (x.code != y.code || x.seatCount != y.seatCount || !seats || x.awaySeconds != y.awaySeconds ||
            x.game != y.game || x.seed != y.seed || !moves || x.lastActive != y.lastActive ||
            x.damage != y.damage) {
            why = "room " + x.code + " differs from " + y.code;
            return false;
        }
    }
    return true;
}

// Compares the raw table rows of two stores, table by table and in order. std::tie builds tuples
// of references, so != compares the listed fields one after another; fields not named in a lambda
// play no part.
bool sameRecords(const StoreRecords& a, const StoreRecords& b)
{
    const auto rooms = [](const StoreRecords::RoomRow& r) { return std::tie(r.code, r.seats, r.active, r.away); };
    const auto seats = [](const StoreRecords::SeatRow& r) {
        return std::tie(r.code, r.seat, r.name, r.token, r.computer);
    };
    const auto games = [](const StoreRecords::GameRow& r) { return std::tie(r.code, r.game, r.seed); };
    const auto moves = [](const StoreRecords::MoveRow& r) {
        return std::tie(r.code, r.game, r.number, r.kind, r.value, r.at);
    };
    // Generic over the row type, with key choosing the fields; the sizes are checked first so that
    // y[i] stays in range.
    const auto same = [](const auto& x, const auto& y, auto key) {
        if (x.size() != y.size()) {
            return false;
        }
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (key(x[i]) != key(y[i])) {
                return false;
            }
        }
        return true;
    };
    // The && stops at the first table whose rows differ.
    return same(a.rooms, b.rooms, rooms) && same(a.seats, b.seats, seats) && same(a.games, b.games, games) &&
           same(a.moves, b.moves, moves);
}

// A store of either kind, in a fresh database, with a way around the store
// to its tables.
class StoreTest : public TempDirectoryTest, public ::testing::WithParamInterface<Kind>
{
protected:
    void SetUp() override
    {
        // The temporary directory must exist before the SQLite path is made from it.
        TempDirectoryTest::SetUp();
        if (GetParam() == Kind::Postgres) {
            // For PostgreSQL the macro fills m_where with the location of a database for this
            // test; SQLite instead gets a new file inside the temporary directory.
            TUMBLEVALE_POSTGRES_DATABASE(m_where);
        } else {
            m_where = path("rooms.sqlite");
        }
    }

    // Opens a store through OpenRoomStore, which is handed the SQLite path and the PostgreSQL
    // location alike. Without problem, a failed open is recorded as a test failure carrying the
    // error; with it, the caller expects a possible failure and gets the error text instead. A
    // failed open returns null.
    std::unique_ptr<RoomStore> open(std::string* problem = nullptr)
    {
        std::string error;
        auto store = OpenRoomStore(m_where, false, error);
        if (problem) {
            *problem = error;
        }
        EXPECT_TRUE(store || problem) << error;
        return store;
    }

    // Runs SQL on the tables themselves, as another program would.
    bool execute(const std::string& sql)
    {
        // PostgreSQL goes through the shared helper; SQLite opens a connection of its own for each
        // call, beside the store's.
        if (GetParam() == Kind::Postgres) {
            return PrivatePostgres::instance().execute(m_where, sql);
        }
        sqlite3* db = nullptr;
        // The && runs sqlite3_exec only if the open succeeded; sqlite3_exec runs each statement of
        // a string separated by semicolons, which the upgrade test relies on.
        bool good = sqlite3_open(m_where.c_str(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        // Closed whether or not the open succeeded, so no connection is left behind.
        sqlite3_close(db);
        return good;
    }

    // Returns the first column of the first row as text, or "(none)" when the open, the prepare or
    // the step fails or no row comes back, so a failed check shows that word rather than stopping
    // the run.
    std::string queryOne(const std::string& sql)
    {
        if (GetParam() == Kind::Postgres) {
            return PrivatePostgres::instance().queryOne(m_where, sql);
        }
        sqlite3* db = nullptr;
        sqlite3_stmt* statement = nullptr;
        std::string value = "(none)";
        if (sqlite3_open(m_where.c_str(), &db) == SQLITE_OK &&
            sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        // sqlite3_finalize accepts a null statement, so this is also correct when the prepare
        // failed.
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return value;
    }

    // Whether the store has a record of the room (each store answers it
    // itself; the interface leaves it out).
    bool hasRoom(RoomStore& store, const std::string& code)
    {
        // The cast holds because open() produced a store of the kind named by the test parameter.
        if (GetParam() == Kind::Postgres) {
            return static_cast<PostgresRoomStore&>(store).hasRoom(code);
        }
        return static_cast<SqliteRoomStore&>(store).hasRoom(code);
    }

    // The SQLite file path or the PostgreSQL database location, set once in SetUp and used by
    // every open, execute and queryOne.
    std::string m_where;
};

// The first store lives only inside the braces, so what the second store reads comes from the
// database and not from anything the first kept in memory.
TEST_P(StoreTest, WhatIsCommittedIsReadBackByTheNextStart)
{
    // With its top bit set, this seed is beyond the positive range of a signed 64-bit value, so
    // reading it back equal shows the full unsigned range survives each database.
    const std::uint64_t seed = 0xfedcba9876543210ull;
    {
        auto store = open();
        ASSERT_TRUE(store);
        // Indexed by seat number, so MaxSeats + 1 entries; the braces value-initialize all of them
        // and only seat 3 is set to a computer.
        std::array<int, MaxSeats + 1> computers{};
        computers[3] = StrongerComputer;
        // The 45 given here comes back as awaySeconds, and 100 is the room's first activity time.
        ASSERT_TRUE(store->createRoom("1111111111111", 3, {"Ann", "t1"}, 7, 100, computers, 45));
        // A non-ASCII letter, quotes, a backslash, braces and a comma test that text keeps every
        // character through each database's quoting.
        ASSERT_TRUE(store->addSeat("1111111111111", 2, {"Bø \"b\" \\ {x,y}", "t2"}, 110));
        ASSERT_TRUE(store->addMove("1111111111111", 1, 1, {MoveKind::Roll, 0}, 120));
        ASSERT_TRUE(store->addMove("1111111111111", 1, 2, {MoveKind::Hold, 3}, 125));
        // Game 1 already has a move numbered 2, so this write is refused and the Hold move stays.
        EXPECT_FALSE(store->addMove("1111111111111", 1, 2, {MoveKind::Roll, 0}, 126))
            << "a move's number is taken once";
        ASSERT_TRUE(store->setComputer("1111111111111", 2, OrdinaryComputer));
        // The room has only 3 seats, so seat 4 does not exist.
        EXPECT_FALSE(store->setComputer("1111111111111", 4, OrdinaryComputer)) << "no such seat";
        ASSERT_TRUE(store->startGame("1111111111111", 2, seed, 130));
        ASSERT_TRUE(store->addMove("1111111111111", 2, 1, {MoveKind::Choose, 13}, 140));
        ASSERT_TRUE(store->createRoom("2222222222222", 2, {"Cid", "t3"}, 9, 150));
        // The code is already in use, so a second creation is refused even with other details.
        EXPECT_FALSE(store->createRoom("2222222222222", 2, {"Dee", "t4"}, 9, 150));
    }
    auto store = open();
    ASSERT_TRUE(store);
    std::vector<StoredRoom> rooms;
    std::string error;
    ASSERT_TRUE(store->loadRooms(rooms, error)) << error;
    ASSERT_EQ(rooms.size(), 2u);
    const StoredRoom& first = rooms[0];
    EXPECT_EQ(first.code, "1111111111111");
    EXPECT_EQ(first.seatCount, 3);
    EXPECT_EQ(first.awaySeconds, 45);
    EXPECT_EQ(first.seats[1].name, "Ann");
    EXPECT_EQ(first.seats[1].token, "t1");
    EXPECT_EQ(first.seats[2].name, "Bø \"b\" \\ {x,y}");
    EXPECT_EQ(first.seats[2].computer, OrdinaryComputer);
    EXPECT_EQ(first.seats[3].computer, StrongerComputer);
    EXPECT_TRUE(first.seats[3].name.empty()) << "a computer's seat has no name";
    EXPECT_EQ(first.game, 2);
    EXPECT_EQ(first.seed, seed);
    ASSERT_EQ(first.moves.size(), 1u) << "only the current game's moves are kept";
    EXPECT_EQ(first.moves[0].kind, MoveKind::Choose);
    EXPECT_EQ(first.moves[0].value, 13);
    // 140 is the time of the last move, later than the game start at 130, so lastActive follows
    // the newest write.
    EXPECT_EQ(first.lastActive, 140);
    EXPECT_EQ(rooms[1].seats[1].name, "Cid");
    EXPECT_EQ(rooms[1].lastActive, 150);

    // Removing room 1 clears its rows from all four tables; room 2 keeps one room, one seat and
    // one game row and has no moves, hence "1", "1", "1" and "0".
    ASSERT_TRUE(store->removeRoom("1111111111111"));
    for (const char* table : {"rooms", "seats", "games", "moves"}) {
        EXPECT_EQ(queryOne(std::string("SELECT count(*) FROM ") + table),
                  std::string(table) == "moves" ? "0" : "1")
            << table;
    }
    StoredRoom room;
    // A claim on a stored room returns Owned and fills room; on a removed code it returns Missing.
    EXPECT_EQ(store->claimRoom("2222222222222", room, error), RoomStore::Claim::Owned) << error;
    EXPECT_EQ(room.seats[1].name, "Cid");
    EXPECT_EQ(store->claimRoom("1111111111111", room, error), RoomStore::Claim::Missing);
}

// A batch is one transaction: a write that fails takes the whole batch back.
TEST_P(StoreTest, ABatchIsStoredWholeOrNotAtAll)
{
    auto store = open();
    ASSERT_TRUE(store);
    std::string error;
    // The fourth write repeats move number 1 of game 1, so the commit fails and the three writes
    // before it must be undone.
    const std::vector<StoreWrite> broken{
        RoomStore::createRoomWrite("1111111111111", 2, {"Ann", "t1"}, 7, 100),
        RoomStore::addSeatWrite("1111111111111", 2, {"Bob", "t2"}, 101),
        RoomStore::addMoveWrite("1111111111111", 1, 1, {MoveKind::Roll, 0}, 102),
        RoomStore::addMoveWrite("1111111111111", 1, 1, {MoveKind::Roll, 0}, 103),
    };
    EXPECT_FALSE(store->commit(broken, error));
    EXPECT_FALSE(error.empty());
    // Every table still empty shows the creation and seat of the failed batch were taken back too.
    for (const char* table : {"rooms", "seats", "games", "moves"}) {
        EXPECT_EQ(queryOne(std::string("SELECT count(*) FROM ") + table), "0") << table;
    }
    error.clear();
    // A room made and removed inside one batch leaves nothing behind, so only room 1 is loaded.
    const std::vector<StoreWrite> whole{
        RoomStore::createRoomWrite("1111111111111", 2, {"Ann", "t1"}, 7, 100),
        RoomStore::createRoomWrite("2222222222222", 2, {"Cid", "t3"}, 8, 100),
        RoomStore::addSeatWrite("1111111111111", 2, {"Bob", "t2"}, 101),
        RoomStore::addMoveWrite("1111111111111", 1, 1, {MoveKind::Roll, 0}, 102),
        RoomStore::removeRoomWrite("2222222222222"),
    };
    ASSERT_TRUE(store->commit(whole, error)) << error;
    std::vector<StoredRoom> rooms;
    ASSERT_TRUE(store->loadRooms(rooms, error)) << error;
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_EQ(rooms[0].seats[2].name, "Bob");
    EXPECT_EQ(rooms[0].moves.size(), 1u);
    EXPECT_TRUE(rooms[0].damage.empty());
    EXPECT_TRUE(hasRoom(*store, "1111111111111"));
    EXPECT_FALSE(hasRoom(*store, "2222222222222"));

    // Moves alone go to the database together, and a second game's start
    // between moves still drops only the moves before it.
    const std::string code = "1111111111111";
    // Move 2 is stored, then move 1 clashes with the move already in the table, so the batch fails
    // and the count stays at 1.
    const std::vector<StoreWrite> brokenMoves{
        RoomStore::addMoveWrite(code, 1, 2, {MoveKind::Hold, 3}, 103),
        RoomStore::addMoveWrite(code, 1, 1, {MoveKind::Roll, 0}, 104),
    };
    EXPECT_FALSE(store->commit(brokenMoves, error));
    EXPECT_EQ(queryOne("SELECT count(*) FROM moves"), "1");
    // Game 1 gets moves 2 and 3, then game 2 starts and gets two moves: the start drops game 1's
    // three moves, leaving 2 rows.
    const std::vector<StoreWrite> mixed{
        RoomStore::addMoveWrite(code, 1, 2, {MoveKind::Hold, 3}, 105),
        RoomStore::addMoveWrite(code, 1, 3, {MoveKind::Roll, 0}, 106),
        RoomStore::startGameWrite(code, 2, 9, 107),
        RoomStore::addMoveWrite(code, 2, 1, {MoveKind::Roll, 0}, 108),
        RoomStore::addMoveWrite(code, 2, 2, {MoveKind::Hold, 5}, 109),
    };
    ASSERT_TRUE(store->commit(mixed, error)) << error;
    EXPECT_EQ(queryOne("SELECT count(*) FROM moves"), "2");
    ASSERT_TRUE(store->loadRooms(rooms, error)) << error;
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_EQ(rooms[0].game, 2);
    ASSERT_EQ(rooms[0].moves.size(), 2u);
    EXPECT_EQ(rooms[0].moves[1].kind, MoveKind::Hold);
    EXPECT_EQ(rooms[0].moves[1].value, 5);
}

// Records that cannot make their room again are read as damaged rather than
// read short.
TEST_P(StoreTest, ARoomWithAGapOrNoGameIsReadAsDamaged)
{
    auto store = open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->createRoom("1111111111111", 2, {"Ann", "t1"}, 7, 100));
    ASSERT_TRUE(store->addMove("1111111111111", 1, 1, {MoveKind::Roll, 0}, 101));
    // Moves 1 and 3 with no 2 leave a gap, read back as "move 2 is missing".
    ASSERT_TRUE(store->addMove("1111111111111", 1, 3, {MoveKind::Roll, 0}, 102));
    ASSERT_TRUE(store->createRoom("2222222222222", 2, {"Cid", "t3"}, 8, 100));
    // Its game row is deleted behind the store's back, so the room is read as having no game.
    ASSERT_TRUE(execute("DELETE FROM games WHERE code = '2222222222222'"));
    // The first store is closed before the second opens, so no room is still held by it when the
    // second reads them all.
    store.reset();
    store = open();
    ASSERT_TRUE(store);
    std::vector<StoredRoom> rooms;
    std::string error;
    ASSERT_TRUE(store->loadRooms(rooms, error)) << error;
    ASSERT_EQ(rooms.size(), 2u);
    EXPECT_EQ(rooms[0].damage, "move 2 is missing");
    EXPECT_EQ(rooms[1].damage, "it has no game");
}

// A database of version 1, from before the version was kept, is taken to the
// current version by the steps in order, its rooms kept; a fresh one is made
// at the current version.
TEST_P(StoreTest, TheTablesAreMadeAndUpgradedByVersion)
{
    // Tables as they were at version 1: no schema_version table, no computer column on seats and
    // no away time on rooms; the SQL is written so both databases accept it.
    ASSERT_TRUE(execute(R"(
CREATE TABLE rooms (code TEXT PRIMARY KEY, seats INTEGER NOT NULL, active BIGINT NOT NULL);
CREATE TABLE seats (code TEXT NOT NULL, seat INTEGER NOT NULL, name TEXT NOT NULL, token TEXT NOT NULL,
  PRIMARY KEY (code, seat));
CREATE TABLE games (code TEXT NOT NULL, game INTEGER NOT NULL, seed BIGINT NOT NULL, PRIMARY KEY (code, game));
CREATE TABLE moves (code TEXT NOT NULL, game INTEGER NOT NULL, number INTEGER NOT NULL,
  kind INTEGER NOT NULL, value INTEGER NOT NULL, at BIGINT NOT NULL, PRIMARY KEY (code, game, number));
INSERT INTO rooms VALUES ('old', 2, 100);
INSERT INTO seats VALUES ('old', 1, 'Ann', 'aa'), ('old', 2, 'Bob', 'bb');
INSERT INTO games VALUES ('old', 1, 7);
INSERT INTO moves VALUES ('old', 1, 1, 1, 0, 101);
)"));
    // The first opening upgrades; the second finds the current version and must change nothing,
    // and the single row in schema_version shows no second version row was added.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        auto store = open();
        ASSERT_TRUE(store);
        EXPECT_EQ(queryOne("SELECT version FROM schema_version"), std::to_string(StoreSchemaVersion));
        EXPECT_EQ(queryOne("SELECT count(*) FROM schema_version"), "1");
        std::vector<StoredRoom> rooms;
        std::string error;
        if (opening == 0) {
            // A shared store writes only to the rooms it holds: read first.
            ASSERT_TRUE(store->loadRooms(rooms, error)) << error;
            // Writing a computer level to the upgraded seats table shows the new column takes
            // writes; the second opening reads it back.
            ASSERT_TRUE(store->setComputer("old", 2, OrdinaryComputer));
        }
        ASSERT_TRUE(store->loadRooms(rooms, error)) << error;
        ASSERT_EQ(rooms.size(), 1u);
        // A room from before the upgrade gets the default away time and seats with no computer.
        EXPECT_EQ(rooms[0].awaySeconds, DefaultAwaySeconds);
        EXPECT_EQ(rooms[0].seats[1].computer, NoComputer);
        EXPECT_EQ(rooms[0].seats[2].computer, OrdinaryComputer);
        ASSERT_EQ(rooms[0].moves.size(), 1u);
    }
}

// A newer server's database is refused and left exactly as it was.
TEST_P(StoreTest, ANewerVersionIsRefusedAndLeftAsItIs)
{
    {
        auto store = open();
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->createRoom("1111111111111", 2, {"Ann", "t1"}, 7, 100));
        // dynamic_cast gives null for the PostgreSQL store; for SQLite the checkpoint moves the
        // write-ahead log's content into the main file before it is edited directly.
        if (auto* sqlite = dynamic_cast<SqliteRoomStore*>(store.get())) {
            sqlite->checkpoint(true);
        }
    }
    // The version is set one past the current one, the seats are deleted and a table is added:
    // changes that a refusing open must neither undo nor touch.
    ASSERT_TRUE(execute("UPDATE schema_version SET version = " + std::to_string(StoreSchemaVersion + 1) +
                        "; DELETE FROM seats; CREATE TABLE later (x INTEGER)"));
    if (GetParam() == Kind::Sqlite) {
        // Leaving write-ahead logging puts the whole database in the one file, which the
        // byte-for-byte comparison below needs.
        ASSERT_TRUE(execute("PRAGMA journal_mode=DELETE"));
    }
    // PostgreSQL has no file to compare, so its snapshot stays empty and is never read.
    const std::string before = GetParam() == Kind::Sqlite ? readFile("rooms.sqlite") : "";
    std::string error;
    // Passing &error makes a failed open expected rather than a test failure.
    EXPECT_FALSE(open(&error));
    EXPECT_NE(error.find("version " + std::to_string(StoreSchemaVersion + 1)), std::string::npos) << error;
    EXPECT_EQ(queryOne("SELECT version FROM schema_version"), std::to_string(StoreSchemaVersion + 1));
    // One room remains: the refused open removed nothing.
    EXPECT_EQ(queryOne("SELECT count(*) FROM rooms"), "1");
    if (GetParam() == Kind::Sqlite) {
        EXPECT_EQ(readFile("rooms.sqlite"), before) << "not a byte of the file changes";
        EXPECT_FALSE(exists("rooms.sqlite-wal"));
    }
}

// Each TEST_P above runs twice, once with SQLite and once with PostgreSQL.
INSTANTIATE_TEST_SUITE_P(BothStores, StoreTest, ::testing::Values(Kind::Sqlite, Kind::Postgres), kindName);

// Two stores on one PostgreSQL database are two servers sharing it.
class SharedPostgresTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TUMBLEVALE_POSTGRES_DATABASE(m_uri);
        // Both stores open the same database; a failure prints that store's own error.
        ASSERT_TRUE(m_first.open(m_uri)) << m_first.error();
        ASSERT_TRUE(m_second.open(m_uri)) << m_second.error();
    }

    // Ends the first store's session from outside, as a database restart or
    // a network failure would, and waits until it has ended (its locks with
    // it).
    void endFirstSession()
    {
        // pg_terminate_backend with a timeout of 10000 milliseconds waits for the backend to exit,
        // so the session's locks are gone before this returns.
        ASSERT_TRUE(PrivatePostgres::instance().execute(
            m_uri, "SELECT pg_terminate_backend(" + std::to_string(m_first.backendPid()) + ", 10000)"))
            << "the session is ended, and its end waited for";
    }

    std::string m_uri;
    PostgresRoomStore m_first;
    PostgresRoomStore m_second;
};

TEST_F(SharedPostgresTest, ARoomIsHeldByOneServerUntilItsSessionEnds)
{
    // A PostgreSQL store reports itself shared.
    EXPECT_TRUE(m_first.shared());
    ASSERT_TRUE(m_first.createRoom("1111111111111", 2, {"Ann", "t1"}, 7, 100));
    ASSERT_TRUE(m_first.addMove("1111111111111", 1, 1, {MoveKind::Roll, 0}, 101));
    StoredRoom room;
    std::string error;
    // The first store holds room 1 from its creation, so the second is told Elsewhere; a code
    // never made is Missing.
    EXPECT_EQ(m_second.claimRoom("1111111111111", room, error), RoomStore::Claim::Elsewhere);
    EXPECT_EQ(m_second.claimRoom("3333333333333", room, error), RoomStore::Claim::Missing);
    EXPECT_FALSE(m_second.commit({RoomStore::addMoveWrite("1111111111111", 1, 2, {MoveKind::Hold, 1}, 102)},
                                 error))
        << "a server writes only to the rooms it holds";
    std::vector<StoredRoom> rooms;
    // Loading fails while any stored room is held by another store, and the error names that room.
    EXPECT_FALSE(m_second.loadRooms(rooms, error)) << "a room is held elsewhere";
    EXPECT_NE(error.find("1111111111111"), std::string::npos) << error;

    endFirstSession();
    // With the first session ended its hold is gone, so the second store can claim the room and
    // sees the one stored move.
    ASSERT_EQ(m_second.claimRoom("1111111111111", room, error), RoomStore::Claim::Owned) << error;
    EXPECT_EQ(room.moves.size(), 1u);
    ASSERT_TRUE(m_second.addMove("1111111111111", 1, 2, {MoveKind::Hold, 1}, 102));

    // The first server learns that it lost its rooms, and extends none.
    EXPECT_EQ(m_first.ownershipGeneration(), 0u);
    // The first write meets the ended session and fails; the retry runs on a new session, which no
    // longer holds the room that the second store now holds.
    EXPECT_FALSE(m_first.addMove("1111111111111", 1, 3, {MoveKind::Roll, 0}, 103));
    EXPECT_FALSE(m_first.addMove("1111111111111", 1, 3, {MoveKind::Roll, 0}, 103))
        << "after its session is made again it holds the room no more";
    // One new session after the loss brings the generation from 0 to 1.
    EXPECT_EQ(m_first.ownershipGeneration(), 1u);
    EXPECT_FALSE(m_first.holds("1111111111111"));
    EXPECT_EQ(m_first.claimRoom("1111111111111", room, error), RoomStore::Claim::Elsewhere);
    EXPECT_TRUE(m_first.createRoom("2222222222222", 2, {"Cid", "t3"}, 8, 110)) << "the new session works";

    // A room given up is free for the other server.
    m_second.releaseRoom("1111111111111");
    ASSERT_EQ(m_first.claimRoom("1111111111111", room, error), RoomStore::Claim::Owned) << error;
    // The move the second store added is there: 2 moves in all.
    EXPECT_EQ(room.moves.size(), 2u);
}

// A claim that finds its room held tells the holder, which hears of each of
// its rooms asked for, once, also on a session made again after a loss.
TEST_F(SharedPostgresTest, AClaimThatFindsItsRoomHeldTellsTheHolder)
{
    // The notice comes a moment after the claim: read until it is there.
    const auto wantedOf = [](PostgresRoomStore& store) {
        // Reads wanted rooms up to 100 times, 20 ms apart, about two seconds in all, and stops at
        // the first non-empty answer.
        std::vector<std::string> wanted;
        for (int attempt = 0; attempt < 100 && wanted.empty(); ++attempt) {
            wanted = store.wantedRooms();
            if (wanted.empty()) {
                usleep(20000);
            }
        }
        return wanted;
    };
    ASSERT_TRUE(m_first.createRoom("1111111111111", 2, {"Ann", "t1"}, 7, 100));
    ASSERT_TRUE(m_first.createRoom("2222222222222", 2, {"Bob", "t2"}, 8, 100));
    StoredRoom room;
    std::string error;
    EXPECT_EQ(m_second.claimRoom("1111111111111", room, error), RoomStore::Claim::Elsewhere);
    EXPECT_EQ(m_second.claimRoom("1111111111111", room, error), RoomStore::Claim::Elsewhere);
    // Waiting lets both claims' notices arrive before the first read, so the check below shows the
    // two became one entry.
    usleep(200000); // both notices are there
    // Room 1 was asked for twice yet is listed once, and reading the list empties it, so the next
    // read is empty.
    EXPECT_EQ(wantedOf(m_first), std::vector<std::string>{"1111111111111"}) << "asked twice, heard once";
    EXPECT_TRUE(m_first.wantedRooms().empty());
    EXPECT_TRUE(m_second.wantedRooms().empty()) << "its own claims are no news to the asker";

    // A session lost while the store has nothing to do is found by the look
    // for wanted rooms, before any commit fails on it.
    endFirstSession();
    // The loop calls wantedRooms while the store is idle; that call finds the lost session and
    // raises the generation, within about two seconds.
    for (int look = 0; look < 100 && m_first.ownershipGeneration() == 0; ++look) {
        EXPECT_TRUE(m_first.wantedRooms().empty());
        usleep(20000);
    }
    EXPECT_EQ(m_first.ownershipGeneration(), 1u);
    EXPECT_FALSE(m_first.holds("1111111111111"));
    ASSERT_TRUE(m_first.createRoom("3333333333333", 2, {"Cid", "t3"}, 9, 110)) << m_first.error();
    // A claim on the room created by the new session must reach the first store through the new
    // session's listening.
    EXPECT_EQ(m_second.claimRoom("3333333333333", room, error), RoomStore::Claim::Elsewhere);
    EXPECT_EQ(wantedOf(m_first), std::vector<std::string>{"3333333333333"}) << "the new session listens too";
}

TEST_F(SharedPostgresTest, AServerThatEndsFreesItsRooms)
{
    // Made on the heap so that reset() ends this store in the middle of the test.
    auto third = std::make_unique<PostgresRoomStore>();
    ASSERT_TRUE(third->open(m_uri)) << third->error();
    ASSERT_TRUE(third->createRoom("1111111111111", 2, {"Ann", "t1"}, 7, 100));
    StoredRoom room;
    std::string error;
    EXPECT_EQ(m_second.claimRoom("1111111111111", room, error), RoomStore::Claim::Elsewhere);
    third.reset();
    // The database ends the lock with the session, a moment after the close.
    RoomStore::Claim claim = RoomStore::Claim::Elsewhere;
    // Claims again every 20 ms, up to 100 times, until the lock is freed by the session's end.
    for (int attempt = 0; attempt < 100 && claim == RoomStore::Claim::Elsewhere; ++attempt) {
        claim = m_second.claimRoom("1111111111111", room, error);
        if (claim == RoomStore::Claim::Elsewhere) {
            usleep(20000);
        }
    }
    EXPECT_EQ(claim, RoomStore::Claim::Owned) << error;
}

// A code another server made is refused with the code named, nothing of the
// batch is stored, and no hold is left behind.
TEST_F(SharedPostgresTest, ACodeInUseFailsItsCreationCleanly)
{
    ASSERT_TRUE(m_first.createRoom("1111111111111", 2, {"Ann", "t1"}, 7, 100));
    ASSERT_TRUE(m_second.createRoom("2222222222222", 2, {"Bob", "t2"}, 8, 100));
    // The move is for room 2, which the second store holds; the creation uses room 1's code, held
    // by the first store, so the batch fails on its second write.
    const std::vector<StoreWrite> batch{
        RoomStore::addMoveWrite("2222222222222", 1, 1, {MoveKind::Roll, 0}, 101),
        RoomStore::createRoomWrite("1111111111111", 2, {"Eve", "t9"}, 9, 102),
    };
    std::string error;
    EXPECT_FALSE(m_second.commit(batch, error)) << "held by the first server";
    // takenCode names the code that made the batch fail, so the caller knows which code to
    // replace.
    EXPECT_EQ(m_second.takenCode(), "1111111111111");
    EXPECT_FALSE(error.empty());

    // Held by nobody, but made already.
    m_first.releaseRoom("1111111111111");
    EXPECT_FALSE(m_second.commit(batch, error));
    EXPECT_EQ(m_second.takenCode(), "1111111111111");
    EXPECT_FALSE(m_second.holds("1111111111111"));
    StoredRoom room;
    // The first store can claim room 1 again, so the failed creation took no hold on it.
    ASSERT_EQ(m_first.claimRoom("1111111111111", room, error), RoomStore::Claim::Owned)
        << "the failed creation left no hold";
    EXPECT_EQ(room.seats[1].name, "Ann");
    ASSERT_EQ(m_second.claimRoom("2222222222222", room, error), RoomStore::Claim::Owned);
    // The move for room 2 was in the failed batch, so it was taken back with it.
    EXPECT_TRUE(room.moves.empty()) << "nothing of the failed batch was stored";

    // The caller draws another code and commits the rest again.
    ASSERT_TRUE(m_second.commit({batch[0], RoomStore::createRoomWrite("4444444444444", 2, {"Eve", "t9"}, 9, 102)},
                                error))
        << error;
    EXPECT_TRUE(m_second.takenCode().empty());
    EXPECT_TRUE(m_second.holds("4444444444444"));
}

// Rooms no server holds are removed once idle; held and recent ones stay.
TEST_F(SharedPostgresTest, TheUpkeepRemovesIdleRoomsThatNobodyHolds)
{
    // The wall clock is used because removeIdleRooms is handed the present time and compares it
    // with each room's last activity.
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    // Rooms 1 to 3 were last active two hours ago; room 3 then gets a move a minute ago and room 4
    // is made a minute ago.
    ASSERT_TRUE(m_first.createRoom("1111111111111", 2, {"Ann", "t1"}, 7, now - 7200));
    ASSERT_TRUE(m_first.createRoom("2222222222222", 2, {"Bob", "t2"}, 7, now - 7200));
    ASSERT_TRUE(m_first.createRoom("3333333333333", 2, {"Cid", "t3"}, 7, now - 7200));
    ASSERT_TRUE(m_first.addMove("3333333333333", 1, 1, {MoveKind::Roll, 0}, now - 60));
    ASSERT_TRUE(m_first.createRoom("4444444444444", 2, {"Dee", "t4"}, 7, now - 60));
    // Room 2 stays held by the first store; the others are released.
    for (const char* code : {"1111111111111", "3333333333333", "4444444444444"}) {
        m_first.releaseRoom(code);
    }
    // No idle time has been set, so nothing is removed.
    EXPECT_EQ(m_second.removeIdleRooms(now), 0) << "no idle time set: nothing goes";
    m_second.setIdleSeconds(3600);
    // With an hour allowed, only room 1 is both idle past it and held by nobody.
    EXPECT_EQ(m_second.removeIdleRooms(now), 1);
    EXPECT_FALSE(m_second.hasRoom("1111111111111"));
    EXPECT_TRUE(m_second.hasRoom("2222222222222")) << "held by the first server";
    EXPECT_TRUE(m_second.hasRoom("3333333333333")) << "a recent move";
    EXPECT_TRUE(m_second.hasRoom("4444444444444"));
    // Removing the room also removed its seats.
    EXPECT_EQ(PrivatePostgres::instance().queryOne(m_uri, "SELECT count(*) FROM seats WHERE code = '1111111111111'"),
              "0");
}

// Every record, damaged rooms' too, goes from SQLite to PostgreSQL and back
// unchanged; a target that holds one of the rooms is refused.
class StoreCopyTest : public TempDirectoryTest
{
};

TEST_F(StoreCopyTest, SqliteToPostgresAndBackKeepsEveryRecord)
{
    std::string uri;
    TUMBLEVALE_POSTGRES_DATABASE(uri);
    SqliteRoomStore source;
    ASSERT_TRUE(source.open(path("from.sqlite"))) << source.error();
    std::array<int, MaxSeats + 1> computers{};
    computers[2] = OrdinaryComputer;
    // The seed has its top bit set again, and 30 becomes the room's away time.
    ASSERT_TRUE(source.createRoom("1111111111111", 4, {"Ann \"q\" \\ ü", "t1"}, 0xfedcba9876543210ull, 100,
                                  computers, 30));
    ASSERT_TRUE(source.addSeat("1111111111111", 3, {"Bob", "t2"}, 105));
    ASSERT_TRUE(source.setComputer("1111111111111", 1, StrongerComputer));
    // 2500 moves in room 1; with room 2's moves 1 and 3, 2502 moves are copied in all.
    for (int number = 1; number <= 2500; ++number) {
        ASSERT_TRUE(source.addMove("1111111111111", 1, number, {MoveKind::Hold, number % 5}, 110 + number));
    }
    ASSERT_TRUE(source.createRoom("2222222222222", 2, {"Cid", "t3"}, 8, 100));
    // Room 2's game 3 starts with moves 1 and 3 only, leaving a gap that makes the room damaged
    // yet still copied.
    ASSERT_TRUE(source.startGame("2222222222222", 3, 99, 200));
    ASSERT_TRUE(source.addMove("2222222222222", 3, 1, {MoveKind::Roll, 0}, 210));
    ASSERT_TRUE(source.addMove("2222222222222", 3, 3, {MoveKind::Roll, 0}, 220)) << "a gap: set aside";
    ASSERT_TRUE(source.createRoom("3333333333333", 2, {"Dee", "t4"}, 9, 100));

    PostgresRoomStore middle;
    ASSERT_TRUE(middle.open(uri)) << middle.error();
    StoreCopyCounts counts;
    std::string error;
    // Counts cover every room, the damaged one included: 3 rooms and 2502 moves.
    ASSERT_TRUE(CopyRoomStore(source, middle, counts, error)) << error;
    EXPECT_EQ(counts.rooms, 3u);
    EXPECT_EQ(counts.moves, 2502u);

    SqliteRoomStore back;
    ASSERT_TRUE(back.open(path("back.sqlite"))) << back.error();
    // Copying back into a new SQLite file gives a third store to compare against the first.
    ASSERT_TRUE(CopyRoomStore(middle, back, counts, error)) << error;

    StoreRecords original;
    StoreRecords inPostgres;
    StoreRecords returned;
    ASSERT_TRUE(source.readRecords(original, error)) << error;
    ASSERT_TRUE(middle.readRecords(inPostgres, error)) << error;
    ASSERT_TRUE(back.readRecords(returned, error)) << error;
    // Raw rows and loaded rooms are both compared, so both the tables and what the server makes of
    // them come through unchanged.
    EXPECT_TRUE(sameRecords(original, inPostgres));
    EXPECT_TRUE(sameRecords(original, returned));
    std::vector<StoredRoom> a;
    std::vector<StoredRoom> b;
    ASSERT_TRUE(source.loadRooms(a, error)) << error;
    ASSERT_TRUE(middle.loadRooms(b, error)) << error;
    EXPECT_TRUE(sameRooms(a, b, error)) << error;
    ASSERT_TRUE(back.loadRooms(b, error)) << error;
    EXPECT_TRUE(sameRooms(a, b, error)) << error;
    // The second room keeps its damage text after the round trip.
    EXPECT_EQ(b[1].damage, "move 2 is missing");

    // Into a target that holds one of the rooms: refused, nothing added.
    SqliteRoomStore partial;
    ASSERT_TRUE(partial.open(path("partial.sqlite"))) << partial.error();
    // The target already has room 3, so the copy is refused naming that code, and the target keeps
    // only its own room.
    ASSERT_TRUE(partial.createRoom("3333333333333", 2, {"Other", "t5"}, 9, 100));
    EXPECT_FALSE(CopyRoomStore(middle, partial, counts, error));
    EXPECT_NE(error.find("3333333333333"), std::string::npos) << error;
    ASSERT_TRUE(partial.loadRooms(b, error)) << error;
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].seats[1].name, "Other");
    PostgresRoomStore again;
    ASSERT_TRUE(again.open(uri)) << again.error();
    // The database behind again already has the copied rooms, so copying into it is refused and
    // the first conflicting code is named.
    EXPECT_FALSE(CopyRoomStore(back, again, counts, error));
    EXPECT_NE(error.find("1111111111111"), std::string::npos) << error;
}

// The server program: what it says and its exit status for a command line.
struct ProgramRun
{
    // Stays -1 when the program could not be started or did not exit normally.
    int status = -1;
    std::string output; // standard output and error together
};

// Runs the server program through the shell, with its path in single quotes and standard error
// joined to standard output. fgets reads at most 511 characters at a time, so a longer line
// arrives in pieces that are appended in order. pclose returns a wait status, decoded into the
// exit code only when the program exited normally.
ProgramRun runServer(const std::string& arguments)
{
    ProgramRun run;
    const std::string command = "'" + std::string(TUMBLEVALE_SERVER_PROGRAM) + "' " + arguments + " 2>&1";
    FILE* out = popen(command.c_str(), "r");
    std::array<char, 512> line{};
    while (out && std::fgets(line.data(), static_cast<int>(line.size()), out)) {
        run.output += line.data();
    }
    const int status = out ? pclose(out) : -1;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST_F(StoreCopyTest, TheServerCopiesBetweenStoresAndRefusesWhatItCannotOpen)
{
    std::string uri;
    TUMBLEVALE_POSTGRES_DATABASE(uri);
    {
        SqliteRoomStore source;
        ASSERT_TRUE(source.open(path("from.sqlite"))) << source.error();
        ASSERT_TRUE(source.createRoom("1111111111111", 2, {"Ann", "t1"}, 7, 100));
        ASSERT_TRUE(source.addMove("1111111111111", 1, 1, {MoveKind::Roll, 0}, 101));
        ASSERT_TRUE(source.createRoom("2222222222222", 2, {"Bob", "t2"}, 8, 100));
    }
    // The copy from the command line reports its counts: 2 rooms and 1 move.
    ProgramRun run = runServer("--copy-store '" + path("from.sqlite") + "' '" + uri + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("copied 2 rooms and 1 moves"), std::string::npos) << run.output;
    run = runServer("--copy-store '" + uri + "' '" + path("back.sqlite") + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    // The rooms are already in PostgreSQL, so the same copy now ends with status 1.
    run = runServer("--copy-store '" + path("from.sqlite") + "' '" + uri + "'");
    EXPECT_EQ(run.status, 1) << "the rooms are there already: " << run.output;
    EXPECT_NE(run.output.find("already holds room"), std::string::npos) << run.output;

    // Nobody listens on port 1 of the loopback.
    run = runServer("--port 0 --database postgresql://tumblevale@127.0.0.1:1/tumblevale");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("cannot open the database"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("listening"), std::string::npos) << run.output;

    // The version is raised past the server's own, so the server refuses to start and names
    // version 1000.
    ASSERT_TRUE(PrivatePostgres::instance().execute(uri, "UPDATE schema_version SET version = 1000"));
    run = runServer("--port 0 --database '" + uri + "'");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("version 1000"), std::string::npos) << run.output;
}

} // namespace
