// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// tumblevale-online-floor: the least a game server on this machine can cost,
// to measure tumblevale-server against. It is a bare Boost.Beast WebSocket
// server on one thread that speaks just enough of the online protocol for
// tumblevale-online-load's clients: create, join, roll, hold, choose and new
// game, answered with `joined` and `state`. It keeps only what those clients
// read (whose turn it is, the roll count, the enabled flags, the marks) and
// knows no rule of the game: every move is taken from whoever sends it, and
// a turn ends with any choice. Each move is answered with a state of the
// same shape and about the same size as the real server's, sent to each of
// the room's seats from one shared buffer.
//
// With --sqlite PATH every move is also one SQLite commit (WAL, synchronous
// NORMAL) before its state goes out, as the real server stores its moves.
//
// Writes follow Beast's own examples: a queue per connection whose front
// leaves only when its write has completed. It listens on 127.0.0.1 only and
// prints "listening on http://127.0.0.1:PORT/" like the server.

#include "server/FileLimit.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>


namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr const char* ProgramName = "tumblevale-online-floor";
// Rooms hold from 2 to MaxSeats seats. Arrays indexed by seat have MaxSeats + 1 entries, so seats
// 1 to MaxSeats index them directly and index 0 stays unused.
constexpr int MaxSeats = 4;
// The score rows: six faces, the bonus (a sum row), seven hands, the total
// (a sum row). A seat's turns are the rows it may fill.
constexpr int ScoreRows = 15;
// newGame marks the two sum rows with 2 instead of 0. In stateJson a sum row's cell shows its
// points only when they are above zero.
constexpr int BonusRow = 6;
constexpr int TotalRow = 14;
// Each seat makes 13 choices per game, one for each of the 15 rows less the two sum rows. handle
// ends the game when the room's choices reach this times the seat count, for example 52 for four
// seats.
constexpr int ChoosableRows = 13;
// read_message_max refuses any message longer than this. The read then fails, and onRead gives the
// seat up.
constexpr std::size_t MaxFrameBytes = 4096;
// Frames waiting for a client that does not read; one more closes it.
constexpr std::size_t MaxQueuedFrames = 64;

// The text after `"key":` in a client's message, or an empty view. The load
// generator's messages are compact and hold no strings that could look like
// a key.
std::string_view valueOf(std::string_view message, std::string_view key)
{
    // The key is matched only with its quotes and a colon right after it, so `"seats":4` is found
    // but a value containing the word is not. A blank before the colon would make the search miss.
    std::string quoted = "\"" + std::string(key) + "\":";
    std::size_t at = message.find(quoted);
    return at == std::string_view::npos ? std::string_view() : message.substr(at + quoted.size());
}

// from_chars reads the leading digits and leaves number untouched on failure. So an absent key or
// a non-numeric value gives -1, and `"die":3}` gives 3. Callers range-check or clamp the result.
int intOf(std::string_view message, std::string_view key)
{
    std::string_view value = valueOf(message, key);
    int number = -1;
    std::from_chars(value.data(), value.data() + value.size(), number);
    return number;
}

// Returns the text between the value's opening quote and the next quote, with no escape handling.
// An absent key, a value that is not a string, or an unterminated string gives an empty string.
std::string stringOf(std::string_view message, std::string_view key)
{
    std::string_view value = valueOf(message, key);
    if (value.empty() || value[0] != '"') {
        return {};
    }
    std::size_t end = value.find('"', 1);
    return end == std::string_view::npos ? std::string() : std::string(value.substr(1, end - 1));
}

// One commit per move, as the real server's store makes: an insert in a
// transaction of its own.
class MoveLog
{
public:
    // SQLite's finalize and close accept null handles. So a MoveLog that was never opened, or
    // whose open failed, is destroyed without effect.
    ~MoveLog()
    {
        sqlite3_finalize(m_insert);
        sqlite3_close(m_db);
    }

