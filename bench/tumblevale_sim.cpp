// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// tumblevale-sim: plays many whole games against the computer without a window
// and reports how the computer and an automatic human player score. The human
// side goes through the same turn sequence as a person at the window.
//
// The games are shared out over threads in small batches; every game has a
// random source of its own (see Simulation.h), so the figures for a given seed
// and number of games are the same on any number of threads.

#include "Simulation.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* ProgramName = "tumblevale-sim";
// More threads than this would only cost memory: no machine the game runs on
// has that many cores.
constexpr int MostJobs = 1024;
// Games a thread takes at a time: large enough that taking them costs nothing
// beside the games (a batch is a few milliseconds), small enough that the
// threads finish together and the progress line moves smoothly.
constexpr std::uint64_t BatchSize = 512;

struct Options
{
    long long games = 10000;
    unsigned long long seed = 1;
    bool stronger = false;
    int jobs = 1;
    bool json = false;
};

int defaultJobs()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(std::min<unsigned>(cores, MostJobs));
}

void printUsage(std::FILE* out)
{
    std::fprintf(out,
                 "usage: tumblevale-sim [--games N] [--seed S] [--jobs N] [--stronger] [--json]\n"
                 "  --games N   whole games to play against the computer (1 or more, default 10000)\n"
                 "  --seed S    seed of the dice, a whole number from 0 (default 1)\n"
                 "  --jobs N    threads that play the games (1 to %d, default: the number of\n"
                 "              cores, here %d); the results do not depend on it\n"
                 "  --stronger  play against the stronger computer instead of the ordinary one\n"
                 "  --json      print the results as one JSON object\n"
                 "  --help      print this text and stop\n"
                 "A value may also follow its option after '=' (--games=5000). Runs longer than\n"
                 "a second show their progress on standard error when that is a terminal.\n",
                 MostJobs, defaultJobs());
}

template <typename Number>
std::optional<Number> parseNumber(std::string_view text)
{
    Number value{};
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

// The outcome of reading the command line: the options, or the one line that
// says what is wrong with it.
struct Arguments
{
    Options options;
    bool help = false;
    std::string error;
};

Arguments parseArguments(int argc, char** argv)
{
    Arguments result;
    result.options.jobs = defaultJobs();

    // --help wins over anything else on the line, so it always works.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            result.help = true;
            return result;
        }
    }

    auto fail = [&result](std::string message) {
        result.error = std::move(message);
        return result;
    };

    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        std::optional<std::string_view> attached;
        if (const auto equals = argument.find('='); argument.starts_with("--") && equals != argument.npos) {
            attached = argument.substr(equals + 1);
            argument = argument.substr(0, equals);
        }

        if (argument == "--stronger" || argument == "--json") {
            if (attached) {
                return fail(std::string(argument) + " takes no value");
            }
            (argument == "--stronger" ? result.options.stronger : result.options.json) = true;
            continue;
        }
        if (argument != "--games" && argument != "--seed" && argument != "--jobs") {
            return fail("unknown option \"" + std::string(argv[i]) + "\" (see --help)");
        }

        std::string_view value;
        if (attached) {
            value = *attached;
        } else if (i + 1 < argc && !std::string_view(argv[i + 1]).starts_with("--")) {
            value = argv[++i];
        } else {
            return fail(std::string(argument) + " needs a value (see --help)");
        }
        const std::string quoted = "\"" + std::string(value) + "\"";

        if (argument == "--games") {
            const auto games = parseNumber<long long>(value);
            if (!games || *games < 1) {
                return fail("--games needs a whole number of games from 1 up, not " + quoted);
            }
            result.options.games = *games;
        } else if (argument == "--seed") {
            const auto seed = parseNumber<unsigned long long>(value);
            if (!seed) {
                return fail("--seed needs a whole number from 0 to "
                            + std::to_string(std::numeric_limits<unsigned long long>::max())
                            + ", not " + quoted);
            }
            result.options.seed = *seed;
        } else {
            const auto jobs = parseNumber<int>(value);
            if (!jobs || *jobs < 1 || *jobs > MostJobs) {
                return fail("--jobs needs a whole number of threads from 1 to "
                            + std::to_string(MostJobs) + ", not " + quoted);
            }
            result.options.jobs = *jobs;
        }
    }
    return result;
}

bool standardErrorIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) == 1;
#endif
}

std::string durationText(double seconds)
{
    const long long whole = static_cast<long long>(seconds + 0.5);
    if (whole < 60) {
        return std::to_string(whole) + " s";
    }
    if (whole < 3600) {
        return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
    }
    return std::to_string(whole / 3600) + " h " + std::to_string(whole % 3600 / 60) + " min";
}

