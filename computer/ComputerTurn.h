// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>

class Dice;
class RandomSource;
class ScoreSheet;
class TextSource;

// The column the computer fills: that of player slot 2.
inline constexpr int ComputerColumn = 2;

// One hand row the computer tries, with the points it writes there.
struct EntryPlanStep
{
    int row;
    int points;
};

// For a hand code, the hand rows that accept it, highest row first; empty for
// code 0.
std::span<const EntryPlanStep> EntryPlan(int handCode);

// Writes points into a free cell of the computer's column and marks it used;
// false, changing nothing, when the cell is used.
bool TryComputerEntry(ScoreSheet& sheet, int row, int points);

// Writes 0 into the first free row from 13 down to 7, then from 5 down to 0.
bool ScratchComputerEntry(ScoreSheet& sheet);

// Plays one whole computer turn: rolls (again while the hand is nothing),
// improves the hand when strongerCPU is 1, shows the hand's name through
// showHandName, and makes exactly one entry in column 2. A hand name missing
// from the language file is taken from handNames, indexed by hand code. It
// changes no entry count, bonus, total, player or button state.
void ComputerTurn(Dice& dice, ScoreSheet& sheet, int strongerCPU,
                  const std::array<std::string, 8>& handNames, RandomSource& random,
                  TextSource& texts, const std::function<void(const std::string&)>& showHandName);
