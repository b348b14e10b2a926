// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "online/OnlineSession.h"

#include "rules/TextSource.h"

#include <algorithm>
#include <cctype>

namespace {

// A move message carries only its type, plus any field the caller sets afterwards; everything else
// keeps the ClientMessage defaults.
ClientMessage moveMessage(MessageType type)
{
    ClientMessage message;
    message.type = type;
    return message;
}

// A room's code: this many decimal digits.
constexpr std::size_t RoomCodeLength = 13;

std::string_view trimmed(std::string_view text)
{
    // Blank is whatever std::isspace counts. Each byte is passed through unsigned char, so bytes
    // above 127 never reach it as negative values.
    const auto isBlank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool startsWith(std::string_view text, std::string_view start)
{
    // substr() stops at the end of a shorter text, which then cannot compare equal, so no length
    // check is needed.
    return text.substr(0, start.size()) == start;
}

// A host name, an IPv4 address or a bracketed IPv6 address, with an
// optional port of 1 to 5 digits.
bool isAuthority(std::string_view authority)
{
    if (authority.empty()) {
        return false;
    }
    std::string_view host = authority;
    std::string_view port;
    // For a bracketed host, "[::1]:8080" gives the inside "::1" and the port "8080". "[]" fails on
    // close == 1, and anything after the bracket other than a colon fails.
    if (host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string_view::npos || close == 1) {
            return false;
        }
        const std::string_view inside = host.substr(1, close - 1);
        if (!std::all_of(inside.begin(), inside.end(),
                         [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; })) {
            return false;
        }
        const std::string_view rest = host.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') {
            return false;
        }
        port = rest.empty() ? rest : rest.substr(1);
        // A colon with no digits after it is refused; no colon at all means no port.
        if (!rest.empty() && port.empty()) {
            return false;
        }
    } else {
        // Without brackets, the first colon starts the port. "host:80" splits into "host" and
        // "80", while a second colon lands in the port and fails its digit test.
        const auto colon = host.find(':');
        if (colon != std::string_view::npos) {
            port = host.substr(colon + 1);
            host = host.substr(0, colon);
            if (port.empty()) {
                return false;
            }
        }
        if (host.empty() || !std::all_of(host.begin(), host.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
            })) {
            return false;
        }
    }
    // An empty port passes, since all_of() holds for no characters.
    return port.size() <= 5 &&
           std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

struct SplitAddress
{
    bool secure = false;
    std::string_view authority;
    std::string_view rest; // from the first '/', '?' or '#' on
};

// Splits "[SCHEME://]AUTHORITY[REST]"; the schemes http and ws are plain,
// https and wss secure, and none is plain.
bool splitAddress(std::string_view text, SplitAddress& split)
{
    const auto schemeEnd = text.find("://");
    if (schemeEnd != std::string_view::npos) {
        std::string scheme(text.substr(0, schemeEnd));
        std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        if (scheme == "https" || scheme == "wss") {
            split.secure = true;
        } else if (scheme != "http" && scheme != "ws") {
            return false;
        }
        text.remove_prefix(schemeEnd + 3);
    }
    // The authority ends at the first '/', '?' or '#', or at the end of the text when none of them
    // appears.
    const auto end = text.find_first_of("/?#");
    split.authority = text.substr(0, end);
    split.rest = end == std::string_view::npos ? std::string_view() : text.substr(end);
    return isAuthority(split.authority);
}

std::string socketUrlOf(const SplitAddress& split)
{
    return std::string(split.secure ? "wss://" : "ws://") + std::string(split.authority) + "/play";
}

} // namespace