// The progress line on standard error: games done, games per second and the
// time left, written over itself. It appears only once the run has taken a
// second, and it is redrawn at most ten times a second.
class ProgressLine
{
public:
    static constexpr auto FirstDraw = std::chrono::seconds(1);
    static constexpr auto Interval = std::chrono::milliseconds(100);

    ProgressLine(long long games, Clock::time_point started) : m_games(games), m_started(started) {}

    void draw(long long done, Clock::time_point now)
    {
        if (now - m_started < FirstDraw || (m_drawn && now - m_lastDraw < Interval)) {
            return;
        }
        const double seconds = std::chrono::duration<double>(now - m_started).count();
        const double rate = static_cast<double>(done) / seconds;
        const std::string left =
            rate > 0 ? durationText(static_cast<double>(m_games - done) / rate) : std::string("?");
        char line[160];
        const int percent = static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(m_games));
        const int length = std::snprintf(line, sizeof line, "%lld of %lld games (%d%%), %.0f games/s, %s left",
                                         done, m_games, percent, rate, left.c_str());
        const int shown = std::min(length, static_cast<int>(sizeof line) - 1);
        // Blanks cover whatever is left of a longer line before.
        std::fprintf(stderr, "\r%s%*s", line, std::max(0, m_width - shown), "");
        std::fflush(stderr);
        m_width = shown;
        m_drawn = true;
        m_lastDraw = now;
    }

    // Removes the line, so the results start on a clean line.
    void clear()
    {
        if (m_drawn) {
            std::fprintf(stderr, "\r%*s\r", m_width, "");
            std::fflush(stderr);
        }
    }

private:
    long long m_games;
    Clock::time_point m_started;
    Clock::time_point m_lastDraw;
    int m_width = 0;
    bool m_drawn = false;
};

struct RunResult
{
    simulation::Tally tally;
    double seconds = 0.0;
    // Never more than asked for, nor more than there are batches of games.
    std::size_t threads = 0;
};

// Plays every game of the run on the given number of threads. Each thread
// takes the next batch of game indexes until none are left and keeps its own
// counts; the counts are added in the order of the threads at the end.
RunResult playGames(const Options& options, bool showProgress)
{
    const auto games = static_cast<std::uint64_t>(options.games);
    const std::uint64_t batches = (games + BatchSize - 1) / BatchSize;
    const auto threads = static_cast<std::size_t>(std::min<std::uint64_t>(options.jobs, batches));

    std::vector<simulation::Tally> tallies(threads);
    std::atomic<std::uint64_t> nextBatch{0};
    std::atomic<long long> gamesDone{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t threadsFinished = 0;

    auto work = [&](std::size_t thread) {
        simulation::GamePlayer player(options.stronger);
        // Counted apart from the other threads' counts, which may share its
        // cache lines, and handed over once at the end.
        simulation::Tally tally;
        for (;;) {
            const std::uint64_t batch = nextBatch.fetch_add(1, std::memory_order_relaxed);
            if (batch >= batches) {
                break;
            }
            const std::uint64_t first = batch * BatchSize;
            const std::uint64_t end = std::min(games, first + BatchSize);
            player.play(options.seed, first, end, tally);
            gamesDone.fetch_add(static_cast<long long>(end - first), std::memory_order_relaxed);
        }
        tallies[thread] = std::move(tally);
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ++threadsFinished;
        }
        finished.notify_one();
    };

    const Clock::time_point started = Clock::now();
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (std::size_t thread = 0; thread < threads; ++thread) {
        try {
            workers.emplace_back(work, thread);
        } catch (const std::system_error& error) {
            // The threads already running take all the games between them, so
            // the results stay the same; with none, this thread plays them.
            std::fprintf(stderr, "%s: only %zu of %zu threads could be started (%s)\n", ProgramName,
                         workers.size(), threads, error.what());
            break;
        }
    }
    const std::size_t running = workers.size();
    if (running == 0) {
        work(0);
    } else if (showProgress) {
        ProgressLine progress(options.games, started);
        std::unique_lock<std::mutex> lock(mutex);
        while (!finished.wait_for(lock, ProgressLine::Interval,
                                  [&] { return threadsFinished == running; })) {
            progress.draw(gamesDone.load(std::memory_order_relaxed), Clock::now());
        }
        lock.unlock();
        progress.clear();
    }
    for (std::thread& worker : workers) {
        worker.join();
    }

    RunResult result;
    result.threads = std::max<std::size_t>(running, 1);
    result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    for (const simulation::Tally& tally : tallies) {
        result.tally.add(tally);
    }
    return result;
}

