// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "online/Protocol.h"

#include "online/JsonWriter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace {

// Reads and writes the client's messages of protocol version 1 as JSON text frames, and maps each
// refusal reason to its code and sentence. ParseClientMessage first tries ReadPlainMove, an exact
// byte match of the usual move frames, and otherwise parses with nlohmann::json. The full reading
// checks the version, then the type against TypeNames, then that type's fields through intField
// and stringField, and last the name through CleanName, which decodes UTF-8 with nextCodePoint.
// The writers build each frame from MessageHead and AppendJsonString, so each frame carries
// ProtocolVersion. ReasonTexts and TypeNames are searched one entry at a time in both directions.
struct ReasonText
{
    Reason reason;
    std::string_view code;
    std::string_view sentence;
};

// Sized by Reason::Count, so each reason needs a row. Lookups search the reason field, not the
// index, so row order does not matter. A reason without a row gets row 0, whose code and sentence
// are empty.
constexpr std::array<ReasonText, static_cast<std::size_t>(Reason::Count)> ReasonTexts = {{
    {Reason::None, "", ""},
    {Reason::BadMessage, "bad-message", "The message is not understood."},
    {Reason::BadVersion, "bad-version", "This server speaks version 1 of the protocol."},
    {Reason::UnknownType, "unknown-type", "The message type is not known."},
    {Reason::TooLarge, "too-large", "The message is too large."},
    {Reason::RateLimited, "rate-limited", "Too many messages; slow down."},
    {Reason::ServerFull, "server-full", "The server is full; try again later."},
    {Reason::ServerError, "server-error", "The server could not store this; try again."},
    {Reason::NoRoom, "no-room", "There is no such room."},
    {Reason::BadToken, "bad-token", "That seat token does not belong to this room."},
    {Reason::RoomFull, "room-full", "Every seat of this room is taken."},
    {Reason::BadName, "bad-name", "The name must have 1 to 32 characters and no control characters."},
    {Reason::NoSeat, "no-seat", "Take a seat first."},
    {Reason::HasSeat, "has-seat", "This connection already holds a seat."},
    {Reason::NotStarted, "not-started", "The game starts when every seat is taken."},
    {Reason::GameOver, "game-over", "The game has ended."},
    {Reason::NotYourTurn, "not-your-turn", "It is not your turn."},
    {Reason::RollNotAllowed, "roll-not-allowed", "You cannot roll now."},
    {Reason::HoldNotAllowed, "hold-not-allowed", "You cannot hold all dice now."},
    {Reason::RowNotFree, "row-not-free", "That row cannot be chosen now."},
    {Reason::NotCreator, "not-creator", "Only the room's creator can start a new game."},
    {Reason::GameRunning, "game-running", "A new game can start only when this one has ended."},
    {Reason::TooManyMoves, "too-many-moves", "This turn has had too many holds; roll or choose a row."},
    {Reason::Watching, "watching", "A watcher cannot play or take a seat."},
    {Reason::ComputerPlays, "computer-plays", "The computer plays this seat until its turn ends."},
    {Reason::NotAway, "not-away", "That seat's player is not away long enough on their turn."},
    {Reason::RoomElsewhere, "room-elsewhere", "The room is on another server for now; try again shortly."},
}};

// Returns views into the static table, so ReasonCode and ReasonSentence never dangle. Any
// unmatched reason falls back to the None row.
const ReasonText& textOf(Reason reason)
{
    for (const ReasonText& entry : ReasonTexts) {
        if (entry.reason == reason) {
            return entry;
        }
    }
    return ReasonTexts[0];
}

using Json = nlohmann::json;

// The integer field key of object, if it is an integer from low to high.
std::optional<int> intField(const Json& object, const char* key, int low, int high)
{
    // A missing key, a string, a boolean or a float such as 3.0 all give nothing.
    const auto found = object.find(key);
    if (found == object.end()) {
        return std::nullopt;
    }
    // nlohmann stores a non-negative integer from the text as unsigned and a negative one as
    // signed, so both kinds are checked. For example, "seats":3 is unsigned and falls within 2..4,
    // giving 3, while "seats":-1 is signed and outside the range, giving nothing.
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value >= static_cast<std::uint64_t>(low) && value <= static_cast<std::uint64_t>(high)) {
            return static_cast<int>(value);
        }
    } else if (found->is_number_integer()) {
        const auto value = found->get<std::int64_t>();
        if (value >= low && value <= high) {
            return static_cast<int>(value);
        }
    }
    return std::nullopt;
}

