// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/SpokenTexts.h"

#include "game/LanguageTexts.h"
#include "game/ProgramState.h"
#include "game/TurnSequence.h"
#include "ui/ScoreListView.h"
#include "ui/WidgetHelpers.h"

#include <QLabel>
#include <QPushButton>

void SpokenTexts::readWords(const LanguageReader& texts)
{
    const auto word = [&texts](const char* key, const char* builtIn) {
        return ToQt(texts.text(key, builtIn));
    };
    m_words.die = word("a11yDie", "Die");
    m_words.held = word("a11yHeld", "held");
    m_words.blank = word("a11yBlank", "blank");
    m_words.dieDescription =
        word("a11yDieDesc", "Press to hold this die through the next roll, or to let it go");
    m_words.free = word("a11yFree", "free");
    m_words.freeCellDescription =
        word("a11yFreeCellDesc", "After the second roll, choose this row to score the dice here");
    m_words.filledCellDescription = word("a11yFilledCellDesc", "Already scored");
    m_words.bonus = word("a11yBonus", "Bonus");
    m_words.scoreList = word("a11yScoreList", "Score sheet");
    m_words.scoreListDescription =
        word("a11yScoreListDesc", "One column per player. After the second roll, choose a free row "
                                  "of your column to score the dice");
    m_words.toPlay = word("a11yToPlay", "To play");
    m_words.playerDescription = word("a11yPlayerDesc", "The player whose turn it is");
    m_words.hand = word("a11yHand", "Hand");
    m_words.noHand = word("a11yNoHand", "none yet");
    m_words.handDescription = word("a11yHandDesc", "The hand the dice show after the second roll");
    m_words.rollDescription = word("a11yRollDesc", "Rolls every die that is not held");
    m_words.holdDescription = word("a11yHoldDesc", "Holds all five dice, or lets them all go");
}

void SpokenTexts::describeControls(const Controls& controls) const
{
    // Only the score list gets a name here; every other control gets a description alone. Until
    // readWords has run, every word is an empty string.
    SetAccessibleNameIfDifferent(controls.scoreList, m_words.scoreList);
    SetAccessibleDescriptionIfDifferent(controls.scoreList, m_words.scoreListDescription);
    SetAccessibleDescriptionIfDifferent(controls.rollButton, m_words.rollDescription);
    SetAccessibleDescriptionIfDifferent(controls.holdAllButton, m_words.holdDescription);
    SetAccessibleDescriptionIfDifferent(controls.playerLabel, m_words.playerDescription);
    SetAccessibleDescriptionIfDifferent(controls.handLabel, m_words.handDescription);
    // All five die buttons share one description; their names change with the dice and are set in
    // show instead.
    for (QPushButton* button : controls.dieButtons) {
        SetAccessibleDescriptionIfDifferent(button, m_words.dieDescription);
    }
}

void SpokenTexts::show(const Controls& controls, const TurnSequence& game) const
{
    const Dice& dice = game.dice();
    // Dice are numbered from 1 and button die-1 speaks for die number die. For example, die 2 with
    // an empty face and not held is named "Die 2: blank", and held it is named "Die 2: blank,
    // held".
    for (int die = 1; die <= Dice::Count; ++die) {
        const QString face = ToQt(dice.face(die));
        // Joined piece by piece: a "%" in a language file is a plain character.
        QString name = m_words.die + QLatin1Char(' ') + QString::number(die) +
                       QStringLiteral(": ") + (face.isEmpty() ? m_words.blank : face);
        if (dice.isHeld(die)) {
            name += QStringLiteral(", ") + m_words.held;
        }
        SetAccessibleNameIfDifferent(controls.dieButtons[static_cast<std::size_t>(die - 1)], name);
    }
    SetAccessibleNameIfDifferent(controls.playerLabel,
                                 m_words.toPlay + QStringLiteral(": ") + ToQt(game.playerLabel()));
    // With no hand shown yet, the label is named "Hand: none yet".
    const QString hand = ToQt(game.handLabel());
    SetAccessibleNameIfDifferent(controls.handLabel, m_words.hand + QStringLiteral(": ") +
                                                         (hand.isEmpty() ? m_words.noHand : hand));

    // The label column speaks its own text. A player cell speaks its row, its
    // player and its score, or that it is free; the bonus and total cells
    // speak their sum, and their player as the description.
    const ScoreSheet& sheet = game.sheet();
    ScoreListView* list = controls.scoreList;
    // Bounded by both counts, so neither sheet.cell nor list->item is asked for a column the other
    // lacks. Column 0 is the label column, so players start at column 1.
    const int columns = qMin(sheet.columnCount(), list->columnCount());
    for (int row = 0; row < ScoreRowCount; ++row) {
        const QString rowLabel = ToQt(sheet.cell(row, 0).text);
        for (int column = 1; column < columns; ++column) {
            // The player names are indexed by column: column n speaks playerNames[n].
            const QString player = ToQt(m_state.playerNames[static_cast<std::size_t>(column)]);
            const ScoreCell& cell = sheet.cell(row, column);
            const QString score = ToQt(cell.text);
            QString name;
            QString description;
            if (row == BonusRow || row == TotalRow) {
                // The bonus row speaks its own word, while the total row speaks the sheet's label
                // for that row.
                const QString& word = row == BonusRow ? m_words.bonus : rowLabel;
                // An empty sum has not been worked out yet and counts as 0.
                name =
                    word + QStringLiteral(": ") + (score.isEmpty() ? QStringLiteral("0") : score);
                description = player;
            } else {
                // A cell counts as free only when it shows no score and the sheet has not marked
                // it used. For example, such a cell in column 2 reads "<row label>, Player 2:
                // free" with the free-cell description.
                const bool free = score.isEmpty() && !sheet.isUsed(row, column);
                name = rowLabel + QStringLiteral(", ") + player + QStringLiteral(": ") +
                       (free ? m_words.free : score);
                description = free ? m_words.freeCellDescription : m_words.filledCellDescription;
            }
            QTableWidgetItem* item = list->item(row, column);
            // Each role is compared and written on its own, so a changed name leaves an unchanged
            // description untouched.
            if (item->data(Qt::AccessibleTextRole).toString() != name) {
                item->setData(Qt::AccessibleTextRole, name);
            }
            if (item->data(Qt::AccessibleDescriptionRole).toString() != description) {
                item->setData(Qt::AccessibleDescriptionRole, description);
            }
        }
    }
}
