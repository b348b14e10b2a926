// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/PostgresRoomStore.h"

#include "server/StoreSchema.h"

#include <libpq-fe.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <ctime>
#include <memory>
#include <span>

namespace {

// The tables of version 1; StoreSchemaSteps takes them to the current one.
constexpr const char* FirstSchema = R"(
CREATE TABLE rooms (
  code TEXT PRIMARY KEY,
  seats INTEGER NOT NULL,
  active BIGINT NOT NULL
);
CREATE TABLE seats (
  code TEXT NOT NULL,
  seat INTEGER NOT NULL,
  name TEXT NOT NULL,
  token TEXT NOT NULL,
  PRIMARY KEY (code, seat)
);
CREATE TABLE games (
  code TEXT NOT NULL,
  game INTEGER NOT NULL,
  seed BIGINT NOT NULL,
  PRIMARY KEY (code, game)
);
CREATE TABLE moves (
  code TEXT NOT NULL,
  game INTEGER NOT NULL,
  number INTEGER NOT NULL,
  kind INTEGER NOT NULL,
  value INTEGER NOT NULL,
  at BIGINT NOT NULL,
  PRIMARY KEY (code, game, number)
);
)";

// Servers that start together on an empty database make its tables one
// after the other: the one-number advisory lock, apart from the rooms'.
constexpr const char* SchemaLock = "SELECT pg_advisory_xact_lock(7594218460155318272)";

// Each entry is prepared under its name by prepare(). parameters is the count given to PQprepare,
// with every type left for the server to infer from the SQL.
struct StatementText
{
    const char* name;
    const char* sql;
    int parameters;
};

// insert_moves takes six array literals, one per column, and unnests them into rows, so any number
// of moves goes in one round trip. try_lock and unlock take the two 32-bit halves that lockKey
// makes from a room code.
constexpr StatementText Statements[] = {
    {"insert_room", "INSERT INTO rooms (code, seats, active, away) VALUES ($1, $2, $3, $4)", 4},
    {"touch_room", "UPDATE rooms SET active = $2 WHERE code = $1", 2},
    {"insert_seat",
     "INSERT INTO seats (code, seat, name, token, computer) VALUES ($1, $2, $3, $4, $5)", 5},
    {"insert_game", "INSERT INTO games (code, game, seed) VALUES ($1, $2, $3)", 3},
    {"drop_old_games", "DELETE FROM games WHERE code = $1 AND game < $2", 2},
    {"drop_old_moves", "DELETE FROM moves WHERE code = $1 AND game < $2", 2},
    {"insert_moves",
     "INSERT INTO moves (code, game, number, kind, value, at) SELECT * FROM "
     "unnest($1::text[], $2::integer[], $3::integer[], $4::integer[], $5::integer[], $6::bigint[])",
     6},
    {"delete_moves", "DELETE FROM moves WHERE code = $1", 1},
    {"delete_games", "DELETE FROM games WHERE code = $1", 1},
    {"delete_seats", "DELETE FROM seats WHERE code = $1", 1},
    {"delete_room", "DELETE FROM rooms WHERE code = $1", 1},
    {"set_computer", "UPDATE seats SET computer = $3 WHERE code = $1 AND seat = $2", 3},
    {"try_lock", "SELECT pg_try_advisory_lock($1::integer, $2::integer)", 2},
    {"unlock", "SELECT pg_advisory_unlock($1::integer, $2::integer)", 2},
    {"want", "SELECT pg_notify($1, $2)", 2},
};

// A result that frees itself.
using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// PQexec takes no parameters but accepts several statements in one string, which is how all of
// FirstSchema's CREATE TABLEs run in one call.
Result run(PGconn* connection, const char* sql)
{
    return Result(PQexec(connection, sql), &PQclear);
}

// Runs a prepared statement with its parameters as text.
Result runPrepared(PGconn* connection, const char* name, std::initializer_list<std::string> values)
{
    // Callers pass at most eight values. Each goes as text, with no binary formats; the pointers
    // stay valid because the list lives until the call returns.
    const char* texts[8] = {};
    int i = 0;
    for (const std::string& value : values) {
        texts[i++] = value.c_str();
    }
    return Result(PQexecPrepared(connection, name, i, texts, nullptr, nullptr, 0), &PQclear);
}

// Like runPrepared, but the SQL is sent and parsed with each call, for statements that are not in
// the Statements table.
Result runWith(PGconn* connection, const char* sql, std::initializer_list<std::string> values)
{
    const char* texts[8] = {};
    int i = 0;
    for (const std::string& value : values) {
        texts[i++] = value.c_str();
    }
    return Result(PQexecParams(connection, sql, i, nullptr, texts, nullptr, nullptr, 0), &PQclear);
}

