// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Fakes.h"
#include "rules/Dice.h"

#include <gtest/gtest.h>

namespace {

// Collects the faces of dice 1 to Count in die order; dice are numbered from 1, so die n lands at
// index n-1.
std::vector<std::string> faces(const Dice& dice)
{
    std::vector<std::string> result;
    for (int die = 1; die <= Dice::Count; ++die) {
        result.push_back(dice.face(die));
    }
    return result;
}

} // namespace

TEST(Dice, DrawFaceMapsEachOfSixOutcomesThroughTheFaceTable)
{
    // The scripted outcomes 0 to 5 are used up one per DrawFace, so the six draws show the face
    // table in outcome order.
    ScriptedRandom random{0, 1, 2, 3, 4, 5};
    Dice dice(random);
    std::vector<std::string> drawn;
    for (int i = 0; i < 6; ++i) {
        drawn.emplace_back(dice.DrawFace());
    }
    EXPECT_EQ(drawn, (std::vector<std::string>{"A", "K", "Q", "J", "10", "9"}));
    // Each draw asks for a maximum of 5, one entry per draw, matching the six outcomes the table
    // maps.
    EXPECT_EQ(random.maxima(), (std::vector<int>(6, 5)));
}

TEST(Dice, RollDrawsForUnheldDiceInDieOrderAndKeepsHeldFaces)
{
    ScriptedRandom random;
    // Five queued faces, one for each die of the first roll, when no die is held yet.
    random.pushFaces({"A", "K", "Q", "J", "10"});
    Dice dice(random);
    dice.RollDice();
    dice.setHeld(2, true);
    dice.setHeld(4, true);

    // Only dice 1, 3 and 5 are unheld now, so exactly three draws are taken, and they land on
    // those dice in that order.
    random.pushFaces({"9", "9", "9"});
    dice.RollDice();

    EXPECT_EQ(faces(dice), (std::vector<std::string>{"9", "K", "9", "J", "9"}));
    EXPECT_EQ(random.remaining(), 0u);
    // Eight draws in all: five for the first roll plus three for the second.
    EXPECT_EQ(random.maxima().size(), 8u);
}

TEST(Dice, RollWithAllDiceHeldDrawsNothing)
{
    ScriptedRandom random;
    Dice dice(random);
    // With every die held no draw is asked for, and the never-rolled faces stay blank, so the
    // joined text is empty.
    dice.setAllHeld(true);
    dice.RollDice();
    EXPECT_TRUE(random.maxima().empty());
    EXPECT_EQ(dice.DiceText(), "");
}

TEST(Dice, HeldBlankDieStaysBlankThroughRolls)
{
    ScriptedRandom random;
    random.pushFaces({"A", "A", "A", "A", "A", "A", "A", "A"});
    Dice dice(random);
    // Die 2 is held before any roll, so it keeps its blank face; two rolls of four unheld dice
    // take all eight queued faces, and the blank adds nothing to the text.
    dice.toggleHeld(2);
    dice.RollDice();
    dice.RollDice();
    EXPECT_EQ(dice.face(2), "");
    EXPECT_EQ(dice.DiceText(), "AAAA");
}

TEST(Dice, ClearReleasesAndBlanksEveryDie)
{
    ScriptedRandom random;
    random.pushFaces({"A", "K", "Q", "J", "10"});
    Dice dice(random);
    dice.RollDice();
    dice.setHeld(3, true);
    // One call both releases the hold on die 3 and blanks every face the roll set.
    dice.ClearDice();
    for (int die = 1; die <= Dice::Count; ++die) {
        EXPECT_FALSE(dice.isHeld(die)) << die;
        EXPECT_EQ(dice.face(die), "") << die;
    }
}

TEST(Dice, DiceTextJoinsFacesWithoutSeparator)
{
    struct Case
    {
        std::vector<std::string> faces;
        std::string text;
    };
    // Faces are joined with no separator, so a "10" adds two characters and a blank adds none.
    const Case cases[] = {
        {{"A", "10", "9", "10", "K"}, "A10910K"},
        {{"10", "10", "10", "10", "10"}, "1010101010"},
        {{"9", "10", "10", "10", "10"}, "910101010"},
        {{"A", "", "A", "A", "A"}, "AAAA"},
        {{"", "", "", "", ""}, ""},
    };
    ScriptedRandom random;
    for (const Case& c : cases) {
        // A fresh Dice for each case; setFace takes no draws, so one empty ScriptedRandom serves
        // them all.
        Dice dice(random);
        for (int die = 1; die <= Dice::Count; ++die) {
            dice.setFace(die, c.faces[die - 1]);
        }
        EXPECT_EQ(dice.DiceText(), c.text);
    }
}

TEST(Dice, SetAllHeldOverwritesSingleHolds)
{
    ScriptedRandom random;
    Dice dice(random);
    dice.setHeld(1, true);
    dice.setAllHeld(false);
    dice.setHeld(3, true);
    dice.setAllHeld(true);
    for (int die = 1; die <= Dice::Count; ++die) {
        EXPECT_TRUE(dice.isHeld(die));
    }
}

TEST(Dice, EveryChangeIsReported)
{
    ScriptedRandom random;
    // The five faces serve the one RollDice among the changes; the other changes take no draws.
    random.pushFaces({"A", "K", "Q", "J", "10"});
    Dice dice(random);
    int reports = 0;
    // The listener only counts calls; a change may report more than once, so each step checks that
    // the count grew rather than that it grew by one.
    dice.setChangeListener([&] { ++reports; });
    const std::function<void()> changes[] = {
        [&] { dice.RollDice(); },       [&] { dice.toggleHeld(1); },
        [&] { dice.setAllHeld(true); }, [&] { dice.setFace(2, "9"); },
        [&] { dice.ClearDice(); },
    };
    for (const auto& change : changes) {
        const int before = reports;
        change();
        EXPECT_GT(reports, before);
    }
}
