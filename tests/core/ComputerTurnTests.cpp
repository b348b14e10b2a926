// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "computer/ComputerTurn.h"

#include "Fakes.h"
#include "computer/ExampleHands.h"
#include "rules/Dice.h"
#include "rules/HandClassification.h"
#include "rules/ScoreSheet.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace {

// Every row of the column a turn can enter, leaving out row 6; the property test draws its one
// guaranteed free row from these thirteen and checks each of them afterwards.
constexpr int PlayerRows[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13};

// One filled cell as play() reports it; the defaulted equality lets EXPECT_EQ compare a whole
// std::optional<Entry> at once.
struct Entry
{
    int row;
    std::string text;
    bool operator==(const Entry&) const = default;
};

// Lets gtest print a mismatched Entry readably instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const Entry& entry)
{
    return out << "row " << entry.row << " \"" << entry.text << "\"";
}

class ComputerTurnTest : public testing::Test
{
protected:
    // Gives each hand code 0 to 7 the text "hand N", so a shown name reveals which code was looked
    // up; clearing a key sends the lookup to handNames instead.
    ComputerTurnTest()
    {
        for (int code = 0; code <= 7; ++code) {
            texts.m_texts["hands" + std::to_string(code)] = "hand " + std::to_string(code);
        }
    }

    // Writing the text and setting UsedMark makes a row count as taken, so the computer must pass
    // it by.
    void useRows(const std::vector<int>& rows)
    {
        for (int row : rows) {
            sheet.setText(row, ComputerColumn, "1");
            sheet.setMark(row, ComputerColumn, CellMark::UsedMark);
        }
    }

    // Plays one computer turn and returns the one cell of column 2 it filled.
    std::optional<Entry> play()
    {
        // Snapshot of the column, so the cell the turn wrote can be found by comparing texts
        // afterwards.
        std::vector<ScoreCell> before;
        for (int row = 0; row < ScoreRowCount; ++row) {
            before.push_back(sheet.cell(row, ComputerColumn));
        }
        // The callback stores each hand name with the dice shown at that moment, so tests can see
        // what was on show at every announcement, including ones before a reroll.
        ComputerTurn(dice, sheet, strongerCPU, handNames, random, texts, [this](const std::string& name) {
            shownNames.push_back(name);
            diceAtName.push_back(dice.DiceText());
        });
        std::optional<Entry> filled;
        for (int row = 0; row < ScoreRowCount; ++row) {
            const ScoreCell& now = sheet.cell(row, ComputerColumn);
            // Only a changed text counts, so a cell that merely gains its mark (as in the
            // unmarked-text test) is not reported; any second change fails the test, and nullopt
            // means nothing was written.
            if (now.text != before[row].text) {
                EXPECT_FALSE(filled) << "a second cell was filled in row " << row;
                EXPECT_EQ(now.mark, CellMark::UsedMark);
                filled = Entry{row, now.text};
            }
        }
        return filled;
    }

    ScriptedRandom random;
    Dice dice{random};
    ScoreSheet sheet{2};
    int strongerCPU = 0;
    std::array<std::string, 8> handNames;
    FakeTexts texts;
    std::vector<std::string> shownNames;
    std::vector<std::string> diceAtName;
};

// The plan must name exactly the hand rows with positive points for the code, in order from
// FiveOfAKindRow down to PairRow, each step carrying those same points.
TEST_F(ComputerTurnTest, EntryPlanListsExactlyTheRowsThatAcceptTheHand)
{
    for (int code = 0; code <= 7; ++code) {
        std::vector<int> expected;
        for (int row = FiveOfAKindRow; row >= PairRow; --row) {
            if (HandRowPoints(row, code) > 0) {
                expected.push_back(row);
            }
        }
        std::vector<int> planned;
        for (const EntryPlanStep& step : EntryPlan(code)) {
            planned.push_back(step.row);
            EXPECT_EQ(step.points, HandRowPoints(step.row, code));
        }
        EXPECT_EQ(planned, expected) << "hand " << code;
    }
}

