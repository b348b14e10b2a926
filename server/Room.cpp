// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/Room.h"

#include "computer/ComputerTurn.h"
#include "game/TurnSequence.h"
#include "online/ServerMessages.h"
#include "rules/Dice.h"
#include "rules/HandClassification.h"
#include "rules/ScoreSheet.h"

#include <algorithm>

Room::Room(std::string code, int seatCount, std::uint64_t seed, int game)
    : m_code(std::move(code)), m_seatCount(std::clamp(seatCount, 2, MaxSeats)), m_game(game)
{
    m_state.gameMode = PlayersAgainstPlayers;
    m_state.playerCount = m_seatCount;
    // The roll sound's setting stays 0, so every roll asks for the sound and
    // the room can tell the pages that the dice were rolled.
    m_state.settings.sound = 0;
    buildGame(seed);
}

Room::~Room() = default;

void Room::buildGame(std::uint64_t seed)
{
    m_turns.reset();
    m_state.entryCount.fill(0);
    m_seed = seed;
    m_random = std::make_unique<ClockRandomSource>(seed);
    m_turns = std::make_unique<TurnSequence>(m_state, *m_random, m_texts, m_host);
    m_moveCount = 0;
    m_turnHolds = 0;
    m_plannedRow = -1;
    m_ended = false;
}

int Room::freeSeat() const
{
    for (int s = 1; s <= m_seatCount; ++s) {
        if (seat(s).name.empty() && seat(s).computer == NoComputer) {
            return s;
        }
    }
    return 0;
}

int Room::seatOfToken(std::string_view token) const
{
    int found = 0;
    for (int s = 1; s <= m_seatCount; ++s) {
        const std::string& own = seat(s).token;
        if (own.empty() || own.size() != token.size()) {
            continue;
        }
        unsigned char difference = 0;
        for (std::size_t i = 0; i < own.size(); ++i) {
            difference |= static_cast<unsigned char>(own[i] ^ token[i]);
        }
        if (difference == 0) {
            found = s;
        }
    }
    return found;
}

void Room::takeSeat(int seat, std::string name, std::string token)
{
    if (seat < 1 || seat > m_seatCount) {
        return;
    }
    m_state.playerNames[static_cast<std::size_t>(seat)] = name;
    m_seats[static_cast<std::size_t>(seat)] = {std::move(name), std::move(token)};
}

void Room::setComputer(int seat, int level)
{
    if (seat < 1 || seat > m_seatCount) {
        return;
    }
    m_seats[static_cast<std::size_t>(seat)].computer =
        std::clamp(level, static_cast<int>(NoComputer), static_cast<int>(StrongerComputer));
}

Reason Room::check(int seat, const Move& move) const
{
    if (!started()) {
        return Reason::NotStarted;
    }
    if (m_ended) {
        return Reason::GameOver;
    }
    const TurnSequence& turns = *m_turns;
    if (seat != turns.CurrentPlayer()) {
        return Reason::NotYourTurn;
    }
    switch (move.kind) {
    case MoveKind::Roll:
        return turns.rollEnabled() ? Reason::None : Reason::RollNotAllowed;
    case MoveKind::Hold:
        if (move.value < 1 || move.value > Dice::Count) {
            return Reason::BadMessage;
        }
        // After the second roll the list is open for a choice and no roll
        // is left that a held die would sit out.
        if (turns.scoreListEnabled()) {
            return Reason::HoldNotAllowed;
        }
        return m_turnHolds < MaxHoldsPerTurn ? Reason::None : Reason::TooManyMoves;
    case MoveKind::HoldAll:
        if (move.value != 0 && move.value != 1) {
            return Reason::BadMessage;
        }
        if (!turns.holdAllEnabled()) {
            return Reason::HoldNotAllowed;
        }
        return m_turnHolds < MaxHoldsPerTurn ? Reason::None : Reason::TooManyMoves;
    case MoveKind::Choose:
        if (move.value < 0 || move.value >= TotalRow) {
            return Reason::BadMessage;
        }
        // A used cell includes the bonus row's, which carries the sum rows'
        // mark from the start.
        if (!turns.scoreListEnabled() || turns.sheet().isUsed(move.value, seat)) {
            return Reason::RowNotFree;
        }
        return Reason::None;
    case MoveKind::ComputerHand: {
        // The computer plays a whole turn of its own, from wherever the
        // turn stands: a person's away seat may have rolled already.
        const int row = move.value / ComputerHandRows;
        if (move.value < 0 || row >= TotalRow || row == BonusRow) {
            return Reason::BadMessage;
        }
        return turns.sheet().isUsed(row, seat) ? Reason::RowNotFree : Reason::None;
    }
    }
    return Reason::BadMessage;
}

Reason Room::checkStored(int seat, const Move& move) const
{
    const Reason refusal = check(seat, move);
    if (refusal == Reason::TooManyMoves ||
        (refusal == Reason::HoldNotAllowed && move.kind == MoveKind::Hold)) {
        return Reason::None;
    }
    return refusal;
}

bool Room::changesNothing(const Move& move) const
{
    if (move.kind != MoveKind::HoldAll) {
        return false;
    }
    const bool pressed = move.value != 0;
    if (m_turns->holdAllPressed() != pressed) {
        return false;
    }
    for (int die = 1; die <= Dice::Count; ++die) {
        if (m_turns->dice().isHeld(die) != pressed) {
            return false;
        }
    }
    return true;
}

