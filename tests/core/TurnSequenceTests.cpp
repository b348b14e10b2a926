// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "game/TurnSequence.h"

#include "Fakes.h"
#include "game/ProgramState.h"
#include "game/Settings.h"
#include "rules/HandClassification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

// The thirteen rows a player fills, in order, skipping row 6. expectSoundColumn treats the rows up
// to AcesRow in this list as face rows.
constexpr int PlayerRows[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13};

// Everything a window bound to the game shows.
struct View
{
    std::vector<std::string> faces;
    std::vector<bool> held;
    std::vector<std::string> cells;
    std::vector<CellMark> marks;
    std::string playerLabel;
    std::string handLabel;
    bool roll, holdAll, holdAllPressed, scoreList;
    // The defaulted comparison covers every field, so one EXPECT_EQ between views checks the dice,
    // the whole sheet, both labels and all four control states.
    bool operator==(const View&) const = default;
};

// Cells are collected row by row across every column, column 0 included, so a change anywhere on
// the sheet shows up.
View viewOf(const TurnSequence& game)
{
    // Value-initialising sets the four control flags to false before they are filled in.
    View view{};
    for (int die = 1; die <= Dice::Count; ++die) {
        view.faces.push_back(game.dice().face(die));
        view.held.push_back(game.dice().isHeld(die));
    }
    for (int row = 0; row < ScoreRowCount; ++row) {
        for (int column = 0; column < game.sheet().columnCount(); ++column) {
            view.cells.push_back(game.sheet().cell(row, column).text);
            view.marks.push_back(game.sheet().cell(row, column).mark);
        }
    }
    view.playerLabel = game.playerLabel();
    view.handLabel = game.handLabel();
    view.roll = game.rollEnabled();
    view.holdAll = game.holdAllEnabled();
    view.holdAllPressed = game.holdAllPressed();
    view.scoreList = game.scoreListEnabled();
    return view;
}

class TurnSequenceTest : public testing::Test
{
protected:
    TurnSequenceTest()
    {
        // "hands7" names the Pair shown after a pair is rolled, and "win" and "tie" build the
        // end-of-game announcement. Index 0 of playerNames stays empty because players are
        // numbered from 1.
        texts.m_texts = {{"win", "wins!"}, {"tie", "A tie!"}, {"hands0", "Nothing"},
                         {"hands7", "Pair"}, {"hands1", "Five"}};
        state.playerNames = {"", "Ann", "Bob", "Cid", "Dee"};
    }

    // The game reads state when it is built, so playerCount, gameMode and the computer's name are
    // set before construction. Each call replaces the previous game. After every change the
    // listener stores a fresh view in seen, so comparing seen with viewOf shows whether the
    // listener missed a change.
    TurnSequence& start(int players, int mode = PlayersAgainstPlayers)
    {
        state.playerCount = players;
        state.gameMode = mode;
        if (mode == AgainstComputer) {
            state.playerNames[ComputerSlot] = ComputerName;
        }
        game = std::make_unique<TurnSequence>(state, random, texts, host);
        game->setChangeListener([this] { seen = viewOf(*game); });
        return *game;
    }

    // Two rolls that both show the given faces, then the choice of row.
    bool turn(const std::vector<const char*>& faces, int row)
    {
        // Faces are pushed for both rolls. With nothing held, the second roll shows the same five
        // faces again, so the row chosen scores exactly those faces.
        for (int roll = 0; roll < 2; ++roll) {
            for (const char* face : faces) {
                random.pushFaces({face});
            }
        }
        game->rollStep();
        game->rollStep();
        return game->chooseRow(row);
    }

    int total(int column) const { return game->sheet().value(TotalRow, column); }

    ProgramState state;
    ScriptedRandom random;
    FakeTexts texts;
    FakeHost host;
    std::unique_ptr<TurnSequence> game;
    View seen{};
};

