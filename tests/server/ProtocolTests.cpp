// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Reading a client's message: every field checked for type and range, and
// each kind of bad message refused with its own reason.

#include "online/Protocol.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <string>
#include <vector>

namespace {

// Each well-formed message must come back with refusal None, and the asserts after it read only
// the fields its own type carries.
TEST(ProtocolTest, WellFormedMessagesAreReadWithTheirFields)
{
    // The name is trimmed before it is kept, so " Ann " reads as "Ann"; seats 4 is the highest
    // count the refusal table below lets through.
    ParsedMessage parsed = ParseClientMessage(R"({"v":1,"type":"create","name":" Ann ","seats":4})");
    ASSERT_EQ(parsed.refusal, Reason::None);
    EXPECT_EQ(parsed.message.type, MessageType::Create);
    EXPECT_EQ(parsed.message.name, "Ann");
    EXPECT_EQ(parsed.message.seats, 4);

    // Keys may come in any order, and an unknown key such as "extra" is passed over rather than
    // refused. The room code stays a string, digits and all.
    parsed = ParseClientMessage(R"({"type":"join","room":"0123456789012","name":"Bob","v":1,"extra":[1]})");
    ASSERT_EQ(parsed.refusal, Reason::None);
    EXPECT_EQ(parsed.message.type, MessageType::Join);
    EXPECT_EQ(parsed.message.room, "0123456789012");

    parsed = ParseClientMessage(R"({"v":1,"type":"resume","room":"1","token":"ab"})");
    ASSERT_EQ(parsed.refusal, Reason::None);
    EXPECT_EQ(parsed.message.token, "ab");

    // A die must lie from 1 to 5: the table below refuses 0 and 6, and 5 is read here.
    parsed = ParseClientMessage(R"({"v":1,"type":"hold","die":5})");
    ASSERT_EQ(parsed.refusal, Reason::None);
    EXPECT_EQ(parsed.message.die, 5);

    parsed = ParseClientMessage(R"({"v":1,"type":"holdAll","pressed":true})");
    ASSERT_EQ(parsed.refusal, Reason::None);
    EXPECT_TRUE(parsed.message.pressed);

    // Row 13 is the highest row a client may choose; 14 and -1 are refused below.
    parsed = ParseClientMessage(R"({"v":1,"type":"choose","row":13})");
    ASSERT_EQ(parsed.refusal, Reason::None);
    EXPECT_EQ(parsed.message.row, 13);

    // Types that carry no fields need nothing besides v and type.
    EXPECT_EQ(ParseClientMessage(R"({"v":1,"type":"roll"})").message.type, MessageType::Roll);
    EXPECT_EQ(ParseClientMessage(R"({"v":1,"type":"newGame"})").message.type, MessageType::NewGame);
}

TEST(ProtocolTest, BadMessagesAreRefusedWithTheirReason)
{
    // Each case gives only the refusal it expects; a refused message's other fields are not looked
    // at.
    const struct
    {
        // The raw text handed to the parser, which may be empty, cut short or not JSON at all.
        const char* text;
        Reason reason;
    } cases[] = {
        {"", Reason::BadMessage},
        {"roll", Reason::BadMessage},
        {R"({"v":1,"type":"roll")", Reason::BadMessage},
        {R"([{"v":1,"type":"roll"}])", Reason::BadMessage},
        {R"("roll")", Reason::BadMessage},
        {"null", Reason::BadMessage},
        {R"({"v":1,"type":"roll"} {})", Reason::BadMessage},
        {"{\"v\":1,\"type\":\"cr\xffte\"}", Reason::BadMessage},
        {R"({"type":"roll"})", Reason::BadVersion},
        {R"({"v":2,"type":"roll"})", Reason::BadVersion},
        {R"({"v":"1","type":"roll"})", Reason::BadVersion},
        {R"({"v":1.0,"type":"roll"})", Reason::BadVersion},
        {R"({"v":1})", Reason::BadMessage},
        {R"({"v":1,"type":7})", Reason::BadMessage},
        {R"({"v":1,"type":"Roll"})", Reason::UnknownType},
        {R"({"v":1,"type":"state"})", Reason::UnknownType},
        {R"({"v":1,"type":"create","name":"Ann"})", Reason::BadMessage},
        {R"({"v":1,"type":"create","name":"Ann","seats":1})", Reason::BadMessage},
        {R"({"v":1,"type":"create","name":"Ann","seats":5})", Reason::BadMessage},
        {R"({"v":1,"type":"create","name":"Ann","seats":2.5})", Reason::BadMessage},
        {R"({"v":1,"type":"create","name":"Ann","seats":"2"})", Reason::BadMessage},
        {R"({"v":1,"type":"create","name":"Ann","seats":18446744073709551618})", Reason::BadMessage},
        {R"({"v":1,"type":"create","name":7,"seats":2})", Reason::BadMessage},
        {R"({"v":1,"type":"join","room":4815162342108,"name":"Bob"})", Reason::BadMessage},
        {R"({"v":1,"type":"join","room":"4815162342108"})", Reason::BadMessage},
        {R"({"v":1,"type":"resume","room":"4815162342108"})", Reason::BadMessage},
        {R"({"v":1,"type":"resume","room":"4815162342108","token":null})", Reason::BadMessage},
        {R"({"v":1,"type":"hold"})", Reason::BadMessage},
        {R"({"v":1,"type":"hold","die":0})", Reason::BadMessage},
        {R"({"v":1,"type":"hold","die":6})", Reason::BadMessage},
        {R"({"v":1,"type":"hold","die":-4294967295})", Reason::BadMessage},
        {R"({"v":1,"type":"holdAll","pressed":1})", Reason::BadMessage},
        {R"({"v":1,"type":"holdAll"})", Reason::BadMessage},
        {R"({"v":1,"type":"choose","row":14})", Reason::BadMessage},
        {R"({"v":1,"type":"choose","row":-1})", Reason::BadMessage},
        {R"({"v":1,"type":"choose","row":"3"})", Reason::BadMessage},
        {R"({"v":1,"type":"create","name":"   ","seats":2})", Reason::BadName},
        {R"({"v":1,"type":"join","room":"1","name":""})", Reason::BadName},
    };
    // Cases in order: text that is not exactly one JSON object, or whose type string holds a byte
    // that is not UTF-8, is BadMessage. v must be the integer 1, so a missing v, 2, "1" and 1.0
    // all give BadVersion. A missing or non-string type is BadMessage, while an unknown string,
    // including "Roll" and "state", is UnknownType. A missing, mistyped or out-of-range field is
    // BadMessage, and only a blank name gives BadName.
    for (const auto& c : cases) {
        // The text is streamed into the failure so the case that broke is named. The huge seats
        // value is 2 more than 2^64, so wrapping it to 64 bits would give 2, a valid count. The
        // die -4294967295 narrowed to 32 bits would give 1, a valid die. Both must still be
        // refused, so the range check has to run on the full value.
        EXPECT_EQ(ParseClientMessage(c.text).refusal, c.reason) << c.text;
    }
}

// The moves of a game are read directly when they come exactly as the page
// writes them; every result must be the one the full reading gives, which
// reads the same text with a space after its first comma.
TEST(ProtocolTest, MovesWrittenAsThePageWritesThemReadAsInFull)
{
    // Besides the four accepted moves, these are near misses a direct reader could take for valid:
    // a bad literal (truex), an extra die field on a roll, the type "rolls", and version 2.
    std::vector<std::string> texts = {R"({"v":1,"type":"roll"})", R"({"v":1,"type":"newGame"})",
                                      R"({"v":1,"type":"holdAll","pressed":true})",
                                      R"({"v":1,"type":"holdAll","pressed":false})",
                                      R"({"v":1,"type":"holdAll","pressed":truex})",
                                      R"({"v":1,"type":"roll","die":3})", R"({"v":1,"type":"rolls"})",
                                      R"({"v":2,"type":"roll"})"};
    // Values on each side of both ranges, plus forms that must not pass as numbers: a leading
    // zero, a float, an empty value that leaves the JSON invalid, and a letter.
    for (const char* value : {"-1", "0", "1", "5", "6", "05", "9", "10", "13", "14", "99", "100", "3.0", "", "x"}) {
        texts.push_back(std::string(R"({"v":1,"type":"hold","die":)") + value + "}");
        texts.push_back(std::string(R"({"v":1,"type":"choose","row":)") + value + "}");
    }
    for (const std::string& text : texts) {
        std::string spaced = text;
        // Every text here holds a comma, so find never returns npos. The space goes right after
        // the first comma, between the v field and type, which keeps the text the same JSON while
        // no longer in the page's exact form.
        spaced.insert(spaced.find(',') + 1, " ");
        const ParsedMessage direct = ParseClientMessage(text);
        const ParsedMessage full = ParseClientMessage(spaced);
        // Any difference in refusal or in a field value means the direct reading decided something
        // the full reading does not.
        EXPECT_EQ(direct.refusal, full.refusal) << text;
        EXPECT_EQ(direct.message.type, full.message.type) << text;
        EXPECT_EQ(direct.message.die, full.message.die) << text;
        EXPECT_EQ(direct.message.row, full.message.row) << text;
        EXPECT_EQ(direct.message.pressed, full.message.pressed) << text;
    }
    // Agreement alone would also pass if both readings returned defaults; these two pin the direct
    // reading to real values.
    EXPECT_EQ(ParseClientMessage(R"({"v":1,"type":"choose","row":13})").message.row, 13);
    EXPECT_EQ(ParseClientMessage(R"({"v":1,"type":"holdAll","pressed":true})").message.pressed, true);
}

TEST(ProtocolTest, ComputerSeatsTheAwayTimeWatchingAndHandOverAreChecked)
{
    // The computers list names seats 2 onward, one level each.
    ParsedMessage parsed =
        ParseClientMessage(R"({"v":1,"type":"create","name":"Ann","seats":4,"computers":[2,0,1],"away":30})");
    ASSERT_EQ(parsed.refusal, Reason::None);
    // With 4 seats, [2,0,1] puts level 2 on seat 2, none on seat 3 and level 1 on seat 4. Index i
    // of the array is therefore seat i, and indexes 0 and 1 stay 0.
    EXPECT_EQ(parsed.message.computers, (std::array<int, 5>{0, 0, 2, 0, 1}));
    EXPECT_EQ(parsed.message.away, 30);
    // Without computers or away, no seat gets a computer and away falls back to
    // DefaultAwaySeconds.
    parsed = ParseClientMessage(R"({"v":1,"type":"create","name":"Ann","seats":2})");
    ASSERT_EQ(parsed.refusal, Reason::None);
    EXPECT_EQ(parsed.message.computers, (std::array<int, 5>{}));
    EXPECT_EQ(parsed.message.away, DefaultAwaySeconds);
    parsed = ParseClientMessage(R"({"v":1,"type":"watch","room":"12"})");
    ASSERT_EQ(parsed.refusal, Reason::None);
    EXPECT_EQ(parsed.message.type, MessageType::Watch);
    EXPECT_EQ(parsed.message.room, "12");
    parsed = ParseClientMessage(R"({"v":1,"type":"handOver","seat":3})");
    ASSERT_EQ(parsed.refusal, Reason::None);
    EXPECT_EQ(parsed.message.type, MessageType::HandOver);
    EXPECT_EQ(parsed.message.seat, 3);

    // The list must hold exactly seats - 1 integers from 0 to 2: [1] for 3 seats, [1,1] for 2, 3,
    // -1, true and a bare number all fail. away 29 and 3601 fall outside its range and "60" is not
    // a number. watch needs a string room, and handOver needs a seat from 1 to 4.
    for (const char* text : {
             R"({"v":1,"type":"create","name":"Ann","seats":3,"computers":[1]})",
             R"({"v":1,"type":"create","name":"Ann","seats":2,"computers":[1,1]})",
             R"({"v":1,"type":"create","name":"Ann","seats":2,"computers":[3]})",
             R"({"v":1,"type":"create","name":"Ann","seats":2,"computers":[-1]})",
             R"({"v":1,"type":"create","name":"Ann","seats":2,"computers":[true]})",
             R"({"v":1,"type":"create","name":"Ann","seats":2,"computers":1})",
             R"({"v":1,"type":"create","name":"Ann","seats":2,"away":29})",
             R"({"v":1,"type":"create","name":"Ann","seats":2,"away":3601})",
             R"({"v":1,"type":"create","name":"Ann","seats":2,"away":"60"})",
             R"({"v":1,"type":"watch"})",
             R"({"v":1,"type":"watch","room":5})",
             R"({"v":1,"type":"handOver"})",
             R"({"v":1,"type":"handOver","seat":0})",
             R"({"v":1,"type":"handOver","seat":5})",
         }) {
        EXPECT_EQ(ParseClientMessage(text).refusal, Reason::BadMessage) << text;
    }
}

TEST(ProtocolTest, NamesAreTrimmedAndHeldToTheirLimits)
{
    // Each case pairs what was typed with whether CleanName takes it and, if it does, the name it
    // produces.
    const struct
    {
        std::string typed;
        bool accepted;
        std::string name;
    } cases[] = {
        {"Ann", true, "Ann"},
        {" \t Ann Lee \n", true, "Ann Lee"},
        {"\u00a0\u3000Ann\u2003", true, "Ann"},
        {std::string(32, 'x'), true, std::string(32, 'x')},
        {std::string(33, 'x'), false, ""},
        {"  " + std::string(32, 'x') + "  ", true, std::string(32, 'x')},
        // 32 characters of two bytes each, and of four.
        {[] { std::string s; for (int i = 0; i < 32; ++i) s += "\u00c4"; return s; }(), true,
         [] { std::string s; for (int i = 0; i < 32; ++i) s += "\u00c4"; return s; }()},
        {[] { std::string s; for (int i = 0; i < 33; ++i) s += "\U0001F3B2"; return s; }(), false, ""},
        {"Бойко", true, "Бойко"},
        {"<script>", true, "<script>"},
        {"", false, ""},
        {" ", false, ""},
        {"A\tB", false, ""},
        {"A\nB", false, ""},
        {std::string("A\0B", 3), false, ""},
        {"A\u007fB", false, ""},
        {"A\u0085B", false, ""},
        {"A\u202eB", false, ""},
        {"A\u2066B", false, ""},
        {"A\u2028B", false, ""},
        {"\xc3", false, ""},
        {"\xc0\xaf", false, ""},
        {"\xed\xa0\x80", false, ""},
        {"\xf4\x90\x80\x80", false, ""},
    };
    // The limit is counted in characters, not bytes: 32 "Ä" take 64 bytes and pass, while 33
    // four-byte characters fail. Spaces around the name, including the no-break, ideographic and
    // em spaces, are trimmed and not counted. A space inside is kept, but a tab, newline, NUL,
    // DEL, U+0085, the directional marks and U+2028 inside are refused, as are the trailing byte
    // sequences that are not valid UTF-8.
    for (const auto& c : cases) {
        std::string name;
        // CleanName returns whether the name is accepted and writes the cleaned form into its
        // second argument.
        EXPECT_EQ(CleanName(c.typed, name), c.accepted) << c.typed;
        // The output is compared only when the name is accepted; nothing here fixes what a refused
        // call leaves in it.
        if (c.accepted) {
            EXPECT_EQ(name, c.name);
        }
    }
}

TEST(ProtocolTest, AnswersAreJsonWithEveryTextEscaped)
{
    // A refusal answer carries the version, the type "refused", the reason's short code and its
    // sentence for people.
    const auto refused = nlohmann::json::parse(RefusedJson(Reason::NotYourTurn));
    EXPECT_EQ(refused["v"], 1);
    EXPECT_EQ(refused["type"], "refused");
    EXPECT_EQ(refused["reason"], "not-your-turn");
    EXPECT_EQ(refused["message"], "It is not your turn.");

    // The three-argument call yields creator false.
    const auto joined = nlohmann::json::parse(JoinedJson("12", 2, "ab"));
    EXPECT_EQ(joined, nlohmann::json::parse(
                          R"({"v":1,"type":"joined","room":"12","seat":2,"token":"ab","creator":false})"));

    // The string holds a quote, a backslash, CR, newline and tab, the lowest and highest C0
    // controls, DEL, a closing script tag and a two-byte character; parsing the output back must
    // give the same bytes.
    const std::string tricky = "\"\\\n\r\t\x01\x1f\x7f</script>\u00c4";
    std::string out;
    AppendJsonString(out, tricky);
    EXPECT_EQ(nlohmann::json::parse(out), tricky);
    // A raw newline must not appear: it is written as an escape, so each answer stays on a single
    // line of text.
    EXPECT_EQ(out.find('\n'), std::string::npos);
}

TEST(ProtocolTest, EveryReasonHasItsCodeAndSentence)
{
    // The loop runs from BadMessage up to Count, so any reason added between them must have both a
    // code and a sentence.
    for (int i = static_cast<int>(Reason::BadMessage); i < static_cast<int>(Reason::Count); ++i) {
        const auto reason = static_cast<Reason>(i);
        EXPECT_FALSE(ReasonCode(reason).empty()) << i;
        EXPECT_FALSE(ReasonSentence(reason).empty()) << i;
    }
}

} // namespace
