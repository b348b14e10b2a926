// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "rules/ScoreSheet.h"

#include "formats/Numbers.h"
#include "rules/Dice.h"
#include "rules/HandClassification.h"
#include "rules/TextSource.h"

const std::array<RowLabel, ScoreRowCount> RowLabels = {{
    {"Nines", "Nines"},
    {"Tens", "Tens"},
    {"Jacks", "Jacks"},
    {"Queens", "Queens"},
    {"Kings", "Kings"},
    {"Aces", "Aces"},
    {"Bonus", "15+ BONUS (3)"},
    {"Pair", "Pair (1)"},
    {"TwoPair", "Two Pair (2)"},
    {"Trips", "Trips (3)"},
    {"Straight", "Straight (4)"},
    {"FH", "Full House (4)"},
    {"4K", "4 of a Kind (4)"},
    {"5K", "5 of a Kind (5)"},
    {"Total", "Total"},
}};

namespace {

constexpr int BonusThreshold = 15;
constexpr int BonusPoints = 3;

bool isPlayerRow(int row)
{
    return (row >= NinesRow && row <= AcesRow) || (row >= PairRow && row <= FiveOfAKindRow);
}

} // namespace

int HandRowPoints(int row, int handCode)
{
    // Each hand row accepts the hands that contain it: trips also make a pair
    // and two pair, a full house or four of a kind everything up to trips, and
    // five of a kind everything but the straight and the full house. A table
    // rather than a chain of tests, because choosing a row asks for every row
    // in turn.
    static constexpr int HandCodes = 8;
    static constexpr int HandRows = FiveOfAKindRow - PairRow + 1;
    static constexpr std::array<std::array<int, HandCodes>, HandRows> Points = {{
        // Nothing, 5 of a Kind, 4 of a Kind, Full House, Straight, Trips, Two Pair, Pair
        {0, 1, 1, 1, 0, 1, 1, 1}, // Pair
        {0, 2, 2, 2, 0, 2, 2, 0}, // Two Pair
        {0, 3, 3, 3, 0, 3, 0, 0}, // Trips
        {0, 0, 0, 0, 4, 0, 0, 0}, // Straight
        {0, 0, 0, 4, 0, 0, 0, 0}, // Full House
        {0, 4, 4, 0, 0, 0, 0, 0}, // 4 of a Kind
        {0, 5, 0, 0, 0, 0, 0, 0}, // 5 of a Kind
    }};
    if (row < PairRow || row > FiveOfAKindRow || handCode < 0 || handCode >= HandCodes) {
        return 0;
    }
    return Points[static_cast<std::size_t>(row - PairRow)][static_cast<std::size_t>(handCode)];
}

ScoreSheet::ScoreSheet(int playerCount)
    : m_playerCount(playerCount),
      m_slots(static_cast<std::size_t>(ScoreRowCount * columnCount())),
      m_columns(static_cast<std::size_t>(columnCount()))
{
    for (int column = 0; column < columnCount(); ++column) {
        m_slots[index(TotalRow, column)].cell.mark = CellMark::SumRowColour;
        m_slots[index(BonusRow, column)].cell.mark = CellMark::SumRowColour;
    }
}

void ScoreSheet::setText(int row, int column, std::string text)
{
    // Cells are written by IntToText and read by TextToInt, like every number
    // the game keeps as text.
    const int number = TextToInt(text);
    writeText(row, column, std::move(text), number);
    notify();
}

void ScoreSheet::setNumber(int row, int column, int number)
{
    writeNumber(row, column, number);
    notify();
}

void ScoreSheet::setMark(int row, int column, CellMark mark)
{
    writeMark(row, column, mark);
    notify();
}

bool ScoreSheet::EnterScore(int row, int player, const Dice& dice)
{
    if (row < 0 || row >= ScoreRowCount || player < 1 || player > m_playerCount ||
        isUsed(row, player)) {
        return false;
    }
    if (row <= AcesRow) {
        // Face row r counts the face at index 5 - r of FaceTable: Nines the 9,
        // Aces the A.
        writeNumber(row, player, FaceCounts(dice)[static_cast<std::size_t>(AcesRow - row)]);
    } else {
        writeNumber(row, player, HandRowPoints(row, ClassifyHand(dice)));
    }
    writeMark(row, player, CellMark::UsedMark);
    notify();
    return true;
}

void ScoreSheet::ApplyBonus(int column)
{
    const int sum = static_cast<int>(m_columns[static_cast<std::size_t>(column)].faceSum);
    if (sum >= BonusThreshold && cell(BonusRow, column).text != IntToText(BonusPoints)) {
        writeNumber(BonusRow, column, BonusPoints);
        notify();
    }
}

void ScoreSheet::UpdateTotal(int column)
{
    const int sum = static_cast<int>(m_columns[static_cast<std::size_t>(column)].entrySum);
    writeNumber(TotalRow, column, sum);
    notify();
}

void ScoreSheet::RemarkFilledCells(int column)
{
    // Most calls find nothing to mark: every entry marks its cell at once.
    if (m_columns[static_cast<std::size_t>(column)].awaitingMark == 0) {
        return;
    }
    for (int row = 0; row < ScoreRowCount; ++row) {
        if (awaitsUsedMark(row, cell(row, column))) {
            writeMark(row, column, CellMark::UsedMark);
        }
    }
    notify();
}

bool ScoreSheet::awaitsUsedMark(int row, const ScoreCell& cell) const
{
    return isPlayerRow(row) && !cell.text.empty() && cell.mark != CellMark::UsedMark;
}

void ScoreSheet::writeText(int row, int column, std::string&& text, int value)
{
    Slot& slot = m_slots[index(row, column)];
    ColumnSummary& summary = m_columns[static_cast<std::size_t>(column)];
    summary.awaitingMark -= awaitsUsedMark(row, slot.cell) ? 1 : 0;
    const std::uint32_t change =
        static_cast<std::uint32_t>(value) - static_cast<std::uint32_t>(slot.value);
    if (row <= AcesRow) {
        summary.faceSum += change;
    }
    if (row <= FiveOfAKindRow) {
        summary.entrySum += change;
    }
    slot.cell.text = std::move(text);
    slot.value = value;
    summary.awaitingMark += awaitsUsedMark(row, slot.cell) ? 1 : 0;
}

void ScoreSheet::writeNumber(int row, int column, int number)
{
    // The text IntToText writes reads back as the same number.
    writeText(row, column, IntToText(number), number);
}

void ScoreSheet::writeMark(int row, int column, CellMark mark)
{
    Slot& slot = m_slots[index(row, column)];
    ColumnSummary& summary = m_columns[static_cast<std::size_t>(column)];
    summary.awaitingMark -= awaitsUsedMark(row, slot.cell) ? 1 : 0;
    slot.cell.mark = mark;
    summary.awaitingMark += awaitsUsedMark(row, slot.cell) ? 1 : 0;
}

void ScoreSheet::notify()
{
    if (m_changed) {
        m_changed();
    }
}

std::string HandNameText(const Dice& dice, TextSource& texts)
{
    return texts.text(HandNameKey(ClassifyHand(dice)), "");
}
