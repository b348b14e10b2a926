// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// A client's view of one room: the links and addresses a player types, the
// first message of every connection, and what each message of the server
// does to the view and to the moves the client may send.

#include "online/OnlineSession.h"

#include <gtest/gtest.h>

namespace {

TEST(RoomLinkTest, LinksAndAddressesGiveTheServersSocketOrAreRefused)
{
    const struct
    {
        const char* link;
        const char* socketUrl; // null: refused
        const char* room;
    } links[] = {
        {"http://127.0.0.1:8080/?room=4815162342108", "ws://127.0.0.1:8080/play", "4815162342108"},
        {"  https://dice.example.org/?lang=de&room=0000000000001#top \n", "wss://dice.example.org/play",
         "0000000000001"},
        {"HTTP://[::1]:9000/index.html?room=1234567890123", "ws://[::1]:9000/play", "1234567890123"},
        {"dice.example.org/?room=1234567890123", "ws://dice.example.org/play", "1234567890123"},
        {"http://127.0.0.1:8080/?room=481516234210", nullptr, nullptr},
        {"http://127.0.0.1:8080/?room=48151623421089", nullptr, nullptr},
        {"http://127.0.0.1:8080/?room=48151623421x8", nullptr, nullptr},
        {"http://127.0.0.1:8080/", nullptr, nullptr},
        {"http://127.0.0.1:8080/#room=4815162342108", nullptr, nullptr},
        {"ftp://127.0.0.1/?room=4815162342108", nullptr, nullptr},
        {"http://bad host/?room=4815162342108", nullptr, nullptr},
        {"http://127.0.0.1:80a/?room=4815162342108", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const auto& entry : links) {
        RoomAddress address;
        const bool read = ParseRoomLink(entry.link, address);
        ASSERT_EQ(read, entry.socketUrl != nullptr) << entry.link;
        if (read) {
            EXPECT_EQ(address.socketUrl, entry.socketUrl) << entry.link;
            EXPECT_EQ(address.room, entry.room) << entry.link;
            // The link the page shows leads to the same room again.
            RoomAddress again;
            ASSERT_TRUE(ParseRoomLink(RoomLink(address.socketUrl, address.room), again));
            EXPECT_EQ(again.socketUrl, address.socketUrl);
            EXPECT_EQ(again.room, address.room);
        }
    }

    const struct
    {
        const char* typed;
        const char* socketUrl; // null: refused
    } servers[] = {
        {"127.0.0.1:8080", "ws://127.0.0.1:8080/play"},
        {" dice.example.org ", "ws://dice.example.org/play"},
        {"https://dice.example.org/", "wss://dice.example.org/play"},
        {"ws://localhost:1/play", "ws://localhost:1/play"},
        {"", nullptr},
        {"   ", nullptr},
        {"mailto://someone", nullptr},
        {"host:", nullptr},
        {"host:123456", nullptr},
        {"a b", nullptr},
    };
    for (const auto& entry : servers) {
        std::string socketUrl;
        ASSERT_EQ(ParseServerAddress(entry.typed, socketUrl), entry.socketUrl != nullptr) << entry.typed;
        if (entry.socketUrl != nullptr) {
            EXPECT_EQ(socketUrl, entry.socketUrl);
        }
    }
}

// The state of a running game of two in room, seat's turn, with the controls
// as after one roll.
RoomState runningState(const std::string& room, int seat, int seq)
{
    RoomState state;
    state.room = room;
    state.seq = seq;
    state.seats = {{"Ann", true}, {"Bob", true}};
    state.started = true;
    state.currentPlayer = seat;
    state.rollCount = 1;
    state.rollEnabled = true;
    state.holdAllEnabled = true;
    for (auto& row : state.cells) {
        row.assign(2, RoomCell{});
    }
    return state;
}

TEST(OnlineSessionTest, EachConnectionGreetsAsItMustAndTheSeatIsResumedAfterwards)
{
    OnlineSession created = OnlineSession::create("ws://127.0.0.1:1/play", "Ann", 2);
    EXPECT_EQ(created.greeting(), R"({"v":1,"type":"create","name":"Ann","seats":2})");
    EXPECT_EQ(created.receive(JoinedJson("4815162342108", 1, "feed")), OnlineSession::Outcome::Joined);
    EXPECT_TRUE(created.seated());
    EXPECT_TRUE(created.creator());
    EXPECT_EQ(created.room(), "4815162342108");
    // The connection is lost and opened again: the seat is taken back.
    created.connectionLost();
    EXPECT_FALSE(created.seated());
    EXPECT_EQ(created.greeting(), R"({"v":1,"type":"resume","room":"4815162342108","token":"feed"})");
    EXPECT_FALSE(created.seated());
    EXPECT_EQ(created.receive(JoinedJson("4815162342108", 1, "feed")), OnlineSession::Outcome::Joined);
    EXPECT_TRUE(created.seated());

    OnlineSession joined = OnlineSession::join("ws://127.0.0.1:1/play", "4815162342108", "Bob");
    EXPECT_EQ(joined.greeting(), R"({"v":1,"type":"join","room":"4815162342108","name":"Bob"})");
    // An answer for another room is none of this client's.
    EXPECT_EQ(joined.receive(JoinedJson("1111111111111", 2, "beef")), OnlineSession::Outcome::Nothing);
    EXPECT_EQ(joined.receive(JoinedJson("4815162342108", 2, "beef")), OnlineSession::Outcome::Joined);
    EXPECT_FALSE(joined.creator());

    OnlineSession resumed = OnlineSession::resume("ws://127.0.0.1:1/play", "4815162342108", "beef");
    EXPECT_EQ(resumed.greeting(), R"({"v":1,"type":"resume","room":"4815162342108","token":"beef"})");
}

// Every connection that knows its room names it, so that a proxy in front of
// several servers can bring it to the server that holds the room; a created
// room's first connection gives way to one that does, and a refusal because
// the room is elsewhere keeps everything for the next try.
TEST(OnlineSessionTest, ConnectionsNameTheirRoomOnceItsCodeIsKnown)
{
    const std::string room = "4815162342108";
    const std::string withRoom = "wss://dice.example.org/play?room=" + room;

    OnlineSession created = OnlineSession::create("wss://dice.example.org/play", "Ann", 2);
    EXPECT_EQ(created.connectionUrl(), "wss://dice.example.org/play");
    created.greeting();
    EXPECT_FALSE(created.wantsRoomConnection());
    ASSERT_EQ(created.receive(JoinedJson(room, 1, "feed")), OnlineSession::Outcome::Joined);
    EXPECT_EQ(created.connectionUrl(), withRoom);
    EXPECT_TRUE(created.wantsRoomConnection());
    // The new connection takes the seat back with the token, and stays.
    created.connectionLost();
    EXPECT_EQ(created.greeting(), R"({"v":1,"type":"resume","room":"4815162342108","token":"feed"})");
    ASSERT_EQ(created.receive(JoinedJson(room, 1, "feed")), OnlineSession::Outcome::Joined);
    EXPECT_FALSE(created.wantsRoomConnection());
    EXPECT_EQ(created.connectionUrl(), withRoom);

    // A join or a resume knows its room from the start: its first connection
    // names it and stays.
    OnlineSession joined = OnlineSession::join("wss://dice.example.org/play", room, "Bob");
    EXPECT_EQ(joined.connectionUrl(), withRoom);
    const std::string join = joined.greeting();
    EXPECT_EQ(joined.receive(RefusedJson(Reason::RoomElsewhere)), OnlineSession::Outcome::Elsewhere);
    // The next connection asks the same.
    EXPECT_EQ(joined.greeting(), join);
    ASSERT_EQ(joined.receive(JoinedJson(room, 2, "beef")), OnlineSession::Outcome::Joined);
    EXPECT_FALSE(joined.wantsRoomConnection());

    OnlineSession resumed = OnlineSession::resume("ws://127.0.0.1:8080/play", room, "beef");
    EXPECT_EQ(resumed.connectionUrl(), "ws://127.0.0.1:8080/play?room=" + room);
    resumed.greeting();
    EXPECT_EQ(resumed.receive(RefusedJson(Reason::RoomElsewhere)), OnlineSession::Outcome::Elsewhere);
    EXPECT_EQ(resumed.token(), "beef");
    EXPECT_EQ(resumed.greeting(), R"({"v":1,"type":"resume","room":"4815162342108","token":"beef"})");
}

TEST(OnlineSessionTest, MovesAreOfferedOnlyWhenTheLastStateAllowsThem)
{
    OnlineSession session = OnlineSession::join("ws://h/play", "4815162342108", "Bob");
    session.greeting();
    // Before a seat, a state is no state of this client's.
    EXPECT_EQ(session.receive(StateJson(runningState("4815162342108", 2, 3))), OnlineSession::Outcome::Nothing);
    session.receive(JoinedJson("4815162342108", 2, "beef"));
    EXPECT_EQ(session.roll(), "");

    ASSERT_EQ(session.receive(StateJson(runningState("4815162342108", 1, 3))), OnlineSession::Outcome::Changed);
    EXPECT_FALSE(session.myTurn());
    EXPECT_EQ(session.roll(), "");
    EXPECT_EQ(session.hold(1), "");
    EXPECT_EQ(session.choose(0), "");

    RoomState mine = runningState("4815162342108", 2, 5);
    ASSERT_EQ(session.receive(StateJson(mine)), OnlineSession::Outcome::Changed);
    EXPECT_TRUE(session.myTurn());
    EXPECT_EQ(session.roll(), R"({"v":1,"type":"roll"})");
    EXPECT_EQ(session.hold(3), R"({"v":1,"type":"hold","die":3})");
    EXPECT_EQ(session.hold(6), "");
    EXPECT_EQ(session.holdAll(true), R"({"v":1,"type":"holdAll","pressed":true})");
    // The list is closed until the second roll.
    EXPECT_EQ(session.choose(0), "");
    EXPECT_EQ(session.newGame(), "");

    // An older state of the same game is stale and changes nothing.
    EXPECT_EQ(session.receive(StateJson(runningState("4815162342108", 1, 4))), OnlineSession::Outcome::Nothing);
    EXPECT_TRUE(session.myTurn());
    // Nor does a state of another room, or one the client does not know.
    EXPECT_EQ(session.receive(StateJson(runningState("1111111111111", 1, 9))), OnlineSession::Outcome::Nothing);
    EXPECT_EQ(session.receive(R"({"v":1,"type":"chat","text":"hi"})"), OnlineSession::Outcome::Nothing);
    EXPECT_EQ(session.receive("not json"), OnlineSession::Outcome::Nothing);
    // This client never watches: a watching answer is none of its business.
    EXPECT_EQ(session.receive(WatchingJson("4815162342108")), OnlineSession::Outcome::Nothing);
    EXPECT_TRUE(session.myTurn());

    // While the computer plays the seat for its absent player, the turn is
    // not the client's, though the seat is.
    RoomState handedOver = mine;
    handedOver.seq = 5;
    handedOver.seats[1].computer = 1;
    ASSERT_EQ(session.receive(StateJson(handedOver)), OnlineSession::Outcome::Changed);
    EXPECT_FALSE(session.myTurn());
    EXPECT_EQ(session.roll(), "");
    EXPECT_EQ(session.hold(3), "");
    session.receive(StateJson(mine));
    EXPECT_TRUE(session.myTurn());

    mine.seq = 6;
    mine.rollCount = 2;
    mine.rollEnabled = false;
    mine.scoreListEnabled = true;
    session.receive(StateJson(mine));
    EXPECT_EQ(session.roll(), "");
    EXPECT_EQ(session.choose(13), R"({"v":1,"type":"choose","row":13})");
    EXPECT_EQ(session.choose(14), "");
    EXPECT_EQ(session.choose(-1), "");

    // At the end nobody moves, and only the creator starts the next game.
    RoomState ended = runningState("4815162342108", 0, 52);
    ended.rollEnabled = ended.holdAllEnabled = false;
    ended.ended = true;
    ended.winner = 2;
    session.receive(StateJson(ended));
    EXPECT_FALSE(session.myTurn());
    EXPECT_EQ(session.hold(1), "");
    EXPECT_EQ(session.newGame(), "");

    OnlineSession creator = OnlineSession::create("ws://h/play", "Ann", 2);
    creator.greeting();
    creator.receive(JoinedJson("4815162342108", 1, "feed"));
    creator.receive(StateJson(ended));
    EXPECT_EQ(creator.newGame(), R"({"v":1,"type":"newGame"})");
    // A new game counts its moves from 0 again and is not stale.
    RoomState next = runningState("4815162342108", 1, 0);
    next.game = 2;
    EXPECT_EQ(creator.receive(StateJson(next)), OnlineSession::Outcome::Changed);
}

TEST(OnlineSessionTest, RefusalsWithoutASeatEndTheEntryUnlessTheyMayPass)
{
    const struct
    {
        Reason reason;
        bool seated;
        OnlineSession::Outcome outcome;
    } cases[] = {
        {Reason::RoomFull, false, OnlineSession::Outcome::EntryRefused},
        {Reason::NoRoom, false, OnlineSession::Outcome::EntryRefused},
        {Reason::BadToken, false, OnlineSession::Outcome::EntryRefused},
        {Reason::BadName, false, OnlineSession::Outcome::EntryRefused},
        {Reason::ServerFull, false, OnlineSession::Outcome::Refused},
        {Reason::ServerError, false, OnlineSession::Outcome::Refused},
        {Reason::RateLimited, false, OnlineSession::Outcome::Refused},
        // Another server holds the room for now: tried again elsewhere, the
        // entry still wanted.
        {Reason::RoomElsewhere, false, OnlineSession::Outcome::Elsewhere},
        {Reason::NotYourTurn, true, OnlineSession::Outcome::Refused},
        {Reason::RowNotFree, true, OnlineSession::Outcome::Refused},
        {Reason::ComputerPlays, true, OnlineSession::Outcome::Refused},
        {Reason::Watching, true, OnlineSession::Outcome::Refused},
    };
    for (const auto& entry : cases) {
        OnlineSession session = OnlineSession::join("ws://h/play", "4815162342108", "Bob");
        session.greeting();
        if (entry.seated) {
            session.receive(JoinedJson("4815162342108", 2, "beef"));
        }
        EXPECT_EQ(session.receive(RefusedJson(entry.reason)), entry.outcome) << ReasonCode(entry.reason);
        EXPECT_EQ(session.refusal(), entry.reason);
        EXPECT_EQ(session.seated(), entry.seated);
    }
}

} // namespace
