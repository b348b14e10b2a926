// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "computer/ComputerTurn.h"

#include "computer/ExampleHands.h"
#include "rules/Dice.h"
#include "rules/HandClassification.h"
#include "rules/ScoreSheet.h"
#include "rules/TextSource.h"

namespace {

// Each plan lists exactly the hand rows that accept the hand, highest row
// first, with the points that row gives. A five of a kind therefore never goes
// to Full House or Straight, and a four of a kind never to Full House.
constexpr EntryPlanStep FiveOfAKindPlan[] = {
    {FiveOfAKindRow, 5}, {FourOfAKindRow, 4}, {TripsRow, 3}, {TwoPairRow, 2}, {PairRow, 1}};
constexpr EntryPlanStep FourOfAKindPlan[] = {
    {FourOfAKindRow, 4}, {TripsRow, 3}, {TwoPairRow, 2}, {PairRow, 1}};
constexpr EntryPlanStep FullHousePlan[] = {
    {FullHouseRow, 4}, {TripsRow, 3}, {TwoPairRow, 2}, {PairRow, 1}};
constexpr EntryPlanStep StraightPlan[] = {{StraightRow, 4}};
constexpr EntryPlanStep TripsPlan[] = {{TripsRow, 3}, {TwoPairRow, 2}, {PairRow, 1}};
constexpr EntryPlanStep TwoPairPlan[] = {{TwoPairRow, 2}, {PairRow, 1}};
constexpr EntryPlanStep PairPlan[] = {{PairRow, 1}};

// The face row of the face at index i of FaceTable: A is Aces (5), 9 is Nines (0).
constexpr int faceRowOf(int faceIndex)
{
    return AcesRow - faceIndex;
}

// Enters the largest group of equal faces whose face row is free, with its size
// as points; between equal counts the higher face wins. The counts are in
// FaceTable order.
bool EnterBestFace(ScoreSheet& sheet, const std::array<int, 6>& faceCounts)
{
    for (int n = Dice::Count; n >= 1; --n) {
        for (std::size_t i = 0; i < FaceTable.size(); ++i) {
            if (faceCounts[i] == n && TryComputerEntry(sheet, faceRowOf(static_cast<int>(i)), n)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

std::span<const EntryPlanStep> EntryPlan(int handCode)
{
    switch (handCode) {
    case FiveOfAKind:
        return FiveOfAKindPlan;
    case FourOfAKind:
        return FourOfAKindPlan;
    case FullHouse:
        return FullHousePlan;
    case Straight:
        return StraightPlan;
    case Trips:
        return TripsPlan;
    case TwoPair:
        return TwoPairPlan;
    case Pair:
        return PairPlan;
    default:
        return {};
    }
}

bool TryComputerEntry(ScoreSheet& sheet, int row, int points)
{
    if (sheet.isUsed(row, ComputerColumn)) {
        return false;
    }
    sheet.setNumber(row, ComputerColumn, points);
    sheet.setMark(row, ComputerColumn, CellMark::UsedMark);
    return true;
}

bool ScratchComputerEntry(ScoreSheet& sheet)
{
    // Hand rows are given up first, from 5 of a Kind down; a face row still free
    // here belongs to a face the dice do not show, so 0 is its right value.
    for (int row = FiveOfAKindRow; row >= PairRow; --row) {
        if (TryComputerEntry(sheet, row, 0)) {
            return true;
        }
    }
    for (int row = AcesRow; row >= NinesRow; --row) {
        if (TryComputerEntry(sheet, row, 0)) {
            return true;
        }
    }
    return false;
}

void ComputerTurn(Dice& dice, ScoreSheet& sheet, int strongerCPU,
                  const std::array<std::string, 8>& handNames, RandomSource& random,
                  TextSource& texts, const std::function<void(const std::string&)>& showHandName)
{
    // A nothing is never entered: the whole turn starts again with a fresh roll
    // until the hand, after any improvement, is something.
    for (;;) {
        dice.RollDice();
        // The faces are counted once: the classification and the fall-backs
        // both work on the counts, and nothing changes the dice in between.
        std::array<int, 6> faceCounts = FaceCounts(dice);
        int handCode = ClassifyFaceCounts(faceCounts);
        sheet.RemarkFilledCells(ComputerColumn);

        // The setting is read at every turn, so a change in the options dialog
        // applies from the next computer turn. From here on the example's text
        // stands in for the real roll.
        if (strongerCPU == 1) {
            handCode = ImproveHand(handCode, random);
            ShowExampleHand(PickExampleHand(handCode, random), dice);
            // Every example is five faces (or none), so the dice now show
            // exactly its text.
            faceCounts = FaceCounts(dice);
        }

        if (showHandName) {
            const std::string& fallback = handNames[static_cast<std::size_t>(handCode)];
            showHandName(texts.text(HandNameKey(handCode), fallback));
        }

        if (handCode == Nothing) {
            continue;
        }

        for (const EntryPlanStep& step : EntryPlan(handCode)) {
            if (TryComputerEntry(sheet, step.row, step.points)) {
                return;
            }
        }
        if (!EnterBestFace(sheet, faceCounts)) {
            ScratchComputerEntry(sheet);
        }
        return;
    }
}
