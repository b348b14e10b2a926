// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// tumblevale-chaos: plays honest games against tumblevale-server while other
// clients misbehave and the server is killed, and checks that nothing the
// players saw was lost or contradicted.
//
// It starts the server itself on 127.0.0.1, on a port it picks and keeps,
// with a database in a temporary folder. Then:
//
// 1. The honest rooms (2 to 4 seats, one connection per seat) are created and
//    filled. Each seat acts on what the latest state says is enabled, after a
//    short pause, as the load generator does; seat 1 starts a new game after
//    each end while the play time lasts.
// 2. For the play time, hostile clients run beside them: frames that are not
//    JSON, binary frames, frames over the size limit, bad requests where HTTP
//    belongs, connections that vanish at every step, floods, and seats in
//    rooms that are not theirs. With --slow-readers also clients that stop
//    reading while the server has much to tell them. Meanwhile the server is
//    killed with SIGKILL several times and started again on the same
//    database; the honest seats reconnect and resume with their tokens.
// 3. The games running at the end of the play time are played to their end,
//    then the server is killed once more and started again, and every seat
//    resumes.
//
// It fails when: a game did not end in time; the seats of a room ended with
// different states; two states of a room with the same game and move number
// differ (the room's moves were rewritten); a seat saw its room go back to an
// earlier move (a move it had seen was lost); an honest move was refused for
// anything but the rate limit; or the server ended in any way but by our
// SIGKILL or, at the very end, by SIGTERM with exit status 0.
//
// Every phase and every wait has a time limit and every loop a count limit.
// It talks to 127.0.0.1 only.

#include "BenchSupport.h"
#include "server/FileLimit.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/socket.h>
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
using namespace std::chrono_literals;

constexpr const char* ProgramName = "tumblevale-chaos";
// Failures printed in full; the rest are counted.
constexpr std::size_t MostFailuresShown = 30;

struct Options
{
    std::string server;
    std::vector<std::string> serverArguments;
    double seconds = 25;
    int rooms = 8;
    int kills = 3;
    int hostile = 6;
    bool slowReaders = false;
    double finishSeconds = 90;
    std::uint64_t seed = 1;
};

void printUsage(std::FILE* to)
{
    std::fprintf(
        to,
        "usage: %s --server PROGRAM [options] [-- SERVER-OPTIONS]\n"
        "Plays honest games against a Tumblevale game server on 127.0.0.1 while hostile\n"
        "clients misbehave and the server is killed and restarted, then checks that every\n"
        "game ended and that no seat saw a move lost or changed.\n"
        "\n"
        "  --server PROGRAM   the tumblevale-server to start (it is given --address,\n"
        "                     --port, --database and the options after --)\n"
        "  --seconds S        the play time with hostile clients and kills (default 25)\n"
        "  --rooms N          honest rooms of 2 to 4 seats (default 8)\n"
        "  --kills N          SIGKILLs spread over the play time (default 3)\n"
        "  --hostile N        hostile clients at once (default 6)\n"
        "  --slow-readers     add clients that stop reading while the server sends them\n"
        "                     states or refusals\n"
        "  --finish-seconds S limit for the last games to end (default 90)\n"
        "  --seed N           the seed of every random choice (default 1)\n"
        "  --help             show this text\n",
        ProgramName);
}

std::optional<Options> parseOptions(int argc, char** argv)
{
    Options options;
    auto option = [&](std::string_view name, std::string_view value, std::optional<double> number) {
        auto whole = [&](double low, double high) { return isWhole(number, low, high); };
        if (name == "--server") {
            options.server = std::string(value);
        } else if (name == "--seconds" && number && *number >= 1 && *number <= 24 * 3600) {
            options.seconds = *number;
        } else if (name == "--rooms" && whole(1, 1000)) {
            options.rooms = static_cast<int>(*number);
        } else if (name == "--kills" && whole(0, 1000)) {
            options.kills = static_cast<int>(*number);
        } else if (name == "--hostile" && whole(0, 1000)) {
            options.hostile = static_cast<int>(*number);
        } else if (name == "--finish-seconds" && number && *number >= 1 && *number <= 3600) {
            options.finishSeconds = *number;
        } else if (name == "--seed" && whole(0, 1e15)) {
            options.seed = static_cast<std::uint64_t>(*number);
        } else {
            return false;
        }
        return true;
    };
    if (!readCommandLine(argc, argv, ProgramName, printUsage, options.serverArguments,
                         {{"--slow-readers", &options.slowReaders}}, option)) {
        return std::nullopt;
    }
    if (options.server.empty()) {
        refuseCommandLine(ProgramName, printUsage, "--server is needed");
        return std::nullopt;
    }
    return options;
}

// A number from [low, high].
int between(std::uint64_t& state, int low, int high)
{
    return low + static_cast<int>(splitmix64(state) % static_cast<std::uint64_t>(high - low + 1));
}

// An address on 127.0.0.1.
tcp::endpoint loopback(int port)
{
    return tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
}

// Everything that went wrong, in the order it was seen.
class Failures
{
public:
    void add(std::string text)
    {
        if (m_texts.size() < MostFailuresShown) {
            std::fprintf(stderr, "%s: FAILURE: %s\n", ProgramName, text.c_str());
        }
        m_texts.push_back(std::move(text));
    }
    bool empty() const { return m_texts.empty(); }
    std::size_t size() const { return m_texts.size(); }

private:
    std::vector<std::string> m_texts;
};

// --- The server's process -------------------------------------------------

// A free port on 127.0.0.1, kept for every start of the server so that the
// clients find it again after a kill. It lies below the range the kernel
// takes client ports from: while the server is down, a client's connection
// could otherwise get that very port as its own (and even connect to
// itself), and the server could not listen on it again.
int pickPort(std::uint64_t& random)
{
    int low = 32768;
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    range >> low;
    int first = low > 20100 ? 20000 : 1024;
    asio::io_context io;
    for (int attempt = 0; attempt < 500 && low > first; ++attempt) {
        int port = between(random, first, low - 1);
        tcp::acceptor acceptor(io);
        beast::error_code error;
        tcp::endpoint endpoint = loopback(port);
        if (!acceptor.open(endpoint.protocol(), error) &&
            !acceptor.set_option(asio::socket_base::reuse_address(true), error) &&
            !acceptor.bind(endpoint, error)) {
            return port;
        }
    }
    tcp::acceptor acceptor(io, loopback(0));
    return acceptor.local_endpoint().port();
}