bool succeeded(const Result& result)
{
    // libpq returns a null result when it could not send the command at all; that counts as a
    // fatal error here.
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

std::string failure(PGconn* connection, const Result& result)
{
    // The result's own message is preferred, then the connection's. Trailing newlines and spaces
    // are trimmed, and the text is never empty.
    std::string message = result ? PQresultErrorMessage(result.get()) : "";
    if (message.empty() && connection) {
        message = PQerrorMessage(connection);
    }
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    return message.empty() ? "the database did not answer" : message;
}

bool isUniqueViolation(const Result& result)
{
    const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
    // SQLSTATE 23505 is PostgreSQL's unique_violation: the insert met an existing primary key.
    return state && std::string_view(state) == "23505";
}

std::string text(std::int64_t value)
{
    return std::to_string(value);
}

// Parses the field's decimal text. A field that does not parse, such as an SQL NULL, which libpq
// gives as an empty string, yields 0.
std::int64_t number(const PGresult* result, int row, int column)
{
    const char* value = PQgetvalue(result, row, column);
    std::int64_t parsed = 0;
    std::from_chars(value, value + std::char_traits<char>::length(value), parsed);
    return parsed;
}

std::string cell(const PGresult* result, int row, int column)
{
    // Uses the field's length from libpq rather than a search for its end.
    return std::string(PQgetvalue(result, row, column),
                       static_cast<std::size_t>(PQgetlength(result, row, column)));
}

// A PostgreSQL array literal of texts, each quoted.
std::string textArray(const std::vector<std::string>& values)
{
    // Every element is double-quoted, with quotes and backslashes escaped, so commas, braces,
    // spaces and the word NULL stay plain text. For the values a and b"c the literal is
    // {"a","b\"c"}, and an empty vector gives {}.
    std::string out = "{";
    for (const std::string& value : values) {
        // A size above one means an element follows the opening brace already, so a comma is
        // needed.
        if (out.size() > 1) {
            out += ',';
        }
        out += '"';
        for (const char c : value) {
            if (c == '"' || c == '\\') {
                out += '\\';
            }
            out += c;
        }
        out += '"';
    }
    out += '}';
    return out;
}

template <typename Number>
std::string numberArray(const std::vector<Number>& values)
{
    // Numbers need no quoting: {3, -1} becomes {3,-1}.
    std::string out = "{";
    for (const Number value : values) {
        if (out.size() > 1) {
            out += ',';
        }
        out += std::to_string(value);
    }
    out += '}';
    return out;
}

std::int64_t unixNow()
{
    // Wall-clock seconds, used both for the upkeep interval and for the idle cutoff.
    return static_cast<std::int64_t>(std::time(nullptr));
}

} // namespace

PostgresRoomStore::~PostgresRoomStore()
{
    if (m_connection) {
        // Given back at once: the session's own end frees them too, but a
        // moment after the close.
        if (PQstatus(m_connection) == CONNECTION_OK && !m_held.empty()) {
            run(m_connection, "SELECT pg_advisory_unlock_all()");
        }
        // PQfinish frees the connection object whatever its status.
        PQfinish(m_connection);
    }
    if (m_upkeep) {
        PQfinish(m_upkeep);
    }
}

