// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Fuzzes the number rule with arbitrary texts. Whatever the text:
//
// - TextToInt reads it without undefined behaviour (an overlong number wraps,
//   it never overflows);
// - the number it gives survives the way through text and back:
//   TextToInt(IntToText(n)) is n, so IntToText(TextToInt(IntToText(n))) is
//   IntToText(n);
// - blanks in front change nothing, and a "-" in front of a text that starts
//   with a digit or a base sign gives the negated number (wrapping as well).
// The input's first four bytes also form a number of their own for the way
// from number to text and back.

#include "formats/Numbers.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what, std::string_view text)
{
    std::fprintf(stderr, "numbers fuzzer: %s (text of %zu bytes)\n", what, text.size());
    std::abort();
}

void checkRoundTrip(int number)
{
    const std::string text = IntToText(number);
    if (TextToInt(text) != number) {
        fail("TextToInt does not read back what IntToText wrote", text);
    }
    if (IntToText(TextToInt(text)) != text) {
        fail("the text of a number changes on its way through TextToInt", text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int number = TextToInt(text);
    checkRoundTrip(number);

    if (TextToInt(" \t " + std::string(text)) != number) {
        fail("leading blanks change the number", text);
    }
    const bool startsWithDigitOrBase =
        !text.empty() && ((text.front() >= '0' && text.front() <= '9') || text.front() == '$' || text.front() == '%');
    if (startsWithDigitOrBase) {
        const auto negated = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(number));
        if (TextToInt("-" + std::string(text)) != negated) {
            fail("a minus in front does not negate the number", text);
        }
        if (TextToInt("+" + std::string(text)) != number) {
            fail("a plus in front changes the number", text);
        }
    }

    if (size >= sizeof(std::int32_t)) {
        std::int32_t raw = 0;
        std::memcpy(&raw, data, sizeof raw);
        checkRoundTrip(raw);
    }
    return 0;
}