std::string describeStatus(int status)
{
    if (WIFSIGNALED(status)) {
        return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    }
    if (WIFEXITED(status)) {
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    return "ended with wait status " + std::to_string(status);
}

// The server under test: started, killed and started again on one database
// and one port. Every end of it is checked: only our SIGKILL, or SIGTERM
// and exit status 0 at the end, are expected.
class ServerUnderTest
{
public:
    ServerUnderTest(const Options& options, Failures& failures)
        : m_options(options), m_failures(failures)
    {
    }
    ~ServerUnderTest()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (!m_folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }
    }

    bool prepare()
    {
        char pattern[] = "/tmp/tumblevale-chaos-XXXXXX";
        if (!mkdtemp(pattern)) {
            std::perror("mkdtemp");
            return false;
        }
        m_folder = pattern;
        std::uint64_t random = m_options.seed ^ static_cast<std::uint64_t>(getpid());
        m_port = pickPort(random);
        // Every client here comes from 127.0.0.1: limits per address are
        // raised where the server has them, and its log keeps to warnings.
        std::string help = run({m_options.server, "--help"});
        m_extra = m_options.serverArguments;
        if (help.find("--max-connections-per-address") != std::string::npos) {
            m_extra.insert(m_extra.end(), {"--max-connections-per-address", "100000"});
        }
        if (help.find("--rooms-per-address") != std::string::npos) {
            m_extra.insert(m_extra.end(), {"--rooms-per-address", "100000"});
        }
        if (help.find("--log-level") != std::string::npos) {
            m_extra.insert(m_extra.end(), {"--log-level", "warn"});
        }
        return true;
    }

    // Starts the server and waits up to 60 s for its "listening on" line.
    bool start()
    {
        std::vector<std::string> arguments = {m_options.server, "--address", "127.0.0.1",
                                              "--port", std::to_string(m_port),
                                              "--database", m_folder + "/rooms.sqlite"};
        arguments.insert(arguments.end(), m_extra.begin(), m_extra.end());
        std::string log = logPath();
        std::size_t logStart = fileSize(log);
        m_pid = startProgram(std::move(arguments), log);
        if (m_pid < 0) {
            m_pid = 0;
            return false;
        }
        ++m_starts;
        const std::string marker = "listening on http://127.0.0.1:" + std::to_string(m_port) + "/";
        for (int attempt = 0; attempt < 3000; ++attempt) {
            if (readFile(log, logStart).find(marker) != std::string::npos) {
                return true;
            }
            if (!alive()) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        m_failures.add("the server did not start within 60 s");
        return false;
    }

    // Whether it runs; an end we did not cause is a failure.
    bool alive()
    {
        if (m_pid <= 0) {
            return false;
        }
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) != m_pid) {
            return true;
        }
        m_pid = 0;
        m_failures.add("the server " + describeStatus(status) +
                       " without being told to; its last output:\n" + logTail());
        ++m_crashes;
        return false;
    }

    // SIGKILL, and the end must be that signal's.
    void killHard()
    {
        if (!alive()) {
            return;
        }
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = 0;
        ++m_kills;
        if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
            m_failures.add("after SIGKILL the server " + describeStatus(status) + "; its output:\n" +
                           logTail());
        }
    }

    // SIGTERM, and it must end by itself with status 0 within 10 s.
    void stop()
    {
        if (!alive()) {
            return;
        }
        int status = 0;
        if (!endProcess(m_pid, 10s, status)) {
            m_failures.add("the server did not end within 10 s of SIGTERM");
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            m_failures.add("after SIGTERM the server " + describeStatus(status) + "; its output:\n" +
                           logTail());
        }
        m_pid = 0;
    }

    int port() const { return m_port; }
    int starts() const { return m_starts; }
    int kills() const { return m_kills; }
    int crashes() const { return m_crashes; }

