// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Fuzzes what clients send the game server. The input is read twice:
//
// - whole, as one frame, by the message parser: whatever it holds, nothing
//   crashes, and a message that is accepted has every field in its range
//   and a name that is already clean;
// - line by line, as up to 64 frames sent in turn by three connections to
//   one room service (the lines "@1" to "@3" switch the sender, "@c" puts a
//   create in front, "@j" a join of the last room made, "@x" drops the
//   sender's connection). Whatever they say, nothing crashes, every answer
//   is JSON, and a service built again from what was stored shows every
//   room exactly as the live one does: each stored move replays.

#include "online/Protocol.h"
#include "server/RoomService.h"
#include "server/RoomStore.h"
#include "tests/server/MemoryRoomStore.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "server messages fuzzer: %s\n", what);
    std::abort();
}

// The tests' store, in which every write must go through: the service never
// writes what a store refuses, such as a move out of its order or a seat of
// a room that is not there.
class MemoryStore : public MemoryRoomStore
{
public:
    bool commit(const std::vector<StoreWrite>& batch, std::string& error) override
    {
        if (!MemoryRoomStore::commit(batch, error)) {
            fail((std::string("the service wrote what the store refuses: ") + error).c_str());
        }
        return true;
    }
};

class Recorder : public Connection
{
public:
    void send(std::shared_ptr<const std::string> text) override
    {
        const auto json = nlohmann::json::parse(*text, nullptr, false);
        if (json.is_discarded() || !json.is_object() || !json.contains("type")) {
            fail("the server sent something that is not a JSON message");
        }
        if (json["type"] == "joined") {
            lastRoom = json["room"].get<std::string>();
        }
    }
    void close() override {}
    std::string lastRoom;
};

void checkParser(std::string_view text)
{
    const ParsedMessage parsed = ParseClientMessage(text);
    if (parsed.refusal != Reason::None) {
        if (ReasonCode(parsed.refusal).empty()) {
            fail("a refusal without its code");
        }
        return;
    }
    const ClientMessage& message = parsed.message;
    std::string again;
    switch (message.type) {
    case MessageType::Create:
        if (message.seats < 2 || message.seats > 4) {
            fail("seats out of range");
        }
        [[fallthrough]];
    case MessageType::Join:
        if (!CleanName(message.name, again) || again != message.name) {
            fail("an accepted name is not clean");
        }
        break;
    case MessageType::Hold:
        if (message.die < 1 || message.die > 5) {
            fail("a die out of range");
        }
        break;
    case MessageType::Choose:
        if (message.row < 0 || message.row > 13) {
            fail("a row out of range");
        }
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    checkParser(input);

    MemoryStore store;
    Recorder players[3];
    {
        RoomService service(store, {}, [] { return std::int64_t{1000}; });
        int sender = 0;
        std::size_t at = 0;
        for (int frames = 0; frames < 64 && at <= input.size(); ++frames) {
            const std::size_t end = std::min(input.find('\n', at), input.size());
            const std::string_view line = input.substr(at, end - at);
            at = end + 1;
            Recorder& player = players[sender];
            if (line.size() == 2 && line[0] == '@' && line[1] >= '1' && line[1] <= '3') {
                sender = line[1] - '1';
            } else if (line == "@c") {
                service.receive(player, R"({"v":1,"type":"create","name":"P","seats":2})");
            } else if (line == "@j") {
                service.receive(player, R"({"v":1,"type":"join","name":"Q","room":")" +
                                            players[(sender + 2) % 3].lastRoom + "\"}");
            } else if (line == "@x") {
                service.disconnected(player);
            } else {
                service.receive(player, line);
            }
        }

        RoomService replayed(store, {}, [] { return std::int64_t{1000}; });
        std::string error;
        if (!replayed.restore(error) || replayed.roomCount() != service.roomCount() ||
            !replayed.setAside().empty()) {
            fail("a stored room does not come back");
        }
        for (const auto& [code, stored] : store.rooms) {
            const Room* live = service.room(code);
            const Room* again = replayed.room(code);
            if (!live || !again || live->stateJson({}, 0) != again->stateJson({}, 0)) {
                fail("a room replayed from the store differs from the live one");
            }
        }
        for (Recorder& player : players) {
            service.forget(player);
        }
    }
    return 0;
}
