// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The online game's messages, written and read back in both directions: what
// a client writes the server's reader takes as it was meant, and what the
// server writes a client's reader takes as it was meant. A server message a
// client does not know is passed over.

#include "online/Protocol.h"
#include "online/JsonWriter.h"
#include "online/ServerMessages.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// A client's message of type with the fields set sets.
template <typename Fields> ClientMessage messageOf(MessageType type, Fields sets)
{
    // Default-constructing the message means every field the setter leaves alone keeps its
    // default, and the round trip compares those defaults too: HoldAll with no setter must still
    // be written as "pressed":false and read back as false.
    ClientMessage message;
    message.type = type;
    sets(message);
    return message;
}

ClientMessage messageOf(MessageType type)
{
    // A setter that changes nothing, for messages that are only their type, such as Roll or
    // NewGame.
    return messageOf(type, [](ClientMessage&) {});
}

// Each case is checked twice: the writer's text must equal the expected string byte for byte, key
// order included, and the server's reader must accept that text and give back every field equal to
// the original.
TEST(ClientMessagesTest, EveryClientMessageIsWrittenAsDocumentedAndReadBackWhole)
{
    const struct
    {
        ClientMessage message;
        const char* expected;
    } cases[] = {
        {messageOf(MessageType::Create, [](ClientMessage& m) { m.name = "Ann"; m.seats = 3; }), R"({"v":1,"type":"create","name":"Ann","seats":3})"},
        {messageOf(MessageType::Join, [](ClientMessage& m) { m.name = "Bo \"B\" \\"; m.room = "4815162342108"; }),
         R"({"v":1,"type":"join","room":"4815162342108","name":"Bo \"B\" \\"})"},
        {messageOf(MessageType::Resume, [](ClientMessage& m) { m.room = "4815162342108"; m.token = "3f0c"; }),
         R"({"v":1,"type":"resume","room":"4815162342108","token":"3f0c"})"},
        {messageOf(MessageType::Roll), R"({"v":1,"type":"roll"})"},
        {messageOf(MessageType::Hold, [](ClientMessage& m) { m.die = 5; }), R"({"v":1,"type":"hold","die":5})"},
        {messageOf(MessageType::HoldAll, [](ClientMessage& m) { m.pressed = true; }), R"({"v":1,"type":"holdAll","pressed":true})"},
        {messageOf(MessageType::HoldAll), R"({"v":1,"type":"holdAll","pressed":false})"},
        {messageOf(MessageType::Choose, [](ClientMessage& m) { m.row = 0; }), R"({"v":1,"type":"choose","row":0})"},
        {messageOf(MessageType::Choose, [](ClientMessage& m) { m.row = 13; }), R"({"v":1,"type":"choose","row":13})"},
        {messageOf(MessageType::NewGame), R"({"v":1,"type":"newGame"})"},
        {messageOf(MessageType::Watch, [](ClientMessage& m) { m.room = "4815162342108"; }),
         R"({"v":1,"type":"watch","room":"4815162342108"})"},
        {messageOf(MessageType::HandOver, [](ClientMessage& m) { m.seat = 4; }), R"({"v":1,"type":"handOver","seat":4})"},
        // The computer's seats and the away time are written only when the
        // room has them, as many levels as seats after the creator's.
        {messageOf(MessageType::Create, [](ClientMessage& m) { m.name = "Ann"; m.seats = 4; m.computers = {0, 0, 2, 0, 1}; }),
         R"({"v":1,"type":"create","name":"Ann","seats":4,"computers":[2,0,1]})"},
        {messageOf(MessageType::Create, [](ClientMessage& m) { m.name = "Ann"; m.seats = 2; m.computers[2] = 1; m.away = 30; }),
         R"({"v":1,"type":"create","name":"Ann","seats":2,"computers":[1],"away":30})"},
        {messageOf(MessageType::Create, [](ClientMessage& m) { m.name = "Ann"; m.seats = 3; m.away = 3600; }),
         R"({"v":1,"type":"create","name":"Ann","seats":3,"away":3600})"},
        // A name beyond ASCII stays as typed.
        {messageOf(MessageType::Create, [](ClientMessage& m) { m.name = "Пламен"; m.seats = 2; }),
         "{\"v\":1,\"type\":\"create\",\"name\":\"Пламен\",\"seats\":2}"},
    };
    for (const auto& entry : cases) {
        const std::string text = ClientMessageJson(entry.message);
        EXPECT_EQ(text, entry.expected);
        // ASSERT rather than EXPECT ends the test at a refused text instead of comparing the
        // fields of a message that was not read.
        const ParsedMessage parsed = ParseClientMessage(text);
        ASSERT_EQ(parsed.refusal, Reason::None) << text;
        const ClientMessage& read = parsed.message;
        EXPECT_EQ(read.type, entry.message.type) << text;
        EXPECT_EQ(read.name, entry.message.name) << text;
        EXPECT_EQ(read.seats, entry.message.seats) << text;
        EXPECT_EQ(read.room, entry.message.room) << text;
        EXPECT_EQ(read.token, entry.message.token) << text;
        EXPECT_EQ(read.die, entry.message.die) << text;
        EXPECT_EQ(read.pressed, entry.message.pressed) << text;
        EXPECT_EQ(read.row, entry.message.row) << text;
        // Computers is compared whole: for seats 4 and computers {0, 0, 2, 0, 1} the text carries
        // only [2,0,1], so the reader must put those levels back at indices 2 to 4 and leave 0 and
        // 1 at zero.
        EXPECT_EQ(read.computers, entry.message.computers) << text;
        EXPECT_EQ(read.away, entry.message.away) << text;
        EXPECT_EQ(read.seat, entry.message.seat) << text;
    }
}

