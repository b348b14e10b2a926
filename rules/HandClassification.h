// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <array>
#include <string>
#include <string_view>

class Dice;

// What five dice form. The codes are not in order of strength; the language
// file names each hand under "hands" followed by its code.
enum HandCode : int {
    Nothing = 0,
    FiveOfAKind = 1,
    FourOfAKind = 2,
    FullHouse = 3,
    Straight = 4,
    Trips = 5,
    TwoPair = 6,
    Pair = 7,
};

// How many dice show each face, in FaceTable order: entry i is the number of
// occurrences of FaceTable[i] in diceText, counted left to right without
// overlap. No face text occurs inside another and the characters 1 and 0 occur
// only in "10", so for a dice text that is the number of dice showing the face.
std::array<int, 6> FaceCounts(std::string_view diceText);
// The same counts for the current dice, equal to FaceCounts(dice.DiceText())
// but read from the dice's face indexes when they tell the whole text.
std::array<int, 6> FaceCounts(const Dice& dice);

// Classifies face counts in FaceTable order by the tests of ClassifyHandText.
HandCode ClassifyFaceCounts(const std::array<int, 6>& counts);

// Classifies a dice text (the faces joined, blanks adding nothing). The tests
// run in the order five of a kind, four of a kind, trips or full house,
// straight, two pair or pair, and the first that matches decides. Five of a
// kind needs five dice showing one face, so blank dice never make one.
HandCode ClassifyHandText(std::string_view diceText);

// Classifies the current dice.
HandCode ClassifyHand(const Dice& dice);

// The language key of a hand's name: "hands0" to "hands7".
std::string HandNameKey(int handCode);
