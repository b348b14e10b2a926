// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// tumblevale-online-load: a load generator for the game server. It opens many
// rooms of four clients on 127.0.0.1, plays whole games in all of them at once
// for a given time (every seat rolls, sometimes holds a die, rolls again and
// chooses a free row; the room's creator starts the next game after each
// end), and reports:
//
// - the moves per second the server carried out,
// - the latency from a move sent to the moment every seat of the room has the
//   state that move caused (median, 99th percentile and the largest; states
//   are matched to moves by their game number and `seq`),
// - the server's resident memory per room: its RSS with every room live less
//   its RSS before the first connection, divided by the rooms,
// - the processor time the server used while the games ran.
//
// It speaks the protocol of docs/online-protocol.md and knows no rule of the
// game: the seat to move acts on what the state says is enabled, and takes
// the first row the state marks free. The server refuses anything else.
//
// Every client runs on one thread and one io_context. The clients read the few
// fields they need straight from a state's text instead of parsing it whole,
// so that the generator takes as little of the machine as it can beside the
// server it measures.
//
// In front of several servers (--url of a proxy and --by-room) every
// connection names its room as the page's do, and with --reconnect a seat
// whose connection breaks opens a new one after the page's growing pause and
// takes its seat back; --kill then ends one of the servers with SIGKILL in
// the middle of the play and reports how long each room it held took to
// play again, and whether any seat was shown an earlier move afterwards
// than before (a move lost).
//
// Every phase has a time limit: connecting and taking the seats, playing,
// waiting for the last answers and closing. It talks to 127.0.0.1 only.

#include "BenchSupport.h"
#include "server/FileLimit.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

constexpr const char* ProgramName = "tumblevale-online-load";
constexpr int SeatsPerRoom = 4;
constexpr unsigned AllSeats = (1u << SeatsPerRoom) - 1;
// Far more rooms than one machine holds; the limit keeps a typing error from
// opening a million connections.
constexpr long long MostRooms = 20000;
// A refusal for the rate limit is sent again after this pause.
constexpr auto RateLimitedPause = std::chrono::milliseconds(25);
// The page's pause before the n-th new connection in a row: half a second,
// doubled each time up to this, each drawn from 0.75 to 1.25 times itself.
constexpr double FirstRetryMs = 500;
constexpr double LongestRetryMs = 15000;
// Latencies kept for the percentiles; beyond that only counted.
constexpr std::size_t MostLatencies = 20'000'000;

struct Options
{
    long long rooms = 100;
    double seconds = 10;
    int port = 0;
    long long serverPid = 0;
    std::string serverProgram;
    std::vector<std::string> serverArguments;
    double thinkMs = 0;
    bool exponentialThinking = false;
    double setupSeconds = 120;
    int connectingAtOnce = 64;
    bool json = false;
    bool byRoom = false;
    bool reconnect = false;
    long long killPid = 0;
    double killAt = 10;
};

void printUsage(std::FILE* to)
{
    std::fprintf(
        to,
        "usage: %s [options] [-- SERVER-OPTIONS]\n"
        "Plays whole games in many rooms of four clients at once against a Tumblevale game\n"
        "server on 127.0.0.1 and reports moves per second, the latency from a move to every\n"
        "seat's state, and the server's memory per room.\n"
        "\n"
        "  --rooms N          rooms of four connections (default 100)\n"
        "  --seconds S        how long the games run (default 10)\n"
        "  --port P           the server's port on 127.0.0.1\n"
        "  --url URL          instead of --port: ws://127.0.0.1:P/play\n"
        "  --server-pid PID   the server's process, for its memory and processor time\n"
        "  --server PROGRAM   start this server instead (with --port 0, the options after\n"
        "                     --, and a temporary --database unless one is given); it is\n"
        "                     stopped at the end\n"
        "  --think MS         mean pause before each move in milliseconds, drawn from 0.5 to\n"
        "                     1.5 times MS, the rooms' starts spread over MS (default 0:\n"
        "                     full speed)\n"
        "  --think-distribution uniform|exponential\n"
        "                     how the pauses are drawn: uniformly from 0.5 to 1.5 times MS\n"
        "                     (default), or exponentially with mean MS, as the moments\n"
        "                     people act at come\n"
        "  --setup-seconds S  limit for connecting and taking every seat (default 120)\n"
        "  --connecting N     connections opened at once during the setup (default 64)\n"
        "  --by-room          open /play?room=CODE for every connection that knows its\n"
        "                     room, and after a creation open a new connection that\n"
        "                     names the room and resume the seat there, as the page does\n"
        "                     (for a proxy in front of several servers)\n"
        "  --reconnect        a broken connection, or a refusal because the room is on\n"
        "                     another server, is followed by a new connection after the\n"
        "                     page's growing pause, which resumes the seat\n"
        "  --kill PID         SIGKILL this process (one of the servers) during the play,\n"
        "                     and report the rooms that lost connections, the seconds\n"
        "                     until each played again and the moves lost (with --reconnect)\n"
        "  --kill-at S        when to kill it, in seconds after the play began (default 10)\n"
        "  --json             print the figures as one JSON object\n"
        "  --help             show this text\n",
        ProgramName);
}

// The port of ws://127.0.0.1:PORT/... ; any other host is refused, since the
// generator must never load a machine other than this one.
std::optional<int> portOfUrl(std::string_view url)
{
    constexpr std::string_view prefix = "ws://127.0.0.1:";
    if (url.substr(0, prefix.size()) != prefix) {
        return std::nullopt;
    }
    std::string_view rest = url.substr(prefix.size());
    int port = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), port);
    std::string_view path(end, rest.data() + rest.size() - end);
    if (error != std::errc() || port <= 0 || port > 65535 ||
        (path != "/play" && path != "/play/")) {
        return std::nullopt;
    }
    return port;
}