bool ParseRoomLink(std::string_view link, RoomAddress& address)
{
    SplitAddress split;
    if (!splitAddress(trimmed(link), split)) {
        return false;
    }
    std::string_view query = split.rest;
    const auto questionMark = query.find('?');
    if (questionMark == std::string_view::npos) {
        return false;
    }
    query = query.substr(questionMark + 1);
    query = query.substr(0, query.find('#'));
    // Fields without "room=" are skipped. The first room field decides: a code that is not exactly
    // 13 digits fails the whole link instead of the search going on.
    while (!query.empty()) {
        const auto ampersand = query.find('&');
        const std::string_view field = query.substr(0, ampersand);
        query = ampersand == std::string_view::npos ? std::string_view() : query.substr(ampersand + 1);
        if (!startsWith(field, "room=")) {
            continue;
        }
        const std::string_view code = field.substr(5);
        if (code.size() != RoomCodeLength ||
            !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        // address is written only on success.
        address.socketUrl = socketUrlOf(split);
        address.room = std::string(code);
        return true;
    }
    return false;
}

bool ParseServerAddress(std::string_view typed, std::string& socketUrl)
{
    SplitAddress split;
    // Unlike a room link, a typed server needs no query. Any path or query is dropped, and
    // socketUrl is left as it was on failure.
    if (!splitAddress(trimmed(typed), split)) {
        return false;
    }
    socketUrl = socketUrlOf(split);
    return true;
}

std::string RoomLink(std::string_view socketUrl, std::string_view room)
{
    SplitAddress split;
    if (!splitAddress(socketUrl, split)) {
        return {};
    }
    return std::string(split.secure ? "https://" : "http://") + std::string(split.authority) + "/?room=" +
           std::string(room);
}

std::string_view RefusalTextKey(Reason reason)
{
    // Several reasons share one text key. None, Count, or a value outside the enum leave the
    // switch and get the general "onlineRefused".
    switch (reason) {
    // These four answers all share the "refusedOldGame" text.
    case Reason::BadMessage:
    case Reason::BadVersion:
    case Reason::UnknownType:
    case Reason::TooLarge:
        return "refusedOldGame";
    case Reason::RateLimited:
        return "refusedRateLimited";
    case Reason::ServerFull:
        return "refusedServerFull";
    case Reason::ServerError:
        return "refusedServerError";
    // Another server holds the room for a moment: the client tries again,
    // as after a lost connection.
    case Reason::RoomElsewhere:
        return "onlineLost";
    case Reason::NoRoom:
        return "refusedNoRoom";
    case Reason::BadToken:
        return "refusedBadToken";
    case Reason::RoomFull:
        return "refusedRoomFull";
    case Reason::BadName:
        return "refusedBadName";
    case Reason::NoSeat:
        return "refusedNoSeat";
    case Reason::HasSeat:
        return "refusedHasSeat";
    case Reason::NotStarted:
        return "onlineWaitSeats";
    case Reason::GameOver:
        return "refusedGameOver";
    case Reason::NotYourTurn:
        return "refusedNotYourTurn";
    case Reason::RollNotAllowed:
    case Reason::HoldNotAllowed:
    case Reason::RowNotFree:
        return "refusedMove";
    case Reason::NotCreator:
        return "onlineCreatorStarts";
    case Reason::GameRunning:
        return "refusedGameRunning";
    case Reason::TooManyMoves:
        return "refusedTooManyMoves";
    case Reason::ComputerPlays:
        return "refusedComputerPlays";
    // This client never watches, and never hands a seat over: were either
    // refused, the move was not allowed, as the page says too.
    case Reason::Watching:
    case Reason::NotAway:
        return "refusedMove";
    case Reason::None:
    case Reason::Count:
        break;
    }
    return "onlineRefused";
}

std::string ResultAnnouncement(const RoomState& state, TextSource& texts)
{
    // An unfinished game announces nothing.
    if (!state.ended) {
        return {};
    }
    // A winner outside 1 to seatCount(), such as the 0 that GameWinner() gives for a tie,
    // announces a tie. Winners count from 1 while seats count from 0, hence winner - 1.
    if (state.winner < 1 || state.winner > state.seatCount()) {
        return texts.text("tie", "");
    }
    return state.seats[static_cast<std::size_t>(state.winner - 1)].name + " " + texts.text("win", "");
}

OnlineSession::OnlineSession(std::string socketUrl, Goal goal) : m_socketUrl(std::move(socketUrl)), m_goal(goal)
{
}

OnlineSession OnlineSession::create(std::string socketUrl, std::string name, int seats)
{
    // A new room has no code yet. connectionUrl() stays the bare socket address until the Joined
    // answer stores the room.
    OnlineSession session(std::move(socketUrl), Goal::Create);
    session.m_name = std::move(name);
    session.m_seats = seats;
    return session;
}

OnlineSession OnlineSession::join(std::string socketUrl, std::string room, std::string name)
{
    OnlineSession session(std::move(socketUrl), Goal::Join);
    session.m_room = std::move(room);
    session.m_name = std::move(name);
    return session;
}

OnlineSession OnlineSession::resume(std::string socketUrl, std::string room, std::string token)
{
    OnlineSession session(std::move(socketUrl), Goal::Resume);
    session.m_room = std::move(room);
    // The token kept here makes greeting() send Resume instead of Join.
    session.m_token = std::move(token);
    return session;
}

// m_seat counts from 1. receive() only keeps a state whose seatCount() is at least m_seat, the
// seat this test reads.
bool OnlineSession::myTurn() const
{
    // While the computer plays this seat for its absent player, the turn is
    // the computer's until it ends.
    return m_seated && m_hasState && m_state.started && !m_state.ended && m_state.currentPlayer == m_seat &&
           m_state.seats[static_cast<std::size_t>(m_seat - 1)].computer == 0;
}

bool OnlineSession::mayStartNewGame() const
{
    // Only the room's creator may start a new game, and only once the last state received shows
    // the game ended.
    return m_seated && m_creator && m_hasState && m_state.ended;
}

std::string OnlineSession::connectionUrl() const
{
    if (m_room.empty()) {
        return m_socketUrl;
    }
    // A room's code is digits only and needs no escaping.
    return m_socketUrl + "?room=" + m_room;
}

std::string OnlineSession::greeting()
{
    // Each greeting begins a new entry: the seat is cleared so that the next Joined answer is
    // taken again. A stored token wins over the goal, so a client that once got a seat resumes it
    // on every later greeting, whether it created the room or joined it.
    m_seated = false;
    m_greetedWithoutRoom = m_room.empty();
    ClientMessage message;
    if (!m_token.empty()) {
        message.type = MessageType::Resume;
        message.room = m_room;
        message.token = m_token;
    } else if (m_goal == Goal::Create) {
        message.type = MessageType::Create;
        message.name = m_name;
        message.seats = m_seats;
    } else {
        message.type = MessageType::Join;
        message.room = m_room;
        message.name = m_name;
    }
    return ClientMessageJson(message);
}

OnlineSession::Outcome OnlineSession::receive(std::string_view text)
{
    ServerMessage message = ParseServerMessage(text);
    switch (message.type) {
    case ServerMessageType::Joined:
        // A joined answer for another room than the one asked for is no answer
        // to this client.
        if (m_seated || (!m_room.empty() && message.joined.room != m_room)) {
            return Outcome::Nothing;
        }
        // For a created room m_room was empty, so this is where the room code is learned. The
        // token kept here turns later greetings into Resume.
        m_room = message.joined.room;
        m_seat = message.joined.seat;
        m_token = message.joined.token;
        m_creator = message.joined.creator;
        m_seated = true;
        return Outcome::Joined;
    case ServerMessageType::State: {
        const RoomState& state = message.state;
        // A state that comes before the seat is known, belongs to another room, or has fewer seats
        // than this client's seat number is dropped.
        if (!m_seated || state.room != m_room || state.seatCount() < m_seat) {
            return Outcome::Nothing;
        }
        // Within one game the moves only grow; an older state is stale.
        if (m_hasState && state.game == m_state.game && state.seq < m_state.seq) {
            return Outcome::Nothing;
        }
        // A state with an equal seq, or from another game, replaces the kept one.
        m_state = std::move(message.state);
        m_hasState = true;
        return Outcome::Changed;
    }
    case ServerMessageType::Refused:
        // Reason and code are kept for every refusal. Once seated, every refusal gives
        // Outcome::Refused.
        m_refusal = message.reason;
        m_refusalCode = message.reasonCode;
        if (!m_seated) {
            // Without a seat, a full server or a storage fault may pass; any
            // other answer would be the same on every new connection.
            switch (message.reason) {
            case Reason::ServerFull:
            case Reason::ServerError:
            case Reason::RateLimited:
                return Outcome::Refused;
            // RoomElsewhere gets an outcome of its own, and RefusalTextKey() shows it with the
            // lost-connection text.
            case Reason::RoomElsewhere:
                return Outcome::Elsewhere;
            default:
                return Outcome::EntryRefused;
            }
        }
        return Outcome::Refused;
    // This client takes seats and never asks to watch, so a watching answer
    // is none of its business.
    case ServerMessageType::Watching:
    case ServerMessageType::Unknown:
    case ServerMessageType::Malformed:
        break;
    }
    return Outcome::Nothing;
}

std::string OnlineSession::roll() const
{
    // Each move gives an empty text when it may not be sent: when it is not this client's turn, or
    // when the control it stands for is closed in the last state.
    if (!myTurn() || !m_state.rollEnabled) {
        return {};
    }
    return ClientMessageJson(moveMessage(MessageType::Roll));
}

std::string OnlineSession::hold(int die) const
{
    // A hold needs no open control, only the turn and a die from 1 to Dice::Count, as die buttons
    // are never disabled.
    if (!myTurn() || die < 1 || die > Dice::Count) {
        return {};
    }
    ClientMessage message = moveMessage(MessageType::Hold);
    message.die = die;
    return ClientMessageJson(message);
}

std::string OnlineSession::holdAll(bool pressed) const
{
    if (!myTurn() || !m_state.holdAllEnabled) {
        return {};
    }
    ClientMessage message = moveMessage(MessageType::HoldAll);
    message.pressed = pressed;
    return ClientMessageJson(message);
}

std::string OnlineSession::choose(int row) const
{
    // Rows from 0 to ScoreRowCount - 2 are sent; the sheet's last row never is.
    if (!myTurn() || !m_state.scoreListEnabled || row < 0 || row >= ScoreRowCount - 1) {
        return {};
    }
    ClientMessage message = moveMessage(MessageType::Choose);
    message.row = row;
    return ClientMessageJson(message);
}

std::string OnlineSession::newGame() const
{
    // Outside mayStartNewGame() this gives an empty text, like the moves above.
    if (!mayStartNewGame()) {
        return {};
    }
    return ClientMessageJson(moveMessage(MessageType::NewGame));
}
