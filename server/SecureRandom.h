// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Secrets and seeds from the system's secure random source (getrandom). No
// player can predict a room's code, a seat's token or a game's dice from what
// the server has sent before.

// Fills size bytes; false when the system gave none (the caller refuses what
// it was about to do rather than fall back to a weak source).
bool SecureBytes(void* data, std::size_t size);

// A room's code: 13 decimal digits, about 43 bits.
inline constexpr std::size_t RoomCodeLength = 13;
// Empty when the secure source failed.
std::string NewRoomCode();

// A seat's token: 32 lowercase hexadecimal digits, 128 bits.
inline constexpr std::size_t SeatTokenLength = 32;
// Empty when the secure source failed.
std::string NewSeatToken();

// A game's seed for its dice; false when the secure source failed.
bool NewGameSeed(std::uint64_t& seed);