private:
    std::string logPath() const { return m_folder + "/server.log"; }

    static std::size_t fileSize(const std::string& path)
    {
        std::error_code error;
        auto size = std::filesystem::file_size(path, error);
        return error ? 0 : static_cast<std::size_t>(size);
    }

    std::string logTail() const
    {
        std::string text = readFile(logPath());
        return text.size() > 3000 ? "..." + text.substr(text.size() - 3000) : text;
    }

    // The output of a short command (its --help), at most 64 kB.
    static std::string run(std::vector<std::string> arguments)
    {
        int out[2];
        if (pipe(out) != 0) {
            return {};
        }
        pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            becomeProgram(arguments);
        }
        close(out[1]);
        std::string text;
        char buffer[4096];
        ssize_t got = 0;
        while (pid > 0 && text.size() < 65536 && (got = read(out[0], buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
        close(out[0]);
        if (pid > 0) {
            waitpid(pid, nullptr, 0);
        }
        return text;
    }

    const Options& m_options;
    Failures& m_failures;
    std::string m_folder;
    std::vector<std::string> m_extra;
    int m_port = 0;
    pid_t m_pid = 0;
    int m_starts = 0;
    int m_kills = 0;
    int m_crashes = 0;
};

// --- Honest rooms -----------------------------------------------------------

enum class Phase
{
    Setup,
    Play,
    Finish,
    Final,
    Done
};

std::string keyText(Key key)
{
    return "game " + std::to_string(key.game) + " move " + std::to_string(key.seq);
}

class Chaos;
class Seat;

struct HonestRoom
{
    int index = 0;
    int seatCount = 2;
    std::string code;
    std::vector<std::unique_ptr<Seat>> seats;
    // What every state with this key showed, but for who is connected and
    // the sound's event: the same for every seat and every start of the
    // server.
    std::map<Key, std::string> history;
    int gamesEnded = 0;
    std::uint64_t random = 0;
};

// One WebSocket connection with a write queue whose front leaves only when
// its write has completed. Each connection of a client is a new one; the
// handlers hold it, so an abandoned one lives until they are done.
struct Link
{
    explicit Link(asio::io_context& io) : ws(io) {}
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    std::deque<std::string> queue;
    bool open = false;
    bool dead = false;
    // Whether its frames go as binary rather than text.
    bool binary = false;

    void abandon()
    {
        dead = true;
        open = false;
        beast::error_code ignored;
        beast::get_lowest_layer(ws).socket().close(ignored);
    }
};

// The first choosable row free in the seat's column of a state's marks, or
// -1 when there is none.
int firstFreeRow(const Json& marks, int seat)
{
    for (int row = 0; row < ChoosableRows && row < static_cast<int>(marks.size()); ++row) {
        if (marks[static_cast<std::size_t>(row)][static_cast<std::size_t>(seat - 1)] == 0) {
            return row;
        }
    }
    return -1;
}

// Opens a WebSocket to the server; done(true) once the handshake is over.
void openLink(const std::shared_ptr<Link>& link, int port, std::function<void(bool)> done,
              int receiveBuffer = 0)
{
    auto& stream = beast::get_lowest_layer(link->ws);
    stream.expires_after(5s);
    if (receiveBuffer > 0) {
        beast::error_code ignored;
        stream.socket().open(tcp::v4(), ignored);
        stream.socket().set_option(asio::socket_base::receive_buffer_size(receiveBuffer), ignored);
    }
    stream.async_connect(
        loopback(port),
        [link, port, done](beast::error_code error) {
            if (error || link->dead) {
                return done(false);
            }
            link->ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
            link->ws.read_message_max(64 * 1024);
            link->ws.async_handshake("127.0.0.1:" + std::to_string(port), "/play",
                                     [link, done](beast::error_code error) {
                                         if (error || link->dead) {
                                             return done(false);
                                         }
                                         beast::get_lowest_layer(link->ws).expires_never();
                                         link->open = true;
                                         done(true);
                                     });
        });
}

void writeNext(const std::shared_ptr<Link>& link)
{
    if (link->queue.empty() || !link->open) {
        return;
    }
    link->ws.binary(link->binary);
    link->ws.async_write(asio::buffer(link->queue.front()),
                         [link](beast::error_code error, std::size_t) {
                             link->queue.pop_front();
                             if (error) {
                                 link->abandon();
                                 return;
                             }
                             writeNext(link);
                         });
}

void sendOn(const std::shared_ptr<Link>& link, std::string text)
{
    if (!link->open) {
        return;
    }
    link->queue.push_back(std::move(text));
    if (link->queue.size() == 1) {
        writeNext(link);
    }
}

// One honest player's seat: it keeps its token, reconnects whenever its
// connection is lost and resumes, and checks every state it sees against
// what it and the other seats saw before.
class Seat
{
public:
    Seat(Chaos& chaos, HonestRoom& room, int number);

    void connect();
    void stop()
    {
        m_stopped = true;
        m_retry.cancel();
        m_think.cancel();
        if (m_link) {
            m_link->abandon();
        }
    }

    int number() const { return m_number; }
    // The room's and the seat's number, for the failures.
    std::string where() const
    {
        return "room " + std::to_string(m_room.index) + " seat " + std::to_string(m_number);
    }
    bool seated() const { return !m_token.empty(); }
    bool connected() const { return m_link && m_link->open && m_joined; }
    const Json& last() const { return m_last; }
    Key lastKey() const { return m_lastKey; }
    // States received since the server's last start.
    int freshStates() const { return m_freshStates; }
    void serverStarted() { m_freshStates = 0; }
    long long states() const { return m_states; }

private:
    void lost();
    void read(const std::shared_ptr<Link>& link);
    void onMessage(const std::string& text);
    void onState(const Json& state);
    void act();

    Chaos& m_chaos;
    HonestRoom& m_room;
    int m_number;
    std::string m_token;
    std::shared_ptr<Link> m_link;
    asio::steady_timer m_retry;
    asio::steady_timer m_think;
    bool m_joined = false;
    bool m_stopped = false;
    bool m_thinking = false;
    // The last message sent: a refusal answers it.
    std::string m_lastMove;
    Json m_last;
    Key m_lastKey;
    Key m_actedOn;
    bool m_heldThisTurn = false;
    int m_freshStates = 0;
    long long m_states = 0;
    int m_attempts = 0;
};

// --- Hostile clients ------------------------------------------------------

enum class HostileKind
{
    Garbage,
    BadHttp,
    Vanish,
    Flood,
    Intruder,
    SlowReader,
    Deaf,
    Count
};

const char* kindName(HostileKind kind)
{
    switch (kind) {
    case HostileKind::Garbage: return "garbage frames";
    case HostileKind::BadHttp: return "bad HTTP";
    case HostileKind::Vanish: return "connect and vanish";
    case HostileKind::Flood: return "flood";
    case HostileKind::Intruder: return "intruder";
    case HostileKind::SlowReader: return "slow reader";
    case HostileKind::Deaf: return "flood without reading";
    case HostileKind::Count: break;
    }
    return "?";
}

// One hostile client: episodes of one kind, one after another, until the
// play time is over. Each episode has its own time limit.
class Hostile : public std::enable_shared_from_this<Hostile>
{
public:
    Hostile(Chaos& chaos, HostileKind kind, std::uint64_t seed);
    void start() { next(); }
    void stop()
    {
        m_stopped = true;
        m_timer.cancel();
        m_limit.cancel();
        endEpisode();
    }

private:
    void next();
    void episode();
    void endEpisode();
    void finished();
    void garbage();
    void badHttp();
    void vanish();
    void flood();
    void intruder();
    void slowReader();
    void deaf();
    void openEpisodeLink(std::function<void(const std::shared_ptr<Link>&)> opened,
                         int receiveBuffer = 0);
    void openRaw(std::function<void(const std::shared_ptr<tcp::socket>&)> connected);
    void finishAfter(Clock::duration time);
    void drain(const std::shared_ptr<Link>& link);
    void readRaw(const std::shared_ptr<tcp::socket>& socket,
                 const std::shared_ptr<std::array<char, 4096>>& buffer);
    void pilotRead();

    Chaos& m_chaos;
    HostileKind m_kind;
    std::uint64_t m_random;
    asio::steady_timer m_timer;
    asio::steady_timer m_limit;
    std::shared_ptr<Link> m_link;
    std::shared_ptr<Link> m_second;
    std::shared_ptr<tcp::socket> m_raw;
    bool m_stopped = false;
    bool m_inEpisode = false;
    int m_episodes = 0;
};

// --- The run ----------------------------------------------------------------

class Chaos
{
public:
    explicit Chaos(const Options& options)
        : m_options(options), m_server(m_options, m_failures), m_timer(m_io), m_tick(m_io)
    {
        m_random = options.seed * 0x9e3779b97f4a7c15ULL + 1;
    }

    int run();

    asio::io_context& io() { return m_io; }
    const Options& options() const { return m_options; }
    Failures& failures() { return m_failures; }
    Phase phase() const { return m_phase; }
    int port() const { return m_server.port(); }
    std::uint64_t& random() { return m_random; }
    bool serverUp() const { return m_serverUp; }
    const std::vector<std::unique_ptr<HonestRoom>>& rooms() const { return m_rooms; }
    void countEpisode(HostileKind kind) { ++m_episodes[static_cast<std::size_t>(kind)]; }
    void countHostileAnswer(const std::string& reason) { ++m_hostileAnswers[reason]; }
    void countStall() { ++m_stalls; }
    void roomCreated(HonestRoom& room);
    Clock::time_point deadline() const { return m_deadline; }

private:
    // Calls next after the time on the phases' timer, unless it is cancelled.
    void after(Clock::duration time, void (Chaos::*next)());
    // Every seat's count of fresh states starts again.
    void countStatesAfresh();
    void setup();
    void checkSetup();
    void play();
    void killAndRestart(int remaining);
    void restart();
    void finish();
    void checkFinished();
    void finalCheck();
    void checkFinal();
    void done();
    void watch();
    void verify();
    void report();

    Options m_options;
    Failures m_failures;
    asio::io_context m_io;
    ServerUnderTest m_server;
    asio::steady_timer m_timer;
    asio::steady_timer m_tick;
    Phase m_phase = Phase::Setup;
    std::uint64_t m_random;
    bool m_serverUp = false;
    std::vector<std::unique_ptr<HonestRoom>> m_rooms;
    std::vector<std::shared_ptr<Hostile>> m_hostile;
    std::array<long long, static_cast<std::size_t>(HostileKind::Count)> m_episodes{};
    std::map<std::string, long long> m_hostileAnswers;
    long long m_stalls = 0;
    Clock::time_point m_phaseStart;
    Clock::time_point m_deadline;
    Clock::time_point m_playEnd;
};

Seat::Seat(Chaos& chaos, HonestRoom& room, int number)
    : m_chaos(chaos), m_room(room), m_number(number), m_retry(chaos.io()), m_think(chaos.io())
{
}

void Seat::connect()
{
    if (m_stopped || m_chaos.phase() == Phase::Done || Clock::now() > m_chaos.deadline()) {
        return;
    }
    // At most one attempt every 100 ms, and a bounded number of them.
    if (++m_attempts > 100000) {
        m_chaos.failures().add(where() + " gave up reconnecting");
        return;
    }
    m_joined = false;
    auto link = std::make_shared<Link>(m_chaos.io());
    m_link = link;
    openLink(link, m_chaos.port(), [this, link](bool good) {
        if (link != m_link || m_stopped) {
            link->abandon();
            return;
        }
        if (!good) {
            return lost();
        }
        read(link);
        Json message = {{"v", 1}};
        if (!m_token.empty()) {
            message.update({{"type", "resume"}, {"room", m_room.code}, {"token", m_token}});
        } else if (m_number == 1) {
            message.update({{"type", "create"}, {"name", "Seat 1"}, {"seats", m_room.seatCount}});
        } else {
            message.update({{"type", "join"}, {"room", m_room.code},
                            {"name", "Seat " + std::to_string(m_number)}});
        }
        m_lastMove = message.dump();
        sendOn(link, m_lastMove);
    });
}

void Seat::lost()
{
    if (m_link) {
        m_link->abandon();
    }
    m_joined = false;
    m_think.cancel();
    m_thinking = false;
    if (m_stopped) {
        return;
    }
    m_retry.expires_after(100ms);
    m_retry.async_wait([this](beast::error_code error) {
        if (!error) {
            connect();
        }
    });
}

void Seat::read(const std::shared_ptr<Link>& link)
{
    link->ws.async_read(link->buffer, [this, link](beast::error_code error, std::size_t) {
        if (link != m_link || m_stopped) {
            return;
        }
        if (error || link->dead) {
            return lost();
        }
        std::string text = beast::buffers_to_string(link->buffer.data());
        link->buffer.consume(link->buffer.size());
        onMessage(text);
        if (link == m_link && link->open) {
            read(link);
        }
    });
}

void Seat::onMessage(const std::string& text)
{
    const std::string where = this->where();
    Json message = Json::parse(text, nullptr, false);
    if (!message.is_object() || !message.contains("type") || !message["type"].is_string()) {
        m_chaos.failures().add(where + ": not a message from the server: " + text.substr(0, 200));
        return;
    }
    const std::string type = message["type"];
    if (type == "joined") {
        int seat = message.value("seat", 0);
        if (m_token.empty() && seat != m_number) {
            m_chaos.failures().add(where + ": joined as seat " + std::to_string(seat));
        }
        if (!m_token.empty() && message.value("token", std::string()) != m_token) {
            m_chaos.failures().add(where + ": resumed with another token");
        }
        m_token = message.value("token", std::string());
        m_joined = true;
        // A move that was under way when the connection was lost may never
        // have arrived: the latest state decides again.
        m_actedOn = Key{};
        if (m_number == 1 && m_room.code.empty()) {
            m_room.code = message.value("room", std::string());
            m_chaos.roomCreated(m_room);
        }
        return;
    }
    if (type == "refused") {
        std::string reason = message.value("reason", std::string("?"));
        if (reason == "rate-limited") {
            // The move goes again a little later, unless a state came first.
            std::string again = m_lastMove;
            m_think.expires_after(200ms);
            m_thinking = true;
            m_think.async_wait([this, again](beast::error_code error) {
                m_thinking = false;
                if (!error && m_link && m_joined) {
                    sendOn(m_link, again);
                }
            });
            return;
        }
        m_chaos.failures().add(where + ": an honest message was refused (" + reason + "): " +
                               m_lastMove.substr(0, 200));
        return;
    }
    if (type == "state") {
        return onState(message);
    }
    m_chaos.failures().add(where + ": unknown message " + text.substr(0, 200));
}

void Seat::onState(const Json& state)
{
    const std::string where = this->where();
    ++m_states;
    ++m_freshStates;
    Key key{state.value("game", -1LL), state.value("seq", -1LL)};
    if (!state.value("started", false)) {
        // While seats are free the room has no moves to compare; the states
        // differ only by who has joined.
        m_last = state;
        return;
    }
    if (key < m_lastKey) {
        m_chaos.failures().add(where + ": saw " + keyText(key) + " after " + keyText(m_lastKey) +
                               ": a move it had seen was lost");
    }
    Json content = state;
    content.erase("seats");
    content.erase("event");
    std::string text = content.dump();
    auto [entry, inserted] = m_room.history.emplace(key, text);
    if (!inserted && entry->second != text) {
        m_chaos.failures().add(where + ": two different states for " + keyText(key) + ":\n  " +
                               entry->second + "\n  " + text);
    }
    bool wasEnded = !m_last.is_null() && !m_last["result"].is_null() && m_lastKey == key;
    m_last = std::move(content);
    m_lastKey = key;
    if (!m_last["result"].is_null() && !wasEnded && m_number == 1) {
        ++m_room.gamesEnded;
    }
    bool ended = !m_last["result"].is_null();
    bool mine = ended ? m_number == 1 && m_chaos.phase() == Phase::Play
                      : m_last.value("started", false) && m_last.value("currentPlayer", 0) == m_number;
    if (!mine || key == m_actedOn || m_thinking) {
        return;
    }
    m_thinking = true;
    m_think.expires_after(std::chrono::milliseconds(between(m_room.random, 5, 40)));
    m_think.async_wait([this](beast::error_code error) {
        m_thinking = false;
        if (!error) {
            act();
        }
    });
}

void Seat::act()
{
    if (!m_link || !m_joined || m_stopped || m_last.is_null()) {
        return;
    }
    Key key = m_lastKey;
    if (key == m_actedOn) {
        return;
    }
    auto move = [&](Json message) {
        message["v"] = 1;
        m_actedOn = key;
        m_lastMove = message.dump();
        sendOn(m_link, m_lastMove);
    };
    if (!m_last["result"].is_null()) {
        if (m_number == 1 && m_chaos.phase() == Phase::Play) {
            move({{"type", "newGame"}});
        }
        return;
    }
    if (!m_last.value("started", false) || m_last.value("currentPlayer", 0) != m_number) {
        return;
    }
    if (m_last.value("rollEnabled", false)) {
        if (m_last.value("rollCount", 0) == 1 && !m_heldThisTurn) {
            m_heldThisTurn = true;
            if (between(m_room.random, 0, 1) == 0) {
                return move({{"type", "hold"}, {"die", between(m_room.random, 1, 5)}});
            }
        }
        return move({{"type", "roll"}});
    }
    if (m_last.value("scoreListEnabled", false)) {
        if (int row = firstFreeRow(m_last["marks"], m_number); row >= 0) {
            m_heldThisTurn = false;
            return move({{"type", "choose"}, {"row", row}});
        }
    }
    // Nothing enabled on its turn: the room stalls, which the end's check
    // finds as a game that did not end.
    m_chaos.countStall();
}

Hostile::Hostile(Chaos& chaos, HostileKind kind, std::uint64_t seed)
    : m_chaos(chaos), m_kind(kind), m_random(seed), m_timer(chaos.io()), m_limit(chaos.io())
{
}

void Hostile::next()
{
    if (m_stopped || m_chaos.phase() != Phase::Play || ++m_episodes > 100000) {
        return;
    }
    m_timer.expires_after(std::chrono::milliseconds(between(m_random, 10, 80)));
    m_timer.async_wait([self = shared_from_this()](beast::error_code error) {
        if (!error) {
            self->episode();
        }
    });
}

void Hostile::episode()
{
    if (m_stopped || m_chaos.phase() != Phase::Play) {
        return;
    }
    m_inEpisode = true;
    m_chaos.countEpisode(m_kind);
    // No episode lasts longer than 5 s, but for a slow reader's: the states
    // for it need a minute to fill the kernel's buffers.
    m_limit.expires_after(m_kind == HostileKind::SlowReader ? 60s : 5s);
    m_limit.async_wait([self = shared_from_this()](beast::error_code error) {
        if (!error) {
            self->finished();
        }
    });
    switch (m_kind) {
    case HostileKind::Garbage: return garbage();
    case HostileKind::BadHttp: return badHttp();
    case HostileKind::Vanish: return vanish();
    case HostileKind::Flood: return flood();
    case HostileKind::Intruder: return intruder();
    case HostileKind::SlowReader: return slowReader();
    case HostileKind::Deaf: return deaf();
    case HostileKind::Count: break;
    }
    finished();
}

void Hostile::endEpisode()
{
    for (auto* link : {&m_link, &m_second}) {
        if (*link) {
            (*link)->abandon();
            link->reset();
        }
    }
    if (m_raw) {
        beast::error_code ignored;
        m_raw->close(ignored);
        m_raw.reset();
    }
}

void Hostile::finished()
{
    if (!m_inEpisode) {
        return;
    }
    m_inEpisode = false;
    m_limit.cancel();
    // A client that does not read is cut off by the server once too much
    // waits for it; the count shows that the episode got that far.
    bool deaf = m_kind == HostileKind::Deaf ? m_link && m_link->dead
                                            : m_kind == HostileKind::SlowReader && m_second &&
                                                  m_second->dead;
    if (deaf) {
        m_chaos.countHostileAnswer("(cut off for not reading)");
    }
    endEpisode();
    next();
}

// Reads and notes every answer until the server closes the connection, then
// ends the episode.
void Hostile::drain(const std::shared_ptr<Link>& link)
{
    link->ws.async_read(link->buffer, [self = shared_from_this(), link](beast::error_code error,
                                                                        std::size_t) {
        if (link->dead) {
            return;
        }
        if (error) {
            return self->finished();
        }
        Json answer = Json::parse(beast::buffers_to_string(link->buffer.data()), nullptr, false);
        link->buffer.consume(link->buffer.size());
        if (answer.is_object()) {
            self->m_chaos.countHostileAnswer(answer.value("reason", answer.value("type", "?")));
        }
        self->drain(link);
    });
}

// Opens a WebSocket for the episode, as m_link, and hands it to opened once
// its handshake is over; the episode ends when it fails.
void Hostile::openEpisodeLink(std::function<void(const std::shared_ptr<Link>&)> opened,
                              int receiveBuffer)
{
    auto link = std::make_shared<Link>(m_chaos.io());
    m_link = link;
    openLink(
        link, m_chaos.port(),
        [self = shared_from_this(), link, opened = std::move(opened)](bool good) {
            if (!good || link->dead) {
                return self->finished();
            }
            opened(link);
        },
        receiveBuffer);
}

// Opens a plain TCP connection for the episode, as m_raw, and hands it to
// connected; the episode ends when it fails.
void Hostile::openRaw(std::function<void(const std::shared_ptr<tcp::socket>&)> connected)
{
    auto socket = std::make_shared<tcp::socket>(m_chaos.io());
    m_raw = socket;
    socket->async_connect(loopback(m_chaos.port()), [self = shared_from_this(), socket,
                                                     connected = std::move(connected)](
                                                        beast::error_code error) {
        if (error || self->m_raw != socket) {
            return self->finished();
        }
        connected(socket);
    });
}

// Ends the episode after the time, unless it ended before.
void Hostile::finishAfter(Clock::duration time)
{
    m_timer.expires_after(time);
    m_timer.async_wait([self = shared_from_this()](beast::error_code error) {
        if (!error) {
            self->finished();
        }
    });
}

void Hostile::garbage()
{
    openEpisodeLink([this](const std::shared_ptr<Link>& link) {
        drain(link);
        int what = between(m_random, 0, 7);
        std::string text;
        bool binary = false;
        switch (what) {
        case 0: text = "{not json"; break;
        case 1: text = R"({"v":1,"type":"roll"})"; binary = true; break;
        case 2: text = "[]"; break;
        case 3: text = R"({"v":2,"type":"create","name":"X","seats":2})"; break;
        case 4: text = std::string(4097, '{'); break;
        case 5: text = std::string(1 << 20, 'x'); break;
        case 6: text = "\xff\xfe\xfd not UTF-8"; break;
        default: text = R"({"v":1,"type":"create","name":"\u0007","seats":7})"; break;
        }
        // The answers are read for a second at most, unless the server
        // closes first.
        finishAfter(1s);
        // Some episodes send several frames at once before reading.
        link->binary = binary;
        int count = between(m_random, 1, 3);
        for (int i = 0; i < count; ++i) {
            sendOn(link, text);
        }
    });
}

void Hostile::badHttp()
{
    openRaw([this](const std::shared_ptr<tcp::socket>& socket) {
        static const std::array<std::string, 7> requests = {
            std::string("\x16\x03\x01\x02\x00 hello\r\n\r\n"),
            "GET / HTTP/1.1\r\nHost: x\r\n" + std::string(20000, 'a') + "\r\n\r\n",
            std::string("NONSENSE\r\n\r\n"),
            std::string("GET /play HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n"
                        "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                        "Sec-WebSocket-Key: ???\r\n\r\n"),
            std::string("GET /elsewhere HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n"
                        "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"),
            std::string("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\nabc"),
            std::string("GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"),
        };
        auto request = std::make_shared<std::string>(requests[static_cast<std::size_t>(
            between(m_random, 0, static_cast<int>(requests.size()) - 1))]);
        asio::async_write(*socket, asio::buffer(*request),
                          [self = shared_from_this(), socket, request](beast::error_code error,
                                                                       std::size_t) {
                              if (error || self->m_raw != socket) {
                                  return self->finished();
                              }
                              self->readRaw(socket, std::make_shared<std::array<char, 4096>>());
                          });
    });
}

// Reads the answer until the server closes, then ends the episode.
void Hostile::readRaw(const std::shared_ptr<tcp::socket>& socket,
                      const std::shared_ptr<std::array<char, 4096>>& buffer)
{
    socket->async_read_some(asio::buffer(*buffer), [self = shared_from_this(), socket,
                                                    buffer](beast::error_code error, std::size_t) {
        if (error || self->m_raw != socket) {
            return self->finished();
        }
        self->readRaw(socket, buffer);
    });
}

void Hostile::vanish()
{
    int how = between(m_random, 0, 3);
    if (how <= 1) {
        // A bare connection, or one that sends half a request, then goes.
        openRaw([this, how](const std::shared_ptr<tcp::socket>& socket) {
            if (how == 1) {
                static const std::string half = "GET /play HTTP/1.1\r\nHost: 127.0.0.1\r\nUpg";
                beast::error_code ignored;
                socket->write_some(asio::buffer(half), ignored);
            }
            finished();
        });
        return;
    }
    // A WebSocket that takes a seat in a room of its own, or asks for one,
    // and is then cut off without a closing handshake.
    openEpisodeLink([this, how](const std::shared_ptr<Link>& link) {
        sendOn(link, how == 2 ? R"({"v":1,"type":"create","name":"Ghost","seats":3})"
                              : R"({"v":1,"type":"roll"})");
        finishAfter(std::chrono::milliseconds(between(m_random, 0, 50)));
    });
}

void Hostile::flood()
{
    openEpisodeLink([this](const std::shared_ptr<Link>& link) {
        drain(link);
        sendOn(link, R"({"v":1,"type":"create","name":"Flood","seats":2})");
        for (int i = 0; i < 200; ++i) {
            sendOn(link, i % 2 ? R"({"v":1,"type":"roll"})" : R"({"v":1,"type":"hold","die":3})");
        }
        // The answers are read for a while, then the episode ends.
        finishAfter(1500ms);
    });
}

void Hostile::intruder()
{
    // Asks for a seat in an honest room: with a token that is not a seat's,
    // by joining a full room, or by a room code that is nobody's.
    const auto& rooms = m_chaos.rooms();
    std::string code = rooms.empty() ? std::string("0000000000000")
                                     : rooms[static_cast<std::size_t>(between(m_random, 0, static_cast<int>(rooms.size()) - 1))]->code;
    int how = between(m_random, 0, 2);
    Json message = {{"v", 1}};
    if (how == 0) {
        char token[33];
        std::snprintf(token, sizeof token, "%016llx%016llx",
                      static_cast<unsigned long long>(splitmix64(m_random)),
                      static_cast<unsigned long long>(splitmix64(m_random)));
        message.update({{"type", "resume"}, {"room", code}, {"token", token}});
    } else if (how == 1) {
        message.update({{"type", "join"}, {"room", code}, {"name", "Intruder"}});
    } else {
        message.update({{"type", "join"}, {"room", "99" + code.substr(std::min<std::size_t>(2, code.size()))},
                        {"name", "Intruder"}});
    }
    openEpisodeLink([this, text = message.dump()](const std::shared_ptr<Link>& link) {
        drain(link);
        sendOn(link, text);
        sendOn(link, R"({"v":1,"type":"roll"})");
        finishAfter(500ms);
    });
}

// A room of two: the pilot (seat 1) reads every state and moves for both
// seats; seat 2 is a connection with a small receive buffer that writes its
// moves and never reads, so that the states for it pile up at the server.
void Hostile::slowReader()
{
    openEpisodeLink([this](const std::shared_ptr<Link>& pilot) {
        sendOn(pilot, R"({"v":1,"type":"create","name":"Pilot","seats":2})");
        pilotRead();
    });
}

void Hostile::pilotRead()
{
    auto pilot = m_link;
    if (!pilot) {
        return;
    }
    pilot->ws.async_read(pilot->buffer, [self = shared_from_this(), pilot](beast::error_code error,
                                                                           std::size_t) {
        if (pilot->dead || self->m_link != pilot) {
            return;
        }
        if (error) {
            return self->finished();
        }
        Json message = Json::parse(beast::buffers_to_string(pilot->buffer.data()), nullptr, false);
        pilot->buffer.consume(pilot->buffer.size());
        if (!message.is_object()) {
            return self->pilotRead();
        }
        std::string type = message.value("type", std::string());
        if (type == "joined" && !self->m_second) {
            auto deaf = std::make_shared<Link>(self->m_chaos.io());
            self->m_second = deaf;
            std::string join = Json{{"v", 1}, {"type", "join"}, {"room", message.value("room", "")},
                                    {"name", "Deaf"}}
                                   .dump();
            openLink(
                deaf, self->m_chaos.port(),
                [deaf, join](bool good) {
                    if (good && !deaf->dead) {
                        sendOn(deaf, join);
                    }
                },
                4096);
        } else if (type == "state" && message["result"].is_null() &&
                   message.value("started", false)) {
            int seat = message.value("currentPlayer", 0);
            std::shared_ptr<Link> mover = seat == 1 ? pilot : self->m_second;
            std::string move;
            if (message.value("rollEnabled", false)) {
                move = R"({"v":1,"type":"roll"})";
            } else if (message.value("scoreListEnabled", false) && seat >= 1) {
                if (int row = firstFreeRow(message["marks"], seat); row >= 0) {
                    move = R"({"v":1,"type":"choose","row":)" + std::to_string(row) + "}";
                }
            }
            if (mover && !move.empty()) {
                // Within the rate limit, so that the room goes on and the
                // states for the seat that does not read keep coming.
                self->m_timer.expires_after(25ms);
                self->m_timer.async_wait([mover, move](beast::error_code error) {
                    if (!error) {
                        sendOn(mover, move);
                    }
                });
            }
        } else if (type == "state" && !message["result"].is_null()) {
            sendOn(pilot, R"({"v":1,"type":"newGame"})");
        }
        self->pilotRead();
    });
}

// Sends many small frames that are each refused, and never reads a refusal.
void Hostile::deaf()
{
    openEpisodeLink(
        [](const std::shared_ptr<Link>& link) {
            // Far more refusals than the kernel's buffers hold, so that they
            // wait at the server.
            for (int i = 0; i < 60000; ++i) {
                sendOn(link, "?");
            }
        },
        4096);
}

void Chaos::roomCreated(HonestRoom& room)
{
    for (auto& seat : room.seats) {
        if (seat->number() > 1) {
            seat->connect();
        }
    }
}

int Chaos::run()
{
    if (!m_server.prepare() || !m_server.start()) {
        m_failures.add("the server could not be started");
        report();
        return 1;
    }
    m_serverUp = true;
    std::fprintf(stderr, "%s: the server listens on port %d\n", ProgramName, m_server.port());
    setup();
    watch();
    m_io.run();
    report();
    return m_failures.empty() ? 0 : 1;
}

void Chaos::after(Clock::duration time, void (Chaos::*next)())
{
    m_timer.expires_after(time);
    m_timer.async_wait([this, next](beast::error_code error) {
        if (!error) {
            (this->*next)();
        }
    });
}

// Checks every 50 ms that the server has not ended by itself.
void Chaos::watch()
{
    m_tick.expires_after(50ms);
    m_tick.async_wait([this](beast::error_code error) {
        if (error || m_phase == Phase::Done) {
            return;
        }
        if (m_serverUp && !m_server.alive()) {
            // A crash is a failure; the run goes on with a new server to
            // see what else happens.
            m_serverUp = false;
            restart();
        }
        watch();
    });
}

void Chaos::setup()
{
    m_phase = Phase::Setup;
    m_phaseStart = Clock::now();
    m_deadline = m_phaseStart + 60s;
    for (int i = 0; i < m_options.rooms; ++i) {
        auto room = std::make_unique<HonestRoom>();
        room->index = i;
        room->seatCount = 2 + i % 3;
        room->random = splitmix64(m_random);
        for (int seat = 1; seat <= room->seatCount; ++seat) {
            room->seats.push_back(std::make_unique<Seat>(*this, *room, seat));
        }
        m_rooms.push_back(std::move(room));
    }
    for (auto& room : m_rooms) {
        room->seats[0]->connect();
    }
    checkSetup();
}

void Chaos::checkSetup()
{
    bool ready = true;
    for (auto& room : m_rooms) {
        for (auto& seat : room->seats) {
            ready = ready && seat->seated() && seat->lastKey().game >= 1 &&
                    seat->last().value("started", false);
        }
    }
    if (ready) {
        return play();
    }
    if (Clock::now() > m_phaseStart + 60s) {
        m_failures.add("the honest rooms were not all seated within 60 s");
        return done();
    }
    after(50ms, &Chaos::checkSetup);
}

void Chaos::play()
{
    m_phase = Phase::Play;
    m_phaseStart = Clock::now();
    m_playEnd = m_phaseStart + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(m_options.seconds));
    m_deadline = m_playEnd + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(m_options.finishSeconds + 60));
    std::fprintf(stderr, "%s: %d honest rooms seated; playing for %g s with %d kills\n",
                 ProgramName, m_options.rooms, m_options.seconds, m_options.kills);
    // The honest seats start: each acts on its latest state.
    countStatesAfresh();
    std::vector<HostileKind> kinds = {HostileKind::Garbage, HostileKind::BadHttp,
                                      HostileKind::Vanish, HostileKind::Flood,
                                      HostileKind::Intruder};
    if (m_options.slowReaders) {
        kinds.push_back(HostileKind::SlowReader);
        kinds.push_back(HostileKind::Deaf);
    }
    for (int i = 0; i < m_options.hostile; ++i) {
        m_hostile.push_back(std::make_shared<Hostile>(
            *this, kinds[static_cast<std::size_t>(i) % kinds.size()], splitmix64(m_random)));
        m_hostile.back()->start();
    }
    killAndRestart(m_options.kills);
}

