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
    // A computer's turn as it is shown: value is the five faces it rolled
    // (the FaceTable index of die d times 6^(d-1)) plus ComputerHandRows times
    // the row it then chooses. A Choose of that row follows it.
    ComputerHand = 5,
};

// The faces of five dice, each 0 to 5, take this many values.
inline constexpr int ComputerHandRows = 6 * 6 * 6 * 6 * 6;

struct Move
{
    MoveKind kind = MoveKind::Roll;
    int value = 0;
};

inline constexpr int MaxSeats = 4;
// Holds (of one die or of all five) one turn may have. A real turn has a few;
// the ceiling keeps every game's record small: a game has at most
// seats x 13 turns x (2 rolls + MaxHoldsPerTurn holds + 1 choice) moves.
inline constexpr int MaxHoldsPerTurn = 60;

// Who plays a seat besides its person: 0 nobody, the ordinary or the
// stronger computer.
enum ComputerLevel : int { NoComputer = 0, OrdinaryComputer = 1, StrongerComputer = 2 };

// A seat the computer was given when the room was made has no name and no
// token, and is never free. A person's seat the computer plays (while its
// person is away) keeps its name and token.
struct Seat
{
    std::string name; // empty while the seat is free
    std::string token;
    int computer = NoComputer;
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
//
// Holds are taken from the start of a turn to its second roll. One before the
// first roll counts, since the held die stays blank through both rolls; one
// after the second roll could change nothing but the flag on show until the
// choice clears the dice, so it is refused. A turn takes MaxHoldsPerTurn
// holds at most.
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
    // Hands a seat to the computer at this level, or NoComputer to give it
    // back to its person; a free seat given to the computer is its own.
    void setComputer(int seat, int level);
    // Whether the computer plays the seat now, its own or a person's.
    bool computerPlays(int seat) const
    {
        return seat >= 1 && seat <= m_seatCount && this->seat(seat).computer != NoComputer;
    }
    // Whether the seat is the computer's own, given to it when the room was made.
    bool computerOwns(int seat) const { return computerPlays(seat) && this->seat(seat).name.empty(); }
    // How long the player whose turn it is may be away before any seated
    // player may hand the seat to the computer, in seconds.
    int awaySeconds() const { return m_awaySeconds; }
    void setAwaySeconds(int seconds) { m_awaySeconds = seconds; }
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
    // The check of a move read back from the store at a start: as check(),
    // but it takes the holds that servers before the ceiling and before the
    // refusal of holds after the second roll stored, so that their games
    // still replay.
    Reason checkStored(int seat, const Move& move) const;
    // Whether a move that passed check() would leave the room exactly as it
    // is (hold-all pressed again while every die is held, or released again
    // while none is): such a move is not carried out.
    bool changesNothing(const Move& move) const;
    // Holds (of one die or all five) the current turn has had.
    int turnHolds() const { return m_turnHolds; }
    // Carries out a move that passed check(). True when it rolled the dice.
    bool apply(int seat, const Move& move);

    // The current player's turn as the computer at this level plays it,
    // worked out on dice and a sheet of its own: a ComputerHand move. Its
    // chance comes from the game's seed and the move's number, so the same
    // room makes the same choice.
    Move computerHand(int level) const;
    // The row the computer chooses for the hand it shows, or -1 while it
    // shows none.
    int plannedRow() const { return m_plannedRow; }

    Reason checkNewGame(int seat) const;
    // The next game, same seats and names, seat 1 first, with its own seed.
    void newGame(std::uint64_t seed);

    // The "state" message. connected[s] tells whether seat s has a
    // connection; rollSeat names the seat whose roll caused this state, 0 for
    // none.
    std::string stateJson(const std::array<bool, MaxSeats + 1>& connected, int rollSeat) const;
    // The same with what only the service knows: the seat whose player has
    // been away on their turn long enough to be handed to the computer (0
    // for none), and how many connections watch.
    std::string stateJson(const std::array<bool, MaxSeats + 1>& connected, int rollSeat,
                          int awaySeat, int watchers) const;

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
    std::uint64_t m_seed = 0;
    int m_awaySeconds = DefaultAwaySeconds;
    int m_plannedRow = -1;
    int m_moveCount = 0;
    int m_turnHolds = 0;
    bool m_ended = false;
    bool m_rolled = false;
};
