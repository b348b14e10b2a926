// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A headless game against the computer for the benchmarks and the simulator:
// the human side is an automatic player that goes through the same turn
// sequence as a person at the window would.

#include "game/GameHost.h"
#include "game/ProgramState.h"
#include "game/TurnSequence.h"
#include "rules/Dice.h"
#include "rules/HandClassification.h"
#include "rules/ScoreSheet.h"
#include "rules/TextSource.h"

#include <array>
#include <string>

namespace autoplay {

// No sound, no pause, and the announcement is only remembered.
class QuietHost : public GameHost
{
public:
    void playRollSound() override {}
    void pause(int) override {}
    void announce(const std::string& message) override { lastMessage = message; }

    std::string lastMessage;
};

// A language file without keys: every text is its built-in default.
class BuiltInTexts : public TextSource
{
public:
    std::string text(std::string_view, std::string_view fallback) override
    {
        return std::string(fallback);
    }
};

// The rows a player may fill, in the order the automatic player prefers them
// on equal points: a hand that scores nothing is given up from 5 of a Kind
// down before a face row.
inline constexpr std::array<int, 13> ChoiceOrder = {13, 12, 11, 10, 9, 8, 7, 5, 4, 3, 2, 1, 0};

// One human turn: roll, hold the dice of the most common face, roll again and
// fill the free row of the player's column that scores most.
inline void playAutomaticTurn(TurnSequence& game)
{
    const Dice& dice = game.dice();

    game.rollStep();

    std::array<int, 6> counts = FaceCounts(dice);
    int keep = 0;
    for (int face = 1; face < 6; ++face) {
        if (counts[face] > counts[keep]) {
            keep = face;
        }
    }
    if (counts[keep] > 1) {
        for (int die = 1; die <= Dice::Count; ++die) {
            if (dice.faceIndex(die) == keep) {
                game.toggleDie(die);
            }
        }
    }

    game.rollStep();

    counts = FaceCounts(dice);
    const int handCode = ClassifyFaceCounts(counts);
    const int player = game.CurrentPlayer();
    int bestRow = -1;
    int bestPoints = -1;
    for (int row : ChoiceOrder) {
        if (game.sheet().isUsed(row, player)) {
            continue;
        }
        // Face row r counts the face at index 5 - r of FaceTable.
        const int points = row <= AcesRow ? counts[AcesRow - row] : HandRowPoints(row, handCode);
        if (points > bestPoints) {
            bestPoints = points;
            bestRow = row;
        }
    }
    game.chooseRow(bestRow);
}

// Plays one whole game against the computer, 13 entries on each side.
inline void playGameAgainstComputer(TurnSequence& game)
{
    for (int turn = 0; turn < 13; ++turn) {
        playAutomaticTurn(game);
    }
}

// The program-wide state of a run against the computer.
inline ProgramState stateAgainstComputer(int strongerCPU)
{
    ProgramState state;
    state.gameMode = AgainstComputer;
    state.playerCount = 2;
    state.playerNames[1] = "Player";
    state.playerNames[ComputerSlot] = ComputerName;
    state.settings.strongerCPU = strongerCPU;
    return state;
}

} // namespace autoplay