// The kills fall at equal spaces over the play time; after the last, the
// play time runs out.
void Chaos::killAndRestart(int remaining)
{
    auto left = m_playEnd - Clock::now();
    if (remaining <= 0) {
        return after(left, &Chaos::finish);
    }
    m_timer.expires_after(left / (remaining + 1));
    m_timer.async_wait([this, remaining](beast::error_code error) {
        if (error) {
            return;
        }
        m_server.killHard();
        m_serverUp = false;
        // The clients find the port closed for a moment before it opens.
        m_timer.expires_after(std::chrono::milliseconds(between(m_random, 50, 400)));
        m_timer.async_wait([this, remaining](beast::error_code error) {
            if (error) {
                return;
            }
            restart();
            killAndRestart(remaining - 1);
        });
    });
}

void Chaos::countStatesAfresh()
{
    for (auto& room : m_rooms) {
        for (auto& seat : room->seats) {
            seat->serverStarted();
        }
    }
}

void Chaos::restart()
{
    countStatesAfresh();
    m_serverUp = m_server.start();
    if (!m_serverUp) {
        m_failures.add("the server did not start again on its database");
        done();
    }
}

void Chaos::finish()
{
    m_phase = Phase::Finish;
    m_phaseStart = Clock::now();
    for (auto& hostile : m_hostile) {
        hostile->stop();
    }
    std::fprintf(stderr, "%s: play time over; the running games go on to their end\n", ProgramName);
    checkFinished();
}