// A running game of three seats, with every kind of field set apart from its
// default, as a server sends it mid-game.
RoomState runningState()
{
    RoomState state;
    state.room = "4815162342108";
    state.seq = 17;
    state.seats = {{"Ann", true}, {"Bo \"the\" \\ one", false}, {"Пламен", true}};
    state.started = true;
    state.game = 2;
    state.currentPlayer = 2;
    state.rollCount = 2;
    state.rollEnabled = false;
    state.holdAllEnabled = true;
    state.holdAllPressed = true;
    state.scoreListEnabled = true;
    // An empty face at index 3 makes sure an empty string survives the round trip as well.
    state.faces = {"A", "K", "10", "", "9"};
    state.held = {true, false, false, true, false};
    state.hand = 7;
    // Each row gets one cell per seat, appended in seat order 1 to 3.
    for (int row = 0; row < ScoreRowCount; ++row) {
        for (int seat = 1; seat <= 3; ++seat) {
            // Rows 6 and 14 carry SumRowColour in every seat; elsewhere (row + seat) % 3 picks the
            // mark, so row 0 seat 3 is UsedMark with text "0", row 1 seat 2 is UsedMark with text
            // "2", and row 0 seat 1 is None with empty text.
            const CellMark mark = row == 6 || row == 14 ? CellMark::SumRowColour
                                  : (row + seat) % 3 == 0 ? CellMark::UsedMark
                                                          : CellMark::None;
            state.cells[static_cast<std::size_t>(row)].push_back(
                {mark == CellMark::None ? "" : std::to_string(row * seat), mark});
        }
    }
    state.rollSeat = 2;
    return state;
}

