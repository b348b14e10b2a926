// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The states a real room sends through a whole game, read by the client's
// reader: each reads back to what the room shows, and the shared writer
// writes it again byte for byte, so server and clients agree on every field.

#include "game/TurnSequence.h"
#include "online/ServerMessages.h"
#include "server/Room.h"

#include <gtest/gtest.h>

namespace {

// Checks one state message of room against the room itself, and returns it.
std::string expectReadAsSent(const Room& room, const std::array<bool, MaxSeats + 1>& connected, int rollSeat,
                             int awaySeat = 0, int watchers = 0)
{
    const std::string text = room.stateJson(connected, rollSeat, awaySeat, watchers);
    const ServerMessage read = ParseServerMessage(text);
    EXPECT_EQ(read.type, ServerMessageType::State) << text;
    if (read.type != ServerMessageType::State) {
        return text;
    }
    const RoomState& state = read.state;
    EXPECT_EQ(StateJson(state), text);
    EXPECT_EQ(state.seatCount(), room.seatCount());
    if (state.seatCount() != room.seatCount()) {
        return text;
    }
    for (int seat = 1; seat <= room.seatCount(); ++seat) {
        const RoomSeat& shown = state.seats[static_cast<std::size_t>(seat - 1)];
        EXPECT_EQ(shown.name, room.seat(seat).name);
        // The computer's own seat is always there.
        EXPECT_EQ(shown.connected, connected[static_cast<std::size_t>(seat)] || room.computerOwns(seat));
        EXPECT_EQ(shown.computer, room.seat(seat).computer);
    }
    const TurnSequence& turns = room.turns();
    const bool running = room.started() && !room.ended();
    EXPECT_EQ(state.away, room.awaySeconds());
    EXPECT_EQ(state.awaySeat, running ? awaySeat : 0);
    EXPECT_EQ(state.watchers, watchers);
    EXPECT_EQ(state.rollSeat, rollSeat);
    EXPECT_EQ(state.ended, room.ended());
    EXPECT_EQ(state.currentPlayer, running ? turns.CurrentPlayer() : 0);
    EXPECT_EQ(state.rollEnabled, running && turns.rollEnabled());
    for (int die = 1; die <= Dice::Count; ++die) {
        EXPECT_EQ(state.faces[static_cast<std::size_t>(die - 1)], turns.dice().face(die));
    }
    for (int row = 0; row < ScoreRowCount; ++row) {
        for (int seat = 1; seat <= room.seatCount(); ++seat) {
            const RoomCell& cell = state.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(seat - 1)];
            EXPECT_EQ(cell.text, turns.sheet().cell(row, seat).text);
            EXPECT_EQ(cell.mark, turns.sheet().cell(row, seat).mark);
        }
    }
    if (room.ended()) {
        EXPECT_EQ(state.winner, room.winner());
    }
    return text;
}

// Plays the current turn: the computer's hand and its row when it plays the
// seat, otherwise a roll, a hold, a second roll and the first free row.
void playTurn(Room& room, const std::array<bool, MaxSeats + 1>& connected, int awaySeat, int watchers)
{
    const int seat = room.turns().CurrentPlayer();
    if (room.computerPlays(seat)) {
        const Move hand = room.computerHand(room.seat(seat).computer);
        ASSERT_EQ(room.check(seat, hand), Reason::None);
        const bool rolled = room.apply(seat, hand);
        expectReadAsSent(room, connected, rolled ? seat : 0, awaySeat, watchers);
        const Move choice{MoveKind::Choose, room.plannedRow()};
        ASSERT_EQ(room.check(seat, choice), Reason::None);
        room.apply(seat, choice);
        expectReadAsSent(room, connected, 0, awaySeat, watchers);
        return;
    }
    for (const Move move : {Move{MoveKind::Roll, 0}, Move{MoveKind::Hold, 2}, Move{MoveKind::Roll, 0}}) {
        ASSERT_EQ(room.check(seat, move), Reason::None);
        const bool rolled = room.apply(seat, move);
        expectReadAsSent(room, connected, rolled ? seat : 0, awaySeat, watchers);
    }
    bool chosen = false;
    for (int row = 0; row < ScoreRowCount - 1 && !chosen; ++row) {
        if (room.check(seat, {MoveKind::Choose, row}) == Reason::None) {
            room.apply(seat, {MoveKind::Choose, row});
            chosen = true;
        }
    }
    ASSERT_TRUE(chosen);
    expectReadAsSent(room, connected, 0, awaySeat, watchers);
}

TEST(ServerStateReadingTest, AWholeGameOfThreeIsReadAsTheRoomSentIt)
{
    Room room("4815162342108", 3, 20260101);
    std::array<bool, MaxSeats + 1> connected{};
    expectReadAsSent(room, connected, 0);
    const char* names[] = {"Ann", "Bo \"B\"", "Пламен"};
    for (int seat = 1; seat <= 3; ++seat) {
        room.takeSeat(seat, names[seat - 1], "token" + std::to_string(seat));
        connected[static_cast<std::size_t>(seat)] = seat != 2;
        expectReadAsSent(room, connected, 0);
    }
    // Each turn: a roll, a hold, a second roll, then the first free row.
    for (int turn = 0; turn < 3 * 13 && !room.ended(); ++turn) {
        const int seat = room.turns().CurrentPlayer();
        for (const Move move : {Move{MoveKind::Roll, 0}, Move{MoveKind::Hold, 2}, Move{MoveKind::Roll, 0}}) {
            ASSERT_EQ(room.check(seat, move), Reason::None);
            const bool rolled = room.apply(seat, move);
            expectReadAsSent(room, connected, rolled ? seat : 0);
        }
        bool chosen = false;
        for (int row = 0; row < ScoreRowCount - 1 && !chosen; ++row) {
            if (room.check(seat, {MoveKind::Choose, row}) == Reason::None) {
                room.apply(seat, {MoveKind::Choose, row});
                chosen = true;
            }
        }
        ASSERT_TRUE(chosen);
        expectReadAsSent(room, connected, 0);
    }
    EXPECT_TRUE(room.ended());
}