double share(long long part, long long whole)
{
    return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

double gamesPerSecond(const Options& options, const RunResult& run)
{
    return run.seconds > 0 ? static_cast<double>(options.games) / run.seconds : 0.0;
}

// The order the hands are listed in: best first, the rolled-again nothing last.
constexpr std::array<int, 8> HandOrder = {1, 2, 3, 4, 5, 6, 7, 0};

void printText(const Options& options, const RunResult& run)
{
    const simulation::Tally& tally = run.tally;
    const long long games = tally.games();
    std::printf("games: %lld against the %s computer, seed %llu\n", options.games,
                options.stronger ? "stronger" : "ordinary", options.seed);
    std::printf("computer total:  mean %.2f, spread %.2f, bonus in %.1f%% of games\n",
                tally.computerTotals.mean(), tally.computerTotals.deviation(),
                100.0 * share(tally.computerBonus, games));
    std::printf("automatic human: mean %.2f, spread %.2f, bonus in %.1f%% of games\n",
                tally.humanTotals.mean(), tally.humanTotals.deviation(),
                100.0 * share(tally.humanBonus, games));
    std::printf("results: computer %.1f%%, human %.1f%%, tie %.1f%%\n",
                100.0 * share(tally.computerWins, games), 100.0 * share(tally.humanWins, games),
                100.0 * share(tally.ties, games));

    const long long shown = tally.handsShown();
    std::printf("hands the computer showed (%lld):\n", shown);
    for (int code : HandOrder) {
        std::printf("  %-24s %6.2f%%\n", simulation::HandTitles[code],
                    100.0 * share(tally.hands[code], shown));
    }
    std::printf("speed: %.0f games per second on %zu thread%s\n", gamesPerSecond(options, run),
                run.threads, run.threads == 1 ? "" : "s");
}

// One JSON object, one member to a line. Shares are fractions of 1; the
// spreads are sample standard deviations of the totals.
void printJson(const Options& options, const RunResult& run)
{
    static constexpr std::array<const char*, 8> HandKeys = {
        "nothing", "five_of_a_kind", "four_of_a_kind", "full_house",
        "straight", "trips", "two_pair", "pair"};

    const simulation::Tally& tally = run.tally;
    const long long games = tally.games();
    auto side = [games](const char* name, const simulation::TotalCounts& totals, long long bonus,
                        long long wins) {
        std::printf("  \"%s\": {\n"
                    "    \"mean\": %.6f,\n"
                    "    \"spread\": %.6f,\n"
                    "    \"bonus_rate\": %.6f,\n"
                    "    \"win_share\": %.6f\n"
                    "  },\n",
                    name, totals.mean(), totals.deviation(), share(bonus, games), share(wins, games));
    };

    std::printf("{\n"
                "  \"arguments\": {\n"
                "    \"games\": %lld,\n"
                "    \"seed\": %llu,\n"
                "    \"stronger\": %s,\n"
                "    \"jobs\": %d\n"
                "  },\n",
                options.games, options.seed, options.stronger ? "true" : "false", options.jobs);
    side("computer", tally.computerTotals, tally.computerBonus, tally.computerWins);
    side("human", tally.humanTotals, tally.humanBonus, tally.humanWins);
    std::printf("  \"tie_share\": %.6f,\n", share(tally.ties, games));

    const long long shown = tally.handsShown();
    std::printf("  \"hands_shown\": %lld,\n  \"hand_shares\": {\n", shown);
    for (std::size_t i = 0; i < HandOrder.size(); ++i) {
        const int code = HandOrder[i];
        std::printf("    \"%s\": %.6f%s\n", HandKeys[code], share(tally.hands[code], shown),
                    i + 1 < HandOrder.size() ? "," : "");
    }
    std::printf("  },\n  \"games_per_second\": %.0f\n}\n", gamesPerSecond(options, run));
}

} // namespace

int main(int argc, char** argv)
{
    const Arguments arguments = parseArguments(argc, argv);
    if (arguments.help) {
        printUsage(stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (!arguments.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", ProgramName, arguments.error.c_str());
        return 2;
    }
    const Options& options = arguments.options;

    const RunResult run = playGames(options, standardErrorIsTerminal());
    if (options.json) {
        printJson(options, run);
    } else {
        printText(options, run);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: the results could not be written\n", ProgramName);
        return 1;
    }
    return 0;
}