TEST_F(TurnSequenceTest, ControlsFollowTheMomentsOfATurn)
{
    // The label shows whose turn it is; in a two-player game Ann, as player 1, starts.
    TurnSequence& g = start(2);
    EXPECT_EQ(g.playerLabel(), "Ann");
    EXPECT_TRUE(g.rollEnabled());
    EXPECT_FALSE(g.holdAllEnabled());
    EXPECT_FALSE(g.holdAllPressed());
    EXPECT_FALSE(g.scoreListEnabled());

    random.pushFaces({"A", "A", "K", "Q", "J"});
    g.rollStep();
    // RollCount counts the rolls made in this turn and returns to 0 once the second roll closes
    // rolling.
    EXPECT_EQ(g.RollCount(), 1);
    EXPECT_TRUE(g.rollEnabled());
    EXPECT_TRUE(g.holdAllEnabled());
    EXPECT_FALSE(g.scoreListEnabled());
    EXPECT_EQ(g.handLabel(), "");

    random.pushFaces({"A", "A", "K", "Q", "J"});
    g.rollStep();
    EXPECT_EQ(g.RollCount(), 0);
    EXPECT_FALSE(g.rollEnabled());
    EXPECT_FALSE(g.holdAllEnabled());
    EXPECT_TRUE(g.scoreListEnabled());
    // The hand label appears only after the second roll, named through "hands7".
    EXPECT_EQ(g.handLabel(), "Pair");

    // The entry writes "1", passes the turn to Bob, clears the dice and resets every control. It
    // also counts Ann's entry and updates her total; with no computer player, no pause is
    // requested.
    EXPECT_TRUE(g.chooseRow(PairRow));
    EXPECT_EQ(g.sheet().cell(PairRow, 1).text, "1");
    EXPECT_EQ(g.CurrentPlayer(), 2);
    EXPECT_EQ(g.playerLabel(), "Bob");
    EXPECT_EQ(g.handLabel(), "");
    EXPECT_TRUE(g.rollEnabled());
    EXPECT_FALSE(g.holdAllEnabled());
    EXPECT_FALSE(g.holdAllPressed());
    EXPECT_FALSE(g.scoreListEnabled());
    EXPECT_EQ(g.dice().DiceText(), "");
    EXPECT_EQ(state.entryCount[1], 1);
    EXPECT_EQ(total(1), 1);
    EXPECT_TRUE(host.pauses.empty());
}

// Faces put on the dice from elsewhere (the online server's computer) leave
// the game exactly as two rolls showing them would, from the start of a turn
// or from its middle with dice held, and the choice after them scores alike.
TEST_F(TurnSequenceTest, ShownFacesLeaveTheTurnAsASecondRollWould)
{
    const struct
    {
        // FaceTable indexes map to faces as the cases show: 0 is "A", 1 is "K", 2 is "Q", 3 is
        // "J", 4 is "10" and 5 is "9".
        std::array<int, Dice::Count> faces; // FaceTable indexes
        std::vector<const char*> texts;
        int row;
    } cases[] = {
        {{0, 0, 0, 1, 1}, {"A", "A", "A", "K", "K"}, FullHouseRow},
        {{5, 4, 3, 2, 1}, {"9", "10", "J", "Q", "K"}, StraightRow},
        {{4, 4, 0, 5, 4}, {"10", "10", "A", "9", "10"}, TensRow},
    };
    for (const auto& c : cases) {
        for (bool midTurn : {false, true}) {
            SCOPED_TRACE(std::string(c.texts[0]) + (midTurn ? " mid-turn" : ""));
            TurnSequence& rolled = start(2);
            // The reference game rolls the same faces twice and chooses the row. Its view and its
            // sound count are kept for comparison.
            turn(c.texts, c.row);
            const View expected = viewOf(rolled);
            const int expectedSounds = host.rollSounds;
            host.rollSounds = 0;

            TurnSequence& shown = start(2);
            if (midTurn) {
                // Mid-turn, the dice are already rolled and all held with hold-all pressed.
                // showRolledFaces must clear both, and the sound counter is reset so only its own
                // sound is counted.
                random.pushFaces({"Q", "Q", "Q", "Q", "Q"});
                shown.rollStep();
                shown.holdAllStep(true);
                host.rollSounds = 0;
            }
            shown.showRolledFaces(c.faces);
            EXPECT_EQ(host.rollSounds, 1);
            EXPECT_TRUE(shown.scoreListEnabled());
            EXPECT_FALSE(shown.rollEnabled() || shown.holdAllEnabled() || shown.holdAllPressed());
            // Shown faces close rolling the way a second roll does: RollCount returns to 0 and no
            // die stays held.
            EXPECT_EQ(shown.RollCount(), 0);
            for (int die = 1; die <= Dice::Count; ++die) {
                EXPECT_EQ(shown.dice().face(die), c.texts[static_cast<std::size_t>(die - 1)]);
                EXPECT_FALSE(shown.dice().isHeld(die));
            }
            EXPECT_EQ(seen, viewOf(shown)) << "the view is told";
            EXPECT_TRUE(shown.chooseRow(c.row));
            // After the same choice, the whole view matches the rolled game's, including the sheet
            // and the player whose turn follows.
            EXPECT_EQ(viewOf(shown), expected);
            // The reference game's two rolls each played a sound.
            EXPECT_EQ(expectedSounds, 2);
            host.rollSounds = 0;
        }
    }
}