// The pointer points into object, so it is valid only while the parsed JSON lives.
// ParseClientMessage copies each string into the message before returning.
const std::string* stringField(const Json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return nullptr;
    }
    return found->get_ptr<const std::string*>();
}

struct TypeName
{
    std::string_view name;
    MessageType type;
};

// The type names as the "type" field carries them, one per MessageType. Both ParseClientMessage
// and MessageTypeName use this table, so a new type needs only one row here.
constexpr std::array<TypeName, 10> TypeNames = {{
    {"create", MessageType::Create},
    {"join", MessageType::Join},
    {"resume", MessageType::Resume},
    {"roll", MessageType::Roll},
    {"hold", MessageType::Hold},
    {"holdAll", MessageType::HoldAll},
    {"choose", MessageType::Choose},
    {"newGame", MessageType::NewGame},
    {"watch", MessageType::Watch},
    {"handOver", MessageType::HandOver},
}};

// Decodes one UTF-8 sequence at text[at], advancing at; -1 for an ill-formed
// one (overlong forms, surrogates and code points above U+10FFFF included).
long nextCodePoint(std::string_view text, std::size_t& at)
{
    // Requires at < text.size(). Example: "é" is C3 A9. The lead C3 gives length 2 and point 3,
    // then (3 << 6) | 0x29 = 0xE9, which is at least 0x80, so it is accepted. The overlong C0 80
    // gives 0, which is below 0x80, so it returns -1.
    const auto lead = static_cast<unsigned char>(text[at]);
    int length = 0;
    long point = 0;
    long least = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        point = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        point = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        point = lead & 0x07;
        least = 0x10000;
    } else {
        return -1;
    }
    // Checks that the whole sequence lies inside the text before any continuation byte is read.
    if (text.size() - at < static_cast<std::size_t>(length)) {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
        if ((next & 0xC0) != 0x80) {
            return -1;
        }
        point = (point << 6) | (next & 0x3F);
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        return -1;
    }
    at += static_cast<std::size_t>(length);
    return point;
}

// Unicode's white space.
bool isSpace(long point)
{
    // These code points are trimmed from a name's ends by CleanName; inside a name they are kept.
    return (point >= 0x09 && point <= 0x0D) || point == 0x20 || point == 0x85 || point == 0xA0 ||
           point == 0x1680 || (point >= 0x2000 && point <= 0x200A) || point == 0x2028 ||
           point == 0x2029 || point == 0x202F || point == 0x205F || point == 0x3000;
}