// Only these two prefixes count; any other text, a key=value connection string included, is taken
// by OpenRoomStore as an SQLite path.
bool PostgresRoomStore::isUri(std::string_view text)
{
    return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

std::pair<std::int32_t, std::int32_t> PostgresRoomStore::lockKey(const std::string& code)
{
    // FNV-1a over the code's bytes: 64 bits, the same on every server.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const unsigned char c : code) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    // The two-key form of the advisory lock functions takes two 32-bit integers, so the hash is
    // split into halves. The cast through uint32 keeps each half's bits exactly, and every server
    // derives the same pair for a code, so their locks meet.
    return {static_cast<std::int32_t>(static_cast<std::uint32_t>(hash >> 32)),
            static_cast<std::int32_t>(static_cast<std::uint32_t>(hash))};
}

int PostgresRoomStore::backendPid() const
{
    // 0 when no connection is open.
    return m_connection ? PQbackendPID(m_connection) : 0;
}

// Stops at the first statement that fails, with m_error set. Prepared statements last only as long
// as the session, so they are prepared again after every reset.
bool PostgresRoomStore::prepare(PGconn* connection)
{
    for (const StatementText& statement : Statements) {
        const Result result(PQprepare(connection, statement.name, statement.sql,
                                      statement.parameters, nullptr),
                            &PQclear);
        if (!succeeded(result)) {
            m_error = failure(connection, result);
            return false;
        }
    }
    return true;
}

bool PostgresRoomStore::open(const std::string& conninfo)
{
    // Kept so that the upkeep connection can be opened later with the same parameters.
    m_conninfo = conninfo;
    m_connection = PQconnectdb(conninfo.c_str());
    // PQconnectdb returns a connection object even when it fails, so its status decides, and the
    // object is finished on failure.
    if (PQstatus(m_connection) != CONNECTION_OK) {
        m_error = failure(m_connection, Result(nullptr, &PQclear));
        PQfinish(m_connection);
        m_connection = nullptr;
        return false;
    }
    // Notices (a table that exists already) are no news for the log.
    PQsetNoticeProcessor(m_connection, [](void*, const char*) {}, nullptr);

    // The version is read, and the tables made or upgraded, in one
    // transaction that no other server's start runs beside.
    const auto fail = [&](const Result& result) {
        // Rolls back the schema transaction, which also frees its transaction-level lock.
        m_error = failure(m_connection, result);
        run(m_connection, "ROLLBACK");
        return false;
    };
    Result result = run(m_connection, "BEGIN");
    if (!succeeded(result)) {
        return fail(result);
    }
    // The lock lasts until COMMIT or ROLLBACK. A second server starting at the same time waits
    // here, and then finds the tables the first one committed.
    result = run(m_connection, SchemaLock);
    if (!succeeded(result)) {
        return fail(result);
    }
    // Four booleans are read: whether schema_version exists, whether rooms exists, and whether the
    // seats.computer and rooms.away columns exist. StoreSchemaVersionOf infers a version from the
    // last three for tables made before any version table existed.
    result = run(m_connection,
                 "SELECT to_regclass('schema_version') IS NOT NULL, to_regclass('rooms') IS NOT NULL, "
                 "EXISTS (SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema() "
                 "AND table_name = 'seats' AND column_name = 'computer'), "
                 "EXISTS (SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema() "
                 "AND table_name = 'rooms' AND column_name = 'away')");
    if (!succeeded(result) || PQntuples(result.get()) != 1) {
        return fail(result);
    }
    // libpq gives a boolean in text form as t or f.
    const auto flag = [&](int column) { return std::string_view(PQgetvalue(result.get(), 0, column)) == "t"; };
    const bool hasVersionTable = flag(0);
    int version = StoreSchemaVersionOf(flag(1), flag(2), flag(3));
    // When there is a version table, its single row overrides the inferred version.
    if (hasVersionTable) {
        const Result read = run(m_connection, "SELECT version FROM schema_version");
        if (!succeeded(read) || PQntuples(read.get()) != 1) {
            // Tells apart a query that ran but found zero or several rows from one that failed
            // outright.
            if (succeeded(read)) {
                m_error = "the table schema_version does not hold one row";
                run(m_connection, "ROLLBACK");
                return false;
            }
            return fail(read);
        }
        version = static_cast<int>(number(read.get(), 0, 0));
    }
    if (version > StoreSchemaVersion) {
        m_error = "the database's tables are of version " + std::to_string(version) +
                  ", newer than this server's " + std::to_string(StoreSchemaVersion) +
                  ": it belongs to a newer server, and is left as it is";
        run(m_connection, "ROLLBACK");
        return false;
    }
    const auto execute = [&](const char* sql) {
        const Result done = run(m_connection, sql);
        return succeeded(done) ? true : fail(done);
    };
    // Version 0 means no tables at all; FirstSchema makes version 1.
    if (version == 0) {
        if (!execute(FirstSchema)) {
            return false;
        }
        version = 1;
    }
    for (const StoreSchemaStep& step : StoreSchemaSteps) {
        // A step runs when its to is above the version reached so far, and the version then
        // becomes its to. With steps to 2 and 3 and a database at 1, both run and the version ends
        // at 3.
        if (step.to > version) {
            if (!execute(step.sql)) {
                return false;
            }
            version = step.to;
        }
    }
    // A new version table gets a placeholder row of 0, so the one UPDATE below stamps the version
    // for new and existing tables alike.
    if (!hasVersionTable &&
        (!execute("CREATE TABLE schema_version (version INTEGER NOT NULL)") ||
         !execute("INSERT INTO schema_version (version) VALUES (0)"))) {
        return false;
    }
    const Result stamped = runWith(m_connection, "UPDATE schema_version SET version = $1::integer",
                                   {std::to_string(version)});
    if (!succeeded(stamped)) {
        return fail(stamped);
    }
    // The commit also releases the schema lock for the next starting server.
    if (!execute("COMMIT")) {
        return false;
    }
    // Statements are prepared and LISTEN issued only after the commit. If that fails, the
    // connection is closed so the store reads as not open.
    if (!prepareMain()) {
        PQfinish(m_connection);
        m_connection = nullptr;
        return false;
    }
    return true;
}

bool PostgresRoomStore::prepareMain()
{
    if (!prepare(m_connection)) {
        return false;
    }
    // LISTEN makes the notifications on this channel arrive on the main connection, where
    // wantedRooms reads them. It lasts only for the session, so it is issued again after each
    // reset.
    const Result listening = run(m_connection, (std::string("LISTEN ") + WantedChannel).c_str());
    if (!succeeded(listening)) {
        m_error = failure(m_connection, listening);
        return false;
    }
    return true;
}

bool PostgresRoomStore::connected()
{
    // A store whose open() failed, or was never called, has no connection to reset.
    if (!m_connection) {
        m_error = "the database is not open";
        return false;
    }
    if (PQstatus(m_connection) == CONNECTION_OK) {
        return true;
    }
    // Every lock ended with the lost session: whatever this store held, it
    // holds no more, even if the new session comes at once.
    if (!m_sessionLost) {
        // m_sessionLost makes the held set be cleared and m_generation be raised once per lost
        // session, even when several resets fail in a row.
        m_sessionLost = true;
        m_held.clear();
        ++m_generation;
    }
    // PQreset closes the connection and reconnects with the same parameters.
    PQreset(m_connection);
    if (PQstatus(m_connection) != CONNECTION_OK) {
        m_error = "the database cannot be reached: " + failure(m_connection, Result(nullptr, &PQclear));
        return false;
    }
    m_sessionLost = false;
    PQsetNoticeProcessor(m_connection, [](void*, const char*) {}, nullptr);
    // The new session has no prepared statements and no LISTEN, so both are set up again.
    return prepareMain();
}

bool PostgresRoomStore::tryLock(PGconn* connection, const std::string& code, bool& taken)
{
    const auto [high, low] = lockKey(code);
    // Session-level advisory locks stack: a take that succeeds needs its own unlock, even in a
    // session that already held the lock. Callers check m_held first for that reason.
    const Result result = runPrepared(connection, "try_lock", {text(high), text(low)});
    if (!succeeded(result) || PQntuples(result.get()) != 1) {
        m_error = failure(connection, result);
        return false;
    }
    // taken is false when another session holds the lock; the call itself still succeeds.
    taken = std::string_view(PQgetvalue(result.get(), 0, 0)) == "t";
    return true;
}

void PostgresRoomStore::unlock(PGconn* connection, const std::string& code)
{
    // A lost session has dropped its locks already, so there is nothing to give back. The unlock's
    // result is ignored.
    if (PQstatus(connection) != CONNECTION_OK) {
        return;
    }
    const auto [high, low] = lockKey(code);
    runPrepared(connection, "unlock", {text(high), text(low)});
}

// Runs one write other than a batch of moves, inside commit's transaction. locked gathers the
// codes newly locked in this batch, so that commit can unlock them on failure or add them to
// m_held on success.
bool PostgresRoomStore::write(const StoreWrite& write, std::set<std::string>& locked)
{
    const auto check = [&](const Result& result) {
        if (succeeded(result)) {
            return true;
        }
        m_error = failure(m_connection, result);
        return false;
    };
    const std::string& code = write.code;
    const auto insertSeat = [&](int seat, const Seat& player, int computer) {
        return check(runPrepared(m_connection, "insert_seat",
                                 {code, text(seat), player.name, player.token, text(computer)}));
    };
    const auto insertGame = [&] {
        return check(runPrepared(m_connection, "insert_game",
                                 {code, text(write.game), text(std::bit_cast<std::int64_t>(write.seed))}));
    };
    const auto touch = [&] {
        return check(runPrepared(m_connection, "touch_room", {code, text(write.now)}));
    };
    switch (write.kind) {
    case StoreWrite::Kind::CreateRoom: {
        // A room held already, or locked earlier in this batch, is not locked again; a second take
        // would stack and need a second unlock.
        if (!m_held.count(code) && !locked.count(code)) {
            bool taken = false;
            if (!tryLock(m_connection, code, taken)) {
                return false;
            }
            if (!taken) {
                // m_takenCode names the code that could not be had; commit clears it at the start
                // of each batch.
                m_takenCode = code;
                m_error = "room " + code + " is held by another server";
                return false;
            }
            locked.insert(code);
        }
        const Result room = runPrepared(m_connection, "insert_room",
                                        {code, text(write.seatCount), text(write.now), text(write.awaySeconds)});
        // Tells an existing room apart from any other failure of the insert.
        if (isUniqueViolation(room)) {
            m_takenCode = code;
            m_error = "room " + code + " exists already";
            return false;
        }
        // Seat 1 is the creating player's.
        if (!check(room) || !insertGame() || !insertSeat(1, write.player, NoComputer)) {
            return false;
        }
        // The computer's own seats are taken from the start, with no name.
        for (int seat = 2; seat <= std::min(write.seatCount, MaxSeats); ++seat) {
            const int computer = write.computers[static_cast<std::size_t>(seat)];
            if (computer != NoComputer && !insertSeat(seat, Seat{}, computer)) {
                return false;
            }
        }
        return true;
    }
    case StoreWrite::Kind::AddSeat:
        // Joining a room also refreshes the room's activity time.
        return insertSeat(write.seat, write.player, NoComputer) && touch();
    case StoreWrite::Kind::SetComputer: {
        const Result result =
            runPrepared(m_connection, "set_computer", {code, text(write.seat), text(write.computer)});
        if (!check(result)) {
            return false;
        }
        // An UPDATE that matches no row is not an SQL error. PQcmdTuples gives the number of
        // affected rows as text, and anything but 1 means there was no such seat.
        if (std::string_view(PQcmdTuples(result.get())) != "1") {
            m_error = "no seat " + std::to_string(write.seat) + " in room " + code;
            return false;
        }
        return true;
    }
    case StoreWrite::Kind::AddMove:
        // A single move goes through the same array statement as a span of one.
        return insertMoves(std::span(&write, 1));
    case StoreWrite::Kind::StartGame:
        // A new game replaces the old ones: games and moves numbered below it are deleted, and the
        // room is touched.
        return insertGame() &&
               check(runPrepared(m_connection, "drop_old_games", {code, text(write.game)})) &&
               check(runPrepared(m_connection, "drop_old_moves", {code, text(write.game)})) && touch();
    case StoreWrite::Kind::RemoveRoom:
        // Any failure stops the remaining deletes, and commit then rolls the transaction back.
        for (const char* name : {"delete_moves", "delete_games", "delete_seats", "delete_room"}) {
            if (!check(runPrepared(m_connection, name, {code}))) {
                return false;
            }
        }
        return true;
    }
    // Reached only for a kind not handled by the switch.
    m_error = "unknown write";
    return false;
}

bool PostgresRoomStore::insertMoves(std::span<const StoreWrite> moves)
{
    // The move's time stands for the room's activity, as in the SQLite
    // store: a room's last activity is the latest of its own and its moves'
    // times.
    std::vector<std::string> codes;
    std::vector<int> games, numbers, kinds, values;
    std::vector<std::int64_t> times;
    // Six parallel columns are built, one element per move, so element i of every array forms one
    // row.
    for (const StoreWrite& move : moves) {
        codes.push_back(move.code);
        games.push_back(move.game);
        numbers.push_back(move.number);
        kinds.push_back(static_cast<int>(move.move.kind));
        values.push_back(move.move.value);
        times.push_back(move.now);
    }
    const Result result = runPrepared(m_connection, "insert_moves",
                                      {textArray(codes), numberArray(games), numberArray(numbers),
                                       numberArray(kinds), numberArray(values), numberArray(times)});
    // Outside a transaction the statement is atomic on its own: all of the moves go in, or none.
    if (!succeeded(result)) {
        m_error = failure(m_connection, result);
        return false;
    }
    return true;
}

bool PostgresRoomStore::commit(const std::vector<StoreWrite>& batch, std::string& error)
{
    // Cleared so that a code left over from an earlier failed batch is not reported for this one.
    m_takenCode.clear();
    if (!connected()) {
        error = m_error;
        return false;
    }
    // Nothing is written to a room this store does not hold: after a lost
    // connection another server may have it by now.
    {
        // Writes to a room created earlier in the same batch pass before the room is in m_held. A
        // write that comes before its room's CreateRoom is still refused, because the set is built
        // in batch order.
        std::set<std::string> creating;
        for (const StoreWrite& write : batch) {
            if (write.kind == StoreWrite::Kind::CreateRoom) {
                creating.insert(write.code);
            } else if (!m_held.count(write.code) && !creating.count(write.code)) {
                error = "this server does not hold room " + write.code;
                return false;
            }
        }
    }
    // The checks above run even for an empty batch, but no transaction is begun for one.
    if (batch.empty()) {
        return true;
    }
    // Each statement is a round trip to the database, and a batch at full
    // speed holds hundreds of moves: a batch of moves alone goes as one
    // statement, which is a transaction of its own, and the moves between
    // other writes go as one statement each.
    const auto isMove = [](const StoreWrite& write) { return write.kind == StoreWrite::Kind::AddMove; };
    // A batch of moves alone needs no BEGIN or COMMIT.
    if (std::all_of(batch.begin(), batch.end(), isMove)) {
        if (!insertMoves(batch)) {
            error = m_error;
            return false;
        }
        return true;
    }
    std::set<std::string> locked;
    const auto fail = [&] {
        error = m_error;
        if (PQstatus(m_connection) == CONNECTION_OK) {
            run(m_connection, "ROLLBACK");
        }
        // A session's lock outlives a rolled back transaction.
        for (const std::string& code : locked) {
            unlock(m_connection, code);
        }
        return false;
    };
    const Result begun = run(m_connection, "BEGIN");
    if (!succeeded(begun)) {
        m_error = failure(m_connection, begun);
        return fail();
    }
    // Runs of consecutive moves go as one statement each. The batch move, move, seat, move sends a
    // statement with two moves, then the seat write, then a statement with one move.
    for (auto write = batch.begin(); write != batch.end();) {
        if (isMove(*write)) {
            const auto end = std::find_if_not(write, batch.end(), isMove);
            if (!insertMoves(std::span(write, end))) {
                return fail();
            }
            write = end;
        } else if (!this->write(*write++, locked)) {
            return fail();
        }
    }
    const Result done = run(m_connection, "COMMIT");
    if (!succeeded(done)) {
        m_error = failure(m_connection, done);
        return fail();
    }
    // Codes locked in this batch count as held only once the commit has succeeded; on any failure
    // fail() has unlocked them instead.
    m_held.insert(locked.begin(), locked.end());
    // A removed room is nobody's any more. A batch that removes a room and
    // makes it again (never done) keeps it.
    std::set<std::string> removed;
    for (const StoreWrite& write : batch) {
        if (write.kind == StoreWrite::Kind::RemoveRoom) {
            removed.insert(write.code);
        } else if (write.kind == StoreWrite::Kind::CreateRoom) {
            removed.erase(write.code);
        }
    }
    // The batch CreateRoom x then RemoveRoom x leaves x in removed, and it is released. RemoveRoom
    // x then CreateRoom x erases it, and x stays held.
    for (const std::string& code : removed) {
        releaseRoom(code);
    }
    return true;
}

bool PostgresRoomStore::readRows(PGconn* connection, const char* where, const std::string& code,
                                 StoreRecords& records)
{
    // where goes before the ORDER BY. When code is given, where must use $1 for it; an empty code
    // runs the query with no parameter.
    const auto each = [&](std::string sql, const char* order, auto row) {
        sql += where;
        sql += order;
        const Result result = code.empty() ? run(connection, sql.c_str()) : runWith(connection, sql.c_str(), {code});
        if (!succeeded(result)) {
            m_error = failure(connection, result);
            return false;
        }
        const int rows = PQntuples(result.get());
        for (int i = 0; i < rows; ++i) {
            row(result.get(), i);
        }
        return true;
    };
    // The four reads run in table order, and the first failure stops the rest, with m_error set.
    return each("SELECT code, seats, active, away FROM rooms", " ORDER BY code",
                [&](const PGresult* r, int i) {
                    records.rooms.push_back({cell(r, i, 0), static_cast<int>(number(r, i, 1)),
                                             number(r, i, 2), static_cast<int>(number(r, i, 3))});
                }) &&
           each("SELECT code, seat, name, token, computer FROM seats", " ORDER BY code, seat",
                [&](const PGresult* r, int i) {
                    records.seats.push_back({cell(r, i, 0), static_cast<int>(number(r, i, 1)),
                                             cell(r, i, 2), cell(r, i, 3),
                                             static_cast<int>(number(r, i, 4))});
                }) &&
           each("SELECT code, game, seed FROM games", " ORDER BY code, game",
                [&](const PGresult* r, int i) {
                    // The seed is kept in a signed BIGINT; bit_cast restores the unsigned bits
                    // unchanged, so a seed of 2^63 is stored as -2^63 and read back as 2^63.
                    records.games.push_back({cell(r, i, 0), static_cast<int>(number(r, i, 1)),
                                             std::bit_cast<std::uint64_t>(number(r, i, 2))});
                }) &&
           each("SELECT code, game, number, kind, value, at FROM moves", " ORDER BY code, game, number",
                [&](const PGresult* r, int i) {
                    records.moves.push_back({cell(r, i, 0), static_cast<int>(number(r, i, 1)),
                                             static_cast<int>(number(r, i, 2)),
                                             static_cast<int>(number(r, i, 3)),
                                             static_cast<int>(number(r, i, 4)), number(r, i, 5)});
                });
}

bool PostgresRoomStore::readRoom(const std::string& code, StoredRoom& room, bool& found)
{
    StoreRecords records;
    // The four reads see one moment of the database.
    Result begun = run(m_connection, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    if (!succeeded(begun)) {
        m_error = failure(m_connection, begun);
        return false;
    }
    if (!readRows(m_connection, " WHERE code = $1", code, records)) {
        run(m_connection, "ROLLBACK");
        return false;
    }
    const Result done = run(m_connection, "COMMIT");
    if (!succeeded(done)) {
        m_error = failure(m_connection, done);
        return false;
    }
    // found is true when the records yield at least one room, and the first of them is taken.
    std::vector<StoredRoom> rooms = RoomsFromRecords(std::move(records));
    found = !rooms.empty();
    if (found) {
        room = std::move(rooms.front());
    }
    return true;
}

// Failed means the database could not be asked. Elsewhere means another session holds the room's
// lock, and that holder is asked to give it up. Missing means no such room exists, and Owned means
// the room is read and held here.
RoomStore::Claim PostgresRoomStore::claimRoom(const std::string& code, StoredRoom& room,
                                              std::string& error)
{
    if (!connected()) {
        error = m_error;
        return Claim::Failed;
    }
    const bool held = m_held.count(code) != 0;
    if (!held) {
        bool taken = false;
        if (!tryLock(m_connection, code, taken)) {
            error = m_error;
            return Claim::Failed;
        }
        if (!taken) {
            // Only a lost connection keeps the holder from hearing it, and
            // then the holder has lost the room too.
            runPrepared(m_connection, "want", {WantedChannel, code});
            return Claim::Elsewhere;
        }
    }
    bool found = false;
    if (!readRoom(code, room, found)) {
        error = m_error;
        // A lock taken just now is given back, while one held from before is kept.
        if (!held) {
            unlock(m_connection, code);
        }
        return Claim::Failed;
    }
    if (!found) {
        // A room held here that has since disappeared is dropped from m_held. The unlock runs
        // either way, giving back the held lock or the one just taken.
        if (held) {
            m_held.erase(code);
        }
        unlock(m_connection, code);
        return Claim::Missing;
    }
    m_held.insert(code);
    return Claim::Owned;
}

void PostgresRoomStore::releaseRoom(const std::string& code)
{
    // Only a code in m_held is unlocked, so a code never locked here is never unlocked.
    if (m_held.erase(code) && m_connection) {
        unlock(m_connection, code);
    }
}

std::vector<std::string> PostgresRoomStore::wantedRooms()
{
    std::vector<std::string> wanted;
    if (!m_connection) {
        return wanted;
    }
    // A session lost while the store had nothing to do is made again here,
    // and the loss counted, rather than at the next commit, which would
    // fail. The end of a session may take two reads to be seen: the
    // server's last message, then the connection's end.
    if (PQstatus(m_connection) != CONNECTION_OK || !PQconsumeInput(m_connection)) {
        connected();
        return wanted;
    }
    const int self = PQbackendPID(m_connection);
    while (PGnotify* notice = PQnotifies(m_connection)) {
        // A notification with no payload gives an empty code.
        const std::string code = notice->extra ? notice->extra : "";
        // Its own claims are heard too, and a room may be asked for twice.
        if (notice->be_pid != self && m_held.count(code) != 0 &&
            std::find(wanted.begin(), wanted.end(), code) == wanted.end()) {
            wanted.push_back(code);
        }
        // Each notification is freed with PQfreemem once read.
        PQfreemem(notice);
    }
    return wanted;
}

bool PostgresRoomStore::loadRooms(std::vector<StoredRoom>& rooms, std::string& error)
{
    rooms.clear();
    if (!connected()) {
        error = m_error;
        return false;
    }
    // Every room is taken before it is read, so that none changes between.
    const Result codes = run(m_connection, "SELECT code FROM rooms");
    if (!succeeded(codes)) {
        error = m_error = failure(m_connection, codes);
        return false;
    }
    std::set<std::string> taken;
    const auto giveBack = [&] {
        for (const std::string& code : taken) {
            unlock(m_connection, code);
        }
    };
    // Rooms held here already are skipped. Any room locked by another session aborts the whole
    // load, and every lock taken in this call is given back.
    for (int i = 0; i < PQntuples(codes.get()); ++i) {
        const std::string code = cell(codes.get(), i, 0);
        if (m_held.count(code)) {
            continue;
        }
        bool free = false;
        if (!tryLock(m_connection, code, free)) {
            giveBack();
            error = m_error;
            return false;
        }
        if (!free) {
            giveBack();
            error = "room " + code + " is held by another server";
            return false;
        }
        taken.insert(code);
    }
    StoreRecords records;
    // The records are read in their own snapshot, after every room has been locked.
    if (!readRecords(records, error)) {
        giveBack();
        return false;
    }
    // A room made since the codes were read is another server's.
    std::erase_if(records.rooms, [&](const StoreRecords::RoomRow& row) {
        return !taken.count(row.code) && !m_held.count(row.code);
    });
    // Only the codes locked in this call are added; rooms held from before were in m_held already.
    m_held.insert(taken.begin(), taken.end());
    rooms = RoomsFromRecords(std::move(records));
    return true;
}

bool PostgresRoomStore::readRecords(StoreRecords& records, std::string& error)
{
    records = {};
    if (!connected()) {
        error = m_error;
        return false;
    }
    const Result begun = run(m_connection, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    // On any failure the records are emptied, so a caller never sees a partial read.
    if (!succeeded(begun) || !readRows(m_connection, "", "", records)) {
        if (!succeeded(begun)) {
            m_error = failure(m_connection, begun);
        }
        run(m_connection, "ROLLBACK");
        error = m_error;
        records = {};
        return false;
    }
    const Result done = run(m_connection, "COMMIT");
    if (!succeeded(done)) {
        error = m_error = failure(m_connection, done);
        records = {};
        return false;
    }
    return true;
}

bool PostgresRoomStore::addRecords(const StoreRecords& records, std::string& error)
{
    if (!connected()) {
        error = m_error;
        return false;
    }
    const auto fail = [&](const Result& result) {
        error = m_error = failure(m_connection, result);
        run(m_connection, "ROLLBACK");
        return false;
    };
    Result result = run(m_connection, "BEGIN");
    if (!succeeded(result)) {
        return fail(result);
    }
    std::vector<std::string> codes;
    for (const auto& row : records.rooms) {
        codes.push_back(row.code);
    }
    // Up to five matching codes are fetched in sorted order, and only the first is named. If a and
    // b both exist, the message names room a and others. An empty list gives {} and matches
    // nothing.
    result = runWith(m_connection, "SELECT code FROM rooms WHERE code = ANY($1::text[]) ORDER BY code LIMIT 5",
                     {textArray(codes)});
    if (!succeeded(result)) {
        return fail(result);
    }
    if (PQntuples(result.get()) > 0) {
        error = m_error = "the database already holds room " + cell(result.get(), 0, 0) +
                          (PQntuples(result.get()) > 1 ? " and others" : "") +
                          ": a copy goes into a database without any of its rooms";
        run(m_connection, "ROLLBACK");
        return false;
    }
    // Rows go in by the thousand, each column as one array.
    constexpr std::size_t Chunk = 1000;
    const auto insert = [&](const auto& rows, const char* sql, auto columns) {
        for (std::size_t start = 0; start < rows.size(); start += Chunk) {
            const std::size_t end = std::min(rows.size(), start + Chunk);
            // columns returns one array literal per column for the rows from start up to end; at
            // most five columns are used.
            const std::vector<std::string> values = columns(start, end);
            const char* texts[8] = {};
            for (std::size_t i = 0; i < values.size(); ++i) {
                texts[i] = values[i].c_str();
            }
            const Result inserted(PQexecParams(m_connection, sql, static_cast<int>(values.size()),
                                               nullptr, texts, nullptr, nullptr, 0),
                                  &PQclear);
            if (!succeeded(inserted)) {
                // fail rolls the whole copy back, so nothing from earlier chunks or tables stays.
                return fail(inserted);
            }
        }
        return true;
    };
    const auto column = [](const auto& rows, std::size_t start, std::size_t end, auto field) {
        using Value = std::decay_t<decltype(field(rows[0]))>;
        std::vector<Value> values;
        for (std::size_t i = start; i < end; ++i) {
            values.push_back(field(rows[i]));
        }
        // Chosen at compile time from the field's type: strings become a quoted text array, and
        // numbers a plain one.
        if constexpr (std::is_same_v<Value, std::string>) {
            return textArray(values);
        } else {
            return numberArray(values);
        }
    };
    const auto& r = records.rooms;
    const auto& s = records.seats;
    const auto& g = records.games;
    const auto& m = records.moves;
    const bool done =
        insert(r,
               "INSERT INTO rooms (code, seats, active, away) SELECT * FROM "
               "unnest($1::text[], $2::integer[], $3::bigint[], $4::integer[])",
               [&](std::size_t a, std::size_t b) {
                   return std::vector<std::string>{
                       column(r, a, b, [](const auto& x) { return x.code; }),
                       column(r, a, b, [](const auto& x) { return x.seats; }),
                       column(r, a, b, [](const auto& x) { return x.active; }),
                       column(r, a, b, [](const auto& x) { return x.away; })};
               }) &&
        insert(s,
               "INSERT INTO seats (code, seat, name, token, computer) SELECT * FROM "
               "unnest($1::text[], $2::integer[], $3::text[], $4::text[], $5::integer[])",
               [&](std::size_t a, std::size_t b) {
                   return std::vector<std::string>{
                       column(s, a, b, [](const auto& x) { return x.code; }),
                       column(s, a, b, [](const auto& x) { return x.seat; }),
                       column(s, a, b, [](const auto& x) { return x.name; }),
                       column(s, a, b, [](const auto& x) { return x.token; }),
                       column(s, a, b, [](const auto& x) { return x.computer; })};
               }) &&
        insert(g,
               "INSERT INTO games (code, game, seed) SELECT * FROM "
               "unnest($1::text[], $2::integer[], $3::bigint[])",
               [&](std::size_t a, std::size_t b) {
                   return std::vector<std::string>{
                       column(g, a, b, [](const auto& x) { return x.code; }),
                       column(g, a, b, [](const auto& x) { return x.game; }),
                       column(g, a, b, [](const auto& x) { return std::bit_cast<std::int64_t>(x.seed); })};
               }) &&
        insert(m,
               "INSERT INTO moves (code, game, number, kind, value, at) SELECT * FROM "
               "unnest($1::text[], $2::integer[], $3::integer[], $4::integer[], $5::integer[], $6::bigint[])",
               [&](std::size_t a, std::size_t b) {
                   return std::vector<std::string>{
                       column(m, a, b, [](const auto& x) { return x.code; }),
                       column(m, a, b, [](const auto& x) { return x.game; }),
                       column(m, a, b, [](const auto& x) { return x.number; }),
                       column(m, a, b, [](const auto& x) { return x.kind; }),
                       column(m, a, b, [](const auto& x) { return x.value; }),
                       column(m, a, b, [](const auto& x) { return x.at; })};
               });
    // Each failed insert has already rolled the transaction back.
    if (!done) {
        return false;
    }
    result = run(m_connection, "COMMIT");
    if (!succeeded(result)) {
        return fail(result);
    }
    return true;
}

bool PostgresRoomStore::hasRoom(const std::string& code)
{
    if (!connected()) {
        return false;
    }
    // false both when the room is absent and when the database could not be asked.
    const Result result = runWith(m_connection, "SELECT 1 FROM rooms WHERE code = $1", {code});
    return succeeded(result) && PQntuples(result.get()) == 1;
}

// Idle removal runs on its own connection, in its own session. A room whose lock is held by the
// main connection therefore shows as taken here too, because session locks conflict across
// sessions, even those of one process.
bool PostgresRoomStore::upkeepConnected()
{
    if (m_upkeep && PQstatus(m_upkeep) == CONNECTION_OK) {
        return true;
    }
    if (m_upkeep) {
        PQreset(m_upkeep);
    } else if (!m_conninfo.empty()) {
        // The first call opens the connection with the parameters kept by open(); with none kept,
        // there is no upkeep connection.
        m_upkeep = PQconnectdb(m_conninfo.c_str());
    }
    if (!m_upkeep || PQstatus(m_upkeep) != CONNECTION_OK) {
        return false;
    }
    PQsetNoticeProcessor(m_upkeep, [](void*, const char*) {}, nullptr);
    // Only the two lock statements are needed here. They are prepared again each time the session
    // is made, since a reset drops them.
    for (const char* name : {"try_lock", "unlock"}) {
        for (const StatementText& statement : Statements) {
            if (std::string_view(statement.name) == name) {
                const Result result(
                    PQprepare(m_upkeep, statement.name, statement.sql, statement.parameters, nullptr),
                    &PQclear);
                if (!succeeded(result)) {
                    return false;
                }
            }
        }
    }
    return true;
}

bool PostgresRoomStore::upkeepDue() const
{
    // Idle removal is off while m_idleSeconds is zero or less.
    return m_idleSeconds > 0 && unixNow() - m_lastExpiry >= ExpiryIntervalSeconds;
}

void PostgresRoomStore::maintain()
{
    const std::int64_t now = unixNow();
    {
        std::lock_guard<std::mutex> lock(m_upkeepMutex);
        // Checking and stamping under the mutex lets only one of several concurrent callers run a
        // pass. The stamp comes before the pass, so a failing pass is not retried until the next
        // interval.
        if (m_idleSeconds <= 0 || now - m_lastExpiry < ExpiryIntervalSeconds) {
            return;
        }
        m_lastExpiry = now;
    }
    // The mutex has been released at this point; removeIdleRooms takes it again for the whole
    // pass.
    removeIdleRooms(now);
}

// Returns the number of rooms removed, 0 when removal is off, and -1 at the first database
// failure.
int PostgresRoomStore::removeIdleRooms(std::int64_t now)
{
    std::lock_guard<std::mutex> lock(m_upkeepMutex);
    const std::int64_t idle = m_idleSeconds;
    if (idle <= 0) {
        return 0;
    }
    if (!upkeepConnected()) {
        return -1;
    }
    // A room is idle when neither it nor any of its moves is younger.
    constexpr const char* IdleRooms =
        "SELECT r.code FROM rooms r WHERE r.active < $1::bigint AND NOT EXISTS "
        "(SELECT 1 FROM moves m WHERE m.code = r.code AND m.at >= $1::bigint)";
    // With now 10000 and idle 3600 the cutoff is 6400. A room last active at 6000 but with a move
    // at 6500 is not idle.
    const std::string cutoff = text(now - idle);
    const Result candidates = runWith(m_upkeep, IdleRooms, {cutoff});
    if (!succeeded(candidates)) {
        return -1;
    }
    int removed = 0;
    for (int i = 0; i < PQntuples(candidates.get()); ++i) {
        const std::string code = cell(candidates.get(), i, 0);
        const auto [high, low] = lockKey(code);
        const Result locked = runPrepared(m_upkeep, "try_lock", {text(high), text(low)});
        if (!succeeded(locked)) {
            return -1;
        }
        // Any session's hold, the main connection of this same server included, makes the lock
        // show as taken.
        if (std::string_view(PQgetvalue(locked.get(), 0, 0)) != "t") {
            continue; // its server removes it when it is due
        }
        // Under the lock nobody moves in the room; it is looked at once more,
        // since a server may have played in it before giving it up.
        bool good = succeeded(run(m_upkeep, "BEGIN"));
        // The same query, narrowed to this code, is run again now that the lock is held and the
        // transaction has begun.
        Result still = runWith(m_upkeep, (std::string(IdleRooms) + " AND r.code = $2").c_str(),
                               {cutoff, code});
        good = good && succeeded(still);
        // The rows go from all four tables in one transaction, or none of them do.
        if (good && PQntuples(still.get()) == 1) {
            for (const char* table : {"moves", "games", "seats", "rooms"}) {
                const std::string sql = std::string("DELETE FROM ") + table + " WHERE code = $1";
                good = good && succeeded(runWith(m_upkeep, sql.c_str(), {code}));
            }
        }
        good = good && succeeded(run(m_upkeep, "COMMIT"));
        // A room found active again commits an empty transaction and is not counted.
        if (!good) {
            run(m_upkeep, "ROLLBACK");
        } else if (PQntuples(still.get()) == 1) {
            ++removed;
        }
        // The lock is given back whether the pass succeeded or not, before a failure ends the
        // pass.
        runPrepared(m_upkeep, "unlock", {text(high), text(low)});
        if (!good) {
            return -1;
        }
    }
    return removed;
}