std::optional<Options> parseOptions(int argc, char** argv)
{
    Options options;
    auto option = [&](std::string_view name, std::string_view value, std::optional<double> number) {
        auto whole = [&](double low, double high) { return isWhole(number, low, high); };
        if (name == "--rooms" && whole(1, MostRooms)) {
            options.rooms = static_cast<long long>(*number);
        } else if (name == "--seconds" && number && *number > 0 && *number <= 3600) {
            options.seconds = *number;
        } else if (name == "--port" && whole(1, 65535)) {
            options.port = static_cast<int>(*number);
        } else if (name == "--url" && portOfUrl(value)) {
            options.port = *portOfUrl(value);
        } else if (name == "--server-pid" && whole(1, 1e9)) {
            options.serverPid = static_cast<long long>(*number);
        } else if (name == "--server") {
            options.serverProgram = std::string(value);
        } else if (name == "--think" && number && *number <= 60000) {
            options.thinkMs = *number;
        } else if (name == "--think-distribution" && (value == "uniform" || value == "exponential")) {
            options.exponentialThinking = value == "exponential";
        } else if (name == "--setup-seconds" && number && *number > 0 && *number <= 3600) {
            options.setupSeconds = *number;
        } else if (name == "--connecting" && whole(1, 10000)) {
            options.connectingAtOnce = static_cast<int>(*number);
        } else if (name == "--kill" && whole(2, 1e9)) {
            options.killPid = static_cast<long long>(*number);
        } else if (name == "--kill-at" && number && *number > 0 && *number <= 3600) {
            options.killAt = *number;
        } else {
            return false;
        }
        return true;
    };
    if (!readCommandLine(argc, argv, ProgramName, printUsage, options.serverArguments,
                         {{"--json", &options.json}, {"--by-room", &options.byRoom},
                          {"--reconnect", &options.reconnect}},
                         option)) {
        return std::nullopt;
    }
    if (options.serverProgram.empty() == (options.port == 0)) {
        refuseCommandLine(ProgramName, printUsage, "give either --port/--url or --server");
        return std::nullopt;
    }
    if (!options.serverProgram.empty() && options.serverPid != 0) {
        refuseCommandLine(ProgramName, printUsage, "--server-pid goes with --port, not with --server");
        return std::nullopt;
    }
    if (options.killPid != 0 && (!options.reconnect || options.killAt >= options.seconds)) {
        refuseCommandLine(ProgramName, printUsage,
                          "--kill needs --reconnect and a --kill-at within --seconds");
        return std::nullopt;
    }
    return options;
}

// --- The server's process -------------------------------------------------

// A field of /proc/PID/status in kB (VmRSS, VmHWM), or -1 when unreadable.
long long statusKb(long long pid, std::string_view field)
{
    if (pid <= 0) {
        return -1;
    }
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(file, line)) {
        if (line.size() > field.size() && line.compare(0, field.size(), field) == 0 &&
            line[field.size()] == ':') {
            return std::atoll(line.c_str() + field.size() + 1);
        }
    }
    return -1;
}

