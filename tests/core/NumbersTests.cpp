// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "formats/Numbers.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

struct TextToIntCase
{
    std::string text;
    int expected;
};

class TextToIntReads : public ::testing::TestWithParam<TextToIntCase>
{
};

TEST_P(TextToIntReads, TheNumberAtTheStartOfTheText)
{
    EXPECT_EQ(TextToInt(GetParam().text), GetParam().expected) << "text: \"" << GetParam().text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextToIntReads,
    ::testing::Values(
        TextToIntCase{"0", 0}, TextToIntCase{"2000", 2000}, TextToIntCase{"007", 7},
        TextToIntCase{"-12", -12}, TextToIntCase{"+7", 7}, TextToIntCase{" \t+7", 7},
        TextToIntCase{"  -3", -3},
        // Hexadecimal after "$", either letter case, sign in front of it.
        TextToIntCase{"$ff", 255}, TextToIntCase{"$FF", 255}, TextToIntCase{"-$10", -16},
        TextToIntCase{"$1g", 1}, TextToIntCase{"$", 0}, TextToIntCase{"$-1", 0},
        // Binary after "%".
        TextToIntCase{"%101", 5}, TextToIntCase{"%102", 2}, TextToIntCase{"%", 0},
        // Hex letters are no decimal digits.
        TextToIntCase{"12ab", 12},
        // Whatever follows the number is ignored; no digits give 0.
        TextToIntCase{"-12abc", -12}, TextToIntCase{"5 6", 5}, TextToIntCase{"", 0},
        TextToIntCase{"x", 0}, TextToIntCase{"-", 0}, TextToIntCase{"+-1", 0},
        TextToIntCase{"\n5", 0}, TextToIntCase{"1.9", 1},
        // The ends of the 32-bit range and what lies beyond them wrap around.
        TextToIntCase{"2147483647", INT_MAX}, TextToIntCase{"-2147483648", INT_MIN},
        TextToIntCase{"2147483648", INT_MIN}, TextToIntCase{"4294967295", -1},
        TextToIntCase{"4294967296", 0}, TextToIntCase{"99999999999", 1215752191},
        TextToIntCase{"-99999999999", -1215752191}, TextToIntCase{"$FFFFFFFF", -1},
        TextToIntCase{"$1FFFFFFFF", -1}, TextToIntCase{"$80000000", INT_MIN},
        TextToIntCase{"%11111111111111111111111111111111", -1},
        TextToIntCase{std::string(5000, '0') + "42", 42}));

TEST(TextToInt, WrapsAVeryLongNumberLikeTheLastThirtyTwoBitsOfIt)
{
    // 10^40 and 10^41 are multiples of 2^32, so they wrap to 0 exactly.
    EXPECT_EQ(TextToInt("1" + std::string(40, '0')), 0);
    EXPECT_EQ(TextToInt("1" + std::string(40, '0') + "5"), 5);
    EXPECT_EQ(TextToInt("-1" + std::string(40, '0') + "5"), -5);
}

TEST(IntToText, WritesPlainDecimalDigits)
{
    EXPECT_EQ(IntToText(0), "0");
    EXPECT_EQ(IntToText(2000), "2000");
    EXPECT_EQ(IntToText(-7), "-7");
    EXPECT_EQ(IntToText(INT_MAX), "2147483647");
    EXPECT_EQ(IntToText(INT_MIN), "-2147483648");
}

TEST(IntToText, IsReadBackByTextToInt)
{
    for (int value : {0, 1, -1, 13, -450, 60000, INT_MAX, INT_MIN}) {
        EXPECT_EQ(TextToInt(IntToText(value)), value);
    }
}

} // namespace
