// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <array>
#include <string>
#include <string_view>

class Dice;
class RandomSource;

// Five example dice texts for each hand code 1 to 7 (columns 0 to 4); row 0
// and column 5 are empty. Every example is five dice and classifies as its row.
extern const std::array<std::array<std::string_view, 6>, 8> ExampleHands;

// Raises a hand code by chance and never lowers it. Always draws three values
// from 0 to 5, whatever the code.
int ImproveHand(int handCode, RandomSource& random);

// One of the five examples of the code, drawn from 0 to 4; empty for code 0.
std::string PickExampleHand(int handCode, RandomSource& random);

// Puts the example's faces on dice 1 to 5 in order; a shorter text blanks the
// remaining dice. Held flags are left alone.
void ShowExampleHand(std::string_view diceText, Dice& dice);