// User plus system processor time of a process in seconds, from
// /proc/PID/stat, or -1 when unreadable.
double cpuSeconds(long long pid)
{
    if (pid <= 0) {
        return -1;
    }
    std::string text = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name in parentheses may hold blanks; the fields after it
    // are state (3), ... utime (14), stime (15).
    std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    long long utime = -1;
    long long stime = -1;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14) {
            utime = std::atoll(field.c_str());
        } else if (number == 15) {
            stime = std::atoll(field.c_str());
        }
    }
    if (utime < 0 || stime < 0) {
        return -1;
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ownCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A server started by the generator: its output goes to a file in a private
// temporary folder, where its first line names the port.
class StartedServer
{
public:
    ~StartedServer() { stop(); }

    bool start(const Options& options)
    {
        char pattern[] = "/tmp/tumblevale-load-XXXXXX";
        if (!mkdtemp(pattern)) {
            std::perror("mkdtemp");
            return false;
        }
        m_folder = pattern;
        std::vector<std::string> arguments = {options.serverProgram, "--port", "0"};
        arguments.insert(arguments.end(), options.serverArguments.begin(),
                         options.serverArguments.end());
        if (std::find(arguments.begin(), arguments.end(), "--database") == arguments.end()) {
            arguments.push_back("--database");
            arguments.push_back(m_folder + "/rooms.sqlite");
        }
        std::string log = m_folder + "/server.log";
        m_pid = startProgram(std::move(arguments), log);
        if (m_pid < 0) {
            m_pid = 0;
            return false;
        }
        // The first line "listening on http://127.0.0.1:PORT/", within 30 s.
        constexpr std::string_view marker = "listening on http://127.0.0.1:";
        for (int attempt = 0; attempt < 1500; ++attempt) {
            std::ifstream file(log);
            std::string line;
            while (std::getline(file, line)) {
                std::size_t at = line.find(marker);
                if (at != std::string::npos) {
                    m_port = std::atoi(line.c_str() + at + marker.size());
                    return m_port > 0;
                }
            }
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                std::fprintf(stderr, "%s: the server ended at once; its output:\n%s\n", ProgramName,
                             readLog().c_str());
                m_pid = 0;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::fprintf(stderr, "%s: the server named no port within 30 s\n", ProgramName);
        return false;
    }

    void stop()
    {
        if (m_pid > 0) {
            int status = 0;
            endProcess(m_pid, std::chrono::seconds(5), status);
            m_pid = 0;
        }
        if (!m_folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
            m_folder.clear();
        }
    }

    std::string readLog() const { return readFile(m_folder + "/server.log"); }

    pid_t pid() const { return m_pid; }
    int port() const { return m_port; }

private:
    pid_t m_pid = 0;
    int m_port = 0;
    std::string m_folder;
};

// --- Reading a state without parsing it -----------------------------------

// The text after `"key":` (blanks skipped), or an empty view. The server's
// texts that could hold such a sequence are the names, and in a JSON string
// every quote is escaped, so a match is always a key.
std::string_view valueOf(std::string_view message, std::string_view key)
{
    std::size_t at = 0;
    while ((at = message.find(key, at)) != std::string_view::npos) {
        std::size_t before = at;
        at += key.size();
        if (before == 0 || message[before - 1] != '"' || at >= message.size() ||
            message[at] != '"') {
            continue;
        }
        std::size_t next = message.find_first_not_of(" \t\r\n", at + 1);
        if (next == std::string_view::npos || message[next] != ':') {
            continue;
        }
        next = message.find_first_not_of(" \t\r\n", next + 1);
        return next == std::string_view::npos ? std::string_view() : message.substr(next);
    }
    return {};
}

long long intOf(std::string_view message, std::string_view key)
{
    std::string_view value = valueOf(message, key);
    long long number = -1;
    std::from_chars(value.data(), value.data() + value.size(), number);
    return number;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The first of the choosable rows whose mark in the seat's column is 0 (no
// mark), read from the text of the `marks` array (rows of one number per
// seat), or -1.
int firstFreeRow(std::string_view marks, int seat)
{
    int depth = 0;
    int row = 0;
    int column = 1;
    for (std::size_t i = 0; i < marks.size() && row < ChoosableRows; ++i) {
        char c = marks[i];
        if (c == '[') {
            ++depth;
            column = 1;
        } else if (c == ']') {
            if (--depth <= 0) {
                break;
            }
            ++row;
        } else if (c == ',' && depth == 2) {
            ++column;
        } else if (depth == 2 && column == seat && c >= '0' && c <= '9') {
            bool single = i + 1 < marks.size() && (marks[i + 1] < '0' || marks[i + 1] > '9');
            if (c == '0' && single) {
                return row;
            }
        }
    }
    return -1;
}

// --- Rooms and clients ----------------------------------------------------

// A number from [0, 1).
double uniform(std::uint64_t& state)
{
    return static_cast<double>(splitmix64(state) >> 11) * 0x1.0p-53;
}

enum class Phase
{
    Setup,
    Play,
    Drain,
    Closing
};

class Client;

// A move on its way: sent, and seen by the seats in `seen` so far.
struct Pending
{
    Key key;
    Clock::time_point sent;
    unsigned seen = 0;
};

struct Room
{
    int index = 0;
    std::string code;
    std::array<Client*, SeatsPerRoom> clients{};
    int seatsReady = 0;
    bool broken = false;
    Key latest;
    // The latest state any seat of the room has been shown.
    Key shown;
    bool sentInPlay = false;
    Clock::time_point lastSent;
    std::deque<Pending> pending;
    std::uint64_t random = 0;
    // After a server's death: the room lost a connection after the kill, and
    // is down until a move is answered to every seat.
    bool hit = false;
    bool down = false;
};

struct Counters
{
    long long moves = 0;       // moves every seat has seen
    long long movesLate = 0;   // of these, sent before the end but seen after it
    long long games = 0;       // new games started
    long long rateLimited = 0; // refusals for the rate limit (sent again)
    long long refused = 0;     // other refusals (the room stops)
    long long lost = 0;        // connections that failed or closed
    long long stalls = 0;      // states where the seat to move had nothing to do
    long long unmatched = 0;   // moves dropped from a full pending list
    long long states = 0;      // states received while playing
    long long stateBytes = 0;  // their bytes, to compare servers by what they send
    long long reconnects = 0;  // new connections after a loss or a room elsewhere
    long long elsewhere = 0;   // refusals because another server held the room
    long long movesLost = 0;   // states earlier than one the room was shown before
    long long gaps = 0;        // states a seat missed on a connection that stayed open
    std::map<std::string, long long> refusals;
    std::vector<float> latencies; // milliseconds
    std::vector<double> recoveries; // seconds from the kill to a room playing again
};

class Load;

class Client
{
public:
    Client(Load& load, Room& room, bool creator);

    // Opens a connection; counted ones take part in the setup's limit of
    // connections opened at once.
    void connect(bool counted = true);
    void act();
    // act() after a pause, or at once when it is 0.
    void actAfter(double milliseconds);
    void close();
    bool ready() const { return m_ready; }
    bool open() const { return m_open; }

private:
    // One WebSocket connection with the buffers its operations use. A
    // connection given up is kept until the end, so that no operation still
    // under way on it ever finds its buffers freed; its handlers see that it
    // is no longer the client's and do nothing.
    struct Link
    {
        explicit Link(asio::io_context& context) : socket(context) {}
        websocket::stream<beast::tcp_stream> socket;
        beast::flat_buffer buffer;
        std::string writing;
    };

    void onMessage(std::string_view message);
    void onJoined(const Json& parsed);
    void onState(std::string_view message);
    void decide(std::string_view state);
    void send(std::string message);
    void writeNext();
    void read();
    void fail(const char* what, beast::error_code error, bool connecting = false);
    void closeNow();
    // Gives the connection up (without a loss counted) and opens a new one
    // after the page's growing pause, or at once.
    void reconnectAfterPause();
    void reconnectNow();
    void retire();

    Load& m_load;
    Room& m_room;
    bool m_creator;
    int m_seat = 0;
    std::unique_ptr<Link> m_link;
    std::vector<std::unique_ptr<Link>> m_retired;
    asio::steady_timer m_timer;
    std::deque<std::string> m_outbox;
    std::string m_lastSent;
    std::string m_token;
    bool m_writing = false;
    bool m_open = false;
    bool m_ready = false;
    bool m_closing = false;
    // The connection now open was opened with the room's code in its address.
    bool m_namedRoom = false;
    // The connection counts in the setup's connections opened at once until
    // its handshake ends.
    bool m_counted = false;
    // New connections in a row since the last one that took the seat.
    int m_retries = 0;
    // The next state is the first after taking the seat again.
    bool m_resumed = false;
    // The last state this seat was shown.
    Key m_lastShown;
    // The last state that asked this seat to act, and the key it acted on.
    std::string m_actionable;
    Key m_actedOn;
    bool m_heldThisTurn = false;
};

class Load
{
public:
    Load(const Options& options, int port, long long serverPid)
        : m_options(options), m_endpoint(asio::ip::make_address("127.0.0.1"), port),
          m_serverPid(serverPid), m_timer(m_context), m_killTimer(m_context)
    {
        m_rooms.resize(options.rooms);
        for (long long i = 0; i < options.rooms; ++i) {
            Room& room = m_rooms[i];
            room.index = static_cast<int>(i);
            room.random = 0x5eed0000ULL + static_cast<std::uint64_t>(i);
        }
    }

    int run();
    void report() const;

    asio::io_context& context() { return m_context; }
    const tcp::endpoint& endpoint() const { return m_endpoint; }
    const Options& options() const { return m_options; }
    Phase phase() const { return m_phase; }
    Counters& counters() { return m_counters; }

    // A connection has finished its handshake (or failed): the next may start.
    void connected()
    {
        --m_connecting;
        connectMore();
    }
    // The creator of a room has its code: the other three seats follow.
    void roomCreated(Room& room)
    {
        for (int seat = 1; seat < SeatsPerRoom; ++seat) {
            m_clients.push_back(std::make_unique<Client>(*this, room, false));
            room.clients[seat] = m_clients.back().get();
            m_waiting.push_front(m_clients.back().get());
        }
        connectMore();
    }
    void seatReady(Room& room)
    {
        if (++room.seatsReady == SeatsPerRoom) {
            ++m_roomsReady;
            if (m_phase == Phase::Setup && m_roomsReady == static_cast<long long>(m_rooms.size())) {
                m_timer.cancel();
            }
        }
    }
    void connectionLost(Room& room)
    {
        ++m_counters.lost;
        room.broken = true;
        if (m_phase == Phase::Closing && --m_openConnections == 0) {
            m_timer.cancel();
        }
    }
    // A connection of a live room broke and is being made again: the moves
    // on their way are forgotten, and after the kill the room is down until
    // a move reaches every seat.
    void connectionBroken(Room& room)
    {
        ++m_counters.lost;
        room.pending.clear();
        room.sentInPlay = false;
        if (m_killed) {
            room.hit = true;
            room.down = true;
        }
    }
    void closed()
    {
        if (m_phase == Phase::Closing && --m_openConnections == 0) {
            m_timer.cancel();
        }
    }
    void moveSeen(Room& room, Key key, int seat);

private:
    void connectMore();
    void setupDone();
    void playDone();
    void drainDone();
    void kill();
    void wait(std::chrono::duration<double> limit, void (Load::*next)());

    Options m_options;
    asio::io_context m_context;
    tcp::endpoint m_endpoint;
    long long m_serverPid;
    asio::steady_timer m_timer;
    asio::steady_timer m_killTimer;
    Phase m_phase = Phase::Setup;
    std::vector<Room> m_rooms;
    std::vector<std::unique_ptr<Client>> m_clients;
    std::deque<Client*> m_waiting;
    int m_connecting = 0;
    long long m_roomsReady = 0;
    long long m_openConnections = 0;
    Counters m_counters;
    bool m_killed = false;
    Clock::time_point m_killTime;

    // Figures taken at the phase boundaries.
    Clock::time_point m_playStart;
    Clock::time_point m_playEnd;
    std::chrono::system_clock::time_point m_playStartWall;
    std::chrono::system_clock::time_point m_playEndWall;
    Clock::time_point m_setupStart;
    double m_setupSeconds = 0;
    long long m_rssBefore = -1;
    long long m_rssSetUp = -1;
    long long m_rssLive = -1;
    long long m_hwm = -1;
    double m_serverCpuStart = -1;
    double m_serverCpuEnd = -1;
    double m_ownCpuStart = 0;
    double m_ownCpuEnd = 0;
    long long m_liveRooms = 0;
};

Client::Client(Load& load, Room& room, bool creator)
    : m_load(load), m_room(room), m_creator(creator), m_timer(load.context())
{
}

void Client::fail(const char* what, beast::error_code error, bool connecting)
{
    bool wasOpen = m_open;
    m_open = false;
    if (connecting && m_counted) {
        m_counted = false;
        m_load.connected();
    }
    if (m_closing || m_load.phase() == Phase::Closing) {
        if (wasOpen) {
            m_load.closed();
        }
        return;
    }
    if (m_load.counters().lost < 5) {
        std::fprintf(stderr, "%s: room %d: %s: %s\n", ProgramName, m_room.index, what,
                     error.message().c_str());
    }
    // A seat comes back as the page's does, also during the setup; only a
    // creation that got no answer is not made twice.
    if (m_load.options().reconnect && !m_room.broken && (!m_creator || !m_token.empty())) {
        m_load.connectionBroken(m_room);
        return reconnectAfterPause();
    }
    m_load.connectionLost(m_room);
}

void Client::retire()
{
    m_timer.cancel();
    m_open = false;
    m_writing = false;
    m_outbox.clear();
    if (m_link) {
        beast::error_code ignored;
        beast::get_lowest_layer(m_link->socket).socket().close(ignored);
        m_retired.push_back(std::move(m_link));
    }
    // A move sent but not answered is the player's to make again once the
    // seat is back.
    m_actedOn = Key{};
}

void Client::reconnectAfterPause()
{
    retire();
    double pause = std::min(LongestRetryMs, FirstRetryMs * std::pow(2.0, std::min(m_retries, 5))) *
                   (0.75 + uniform(m_room.random) / 2);
    ++m_retries;
    m_timer.expires_after(std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(pause)));
    m_timer.async_wait([this](beast::error_code error) {
        if (!error && m_load.phase() != Phase::Closing) {
            ++m_load.counters().reconnects;
            connect(false);
        }
    });
}

void Client::reconnectNow()
{
    retire();
    connect(false);
}

void Client::connect(bool counted)
{
    m_counted = counted;
    m_link = std::make_unique<Link>(m_load.context());
    Link* link = m_link.get();
    beast::get_lowest_layer(link->socket).expires_after(std::chrono::seconds(10));
    beast::get_lowest_layer(link->socket).async_connect(m_load.endpoint(), [this, link](
                                                                               beast::error_code error) {
        if (link != m_link.get()) {
            return;
        }
        if (error) {
            return fail("connect", error, true);
        }
        auto& socket = link->socket;
        beast::get_lowest_layer(socket).socket().set_option(tcp::no_delay(true));
        beast::get_lowest_layer(socket).expires_never();
        socket.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
        socket.read_message_max(64 * 1024);
        std::string host = "127.0.0.1:" + std::to_string(m_load.endpoint().port());
        // A proxy in front of several servers sends the connection to the one
        // that holds the room its address names.
        m_namedRoom = m_load.options().byRoom && !m_room.code.empty();
        std::string target = m_namedRoom ? "/play?room=" + m_room.code : "/play";
        socket.async_handshake(host, target, [this, link](beast::error_code error) {
            if (link != m_link.get()) {
                return;
            }
            if (error) {
                return fail("handshake", error, true);
            }
            m_open = true;
            m_link->socket.text(true);
            if (m_counted) {
                m_counted = false;
                m_load.connected();
            }
            if (m_load.phase() == Phase::Closing) {
                return closeNow();
            }
            read();
            if (!m_token.empty()) {
                m_resumed = true;
                send(R"({"v":1,"type":"resume","room":")" + m_room.code + R"(","token":")" +
                     m_token + R"("})");
            } else if (m_creator) {
                send(R"({"v":1,"type":"create","name":"Load 1","seats":4})");
            } else {
                send(R"({"v":1,"type":"join","room":")" + m_room.code + R"(","name":"Load"})");
            }
        });
    });
}