// What a name may not hold anywhere: control characters, line and paragraph
// separators, and the bidirectional controls that would turn the text around
// it on the page.
bool isForbiddenInName(long point)
{
    // Checked only on the trimmed text. A tab at either end is trimmed away, but a tab in the
    // middle is below 0x20 and rejects the name.
    return point < 0x20 || (point >= 0x7F && point <= 0x9F) || point == 0x2028 || point == 0x2029 ||
           point == 0x061C || point == 0x200E || point == 0x200F ||
           (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

} // namespace

std::string_view ReasonCode(Reason reason)
{
    return textOf(reason).code;
}

std::string_view ReasonSentence(Reason reason)
{
    return textOf(reason).sentence;
}

// On false, name is left as it was. Example: "  Ann " gives first = 2 and last = 5, so the name
// becomes "Ann"; spaces between words stay.
bool CleanName(std::string_view typed, std::string& name)
{
    // First pass: every code point well formed, and where the text without
    // white space at its ends begins and ends.
    std::size_t first = typed.size();
    // first starts at typed.size() to mean that no non-space code point has been seen yet.
    std::size_t last = 0;
    std::size_t at = 0;
    while (at < typed.size()) {
        const std::size_t begin = at;
        const long point = nextCodePoint(typed, at);
        if (point < 0) {
            return false;
        }
        if (!isSpace(point)) {
            first = std::min(first, begin);
            last = at;
        }
    }
    // An empty text, or one made only of white space, is refused.
    if (first == typed.size()) {
        return false;
    }
    // Second pass over what stays: its length and what it may not hold.
    std::size_t count = 0;
    at = first;
    while (at < last) {
        // The first pass already proved every sequence well formed, so nextCodePoint cannot give
        // -1 here. The 33rd code point pushes count past MaxNameLength and refuses the name.
        if (isForbiddenInName(nextCodePoint(typed, at)) || ++count > MaxNameLength) {
            return false;
        }
    }
    name.assign(typed.substr(first, last - first));
    return true;
}

namespace {

// Reads a move as the page and ClientMessageJson write it, byte for byte:
// {"v":1,"type":"roll"}, {"v":1,"type":"hold","die":3} and the like, the
// texts nearly every frame of a game is. Gives the same message as the full
// reading does; any other text, a value out of range included, gives
// nothing and is read in full.
std::optional<ParsedMessage> ReadPlainMove(std::string_view text)
{
    // Must match MessageHead's output byte for byte. Any white space, a reordered field or an
    // extra field makes the frame miss this path and go to the full reading.
    constexpr std::string_view Head = R"({"v":1,"type":")";
    static_assert(ProtocolVersion == 1, "the plain moves carry version 1");
    // The text must hold the head, at least a few bytes of type, and the closing brace, which is
    // dropped before the type is read.
    if (text.size() < Head.size() + 3 || text.substr(0, Head.size()) != Head || text.back() != '}') {
        return std::nullopt;
    }
    text.remove_prefix(Head.size());
    text.remove_suffix(1);
    // Consumes start from the front only when it matches, so a failed test leaves text as it was
    // for the next one.
    const auto take = [&text](std::string_view start) {
        if (text.substr(0, start.size()) != start) {
            return false;
        }
        text.remove_prefix(start.size());
        return true;
    };
    // A number from low to high written as JSON writes it, and nothing after.
    const auto number = [&text](int low, int high) -> std::optional<int> {
        // At most two digits and no leading zero, as the writer prints them. "07" or "14" gives
        // nothing, and the full reading then refuses the frame as bad-message, so the result
        // matches.
        if (text.empty() || text.size() > 2 || (text.size() == 2 && text[0] == '0')) {
            return std::nullopt;
        }
        int value = 0;
        for (const char c : text) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            value = value * 10 + (c - '0');
        }
        if (value < low || value > high) {
            return std::nullopt;
        }
        return value;
    };
    ParsedMessage parsed;
    ClientMessage& message = parsed.message;
    // Only the bare roll is taken here. newGame and the entry messages always go through the full
    // reading.
    if (text == R"(roll")") {
        message.type = MessageType::Roll;
    } else if (take(R"(hold","die":)")) {
        const auto die = number(1, 5);
        if (!die) {
            return std::nullopt;
        }
        message.type = MessageType::Hold;
        message.die = *die;
    } else if (take(R"(choose","row":)")) {
        const auto row = number(0, 13);
        if (!row) {
            return std::nullopt;
        }
        message.type = MessageType::Choose;
        message.row = *row;
    } else if (text == R"(holdAll","pressed":true)") {
        message.type = MessageType::HoldAll;
        message.pressed = true;
    } else if (text == R"(holdAll","pressed":false)") {
        message.type = MessageType::HoldAll;
        message.pressed = false;
    } else {
        return std::nullopt;
    }
    // parsed.refusal is still None from its default.
    return parsed;
}

} // namespace