    bool open(const std::string& path)
    {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            return fail("open");
        }
        const char* setup = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                            "CREATE TABLE IF NOT EXISTS moves (room INTEGER, game INTEGER,"
                            " number INTEGER, kind INTEGER, value INTEGER, at INTEGER,"
                            " PRIMARY KEY (room, game, number))";
        if (sqlite3_exec(m_db, setup, nullptr, nullptr, nullptr) != SQLITE_OK) {
            return fail("set up");
        }
        if (sqlite3_prepare_v3(m_db, "INSERT INTO moves VALUES (?1, ?2, ?3, ?4, ?5, ?6)", -1,
                               SQLITE_PREPARE_PERSISTENT, &m_insert, nullptr) != SQLITE_OK) {
            return fail("prepare");
        }
        return true;
    }

    bool isOpen() const { return m_db != nullptr; }

    // No transaction is opened here, so each sqlite3_step commits on its own. All six parameters
    // are rebound on every call. Only the first three failures are printed, since m_errors grows
    // only on a failure. The reset readies the statement whatever the outcome.
    void add(long long room, int game, int number, int kind, int value)
    {
        sqlite3_bind_int64(m_insert, 1, room);
        sqlite3_bind_int(m_insert, 2, game);
        sqlite3_bind_int(m_insert, 3, number);
        sqlite3_bind_int(m_insert, 4, kind);
        sqlite3_bind_int(m_insert, 5, value);
        sqlite3_bind_int64(m_insert, 6, static_cast<long long>(std::time(nullptr)));
        if (sqlite3_step(m_insert) != SQLITE_DONE && m_errors++ < 3) {
            std::fprintf(stderr, "%s: insert: %s\n", ProgramName, sqlite3_errmsg(m_db));
        }
        sqlite3_reset(m_insert);
    }

private:
    // m_db is null only when sqlite3_open_v2 could not allocate a handle, hence the text "out of
    // memory". Returning false lets open write `return fail(...)`.
    bool fail(const char* what)
    {
        std::fprintf(stderr, "%s: SQLite %s: %s\n", ProgramName, what,
                     m_db ? sqlite3_errmsg(m_db) : "out of memory");
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    int m_errors = 0;
};

// Declared ahead because Room keeps pointers to the sessions in its seats.
class Session;

// A room as the load generator's clients read it, and no more.
struct Room
{
    long long number = 0;
    // Set from Floor::nextRoom plus 1000000000000. Room 1 gets the code "1000000000001", so every
    // code has the same width.
    std::string code;
    int seats = 0;
    // These pointers own nothing; an entry is null while the seat is empty or its connection has
    // left. A name keeps its seat taken even after its session is gone, so join never hands out
    // that seat again.
    std::array<Session*, MaxSeats + 1> sessions{};
    std::array<std::string, MaxSeats + 1> names;
    // create sets this to 0 before calling newGame, which raises it to 1.
    int game = 1;
    // Counts the moves of the current game. newGame resets it to 0, and each other move raises it,
    // so each state carries a new pair of game and seq.
    int seq = 0;
    int currentPlayer = 1;
    // Every roll raises this, with no limit. stateJson enables rolling below 2 and the score list
    // at exactly 2.
    int rollCount = 0;
    // Counts the choose messages of all seats in this game; it is reset by newGame.
    int choices = 0;
    bool ended = false;
    std::array<bool, 5> held{};
    // For each row and seat: 0 free, 1 chosen, 2 a sum row. points holds 10 plus the row number
    // for each row chosen.
    std::array<std::array<int, MaxSeats + 1>, ScoreRows> marks{};
    std::array<std::array<int, MaxSeats + 1>, ScoreRows> points{};

    // True once seats 1 through seats all have names. A join without a name leaves that seat
    // looking free, so the next join takes it over.
    bool started() const
    {
        for (int s = 1; s <= seats; ++s) {
            if (names[static_cast<std::size_t>(s)].empty()) {
                return false;
            }
        }
        return true;
    }