TEST(ServerMessagesTest, EveryServerMessageIsReadBackAsWritten)
{
    // An ended game clears the turn: no current player, hand -1, no roll seat and nothing enabled;
    // the copy named tie differs only in winner 0.
    RoomState ended = runningState();
    ended.currentPlayer = 0;
    ended.rollEnabled = ended.holdAllEnabled = ended.holdAllPressed = ended.scoreListEnabled = false;
    ended.hand = -1;
    ended.rollSeat = 0;
    ended.ended = true;
    ended.winner = 3;
    RoomState tie = ended;
    tie.winner = 0;
    // A default state has cells with no entries, so each row is sized to the two seats to match
    // the seat list.
    RoomState waiting;
    waiting.room = "0000000000001";
    waiting.seats = {{"Ann", true}, {"", false}};
    for (auto& row : waiting.cells) {
        row.assign(2, RoomCell{});
    }

    // Seats the computer plays, its own and an absent player's, a seat away
    // long enough to be handed over, and watchers.
    RoomState withComputer = runningState();
    // The third value of a seat sets its computer level; the malformed cases in the last test
    // refuse a written level of 0 or 3, so 1 and 2 are the levels used here.
    withComputer.seats = {{"Ann", false, 2}, {"", true, 1}, {"Пламен", false}};
    withComputer.away = 45;
    withComputer.awaySeat = 3;
    withComputer.watchers = 50;
    RoomState waitingWithComputer = waiting;
    waitingWithComputer.seats = {{"Ann", true}, {"", true, 2}, {"", false}};
    for (auto& row : waitingWithComputer.cells) {
        row.assign(3, RoomCell{});
    }
    // The largest away time allowed; one second more is refused as malformed in the last test.
    waitingWithComputer.away = MaxAwaySeconds;
    waitingWithComputer.watchers = 1;

    // Texts that need every kind of escape, at their longest.
    RoomState escaped = runningState();
    for (RoomSeat& seat : escaped.seats) {
        // Each name holds 32 bytes of value 1 followed by a quote, backslash, newline, tab,
        // carriage return and byte 0x7f, all of which must come back as the same bytes.
        seat.name = std::string(32, '\x01') + "\"\\\n\t\r\x7f";
    }
    escaped.cells[0][0].text = std::string(64, '"');
    escaped.faces[4] = "\\";

    // The list holds copies, so each state is written, read and compared on its own.
    for (const RoomState& state :
         {runningState(), ended, tie, waiting, withComputer, waitingWithComputer, escaped}) {
        const std::string text = StateJson(state);
        const ServerMessage read = ParseServerMessage(text);
        ASSERT_EQ(read.type, ServerMessageType::State) << text;
        EXPECT_EQ(read.state, state) << text;
        // The writer is the one the server uses: a state read and written
        // again is the same text.
        EXPECT_EQ(StateJson(read.state), text);
    }

    const ServerMessage watching = ParseServerMessage(WatchingJson("4815162342108"));
    EXPECT_EQ(watching.type, ServerMessageType::Watching);
    EXPECT_EQ(watching.room, "4815162342108");

    // JoinedJson takes no creator flag, so the creator field the reader returns must follow from
    // the seat alone: true for seat 1 only.
    for (int seat = 1; seat <= MaxRoomSeats; ++seat) {
        const std::string text = JoinedJson("4815162342108", seat, "3f0c00ff");
        const ServerMessage read = ParseServerMessage(text);
        ASSERT_EQ(read.type, ServerMessageType::Joined) << text;
        EXPECT_EQ(read.joined, (JoinedAnswer{"4815162342108", seat, "3f0c00ff", seat == 1})) << text;
    }

    // Index 0 is skipped; every other reason up to Count must come back with the code and sentence
    // that ReasonCode and ReasonSentence give it.
    for (int index = 1; index < static_cast<int>(Reason::Count); ++index) {
        const auto reason = static_cast<Reason>(index);
        const std::string text = RefusedJson(reason);
        const ServerMessage read = ParseServerMessage(text);
        ASSERT_EQ(read.type, ServerMessageType::Refused) << text;
        EXPECT_EQ(read.reason, reason) << text;
        EXPECT_EQ(read.reasonCode, ReasonCode(reason));
        EXPECT_EQ(read.sentence, ReasonSentence(reason));
    }
}