// The sheet of four seats before anything is entered.
const std::string EmptySheetOfFour =
    R"(,"cells":[["","","",""],["","","",""],["","","",""],["","","",""],["","","",""],["","","",""],["","","",""],)"
    R"(["","","",""],["","","",""],["","","",""],["","","",""],["","","",""],["","","",""],["","","",""],["","","",""]],)"
    R"("marks":[[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0],[2,2,2,2],[0,0,0,0],[0,0,0,0],)"
    R"([0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0],[2,2,2,2]])";

const std::string PinnedWaiting =
    std::string(R"({"v":1,"type":"state","room":"4815162342108","seq":0,"seats":[{"seat":1,"name":"Ann","connected":true},)"
    R"({"seat":2,"name":"","connected":true,"computer":1},{"seat":3,"name":"","connected":false},)"
    R"({"seat":4,"name":"","connected":true,"computer":2}],"started":false,"away":45,"awaySeat":0,"watchers":2,)"
    R"("game":1,"currentPlayer":0,"rollCount":0,"rollEnabled":false,"holdAllEnabled":false,"holdAllPressed":false,)"
    R"("scoreListEnabled":false,"faces":["","","","",""],"held":[false,false,false,false,false],"hand":-1)") +
    EmptySheetOfFour + R"(,"event":null,"result":null})";

const std::string PinnedHandedOver =
    std::string(R"({"v":1,"type":"state","room":"4815162342108","seq":1,"seats":[{"seat":1,"name":"Ann","connected":false,)"
    R"("computer":2},{"seat":2,"name":"","connected":true,"computer":1},{"seat":3,"name":"Cy \"C\"",)"
    R"("connected":true},{"seat":4,"name":"","connected":true,"computer":2}],"started":true,"away":45,"awaySeat":0,)"
    R"("watchers":50,"game":1,"currentPlayer":1,"rollCount":0,"rollEnabled":false,"holdAllEnabled":false,)"
    R"("holdAllPressed":false,"scoreListEnabled":true,"faces":["J","K","10","J","10"],)"
    R"("held":[false,false,false,false,false],"hand":6)") +
    EmptySheetOfFour + R"(,"event":{"kind":"roll","seat":1},"result":null})";

// A room of four with two of the computer's own seats, a person's seat handed
// to the computer and given back, and people watching. The first states are
// pinned to the bytes every client and the page's tests read.
TEST(ServerStateReadingTest, ARoomWithTheComputerAnAbsentPlayerAndWatchersIsReadAsSent)
{
    Room room("4815162342108", 4, 20260202);
    room.setAwaySeconds(45);
    room.setComputer(2, OrdinaryComputer);
    room.setComputer(4, StrongerComputer);
    std::array<bool, MaxSeats + 1> connected{};
    room.takeSeat(1, "Ann", "token1");
    connected[1] = true;
    // Seat 3 is free: nothing runs, and nobody can be away.
    EXPECT_EQ(expectReadAsSent(room, connected, 0, 1, 2), PinnedWaiting);

    room.takeSeat(3, "Cy \"C\"", "token3");
    connected[3] = true;
    ASSERT_TRUE(room.started());
    // Ann has gone on her turn; the others hand her seat to the stronger
    // computer, which shows its hand.
    connected[1] = false;
    expectReadAsSent(room, connected, 0, 1, 50);
    room.setComputer(1, StrongerComputer);
    const Move hand = room.computerHand(StrongerComputer);
    ASSERT_EQ(room.check(1, hand), Reason::None);
    const bool rolled = room.apply(1, hand);
    EXPECT_EQ(expectReadAsSent(room, connected, rolled ? 1 : 0, 0, 50), PinnedHandedOver);
    ASSERT_EQ(room.check(1, {MoveKind::Choose, room.plannedRow()}), Reason::None);
    room.apply(1, {MoveKind::Choose, room.plannedRow()});
    expectReadAsSent(room, connected, 0, 0, 50);

    // Ann comes back after a round and plays her seat again to the end, with
    // one watcher left.
    for (int turn = 1; turn < 4; ++turn) {
        playTurn(room, connected, 0, 3);
    }
    connected[1] = true;
    room.setComputer(1, NoComputer);
    for (int turn = 4; turn < 4 * 13 && !room.ended(); ++turn) {
        playTurn(room, connected, 0, 1);
    }
    EXPECT_TRUE(room.ended());
    // The end shows nobody away, whatever the service last saw.
    expectReadAsSent(room, connected, 0, 3, 1);
}

} // namespace
