// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// tumblevale-server: the online game's server. See docs/online-server.md.

#include "server/FileLimit.h"
#include "server/Log.h"
#include "server/NetworkServer.h"
#include "server/OpenStore.h"
#include "server/PostgresRoomStore.h"
#include "server/RoomService.h"
#include "server/SqliteRoomStore.h"
#include "server/StaticSite.h"
#include "server/StoreWriter.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/signal_set.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <csignal>

namespace {

// Printed to standard output by parse on --help or -h, after which main returns 0 without opening
// anything.
constexpr const char* Usage = R"(Usage: tumblevale-server [OPTION]...
Serves the Tumblevale site and its online game (WebSocket at /play) on one port.

  --address ADDRESS        the IP address to listen on (default 127.0.0.1)
  --port N                 the port (default 8080; 0 takes a free one)
  --database PATH|URI      where the rooms are kept: the path of an SQLite file
                           (default tumblevale-online.sqlite), or a PostgreSQL
                           connection URI, postgresql://USER@HOST:PORT/DATABASE
                           (postgres:// too), for a database several servers share
  --site DIR               the site's folder, as scripts/web_build.sh makes it
                           (default: none; only the WebSocket is served)
  --room-idle-hours H      remove rooms idle longer than this (default 24)
  --unused-room-hours H    remove rooms that only their creator entered and
                           nobody played in sooner: after this (default 1)
  --rooms-per-address N    rooms one client address may create in an hour
                           (default 100; 0 for no limit)
  --max-rooms N            rooms at once (default 10000)
  --max-connections N      connections at once (default 10000)
  --rate R                 messages a second each connection may send on average (default 20)
  --burst B                messages a connection may send at once (default 40)
  --max-connections-per-address N
                           connections at once from one client address (default 256)
  --trusted-proxy ADDRESS  a reverse proxy's IP address, whose X-Forwarded-For header
                           names the client; may be given more than once (default: none)
  --log-level LEVEL        error, warn, info or debug (default info)
  --metrics-address ADDRESS
                           the IP address of the operator's port (default 127.0.0.1)
  --metrics-port N         the operator's port, for /healthz and /metrics
                           (default: none; 0 takes a free one)
  --sync normal|full       SQLite's synchronous setting (default normal: a commit
                           survives the server's crash; full: also the machine's)
  --remove-room CODE       remove the room from the database and exit (for a
                           room the start set aside as damaged)
  --copy-store FROM TO     copy every room, as it is, from one store to another
                           (each an SQLite path or a PostgreSQL URI; TO must hold
                           none of FROM's rooms), print how many rooms and moves,
                           and exit; stop the servers that use FROM first
  --help                   show this and exit

On start it prints "listening on http://ADDRESS:PORT/", after
"metrics on http://ADDRESS:PORT/" when there is an operator's port. Its log
goes to standard error. A database it cannot read or reach, or one of a newer
server's version, ends it with exit status 1. The server makes the tables of an
empty database and upgrades an older server's in place.
)";

// Defaults that parse overwrites option by option; a value given twice keeps the last, except
// --trusted-proxy, which collects each one.
struct Options
{
    std::string address = "127.0.0.1";
    unsigned port = 8080;
    std::string database = "tumblevale-online.sqlite";
    std::string site;
    // Turned into whole seconds in main: 24 hours become 86400 seconds, and a value so small that
    // it rounds to 0 seconds becomes 1.
    double idleHours = 24;
    double unusedHours = 1;
    std::size_t roomsPerAddress = 100;
    std::string removeRoom;
    std::string copyFrom;
    std::string copyTo;
    std::size_t maxRooms = 10000;
    std::size_t maxConnections = 10000;
    double rate = 20;
    double burst = 40;
    bool fullSync = false;
    std::size_t maxConnectionsPerAddress = 256;
    std::vector<std::string> trustedProxies;
    std::string metricsAddress = "127.0.0.1";
    // parse accepts only 0 to 65535, so -1 stays the one value for which main opens no operator's
    // port.
    int metricsPort = -1; // none
};

// The error_code form of make_address reports a bad address as false instead of throwing.
bool isAddress(std::string_view text)
{
    boost::system::error_code ec;
    boost::asio::ip::make_address(std::string(text), ec);
    return !ec;
}

// The whole text must be read: "80x" stops at the x and fails, and a value too large for Number
// fails with result_out_of_range; for an unsigned Number, from_chars takes no sign, so "-1" fails
// too.
template <typename Number>
bool readNumber(std::string_view text, Number& value)
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// The explicit empty check is needed because strtod on "" ends at the start, which is then also
// the end of the copy; inf, nan, 0 and negatives are refused by the finite and positive tests.
bool readPositive(std::string_view text, double& value)
{
    // from_chars for floating point came late to libstdc++; strtod reads the
    // same numbers here.
    const std::string copy(text);
    char* end = nullptr;
    value = std::strtod(copy.c_str(), &end);
    return !copy.empty() && end == copy.c_str() + copy.size() && std::isfinite(value) && value > 0;
}

// 0 to go on, 1 for an error, 2 when --help was shown.
int parse(int argc, char** argv, Options& options)
{
    // Each option that takes values advances i past them, so the next turn starts at the next
    // option.
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(Usage, stdout);
            return 2;
        }
        // The one option with two values is handled before the common one-value path; an empty
        // FROM or TO is refused.
        if (option == "--copy-store") {
            if (i + 2 >= argc || argv[i + 1][0] == '\0' || argv[i + 2][0] == '\0') {
                std::fprintf(stderr, "tumblevale-server: --copy-store needs FROM and TO (see --help)\n");
                return 1;
            }
            options.copyFrom = argv[++i];
            options.copyTo = argv[++i];
            continue;
        }
        // Every other option, known or not, needs a following value, so an unknown option given
        // last is reported as needing a value.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "tumblevale-server: %s needs a value (see --help)\n", argv[i]);
            return 1;
        }
        // i now points at the value, which is why the messages below name the option as argv[i -
        // 1].
        const std::string_view value = argv[++i];
        bool good = true;
        if (option == "--address") {
            options.address = value;
        } else if (option == "--port") {
            // A port of 70000 reads as a number but fails the range check.
            good = readNumber(value, options.port) && options.port <= 65535;
        } else if (option == "--database") {
            options.database = value;
            good = !value.empty();
        } else if (option == "--site") {
            options.site = value;
        } else if (option == "--room-idle-hours") {
            good = readPositive(value, options.idleHours);
        } else if (option == "--unused-room-hours") {
            good = readPositive(value, options.unusedHours);
        } else if (option == "--rooms-per-address") {
            good = readNumber(value, options.roomsPerAddress);
        } else if (option == "--remove-room") {
            options.removeRoom = value;
            good = !value.empty();
        } else if (option == "--max-rooms") {
            good = readNumber(value, options.maxRooms) && options.maxRooms > 0;
        } else if (option == "--max-connections") {
            good = readNumber(value, options.maxConnections) && options.maxConnections > 0;
        } else if (option == "--rate") {
            good = readPositive(value, options.rate);
        } else if (option == "--burst") {
            // A burst below 1 is refused even when positive, so 0.5 fails.
            good = readPositive(value, options.burst) && options.burst >= 1;
        } else if (option == "--max-connections-per-address") {
            good = readNumber(value, options.maxConnectionsPerAddress) && options.maxConnectionsPerAddress > 0;
        } else if (option == "--trusted-proxy") {
            good = isAddress(value);
            // Appended even when not an address; parse then returns 1, so the list is never used.
            options.trustedProxies.emplace_back(value);
        } else if (option == "--log-level") {
            LogLevel level = LogLevel::Info;
            good = ParseLogLevel(value, level);
            // The level is set during parsing, so messages logged after parse already use it.
            SetLogLevel(level);
        } else if (option == "--metrics-address") {
            options.metricsAddress = value;
            good = isAddress(value);
        } else if (option == "--metrics-port") {
            good = readNumber(value, options.metricsPort) && options.metricsPort >= 0 &&
                   options.metricsPort <= 65535;
        } else if (option == "--sync") {
            good = value == "normal" || value == "full";
            // Any value other than normal or full fails; only "full" turns fullSync on.
            options.fullSync = value == "full";
        } else {
            std::fprintf(stderr, "tumblevale-server: unknown option %s (see --help)\n", argv[i - 1]);
            return 1;
        }
        if (!good) {
            std::fprintf(stderr, "tumblevale-server: %s does not take %s (see --help)\n",
                         argv[i - 1], argv[i]);
            return 1;
        }
    }
    return 0;
}