TEST_F(TurnSequenceTest, InputOutsideItsMomentDoesNothing)
{
    TurnSequence& g = start(2);
    // Before any roll: hold-all and the list are disabled.
    g.holdAllStep(true);
    EXPECT_FALSE(g.holdAllPressed());
    EXPECT_FALSE(g.dice().isHeld(1));
    EXPECT_FALSE(g.chooseRow(NinesRow));

    random.pushFaces({"9", "9", "K", "Q", "J"});
    g.rollStep();
    // The list of rows opens only after the second roll, so choosing after one roll still fails.
    EXPECT_FALSE(g.chooseRow(NinesRow));
    random.pushFaces({"9", "9", "K", "Q", "J"});
    g.rollStep();

    // The rolling is closed: a roll would draw from an empty script and throw.
    const int sounds = host.rollSounds;
    EXPECT_NO_THROW(g.rollStep());
    // The extra rollStep played no sound either.
    EXPECT_EQ(host.rollSounds, sounds);
    g.holdAllStep(true);
    // Hold-all is disabled once rolling is closed, so the dice stay free.
    EXPECT_FALSE(g.dice().isHeld(3));

    // No selection, rows off the sheet, the bonus and the total leave the turn
    // with Ann and the list open.
    for (int row : {-1, int(BonusRow), int(TotalRow), ScoreRowCount, 99}) {
        EXPECT_FALSE(g.chooseRow(row)) << row;
    }
    EXPECT_EQ(g.CurrentPlayer(), 1);
    EXPECT_TRUE(g.scoreListEnabled());
    // None of the refused choices counted as an entry.
    EXPECT_EQ(state.entryCount[1], 0);
    EXPECT_TRUE(g.chooseRow(NinesRow));

    // Bob's turn, then Ann again: her filled Nines cannot be chosen twice.
    ASSERT_TRUE(turn({"A", "K", "Q", "J", "9"}, NinesRow));
    random.pushFaces({"9", "9", "9", "9", "9"});
    random.pushFaces({"9", "9", "9", "9", "9"});
    g.rollStep();
    g.rollStep();
    EXPECT_FALSE(g.chooseRow(NinesRow));
    EXPECT_EQ(g.sheet().cell(NinesRow, 1).text, "2");
    EXPECT_EQ(g.CurrentPlayer(), 1);
    EXPECT_TRUE(g.scoreListEnabled());
    // Any free row of Ann's own column is filled, whichever column was clicked.
    EXPECT_TRUE(g.chooseRow(FiveOfAKindRow));
    EXPECT_EQ(g.sheet().cell(FiveOfAKindRow, 1).text, "5");
}

