// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Fakes.h"
#include "formats/Numbers.h"
#include "rules/Dice.h"
#include "rules/ScoreSheet.h"

#include <gtest/gtest.h>

namespace {

class ScoreSheetTest : public ::testing::Test
{
protected:
    // Puts faces[i] on die i + 1, because dice are numbered from 1 to Dice::Count, so faces must
    // hold at least Dice::Count entries. An empty string leaves that die blank: in the case
    // {"A","A","","A","K"} the Aces row still scores 3.
    void show(const std::vector<std::string>& faces)
    {
        for (int die = 1; die <= Dice::Count; ++die) {
            dice.setFace(die, faces[die - 1]);
        }
    }

    // Fills a player's face rows with the given values as if entered.
    void fillFaceRows(int player, const std::array<int, 6>& values)
    {
        // values is indexed by the row number itself, so this relies on NinesRow being row 0 and
        // AcesRow row 5. values[0] fills Nines and values[5] fills Aces.
        for (int row = NinesRow; row <= AcesRow; ++row) {
            sheet.setText(row, player, std::to_string(values[row]));
            // Text alone does not make a cell count as used (see UsedTestLooksAtTheMarkAlone), so
            // the mark is set as well, the way a real entry leaves the cell.
            sheet.setMark(row, player, CellMark::UsedMark);
        }
    }

    // Dice here get their faces only from show(); no roll draws from this source in these tests.
    ScriptedRandom random;
    Dice dice{random};
    // The sheet has one column per player plus one more: four players give five columns, and
    // players use columns 1 to n.
    ScoreSheet sheet{2};
};

} // namespace

TEST_F(ScoreSheetTest, BuiltSheetHasLightCyanSumRowsAndEmptyFreeCells)
{
    // Every cell of every column, column 0 included, starts with empty text. Only BonusRow and
    // TotalRow carry SumRowColour, and isUsed already counts those as used.
    ScoreSheet four(4);
    EXPECT_EQ(four.columnCount(), 5);
    for (int column = 0; column < four.columnCount(); ++column) {
        for (int row = 0; row < ScoreRowCount; ++row) {
            const bool sumRow = row == BonusRow || row == TotalRow;
            EXPECT_EQ(four.cell(row, column).mark, sumRow ? CellMark::SumRowColour : CellMark::None);
            EXPECT_EQ(four.isUsed(row, column), sumRow);
            EXPECT_EQ(four.cell(row, column).text, "");
        }
    }
}

