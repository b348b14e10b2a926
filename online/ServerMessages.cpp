// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "online/ServerMessages.h"

#include "online/JsonWriter.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace {

using Json = nlohmann::json;

// Gives the field only when it is present, a JSON integer and within low to high inclusive; a
// missing key, a float, a string such as "3" or a value outside the range all give nullopt, so
// callers treat each of these cases alike.
std::optional<int> readInt(const Json& object, const char* key, int low, int high)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer()) {
        return std::nullopt;
    }
    // The value is widened to 64 bits before the range check, so it is never narrowed while
    // unchecked. For example, 3000000000 against a high of INT32_MAX is refused rather than cut
    // down to an int.
    const auto value = found->get<std::int64_t>();
    if (value < low || value > high) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// Only a JSON true or false counts; 0, 1 and "true" give nullopt.
std::optional<bool> readBool(const Json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_boolean()) {
        return std::nullopt;
    }
    return found->get<bool>();
}

// The pointer points into object itself, so it stays valid only while that JSON value lives; null
// for a missing or non-string field.
const std::string* readString(const Json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return nullptr;
    }
    return found->get_ptr<const std::string*>();
}

// The array field key with exactly count entries, or null.
const Json* readArray(const Json& object, const char* key, std::size_t count)
{
    const auto found = object.find(key);
    // A length other than count is refused as a whole, so callers may index 0 to count - 1 without
    // further checks; for example, four faces against Dice::Count of 5 give null.
    if (found == object.end() || !found->is_array() || found->size() != count) {
        return nullptr;
    }
    return &*found;
}

// All four fields are read before any is checked, and joined is assigned only when every one is
// valid, so on failure it keeps what it held.
bool readJoined(const Json& json, JoinedAnswer& joined)
{
    const std::string* room = readString(json, "room");
    const std::string* token = readString(json, "token");
    const auto seat = readInt(json, "seat", 1, MaxRoomSeats);
    const auto creator = readBool(json, "creator");
    if (room == nullptr || token == nullptr || !seat || !creator) {
        return false;
    }
    joined = {*room, *seat, *token, *creator};
    return true;
}

// Appends one RoomSeat per array entry, from MinRoomSeats to MaxRoomSeats entries. Every later
// reader of the state relies on seatCount(), so this must run first.
bool readSeats(const Json& json, RoomState& state)
{
    const auto seats = json.find("seats");
    if (seats == json.end() || !seats->is_array() || seats->size() < MinRoomSeats ||
        seats->size() > MaxRoomSeats) {
        return false;
    }
    int number = 0;
    for (const Json& entry : *seats) {
        ++number;
        // With low and high both set to number, each entry must carry its own position: the third
        // entry needs "seat":3, so seats out of order or with gaps are refused.
        if (!entry.is_object() || readInt(entry, "seat", number, number) != number) {
            return false;
        }
        const std::string* name = readString(entry, "name");
        const auto connected = readBool(entry, "connected");
        if (name == nullptr || !connected) {
            return false;
        }
        // Only a seat the computer plays names its level.
        int computer = 0;
        // An absent "computer" leaves 0, a seat a person plays; a present one must be 1 or 2, so
        // an explicit 0 is refused.
        if (entry.contains("computer")) {
            const auto level = readInt(entry, "computer", 1, 2);
            if (!level) {
                return false;
            }
            computer = *level;
        }
        // Appends rather than assigns, so state.seats must be empty on entry, as it is in a fresh
        // ServerMessage.
        state.seats.push_back({*name, *connected, computer});
    }
    return true;
}

// A field a server before 1.1 did not send: its default when absent, false
// when present but mistyped or out of range.
bool readOptionalInt(const Json& object, const char* key, int low, int high, int& value)
{
    // When absent, value keeps what the caller put there, which for RoomState is the field's
    // default.
    if (!object.contains(key)) {
        return true;
    }
    const auto read = readInt(object, key, low, high);
    if (!read) {
        return false;
    }
    value = *read;
    return true;
}

