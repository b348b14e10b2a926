// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "game/TurnSequence.h"

#include "computer/ComputerTurn.h"
#include "game/GameHost.h"
#include "game/ProgramState.h"
#include "game/Settings.h"
#include "rules/HandClassification.h"
#include "rules/RandomSource.h"
#include "rules/TextSource.h"

// The sheet is sized from playerCount here, so the player count must already be set in the
// program-wide state when a game is built. The first label names slot 1, whose turn
// m_currentPlayer starts with.
TurnSequence::TurnSequence(ProgramState& state, RandomSource& random, TextSource& texts,
                           GameHost& host)
    : m_state(state),
      m_random(random),
      m_texts(texts),
      m_host(host),
      m_dice(random),
      m_sheet(state.playerCount),
      m_playerLabel(state.playerNames[1])
{
    // Both lambdas hold this. notify() passes every change in the dice or the sheet on to whatever
    // listener is set later, and does nothing while none is set.
    m_dice.setChangeListener([this] { notify(); });
    m_sheet.setChangeListener([this] { notify(); });
}

void TurnSequence::setRowLabel(int row, std::string text)
{
    if (row < 0 || row >= ScoreRowCount) {
        return;
    }
    m_sheet.setText(row, 0, std::move(text));
}

void TurnSequence::toggleDie(int die)
{
    if (die < 1 || die > Dice::Count) {
        return;
    }
    m_dice.toggleHeld(die);
}

void TurnSequence::rollStep()
{
    if (!m_rollEnabled) {
        return;
    }
    if (m_state.settings.sound == 0) {
        m_host.playRollSound();
    }
    // Hold-all is enabled and reported before the dice change. It stays open between the first and
    // the second roll.
    m_holdAllEnabled = true;
    notify();

    m_dice.RollDice();
    ++m_rollCount;
    // A turn has two rolls. The second one names the hand, closes rolling and hold-all, opens the
    // score list, and resets the count to 0 for the next player.
    if (m_rollCount == 2) {
        m_handLabel = HandNameText(m_dice, m_texts);
        m_rollEnabled = false;
        m_scoreListEnabled = true;
        m_holdAllEnabled = false;
        m_sheet.RemarkFilledCells(m_currentPlayer);
        m_rollCount = 0;
    }
    notify();
}

void TurnSequence::showRolledFaces(const std::array<int, Dice::Count>& faces)
{
    if (m_state.settings.sound == 0) {
        m_host.playRollSound();
    }
    for (int die = 1; die <= Dice::Count; ++die) {
        const int face = faces[static_cast<std::size_t>(die - 1)];
        m_dice.setHeld(die, false);
        // A face index outside FaceTable shows an empty face instead of reading past the table.
        m_dice.setFace(die, face >= 0 && face < static_cast<int>(FaceTable.size())
                                ? FaceTable[static_cast<std::size_t>(face)]
                                : std::string_view());
    }
    m_handLabel = HandNameText(m_dice, m_texts);
    m_rollCount = 0;
    m_rollEnabled = false;
    m_holdAllEnabled = false;
    m_holdAllPressed = false;
    m_scoreListEnabled = true;
    m_sheet.RemarkFilledCells(m_currentPlayer);
    notify();
}

void TurnSequence::holdAllStep(bool pressed)
{
    if (!m_holdAllEnabled) {
        return;
    }
    m_holdAllPressed = pressed;
    m_dice.setAllHeld(pressed);
    notify();
}

bool TurnSequence::chooseRow(int row)
{
    // No selected row, a row outside the sheet, a list that is not yet open for
    // a choice and a used cell all leave the turn where it is.
    if (!m_scoreListEnabled || row < 0 || row >= ScoreRowCount) {
        return false;
    }
    // EnterScore() decides whether the cell is free; only a filled cell hands the turn on.
    if (!m_sheet.EnterScore(row, m_currentPlayer, m_dice)) {
        return false;
    }
    FinishTurn();
    return true;
}