TEST_F(TurnSequenceTest, RollSoundPlaysOnlyWhenTheSoundSettingIsZero)
{
    // Only a sound setting of exactly 0 plays a sound; both 1 and -1 stay silent.
    for (int sound : {0, 1, -1}) {
        host.rollSounds = 0;
        state.settings.sound = sound;
        TurnSequence& g = start(2);
        // All ten faces are pushed at once; each roll draws the next five.
        random.pushFaces({"A", "A", "K", "Q", "J", "A", "A", "K", "Q", "J"});
        g.rollStep();
        g.rollStep();
        EXPECT_EQ(host.rollSounds, sound == 0 ? 2 : 0) << sound;
    }
}

TEST_F(TurnSequenceTest, HoldAllBetweenTheRollsKeepsEveryFace)
{
    TurnSequence& g = start(2);
    random.pushFaces({"A", "10", "Q", "J", "9"});
    g.rollStep();
    // Hold-all holds every die, so the second roll replaces nothing.
    g.holdAllStep(true);
    g.rollStep(); // draws nothing: the script is empty
    EXPECT_EQ(g.dice().DiceText(), "A10QJ9");
    EXPECT_TRUE(g.holdAllPressed()) << "the second roll leaves the pressed state alone";
    EXPECT_FALSE(g.holdAllEnabled());
    EXPECT_TRUE(g.chooseRow(TensRow));
    // The entry releases hold-all and every single hold, so the next player starts with free dice.
    EXPECT_FALSE(g.holdAllPressed());
    for (int die = 1; die <= Dice::Count; ++die) {
        EXPECT_FALSE(g.dice().isHeld(die));
    }
}

TEST_F(TurnSequenceTest, ReleasingHoldAllReleasesSingleHoldsToo)
{
    TurnSequence& g = start(2);
    random.pushFaces({"A", "10", "Q", "J", "9"});
    g.rollStep();
    // Die 2 is held on its own. Pressing and then releasing hold-all frees it as well, so the
    // second roll redraws all five dice.
    g.toggleDie(2);
    g.holdAllStep(true);
    g.holdAllStep(false);
    random.pushFaces({"K", "K", "K", "K", "K"});
    g.rollStep();
    EXPECT_EQ(g.dice().DiceText(), "KKKKK");
}

TEST_F(TurnSequenceTest, ADieHeldBeforeTheFirstRollStaysBlank)
{
    TurnSequence& g = start(2);
    // Holding is allowed before the first roll. A held die draws no face, so each roll takes only
    // four faces from the script.
    g.toggleDie(3);
    random.pushFaces({"A", "A", "A", "A"});
    random.pushFaces({"A", "A", "A", "A"});
    g.rollStep();
    g.rollStep();
    EXPECT_EQ(g.dice().face(3), "");
    EXPECT_EQ(g.dice().DiceText(), "AAAA");
    EXPECT_TRUE(g.chooseRow(FiveOfAKindRow));
    // The blank die spoils Five of a Kind, so four aces score "0".
    EXPECT_EQ(g.sheet().cell(FiveOfAKindRow, 1).text, "0");
}