void Client::read()
{
    Link* link = m_link.get();
    link->socket.async_read(link->buffer, [this, link](beast::error_code error, std::size_t) {
        if (link != m_link.get()) {
            return;
        }
        if (error) {
            return fail("read", error);
        }
        auto data = link->buffer.cdata();
        onMessage(std::string_view(static_cast<const char*>(data.data()), data.size()));
        // The message may have given this connection up.
        if (link != m_link.get()) {
            return;
        }
        link->buffer.consume(link->buffer.size());
        if (m_open) {
            read();
        }
    });
}

void Client::send(std::string message)
{
    if (!m_open || m_closing) {
        return;
    }
    m_outbox.push_back(std::move(message));
    if (!m_writing) {
        writeNext();
    }
}

void Client::writeNext()
{
    if (m_outbox.empty() || !m_open || m_closing) {
        return;
    }
    m_writing = true;
    Link* link = m_link.get();
    link->writing = std::move(m_outbox.front());
    m_outbox.pop_front();
    m_lastSent = link->writing;
    link->socket.async_write(asio::buffer(link->writing), [this, link](beast::error_code error,
                                                                       std::size_t) {
        if (link != m_link.get()) {
            return;
        }
        m_writing = false;
        if (error) {
            return fail("write", error);
        }
        if (m_closing) {
            return closeNow();
        }
        writeNext();
    });
}

