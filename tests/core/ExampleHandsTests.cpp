// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "computer/ExampleHands.h"

#include "Fakes.h"
#include "rules/Dice.h"
#include "rules/HandClassification.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The number of dice in an example: a "10" is one die of two characters.
int dieCount(std::string_view text)
{
    // Each step over a "10" moves two characters and over any other character one, so "J10Q1010"
    // counts J, 10, Q, 10, 10 as five dice.
    int dice = 0;
    for (std::size_t at = 0; at < text.size(); ++dice) {
        // compare with a count of 2 takes fewer characters at the end of the text, so a lone last
        // "1" differs from "10" and moves by one.
        at += text.compare(at, 2, "10") == 0 ? 2 : 1;
    }
    return dice;
}

// Collects the five shown faces in die order for comparison with an expected list.
std::vector<std::string> faces(const Dice& dice)
{
    std::vector<std::string> shown;
    for (int die = 1; die <= Dice::Count; ++die) {
        shown.push_back(dice.face(die));
    }
    return shown;
}

} // namespace

TEST(ExampleHands, EveryExampleIsFiveDiceOfItsRowsHand)
{
    // Rows 1 to 7 each hold five examples in columns 0 to 4 that classify to the row's own code,
    // and column 5 of each is empty.
    for (int code = 1; code <= 7; ++code) {
        for (int column = 0; column < 5; ++column) {
            std::string_view example = ExampleHands[code][column];
            SCOPED_TRACE(std::string(example));
            EXPECT_EQ(dieCount(example), 5);
            EXPECT_EQ(ClassifyHandText(example), code);
        }
        EXPECT_TRUE(ExampleHands[code][5].empty());
    }
    // Row 0 holds no example at all: every entry in it is empty.
    for (std::string_view example : ExampleHands[0]) {
        EXPECT_TRUE(example.empty());
    }
}

TEST(ExampleHands, ImproveHandMapsTheDrawsByTheFirstRuleThatApplies)
{
    struct Case
    {
        int in;
        int a, b, c;
        int out;
    };
    // Each case gives the input code, the three scripted draws and the expected code; for a Pair,
    // a 0 in any one of the three draws gives Trips, while 1, 2, 3 leaves the Pair.
    const Case cases[] = {
        {Nothing, 0, 3, 3, Straight},      {Nothing, 1, 0, 0, Nothing},
        {FiveOfAKind, 0, 0, 0, FiveOfAKind}, {FourOfAKind, 0, 5, 5, FiveOfAKind},
        {FourOfAKind, 2, 0, 0, FourOfAKind}, {FullHouse, 0, 0, 0, FullHouse},
        {Straight, 0, 0, 0, Straight},       {Trips, 0, 0, 4, FiveOfAKind},
        {Trips, 0, 3, 0, FourOfAKind},       {Trips, 3, 0, 0, FourOfAKind},
        {Trips, 1, 2, 0, FullHouse},         {Trips, 1, 2, 3, Trips},
        {TwoPair, 0, 4, 4, FullHouse},       {TwoPair, 5, 0, 0, TwoPair},
        {Pair, 0, 1, 1, Trips},              {Pair, 1, 0, 1, Trips},
        {Pair, 1, 1, 0, Trips},              {Pair, 1, 2, 3, Pair},
    };
    for (const Case& c : cases) {
        // Labels each failure with the input code and the three draws, since all cases share one
        // loop.
        SCOPED_TRACE(testing::Message() << c.in << " with " << c.a << c.b << c.c);
        ScriptedRandom random{c.a, c.b, c.c};
        EXPECT_EQ(ImproveHand(c.in, random), c.out);
        // All three draws are taken whatever the hand, each from 0 to 5.
        EXPECT_EQ(random.remaining(), 0u);
        EXPECT_EQ(random.maxima(), (std::vector<int>{5, 5, 5}));
    }
}

TEST(ExampleHands, ImproveHandNeverLowersAHandNorTurnsItIntoAnotherKind)
{
    // Every draw combination: the reachable codes per input are exactly those
    // of the improvement table.
    const std::map<int, std::set<int>> reachable = {
        {Nothing, {Nothing, Straight}},
        {FiveOfAKind, {FiveOfAKind}},
        {FourOfAKind, {FourOfAKind, FiveOfAKind}},
        {FullHouse, {FullHouse}},
        {Straight, {Straight}},
        {Trips, {Trips, FullHouse, FourOfAKind, FiveOfAKind}},
        {TwoPair, {TwoPair, FullHouse}},
        {Pair, {Pair, Trips}},
    };
    // All 216 triples of draws from 0 to 5 are tried for each input; comparing whole sets demands
    // that every allowed code is reached and no other.
    for (const auto& [in, allowed] : reachable) {
        std::set<int> seen;
        for (int a = 0; a < 6; ++a) {
            for (int b = 0; b < 6; ++b) {
                for (int c = 0; c < 6; ++c) {
                    ScriptedRandom random{a, b, c};
                    seen.insert(ImproveHand(in, random));
                }
            }
        }
        EXPECT_EQ(seen, allowed) << "from " << in;
    }
}

TEST(ExampleHands, PickExampleHandTakesOneDrawFromZeroToFour)
{
    // For every code 0 to 7, a scripted draw k from 0 to 4 picks column k of that code's row, with
    // one draw of maximum 4, so column 5 is never chosen.
    for (int code = 0; code <= 7; ++code) {
        for (int k = 0; k < 5; ++k) {
            ScriptedRandom random{k};
            EXPECT_EQ(PickExampleHand(code, random), ExampleHands[code][k]);
            EXPECT_EQ(random.maxima(), std::vector<int>{4});
        }
    }
}

TEST(ExampleHands, ShowExampleHandPutsTheFacesOnTheDiceInOrder)
{
    struct Case
    {
        std::string_view text;
        std::vector<std::string> faces;
    };
    // Texts split into faces with "10" read as one face; a text shorter than five dice blanks the
    // dice it doesn't reach, as "" and "KK" show.
    const Case cases[] = {
        {"10101010A", {"10", "10", "10", "10", "A"}},
        {"910A9A", {"9", "10", "A", "9", "A"}},
        {"J10Q1010", {"J", "10", "Q", "10", "10"}},
        {"", {"", "", "", "", ""}},
        {"KK", {"K", "K", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        ScriptedRandom random;
        Dice dice(random);
        for (int die = 1; die <= Dice::Count; ++die) {
            // Every die starts as "Q", so a blank in the result proves ShowExampleHand overwrote
            // it.
            dice.setFace(die, "Q");
        }
        // Die 2 is held, yet its face still changes, e.g. to "10" for "910A9A".
        dice.setHeld(2, true);
        ShowExampleHand(c.text, dice);
        EXPECT_EQ(faces(dice), c.faces);
        // The held flags are left as they were.
        EXPECT_TRUE(dice.isHeld(2));
        EXPECT_FALSE(dice.isHeld(1));
    }
}