ParsedMessage ParseClientMessage(std::string_view text)
{
    // The fast path gives the same message as the full reading, so trying it first changes only
    // the cost.
    if (auto move = ReadPlainMove(text)) {
        return *move;
    }
    ParsedMessage parsed;
    parsed.refusal = Reason::BadMessage;
    // With exceptions off, malformed text gives a discarded value instead of throwing.
    const Json json = Json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return parsed;
    }
    // With low = high = ProtocolVersion, a missing "v", a string "1" or the number 2 all give
    // nothing or another value. Each of these is refused as bad-version, but only after the text
    // has proved to be an object.
    if (intField(json, "v", ProtocolVersion, ProtocolVersion) != ProtocolVersion) {
        parsed.refusal = Reason::BadVersion;
        return parsed;
    }
    const std::string* type = stringField(json, "type");
    if (type == nullptr) {
        return parsed;
    }
    const TypeName* known = nullptr;
    // No early break is needed: the names are distinct, so at most one entry matches.
    for (const TypeName& entry : TypeNames) {
        if (entry.name == *type) {
            known = &entry;
        }
    }
    if (known == nullptr) {
        parsed.refusal = Reason::UnknownType;
        return parsed;
    }

    ClientMessage& message = parsed.message;
    message.type = known->type;
    // Set only for create and join, and checked after the switch. bad-name is therefore reported
    // only once every other field is good.
    const std::string* name = nullptr;
    switch (message.type) {
    case MessageType::Create: {
        name = stringField(json, "name");
        const auto seats = intField(json, "seats", 2, 4);
        if (name == nullptr || !seats) {
            return parsed;
        }
        message.seats = *seats;
        // Both are optional: a room of people only, with the default time.
        const auto computers = json.find("computers");
        if (computers != json.end()) {
            // One level per seat from 2 to seats. For example, seats = 3 needs two levels, stored
            // in computers[2] and computers[3]. Index i + 2 reaches at most 4, which is inside the
            // array.
            if (!computers->is_array() || computers->size() != static_cast<std::size_t>(*seats - 1)) {
                return parsed;
            }
            for (std::size_t i = 0; i < computers->size(); ++i) {
                const Json& level = (*computers)[i];
                if (!level.is_number_integer() || level.get<std::int64_t>() < 0 ||
                    level.get<std::int64_t>() > 2) {
                    return parsed;
                }
                message.computers[i + 2] = static_cast<int>(level.get<std::int64_t>());
            }
        }
        // A missing "away" keeps DefaultAwaySeconds, but a present value that is mistyped or
        // outside the range refuses the message.
        if (json.contains("away")) {
            const auto away = intField(json, "away", MinAwaySeconds, MaxAwaySeconds);
            if (!away) {
                return parsed;
            }
            message.away = *away;
        }
        break;
    }
    case MessageType::Watch: {
        const std::string* room = stringField(json, "room");
        if (room == nullptr) {
            return parsed;
        }
        message.room = *room;
        break;
    }
    case MessageType::HandOver: {
        const auto seat = intField(json, "seat", 1, 4);
        if (!seat) {
            return parsed;
        }
        message.seat = *seat;
        break;
    }
    case MessageType::Join: {
        name = stringField(json, "name");
        const std::string* room = stringField(json, "room");
        if (name == nullptr || room == nullptr) {
            return parsed;
        }
        message.room = *room;
        break;
    }
    case MessageType::Resume: {
        const std::string* room = stringField(json, "room");
        const std::string* token = stringField(json, "token");
        if (room == nullptr || token == nullptr) {
            return parsed;
        }
        message.room = *room;
        message.token = *token;
        break;
    }
    case MessageType::Hold: {
        const auto die = intField(json, "die", 1, 5);
        if (!die) {
            return parsed;
        }
        message.die = *die;
        break;
    }
    case MessageType::HoldAll: {
        const auto pressed = json.find("pressed");
        if (pressed == json.end() || !pressed->is_boolean()) {
            return parsed;
        }
        message.pressed = pressed->get<bool>();
        break;
    }
    case MessageType::Choose: {
        const auto row = intField(json, "row", 0, 13);
        if (!row) {
            return parsed;
        }
        message.row = *row;
        break;
    }
    case MessageType::Roll:
    case MessageType::NewGame:
        break;
    }
    if (name != nullptr && !CleanName(*name, message.name)) {
        parsed.refusal = Reason::BadName;
        return parsed;
    }
    // The refusal stays bad-message until this point, so each early return above reports
    // bad-message.
    parsed.refusal = Reason::None;
    return parsed;
}