void Client::onMessage(std::string_view message)
{
    std::string_view type = valueOf(message, "type");
    if (startsWith(type, "\"state\"")) {
        return onState(message);
    }
    Json parsed = Json::parse(message, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        ++m_load.counters().refusals["(not JSON from the server)"];
        return;
    }
    if (startsWith(type, "\"joined\"")) {
        return onJoined(parsed);
    }
    if (startsWith(type, "\"refused\"")) {
        std::string reason = parsed.value("reason", std::string("?"));
        if (reason == "rate-limited") {
            ++m_load.counters().rateLimited;
            // The refused message is the last one written; it goes again.
            std::string again = m_lastSent;
            m_timer.expires_after(RateLimitedPause);
            m_timer.async_wait([this, again](beast::error_code error) {
                if (!error && m_load.phase() == Phase::Play) {
                    m_room.lastSent = Clock::now();
                    send(again);
                }
            });
            return;
        }
        if (reason == "room-elsewhere" && (m_load.options().reconnect || m_load.options().byRoom)) {
            // Another server still holds the room: the same request goes again
            // on a new connection after the growing pause.
            ++m_load.counters().elsewhere;
            return reconnectAfterPause();
        }
        ++m_load.counters().refused;
        if (++m_load.counters().refusals[reason] <= 3) {
            std::fprintf(stderr, "%s: room %d seat %d refused (%s) after %s\n", ProgramName,
                         m_room.index, m_seat, reason.c_str(), m_lastSent.c_str());
        }
        m_room.broken = true;
        return;
    }
    ++m_load.counters().refusals["(unknown message type)"];
}

void Client::onJoined(const Json& parsed)
{
    int seat = parsed.value("seat", 0);
    if (seat < 1 || seat > SeatsPerRoom || (m_seat != 0 && seat != m_seat)) {
        ++m_load.counters().refusals["(joined with a bad seat)"];
        m_room.broken = true;
        return;
    }
    m_seat = seat;
    m_retries = 0;
    m_token = parsed.value("token", std::string());
    if (m_creator && m_room.code.empty()) {
        m_room.code = parsed.value("room", std::string());
        if (m_load.options().byRoom) {
            // The room is on whichever server took the creation; the seat is
            // taken back at once on a connection that names the room, which
            // tells a proxy where the room is, before the others join.
            return reconnectNow();
        }
    }
    if (m_creator && m_room.clients[1] == nullptr) {
        m_load.roomCreated(m_room);
    }
}

void Client::onState(std::string_view message)
{
    if (m_seat == 0) {
        // A state before `joined` cannot happen; it would be no room's yet.
        return;
    }
    Key key{intOf(message, "game"), intOf(message, "seq")};
    if (m_resumed) {
        // The first state after the seat was taken back: a room must never
        // show an earlier move than one a seat was shown before.
        m_resumed = false;
        // Moves made while the seat was away are not shown again.
        m_lastShown = Key{};
        if (key < m_room.shown) {
            ++m_load.counters().movesLost;
            if (m_load.counters().movesLost <= 3) {
                std::fprintf(stderr, "%s: room %d went back from %lld.%lld to %lld.%lld\n",
                             ProgramName, m_room.index, m_room.shown.game, m_room.shown.seq,
                             key.game, key.seq);
            }
        }
    }
    // On one connection every move reaches every seat: the next state is the
    // same move again (a seat came or went), the next move, or the next
    // game's first.
    if (m_lastShown.game >= 0 && key != m_lastShown &&
        !(key.game == m_lastShown.game && key.seq == m_lastShown.seq + 1) &&
        !(key.game == m_lastShown.game + 1 && key.seq == 0)) {
        if (++m_load.counters().gaps <= 3) {
            std::fprintf(stderr, "%s: room %d seat %d went from %lld.%lld to %lld.%lld\n",
                         ProgramName, m_room.index, m_seat, m_lastShown.game, m_lastShown.seq,
                         key.game, key.seq);
        }
    }
    m_lastShown = key;
    m_room.shown = std::max(m_room.shown, key);
    if (m_load.phase() == Phase::Play) {
        ++m_load.counters().states;
        m_load.counters().stateBytes += static_cast<long long>(message.size());
    }
    if (!m_ready && startsWith(valueOf(message, "started"), "true")) {
        m_ready = true;
        m_load.seatReady(m_room);
    }
    if (m_load.phase() == Phase::Setup) {
        m_room.latest = std::max(m_room.latest, key);
    } else {
        m_load.moveSeen(m_room, key, m_seat);
    }
    bool ended = !startsWith(valueOf(message, "result"), "null");
    bool mine = ended ? m_seat == 1 : intOf(message, "currentPlayer") == m_seat;
    if (!mine || key == m_actedOn) {
        return;
    }
    m_actionable.assign(message);
    if (m_load.phase() != Phase::Play) {
        return;
    }
    // A pause of half to one and a half times the thinking time, so that the
    // rooms do not move in step; or one drawn as people's moments to act
    // come, mostly short, now and then long, with the same mean.
    double draw = uniform(m_room.random);
    actAfter(m_load.options().thinkMs *
             (m_load.options().exponentialThinking ? -std::log1p(-draw) : 0.5 + draw));
}