    // Clears every column up to MaxSeats, not just the room's seats. held, rollCount and the
    // current player also return to a fresh turn for seat 1.
    void newGame()
    {
        ++game;
        seq = 0;
        currentPlayer = 1;
        rollCount = 0;
        choices = 0;
        ended = false;
        held = {};
        for (int row = 0; row < ScoreRows; ++row) {
            for (int s = 1; s <= MaxSeats; ++s) {
                bool sum = row == BonusRow || row == TotalRow;
                marks[static_cast<std::size_t>(row)][static_cast<std::size_t>(s)] = sum ? 2 : 0;
                points[static_cast<std::size_t>(row)][static_cast<std::size_t>(s)] = 0;
            }
        }
    }

    // The state in the real server's shape: the same keys in the same order,
    // faces and cells of the same lengths as a game in progress shows.
    std::string stateJson(bool rolled, int rollSeat) const
    {
        // Before the start and after the end, the current player and roll count show as 0 and
        // every enabled flag shows false.
        const bool running = started() && !ended;
        std::string out;
        out.reserve(1024);
        out += R"({"v":1,"type":"state","room":")" + code + R"(","seq":)" + std::to_string(seq);
        out += R"(,"seats":[)";
        for (int s = 1; s <= seats; ++s) {
            out += s > 1 ? R"(,{"seat":)" : R"({"seat":)";
            out += std::to_string(s) + R"(,"name":")" + names[static_cast<std::size_t>(s)] +
                   R"(","connected":)";
            // A seat counts as connected while its session pointer is set.
            out += sessions[static_cast<std::size_t>(s)] ? "true}" : "false}";
        }
        auto flag = [&out](const char* key, bool value) {
            out += ",\"";
            out += key;
            out += value ? "\":true" : "\":false";
        };
        out += "]";
        flag("started", started());
        out += R"(,"game":)" + std::to_string(game);
        out += R"(,"currentPlayer":)" + std::to_string(running ? currentPlayer : 0);
        out += R"(,"rollCount":)" + std::to_string(running ? rollCount : 0);
        // With rollCount 0 only rolling is enabled. At 1, rolling and holdAll are enabled. At 2,
        // only the score list is, and hand shows 3.
        flag("rollEnabled", running && rollCount < 2);
        flag("holdAllEnabled", running && rollCount == 1);
        flag("holdAllPressed", false);
        flag("scoreListEnabled", running && rollCount == 2);
        // Fixed faces of realistic length appear once the turn has rolled. After a choose,
        // rollCount is 0 and rolled is false, so the faces are blank.
        out += rolled || rollCount > 0 ? R"(,"faces":["A","K","10","Q","9"],"held":[)"
                                       : R"(,"faces":["","","","",""],"held":[)";
        for (std::size_t die = 0; die < held.size(); ++die) {
            out += die > 0 ? "," : "";
            out += held[die] ? "true" : "false";
        }
        out += R"(],"hand":)";
        out += running && rollCount == 2 ? "3" : "-1";
        // cells and marks come from one pass over the rows. cells goes straight into out, while
        // marks collects in its own string and is appended once cells closes.
        std::string marksText = R"(,"marks":[)";
        out += R"(,"cells":[)";
        for (int row = 0; row < ScoreRows; ++row) {
            out += row > 0 ? ",[" : "[";
            marksText += row > 0 ? ",[" : "[";
            for (int s = 1; s <= seats; ++s) {
                if (s > 1) {
                    out += ',';
                    marksText += ',';
                }
                int mark = marks[static_cast<std::size_t>(row)][static_cast<std::size_t>(s)];
                int value = points[static_cast<std::size_t>(row)][static_cast<std::size_t>(s)];
                // Mark 1 always shows the points. Mark 2 shows them only when a choose of that sum
                // row gave it some, for example 16 for row 6. Mark 0 shows an empty string.
                out += mark == 1 || (mark == 2 && value > 0) ? "\"" + std::to_string(value) + "\""
                                                             : std::string("\"\"");
                // Marks are 0, 1 or 2, so '0' + mark is always a single digit.
                marksText += static_cast<char>('0' + mark);
            }
            out += ']';
            marksText += ']';
        }
        out += ']';
        out += marksText;
        out += ']';
        out += R"(,"event":)";
        // Only a roll names a seat in the event; every other state sends null.
        out += rollSeat > 0 ? R"({"kind":"roll","seat":)" + std::to_string(rollSeat) + "}"
                            : std::string("null");
        // Every ended game names seat 1 as winner. This string also closes the state's outer
        // object.
        out += ended ? R"(,"result":{"winner":1}})" : R"(,"result":null})";
        return out;
    }
};