// The cases are copied out of the braces they are written in and used long
// after, so they hold vectors: an initializer_list member would still point at
// the braces' temporary array, which is gone by the time a test runs.
struct FallBackCase
{
    const char* name;
    std::vector<const char*> faces;
    std::vector<int> usedRows;
    Entry expected;
};

// Names each case by its name in gtest output instead of dumping the struct.
void PrintTo(const FallBackCase& c, std::ostream* out)
{
    *out << c.name;
}

class ComputerFallBacks : public ComputerTurnTest, public testing::WithParamInterface<FallBackCase>
{
};

TEST_P(ComputerFallBacks, EntersTheFirstFreeRowOfPlanThenBestFaceThenScratch)
{
    const FallBackCase& c = GetParam();
    for (const char* face : c.faces) {
        random.pushFaces({face});
    }
    useRows(c.usedRows);
    EXPECT_EQ(play(), c.expected);
    // All queued draws must be used: at strength 0 the turn takes exactly five dice and never
    // rolls again when the hand is not a nothing.
    EXPECT_EQ(random.remaining(), 0u);
}

// The scripted faces map A, K, Q, J, 10, 9 to draws 0 to 5. Traced for Q Q K 10 9: Pair row 7
// first, then Queens row 3 with "2" for two queens, then the one-point faces Kings, Tens and Nines
// in that order, then scratching "0" from row 13 downward, with face rows last. The Tens case
// shows Aces winning a tie with Kings.
INSTANTIATE_TEST_SUITE_P(
    Hands, ComputerFallBacks,
    testing::Values(
        FallBackCase{"PairFree", {"Q", "Q", "K", "10", "9"}, {}, {7, "1"}},
        FallBackCase{"PairUsedTakesQueens", {"Q", "Q", "K", "10", "9"}, {7}, {3, "2"}},
        FallBackCase{"QueensUsedTakesKings", {"Q", "Q", "K", "10", "9"}, {7, 3}, {4, "1"}},
        FallBackCase{"KingsUsedTakesTens", {"Q", "Q", "K", "10", "9"}, {7, 3, 4}, {1, "1"}},
        FallBackCase{"TensUsedTakesNines", {"Q", "Q", "K", "10", "9"}, {7, 3, 4, 1}, {0, "1"}},
        FallBackCase{"FacesUsedScratchesFiveOfAKind", {"Q", "Q", "K", "10", "9"},
                     {7, 3, 4, 1, 0}, {13, "0"}},
        FallBackCase{"ScratchGoesDownTheHandRows", {"Q", "Q", "K", "10", "9"},
                     {7, 3, 4, 1, 0, 13, 12}, {11, "0"}},
        FallBackCase{"ScratchReachesFaceRowsLast", {"Q", "Q", "K", "10", "9"},
                     {0, 1, 3, 4, 7, 8, 9, 10, 11, 12, 13}, {5, "0"}},
        FallBackCase{"PairOfTensUsedTakesTensAsTwo", {"10", "10", "K", "9", "A"}, {7}, {1, "2"}},
        FallBackCase{"PairOfTensWithTensUsedTakesAces", {"10", "10", "K", "9", "A"}, {7, 1}, {5, "1"}},
        FallBackCase{"TwoPairTakesTheHigherPairedFace", {"J", "J", "9", "9", "A"}, {8, 7}, {2, "2"}},
        FallBackCase{"FiveAcesTakeAces", {"A", "A", "A", "A", "A"}, {13, 12, 9, 8, 7}, {5, "5"}},
        FallBackCase{"FiveAcesNeverScoreFullHouse", {"A", "A", "A", "A", "A"},
                     {13, 12, 9, 8, 7, 5}, {11, "0"}},
        FallBackCase{"FourOfAKindNeverScoresFullHouse", {"K", "K", "K", "K", "9"},
                     {12, 9, 8, 7, 4}, {0, "1"}},
        FallBackCase{"FullHouseTakesTheTrips", {"K", "K", "K", "9", "9"}, {11, 9, 8, 7}, {4, "3"}},
        FallBackCase{"FullHouseThenThePair", {"K", "K", "K", "9", "9"}, {11, 9, 8, 7, 4}, {0, "2"}},
        FallBackCase{"StraightTakesKingsFirst", {"9", "10", "J", "Q", "K"}, {10}, {4, "1"}},
        FallBackCase{"StraightThenQueens", {"9", "10", "J", "Q", "K"}, {10, 4}, {3, "1"}},
        FallBackCase{"StraightThenNines", {"9", "10", "J", "Q", "K"}, {10, 4, 3, 2, 1}, {0, "1"}},
        FallBackCase{"StraightNeverAcesItDoesNotShow", {"9", "10", "J", "Q", "K"},
                     {10, 4, 3, 2, 1, 0}, {13, "0"}}),
    [](const testing::TestParamInfo<FallBackCase>& info) { return std::string(info.param.name); });

