// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/SqliteRoomStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <map>

namespace {

// One game's moves are one room's column of rows; the current game is the
// only one kept, so a room's records stay small however long it plays.
constexpr const char* Schema = R"(
CREATE TABLE IF NOT EXISTS rooms (
  code TEXT PRIMARY KEY,
  seats INTEGER NOT NULL,
  active INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS seats (
  code TEXT NOT NULL,
  seat INTEGER NOT NULL,
  name TEXT NOT NULL,
  token TEXT NOT NULL,
  PRIMARY KEY (code, seat)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS games (
  code TEXT NOT NULL,
  game INTEGER NOT NULL,
  seed INTEGER NOT NULL,
  PRIMARY KEY (code, game)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS moves (
  code TEXT NOT NULL,
  game INTEGER NOT NULL,
  number INTEGER NOT NULL,
  kind INTEGER NOT NULL,
  value INTEGER NOT NULL,
  at INTEGER NOT NULL,
  PRIMARY KEY (code, game, number)
) WITHOUT ROWID;
)";

constexpr const char* StatementTexts[] = {
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "INSERT INTO rooms (code, seats, active) VALUES (?1, ?2, ?3)",
    "UPDATE rooms SET active = ?2 WHERE code = ?1",
    "INSERT INTO seats (code, seat, name, token) VALUES (?1, ?2, ?3, ?4)",
    "INSERT INTO games (code, game, seed) VALUES (?1, ?2, ?3)",
    "DELETE FROM games WHERE code = ?1 AND game < ?2",
    "DELETE FROM moves WHERE code = ?1 AND game < ?2",
    "INSERT INTO moves (code, game, number, kind, value, at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
    "DELETE FROM rooms WHERE code = ?1",
    "DELETE FROM seats WHERE code = ?1",
    "DELETE FROM games WHERE code = ?1",
    "DELETE FROM moves WHERE code = ?1",
};

void bindText(sqlite3_stmt* statement, int index, const std::string& text)
{
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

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

void SqliteRoomStore::noteError()
{
    m_error = m_db ? sqlite3_errmsg(m_db) : "no database";
}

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
    sqlite3_busy_timeout(m_db, 5000);
    if (!execute("PRAGMA journal_mode=WAL") ||
        !execute(fullSync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL") ||
        !execute(Schema)) {
        return false;
    }
    for (int i = 0; i < StatementCount; ++i) {
        if (sqlite3_prepare_v3(m_db, StatementTexts[i], -1, SQLITE_PREPARE_PERSISTENT,
                               &m_statements[i], nullptr) != SQLITE_OK) {
            noteError();
            return false;
        }
    }
    return true;
}

void SqliteRoomStore::close()
{
    for (sqlite3_stmt*& statement : m_statements) {
        sqlite3_finalize(statement);
        statement = nullptr;
    }
    if (m_db) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
}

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

bool SqliteRoomStore::createRoom(const std::string& code, int seatCount, const Seat& creator,
                                 std::uint64_t seed, std::int64_t now)
{
    return transaction([&] {
        sqlite3_stmt* room = prepared(InsertRoom);
        bindText(room, 1, code);
        sqlite3_bind_int(room, 2, seatCount);
        sqlite3_bind_int64(room, 3, now);
        if (!run(room)) {
            return false;
        }
        sqlite3_stmt* game = prepared(InsertGame);
        bindText(game, 1, code);
        sqlite3_bind_int(game, 2, 1);
        sqlite3_bind_int64(game, 3, std::bit_cast<std::int64_t>(seed));
        if (!run(game)) {
            return false;
        }
        sqlite3_stmt* seat = prepared(InsertSeat);
        bindText(seat, 1, code);
        sqlite3_bind_int(seat, 2, 1);
        bindText(seat, 3, creator.name);
        bindText(seat, 4, creator.token);
        return run(seat);
    });
}

bool SqliteRoomStore::addSeat(const std::string& code, int seat, const Seat& player,
                              std::int64_t now)
{
    return transaction([&] {
        sqlite3_stmt* insert = prepared(InsertSeat);
        bindText(insert, 1, code);
        sqlite3_bind_int(insert, 2, seat);
        bindText(insert, 3, player.name);
        bindText(insert, 4, player.token);
        if (!run(insert)) {
            return false;
        }
        sqlite3_stmt* touch = prepared(TouchRoom);
        bindText(touch, 1, code);
        sqlite3_bind_int64(touch, 2, now);
        return run(touch);
    });
}

bool SqliteRoomStore::addMove(const std::string& code, int game, int number, const Move& move,
                              std::int64_t now)
{
    // One statement is one transaction of its own: a single commit per move.
    // The move's time stands for the room's activity, which the start-up
    // reads as the latest of the room's and its moves' times.
    if (!m_db) {
        return false;
    }
    sqlite3_stmt* insert = prepared(InsertMove);
    bindText(insert, 1, code);
    sqlite3_bind_int(insert, 2, game);
    sqlite3_bind_int(insert, 3, number);
    sqlite3_bind_int(insert, 4, static_cast<int>(move.kind));
    sqlite3_bind_int(insert, 5, move.value);
    sqlite3_bind_int64(insert, 6, now);
    return run(insert);
}

bool SqliteRoomStore::startGame(const std::string& code, int game, std::uint64_t seed,
                                std::int64_t now)
{
    return transaction([&] {
        sqlite3_stmt* insert = prepared(InsertGame);
        bindText(insert, 1, code);
        sqlite3_bind_int(insert, 2, game);
        sqlite3_bind_int64(insert, 3, std::bit_cast<std::int64_t>(seed));
        if (!run(insert)) {
            return false;
        }
        for (Statement drop : {DropOldGames, DropOldMoves}) {
            sqlite3_stmt* statement = prepared(drop);
            bindText(statement, 1, code);
            sqlite3_bind_int(statement, 2, game);
            if (!run(statement)) {
                return false;
            }
        }
        sqlite3_stmt* touch = prepared(TouchRoom);
        bindText(touch, 1, code);
        sqlite3_bind_int64(touch, 2, now);
        return run(touch);
    });
}

bool SqliteRoomStore::removeRoom(const std::string& code)
{
    return transaction([&] {
        for (Statement drop : {DeleteMoves, DeleteGames, DeleteSeats, DeleteRoom}) {
            sqlite3_stmt* statement = prepared(drop);
            bindText(statement, 1, code);
            if (!run(statement)) {
                return false;
            }
        }
        return true;
    });
}

std::vector<StoredRoom> SqliteRoomStore::loadRooms()
{
    std::vector<StoredRoom> rooms;
    if (!m_db) {
        return rooms;
    }
    std::map<std::string, StoredRoom> byCode;
    const auto each = [this](const char* sql, auto row) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            noteError();
            return;
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            row(statement);
        }
        sqlite3_finalize(statement);
    };
    each("SELECT code, seats, active FROM rooms", [&](sqlite3_stmt* s) {
        StoredRoom room;
        room.code = columnText(s, 0);
        room.seatCount = sqlite3_column_int(s, 1);
        room.lastActive = sqlite3_column_int64(s, 2);
        room.game = 0;
        byCode[room.code] = std::move(room);
    });
    each("SELECT code, seat, name, token FROM seats", [&](sqlite3_stmt* s) {
        const auto found = byCode.find(columnText(s, 0));
        const int seat = sqlite3_column_int(s, 1);
        if (found != byCode.end() && seat >= 1 && seat <= MaxSeats) {
            found->second.seats[static_cast<std::size_t>(seat)] = {columnText(s, 2),
                                                                    columnText(s, 3)};
        }
    });
    // The latest game of each room is its current one.
    each("SELECT code, game, seed FROM games ORDER BY code, game", [&](sqlite3_stmt* s) {
        const auto found = byCode.find(columnText(s, 0));
        if (found != byCode.end()) {
            found->second.game = sqlite3_column_int(s, 1);
            found->second.seed = std::bit_cast<std::uint64_t>(sqlite3_column_int64(s, 2));
        }
    });
    each("SELECT code, game, number, kind, value, at FROM moves ORDER BY code, game, number",
         [&](sqlite3_stmt* s) {
             const auto found = byCode.find(columnText(s, 0));
             if (found == byCode.end() || sqlite3_column_int(s, 1) != found->second.game) {
                 return;
             }
             StoredRoom& room = found->second;
             // Numbers run from 1 without a gap; a move after a gap could not
             // follow the ones before it.
             if (sqlite3_column_int(s, 2) != static_cast<int>(room.moves.size()) + 1) {
                 return;
             }
             room.moves.push_back({static_cast<MoveKind>(sqlite3_column_int(s, 3)),
                                   sqlite3_column_int(s, 4)});
             room.lastActive = std::max<std::int64_t>(room.lastActive, sqlite3_column_int64(s, 5));
         });
    for (auto& [code, room] : byCode) {
        if (room.game > 0) {
            rooms.push_back(std::move(room));
        }
    }
    return rooms;
}
