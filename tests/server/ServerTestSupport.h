// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What the server's tests share: a store in memory (MemoryRoomStore.h), a
// connection that only records, and a copy of the game that follows the
// server's states and checks each of them against the rules.

#include "Fakes.h"
#include "MemoryRoomStore.h"
#include "game/ProgramState.h"
#include "game/TurnSequence.h"
#include "rules/Dice.h"
#include "rules/HandClassification.h"
#include "server/RoomService.h"
#include "server/RoomStore.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

using Json = nlohmann::json;

// A client's message of this protocol version with the given fields.
inline Json message(std::initializer_list<std::pair<const std::string, Json>> fields)
{
    Json json = Json::object();
    json["v"] = 1;
    for (const auto& [key, value] : fields) {
        json[key] = value;
    }
    return json;
}

// A connection that keeps what it was sent.
class FakeConnection : public Connection
{
public:
    void send(std::shared_ptr<const std::string> text) override
    {
        Json json = Json::parse(*text, nullptr, false);
        EXPECT_FALSE(json.is_discarded()) << "the server sent no JSON: " << *text;
        texts.push_back(*text);
        messages.push_back(std::move(json));
    }
    void close() override { closed = true; }

    // The messages since the last call.
    std::vector<Json> take()
    {
        std::vector<Json> taken;
        taken.swap(messages);
        return taken;
    }
    const Json& last() const { return messages.back(); }

    std::vector<Json> messages;
    std::vector<std::string> texts;
    bool closed = false;
};

// One game played alongside the server's: the same turn sequence, given the
// dice the server's state shows after each roll. Everything else (the
// sheet's scores, bonus and totals, whose turn it is, the controls, the hand,
// the end and its winner) it works out by the rules itself, and each state
// the server sends must agree with it.
class GameMirror
{
public:
    explicit GameMirror(int seats, const std::vector<std::string>& names)
    {
        m_state.playerCount = seats;
        m_state.gameMode = PlayersAgainstPlayers;
        for (int s = 1; s <= seats; ++s) {
            m_state.playerNames[static_cast<std::size_t>(s)] = names[static_cast<std::size_t>(s - 1)];
        }
        m_turns = std::make_unique<TurnSequence>(m_state, m_random, m_texts, m_host);
    }

    const TurnSequence& turns() const { return *m_turns; }
    bool ended() const { return !m_host.announcements.empty(); }
    int winner() const { return GameWinner(m_turns->sheet(), m_state.playerCount); }

    // Plays a move the server accepted; state is the server's state after it.
    void follow(const Json& move, const Json& state)
    {
        const std::string type = move["type"];
        if (type == "roll") {
            // The dice not held take what the server drew.
            for (int die = 1; die <= Dice::Count; ++die) {
                if (!m_turns->dice().isHeld(die)) {
                    m_random.pushFaces({state["faces"][static_cast<std::size_t>(die - 1)]
                                            .get_ref<const std::string&>()
                                            .c_str()});
                }
            }
            m_turns->rollStep();
            EXPECT_EQ(m_random.remaining(), 0u) << "a roll drew other dice than the ones not held";
        } else if (type == "hold") {
            m_turns->toggleDie(move["die"].get<int>());
        } else if (type == "holdAll") {
            m_turns->holdAllStep(move["pressed"].get<bool>());
        } else if (type == "choose") {
            EXPECT_TRUE(m_turns->chooseRow(move["row"].get<int>()));
        }
        expectSame(state);
    }

    // Follows a computer's turn shown in state: the dice it rolled, and
    // then, when row is given, its choice of that row.
    void followComputer(const Json& state, int row = -1)
    {
        if (row < 0) {
            std::array<int, Dice::Count> faces{};
            for (int die = 1; die <= Dice::Count; ++die) {
                const std::string& face = state["faces"][static_cast<std::size_t>(die - 1)].get_ref<const std::string&>();
                faces[static_cast<std::size_t>(die - 1)] = static_cast<int>(
                    std::find(FaceTable.begin(), FaceTable.end(), face) - FaceTable.begin());
            }
            m_turns->showRolledFaces(faces);
        } else {
            EXPECT_TRUE(m_turns->chooseRow(row));
        }
        expectSame(state);
    }