bool readControls(const Json& json, RoomState& state)
{
    // The awaySeat range uses seatCount(), so seats must already be read: with three seats,
    // "awaySeat":4 is refused and 0 means nobody away. The optional fields are written to state
    // even if a required field below then fails.
    if (!readOptionalInt(json, "away", MinAwaySeconds, MaxAwaySeconds, state.away) ||
        !readOptionalInt(json, "awaySeat", 0, state.seatCount(), state.awaySeat) ||
        !readOptionalInt(json, "watchers", 0, INT32_MAX, state.watchers)) {
        return false;
    }
    // Every field from here on is required. All are read before any check, and state is written
    // only once all of them pass.
    const auto seq = readInt(json, "seq", 0, INT32_MAX);
    const auto started = readBool(json, "started");
    const auto game = readInt(json, "game", 1, INT32_MAX);
    const auto current = readInt(json, "currentPlayer", 0, state.seatCount());
    const auto rollCount = readInt(json, "rollCount", 0, 3);
    const auto roll = readBool(json, "rollEnabled");
    const auto holdAll = readBool(json, "holdAllEnabled");
    const auto pressed = readBool(json, "holdAllPressed");
    const auto list = readBool(json, "scoreListEnabled");
    // Runs from -1, meaning no hand on show, to 7, the highest HandCode.
    const auto hand = readInt(json, "hand", -1, 7);
    if (!seq || !started || !game || !current || !rollCount || !roll || !holdAll || !pressed || !list ||
        !hand) {
        return false;
    }
    state.seq = *seq;
    state.started = *started;
    state.game = *game;
    state.currentPlayer = *current;
    state.rollCount = *rollCount;
    state.rollEnabled = *roll;
    state.holdAllEnabled = *holdAll;
    state.holdAllPressed = *pressed;
    state.scoreListEnabled = *list;
    state.hand = *hand;
    return true;
}

bool readDice(const Json& json, RoomState& state)
{
    const Json* faces = readArray(json, "faces", Dice::Count);
    const Json* held = readArray(json, "held", Dice::Count);
    if (faces == nullptr || held == nullptr) {
        return false;
    }
    for (std::size_t die = 0; die < Dice::Count; ++die) {
        // Faces may be any string, including the empty blank; they are not matched against
        // FaceTable here.
        if (!(*faces)[die].is_string() || !(*held)[die].is_boolean()) {
            return false;
        }
        state.faces[die] = (*faces)[die].get<std::string>();
        state.held[die] = (*held)[die].get<bool>();
    }
    return true;
}

bool readSheet(const Json& json, RoomState& state)
{
    const Json* cells = readArray(json, "cells", ScoreRowCount);
    const Json* marks = readArray(json, "marks", ScoreRowCount);
    if (cells == nullptr || marks == nullptr) {
        return false;
    }
    // Each of the ScoreRowCount rows must have exactly one text and one mark per seat; with three
    // seats, a row of two or four entries makes the whole state malformed.
    const auto seats = static_cast<std::size_t>(state.seatCount());
    for (std::size_t row = 0; row < ScoreRowCount; ++row) {
        const Json& texts = (*cells)[row];
        const Json& rowMarks = (*marks)[row];
        if (!texts.is_array() || !rowMarks.is_array() || texts.size() != seats || rowMarks.size() != seats) {
            return false;
        }
        for (std::size_t seat = 0; seat < seats; ++seat) {
            const Json& mark = rowMarks[seat];
            // The mark is range checked as a 64-bit value before get<int> narrows it, so only 0 to
            // SumRowColour reaches the cast to CellMark.
            if (!texts[seat].is_string() || !mark.is_number_integer() || mark.get<std::int64_t>() < 0 ||
                mark.get<std::int64_t>() > static_cast<int>(CellMark::SumRowColour)) {
                return false;
            }
            state.cells[row].push_back(
                {texts[seat].get<std::string>(), static_cast<CellMark>(mark.get<int>())});
        }
    }
    return true;
}