TEST_F(TurnSequenceTest, BonusComesAtFifteenInTheFaceRowsNotAtFourteen)
{
    start(2);
    // Turns alternate between Ann and Bob. Ann scores Aces 5, Kings 5 and Queens 4, giving 14,
    // while Bob scratches Pair, Two Pair and Trips with a nothing hand.
    ASSERT_TRUE(turn({"A", "A", "A", "A", "A"}, AcesRow));
    ASSERT_TRUE(turn({"A", "K", "Q", "J", "9"}, PairRow));
    ASSERT_TRUE(turn({"K", "K", "K", "K", "K"}, KingsRow));
    ASSERT_TRUE(turn({"A", "K", "Q", "J", "9"}, TwoPairRow));
    ASSERT_TRUE(turn({"Q", "Q", "Q", "Q", "9"}, QueensRow));
    EXPECT_EQ(game->sheet().cell(BonusRow, 1).text, "");
    EXPECT_EQ(total(1), 14);
    ASSERT_TRUE(turn({"A", "K", "Q", "J", "9"}, TripsRow));
    // Ann's single nine makes 15 in the face rows, so the bonus of 3 brings her total to 18. Bob's
    // column stays at 0 with no bonus.
    ASSERT_TRUE(turn({"9", "A", "K", "Q", "J"}, NinesRow));
    EXPECT_EQ(game->sheet().cell(BonusRow, 1).text, "3");
    EXPECT_EQ(game->sheet().cell(BonusRow, 1).mark, CellMark::SumRowColour);
    EXPECT_EQ(total(1), 18);
    EXPECT_EQ(game->sheet().cell(BonusRow, 2).text, "");
    EXPECT_EQ(total(2), 0);
}

TEST_F(TurnSequenceTest, TurnPassesRoundByPlayerCount)
{
    for (int players = 2; players <= 4; ++players) {
        TurnSequence& g = start(players);
        // With n players, entry k is made by player k % n + 1. The entries run one past a full
        // round to show the turn wrapping back to Ann. The row advances once per round (PairRow,
        // then TwoPairRow), so a player never picks a filled row.
        for (int entry = 0; entry < players + 1; ++entry) {
            const int expected = entry % players + 1;
            ASSERT_EQ(g.CurrentPlayer(), expected) << players << " players, entry " << entry;
            EXPECT_EQ(g.playerLabel(), state.playerNames[expected]);
            ASSERT_TRUE(turn({"A", "K", "Q", "J", "9"}, PairRow + entry / players));
        }
    }
}

// Each player fills the thirteen rows in order with the throw worth most in
// that row, except the rows scratched with a nothing, so a column totals 56
// less the points of its scratched rows.
const std::vector<std::pair<int, std::vector<const char*>>> BestThrows = {
    {NinesRow, {"9", "9", "9", "9", "9"}},         {TensRow, {"10", "10", "10", "10", "10"}},
    {JacksRow, {"J", "J", "J", "J", "J"}},         {QueensRow, {"Q", "Q", "Q", "Q", "Q"}},
    {KingsRow, {"K", "K", "K", "K", "K"}},         {AcesRow, {"A", "A", "A", "A", "A"}},
    {PairRow, {"A", "A", "K", "Q", "J"}},          {TwoPairRow, {"A", "A", "K", "K", "Q"}},
    {TripsRow, {"A", "A", "A", "K", "Q"}},         {StraightRow, {"A", "K", "Q", "J", "10"}},
    {FullHouseRow, {"A", "A", "A", "K", "K"}},     {FourOfAKindRow, {"A", "A", "A", "A", "K"}},
    {FiveOfAKindRow, {"A", "A", "A", "A", "A"}},
};