// The database as the log may show it: a URI without its password.
std::string shown(const std::string& database)
{
    // Anything that is not a PostgreSQL URI, such as an SQLite path, is shown as given.
    if (!PostgresRoomStore::isUri(database)) {
        return database;
    }
    const std::size_t scheme = database.find("://") + 3;
    const std::size_t at = database.find('@', scheme);
    const std::size_t colon = database.find(':', scheme);
    // Without "@", or when the first colon after the scheme comes after "@" (a port, with no
    // password), the URI has nothing to hide and stays as it is.
    if (at == std::string::npos || colon == std::string::npos || colon > at) {
        return database;
    }
    // USER:PASS@HOST becomes USER:***@HOST: the text up to and including the colon, then the
    // stars, then everything from "@" on.
    return database.substr(0, colon + 1) + "***" + database.substr(at);
}

// Claims the room before removing it, so that a room a running server holds is refused; only Owned
// goes on, every other claim ends with status 1.
int removeRoom(RoomStore& store, const Options& options)
{
    const std::string& code = options.removeRoom;
    StoredRoom room;
    std::string error;
    switch (store.claimRoom(code, room, error)) {
    case RoomStore::Claim::Owned:
        break;
    case RoomStore::Claim::Missing:
        LogError("no room " + code + " in " + shown(options.database));
        return 1;
    case RoomStore::Claim::Elsewhere:
        LogError("room " + code + " is held by a running server; stop it first");
        return 1;
    case RoomStore::Claim::Failed:
        LogError("cannot read room " + code + ": " + error);
        return 1;
    }
    std::string removeError;
    // The removal is one write committed as its own batch, straight on the store, since no writer
    // runs in this mode.
    if (!store.commit({RoomStore::removeRoomWrite(code)}, removeError)) {
        LogError("cannot remove room " + code + ": " + removeError);
        return 1;
    }
    // Only an SQLite store is checkpointed before exiting, since the check is a cast to that type.
    if (auto* sqlite = dynamic_cast<SqliteRoomStore*>(&store)) {
        sqlite->checkpoint(true);
    }
    std::printf("room %s removed from %s\n", code.c_str(), shown(options.database).c_str());
    return 0;
}

