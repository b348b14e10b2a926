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

// Checks one state message of room against the room itself.
void expectReadAsSent(const Room& room, const std::array<bool, MaxSeats + 1>& connected, int rollSeat)
{
    const std::string text = room.stateJson(connected, rollSeat);
    const ServerMessage read = ParseServerMessage(text);
    ASSERT_EQ(read.type, ServerMessageType::State) << text;
    const RoomState& state = read.state;
    EXPECT_EQ(StateJson(state), text);
    ASSERT_EQ(state.seatCount(), room.seatCount());
    for (int seat = 1; seat <= room.seatCount(); ++seat) {
        EXPECT_EQ(state.seats[static_cast<std::size_t>(seat - 1)].name, room.seat(seat).name);
        EXPECT_EQ(state.seats[static_cast<std::size_t>(seat - 1)].connected, connected[static_cast<std::size_t>(seat)]);
    }
    EXPECT_EQ(state.rollSeat, rollSeat);
    EXPECT_EQ(state.ended, room.ended());
    const TurnSequence& turns = room.turns();
    const bool running = room.started() && !room.ended();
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

} // namespace