// A writer whose estimate is short grows its string instead of writing
// past it, and its text is the same.
TEST(ServerMessagesTest, AWriterGivenTooLittleRoomGrowsItsText)
{
    // Text is declared once and reused across bounds; it is never cleared here, so the check can
    // only pass if each new JsonWriter replaces what the string already held.
    std::string expected;
    std::string text;
    // A record is 34 characters with true and 35 with false, so the 40 records make 1380
    // characters: bounds 0, 1 and 7 force growth many times, while 4096 is more than enough.
    for (std::size_t bound : {0, 1, 7, 4096}) {
        JsonWriter out(text, bound);
        expected.clear();
        for (int i = 0; i < 40; ++i) {
            out.raw(R"({"n":)");
            // The values run from -2147483647 to -2147483608, near the int minimum, so every
            // number takes its longest form of 11 characters.
            out.number(-2147483647 + i);
            out.raw(',');
            // The literal is split in two so that \x02 ends before the b; written as one literal,
            // the hex escape would swallow the b and make a different byte.
            out.string("a\"\x02" "b");
            out.flag(i % 2 == 0);
            out.raw('}');
            expected += R"({"n":)" + std::to_string(-2147483647 + i) + R"(,"a\"\u0002b")" +
                        (i % 2 == 0 ? "true" : "false") + "}";
        }
        out.finish();
        EXPECT_EQ(text, expected) << bound;
    }
}

// The client's writer is checked alongside the server's; the malformed case with "v":2 in the last
// test shows that a different number is refused.
TEST(ServerMessagesTest, EveryMessageCarriesTheOneVersionNumber)
{
    const std::string texts[] = {
        StateJson(runningState()),
        JoinedJson("1", 1, "t"),
        RefusedJson(Reason::NoRoom),
        WatchingJson("1"),
        ClientMessageJson(messageOf(MessageType::Watch, [](ClientMessage& m) { m.room = "1"; })),
        ClientMessageJson(messageOf(MessageType::Roll)),
        ClientMessageJson(messageOf(MessageType::Create, [](ClientMessage& m) { m.name = "A"; m.seats = 2; })),
    };
    for (const std::string& text : texts) {
        const Json json = Json::parse(text);
        EXPECT_EQ(json.at("v"), ProtocolVersion) << text;
    }
}