TEST_F(ScoreSheetTest, EntryWritesWhatTheRowScoresForTheDice)
{
    struct Case
    {
        std::vector<std::string> dice;
        int row;
        std::string text;
    };
    // A face row counts its matching dice: three tens score 3. A pattern row scores a fixed amount
    // when the hand qualifies and 0 otherwise: Pair 1, Two Pair 2, Trips 3, Straight 4, Full House
    // 4, Four of a Kind 4, Five of a Kind 5. Four aces still count as two pairs. Five jacks are
    // not a full house. A blank die spoils Five of a Kind, and five blanks make no pair.
    const Case cases[] = {
        {{"A", "K", "Q", "J", "10"}, NinesRow, "0"},
        {{"10", "10", "10", "A", "K"}, TensRow, "3"},
        {{"9", "10", "10", "10", "10"}, TensRow, "4"},
        {{"A", "A", "", "A", "K"}, AcesRow, "3"},
        {{"Q", "Q", "Q", "J", "9"}, TwoPairRow, "2"},
        {{"A", "A", "A", "A", "K"}, TwoPairRow, "2"},
        {{"A", "K", "Q", "J", "10"}, PairRow, "0"},
        {{"A", "K", "Q", "J", "10"}, StraightRow, "4"},
        {{"K", "Q", "J", "10", "9"}, StraightRow, "4"},
        {{"J", "J", "J", "J", "J"}, FullHouseRow, "0"},
        {{"J", "J", "J", "J", "J"}, FourOfAKindRow, "4"},
        {{"J", "J", "J", "J", "J"}, TripsRow, "3"},
        {{"J", "J", "J", "J", "J"}, FiveOfAKindRow, "5"},
        {{"J", "J", "J", "J", "J"}, StraightRow, "0"},
        {{"K", "K", "K", "9", "9"}, FullHouseRow, "4"},
        {{"K", "K", "K", "9", "9"}, PairRow, "1"},
        {{"K", "K", "K", "9", "9"}, FourOfAKindRow, "0"},
        {{"A", "A", "K", "Q", "J"}, TwoPairRow, "0"},
        {{"A", "A", "K", "K", "Q"}, TripsRow, "0"},
        {{"A", "", "A", "A", "A"}, FiveOfAKindRow, "0"},
        {{"", "", "", "", ""}, PairRow, "0"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh sheet because a filled cell refuses a second entry. Reusing sheet
        // would make repeated rows such as TwoPairRow fail the ASSERT.
        ScoreSheet fresh(2);
        show(c.dice);
        ASSERT_TRUE(fresh.EnterScore(c.row, 1, dice));
        EXPECT_EQ(fresh.cell(c.row, 1).text, c.text) << "row " << c.row << " dice " << dice.DiceText();
        EXPECT_EQ(fresh.cell(c.row, 1).mark, CellMark::UsedMark);
        EXPECT_EQ(fresh.cell(c.row, 2).text, "") << "only the player's own column is written";
    }
}

TEST_F(ScoreSheetTest, UsedCellsAndSumRowsCannotBeFilled)
{
    // Five aces give "5". The later five nines must not overwrite it, because the cell is already
    // marked used.
    show({"A", "A", "A", "A", "A"});
    ASSERT_TRUE(sheet.EnterScore(AcesRow, 1, dice));
    show({"9", "9", "9", "9", "9"});
    EXPECT_FALSE(sheet.EnterScore(AcesRow, 1, dice));
    EXPECT_EQ(sheet.cell(AcesRow, 1).text, "5");
    // The sum rows refuse entry even though their text is still empty; their SumRowColour mark
    // alone blocks them.
    EXPECT_FALSE(sheet.EnterScore(BonusRow, 1, dice));
    EXPECT_FALSE(sheet.EnterScore(TotalRow, 1, dice));
    EXPECT_EQ(sheet.cell(BonusRow, 1).text, "");
    EXPECT_EQ(sheet.cell(TotalRow, 1).text, "");
}

TEST_F(ScoreSheetTest, UsedTestLooksAtTheMarkAlone)
{
    // setText leaves the mark at None, so the cell still reads as free and EnterScore may
    // overwrite it.
    sheet.setText(PairRow, 1, "1");
    EXPECT_FALSE(sheet.isUsed(PairRow, 1));
    show({"A", "A", "K", "Q", "J"});
    EXPECT_TRUE(sheet.EnterScore(PairRow, 1, dice));

    // Conversely, any non-None mark, even the sum-row colour on a normal row, makes the cell used
    // while it has no text.
    sheet.setMark(TripsRow, 1, CellMark::SumRowColour);
    EXPECT_TRUE(sheet.isUsed(TripsRow, 1));
}

TEST_F(ScoreSheetTest, BonusNeedsFifteenInTheFaceRows)
{
    // 5 + 5 + 4 = 14 stays one short of the bonus. The bonus cell stays empty, but the total is
    // still written as 14.
    fillFaceRows(1, {5, 5, 4, 0, 0, 0});
    sheet.ApplyBonus(1);
    sheet.UpdateTotal(1);
    EXPECT_EQ(sheet.cell(BonusRow, 1).text, "");
    EXPECT_EQ(sheet.cell(TotalRow, 1).text, "14");

    // 5 + 5 + 5 = 15 earns the bonus of 3 and the total becomes 15 + 3 = 18.
    fillFaceRows(2, {5, 5, 5, 0, 0, 0});
    sheet.ApplyBonus(2);
    sheet.UpdateTotal(2);
    EXPECT_EQ(sheet.cell(BonusRow, 2).text, "3");
    EXPECT_EQ(sheet.cell(BonusRow, 2).mark, CellMark::SumRowColour);
    EXPECT_EQ(sheet.cell(TotalRow, 2).text, "18");
}

TEST_F(ScoreSheetTest, HighestPossibleTotalIs56)
{
    // 30 from the face rows, plus 1 + 2 + 3 + 4 + 5 from five queens, plus 4 for the full house,
    // plus 4 for the straight, plus the bonus of 3, gives 56.
    fillFaceRows(1, {5, 5, 5, 5, 5, 5});
    show({"Q", "Q", "Q", "Q", "Q"});
    for (int row : {PairRow, TwoPairRow, TripsRow, FourOfAKindRow, FiveOfAKindRow}) {
        ASSERT_TRUE(sheet.EnterScore(row, 1, dice));
    }
    show({"K", "K", "K", "J", "J"});
    ASSERT_TRUE(sheet.EnterScore(FullHouseRow, 1, dice));
    show({"A", "K", "Q", "J", "10"});
    ASSERT_TRUE(sheet.EnterScore(StraightRow, 1, dice));
    sheet.ApplyBonus(1);
    sheet.UpdateTotal(1);
    EXPECT_EQ(sheet.cell(TotalRow, 1).text, "56");
}

TEST_F(ScoreSheetTest, TotalIsWrittenAlsoWhenZero)
{
    // A missed Five of a Kind is written as "0", and the total is written as "0" too, not left
    // empty the way an unearned bonus is.
    show({"A", "K", "Q", "J", "9"});
    ASSERT_TRUE(sheet.EnterScore(FiveOfAKindRow, 2, dice));
    sheet.ApplyBonus(2);
    sheet.UpdateTotal(2);
    EXPECT_EQ(sheet.cell(TotalRow, 2).text, "0");
}

TEST_F(ScoreSheetTest, RemarkGivesFilledCellsTheUsedMarkAndLeavesSumRows)
{
    sheet.setText(NinesRow, 2, "2");
    sheet.setText(FiveOfAKindRow, 2, "0");
    sheet.setText(BonusRow, 2, "3");
    // Every non-empty cell of column 2 is marked used, including the one holding "0". The empty
    // Tens cell stays None, the bonus keeps its sum-row colour and column 1 is not touched.
    sheet.RemarkFilledCells(2);
    EXPECT_EQ(sheet.cell(NinesRow, 2).mark, CellMark::UsedMark);
    EXPECT_EQ(sheet.cell(FiveOfAKindRow, 2).mark, CellMark::UsedMark);
    EXPECT_EQ(sheet.cell(TensRow, 2).mark, CellMark::None);
    EXPECT_EQ(sheet.cell(BonusRow, 2).mark, CellMark::SumRowColour);
    EXPECT_EQ(sheet.cell(NinesRow, 1).mark, CellMark::None);
}

TEST_F(ScoreSheetTest, CellValueReadsLeadingDecimalDigits)
{
    // value() skips leading spaces, takes an optional sign and the digits that follow, and stops
    // at the first other character. Text with no digits reads as 0.
    const std::pair<std::string, int> cases[] = {
        {"", 0}, {"0", 0}, {"56", 56}, {"  7", 7}, {"+4x", 4}, {"-3", -3}, {"abc", 0}};
    for (const auto& [text, value] : cases) {
        sheet.setText(TensRow, 1, text);
        EXPECT_EQ(sheet.value(TensRow, 1), value) << text;
    }
}

TEST_F(ScoreSheetTest, NumberIsWrittenAsIntToTextAndReadsBack)
{
    int changes = 0;
    // The listener fires once for each setNumber call, so five writes give five changes.
    sheet.setChangeListener([&changes] { ++changes; });
    for (const int number : {0, 5, 56, -3, 2147483647}) {
        sheet.setNumber(FiveOfAKindRow, 2, number);
        EXPECT_EQ(sheet.cell(FiveOfAKindRow, 2).text, IntToText(number));
        EXPECT_EQ(sheet.value(FiveOfAKindRow, 2), number);
    }
    EXPECT_EQ(changes, 5);
    // A number written with setNumber and no used mark is still added into the total.
    sheet.setNumber(FiveOfAKindRow, 2, 5);
    sheet.UpdateTotal(2);
    EXPECT_EQ(sheet.cell(TotalRow, 2).text, "5") << "the total counts a number written so";
}

TEST_F(ScoreSheetTest, HandNameComesFromTheLanguageWithEmptyDefault)
{
    // The hand's name is looked up as "hands" plus the hand's index: a full house finds "hands3".
    // Four of a kind has no text in this fake, so it yields "".
    FakeTexts texts{{"hands3", "Full House"}};
    show({"K", "K", "K", "9", "9"});
    EXPECT_EQ(HandNameText(dice, texts), "Full House");
    show({"K", "K", "K", "K", "9"});
    EXPECT_EQ(HandNameText(dice, texts), "");
}
