// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "formats/Numbers.h"

#include <cstdint>

std::string IntToText(int value)
{
    return std::to_string(value);
}

namespace {

// The value of one digit in the given base, or -1 when the character is no
// digit of that base.
int digitValue(char c, unsigned base)
{
    int value = -1;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    }
    return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

} // namespace

int TextToInt(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        negative = text[pos] == '-';
        ++pos;
    }
    unsigned base = 10;
    if (pos < text.size() && text[pos] == '$') {
        base = 16;
        ++pos;
    } else if (pos < text.size() && text[pos] == '%') {
        base = 2;
        ++pos;
    }
    // Unsigned 32-bit arithmetic wraps by definition, which gives the two's
    // complement wrap of overlong numbers without any overflow.
    std::uint32_t result = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = digitValue(text[pos], base);
        if (digit < 0) {
            break;
        }
        result = result * base + static_cast<std::uint32_t>(digit);
    }
    if (negative) {
        result = 0u - result;
    }
    // Since C++20 the conversion to a signed type is defined modulo 2^32.
    return static_cast<std::int32_t>(result);
}
