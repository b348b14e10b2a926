// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Fuzzes what a server sends the desktop game. The input is one frame:
// whatever it holds, reading it crashes nothing; a state that is read is
// written again by the shared writer and read back as the same state; and a
// client's view of a room that holds a seat takes the frame and offers only
// well-formed moves afterwards.

#include "online/OnlineSession.h"
#include "online/Protocol.h"
#include "online/ServerMessages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// A move the view offers is empty or a message the server reads as sent.
void checkMove(const std::string& text)
{
    if (!text.empty() && ParseClientMessage(text).refusal != Reason::None) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ServerMessage message = ParseServerMessage(text);
    if (message.type == ServerMessageType::State) {
        const ServerMessage again = ParseServerMessage(StateJson(message.state));
        if (again.type != ServerMessageType::State || !(again.state == message.state)) {
            std::abort();
        }
    }

    OnlineSession session = OnlineSession::join("ws://127.0.0.1:1/play", "4815162342108", "Ann");
    checkMove(session.greeting());
    session.receive(JoinedJson("4815162342108", 2, "0123456789abcdef0123456789abcdef"));
    session.receive(text);
    checkMove(session.roll());
    checkMove(session.holdAll(true));
    checkMove(session.newGame());
    for (int die = 0; die <= Dice::Count + 1; ++die) {
        checkMove(session.hold(die));
    }
    for (int row = -1; row <= ScoreRowCount; ++row) {
        checkMove(session.choose(row));
    }
    return 0;
}