TEST_F(ComputerTurnTest, TextWithoutMarkCountsAsUsedAndGetsTheMark)
{
    // Text without a mark still blocks the Pair row, so the pair falls to Queens, and the turn
    // adds the missing mark.
    sheet.setText(PairRow, ComputerColumn, "1");
    random.pushFaces({"Q", "Q", "K", "10", "9"});
    EXPECT_EQ(play(), (Entry{QueensRow, "2"}));
    EXPECT_EQ(sheet.cell(PairRow, ComputerColumn).mark, CellMark::UsedMark);
}

// Ten draws are queued: the nothing is announced as "hand 0" but not entered, and the second
// roll's pair is what gets written.
TEST_F(ComputerTurnTest, ANothingIsNeverEnteredAndTheTurnRollsAgain)
{
    random.pushFaces({"A", "K", "Q", "J", "9"});
    random.pushFaces({"Q", "Q", "K", "10", "9"});
    EXPECT_EQ(play(), (Entry{PairRow, "1"}));
    EXPECT_EQ(shownNames, (std::vector<std::string>{"hand 0", "hand 7"}));
    EXPECT_EQ(dice.DiceText(), "QQK109");
}

TEST_F(ComputerTurnTest, HandNameFallsBackToTheStoredNameForAMissingKey)
{
    // Without its key, code 2 is named from handNames, which holds "Four" here.
    texts.m_texts.erase("hands2");
    handNames[2] = "Four";
    random.pushFaces({"K", "K", "K", "K", "9"});
    play();
    EXPECT_EQ(shownNames, std::vector<std::string>{"Four"});
}

TEST_F(ComputerTurnTest, StrongerComputerEntersTheExampleInsteadOfTheRoll)
{
    strongerCPU = 1;
    // A pair, raised to trips by a first lucky draw, shown as example 3.
    random.pushFaces({"Q", "Q", "K", "10", "9"});
    // Extra draws that only the stronger computer makes; play() consuming them is part of what the
    // test checks.
    random.push({0, 3, 3, 3});
    // Guards the table entry that the expected cell and dice below depend on.
    ASSERT_EQ(ExampleHands[Trips][3], "QQQAK");
    EXPECT_EQ(play(), (Entry{TripsRow, "3"}));
    EXPECT_EQ(dice.DiceText(), "QQQAK");
    EXPECT_EQ(shownNames, std::vector<std::string>{"hand 5"});
}

// With rows 9, 8 and 7 taken, the same example goes to Queens; "3" counts the example's three
// queens, not the two rolled.
TEST_F(ComputerTurnTest, StrongerComputerCountsTheExamplesFaces)
{
    strongerCPU = 1;
    useRows({9, 8, 7});
    random.pushFaces({"Q", "Q", "K", "10", "9"});
    random.push({0, 3, 3, 3});
    EXPECT_EQ(play(), (Entry{QueensRow, "3"}));
}

TEST_F(ComputerTurnTest, StrongerComputerShowsBlankDiceBeforeRepeatingANothing)
{
    strongerCPU = 1;
    random.pushFaces({"A", "K", "Q", "J", "9"});
    random.push({1, 1, 1, 0});
    random.pushFaces({"Q", "Q", "K", "10", "9"});
    random.push({1, 1, 1, 2});
    EXPECT_EQ(play(), (Entry{PairRow, "1"}));
    ASSERT_EQ(diceAtName.size(), 2u);
    // Before rolling again after a nothing, the stronger computer's name is shown over blank dice.
    EXPECT_EQ(diceAtName[0], "");
    EXPECT_EQ(diceAtName[1], ExampleHands[Pair][2]);
}

