// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/OpenStore.h"

#include "server/PostgresRoomStore.h"
#include "server/SqliteRoomStore.h"

// Chooses the store by the value's form alone: a PostgreSQL URI opens a PostgresRoomStore, and
// anything else is opened as an SQLite path. fullSync reaches only the SQLite store.
std::unique_ptr<RoomStore> OpenRoomStore(const std::string& database, bool fullSync,
                                         std::string& error)
{
    if (PostgresRoomStore::isUri(database)) {
        auto store = std::make_unique<PostgresRoomStore>();
        if (!store->open(database)) {
            error = store->error();
            return nullptr;
        }
        return store;
    }
    auto store = std::make_unique<SqliteRoomStore>();
    if (!store->open(database, fullSync)) {
        error = store->error();
        return nullptr;
    }
    return store;
}

bool CopyRoomStore(RoomStore& from, RoomStore& to, StoreCopyCounts& counts, std::string& error)
{
    // The counts are reset first and set only after both the read and the write succeed, so any
    // failure leaves them at zero.
    counts = {};
    StoreRecords records;
    if (!from.readRecords(records, error)) {
        return false;
    }
    if (!to.addRecords(records, error)) {
        return false;
    }
    counts.rooms = records.rooms.size();
    counts.moves = records.moves.size();
    return true;
}