void Client::actAfter(double milliseconds)
{
    if (milliseconds <= 0) {
        return act();
    }
    m_timer.expires_after(std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(milliseconds)));
    m_timer.async_wait([this](beast::error_code error) {
        if (!error) {
            act();
        }
    });
}

void Client::act()
{
    if (m_actionable.empty() || m_room.broken || !m_open || m_load.phase() != Phase::Play) {
        return;
    }
    std::string state = std::move(m_actionable);
    m_actionable.clear();
    decide(state);
}

void Client::decide(std::string_view state)
{
    Key key{intOf(state, "game"), intOf(state, "seq")};
    auto move = [&](std::string message) {
        m_actedOn = key;
        m_room.lastSent = Clock::now();
        m_room.sentInPlay = true;
        send(std::move(message));
    };
    auto isTrue = [&](std::string_view name) { return startsWith(valueOf(state, name), "true"); };
    if (!startsWith(valueOf(state, "result"), "null")) {
        if (m_seat == 1) {
            ++m_load.counters().games;
            move(R"({"v":1,"type":"newGame"})");
        }
        return;
    }
    if (!isTrue("started") || intOf(state, "currentPlayer") != m_seat) {
        return;
    }
    if (isTrue("rollEnabled")) {
        // Between the rolls, every other turn holds one die.
        if (intOf(state, "rollCount") == 1 && !m_heldThisTurn) {
            m_heldThisTurn = true;
            std::uint64_t draw = splitmix64(m_room.random);
            if (draw % 2 == 0) {
                move(R"({"v":1,"type":"hold","die":)" + std::to_string(1 + (draw >> 8) % 5) + "}");
                return;
            }
        }
        move(R"({"v":1,"type":"roll"})");
        return;
    }
    if (isTrue("scoreListEnabled")) {
        int row = firstFreeRow(valueOf(state, "marks"), m_seat);
        if (row >= 0) {
            m_heldThisTurn = false;
            move(R"({"v":1,"type":"choose","row":)" + std::to_string(row) + "}");
            return;
        }
    }
    ++m_load.counters().stalls;
}

void Client::close()
{
    m_timer.cancel();
    if (!m_open || m_closing) {
        return;
    }
    m_closing = true;
    // Beast allows no close while a write is under way; the write's end
    // closes instead.
    if (!m_writing) {
        closeNow();
    }
}

void Client::closeNow()
{
    if (!m_open || !m_link) {
        return;
    }
    m_link->socket.async_close(websocket::close_code::normal, [this](beast::error_code) {
        // The read still waiting ends with an error and counts the connection
        // as closed.
    });
}

void Load::moveSeen(Room& room, Key key, int seat)
{
    if (!room.sentInPlay) {
        return;
    }
    Clock::time_point now = Clock::now();
    if (room.latest < key) {
        // The first sight of a new state: the move that caused it is the last
        // one sent, since no seat moves before it has seen the state before.
        room.latest = key;
        if (room.pending.size() >= 8) {
            room.pending.pop_front();
            ++m_counters.unmatched;
        }
        room.pending.push_back(Pending{key, room.lastSent, 0});
    }
    for (auto it = room.pending.begin(); it != room.pending.end(); ++it) {
        if (it->key == key) {
            it->seen |= 1u << (seat - 1);
            if (it->seen == AllSeats) {
                if (room.down) {
                    // A move made after the loss reached every seat: the room
                    // plays again.
                    room.down = false;
                    m_counters.recoveries.push_back(
                        std::chrono::duration<double>(now - m_killTime).count());
                }
                if (it->sent < m_playEnd || m_phase == Phase::Play) {
                    ++m_counters.moves;
                    if (m_phase != Phase::Play) {
                        ++m_counters.movesLate;
                    }
                    if (m_counters.latencies.size() < MostLatencies) {
                        std::chrono::duration<float, std::milli> latency = now - it->sent;
                        m_counters.latencies.push_back(latency.count());
                    }
                }
                room.pending.erase(it);
            }
            return;
        }
    }
}

void Load::connectMore()
{
    if (m_phase != Phase::Setup) {
        return;
    }
    while (m_connecting < m_options.connectingAtOnce && !m_waiting.empty()) {
        Client* client = m_waiting.front();
        m_waiting.pop_front();
        ++m_connecting;
        client->connect();
    }
}

void Load::wait(std::chrono::duration<double> limit, void (Load::*next)())
{
    m_timer.expires_after(std::chrono::duration_cast<Clock::duration>(limit));
    m_timer.async_wait([this, next](beast::error_code) { (this->*next)(); });
}

int Load::run()
{
    m_rssBefore = statusKb(m_serverPid, "VmRSS");
    for (Room& room : m_rooms) {
        m_clients.push_back(std::make_unique<Client>(*this, room, true));
        room.clients[0] = m_clients.back().get();
        m_waiting.push_back(m_clients.back().get());
    }
    Clock::time_point setupStart = Clock::now();
    connectMore();
    wait(std::chrono::duration<double>(m_options.setupSeconds), &Load::setupDone);
    m_setupStart = setupStart;
    // Every phase ends by its timer at the latest, and the closing stops the
    // loop, so run() returns within the sum of the phases' limits.
    m_context.run();
    return m_liveRooms > 0 ? 0 : 1;
}

