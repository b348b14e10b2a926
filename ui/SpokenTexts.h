// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <array>

class LanguageReader;
class QLabel;
class QPushButton;
class ScoreListView;
class TurnSequence;
struct ProgramState;

// What a screen reader speaks in the main window beyond the texts it shows:
// the names and descriptions of the controls, and the names of the dice, the
// labels and the score cells after what the game shows now. The main window
// builds the controls and keeps them; this only names them.
class SpokenTexts
{
public:
    // The main window's controls that speak. They live as long as the window.
    struct Controls
    {
        ScoreListView* scoreList = nullptr;
        QPushButton* rollButton = nullptr;
        QPushButton* holdAllButton = nullptr;
        QLabel* playerLabel = nullptr;
        QLabel* handLabel = nullptr;
        std::array<QPushButton*, 5> dieButtons{};
    };

    // The player names are read from state whenever the cells are named.
    explicit SpokenTexts(const ProgramState& state) : m_state(state) {}

    // Reads the spoken words, with the reading of the window's own texts so
    // that no extra opening of the language file is needed. Unlike the
    // visible texts, they keep their English words when a key is missing, also
    // after a language switch: a control without a spoken name is lost to a
    // screen reader.
    void readWords(const LanguageReader& texts);

    // Gives the controls whose spoken texts do not follow the game their
    // names and descriptions: the list, the buttons and the labels.
    void describeControls(const Controls& controls) const;

    // Names the dice, the labels and the score cells after what the game
    // shows now, touching only what differs: every change is announced.
    void show(const Controls& controls, const TurnSequence& game) const;

private:
    // The words no control shows, in the language of the window's texts.
    struct Words
    {
        QString die;
        QString held;
        QString blank;
        QString dieDescription;
        QString free;
        QString freeCellDescription;
        QString filledCellDescription;
        QString bonus;
        QString scoreList;
        QString scoreListDescription;
        QString toPlay;
        QString playerDescription;
        QString hand;
        QString noHand;
        QString handDescription;
        QString rollDescription;
        QString holdDescription;
    };

    const ProgramState& m_state;
    Words m_words;
};