    // The server's state shows the game as the mirror has it.
    void expectSame(const Json& state) const
    {
        const TurnSequence& t = *m_turns;
        const bool running = !ended();
        ASSERT_EQ(state["type"], "state");
        EXPECT_TRUE(state["started"].get<bool>());
        EXPECT_EQ(state["currentPlayer"], running ? t.CurrentPlayer() : 0);
        EXPECT_EQ(state["rollCount"], running ? t.RollCount() : 0);
        EXPECT_EQ(state["rollEnabled"], running && t.rollEnabled());
        EXPECT_EQ(state["holdAllEnabled"], running && t.holdAllEnabled());
        EXPECT_EQ(state["holdAllPressed"], running && t.holdAllPressed());
        EXPECT_EQ(state["scoreListEnabled"], running && t.scoreListEnabled());
        for (int die = 1; die <= Dice::Count; ++die) {
            const auto i = static_cast<std::size_t>(die - 1);
            EXPECT_EQ(state["faces"][i], t.dice().face(die)) << "die " << die;
            EXPECT_EQ(state["held"][i], t.dice().isHeld(die)) << "die " << die;
        }
        EXPECT_EQ(state["hand"],
                  running && t.scoreListEnabled() ? static_cast<int>(ClassifyHand(t.dice())) : -1);
        ASSERT_EQ(state["cells"].size(), static_cast<std::size_t>(ScoreRowCount));
        for (int row = 0; row < ScoreRowCount; ++row) {
            const auto r = static_cast<std::size_t>(row);
            ASSERT_EQ(state["cells"][r].size(), static_cast<std::size_t>(m_state.playerCount));
            for (int s = 1; s <= m_state.playerCount; ++s) {
                const auto c = static_cast<std::size_t>(s - 1);
                const ScoreCell& cell = t.sheet().cell(row, s);
                EXPECT_EQ(state["cells"][r][c], cell.text) << "row " << row << " seat " << s;
                EXPECT_EQ(state["marks"][r][c], static_cast<int>(cell.mark))
                    << "row " << row << " seat " << s;
            }
        }
        if (running) {
            EXPECT_TRUE(state["result"].is_null());
        } else {
            EXPECT_EQ(state["result"]["winner"], winner());
        }
    }

private:
    ProgramState m_state;
    ScriptedRandom m_random;
    FakeTexts m_texts;
    FakeHost m_host;
    std::unique_ptr<TurnSequence> m_turns;
};

// The moves of one turn for the seat whose turn it is, varied by a number:
// sometimes a die held before the first roll, sometimes hold-all pressed
// and released or a die held between the rolls, then the first free row
// counted from an offset. Every move is one the rules take at its moment.
inline std::vector<Json> TurnPlan(const TurnSequence& turns, int seat, unsigned variety)
{
    std::vector<Json> moves;
    if (variety % 5 == 1) {
        moves.push_back({{"v", 1}, {"type", "hold"}, {"die", 1 + variety % 5}});
        moves.push_back({{"v", 1}, {"type", "hold"}, {"die", 1 + variety % 5}});
    }
    moves.push_back({{"v", 1}, {"type", "roll"}});
    if (variety % 3 == 0) {
        moves.push_back({{"v", 1}, {"type", "holdAll"}, {"pressed", true}});
        moves.push_back({{"v", 1}, {"type", "holdAll"}, {"pressed", false}});
    }
    if (variety % 4 == 2) {
        moves.push_back({{"v", 1}, {"type", "hold"}, {"die", 1 + (variety / 4) % 5}});
    }
    moves.push_back({{"v", 1}, {"type", "roll"}});
    for (int step = 0; step < TotalRow; ++step) {
        const int row = static_cast<int>((variety + static_cast<unsigned>(step)) % TotalRow);
        if (!turns.sheet().isUsed(row, seat)) {
            moves.push_back({{"v", 1}, {"type", "choose"}, {"row", row}});
            break;
        }
    }
    return moves;
}