// "event" and "result": each null, or an object.
bool readOutcome(const Json& json, RoomState& state)
{
    // Both keys must be present even when their value is null; leaving out either one makes the
    // state malformed.
    const auto event = json.find("event");
    const auto result = json.find("result");
    if (event == json.end() || result == json.end()) {
        return false;
    }
    if (event->is_object()) {
        // An event of a kind this client does not know is passed over.
        const std::string* kind = readString(*event, "kind");
        // An event with no "kind", with a kind that is not a string, or with another kind leaves
        // rollSeat at 0.
        if (kind != nullptr && *kind == "roll") {
            const auto seat = readInt(*event, "seat", 1, state.seatCount());
            if (!seat) {
                return false;
            }
            state.rollSeat = *seat;
        }
    } else if (!event->is_null()) {
        return false;
    }
    if (result->is_object()) {
        // Winner 0 is accepted and means a tie; seat numbers above seatCount() are refused.
        const auto winner = readInt(*result, "winner", 0, state.seatCount());
        if (!winner) {
            return false;
        }
        state.ended = true;
        state.winner = *winner;
    } else if (!result->is_null()) {
        return false;
    }
    return true;
}

// The readers run in this order because all but the first depend on seatCount(). The chain stops
// at the first failure and leaves state partly filled; ParseServerMessage then resets it.
bool readState(const Json& json, RoomState& state)
{
    const std::string* room = readString(json, "room");
    if (room == nullptr) {
        return false;
    }
    state.room = *room;
    return readSeats(json, state) && readControls(json, state) && readDice(json, state) &&
           readSheet(json, state) && readOutcome(json, state);
}

} // namespace

// The bound adds a fixed part to a part per seat, die, row and cell, each with the length its
// strings can take when escaped; JsonWriter receives it along with the output string.
std::string StateJson(const RoomState& state)
{
    // The bound: the keys and punctuation of a state take under 400 bytes,
    // and each seat's, die's, row's and cell's own under the figure added
    // for it, besides its texts and numbers.
    std::size_t bound = 512 + 12 * JsonWriter::NumberBound + JsonWriter::stringBound(state.room.size());
    for (const RoomSeat& seat : state.seats) {
        bound += 64 + 2 * JsonWriter::NumberBound + JsonWriter::stringBound(seat.name.size());
    }
    for (const std::string& face : state.faces) {
        bound += 1 + JsonWriter::stringBound(face.size());
    }
    // Per row, 8 covers the brackets and separating comma in both "cells" and "marks". Per cell, 3
    // covers a comma in each of the two arrays plus the one mark character.
    for (const std::vector<RoomCell>& row : state.cells) {
        bound += 8;
        for (const RoomCell& cell : row) {
            bound += 3 + JsonWriter::stringBound(cell.text.size());
        }
    }

    std::string text;
    JsonWriter out(text, bound);
    out.raw(R"({"v":)");
    out.number(ProtocolVersion);
    out.raw(R"(,"type":"state","room":)");
    out.string(state.room);
    out.raw(R"(,"seq":)");
    out.number(state.seq);
    out.raw(R"(,"seats":[)");
    // Seats are numbered by position from 1, which is the very check readSeats makes when reading
    // them back.
    for (int s = 1; s <= state.seatCount(); ++s) {
        const RoomSeat& seat = state.seats[static_cast<std::size_t>(s - 1)];
        out.raw(s > 1 ? std::string_view(R"(,{"seat":)") : std::string_view(R"({"seat":)"));
        out.number(s);
        out.raw(R"(,"name":)");
        out.string(seat.name);
        out.raw(R"(,"connected":)");
        out.flag(seat.connected);
        // Only a seat the computer plays says so.
        if (seat.computer != 0) {
            out.raw(R"(,"computer":)");
            out.number(seat.computer);
        }
        out.raw('}');
    }
    out.raw(R"(],"started":)");
    out.flag(state.started);
    out.raw(R"(,"away":)");
    out.number(state.away);
    out.raw(R"(,"awaySeat":)");
    out.number(state.awaySeat);
    out.raw(R"(,"watchers":)");
    out.number(state.watchers);
    out.raw(R"(,"game":)");
    out.number(state.game);
    out.raw(R"(,"currentPlayer":)");
    out.number(state.currentPlayer);
    out.raw(R"(,"rollCount":)");
    out.number(state.rollCount);
    out.raw(R"(,"rollEnabled":)");
    out.flag(state.rollEnabled);
    out.raw(R"(,"holdAllEnabled":)");
    out.flag(state.holdAllEnabled);
    out.raw(R"(,"holdAllPressed":)");
    out.flag(state.holdAllPressed);
    out.raw(R"(,"scoreListEnabled":)");
    out.flag(state.scoreListEnabled);
    out.raw(R"(,"faces":[)");
    // All five faces are written, blanks as "", so that readDice finds exactly Dice::Count
    // strings.
    for (std::size_t die = 0; die < Dice::Count; ++die) {
        if (die > 0) {
            out.raw(',');
        }
        out.string(state.faces[die]);
    }
    out.raw(R"(],"held":[)");
    for (std::size_t die = 0; die < Dice::Count; ++die) {
        if (die > 0) {
            out.raw(',');
        }
        out.flag(state.held[die]);
    }
    out.raw(R"(],"hand":)");
    out.number(state.hand);
    // The cells row by row, first their texts, then their marks.
    const auto writeRows = [&](auto writeCell) {
        for (std::size_t row = 0; row < ScoreRowCount; ++row) {
            out.raw(row > 0 ? std::string_view(",[") : std::string_view("["));
            const std::vector<RoomCell>& cells = state.cells[row];
            for (std::size_t seat = 0; seat < cells.size(); ++seat) {
                if (seat > 0) {
                    out.raw(',');
                }
                writeCell(cells[seat]);
            }
            out.raw(']');
        }
    };
    out.raw(R"(,"cells":[)");
    writeRows([&](const RoomCell& cell) { out.string(cell.text); });
    out.raw(R"(],"marks":[)");
    // Each mark is written as the one character '0' plus its value, so mark 3 becomes the digit 3.
    writeRows([&](const RoomCell& cell) { out.raw(static_cast<char>('0' + static_cast<int>(cell.mark))); });
    out.raw(R"(],"event":)");
    // A rollSeat of 0 writes null, which readOutcome reads back as no event.
    if (state.rollSeat > 0) {
        out.raw(R"({"kind":"roll","seat":)");
        out.number(state.rollSeat);
        out.raw('}');
    } else {
        out.raw("null");
    }
    out.raw(R"(,"result":)");
    // A winner of 0 is written as it stands and read back as a tie.
    if (state.ended) {
        out.raw(R"({"winner":)");
        out.number(state.winner);
        out.raw('}');
    } else {
        out.raw("null");
    }
    out.raw('}');
    out.finish();
    return text;
}