// The state that all sessions on the single thread share. Rooms are only ever inserted, never
// erased, and each is held by unique_ptr, so a Room pointer in a session stays valid through
// rehashing.
struct Floor
{
    asio::io_context& io;
    MoveLog log;
    std::unordered_map<std::string, std::unique_ptr<Room>> rooms;
    long long nextRoom = 1;
    long long nextToken = 1;
};

// Each pending read or write handler holds a shared_from_this. When a read fails and nothing is
// re-armed, the last handler's end destroys the session, and the destructor clears its seat
// pointer.
class Session : public std::enable_shared_from_this<Session>
{
public:
    Session(tcp::socket&& socket, Floor& floor) : m_ws(std::move(socket)), m_floor(floor) {}

    ~Session() { leave(); }

    // Sets Beast's suggested server timeouts and the message size limit, then performs the
    // WebSocket handshake. onAccept starts reading only if the handshake succeeded; otherwise the
    // session is simply released.
    void run()
    {
        m_ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        m_ws.read_message_max(MaxFrameBytes);
        m_ws.async_accept(beast::bind_front_handler(&Session::onAccept, shared_from_this()));
    }

    // Frames are shared pointers, so a broadcast queues one string in every seat's queue. Beast
    // allows one write at a time, so a write starts only when the queue was empty; onWrite chains
    // the rest.
    void send(std::shared_ptr<const std::string> text)
    {
        if (m_closing) {
            return;
        }
        if (m_queue.size() >= MaxQueuedFrames) {
            // The frame being written stays in the queue until its write
            // completes; closing the socket ends that write with an error.
            m_closing = true;
            beast::error_code ignored;
            beast::get_lowest_layer(m_ws).socket().close(ignored);
            return;
        }
        m_queue.push_back(std::move(text));
        // An empty queue before this push means no write was under way.
        if (m_queue.size() == 1) {
            write();
        }
    }

private:
    void onAccept(beast::error_code error)
    {
        if (!error) {
            read();
        }
    }

    void read()
    {
        m_ws.async_read(m_buffer, beast::bind_front_handler(&Session::onRead, shared_from_this()));
    }

    // The message is a view into m_buffer, so handle must finish before the buffer is consumed.
    // Any read error, a client's close included, gives the seat up.
    void onRead(beast::error_code error, std::size_t)
    {
        if (error) {
            leave();
            return;
        }
        auto data = m_buffer.cdata();
        std::string_view message(static_cast<const char*>(data.data()), data.size());
        handle(message);
        m_buffer.consume(m_buffer.size());
        read();
    }

    // The front frame stays queued until onWrite, which keeps its buffer alive for the whole
    // async_write.
    void write()
    {
        m_ws.text(true);
        m_ws.async_write(asio::buffer(*m_queue.front()),
                         beast::bind_front_handler(&Session::onWrite, shared_from_this()));
    }

    // After an error, m_closing makes send drop every later frame and no new write starts. The
    // pending read then ends with its own error.
    void onWrite(beast::error_code error, std::size_t)
    {
        m_queue.pop_front();
        if (error) {
            m_closing = true;
            m_queue.clear();
            return;
        }
        if (!m_queue.empty()) {
            write();
        }
    }

    void sendText(std::string text) { send(std::make_shared<const std::string>(std::move(text))); }

