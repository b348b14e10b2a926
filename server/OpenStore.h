// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "server/RoomStore.h"

#include <cstddef>
#include <memory>
#include <string>

// The store a --database value names: a PostgreSQL connection URI
// (postgresql://… or postgres://…) or else the path of an SQLite file.
// Opened, with its tables made or upgraded; null with error set when it
// cannot be (unreachable, unreadable, of a newer version).
std::unique_ptr<RoomStore> OpenRoomStore(const std::string& database, bool fullSync,
                                         std::string& error);

struct StoreCopyCounts
{
    std::size_t rooms = 0;
    std::size_t moves = 0;
};

// Copies every record of from into to, as they are (rooms set aside as
// damaged too), in one transaction of to. Refuses, copying nothing, when to
// holds any of from's rooms already. False with error set when nothing was
// copied.
bool CopyRoomStore(RoomStore& from, RoomStore& to, StoreCopyCounts& counts, std::string& error);
