// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/SqliteRoomStore.h"

#include "server/StoreSchema.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>

namespace {

// The tables of version 1; StoreSchemaSteps takes them to the current one.
// One game's moves are one room's column of rows; the current game is the
// only one kept, so a room's records stay small however long it plays.
constexpr const char* FirstSchema = R"(
CREATE TABLE rooms (
  code TEXT PRIMARY KEY,
  seats INTEGER NOT NULL,
  active INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE seats (
  code TEXT NOT NULL,
  seat INTEGER NOT NULL,
  name TEXT NOT NULL,
  token TEXT NOT NULL,
  PRIMARY KEY (code, seat)
) WITHOUT ROWID;
CREATE TABLE games (
  code TEXT NOT NULL,
  game INTEGER NOT NULL,
  seed INTEGER NOT NULL,
  PRIMARY KEY (code, game)
) WITHOUT ROWID;
CREATE TABLE moves (
  code TEXT NOT NULL,
  game INTEGER NOT NULL,
  number INTEGER NOT NULL,
  kind INTEGER NOT NULL,
  value INTEGER NOT NULL,
  at INTEGER NOT NULL,
  PRIMARY KEY (code, game, number)
) WITHOUT ROWID;
)";

// prepared() indexes m_statements by Statement, and openDatabase prepares the i-th text into
// m_statements[i], so each text's position is the value of the Statement that runs it. Parameter
// ?1 is always the room's code.
constexpr const char* StatementTexts[] = {
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "INSERT INTO rooms (code, seats, active, away) VALUES (?1, ?2, ?3, ?4)",
    "UPDATE rooms SET active = ?2 WHERE code = ?1",
    "INSERT INTO seats (code, seat, name, token, computer) VALUES (?1, ?2, ?3, ?4, ?5)",
    "INSERT INTO games (code, game, seed) VALUES (?1, ?2, ?3)",
    "DELETE FROM games WHERE code = ?1 AND game < ?2",
    "DELETE FROM moves WHERE code = ?1 AND game < ?2",
    "INSERT INTO moves (code, game, number, kind, value, at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
    "DELETE FROM rooms WHERE code = ?1",
    "DELETE FROM seats WHERE code = ?1",
    "DELETE FROM games WHERE code = ?1",
    "DELETE FROM moves WHERE code = ?1",
    "UPDATE seats SET computer = ?3 WHERE code = ?1 AND seat = ?2",
};

// SQLITE_TRANSIENT makes SQLite copy the text at once, so the string may change or go before the
// statement runs. The length is passed, so an embedded zero byte is kept.
void bindText(sqlite3_stmt* statement, int index, const std::string& text)
{
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// A NULL column gives an empty string. sqlite3_column_bytes is read after sqlite3_column_text, the
// order in which it gives the length of that text.
std::string columnText(sqlite3_stmt* statement, int column)
{
    const auto* text = sqlite3_column_text(statement, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                : std::string();
}

} // namespace

SqliteRoomStore::~SqliteRoomStore()
{
    close();
}

// Takes the connection's latest error message, or a fixed text when no connection was opened.
void SqliteRoomStore::noteError()
{
    m_error = m_db ? sqlite3_errmsg(m_db) : "no database";
}

// sqlite3_exec runs every statement in sql one after another, as upgrade() needs for FirstSchema's
// several CREATE TABLEs. Its message is freed once copied into m_error.
bool SqliteRoomStore::execute(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        m_error = message ? message : "unknown error";
        sqlite3_free(message);
        return false;
    }
    return true;
}

// On any failure the half-opened store is closed again. It is left with no connection and no
// statements, and m_error tells why; commit() and readRecords() then fail with that reason.
bool SqliteRoomStore::open(const std::string& path, bool fullSync)
{
    if (openDatabase(path, fullSync)) {
        return true;
    }
    close();
    return false;
}

bool SqliteRoomStore::openDatabase(const std::string& path, bool fullSync)
{
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        noteError();
        return false;
    }
    // While another connection (the checkpoint's, or another server's) holds the lock, SQLite
    // retries for up to BusyMilliseconds before giving SQLITE_BUSY.
    sqlite3_busy_timeout(m_db, BusyMilliseconds);
    // The log is written back by checkpoint(), between commits; the hook
    // that SQLite would run inside a commit is replaced by one that only
    // notes the log's size.
    sqlite3_wal_hook(
        m_db,
        [](void* self, sqlite3*, const char*, int pages) {
            // SQLite calls the hook after each commit on m_db, on the committing thread, with the
            // log's length in pages; commit() compares that with LogLimitPages.
            auto* store = static_cast<SqliteRoomStore*>(self);
            store->m_walPages = pages;
            // A log shorter than what was written back of it has started afresh.
            if (pages < store->m_writtenBack) {
                // Example: a checkpoint wrote back 500 pages, then the log restarted and the next
                // commit leaves 3. Since 3 is below 500, the count written back starts from 0
                // again for the new log.
                store->m_writtenBack = 0;
            }
            return SQLITE_OK;
        },
        this);
    // A file of a newer server is left as it is: not even its journal mode
    // changes.
    int version = 0;
    if (!readVersion(version)) {
        return false;
    }
    if (version > StoreSchemaVersion) {
        m_error = "the database's tables are of version " + std::to_string(version) +
                  ", newer than this server's " + std::to_string(StoreSchemaVersion) +
                  ": it belongs to a newer server, and is left as it is";
        return false;
    }
    // In write-ahead-log mode FULL syncs the log at every commit, so a commit survives a power
    // loss. NORMAL syncs at checkpoints only, and the latest commits may be lost to one.
    if (!execute("PRAGMA journal_mode=WAL") ||
        !execute(fullSync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL") ||
        !upgrade()) {
        return false;
    }
    // The statements are prepared only after upgrade(), since several name columns (away,
    // computer) that the first tables lack; prepared before, they would fail on an older file.
    for (int i = 0; i < StatementCount; ++i) {
        if (sqlite3_prepare_v3(m_db, StatementTexts[i], -1, SQLITE_PREPARE_PERSISTENT,
                               &m_statements[i], nullptr) != SQLITE_OK) {
            noteError();
            return false;
        }
    }
    // Without a connection of its own the checkpoint uses the writer's, which
    // SQLite serializes between threads: commits then wait for it, but
    // nothing is wrong.
    // A connection learns that the file is in write-ahead-log mode only when
    // it first reads it; until then a checkpoint through it does nothing.
    const bool opened =
        sqlite3_open_v2(path.c_str(), &m_checkpointDb, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    if (opened) {
        sqlite3_busy_timeout(m_checkpointDb, BusyMilliseconds);
    }
    // A checkpoint connection that cannot be opened or switched is closed and set to null.
    // checkpoint() then uses m_db, and commit() no longer writes the log back itself.
    if (!opened ||
        sqlite3_exec(m_checkpointDb, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(m_checkpointDb);
        m_checkpointDb = nullptr;
    }
    return true;
}

// Runs sql and reads the first column of its first row, if any. found says whether a row came;
// value is left as it was when none did. The result is false only when the query could not be
// prepared or stepped, with m_error set.
bool SqliteRoomStore::queryNumber(const char* sql, std::int64_t& value, bool& found)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        noteError();
        return false;
    }
    const int result = sqlite3_step(statement);
    found = result == SQLITE_ROW;
    if (found) {
        value = sqlite3_column_int64(statement, 0);
    } else if (result != SQLITE_DONE) {
        noteError();
    }
    sqlite3_finalize(statement);
    return result == SQLITE_ROW || result == SQLITE_DONE;
}

// A file with a schema_version table gives the number stored in it, and an empty table is an
// error. Without that table, StoreSchemaVersionOf reads the version from which tables and columns
// exist; upgrade() takes 0 as a file with no tables yet.
bool SqliteRoomStore::readVersion(int& version)
{
    std::int64_t value = 0;
    bool found = false;
    if (!queryNumber("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'",
                     value, found)) {
        return false;
    }
    if (found) {
        if (!queryNumber("SELECT version FROM schema_version", value, found)) {
            return false;
        }
        if (!found) {
            m_error = "the table schema_version holds no row";
            return false;
        }
        version = static_cast<int>(value);
        return true;
    }
    // A file from before the version was kept: its columns tell.
    bool hasRooms = false;
    bool hasComputer = false;
    bool hasAway = false;
    if (!queryNumber("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'rooms'", value,
                     hasRooms) ||
        !queryNumber("SELECT 1 FROM pragma_table_info('seats') WHERE name = 'computer'", value,
                     hasComputer) ||
        !queryNumber("SELECT 1 FROM pragma_table_info('rooms') WHERE name = 'away'", value, hasAway)) {
        return false;
    }
    version = StoreSchemaVersionOf(hasRooms, hasComputer, hasAway);
    return true;
}

// The whole upgrade is one transaction. Version 0 gets the first tables; each step whose version
// is above the file's runs in the listed order; schema_version is created if missing; and it is
// stamped with the last version reached. A failing step rolls all of it back.
bool SqliteRoomStore::upgrade()
{
    // The version is read again under the write lock: another server's start
    // may have upgraded the file since.
    if (!execute("BEGIN IMMEDIATE")) {
        return false;
    }
    // The error of the failing step is kept across the ROLLBACK, whose own failure would otherwise
    // overwrite it in m_error.
    const auto fail = [this] {
        const std::string error = m_error;
        execute("ROLLBACK");
        m_error = error;
        return false;
    };
    int version = 0;
    std::int64_t value = 0;
    bool hasTable = false;
    if (!readVersion(version) ||
        !queryNumber("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'",
                     value, hasTable)) {
        return fail();
    }
    if (version > StoreSchemaVersion) {
        m_error = "the database's tables are of version " + std::to_string(version) +
                  ", newer than this server's " + std::to_string(StoreSchemaVersion);
        return fail();
    }
    // A file at this version with schema_version present needs nothing, and the COMMIT only ends
    // the transaction. A file found at this version through its columns falls through to get
    // schema_version, so later starts read the number instead.
    if (version == StoreSchemaVersion && hasTable) {
        return execute("COMMIT") || fail();
    }
    if (version == 0) {
        if (!execute(FirstSchema)) {
            return fail();
        }
        version = 1;
    }
    // Example: a file at version 1 with steps to 2 and 3 runs both and ends at 3; steps at or
    // below the file's version are passed over.
    for (const StoreSchemaStep& step : StoreSchemaSteps) {
        if (step.to > version) {
            if (!execute(step.sql)) {
                return fail();
            }
            version = step.to;
        }
    }
    // The row is inserted with 0 only so that it exists; the UPDATE below stamps the real version.
    if (!hasTable && (!execute("CREATE TABLE schema_version (version INTEGER NOT NULL)") ||
                      !execute("INSERT INTO schema_version (version) VALUES (0)"))) {
        return fail();
    }
    const std::string stamp = "UPDATE schema_version SET version = " + std::to_string(version);
    if (!execute(stamp.c_str()) || !execute("COMMIT")) {
        return fail();
    }
    return true;
}

// The statements are finalized before the connections close, since sqlite3_close refuses a
// connection with statements still open. Every pointer is set to null, so the destructor's call
// after a failed open() does nothing more.
void SqliteRoomStore::close()
{
    for (sqlite3_stmt*& statement : m_statements) {
        sqlite3_finalize(statement);
        statement = nullptr;
    }
    if (m_checkpointDb) {
        sqlite3_close(m_checkpointDb);
        m_checkpointDb = nullptr;
    }
    if (m_db) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
}

// Null when the statements were never prepared (the database is closed or its opening failed);
// run() turns that into an error. Resetting and clearing the bindings keeps a previous run's
// values from reaching this one.
sqlite3_stmt* SqliteRoomStore::prepared(Statement statement)
{
    sqlite3_stmt* prepared = m_statements[statement];
    if (prepared == nullptr) {
        return nullptr;
    }
    sqlite3_reset(prepared);
    sqlite3_clear_bindings(prepared);
    return prepared;
}

// One step, in which SQLITE_ROW counts as success as well as SQLITE_DONE. The reset after it ends
// the statement's run at once, so it holds no lock and can run again.
bool SqliteRoomStore::run(sqlite3_stmt* statement)
{
    if (statement == nullptr) {
        m_error = "the database is not open";
        return false;
    }
    const int result = sqlite3_step(statement);
    const bool done = result == SQLITE_DONE || result == SQLITE_ROW;
    if (!done) {
        noteError();
    }
    sqlite3_reset(statement);
    return done;
}

// BEGIN IMMEDIATE takes the write lock before body runs. A rival writer therefore makes the batch
// wait at its start, for up to the busy timeout, rather than fail in its middle. A failing body or
// COMMIT leads to ROLLBACK, and nothing of body is kept.
template <typename Body>
bool SqliteRoomStore::transaction(Body body)
{
    if (!m_db || !run(prepared(Begin))) {
        return false;
    }
    if (body() && run(prepared(Commit))) {
        return true;
    }
    run(prepared(Rollback));
    return false;
}

// Turns one StoreWrite into statements inside the caller's transaction; on false, undoing it is
// left to that transaction. Each helper binds the code as ?1, which every statement takes first.
bool SqliteRoomStore::write(const StoreWrite& write)
{
    const auto byCode = [&](Statement which) {
        sqlite3_stmt* statement = prepared(which);
        bindText(statement, 1, write.code);
        return statement;
    };
    const auto touch = [&] {
        sqlite3_stmt* statement = byCode(TouchRoom);
        sqlite3_bind_int64(statement, 2, write.now);
        return run(statement);
    };
    const auto insertGame = [&] {
        sqlite3_stmt* statement = byCode(InsertGame);
        sqlite3_bind_int(statement, 2, write.game);
        // SQLite integers are signed 64-bit, so the seed's bits are stored as they are. A seed of
        // 2^63 is stored as -2^63, and readRecords casts it back.
        sqlite3_bind_int64(statement, 3, std::bit_cast<std::int64_t>(write.seed));
        return run(statement);
    };
    const auto insertSeat = [&](int seat, const Seat& player, int computer) {
        sqlite3_stmt* statement = byCode(InsertSeat);
        sqlite3_bind_int(statement, 2, seat);
        bindText(statement, 3, player.name);
        bindText(statement, 4, player.token);
        sqlite3_bind_int(statement, 5, computer);
        return run(statement);
    };
    switch (write.kind) {
    case StoreWrite::Kind::CreateRoom: {
        sqlite3_stmt* room = byCode(InsertRoom);
        sqlite3_bind_int(room, 2, write.seatCount);
        sqlite3_bind_int64(room, 3, write.now);
        sqlite3_bind_int(room, 4, write.awaySeconds);
        // The rooms table's primary key refuses a code already there, which fails the whole batch.
        // The creator's seat 1 is never a computer's.
        if (!run(room) || !insertGame() || !insertSeat(1, write.player, NoComputer)) {
            return false;
        }
        // The computer's own seats are taken from the start, with no name.
        for (int seat = 2; seat <= std::min(write.seatCount, MaxSeats); ++seat) {
            // computers is indexed by seat number, bounded by seatCount and MaxSeats. Example:
            // seatCount 3 with a level only at computers[3] writes one more row, seat 3, from a
            // default Seat.
            const int computer = write.computers[static_cast<std::size_t>(seat)];
            if (computer != NoComputer && !insertSeat(seat, Seat{}, computer)) {
                return false;
            }
        }
        return true;
    }
    case StoreWrite::Kind::AddSeat:
        // A seat number already stored (a computer's from the creation, or another player's) fails
        // on the (code, seat) key. The touch then records the join as the room's activity.
        return insertSeat(write.seat, write.player, NoComputer) && touch();
    case StoreWrite::Kind::SetComputer: {
        sqlite3_stmt* statement = byCode(SetComputer);
        sqlite3_bind_int(statement, 2, write.seat);
        sqlite3_bind_int(statement, 3, write.computer);
        if (!run(statement)) {
            return false;
        }
        // An UPDATE that matches no row still succeeds, so the count of changed rows is what tells
        // of a missing seat; the (code, seat) key allows at most one.
        if (sqlite3_changes(m_db) != 1) {
            m_error = "no seat " + std::to_string(write.seat) + " in room " + write.code;
            return false;
        }
        return true;
    }
    case StoreWrite::Kind::AddMove: {
        // The move's time stands for the room's activity, which the start-up
        // reads as the latest of the room's and its moves' times.
        sqlite3_stmt* insert = byCode(InsertMove);
        sqlite3_bind_int(insert, 2, write.game);
        sqlite3_bind_int(insert, 3, write.number);
        sqlite3_bind_int(insert, 4, static_cast<int>(write.move.kind));
        sqlite3_bind_int(insert, 5, write.move.value);
        sqlite3_bind_int64(insert, 6, write.now);
        // A number already stored for this game fails on the (code, game, number) key, and with it
        // the whole batch.
        return run(insert);
    }
    // The new game's row goes in first; then the games and moves numbered below it are deleted.
    // Example: starting game 4 deletes games 1 to 3 and their moves.
    case StoreWrite::Kind::StartGame: {
        if (!insertGame()) {
            return false;
        }
        for (Statement drop : {DropOldGames, DropOldMoves}) {
            sqlite3_stmt* statement = byCode(drop);
            sqlite3_bind_int(statement, 2, write.game);
            if (!run(statement)) {
                return false;
            }
        }
        return touch();
    }
    case StoreWrite::Kind::RemoveRoom:
        // Every delete is by code alone; a code with no rows deletes nothing and still succeeds.
        for (Statement drop : {DeleteMoves, DeleteGames, DeleteSeats, DeleteRoom}) {
            if (!run(byCode(drop))) {
                return false;
            }
        }
        return true;
    }
    // Reached only by a kind outside the listed enumerators, since every case returns.
    m_error = "unknown write";
    return false;
}

bool SqliteRoomStore::commit(const std::vector<StoreWrite>& batch, std::string& error)
{
    // SQLite starts the log afresh only when a checkpoint has written all of
    // it back before the next commit begins. While commits follow each other
    // faster than the upkeep's checkpoint takes, each checkpoint ends behind
    // the latest commit and the log grows without end; once it is that far
    // behind, the writer writes it back itself, with no commit beside it.
    if (m_checkpointDb && m_walPages >= LogLimitPages) {
        // Written back through m_db, the connection that commits, so no commit of this store runs
        // beside it. Without a second connection checkpoint() already uses m_db, and this step is
        // skipped.
        writeBack(m_db);
    }
    // The first write that fails ends the loop, and transaction() rolls back the writes before it.
    const bool done = transaction([&] {
        for (const StoreWrite& each : batch) {
            if (!write(each)) {
                return false;
            }
        }
        return true;
    });
    if (!done) {
        // When m_db is null, transaction() returns false without setting m_error, which may then
        // hold no text; hence the fixed one.
        error = m_error.empty() ? "the database is not open" : m_error;
    }
    return done;
}

// Prefers the checkpoint's own connection; unless forced, it runs only when upkeepDue() says so.
void SqliteRoomStore::checkpoint(bool force)
{
    sqlite3* const db = m_checkpointDb ? m_checkpointDb : m_db;
    if (!db || (!force && !upkeepDue())) {
        return;
    }
    writeBack(db);
}

// The mutex keeps the upkeep's checkpoint and the writer's own from running at once. A passive
// checkpoint waits for no reader or writer and copies only what it can; written counts the log
// pages now in the database, which the wal hook compares with the log's length.
void SqliteRoomStore::writeBack(sqlite3* db)
{
    std::lock_guard<std::mutex> lock(m_checkpointMutex);
    int logPages = 0;
    int written = 0;
    if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages, &written) ==
        SQLITE_OK) {
        // The log starts again from its beginning at the next commit once
        // every page of it is in the database.
        m_writtenBack = written;
    }
}