TEST_F(TurnSequenceTest, ThreePlayersEndWithTheWinnerOrATie)
{
    // Scratching Trips, Straight and Full House leaves 45; 5 of a Kind, 4 of a
    // Kind, Full House and Trips leave 40.
    const std::vector<int> for45 = {TripsRow, StraightRow, FullHouseRow};
    // 56 less 3 + 4 + 4 gives 45; 56 less 5 + 4 + 4 + 3 gives 40. The face rows stay full, so the
    // bonus is always earned.
    const std::vector<int> for40 = {FiveOfAKindRow, FourOfAKindRow, FullHouseRow, TripsRow};
    struct Case
    {
        std::vector<std::vector<int>> scratched;
        std::vector<int> totals;
        std::string message;
    };
    // In the third case the two highest totals are equal, so the result is a tie even though
    // neither of them is player 1.
    const Case cases[] = {
        {{for40, for40, for45}, {40, 40, 45}, "Cid wins!"},
        {{for45, for40, for40}, {45, 40, 40}, "Ann wins!"},
        {{for40, for45, for45}, {40, 45, 45}, "A tie!"},
    };
    for (const Case& c : cases) {
        host.announcements.clear();
        // Entry counts live in the shared state, and 13 entries per player end the game. Without
        // this reset, the previous case's counts would end the next game at its first entry.
        state.entryCount = {};
        start(3);
        for (std::size_t round = 0; round < BestThrows.size(); ++round) {
            for (int player = 1; player <= 3; ++player) {
                const auto& [row, best] = BestThrows[round];
                const auto& scratch = c.scratched[player - 1];
                const bool scratchIt = std::find(scratch.begin(), scratch.end(), row) != scratch.end();
                const std::vector<const char*> nothing = {"A", "K", "Q", "J", "9"};
                ASSERT_TRUE(turn(scratchIt ? nothing : best, row));
                const bool last = round + 1 == BestThrows.size() && player == 3;
                // Only the last entry of the last player announces the result; no earlier entry
                // does.
                ASSERT_EQ(host.announcements.size(), last ? 1u : 0u) << "round " << round << " player " << player;
            }
        }
        for (int player = 1; player <= 3; ++player) {
            EXPECT_EQ(total(player), c.totals[player - 1]);
        }
        EXPECT_EQ(host.announcements, std::vector<std::string>{c.message});
    }
}

TEST_F(TurnSequenceTest, MissingWinTextLeavesTheNameAndABlank)
{
    texts.m_texts.erase("win");
    // Both players start with twelve entries each, so their next entries are their last. Ann's
    // Pair scores 1 and Bob's nothing scores 0. With no "win" text, the announcement is just Ann's
    // name followed by a space.
    state.entryCount = {0, 12, 12, 0, 0};
    TurnSequence& g = start(2);
    ASSERT_TRUE(turn({"A", "A", "K", "Q", "J"}, PairRow));
    EXPECT_TRUE(host.announcements.empty());
    ASSERT_TRUE(turn({"A", "K", "Q", "J", "9"}, PairRow));
    EXPECT_EQ(host.announcements, std::vector<std::string>{"Ann "});
    EXPECT_TRUE(g.rollEnabled()) << "the turn passes on as usual after the announcement";
}

TEST_F(TurnSequenceTest, HumansEntryRunsTheComputersTurnAndThePause)
{
    state.settings.delay = 350;
    TurnSequence& g = start(2, AgainstComputer);
    View duringPause{};
    // The view is captured at the moment the host is asked to pause.
    host.onPause = [&] { duringPause = viewOf(g); };

    random.pushFaces({"A", "A", "K", "Q", "J"});
    random.pushFaces({"A", "A", "K", "Q", "J"});
    g.rollStep();
    g.rollStep();
    // These five faces are scripted for the computer's turn, which runs within Ann's chooseRow.
    random.pushFaces({"9", "9", "9", "K", "K"});
    ASSERT_TRUE(g.chooseRow(PairRow));

    // During the pause the computer's roll, hand and name are on show and the
    // view is not behind.
    EXPECT_EQ(host.pauses, std::vector<int>{PauseMilliseconds(350)});
    EXPECT_EQ(duringPause.playerLabel, "Computer");
    EXPECT_EQ(duringPause.handLabel, "");  // no "hands3" text and no stored name
    EXPECT_EQ(duringPause.faces, (std::vector<std::string>{"9", "9", "9", "K", "K"}));
    EXPECT_EQ(duringPause.scoreList, false);
    EXPECT_EQ(host.rollSounds, 2) << "the computer's roll is silent";

    // The computer enters its full house in column 2 and returns the turn to Ann with the dice
    // cleared.
    EXPECT_EQ(g.sheet().cell(FullHouseRow, 2).text, "4");
    EXPECT_EQ(total(2), 4);
    EXPECT_EQ(state.entryCount[1], 1);
    EXPECT_EQ(state.entryCount[2], 1);
    EXPECT_EQ(g.CurrentPlayer(), 1);
    EXPECT_EQ(g.playerLabel(), "Ann");
    EXPECT_EQ(g.handLabel(), "");
    EXPECT_EQ(g.dice().DiceText(), "");
    EXPECT_TRUE(g.rollEnabled());
    EXPECT_FALSE(g.scoreListEnabled());
    EXPECT_EQ(seen, viewOf(g));
}