void Chaos::checkFinished()
{
    // A room has finished when every seat's latest state is the same ended
    // game.
    bool all = true;
    for (auto& room : m_rooms) {
        const Seat& first = *room->seats[0];
        for (auto& seat : room->seats) {
            all = all && seat->connected() && !seat->last().is_null() &&
                  !seat->last()["result"].is_null() && seat->lastKey() == first.lastKey();
        }
    }
    if (all) {
        return finalCheck();
    }
    if (Clock::now() > m_phaseStart + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(m_options.finishSeconds))) {
        for (auto& room : m_rooms) {
            for (auto& seat : room->seats) {
                if (seat->last().is_null() || seat->last()["result"].is_null()) {
                    m_failures.add(seat->where() + ": the game did not end in time; last " +
                                   keyText(seat->lastKey()) +
                                   (seat->connected() ? "" : ", not connected"));
                }
            }
        }
        return finalCheck();
    }
    after(100ms, &Chaos::checkFinished);
}

// One more kill once the games have ended: every seat resumes and must be
// shown its room as it last saw it.
void Chaos::finalCheck()
{
    m_phase = Phase::Final;
    m_phaseStart = Clock::now();
    m_server.killHard();
    m_serverUp = false;
    restart();
    checkFinal();
}

void Chaos::checkFinal()
{
    bool all = true;
    for (auto& room : m_rooms) {
        for (auto& seat : room->seats) {
            all = all && seat->connected() && seat->freshStates() > 0;
        }
    }
    if (all || Clock::now() > m_phaseStart + 30s) {
        if (!all) {
            m_failures.add("not every seat was back within 30 s of the last restart");
        }
        return done();
    }
    after(50ms, &Chaos::checkFinal);
}