void Load::setupDone()
{
    if (m_phase != Phase::Setup) {
        return;
    }
    m_waiting.clear();
    m_setupSeconds = std::chrono::duration<double>(Clock::now() - m_setupStart).count();
    for (Room& room : m_rooms) {
        if (room.seatsReady == SeatsPerRoom && !room.broken) {
            ++m_liveRooms;
        } else {
            room.broken = true;
        }
    }
    std::fprintf(stderr, "%s: %lld of %zu rooms ready; playing for %g s\n", ProgramName,
                 m_liveRooms, m_rooms.size(), m_options.seconds);
    if (m_liveRooms == 0) {
        m_playStart = m_playEnd = Clock::now();
        m_phase = Phase::Drain;
        return drainDone();
    }
    m_rssSetUp = statusKb(m_serverPid, "VmRSS");
    m_phase = Phase::Play;
    m_playStart = Clock::now();
    m_playStartWall = std::chrono::system_clock::now();
    if (m_options.killPid != 0) {
        m_killTimer.expires_after(std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(m_options.killAt)));
        m_killTimer.async_wait([this](beast::error_code error) {
            if (!error) {
                kill();
            }
        });
    }
    m_playEnd = m_playStart + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(m_options.seconds));
    m_serverCpuStart = cpuSeconds(m_serverPid);
    m_ownCpuStart = ownCpuSeconds();
    // With a thinking time the rooms start spread over one such time.
    for (auto& client : m_clients) {
        client->actAfter(m_options.thinkMs * uniform(m_rooms[0].random));
    }
    wait(std::chrono::duration<double>(m_options.seconds), &Load::playDone);
}

void Load::kill()
{
    m_killTime = Clock::now();
    m_killed = true;
    if (::kill(static_cast<pid_t>(m_options.killPid), SIGKILL) != 0) {
        std::fprintf(stderr, "%s: could not kill %lld: %s\n", ProgramName, m_options.killPid,
                     std::strerror(errno));
        return;
    }
    std::fprintf(stderr, "%s: killed %lld after %g s of play\n", ProgramName, m_options.killPid,
                 m_options.killAt);
}

void Load::playDone()
{
    m_phase = Phase::Drain;
    m_playEnd = Clock::now();
    m_playEndWall = std::chrono::system_clock::now();
    m_killTimer.cancel();
    m_serverCpuEnd = cpuSeconds(m_serverPid);
    m_ownCpuEnd = ownCpuSeconds();
    m_rssLive = statusKb(m_serverPid, "VmRSS");
    m_hwm = statusKb(m_serverPid, "VmHWM");
    // The answers to the last moves, for at most five seconds.
    wait(std::chrono::seconds(5), &Load::drainDone);
}

void Load::drainDone()
{
    m_phase = Phase::Closing;
    for (auto& client : m_clients) {
        if (client->open()) {
            ++m_openConnections;
        }
    }
    for (auto& client : m_clients) {
        client->close();
    }
    if (m_openConnections == 0) {
        m_context.stop();
        return;
    }
    m_timer.expires_after(std::chrono::seconds(10));
    m_timer.async_wait([this](beast::error_code) { m_context.stop(); });
}

double percentile(std::vector<float>& values, double fraction)
{
    if (values.empty()) {
        return -1;
    }
    auto at = std::min(values.size() - 1,
                       static_cast<std::size_t>(fraction * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at),
                     values.end());
    return values[at];
}