// Prepared afresh on each call rather than kept. False both when the room is absent and when the
// query cannot be prepared.
bool SqliteRoomStore::hasRoom(const std::string& code)
{
    if (!m_db) {
        return false;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT 1 FROM rooms WHERE code = ?1", -1, &statement, nullptr) !=
        SQLITE_OK) {
        noteError();
        return false;
    }
    bindText(statement, 1, code);
    const bool found = sqlite3_step(statement) == SQLITE_ROW;
    sqlite3_finalize(statement);
    return found;
}

// The store's own records go through the same RoomsFromRecords as a copy's, so damaged rooms come
// back with their damage told. On failure rooms stays empty.
bool SqliteRoomStore::loadRooms(std::vector<StoredRoom>& rooms, std::string& error)
{
    rooms.clear();
    StoreRecords records;
    if (!readRecords(records, error)) {
        return false;
    }
    rooms = RoomsFromRecords(std::move(records));
    return true;
}

bool SqliteRoomStore::readRecords(StoreRecords& records, std::string& error)
{
    records = {};
    if (!m_db) {
        error = m_error.empty() ? "the database is not open" : m_error;
        return false;
    }
    bool good = true;
    // Runs one query and hands each row to row. After the first failure every later call does
    // nothing, so m_error keeps the first cause. BEGIN and COMMIT go through it too, with rows
    // ignored.
    const auto each = [&](const char* sql, auto row) {
        if (!good) {
            return;
        }
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            noteError();
            good = false;
            return;
        }
        int result = SQLITE_ROW;
        while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
            row(statement);
        }
        if (result != SQLITE_DONE) {
            noteError();
            good = false;
        }
        sqlite3_finalize(statement);
    };
    // Every read sees the same moment of the database.
    each("BEGIN", [](sqlite3_stmt*) {});
    each("SELECT code, seats, active, away FROM rooms ORDER BY code", [&](sqlite3_stmt* s) {
        records.rooms.push_back({columnText(s, 0), sqlite3_column_int(s, 1),
                                 sqlite3_column_int64(s, 2), sqlite3_column_int(s, 3)});
    });
    each("SELECT code, seat, name, token, computer FROM seats ORDER BY code, seat",
         [&](sqlite3_stmt* s) {
             records.seats.push_back({columnText(s, 0), sqlite3_column_int(s, 1), columnText(s, 2),
                                      columnText(s, 3), sqlite3_column_int(s, 4)});
         });
    each("SELECT code, game, seed FROM games ORDER BY code, game", [&](sqlite3_stmt* s) {
        // The seed's bits are cast back to unsigned, undoing the cast made on insert.
        records.games.push_back({columnText(s, 0), sqlite3_column_int(s, 1),
                                 std::bit_cast<std::uint64_t>(sqlite3_column_int64(s, 2))});
    });
    each("SELECT code, game, number, kind, value, at FROM moves ORDER BY code, game, number",
         [&](sqlite3_stmt* s) {
             records.moves.push_back({columnText(s, 0), sqlite3_column_int(s, 1),
                                      sqlite3_column_int(s, 2), sqlite3_column_int(s, 3),
                                      sqlite3_column_int(s, 4), sqlite3_column_int64(s, 5)});
         });
    each("COMMIT", [](sqlite3_stmt*) {});
    // A read that stops early (a damaged page, a lock) is no end of a table:
    // a room read short would refuse every later move, so nothing is given.
    if (!good) {
        // With autocommit off, BEGIN opened a transaction that no COMMIT ended; the rollback ends
        // it, so this connection keeps no read open.
        if (sqlite3_get_autocommit(m_db) == 0) {
            execute("ROLLBACK");
        }
        error = m_error;
        records = {};
        return false;
    }
    return true;
}