// Both stores are opened with the same --sync setting; the error string is shared, since each
// failure returns at once.
int copyStore(const Options& options)
{
    std::string error;
    const std::unique_ptr<RoomStore> from = OpenRoomStore(options.copyFrom, options.fullSync, error);
    if (!from) {
        LogError("cannot open the database " + shown(options.copyFrom) + ": " + error);
        return 1;
    }
    const std::unique_ptr<RoomStore> to = OpenRoomStore(options.copyTo, options.fullSync, error);
    if (!to) {
        LogError("cannot open the database " + shown(options.copyTo) + ": " + error);
        return 1;
    }
    StoreCopyCounts counts;
    if (!CopyRoomStore(*from, *to, counts, error)) {
        LogError("cannot copy " + shown(options.copyFrom) + " to " + shown(options.copyTo) + ": " + error);
        return 1;
    }
    std::printf("copied %zu rooms and %zu moves from %s to %s\n", counts.rooms, counts.moves,
                shown(options.copyFrom).c_str(), shown(options.copyTo).c_str());
    return 0;
}

} // namespace

// parse's 2 (help shown) becomes status 0 and its 1 (a bad command line) becomes status 2; every
// later failure returns 1.
int main(int argc, char** argv)
{
    Options options;
    if (const int parsed = parse(argc, argv, options)) {
        return parsed == 2 ? 0 : 2;
    }
    RaiseFileLimit();
    // A reader of the printed address that went away must not end the server.
    std::signal(SIGPIPE, SIG_IGN);

    StaticSite site;
    if (!options.site.empty()) {
        std::string error;
        // The site is read before the copy and removal modes, so a bad --site ends even those with
        // status 1.
        if (!site.load(options.site, error)) {
            std::fprintf(stderr, "tumblevale-server: %s\n", error.c_str());
            return 1;
        }
    }
    // Copying returns before --database is opened, so --database and --remove-room are not used
    // then.
    if (!options.copyFrom.empty()) {
        return copyStore(options);
    }
    std::string error;
    const std::unique_ptr<RoomStore> opened = OpenRoomStore(options.database, options.fullSync, error);
    if (!opened) {
        LogError("cannot open the database " + shown(options.database) + ": " + error);
        return 1;
    }
    RoomStore& store = *opened;
    // Removal works on the store alone, before any room is restored.
    if (!options.removeRoom.empty()) {
        return removeRoom(store, options);
    }
    ServiceLimits limits;
    limits.maxRooms = options.maxRooms;
    // With the default 24 hours, llround(24 * 3600) gives 86400 seconds.
    limits.idleSeconds = std::max<std::int64_t>(1, std::llround(options.idleHours * 3600));
    limits.unusedSeconds = std::max<std::int64_t>(1, std::llround(options.unusedHours * 3600));
    limits.roomsPerAddress = options.roomsPerAddress;
    // Rooms that no server holds grow old in the database itself.
    store.setIdleSeconds(limits.idleSeconds);
    RoomService service(store, limits);
    // A restore that fails ends the server before it listens; rooms set aside are only counted in
    // the log.
    if (!service.restore(error)) {
        LogError("cannot read the rooms from the database " + shown(options.database) + ": " + error);
        return 1;
    }
    LogInfo(std::to_string(service.roomCount()) + " rooms restored from " + shown(options.database) +
            (service.setAside().empty()
                 ? std::string()
                 : "; " + std::to_string(service.setAside().size()) + " set aside"));

    {
        // The hint of 1 matches the single thread, this one, that calls io.run below.
        boost::asio::io_context io(1);
        // From here on the store is the writer's: the serving thread hands
        // it batches and is handed back their results.
        const auto post = [&io](StoreWriter::Task task) { boost::asio::post(io, std::move(task)); };
        StoreWriter writer(store, StoreWriter::Mode::Threaded, post);
        // The service gets the same post as the writer, so its results and the writer's run on the
        // serving thread.
        service.setWriter(writer, post);
        NetworkLimits networkLimits;
        networkLimits.maxConnections = options.maxConnections;
        networkLimits.rate = options.rate;
        networkLimits.burst = options.burst;
        networkLimits.maxConnectionsPerAddress = options.maxConnectionsPerAddress;
        networkLimits.trustedProxies = options.trustedProxies;
        NetworkServer server(io, service, site, networkLimits);
        // /healthz then reports what the service says about reaching the store.
        server.setHealthCheck([&service] { return service.storeReachable(); });
        // The operator's port is opened only when --metrics-port was given; both casts fit, since
        // parse keeps each port within 65535.
        if (!server.listen(options.address, static_cast<unsigned short>(options.port), error) ||
            (options.metricsPort >= 0 &&
             !server.listenAdmin(options.metricsAddress, static_cast<unsigned short>(options.metricsPort),
                                 error))) {
            LogError(error);
            return 1;
        }
        // The handler stops the server, commits what the last turns changed, then stops io so that
        // io.run returns below.
        boost::asio::signal_set signals(io, SIGINT, SIGTERM);
        signals.async_wait([&](const boost::system::error_code& ec, int) {
            if (!ec) {
                server.stop();
                // What the last turns changed is committed before the end.
                service.flushNow();
                io.stop();
            }
        });
        // Started after the signal handler is in place, so an early SIGINT or SIGTERM still goes
        // through the orderly stop.
        server.start();
        LogInfo("site: " + (options.site.empty() ? std::string("none")
                                                 : std::to_string(site.fileCount()) + " file(s) from " + options.site));
        if (!server.adminUrl().empty()) {
            LogInfo("metrics on " + server.adminUrl());
            std::printf("metrics on %s\n", server.adminUrl().c_str());
        }
        LogInfo("listening on " + server.url());
        // Scripts read the address from standard output.
        std::printf("listening on %s\n", server.url().c_str());
        // Standard output is buffered when it is a pipe; without the flush a script waiting for
        // the address would not see it.
        std::fflush(stdout);
        // Blocks this thread, serving every connection and posted result, until the signal handler
        // calls io.stop.
        io.run();
        // Commits every batch still queued and joins the writer's threads before store, service
        // and io go out of scope.
        writer.shutdown();
    }
    return 0;
}