TEST(ServerMessagesTest, WhatAClientDoesNotKnowIsPassedOverAndWhatIsBrokenIsMalformed)
{
    const std::string state = StateJson(runningState());
    // The same state with something changed in it.
    const auto edited = [&state](const std::string& key, const Json& value) {
        Json json = Json::parse(state);
        if (value.is_discarded()) {
            json.erase(key);
        } else {
            json[key] = value;
        }
        return json.dump();
    };
    // Used only as a signal to edited to erase the key; it is never written into a message.
    const Json removed(Json::value_t::discarded);
    // The same state with seat index's entry changed.
    const auto seatEdited = [&state](std::size_t index, const char* key, const Json& value) {
        Json json = Json::parse(state);
        json["seats"][index][key] = value;
        return json.dump();
    };
    // One mark is set to 3 while the array keeps its shape, to show that the value alone is
    // refused, unlike the case further down that replaces the whole array.
    Json marks = Json::parse(state).at("marks");
    marks[0][1] = 3;
    const std::string markOfThree = edited("marks", marks);
    const struct
    {
        std::string text;
        ServerMessageType type;
    } cases[] = {
        // A newer server's message types and fields.
        {R"({"v":1,"type":"chat","text":"hello"})", ServerMessageType::Unknown},
        {R"({"v":1,"type":"joined","room":"1","seat":2,"token":"t","creator":false,"colour":"red"})",
         ServerMessageType::Joined},
        {edited("spectators", Json::array({"Cy"})), ServerMessageType::State},
        {edited("event", Json{{"kind", "wave"}, {"seat", 1}}), ServerMessageType::State},
        {R"({"v":1,"type":"refused","reason":"too-polite","message":"?"})", ServerMessageType::Refused},
        // A server before 1.1 sends no computer, away time or watchers.
        {edited("away", removed), ServerMessageType::State},
        {edited("awaySeat", removed), ServerMessageType::State},
        {edited("watchers", removed), ServerMessageType::State},
        {R"({"v":1,"type":"watching","room":"1","since":3})", ServerMessageType::Watching},
        // What no server of this version sends.
        {"", ServerMessageType::Malformed},
        {"{", ServerMessageType::Malformed},
        {"[1]", ServerMessageType::Malformed},
        {R"({"type":"state"})", ServerMessageType::Malformed},
        {R"({"v":2,"type":"joined","room":"1","seat":2,"token":"t","creator":false})", ServerMessageType::Malformed},
        {R"({"v":1,"type":7})", ServerMessageType::Malformed},
        {R"({"v":1,"type":"joined","room":"1","seat":5,"token":"t","creator":false})", ServerMessageType::Malformed},
        {R"({"v":1,"type":"joined","room":"1","seat":1,"creator":true})", ServerMessageType::Malformed},
        {R"({"v":1,"type":"refused"})", ServerMessageType::Malformed},
        {edited("seats", Json::array()), ServerMessageType::Malformed},
        {edited("currentPlayer", 4), ServerMessageType::Malformed},
        {edited("faces", Json::array({"A", "K"})), ServerMessageType::Malformed},
        {edited("held", Json::array({1, 0, 0, 0, 0})), ServerMessageType::Malformed},
        {edited("cells", Json::array()), ServerMessageType::Malformed},
        {edited("marks", Json::parse(R"([[3,0,0]])")), ServerMessageType::Malformed},
        {markOfThree, ServerMessageType::Malformed},
        {edited("hand", 8), ServerMessageType::Malformed},
        {edited("result", Json{{"winner", 9}}), ServerMessageType::Malformed},
        {edited("result", removed), ServerMessageType::Malformed},
        {edited("started", "yes"), ServerMessageType::Malformed},
        {R"({"v":1,"type":"watching"})", ServerMessageType::Malformed},
        {R"({"v":1,"type":"watching","room":7})", ServerMessageType::Malformed},
        {seatEdited(1, "computer", 0), ServerMessageType::Malformed},
        {seatEdited(1, "computer", 3), ServerMessageType::Malformed},
        {seatEdited(1, "computer", true), ServerMessageType::Malformed},
        {edited("away", MinAwaySeconds - 1), ServerMessageType::Malformed},
        {edited("away", MaxAwaySeconds + 1), ServerMessageType::Malformed},
        {edited("awaySeat", 4), ServerMessageType::Malformed},
        {edited("awaySeat", -1), ServerMessageType::Malformed},
        {edited("watchers", -1), ServerMessageType::Malformed},
        {edited("watchers", "2"), ServerMessageType::Malformed},
    };
    // Only the type is compared: unknown fields must leave a known type as it is, and an unknown
    // type is reported as Unknown, not Malformed.
    for (const auto& entry : cases) {
        EXPECT_EQ(ParseServerMessage(entry.text).type, entry.type) << entry.text;
    }

    // A reason code the client does not know is kept as text, with reason None and the server's
    // own sentence.
    const ServerMessage unknownReason =
        ParseServerMessage(R"({"v":1,"type":"refused","reason":"too-polite","message":"Be rude."})");
    EXPECT_EQ(unknownReason.reason, Reason::None);
    EXPECT_EQ(unknownReason.reasonCode, "too-polite");
    EXPECT_EQ(unknownReason.sentence, "Be rude.");

    // What a server before 1.1 sends is read with a person in every seat,
    // the default away time, nobody away and nobody watching.
    Json old = Json::parse(state);
    old.erase("away");
    old.erase("awaySeat");
    old.erase("watchers");
    const ServerMessage older = ParseServerMessage(old.dump());
    ASSERT_EQ(older.type, ServerMessageType::State);
    EXPECT_EQ(older.state.away, DefaultAwaySeconds);
    EXPECT_EQ(older.state.awaySeat, 0);
    EXPECT_EQ(older.state.watchers, 0);
    // Every seat must read as computer level 0, since the state text carries levels that the old
    // reader would not know.
    for (const RoomSeat& seat : older.state.seats) {
        EXPECT_EQ(seat.computer, 0) << seat.name;
    }
}

} // namespace