    void refuse(const char* reason)
    {
        sendText(std::string(R"({"v":1,"type":"refused","reason":")") + reason +
                 R"(","message":"Refused."})");
    }

    // The token is nextToken printed as 32 hex digits, so token 1 is 31 zeros then "1". Only seat
    // 1 is told it is the creator.
    void joined(Room& room, int seat)
    {
        char token[33];
        std::snprintf(token, sizeof token, "%032llx", m_floor.nextToken++);
        sendText(R"({"v":1,"type":"joined","room":")" + room.code + R"(","seat":)" +
                 std::to_string(seat) + R"(,"token":")" + token + R"(","creator":)" +
                 (seat == 1 ? "true}" : "false}"));
    }

    // The state is built once per move. The default arguments give a state with no roll event.
    void broadcast(Room& room, bool rolled = false, int rollSeat = 0)
    {
        auto text = std::make_shared<const std::string>(room.stateJson(rolled, rollSeat));
        for (int s = 1; s <= room.seats; ++s) {
            if (Session* session = room.sessions[static_cast<std::size_t>(s)]) {
                session->send(text);
            }
        }
    }

    // create and join both seat the sender and broadcast; every other type needs a seat first.
    // Moves are accepted from any seated client, whoever's turn it is.
    void handle(std::string_view message)
    {
        std::string type = stringOf(message, "type");
        if (type == "create" || type == "join") {
            if (m_room) {
                return refuse("has-seat");
            }
            Room* room = nullptr;
            int seat = 1;
            if (type == "create") {
                auto made = std::make_unique<Room>();
                made->number = m_floor.nextRoom++;
                made->code = std::to_string(1000000000000LL + made->number);
                // A missing seats value reads as -1 and becomes 2, and 9 becomes 4.
                made->seats = std::max(2, std::min(MaxSeats, intOf(message, "seats")));
                made->game = 0;
                made->newGame();
                room = made.get();
                m_floor.rooms[made->code] = std::move(made);
            } else {
                auto found = m_floor.rooms.find(stringOf(message, "room"));
                if (found == m_floor.rooms.end()) {
                    return refuse("no-room");
                }
                room = found->second.get();
                // The scan takes the lowest seat without a name, starting at seat 1.
                while (seat <= room->seats && !room->names[static_cast<std::size_t>(seat)].empty()) {
                    ++seat;
                }
                if (seat > room->seats) {
                    return refuse("room-full");
                }
            }
            m_room = room;
            m_seat = seat;
            room->names[static_cast<std::size_t>(seat)] = stringOf(message, "name");
            room->sessions[static_cast<std::size_t>(seat)] = this;
            joined(*room, seat);
            return broadcast(*room);
        }
        if (!m_room) {
            return refuse("no-seat");
        }
        Room& room = *m_room;
        int kind = 0;
        int value = 0;
        bool rolled = false;
        if (type == "roll") {
            kind = 1;
            ++room.rollCount;
            rolled = true;
        } else if (type == "hold") {
            kind = 2;
            value = intOf(message, "die");
            // Dice 1 to 5 toggle flags 0 to 4. An out-of-range die still counts and is logged as a
            // move.
            if (value >= 1 && value <= 5) {
                room.held[static_cast<std::size_t>(value - 1)] ^= true;
            }
        } else if (type == "choose") {
            kind = 3;
            value = intOf(message, "row");
            // Rows 0 to 14 are accepted, the sum rows included; these keep their mark 2. Row 3,
            // for example, gets 13 points. Even an out-of-range row ends the turn.
            if (value >= 0 && value < ScoreRows) {
                auto& mark = room.marks[static_cast<std::size_t>(value)]
                                       [static_cast<std::size_t>(room.currentPlayer)];
                mark = mark == 0 ? 1 : mark;
                room.points[static_cast<std::size_t>(value)]
                           [static_cast<std::size_t>(room.currentPlayer)] = 10 + value;
            }
            room.rollCount = 0;
            room.held = {};
            // Wraps to seat 1 after the last seat: with four seats, 4 % 4 + 1 is 1 and 2 % 4 + 1
            // is 3.
            room.currentPlayer = room.currentPlayer % room.seats + 1;
            room.ended = ++room.choices >= ChoosableRows * room.seats;
        } else if (type == "newGame") {
            room.newGame();
            kind = 4;
        } else {
            return refuse("unknown-type");
        }
        // newGame has just reset seq to 0, so a new game's first state has seq 0. Every other move
        // advances seq.
        if (kind != 4) {
            ++room.seq;
        }
        // The commit happens before the broadcast, so no seat sees a state whose move is not yet
        // stored.
        if (m_floor.log.isOpen()) {
            m_floor.log.add(room.number, room.game, room.seq, kind, value);
        }
        broadcast(room, rolled, rolled ? m_seat : 0);
    }

    // Only the session pointer is cleared; the name stays, so the seat remains taken.
    void leave()
    {
        if (m_room) {
            m_room->sessions[static_cast<std::size_t>(m_seat)] = nullptr;
            m_room = nullptr;
        }
    }

    websocket::stream<beast::tcp_stream> m_ws;
    Floor& m_floor;
    beast::flat_buffer m_buffer;
    std::deque<std::shared_ptr<const std::string>> m_queue;
    bool m_closing = false;
    Room* m_room = nullptr;
    int m_seat = 0;
};