void TurnSequence::FinishTurn()
{
    // The player who just scored is kept before m_currentPlayer moves on, because the bonus, the
    // total and the entry count all belong to that player.
    const int player = m_currentPlayer;

    m_scoreListEnabled = false;
    notify();
    m_sheet.ApplyBonus(player);
    m_sheet.UpdateTotal(player);
    ++m_state.entryCount[player];

    m_currentPlayer = nextPlayer(player);
    m_playerLabel = m_state.playerNames[m_currentPlayer];
    m_handLabel.clear();
    notify();
    m_dice.ClearDice();
    CheckGameEnd();

    // Against the computer, the label shows the name from slot 2, and the computer's whole turn
    // runs here, inside the human's hand-over. Each hand name it reports is shown through the
    // callback at once.
    if (m_state.gameMode == AgainstComputer) {
        m_playerLabel = m_state.playerNames[ComputerSlot];
        notify();
        ComputerTurn(m_dice, m_sheet, m_state.settings.strongerCPU, m_state.handNames, m_random,
                     m_texts, [this](const std::string& handName) {
                         m_handLabel = handName;
                         notify();
                     });
        // The computer's dice and hand name stay on show during the pause.
        m_host.pause(PauseMilliseconds(m_state.settings.delay));
        // Afterwards the turn goes straight back to slot 1. The computer's count, bonus and total
        // are then kept for slot 2, in the same steps as for a human.
        m_currentPlayer = 1;
        ++m_state.entryCount[ComputerSlot];
        m_sheet.ApplyBonus(ComputerSlot);
        m_sheet.UpdateTotal(ComputerSlot);
        m_handLabel.clear();
        m_playerLabel = m_state.playerNames[1];
        notify();
        m_dice.ClearDice();
        CheckGameEnd();
    }

    // Whoever plays next starts with rolling open and hold-all released; hold-all stays disabled
    // until the first roll.
    m_rollEnabled = true;
    m_holdAllPressed = false;
    m_holdAllEnabled = false;
    notify();
}

void TurnSequence::CheckGameEnd()
{
    const int players = m_state.playerCount;
    // With no players, the average below would divide by zero.
    if (players <= 0) {
        return;
    }
    int entries = 0;
    for (int p = 1; p <= players; ++p) {
        entries += m_state.entryCount[p];
    }
    // The test is on the integer average of the entries. With 2 players and 26 entries, 26 / 2 is
    // 13, and the game ends.
    if (entries / players != 13) {
        return;
    }

    const int winner = GameWinner(m_sheet, players);
    std::string message;
    // GameWinner() gives 0 for a tie.
    if (winner == 0) {
        message = m_texts.text("tie", "");
    } else {
        message = m_state.playerNames[winner] + " " + m_texts.text("win", "");
    }
    m_host.announce(message);
}

int TurnSequence::nextPlayer(int player) const
{
    // 1 is followed by 2, and so on up to the last player, who is followed by 1.
    return (player >= 1 && player < m_state.playerCount) ? player + 1 : 1;
}

void TurnSequence::notify()
{
    // An empty listener is skipped, so changes made before setChangeListener() reach no one.
    if (m_changed) {
        m_changed();
    }
}

int GameWinner(const ScoreSheet& sheet, int playerCount)
{
    // A later equal total makes a tie; a later higher total clears it.
    int best = -1;
    // Because best starts at -1, slot 1's total always takes the lead first.
    int winner = 0;
    bool tie = false;
    // Traced with the totals 200, 250, 250: slot 2 takes the lead, slot 3 equals it, and the
    // result is 0. With 250, 250, 300, the tie from slot 2 is cleared by slot 3, which wins.
    for (int p = 1; p <= playerCount; ++p) {
        const int total = sheet.value(TotalRow, p);
        if (total == best) {
            tie = true;
        }
        if (total > best) {
            best = total;
            winner = p;
            tie = false;
        }
    }
    return tie ? 0 : winner;
}