void Chaos::done()
{
    if (m_phase == Phase::Done) {
        return;
    }
    m_phase = Phase::Done;
    verify();
    for (auto& hostile : m_hostile) {
        hostile->stop();
    }
    for (auto& room : m_rooms) {
        for (auto& seat : room->seats) {
            seat->stop();
        }
    }
    m_timer.cancel();
    m_tick.cancel();
    if (m_serverUp) {
        m_server.stop();
        m_serverUp = false;
    }
    // Whatever is left (closing handshakes) gets a moment, then the loop
    // ends.
    m_timer.expires_after(200ms);
    m_timer.async_wait([this](beast::error_code) { m_io.stop(); });
}

// Every seat of a room ends with the same ended game.
void Chaos::verify()
{
    for (auto& room : m_rooms) {
        const Seat& first = *room->seats[0];
        for (auto& seat : room->seats) {
            const std::string where = seat->where();
            if (seat->last().is_null() || seat->last()["result"].is_null()) {
                m_failures.add(where + ": its last state is no ended game");
            } else if (seat->last() != first.last()) {
                m_failures.add(where + ": its last state differs from seat 1's:\n  " +
                               seat->last().dump() + "\n  " + first.last().dump());
            }
        }
        if (room->gamesEnded == 0) {
            m_failures.add("room " + std::to_string(room->index) + ": no game ended");
        }
    }
}

