// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "computer/ExampleHands.h"

#include "rules/Dice.h"
#include "rules/HandClassification.h"
#include "rules/RandomSource.h"

const std::array<std::array<std::string_view, 6>, 8> ExampleHands = {{
    {"", "", "", "", "", ""},
    {"99999", "AAAAA", "KKKKK", "QQQQQ", "JJJJJ", ""},
    {"JQJJJ", "AAAJA", "KK10KK", "9QQQQ", "10101010A", ""},
    {"A101010A", "QJJQQ", "9A9AA", "K10KK10", "J99JJ", ""},
    {"JQAK10", "QJK109", "AJKQ10", "9K10QJ", "9Q10JK", ""},
    {"KJJAJ", "9A9K9", "J10Q1010", "QQQAK", "9KKAK", ""},
    {"JK10J10", "JQJAQ", "QQKK10", "910A9A", "1010QQK", ""},
    {"A10QAJ", "KK10QA", "K10QQJ", "9J10JQ", "Q10JKK", ""},
}};

int ImproveHand(int handCode, RandomSource& random)
{
    // The three draws are taken on every call, so the sequence of the shared
    // random source does not depend on the hand being improved.
    const int a = random.uniform(5);
    const int b = random.uniform(5);
    const int c = random.uniform(5);

    switch (handCode) {
    case Nothing:
        return a == 0 ? Straight : Nothing;
    case FourOfAKind:
        return a == 0 ? FiveOfAKind : FourOfAKind;
    case Trips:
        if (a == 0 && b == 0) {
            return FiveOfAKind;
        }
        if (a == 0 || b == 0) {
            return FourOfAKind;
        }
        if (c == 0) {
            return FullHouse;
        }
        return Trips;
    case TwoPair:
        return a == 0 ? FullHouse : TwoPair;
    case Pair:
        return (a == 0 || b == 0 || c == 0) ? Trips : Pair;
    default:
        // Five of a kind, full house and a straight stay as they are.
        return handCode;
    }
}

std::string PickExampleHand(int handCode, RandomSource& random)
{
    const int k = random.uniform(4);
    // Codes come from the classification and the improvement and are always
    // 0 to 7; anything else gives the empty example rather than a bad read.
    if (handCode < 0 || handCode >= static_cast<int>(ExampleHands.size())) {
        return {};
    }
    return std::string(ExampleHands[handCode][k]);
}

void ShowExampleHand(std::string_view diceText, Dice& dice)
{
    // Walk the text die by die: a "10" is one die of two characters, every
    // other face one character.
    std::size_t pos = 0;
    for (int die = 1; die <= Dice::Count; ++die) {
        std::string_view face;
        if (pos < diceText.size()) {
            if (diceText.compare(pos, 2, "10") == 0) {
                face = diceText.substr(pos, 2);
                pos += 2;
            } else {
                face = diceText.substr(pos, 1);
                pos += 1;
            }
        }
        dice.setFace(die, face);
    }
}