// Accepting is re-armed after every connection, and after every error except operation_aborted.
// Closing the acceptor in the signal handler gives that error and ends the loop.
void accept(tcp::acceptor& acceptor, Floor& floor)
{
    acceptor.async_accept([&acceptor, &floor](beast::error_code error, tcp::socket socket) {
        if (error == asio::error::operation_aborted) {
            return;
        }
        if (!error) {
            socket.set_option(tcp::no_delay(true), error);
            std::make_shared<Session>(std::move(socket), floor)->run();
        }
        accept(acceptor, floor);
    });
}

} // namespace

// Every option except --help takes the next argument as its value.
int main(int argc, char** argv)
{
    unsigned port = 0;
    std::string sqlitePath;
    for (int i = 1; i < argc; ++i) {
        std::string_view option = argv[i];
        if (option == "--help") {
            std::printf("usage: %s [--port N] [--sqlite PATH]\n"
                        "A bare WebSocket server on 127.0.0.1 that plays the load generator's\n"
                        "games without rules, for comparison with tumblevale-server.\n",
                        ProgramName);
            return 0;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s: %s needs a value\n", ProgramName, argv[i]);
            return 2;
        }
        std::string_view value = argv[++i];
        if (option == "--port") {
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
            // The whole text must be a number from 0 to 65535. Port 0 lets the system pick one,
            // which is printed later from local_endpoint.
            if (error != std::errc() || end != value.data() + value.size() || port > 65535) {
                std::fprintf(stderr, "%s: bad port %s\n", ProgramName, argv[i]);
                return 2;
            }
        } else if (option == "--sqlite") {
            sqlitePath = value;
        } else if (option == "--database") {
            // The load generator gives every server it starts a database;
            // the floor stores nothing unless --sqlite asks for it.
        } else {
            // i has already moved past the value, so the option's name is at i - 1.
            std::fprintf(stderr, "%s: unknown option %s\n", ProgramName, argv[i - 1]);
            return 2;
        }
    }
    RaiseFileLimit();
    // With SIGPIPE ignored, a write to a socket the peer has closed fails with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    // One thread runs io.run, so handlers never run at once, and Floor and Room need no locks.
    asio::io_context io(1);
    Floor floor{io, {}, {}};
    if (!sqlitePath.empty() && !floor.log.open(sqlitePath)) {
        return 1;
    }
    tcp::acceptor acceptor(io);
    beast::error_code error;
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    // Each call returns its error code, which is true on failure, so the chain stops at the first
    // failing step and error holds its reason.
    if (acceptor.open(endpoint.protocol(), error) ||
        acceptor.set_option(asio::socket_base::reuse_address(true), error) ||
        acceptor.bind(endpoint, error) ||
        acceptor.listen(asio::socket_base::max_listen_connections, error)) {
        std::fprintf(stderr, "%s: cannot listen: %s\n", ProgramName, error.message().c_str());
        return 1;
    }
    asio::signal_set signals(io, SIGINT, SIGTERM);
    // Closing the acceptor aborts the pending accept, and stopping io makes run return, so main
    // ends.
    signals.async_wait([&](beast::error_code, int) {
        acceptor.close();
        io.stop();
    });
    accept(acceptor, floor);
    // Printed only after listen succeeds, with the port actually bound.
    std::printf("listening on http://127.0.0.1:%u/\n", acceptor.local_endpoint().port());
    std::fflush(stdout);
    io.run();
    return 0;
}