TEST_F(TurnSequenceTest, ViewBoundToTheGameIsNeverBehind)
{
    TurnSequence& g = start(2, AgainstComputer);
    bool behindAtPause = false;
    // A view that is behind at the pause would show the human's turn while the computer's is under
    // way.
    host.onPause = [&] { behindAtPause = !(seen == viewOf(g)); };
    auto expectCurrent = [&](const char* step) { EXPECT_EQ(seen, viewOf(g)) << step; };

    // Even a row-label change must reach the listener.
    g.setRowLabel(AcesRow, "Asse");
    expectCurrent("row label");
    g.toggleDie(1);
    expectCurrent("die toggle");
    g.toggleDie(1);
    random.pushFaces({"A", "A", "K", "Q", "J"});
    g.rollStep();
    expectCurrent("first roll");
    g.holdAllStep(true);
    expectCurrent("hold all");
    g.rollStep();
    expectCurrent("second roll");
    random.pushFaces({"9", "9", "9", "K", "K"});
    ASSERT_TRUE(g.chooseRow(AcesRow));
    expectCurrent("entry");
    EXPECT_FALSE(behindAtPause);
}

// An automatic player: rolls, holds the dice of its most common face, rolls
// again and fills the first free row of its column.
void playAutomaticTurn(TurnSequence& game)
{
    // The first roll must draw from the game's random source, since nothing is held yet.
    game.rollStep();
    int bestCount = 0;
    std::string bestFace;
    for (int die = 1; die <= Dice::Count; ++die) {
        int count = 0;
        for (int other = 1; other <= Dice::Count; ++other) {
            count += game.dice().face(other) == game.dice().face(die) ? 1 : 0;
        }
        // Only a strictly larger count replaces the best, so among equal counts the face of the
        // lowest-numbered die is kept.
        if (count > bestCount) {
            bestCount = count;
            bestFace = game.dice().face(die);
        }
    }
    // Every die showing that face is held before the second roll.
    for (int die = 1; die <= Dice::Count; ++die) {
        if (game.dice().face(die) == bestFace) {
            game.toggleDie(die);
        }
    }
    game.rollStep();
    // chooseRow refuses filled rows, so the first row it accepts is the first free row in
    // PlayerRows order. If all thirteen are filled, the turn records a failure.
    for (int row : PlayerRows) {
        if (game.chooseRow(row)) {
            return;
        }
    }
    ADD_FAILURE() << "no free row for player " << game.CurrentPlayer();
}

// The result is worked out separately from the sheet. best starts at -1 so that a total of 0 still
// names a winner. atBest counts the players sharing the top total, and more than one of them means
// a tie.
std::string expectedResult(const TurnSequence& game, const ProgramState& state)
{
    int best = -1;
    int winner = 0;
    int atBest = 0;
    for (int p = 1; p <= state.playerCount; ++p) {
        const int total = game.sheet().value(TotalRow, p);
        if (total > best) {
            best = total;
            winner = p;
            atBest = 1;
        } else if (total == best) {
            ++atBest;
        }
    }
    return atBest > 1 ? "A tie!" : state.playerNames[winner] + " wins!";
}

