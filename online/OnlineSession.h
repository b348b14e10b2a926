// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "online/Protocol.h"
#include "online/ServerMessages.h"

#include <string>
#include <string_view>

// Where a room is: the server's WebSocket address ("ws://HOST:PORT/play" or
// "wss://...") and the room's code of 13 digits.
struct RoomAddress
{
    std::string socketUrl;
    std::string room;
};

// Reads a room's link as the page shows it, "http://HOST[:PORT]/?room=CODE"
// (https gives wss), with white space around it and other query fields
// allowed. False for anything else, a code that is not 13 digits included.
bool ParseRoomLink(std::string_view link, RoomAddress& address);

// Reads a server's address as a player types it: "HOST", "HOST:PORT", or a
// page's address "http://HOST[:PORT]/..." (https gives wss); gives its
// WebSocket address. False for an empty text, a scheme other than http(s) or
// ws(s), or a host or port with characters no address holds.
bool ParseServerAddress(std::string_view typed, std::string& socketUrl);

// The page's link to a room on the server at socketUrl.
std::string RoomLink(std::string_view socketUrl, std::string_view room);

class TextSource;

// The language key of the text a player sees for a refusal: the reasons only
// a client of another version can cause share one text, and so do the moves
// the window would not have offered; a reason this client does not know
// (Reason::None) has a text of its own.
std::string_view RefusalTextKey(Reason reason);

// The announcement at the end of a game, in the player's language: the
// winner's name and the text "win", or the text "tie". Empty while the game
// runs.
std::string ResultAnnouncement(const RoomState& state, TextSource& texts);

// One client's view of one room, built only from what the server sends: the
// seat this client holds, its token, and the room's last state. It writes the
// messages the client sends and holds no connection itself: the caller opens
// each connection to connectionUrl(), sends greeting() each time one opens,
// passes every text frame to receive() and sends what the move functions
// return.
class OnlineSession
{
public:
    enum class Goal { Create, Join, Resume };

    static OnlineSession create(std::string socketUrl, std::string name, int seats);
    static OnlineSession join(std::string socketUrl, std::string room, std::string name);
    static OnlineSession resume(std::string socketUrl, std::string room, std::string token);

    // What happened to the session through one message of the server.
    enum class Outcome {
        // Nothing changed: an unknown or malformed message, or a stale state.
        Nothing,
        // The connection now holds a seat; token() is the seat's.
        Joined,
        // A new state of the room.
        Changed,
        // A message of this client was refused; refusal() says why. The seat
        // and the room stay as they were.
        Refused,
        // The room cannot be entered: the room is full or gone, the token or
        // the name is refused. A new connection would get the same answer.
        EntryRefused,
        // Another server of the site holds the room for the moment (it is
        // moving after a server's fault, or the proxy has not yet learnt
        // where it is). Nothing changed and the token is kept: the caller
        // closes this connection and opens a new one after a pause that
        // grows with every such answer in a row, which greets the same way.
        Elsewhere,
    };

    const std::string& socketUrl() const { return m_socketUrl; }
    // The address of the next connection: the server's WebSocket address,
    // with "?room=CODE" once the room's code is known, so that a proxy in
    // front of several servers brings every connection of the room to the
    // server that holds it (a single server ignores the query). Only a
    // creation, before its answer, opens the plain address.
    std::string connectionUrl() const;
    // Whether the connection open now should give way at once to a new one
    // to connectionUrl(): the seat of a created room was taken on a
    // connection that did not name the room. Whichever server took the
    // creation holds the room; a connection that names it lets the proxy
    // learn where it is, so that the other seats' connections go there too.
    bool wantsRoomConnection() const { return m_seated && m_greetedWithoutRoom; }
    Goal goal() const { return m_goal; }
    // The room's code, empty before a created room's joined answer.
    const std::string& room() const { return m_room; }
    int seat() const { return m_seat; }
    const std::string& token() const { return m_token; }
    bool creator() const { return m_creator; }
    // Whether the connection now open holds the seat.
    bool seated() const { return m_seated; }
    bool hasState() const { return m_hasState; }
    const RoomState& state() const { return m_state; }
    Reason refusal() const { return m_refusal; }
    const std::string& refusalCode() const { return m_refusalCode; }

    // Whether it is this client's turn in a running game, and the computer
    // does not play the seat for it.
    bool myTurn() const;
    // Whether this client may start the next game: the creator, after the end.
    bool mayStartNewGame() const;

    // A new connection was opened: it holds no seat yet. Returns the message
    // it must send first: create or join the first time, and resume with the
    // seat's token once a seat is held.
    std::string greeting();

    Outcome receive(std::string_view text);
    // The connection was lost: the seat is no longer held until the next
    // connection's greeting is answered.
    void connectionLost() { m_seated = false; }

    // The messages of the player's moves; an empty text when the last state
    // shows that the server would refuse the move, so nothing is sent.
    std::string roll() const;
    std::string hold(int die) const;
    std::string holdAll(bool pressed) const;
    std::string choose(int row) const;
    std::string newGame() const;

private:
    OnlineSession(std::string socketUrl, Goal goal);

    std::string m_socketUrl;
    Goal m_goal;
    std::string m_name;
    int m_seats = 0;
    std::string m_room;
    int m_seat = 0;
    std::string m_token;
    bool m_creator = false;
    bool m_seated = false;
    // The last greeting was sent before the room's code was known.
    bool m_greetedWithoutRoom = false;
    bool m_hasState = false;
    RoomState m_state;
    Reason m_refusal = Reason::None;
    std::string m_refusalCode;
};