// Strength 0 uses just the five face draws, 1 also uses the four extra draws, and 2 falls back to
// five draws, so remaining() tells which path each turn took.
TEST_F(ComputerTurnTest, StrongerSettingIsReadAtEveryTurn)
{
    random.pushFaces({"Q", "Q", "K", "10", "9"});
    play();
    EXPECT_EQ(random.remaining(), 0u);

    strongerCPU = 1;
    random.pushFaces({"Q", "Q", "K", "10", "9"});
    random.push({1, 1, 1, 0});
    // Pair is used by now; the example A 10 Q A J gives its aces to Aces.
    EXPECT_EQ(play(), (Entry{AcesRow, "2"}));
    EXPECT_EQ(dice.DiceText(), ExampleHands[Pair][0]);
    EXPECT_EQ(random.remaining(), 0u);

    // Only the value 1 turns the stronger computer on.
    strongerCPU = 2;
    random.pushFaces({"Q", "Q", "K", "10", "9"});
    play();
    EXPECT_EQ(random.remaining(), 0u);
}

TEST_F(ComputerTurnTest, AFullColumnTakesNoEntry)
{
    // All thirteen enterable rows are taken, so play() must find no changed cell.
    useRows({0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13});
    random.pushFaces({"Q", "Q", "K", "10", "9"});
    EXPECT_EQ(play(), std::nullopt);
    // Bonus and total rows never take a computer entry, even when the column is full and the
    // points are positive.
    EXPECT_FALSE(TryComputerEntry(sheet, BonusRow, 3));
    EXPECT_FALSE(TryComputerEntry(sheet, TotalRow, 3));
}

// Over many random sheets and throws of both strengths, the value the computer
// writes is exactly what a player's choice of that cell would score for the
// dice shown at the end of the turn.
TEST(ComputerTurnProperty, EveryEntryEqualsTheScoreOfItsCellForTheFinalDice)
{
    ClockRandomSource random(20240611);
    FakeTexts texts;
    const std::array<std::string, 8> handNames{};
    for (int round = 0; round < 4000; ++round) {
        // Even rounds play strength 0 and odd rounds strength 1.
        const int strongerCPU = round % 2;
        Dice dice(random);
        ScoreSheet sheet(2);
        // A random set of used rows, leaving at least one free.
        const int keepFree = PlayerRows[random.uniform(12)];
        for (int row : PlayerRows) {
            // Each other row is taken on a draw of 1 from uniform(1), so about half the rows end
            // up used.
            if (row != keepFree && random.uniform(1) == 1) {
                sheet.setText(row, ComputerColumn, "0");
                sheet.setMark(row, ComputerColumn, CellMark::UsedMark);
            }
        }
        // A copy of the sheet as it was, for telling old entries from the new one.
        const ScoreSheet before = sheet;

        ComputerTurn(dice, sheet, strongerCPU, handNames, random, texts, {});

        int filled = 0;
        // Rows used beforehand must keep their text; each newly used row must read exactly what a
        // fresh sheet writes in column 1 for the same final dice.
        for (int row : PlayerRows) {
            if (before.isUsed(row, ComputerColumn)) {
                EXPECT_EQ(sheet.cell(row, ComputerColumn).text, before.cell(row, ComputerColumn).text);
                continue;
            }
            if (!sheet.isUsed(row, ComputerColumn)) {
                continue;
            }
            ++filled;
            ScoreSheet reference(2);
            // A fresh sheet has every row free, so EnterScore must succeed here; a failure would
            // point to a row it never accepts.
            ASSERT_TRUE(reference.EnterScore(row, 1, dice));
            EXPECT_EQ(sheet.cell(row, ComputerColumn).text, reference.cell(row, 1).text)
                << "row " << row << " dice " << dice.DiceText();
        }
        // One turn writes exactly one cell, whichever strength played.
        EXPECT_EQ(filled, 1) << "dice " << dice.DiceText();
        // Since a nothing is never entered, the dice left at the end of a turn never classify as
        // Nothing.
        EXPECT_NE(ClassifyHand(dice), Nothing);
    }
}

} // namespace
