// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "rules/Dice.h"
#include "rules/ScoreSheet.h"

#include <array>
#include <functional>
#include <string>

class GameHost;
class RandomSource;
class TextSource;
struct ProgramState;

// One game from the first roll to the announcement: the dice, the score sheet,
// whose turn it is, and the state of every control the main window shows. The
// window only shows this model and reports input to it; every change is
// reported to the change listener at once, so a view bound to it is never
// behind, also while the computer's hand is on show during the pause.
//
// Players, mode, entry counts and settings live in the program-wide state and
// are read from there; a new game builds a new TurnSequence after the entry
// counts were set to 0.
class TurnSequence
{
public:
    TurnSequence(ProgramState& state, RandomSource& random, TextSource& texts, GameHost& host);
    // The dice and the sheet report their changes to this object, so it stays
    // where it was built.
    TurnSequence(const TurnSequence&) = delete;
    TurnSequence& operator=(const TurnSequence&) = delete;

    const Dice& dice() const { return m_dice; }
    const ScoreSheet& sheet() const { return m_sheet; }

    int CurrentPlayer() const { return m_currentPlayer; }
    int RollCount() const { return m_rollCount; }

    // The controls' states, as the main window shows them.
    bool rollEnabled() const { return m_rollEnabled; }
    bool holdAllEnabled() const { return m_holdAllEnabled; }
    bool holdAllPressed() const { return m_holdAllPressed; }
    bool scoreListEnabled() const { return m_scoreListEnabled; }
    const std::string& playerLabel() const { return m_playerLabel; }
    const std::string& handLabel() const { return m_handLabel; }

    // Row labels live in column 0 of the sheet; the window sets them when it is
    // built and again at a language switch.
    void setRowLabel(int row, std::string text);

    // A press of a die button: the die's held flag flips. Die buttons are never
    // disabled, so this works at any time.
    void toggleDie(int die);
    // A press of the roll button (ignored while the button is disabled).
    void rollStep();
    // A press of the hold-all button, which is now pressed or released (ignored
    // while the button is disabled).
    void holdAllStep(bool pressed);
    // A left click on the score list with row selected (-1 for none): enters
    // the dice in the current player's cell of that row if it is free, then
    // hands the turn on. Returns whether a cell was filled.
    bool chooseRow(int row);

    // Ends the current player's rolling with these faces (FaceTable indexes
    // of dice 1 to 5) on the dice, none held, as a second roll would: the
    // roll sound, the hand's name, and the list open for a choice. The online
    // server shows a computer's turn this way, rolled on dice of its own, and
    // then makes its choice through chooseRow().
    void showRolledFaces(const std::array<int, Dice::Count>& faces);

    // Hand-over after a filled cell: bonus, total, count, rotation, clearing,
    // the end test and, against the computer, the computer's whole turn.
    void FinishTurn();
    // Announces the winner or a tie once every player has filled 13 rows.
    void CheckGameEnd();

    void setChangeListener(std::function<void()> listener) { m_changed = std::move(listener); }

private:
    int nextPlayer(int player) const;
    void notify();

    ProgramState& m_state;
    RandomSource& m_random;
    TextSource& m_texts;
    GameHost& m_host;
    Dice m_dice;
    ScoreSheet m_sheet;
    int m_currentPlayer = 1;
    int m_rollCount = 0;
    bool m_rollEnabled = true;
    bool m_holdAllEnabled = false;
    bool m_holdAllPressed = false;
    bool m_scoreListEnabled = false;
    std::string m_playerLabel;
    std::string m_handLabel;
    std::function<void()> m_changed;
};

// The winner of a game whose sheet is complete: the slot from 1 to playerCount
// with the highest total, or 0 for a tie, when two or more players share the
// highest total. The end-of-game announcement and the online game's result
// both come from here.
int GameWinner(const ScoreSheet& sheet, int playerCount);
