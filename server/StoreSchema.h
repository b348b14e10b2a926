// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The versions of the stores' tables. A store records its version in a table
// schema_version of one row; a server makes the tables of version 1 in an
// empty database and takes any older database to its own version one step at
// a time, each step in the same transaction as the version's new number. A
// database of a newer version than StoreSchemaVersion belongs to a newer
// server: it is refused and left as it is.
//
//   1  rooms (code, seats, active), seats (code, seat, name, token),
//      games (code, game, seed), moves (code, game, number, kind, value, at)
//   2  seats.computer: the computer's level that plays the seat, 0 for none
//   3  rooms.away: the room's away time in seconds
//
// A database from before schema_version existed is of version 1, 2 or 3 by
// the columns it has.

#include <array>

constexpr int StoreSchemaVersion = 3;

struct StoreSchemaStep
{
    int to;          // the version this step makes
    const char* sql; // the same text for SQLite and PostgreSQL
};

// Each column is added with the value every older row meant.
constexpr std::array<StoreSchemaStep, 2> StoreSchemaSteps{{
    {2, "ALTER TABLE seats ADD COLUMN computer INTEGER NOT NULL DEFAULT 0"},
    {3, "ALTER TABLE rooms ADD COLUMN away INTEGER NOT NULL DEFAULT 120"},
}};

// The version of a database without schema_version, by its columns: 0 when
// it has no rooms table (nothing is there yet).
constexpr int StoreSchemaVersionOf(bool hasRooms, bool hasComputer, bool hasAway)
{
    if (!hasRooms) {
        return 0;
    }
    if (!hasComputer) {
        return 1;
    }
    return hasAway ? 3 : 2;
}