// The message starts out Malformed, and each branch below changes its type only when every field
// that branch needs has been read.
ServerMessage ParseServerMessage(std::string_view text)
{
    ServerMessage message;
    // With no callback and exceptions turned off, text that is not JSON yields a discarded value
    // instead of throwing.
    const Json json = Json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object() ||
        readInt(json, "v", ProtocolVersion, ProtocolVersion) != ProtocolVersion) {
        return message;
    }
    const std::string* type = readString(json, "type");
    if (type == nullptr) {
        return message;
    }
    if (*type == "joined") {
        if (readJoined(json, message.joined)) {
            message.type = ServerMessageType::Joined;
        }
    } else if (*type == "state") {
        if (readState(json, message.state)) {
            message.type = ServerMessageType::State;
        } else {
            // Resets the partly filled state, so that a Malformed message carries no leftover
            // seats or cells.
            message.state = {};
        }
    } else if (*type == "refused") {
        // Only "reason" is required; a missing or non-string "message" leaves the sentence empty.
        const std::string* code = readString(json, "reason");
        if (code != nullptr) {
            const std::string* sentence = readString(json, "message");
            message.type = ServerMessageType::Refused;
            message.reasonCode = *code;
            message.reason = ReasonOfCode(*code);
            message.sentence = sentence != nullptr ? *sentence : std::string();
        }
    } else if (*type == "watching") {
        const std::string* room = readString(json, "room");
        if (room != nullptr) {
            message.type = ServerMessageType::Watching;
            message.room = *room;
        }
    } else {
        // This is reached only with a valid version and a string type, so a known type with bad
        // fields stays Malformed, while an unfamiliar type is Unknown.
        message.type = ServerMessageType::Unknown;
    }
    return message;
}