bool Room::apply(int seat, const Move& move)
{
    (void)seat;
    m_rolled = false;
    switch (move.kind) {
    case MoveKind::Roll:
        m_turns->rollStep();
        break;
    case MoveKind::Hold:
        m_turns->toggleDie(move.value);
        ++m_turnHolds;
        break;
    case MoveKind::HoldAll:
        m_turns->holdAllStep(move.value != 0);
        ++m_turnHolds;
        break;
    case MoveKind::Choose:
        m_turns->chooseRow(move.value);
        m_turnHolds = 0;
        m_plannedRow = -1;
        break;
    case MoveKind::ComputerHand: {
        std::array<int, Dice::Count> faces{};
        int rest = move.value % ComputerHandRows;
        for (int& face : faces) {
            face = rest % 6;
            rest /= 6;
        }
        m_turns->showRolledFaces(faces);
        m_plannedRow = move.value / ComputerHandRows;
        break;
    }
    }
    ++m_moveCount;
    return m_rolled;
}

Reason Room::checkNewGame(int seat) const
{
    if (seat != 1) {
        return Reason::NotCreator;
    }
    if (!started()) {
        return Reason::NotStarted;
    }
    return m_ended ? Reason::None : Reason::GameRunning;
}

void Room::newGame(std::uint64_t seed)
{
    ++m_game;
    buildGame(seed);
}

Move Room::computerHand(int level) const
{
    const int player = m_turns->CurrentPlayer();
    // The computer fills the computer's column of a sheet that has the
    // player's column's cells used; what it fills there is its choice.
    ScoreSheet sheet(ComputerColumn);
    const ScoreSheet& real = m_turns->sheet();
    for (int row = 0; row < TotalRow; ++row) {
        if (row != BonusRow && real.isUsed(row, player)) {
            sheet.setText(row, ComputerColumn, real.cell(row, player).text);
            sheet.setMark(row, ComputerColumn, CellMark::UsedMark);
        }
    }
    // A chance of its own, so that the dice of the game's rolls stay what
    // the seed makes them whether or not a computer plays.
    ClockRandomSource random(m_seed ^ (0x9E3779B97F4A7C15ULL * static_cast<std::uint64_t>(m_moveCount + 1)));
    Dice dice(random);
    NoTexts texts;
    ComputerTurn(dice, sheet, level == StrongerComputer ? 1 : 0, m_state.handNames, random, texts, {});
    int chosen = -1;
    for (int row = 0; row < TotalRow && chosen < 0; ++row) {
        if (row != BonusRow && sheet.isUsed(row, ComputerColumn) && !real.isUsed(row, player)) {
            chosen = row;
        }
    }
    int faces = 0;
    for (int die = Dice::Count; die >= 1; --die) {
        faces = faces * 6 + std::max(0, dice.faceIndex(die));
    }
    // A full column leaves no choice; the game would have ended before.
    return {MoveKind::ComputerHand, std::max(chosen, 0) * ComputerHandRows + faces};
}

int Room::winner() const
{
    return GameWinner(m_turns->sheet(), m_seatCount);
}

std::string Room::stateJson(const std::array<bool, MaxSeats + 1>& connected, int rollSeat) const
{
    return stateJson(connected, rollSeat, 0, 0);
}

std::string Room::stateJson(const std::array<bool, MaxSeats + 1>& connected, int rollSeat,
                            int awaySeat, int watchers) const
{
    const TurnSequence& turns = *m_turns;
    const bool running = started() && !m_ended;
    // A state is written for every move: it is gathered in a scratch kept
    // per thread, whose texts and rows keep their room from one state to the
    // next, so that gathering one allocates nothing. Every field is set anew.
    thread_local RoomState state;
    state.room = m_code;
    state.seq = m_moveCount;
    state.seats.resize(static_cast<std::size_t>(m_seatCount));
    for (int s = 1; s <= m_seatCount; ++s) {
        RoomSeat& shown = state.seats[static_cast<std::size_t>(s - 1)];
        shown.name = seat(s).name;
        // The computer's own seat is always there.
        shown.connected = connected[static_cast<std::size_t>(s)] || computerOwns(s);
        shown.computer = seat(s).computer;
    }
    state.started = started();
    state.away = m_awaySeconds;
    state.awaySeat = running ? awaySeat : 0;
    state.watchers = watchers;
    state.game = m_game;
    // Before the start and after the end nobody's turn is on, and no control
    // takes input.
    state.currentPlayer = running ? turns.CurrentPlayer() : 0;
    state.rollCount = running ? turns.RollCount() : 0;
    state.rollEnabled = running && turns.rollEnabled();
    state.holdAllEnabled = running && turns.holdAllEnabled();
    state.holdAllPressed = running && turns.holdAllPressed();
    state.scoreListEnabled = running && turns.scoreListEnabled();
    const Dice& dice = turns.dice();
    for (int die = 1; die <= Dice::Count; ++die) {
        state.faces[static_cast<std::size_t>(die - 1)] = dice.face(die);
        state.held[static_cast<std::size_t>(die - 1)] = dice.isHeld(die);
    }
    // The hand is on show from the second roll to the choice of a row.
    state.hand = running && turns.scoreListEnabled() ? static_cast<int>(ClassifyHand(dice)) : -1;
    const ScoreSheet& sheet = turns.sheet();
    for (int row = 0; row < ScoreRowCount; ++row) {
        std::vector<RoomCell>& cells = state.cells[static_cast<std::size_t>(row)];
        cells.resize(static_cast<std::size_t>(m_seatCount));
        for (int s = 1; s <= m_seatCount; ++s) {
            const ScoreCell& cell = sheet.cell(row, s);
            RoomCell& shown = cells[static_cast<std::size_t>(s - 1)];
            shown.text = cell.text;
            shown.mark = cell.mark;
        }
    }
    state.rollSeat = rollSeat;
    state.ended = m_ended;
    state.winner = m_ended ? winner() : 0;
    return StateJson(state);
}