// Grows out by JsonWriter::stringBound of the text's size, lets writeString write in place, then
// cuts back to the end pointer it returns.
void AppendJsonString(std::string& out, std::string_view text)
{
    const std::size_t start = out.size();
    out.resize(start + JsonWriter::stringBound(text.size()));
    const char* end = JsonWriter::writeString(out.data() + start, text);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

// Example: MessageHead("roll") gives {"v":1,"type":"roll", which is the same bytes ReadPlainMove's
// Head and type expect.
std::string MessageHead(std::string_view type)
{
    std::string out = R"({"v":)";
    out += std::to_string(ProtocolVersion);
    out += R"(,"type":)";
    AppendJsonString(out, type);
    return out;
}

// An empty view when the type has no row in TypeNames.
std::string_view MessageTypeName(MessageType type)
{
    for (const TypeName& entry : TypeNames) {
        if (entry.type == type) {
            return entry.name;
        }
    }
    return {};
}

// Both an empty code and an unknown one give None, so a refusal this version cannot name reads as
// None.
Reason ReasonOfCode(std::string_view code)
{
    if (code.empty()) {
        return Reason::None;
    }
    for (const ReasonText& entry : ReasonTexts) {
        if (entry.code == code) {
            return entry.reason;
        }
    }
    return Reason::None;
}

// The field order written here is the order ReadPlainMove matches for hold, holdAll and choose.
// Reordering it sends those frames to the full reading.
std::string ClientMessageJson(const ClientMessage& message)
{
    std::string out = MessageHead(MessageTypeName(message.type));
    const auto field = [&out](const char* key) {
        out += ",\"";
        out += key;
        out += "\":";
    };
    switch (message.type) {
    case MessageType::Create: {
        field("name");
        AppendJsonString(out, message.name);
        field("seats");
        out += std::to_string(message.seats);
        // A room of people only with the default away time is written as
        // before, so that a server before 1.1 takes it.
        const auto last = message.computers.begin() + std::clamp(message.seats + 1, 2, 5);
        // When every level is 0, the list is left out. A missing list reads back as all zeros, so
        // the message round-trips.
        if (std::any_of(message.computers.begin() + 2, last, [](int level) { return level != 0; })) {
            field("computers");
            out.push_back('[');
            for (int seat = 2; seat <= message.seats; ++seat) {
                if (seat > 2) {
                    out.push_back(',');
                }
                out += std::to_string(message.computers[static_cast<std::size_t>(seat)]);
            }
            out.push_back(']');
        }
        // Left out when it is the default, since the reader keeps the default when "away" is
        // absent.
        if (message.away != DefaultAwaySeconds) {
            field("away");
            out += std::to_string(message.away);
        }
        break;
    }
    case MessageType::Watch:
        field("room");
        AppendJsonString(out, message.room);
        break;
    case MessageType::HandOver:
        field("seat");
        out += std::to_string(message.seat);
        break;
    case MessageType::Join:
        field("room");
        AppendJsonString(out, message.room);
        field("name");
        AppendJsonString(out, message.name);
        break;
    case MessageType::Resume:
        field("room");
        AppendJsonString(out, message.room);
        field("token");
        AppendJsonString(out, message.token);
        break;
    case MessageType::Hold:
        field("die");
        out += std::to_string(message.die);
        break;
    case MessageType::HoldAll:
        field("pressed");
        out += message.pressed ? "true" : "false";
        break;
    case MessageType::Choose:
        field("row");
        out += std::to_string(message.row);
        break;
    case MessageType::Roll:
    case MessageType::NewGame:
        break;
    }
    out.push_back('}');
    return out;
}

// For Reason::None, both the reason and the message are written as empty strings.
std::string RefusedJson(Reason reason)
{
    std::string out = MessageHead("refused");
    out += R"(,"reason":)";
    AppendJsonString(out, ReasonCode(reason));
    out += R"(,"message":)";
    AppendJsonString(out, ReasonSentence(reason));
    out.push_back('}');
    return out;
}

// creator is derived from the seat alone: it is true exactly for seat 1.
std::string JoinedJson(std::string_view room, int seat, std::string_view token)
{
    std::string out = MessageHead("joined");
    out += R"(,"room":)";
    AppendJsonString(out, room);
    out += R"(,"seat":)";
    out += std::to_string(seat);
    out += R"(,"token":)";
    AppendJsonString(out, token);
    out += R"(,"creator":)";
    out += seat == 1 ? "true" : "false";
    out.push_back('}');
    return out;
}

// Carries only the room's code; a watcher has no seat or token.
std::string WatchingJson(std::string_view room)
{
    std::string out = MessageHead("watching");
    out += R"(,"room":)";
    AppendJsonString(out, room);
    out.push_back('}');
    return out;
}