void Chaos::report()
{
    long long games = 0;
    long long states = 0;
    long long keys = 0;
    for (auto& room : m_rooms) {
        games += room->gamesEnded;
        keys += static_cast<long long>(room->history.size());
        for (auto& seat : room->seats) {
            states += seat->states();
        }
    }
    std::printf("honest rooms:    %zu, %lld games ended, %lld distinct states, %lld states received\n",
                m_rooms.size(), games, keys, states);
    std::printf("server:          %d starts, %d SIGKILLs, %d deaths not ours\n", m_server.starts(),
                m_server.kills(), m_server.crashes());
    std::printf("stalls:          %lld states gave the seat to move nothing to do\n", m_stalls);
    std::printf("hostile:        ");
    for (std::size_t i = 0; i < m_episodes.size(); ++i) {
        if (m_episodes[i] > 0) {
            std::printf(" %s %lld;", kindName(static_cast<HostileKind>(i)), m_episodes[i]);
        }
    }
    std::printf("\nanswers to them:");
    for (const auto& [reason, count] : m_hostileAnswers) {
        std::printf(" %s %lld;", reason.c_str(), count);
    }
    std::printf("\n%s\n", m_failures.empty() ? "passed"
                                             : ("FAILED: " + std::to_string(m_failures.size()) +
                                                " failure(s), the first ones above")
                                                   .c_str());
}

} // namespace

int main(int argc, char** argv)
{
    std::optional<Options> options = parseOptions(argc, argv);
    if (!options) {
        return 2;
    }
    // Every honest seat, every hostile client and every server socket is a
    // file descriptor.
    RaiseFileLimit();
    std::signal(SIGPIPE, SIG_IGN);
    Chaos chaos(*options);
    return chaos.run();
}
