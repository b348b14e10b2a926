// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <array>
#include <string>
#include <string_view>

// The online game's messages, version 1 (docs/online-protocol.md): what a
// client may send, written by the desktop game and read from a JSON text frame
// by the server, and the refusals and answers the server sends back. The
// server's state message and the client's reading of everything the server
// sends are in online/ServerMessages.h. Nothing here knows rooms or the
// network.

// The protocol's version, the one place it is named: every message written
// carries it, and a message read must carry it.
inline constexpr int ProtocolVersion = 1;
// The longest frame a client may send, in bytes.
inline constexpr std::size_t MaxFrameBytes = 4096;
// A name's length after trimming, in Unicode code points.
inline constexpr std::size_t MaxNameLength = 32;
// How long the player whose turn it is may be away before the others may
// hand the seat to the computer: a room's option, in seconds.
inline constexpr int DefaultAwaySeconds = 120;
inline constexpr int MinAwaySeconds = 30;
inline constexpr int MaxAwaySeconds = 3600;

// Why a message was not carried out. None means it was.
enum class Reason {
    None,
    BadMessage,
    BadVersion,
    UnknownType,
    TooLarge,
    RateLimited,
    ServerFull,
    ServerError,
    NoRoom,
    BadToken,
    RoomFull,
    BadName,
    NoSeat,
    HasSeat,
    NotStarted,
    GameOver,
    NotYourTurn,
    RollNotAllowed,
    HoldNotAllowed,
    RowNotFree,
    NotCreator,
    GameRunning,
    TooManyMoves,
    Watching,
    ComputerPlays,
    NotAway,
    // Another server holds the room for now; the client tries again later.
    RoomElsewhere,
    // How many reasons there are, None included; not a reason.
    Count,
};

// The refusal's `reason` code, as the page looks it up.
std::string_view ReasonCode(Reason reason);
// An English sentence for logs and for clients without texts of their own.
std::string_view ReasonSentence(Reason reason);

enum class MessageType { Create, Join, Resume, Roll, Hold, HoldAll, Choose, NewGame, Watch, HandOver };

// One message from a client, every field checked for its type and range.
// Only the fields of its type are set.
struct ClientMessage
{
    MessageType type = MessageType::Roll;
    std::string name;    // create, join: trimmed and valid
    int seats = 0;       // create: 2 to 4
    // create: the computer's level for each seat from 2 (index 2) to seats,
    // NoComputer where a person is to sit; and the away time in seconds.
    std::array<int, 5> computers{};
    int away = DefaultAwaySeconds;
    int seat = 0;        // handOver: 1 to 4
    std::string room;    // join, resume, watch: as sent, any text
    std::string token;   // resume: as sent, any text
    int die = 0;         // hold: 1 to 5
    bool pressed = false; // holdAll
    int row = -1;        // choose: 0 to 13
};

struct ParsedMessage
{
    Reason refusal = Reason::None;
    ClientMessage message;
};

// Reads one text frame. Refuses, in this order of checks: what is not one JSON
// object (bad-message), a version other than 1 (bad-version), a type that is
// not a string (bad-message) or not known (unknown-type), a missing,
// mistyped or out-of-range field (bad-message), and a name that is not
// acceptable (bad-name). Fields the type does not use are ignored.
ParsedMessage ParseClientMessage(std::string_view text);

// A player's name as typed: trimmed of white space at both ends, then 1 to 32
// code points of valid UTF-8 with no control character, line or paragraph
// separator or bidirectional control. False when it is not acceptable.
bool CleanName(std::string_view typed, std::string& name);

// The text frame a client sends for message: only the fields of its type,
// with the version. ParseClientMessage reads it back as it was, provided the
// fields are in range and the name is acceptable. A create writes the
// computer's seats only when the computer has one, and the away time only
// when it is not the default, so a room of people is asked for as before.
std::string ClientMessageJson(const ClientMessage& message);

// The start of every message: {"v":1,"type":"TYPE" (without the closing
// brace, for the fields that follow).
std::string MessageHead(std::string_view type);

// The code of a message type, as the "type" field names it.
std::string_view MessageTypeName(MessageType type);

// The reason whose code this is; Reason::None for a code this version does not
// know.
Reason ReasonOfCode(std::string_view code);

// Appends text as a JSON string literal: quotes, backslashes and every control
// character escaped, everything else kept as it is.
void AppendJsonString(std::string& out, std::string_view text);

// {"v":1,"type":"refused","reason":"...","message":"..."}
std::string RefusedJson(Reason reason);
// {"v":1,"type":"joined","room":"...","seat":N,"token":"...","creator":B}
std::string JoinedJson(std::string_view room, int seat, std::string_view token);
// {"v":1,"type":"watching","room":"..."}
std::string WatchingJson(std::string_view room);