bool SqliteRoomStore::addRecords(const StoreRecords& records, std::string& error)
{
    std::string present;
    const bool done = transaction([&] {
        // Every room code is checked before any row goes in, and the first one found present
        // refuses the whole copy.
        sqlite3_stmt* find = nullptr;
        if (sqlite3_prepare_v2(m_db, "SELECT 1 FROM rooms WHERE code = ?1", -1, &find, nullptr) !=
            SQLITE_OK) {
            noteError();
            return false;
        }
        for (const auto& row : records.rooms) {
            sqlite3_reset(find);
            bindText(find, 1, row.code);
            if (sqlite3_step(find) == SQLITE_ROW) {
                present = row.code;
                break;
            }
        }
        sqlite3_finalize(find);
        if (!present.empty()) {
            m_error = "the database already holds room " + present +
                      ": a copy goes into a database without any of its rooms";
            return false;
        }
        // Rows go in as they are, table by table, not through write(). No seat or game row is
        // derived, and a room's active time is copied rather than touched. A duplicate among the
        // records themselves fails on a key and rolls back everything.
        for (const auto& row : records.rooms) {
            sqlite3_stmt* statement = prepared(InsertRoom);
            bindText(statement, 1, row.code);
            sqlite3_bind_int(statement, 2, row.seats);
            sqlite3_bind_int64(statement, 3, row.active);
            sqlite3_bind_int(statement, 4, row.away);
            if (!run(statement)) {
                return false;
            }
        }
        for (const auto& row : records.seats) {
            sqlite3_stmt* statement = prepared(InsertSeat);
            bindText(statement, 1, row.code);
            sqlite3_bind_int(statement, 2, row.seat);
            bindText(statement, 3, row.name);
            bindText(statement, 4, row.token);
            sqlite3_bind_int(statement, 5, row.computer);
            if (!run(statement)) {
                return false;
            }
        }
        for (const auto& row : records.games) {
            sqlite3_stmt* statement = prepared(InsertGame);
            bindText(statement, 1, row.code);
            sqlite3_bind_int(statement, 2, row.game);
            sqlite3_bind_int64(statement, 3, std::bit_cast<std::int64_t>(row.seed));
            if (!run(statement)) {
                return false;
            }
        }
        for (const auto& row : records.moves) {
            sqlite3_stmt* statement = prepared(InsertMove);
            bindText(statement, 1, row.code);
            sqlite3_bind_int(statement, 2, row.game);
            sqlite3_bind_int(statement, 3, row.number);
            sqlite3_bind_int(statement, 4, row.kind);
            sqlite3_bind_int(statement, 5, row.value);
            sqlite3_bind_int64(statement, 6, row.at);
            if (!run(statement)) {
                return false;
            }
        }
        return true;
    });
    if (!done) {
        error = m_error.empty() ? "the database is not open" : m_error;
        return false;
    }
    // A forced checkpoint writes the copied pages back into the database at once rather than
    // waiting for the upkeep.
    checkpoint(true);
    return true;
}
