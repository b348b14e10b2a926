// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "online/Protocol.h"
#include "rules/Dice.h"
#include "rules/ScoreSheet.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

// What the server sends, in both directions of the same code: the server
// writes a room's state and its answers with the writers here, and a client
// reads every message of the server with ParseServerMessage.

// The most seats a room has, and the fewest.
inline constexpr int MaxRoomSeats = 4;
inline constexpr int MinRoomSeats = 2;

struct RoomSeat
{
    std::string name; // empty while the seat is free
    bool connected = false;
    // Who plays the seat besides its person: 0 nobody, 1 the computer, 2 the
    // stronger computer. The computer's own seat has no name and is always
    // connected; a person's seat the computer plays while they are away
    // keeps its name.
    int computer = 0;

    bool operator==(const RoomSeat&) const = default;
};

// One cell of the sheet as the desktop shows it.
struct RoomCell
{
    std::string text;
    CellMark mark = CellMark::None;

    bool operator==(const RoomCell&) const = default;
};

// The room as one "state" message shows it. Seats are numbered from 1, so
// seats[0] is seat 1; cells[row][seat - 1] is a seat's cell of a score row.
struct RoomState
{
    std::string room;
    int seq = 0;
    std::vector<RoomSeat> seats;
    bool started = false;
    // The room's away time in seconds; the seat whose player has been away on
    // their turn that long and may be handed to the computer, 0 for none; and
    // how many connections watch the room.
    int away = DefaultAwaySeconds;
    int awaySeat = 0;
    int watchers = 0;
    int game = 1;
    int currentPlayer = 0; // 0 before the start and after the end
    int rollCount = 0;
    bool rollEnabled = false;
    bool holdAllEnabled = false;
    bool holdAllPressed = false;
    bool scoreListEnabled = false;
    std::array<std::string, Dice::Count> faces;
    std::array<bool, Dice::Count> held{};
    int hand = -1; // the hand's code, -1 while none is on show
    std::array<std::vector<RoomCell>, ScoreRowCount> cells;
    int rollSeat = 0;  // the seat whose roll caused this state, 0 for none
    bool ended = false;
    int winner = 0;    // once ended: the winning seat, or 0 for a tie

    int seatCount() const { return static_cast<int>(seats.size()); }
    bool operator==(const RoomState&) const = default;
};

// {"v":1,"type":"state",...}, every field in the order the protocol document
// lists it.
std::string StateJson(const RoomState& state);

struct JoinedAnswer
{
    std::string room;
    int seat = 0;
    std::string token;
    bool creator = false;

    bool operator==(const JoinedAnswer&) const = default;
};

enum class ServerMessageType {
    Joined,
    State,
    Refused,
    // The answer to watch: the connection now watches the room it names.
    Watching,
    // A well-formed message of this version whose type a client does not
    // know: a newer server's, to be passed over.
    Unknown,
    // Not a message of this protocol version at all: not JSON, not an object,
    // another version, or a known type with a missing or mistyped field.
    Malformed,
};

struct ServerMessage
{
    ServerMessageType type = ServerMessageType::Malformed;
    JoinedAnswer joined;
    RoomState state;
    // watching: the room watched.
    std::string room;
    // refused: the reason, Reason::None for a code this client does not
    // know; the code and the server's English sentence as sent.
    Reason reason = Reason::None;
    std::string reasonCode;
    std::string sentence;
};

// Reads one text frame from the server. Fields a client does not use are
// passed over, and so is a message of an unknown type, so a newer server's
// additions never stop a client. The computer's seats, the away time, the
// away seat and the watchers came with Tumblevale 1.1: a state without them
// is read with a person in every seat, the default away time, nobody away
// and nobody watching; present, they must be in range. A state whose seats,
// dice or rows do not add up (no seats, more than four, a row of another
// length) is Malformed.
ServerMessage ParseServerMessage(std::string_view text);
