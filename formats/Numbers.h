// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <string_view>

// The one rule each way between integers and texts. Settings, the typed number
// of players and the score cells all go through these two functions.

// Decimal digits without leading zeros, "-" in front of a negative number.
std::string IntToText(int value);

// Skips spaces and tabs, takes an optional "-" or "+", then reads hexadecimal
// digits after "$", binary digits after "%", decimal digits otherwise, and stops
// at the first character that does not fit. No digits give 0. Digits beyond the
// range of a 32-bit signed integer wrap around (two's complement), and whatever
// follows the number is ignored.
int TextToInt(std::string_view text);
