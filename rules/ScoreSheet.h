// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class Dice;
class TextSource;

// Row indexes of the score sheet.
enum ScoreRow : int {
    NinesRow = 0,
    TensRow = 1,
    JacksRow = 2,
    QueensRow = 3,
    KingsRow = 4,
    AcesRow = 5,
    BonusRow = 6,
    PairRow = 7,
    TwoPairRow = 8,
    TripsRow = 9,
    StraightRow = 10,
    FullHouseRow = 11,
    FourOfAKindRow = 12,
    FiveOfAKindRow = 13,
    TotalRow = 14,
};
inline constexpr int ScoreRowCount = 15;

// A cell's background mark. Any mark makes the cell used: the used mark of a
// filled cell, and the light cyan of the bonus and total rows.
enum class CellMark { None, UsedMark, SumRowColour };

struct ScoreCell
{
    std::string text;
    CellMark mark = CellMark::None;
};

// The language key and the built-in label of each row.
struct RowLabel
{
    std::string_view key;
    std::string_view builtIn;
};
extern const std::array<RowLabel, ScoreRowCount> RowLabels;

// Fifteen rows by 1 + playerCount columns. Column 0 holds the row labels and
// column p belongs to player p. A built sheet has every player cell empty and
// unmarked, and every cell of rows 6 and 14 light cyan. Every change is
// reported to the change listener.
class ScoreSheet
{
public:
    explicit ScoreSheet(int playerCount);

    int playerCount() const { return m_playerCount; }
    int columnCount() const { return m_playerCount + 1; }

    const ScoreCell& cell(int row, int column) const { return m_slots[index(row, column)].cell; }
    void setText(int row, int column, std::string text);
    // Writes number as the cell's text, by IntToText.
    void setNumber(int row, int column, int number);
    void setMark(int row, int column, CellMark mark);

    // A cell is used when it carries any mark, whatever its text.
    bool isUsed(int row, int column) const { return cell(row, column).mark != CellMark::None; }
    // The integer a cell's text reads as (TextToInt); the empty text reads as 0.
    int value(int row, int column) const { return m_slots[index(row, column)].value; }

    // Scores the current dice into the player's cell of row; false when the
    // cell is used and nothing was filled.
    bool EnterScore(int row, int player, const Dice& dice);
    // Writes the bonus of 3 into row 6 once rows 0 to 5 reach 15.
    void ApplyBonus(int column);
    // Writes the sum of rows 0 to 13 into row 14.
    void UpdateTotal(int column);
    // Gives every non-empty cell of rows 0-5 and 7-13 of the column the used mark.
    void RemarkFilledCells(int column);

    void setChangeListener(std::function<void()> listener) { m_changed = std::move(listener); }

private:
    // A cell with the integer its text reads as, read once whenever the text
    // is set, so sums never read text.
    struct Slot
    {
        ScoreCell cell;
        int value = 0;
    };

    // What a column keeps beside its cells. The sums are taken modulo 2^32, so
    // one that leaves the int range wraps as adding the values up one by one
    // in an int does.
    struct ColumnSummary
    {
        // The cells RemarkFilledCells would mark.
        int awaitingMark = 0;
        // The sum of the values of rows 0 to 5, and of rows 0 to 13.
        std::uint32_t faceSum = 0;
        std::uint32_t entrySum = 0;
    };

    int index(int row, int column) const { return row * columnCount() + column; }
    // Every change of a cell's text or mark goes through writeText or
    // writeMark, which keep the value and the column summary in step; value is
    // what text reads as. Neither notifies.
    void writeText(int row, int column, std::string&& text, int value);
    void writeNumber(int row, int column, int number);
    void writeMark(int row, int column, CellMark mark);
    bool awaitsUsedMark(int row, const ScoreCell& cell) const;
    void notify();

    int m_playerCount;
    std::vector<Slot> m_slots;
    std::vector<ColumnSummary> m_columns;
    std::function<void()> m_changed;
};

// The points a hand row (7 to 13) gives for a hand code: the row's fixed points
// when it accepts the code, 0 otherwise.
int HandRowPoints(int row, int handCode);

// The name of the hand the dice form, from the language file, empty by default.
std::string HandNameText(const Dice& dice, TextSource& texts);