void Load::report() const
{
    std::vector<float> latencies = m_counters.latencies;
    double median = percentile(latencies, 0.5);
    double p99 = percentile(latencies, 0.99);
    double largest = latencies.empty() ? -1 : *std::max_element(latencies.begin(), latencies.end());
    double seconds = std::chrono::duration<double>(m_playEnd - m_playStart).count();
    double movesPerSecond = seconds > 0 ? static_cast<double>(m_counters.moves) / seconds : 0;
    double serverCpu =
        m_serverCpuStart >= 0 && m_serverCpuEnd >= 0 ? m_serverCpuEnd - m_serverCpuStart : -1;
    double ownCpu = m_ownCpuEnd - m_ownCpuStart;
    double perRoomKb =
        m_rssBefore >= 0 && m_rssLive >= 0 && m_liveRooms > 0
            ? static_cast<double>(m_rssLive - m_rssBefore) / static_cast<double>(m_liveRooms)
            : -1;
    double perRoomSetUpKb =
        m_rssBefore >= 0 && m_rssSetUp >= 0 && m_liveRooms > 0
            ? static_cast<double>(m_rssSetUp - m_rssBefore) / static_cast<double>(m_liveRooms)
            : -1;
    double movesPerServerCpuSecond =
        serverCpu > 0 ? static_cast<double>(m_counters.moves) / serverCpu : -1;
    double stateBytesMean = m_counters.states > 0 ? static_cast<double>(m_counters.stateBytes) /
                                                        static_cast<double>(m_counters.states)
                                                  : -1;
    long long roomsHit = 0;
    long long roomsStillDown = 0;
    for (const Room& room : m_rooms) {
        roomsHit += room.hit ? 1 : 0;
        roomsStillDown += room.hit && room.down ? 1 : 0;
    }
    std::vector<double> recoveries = m_counters.recoveries;
    std::sort(recoveries.begin(), recoveries.end());
    auto recoveryAt = [&](double fraction) {
        if (recoveries.empty()) {
            return -1.0;
        }
        return recoveries[std::min(recoveries.size() - 1,
                                   static_cast<std::size_t>(fraction * static_cast<double>(recoveries.size())))];
    };
    auto unixSeconds = [](std::chrono::system_clock::time_point at) {
        return std::chrono::duration<double>(at.time_since_epoch()).count();
    };
    long long refusedKinds = 0;
    std::string refusals;
    for (const auto& [reason, count] : m_counters.refusals) {
        refusals += (refusedKinds++ ? ", " : "") + reason + " " + std::to_string(count);
    }
    if (m_options.json) {
        Json out = {
            {"rooms", m_rooms.size()},
            {"rooms_live", m_liveRooms},
            {"connections", m_liveRooms * SeatsPerRoom},
            {"setup_seconds", m_setupSeconds},
            {"seconds", seconds},
            {"think_ms", m_options.thinkMs},
            {"think_distribution", m_options.exponentialThinking ? "exponential" : "uniform"},
            {"state_bytes_mean", stateBytesMean},
            {"moves", m_counters.moves},
            {"moves_per_second", movesPerSecond},
            {"games_started", m_counters.games},
            {"latency_median_ms", median},
            {"latency_p99_ms", p99},
            {"latency_max_ms", largest},
            {"server_rss_before_kb", m_rssBefore},
            {"server_rss_set_up_kb", m_rssSetUp},
            {"server_rss_live_kb", m_rssLive},
            {"server_rss_peak_kb", m_hwm},
            {"server_kb_per_room", perRoomKb},
            {"server_kb_per_room_set_up", perRoomSetUpKb},
            {"server_cpu_seconds", serverCpu},
            {"moves_per_server_cpu_second", movesPerServerCpuSecond},
            {"generator_cpu_seconds", ownCpu},
            {"rate_limited", m_counters.rateLimited},
            {"refused", m_counters.refused},
            {"connections_lost", m_counters.lost},
            {"stalls", m_counters.stalls},
            {"unmatched", m_counters.unmatched},
            {"refusals", m_counters.refusals},
            {"play_start_unix", unixSeconds(m_playStartWall)},
            {"play_end_unix", unixSeconds(m_playEndWall)},
            {"reconnects", m_counters.reconnects},
            {"room_elsewhere", m_counters.elsewhere},
            {"moves_lost", m_counters.movesLost},
            {"gaps", m_counters.gaps},
        };
        if (m_options.killPid != 0) {
            out["failover"] = {
                {"killed", m_killed},
                {"kill_at_seconds", m_options.killAt},
                {"rooms_hit", roomsHit},
                {"rooms_back", static_cast<long long>(recoveries.size())},
                {"rooms_not_back", roomsStillDown},
                {"back_median_seconds", recoveryAt(0.5)},
                {"back_p99_seconds", recoveryAt(0.99)},
                {"back_max_seconds", recoveries.empty() ? -1.0 : recoveries.back()},
            };
        }
        std::printf("%s\n", out.dump(2).c_str());
        return;
    }
    std::printf("rooms:              %lld live of %zu (%lld connections), set up in %.1f s\n",
                m_liveRooms, m_rooms.size(), m_liveRooms * SeatsPerRoom, m_setupSeconds);
    std::printf("played:             %.1f s, think %g ms (%s), %lld moves, %lld new games\n",
                seconds, m_options.thinkMs,
                m_options.exponentialThinking ? "exponential" : "uniform", m_counters.moves,
                m_counters.games);
    std::printf("states:             %.0f bytes on average\n", stateBytesMean);
    std::printf("moves per second:   %.0f\n", movesPerSecond);
    std::printf("latency to all 4:   median %.2f ms, 99th percentile %.2f ms, largest %.2f ms\n",
                median, p99, largest);
    if (m_rssBefore >= 0) {
        std::printf("server memory:      RSS %lld kB before, %lld kB set up, %lld kB live "
                    "(peak %lld kB)\n",
                    m_rssBefore, m_rssSetUp, m_rssLive, m_hwm);
        std::printf("memory per room:    %.1f kB live (%.1f kB just set up)\n", perRoomKb,
                    perRoomSetUpKb);
        std::printf("server CPU:         %.2f s while playing, %.0f moves per CPU second\n",
                    serverCpu, movesPerServerCpuSecond);
    } else {
        std::printf("server memory:      not measured (no --server-pid)\n");
    }
    std::printf("generator CPU:      %.2f s while playing\n", ownCpu);
    std::printf("trouble:            %lld rate-limited (sent again), %lld refused, %lld "
                "connections lost, %lld stalls, %lld unmatched%s%s\n",
                m_counters.rateLimited, m_counters.refused, m_counters.lost, m_counters.stalls,
                m_counters.unmatched, refusals.empty() ? "" : "; ", refusals.c_str());
    if (m_options.reconnect || m_options.byRoom) {
        std::printf("reconnections:      %lld new connections, %lld refused as elsewhere, %lld "
                    "moves lost, %lld states missed on open connections\n",
                    m_counters.reconnects, m_counters.elsewhere, m_counters.movesLost,
                    m_counters.gaps);
    }
    if (m_options.killPid != 0) {
        std::printf("failover:           %lld rooms lost connections at the kill, %zu played "
                    "again (median %.2f s, 99th percentile %.2f s, last %.2f s after the kill), "
                    "%lld not\n",
                    roomsHit, recoveries.size(), recoveryAt(0.5), recoveryAt(0.99),
                    recoveries.empty() ? -1.0 : recoveries.back(), roomsStillDown);
    }
}

// 4,000 connections need more descriptors than the usual soft limit of 1024.
void raiseFileLimit(long long rooms)
{
    const rlim_t limit = RaiseFileLimit();
    auto needed = static_cast<rlim_t>(rooms * SeatsPerRoom + 64);
    if (limit != 0 && limit < needed) {
        std::fprintf(stderr, "%s: only %llu file descriptors for %llu connections\n", ProgramName,
                     static_cast<unsigned long long>(limit),
                     static_cast<unsigned long long>(rooms * SeatsPerRoom));
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::optional<Options> options = parseOptions(argc, argv);
    if (!options) {
        return 2;
    }
    // A server started here inherits the raised limit, and needs it as much.
    raiseFileLimit(options->rooms);
    std::signal(SIGPIPE, SIG_IGN);

    StartedServer server;
    int port = options->port;
    long long serverPid = options->serverPid;
    if (!options->serverProgram.empty()) {
        if (!server.start(*options)) {
            return 1;
        }
        port = server.port();
        serverPid = server.pid();
        std::fprintf(stderr, "%s: started the server, pid %lld, port %d\n", ProgramName, serverPid,
                     port);
    }
    int status = 0;
    {
        Load load(*options, port, serverPid);
        status = load.run();
        load.report();
    }
    server.stop();
    return status;
}
