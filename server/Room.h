// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "game/GameHost.h"
#include "game/ProgramState.h"
#include "rules/RandomSource.h"
#include "rules/TextSource.h"
#include "online/Protocol.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TurnSequence;

// What a player did. The stored form of a move is its kind and its value.
enum class MoveKind : int {
    Roll = 1,
    Hold = 2,    // value: the die, 1 to 5
    HoldAll = 3, // value: 1 pressed, 0 released
    Choose = 4,  // value: the row, 0 to 13
};

struct Move
{
    MoveKind kind = MoveKind::Roll;
    int value = 0;
};

inline constexpr int MaxSeats = 4;

struct Seat
{
    std::string name; // empty while the seat is free
    std::string token;
};

// One room: its seats and the game they play, refereed by the game's own turn
// sequence in players-against-players mode with one player per seat. The
// dice come from a source seeded per game, so a game is its seed and its
// moves: applying the same moves to a room built with the same seed gives the
// same room again.
//
// Every move is first checked against the rules and against whose turn it
// is; a move that passes check() is then carried out by apply(), which never
// refuses it. The turn sequence itself ignores input its controls would not
// take, so the checks mirror its controls: nothing it would ignore is ever
// stored as a move.
class Room
{
public:
    Room(std::string code, int seatCount, std::uint64_t seed, int game = 1);
    ~Room();
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;

    const std::string& code() const { return m_code; }
    int seatCount() const { return m_seatCount; }
    // seat from 1 to seatCount().
    const Seat& seat(int seat) const { return m_seats[static_cast<std::size_t>(seat)]; }
    // The lowest free seat, or 0 when every seat is taken.
    int freeSeat() const;
    // The seat whose token this is, or 0; the comparison takes the same time
    // wherever the tokens differ.
    int seatOfToken(std::string_view token) const;
    // Gives a free seat its player; the game starts when the last is taken.
    void takeSeat(int seat, std::string name, std::string token);

    bool started() const { return freeSeat() == 0; }
    bool ended() const { return m_ended; }
    // The game's number, 1 for the room's first, and its moves so far.
    int game() const { return m_game; }
    int moveCount() const { return m_moveCount; }

    // Why seat may not make this move now; Reason::None when it may.
    Reason check(int seat, const Move& move) const;
    // Carries out a move that passed check(). True when it rolled the dice.
    bool apply(int seat, const Move& move);

    Reason checkNewGame(int seat) const;
    // The next game, same seats and names, seat 1 first, with its own seed.
    void newGame(std::uint64_t seed);

    // The "state" message. connected[s] tells whether seat s has a
    // connection; rollSeat names the seat whose roll caused this state, 0 for
    // none.
    std::string stateJson(const std::array<bool, MaxSeats + 1>& connected, int rollSeat) const;

    // The winner of an ended game: the seat, or 0 for a tie.
    int winner() const;
    const TurnSequence& turns() const { return *m_turns; }

private:
    // The rules ask the host for the roll sound and the announcement; the
    // server notes both. There is no computer, so there is no pause.
    class Host : public GameHost
    {
    public:
        explicit Host(Room& room) : m_room(room) {}
        void playRollSound() override { m_room.m_rolled = true; }
        void pause(int) override {}
        void announce(const std::string&) override { m_room.m_ended = true; }

    private:
        Room& m_room;
    };
    // Every visible text is the page's business: the rules get their
    // defaults, and the server sends codes instead of texts.
    class NoTexts : public TextSource
    {
    public:
        std::string text(std::string_view, std::string_view fallback) override
        {
            return std::string(fallback);
        }
    };

    void buildGame(std::uint64_t seed);

    std::string m_code;
    int m_seatCount;
    std::array<Seat, MaxSeats + 1> m_seats;
    ProgramState m_state;
    NoTexts m_texts;
    Host m_host{*this};
    std::unique_ptr<ClockRandomSource> m_random;
    std::unique_ptr<TurnSequence> m_turns;
    int m_game;
    int m_moveCount = 0;
    bool m_ended = false;
    bool m_rolled = false;
};