// Every row the player fills must be marked used and hold a value of at least 0.
void expectSoundColumn(const TurnSequence& game, int column)
{
    int faces = 0;
    int sum = 0;
    for (int row : PlayerRows) {
        EXPECT_TRUE(game.sheet().isUsed(row, column));
        EXPECT_EQ(game.sheet().cell(row, column).mark, CellMark::UsedMark);
        const int value = game.sheet().value(row, column);
        EXPECT_GE(value, 0);
        sum += value;
        // Rows up to AcesRow are face rows; only they count toward the bonus.
        faces += row <= AcesRow ? value : 0;
    }
    // The bonus is 3 at 15 or more face points and 0 below. The total must be the row sum plus the
    // bonus, and at most 56.
    const int bonus = faces >= 15 ? 3 : 0;
    EXPECT_EQ(game.sheet().value(BonusRow, column), bonus);
    EXPECT_EQ(game.sheet().value(TotalRow, column), sum + bonus);
    EXPECT_LE(game.sheet().value(TotalRow, column), 56);
}

struct WholeGame
{
    int players;
    int mode;
    int stronger;
    unsigned long long seed;
};

// gtest calls this to print the parameter in failure messages and test output.
void PrintTo(const WholeGame& c, std::ostream* out)
{
    *out << c.players << " players, mode " << c.mode << ", stronger " << c.stronger << ", seed "
         << c.seed;
}

class WholeGames : public testing::TestWithParam<WholeGame>
{
};

TEST_P(WholeGames, ThirteenRoundsEndInExactlyOneRightAnnouncement)
{
    const WholeGame& c = GetParam();
    ProgramState state;
    state.playerNames = {"", "Ann", "Bob", "Cid", "Dee"};
    state.playerCount = c.players;
    state.gameMode = c.mode;
    state.settings.strongerCPU = c.stronger;
    if (c.mode == AgainstComputer) {
        state.playerNames[ComputerSlot] = ComputerName;
    }
    // One source, seeded once, serves all twenty games, so each game continues the same sequence
    // of draws.
    ClockRandomSource random(c.seed);
    FakeTexts texts{{"win", "wins!"}, {"tie", "A tie!"}};
    FakeHost host;

    for (int game = 0; game < 20; ++game) {
        host.announcements.clear();
        // Entry counts are reset because the state outlives each game, and 13 entries per player
        // end it.
        state.entryCount = {};
        TurnSequence sequence(state, random, texts, host);
        // Against the computer only Ann's turns are played here, since the computer takes its turn
        // inside her entry.
        const int humanTurns = c.mode == AgainstComputer ? 13 : 13 * c.players;
        for (int turn = 0; turn < humanTurns; ++turn) {
            ASSERT_TRUE(host.announcements.empty()) << "announced before the last entry, turn " << turn;
            playAutomaticTurn(sequence);
        }
        ASSERT_EQ(host.announcements.size(), 1u);
        for (int p = 1; p <= c.players; ++p) {
            EXPECT_EQ(state.entryCount[p], 13);
            expectSoundColumn(sequence, p);
        }
        EXPECT_EQ(host.announcements.front(), expectedResult(sequence, state));
        // After the last entry the turn passes back to player 1.
        EXPECT_EQ(sequence.CurrentPlayer(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Headless, WholeGames,
                         testing::Values(WholeGame{2, PlayersAgainstPlayers, 0, 11},
                                         WholeGame{3, PlayersAgainstPlayers, 0, 12},
                                         WholeGame{4, PlayersAgainstPlayers, 0, 13},
                                         WholeGame{2, AgainstComputer, 0, 14},
                                         WholeGame{2, AgainstComputer, 1, 15}),
                         [](const testing::TestParamInfo<WholeGame>& info) {
                             // Test names must be unique. The two computer cases differ only in
                             // the stronger setting, and the other three only in player count.
                             const WholeGame& c = info.param;
                             if (c.mode == AgainstComputer) {
                                 return std::string(c.stronger ? "StrongerComputer" : "Computer");
                             }
                             return std::to_string(c.players) + "Players";
                         });

} // namespace
