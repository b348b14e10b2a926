// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// tumblevale-sim as a user and a script meet it: the real program, started
// with its arguments, its standard output and standard error caught.

#include "TempDirectory.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const std::string Simulator = TUMBLEVALE_SIM;

struct Outcome
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::vector<char*> argumentVector(std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(Simulator.c_str()));
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    return argv;
}

int exitCodeOf(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Every line of text but those that start with one of the prefixes.
std::string withoutLines(const std::string& text, const std::vector<std::string>& prefixes)
{
    std::istringstream in(text);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        const auto start = line.find_first_not_of(' ');
        const std::string_view trimmed =
            start == std::string::npos ? std::string_view() : std::string_view(line).substr(start);
        if (std::none_of(prefixes.begin(), prefixes.end(),
                         [&](const std::string& prefix) { return trimmed.starts_with(prefix); })) {
            kept += line + "\n";
        }
    }
    return kept;
}

long long countOf(const std::string& text, char c)
{
    return std::count(text.begin(), text.end(), c);
}

class SimulatorTest : public TempDirectoryTest
{
protected:
    // Runs the simulator with standard output and standard error in files, so
    // that neither is a terminal.
    Outcome run(std::vector<std::string> arguments)
    {
        const std::string outFile = path("out.txt");
        const std::string errFile = path("err.txt");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argv = argumentVector(arguments);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, Simulator.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        Outcome outcome;
        if (spawned != 0) {
            ADD_FAILURE() << "could not start " << Simulator;
            return outcome;
        }
        outcome.exitCode = exitCodeOf(pid);
        outcome.out = readFile("out.txt");
        outcome.err = readFile("err.txt");
        return outcome;
    }
};

// The figures that do not depend on the number of threads: everything but the
// speed and, in the JSON, the number of threads asked for.
const std::vector<std::string> ThreadDependentLines = {"speed:", "\"games_per_second\"", "\"jobs\""};

struct DeterminismCase
{
    const char* name;
    std::vector<std::string> arguments;
};

void PrintTo(const DeterminismCase& value, std::ostream* out)
{
    *out << value.name;
}

class SimulatorDeterminismTest : public SimulatorTest,
                                 public ::testing::WithParamInterface<DeterminismCase>
{
};

// One seed on 1, 2 and 3 threads gives the same figures to the last digit. The
// number of games is no multiple of the threads' batches, and long enough for
// every thread to take several of them.
TEST_P(SimulatorDeterminismTest, SameFiguresOnOneTwoAndThreeThreads)
{
    std::vector<std::string> figures;
    for (const char* jobs : {"1", "2", "3"}) {
        std::vector<std::string> arguments = GetParam().arguments;
        arguments.insert(arguments.end(), {"--games", "6001", "--jobs", jobs});
        const Outcome outcome = run(arguments);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        // Standard error is no terminal here, so no progress line may appear.
        EXPECT_EQ(outcome.err, "") << "jobs " << jobs;
        // The number of threads is shown, so they were asked for.
        const std::string shown = outcome.out.starts_with("{") ? std::string("\"jobs\": ") + jobs + "\n"
                                                               : std::string(" on ") + jobs + " thread";
        EXPECT_NE(outcome.out.find(shown), std::string::npos) << outcome.out;
        figures.push_back(withoutLines(outcome.out, ThreadDependentLines));
    }
    ASSERT_FALSE(figures[0].empty());
    EXPECT_EQ(figures[1], figures[0]);
    EXPECT_EQ(figures[2], figures[0]);
}

INSTANTIATE_TEST_SUITE_P(
    TextAndJson, SimulatorDeterminismTest,
    ::testing::Values(DeterminismCase{"Ordinary", {"--seed", "20240611"}},
                      DeterminismCase{"Stronger", {"--seed", "20240611", "--stronger"}},
                      DeterminismCase{"OrdinaryJson", {"--seed=7", "--json"}},
                      DeterminismCase{"StrongerJson", {"--json", "--stronger", "--seed", "7"}}),
    [](const ::testing::TestParamInfo<DeterminismCase>& info) { return std::string(info.param.name); });

// The seed does reach the dice: another seed, other figures; the same seed
// twice, the same figures.
TEST_F(SimulatorTest, FiguresFollowTheSeed)
{
    auto figures = [this](const char* seed) {
        const Outcome outcome = run({"--games", "2000", "--jobs", "2", "--seed", seed});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        return withoutLines(outcome.out, {"speed:", "games:"});
    };
    const std::string first = figures("1");
    EXPECT_EQ(figures("1"), first);
    EXPECT_NE(figures("2"), first);
}

double number(const QJsonObject& object, const char* key)
{
    EXPECT_TRUE(object.value(key).isDouble()) << key;
    return object.value(key).toDouble();
}

// The JSON is one well-formed object that carries the arguments and the same
// figures as the text.
TEST_F(SimulatorTest, JsonCarriesTheArgumentsAndTheFiguresOfTheText)
{
    const Outcome json = run({"--games", "3000", "--seed", "99", "--jobs", "2", "--stronger", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << json.out;
    ASSERT_TRUE(document.isObject());
    const QJsonObject root = document.object();

    const QJsonObject arguments = root.value("arguments").toObject();
    EXPECT_EQ(number(arguments, "games"), 3000);
    EXPECT_EQ(number(arguments, "seed"), 99);
    EXPECT_EQ(number(arguments, "jobs"), 2);
    EXPECT_EQ(arguments.value("stronger"), QJsonValue(true));
    EXPECT_GT(number(root, "games_per_second"), 0);

    const QJsonObject computer = root.value("computer").toObject();
    const QJsonObject human = root.value("human").toObject();
    EXPECT_NEAR(number(computer, "win_share") + number(human, "win_share") + number(root, "tie_share"), 1.0,
                1e-5);
    for (const QJsonObject& side : {computer, human}) {
        EXPECT_GT(number(side, "mean"), 5);
        EXPECT_LT(number(side, "mean"), 56);
        EXPECT_GT(number(side, "spread"), 0);
        EXPECT_GE(number(side, "bonus_rate"), 0);
        EXPECT_LE(number(side, "bonus_rate"), 1);
    }

    // The computer names a hand at least once in each of its 13 turns.
    EXPECT_GE(number(root, "hands_shown"), 13 * 3000);
    const QJsonObject hands = root.value("hand_shares").toObject();
    const std::vector<const char*> handKeys = {"five_of_a_kind", "four_of_a_kind", "full_house", "straight",
                                               "trips",          "two_pair",       "pair",       "nothing"};
    EXPECT_EQ(hands.size(), static_cast<qsizetype>(handKeys.size()));
    double sum = 0;
    for (const char* key : handKeys) {
        sum += number(hands, key);
    }
    EXPECT_NEAR(sum, 1.0, 1e-5);

    // The text of the same run shows the same figures, rounded.
    const Outcome text = run({"--games", "3000", "--seed", "99", "--jobs", "1", "--stronger"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    double mean = 0;
    double spread = 0;
    double bonus = 0;
    double pair = 0;
    const auto computerLine = text.out.find("computer total:");
    const auto pairLine = text.out.find("  pair ");
    ASSERT_NE(computerLine, std::string::npos) << text.out;
    ASSERT_NE(pairLine, std::string::npos) << text.out;
    ASSERT_EQ(std::sscanf(text.out.c_str() + computerLine,
                          "computer total: mean %lf, spread %lf, bonus in %lf%% of games", &mean, &spread, &bonus),
              3);
    ASSERT_EQ(std::sscanf(text.out.c_str() + pairLine, " pair %lf%%", &pair), 1);
    EXPECT_NEAR(mean, number(computer, "mean"), 0.0051);
    EXPECT_NEAR(spread, number(computer, "spread"), 0.0051);
    EXPECT_NEAR(bonus, 100 * number(computer, "bonus_rate"), 0.051);
    EXPECT_NEAR(pair, 100 * number(hands, "pair"), 0.0051);
}

struct BadArguments
{
    std::vector<std::string> arguments;
    std::string message;
};

void PrintTo(const BadArguments& value, std::ostream* out)
{
    for (const std::string& argument : value.arguments) {
        *out << '"' << argument << "\" ";
    }
}

class SimulatorArgumentTest : public SimulatorTest, public ::testing::WithParamInterface<BadArguments>
{
};

// A bad command line gives exit code 2 and one line on standard error that
// names the fault, and nothing is played or printed.
TEST_P(SimulatorArgumentTest, OneClearLineAndExitCodeTwo)
{
    const Outcome outcome = run(GetParam().arguments);
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(countOf(outcome.err, '\n'), 1) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with("\n")) << outcome.err;
    EXPECT_TRUE(outcome.err.starts_with("tumblevale-sim: " + GetParam().message)) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimulatorArgumentTest,
    ::testing::Values(
        BadArguments{{"--games"}, "--games needs a value"},
        BadArguments{{"--games", "--seed", "3"}, "--games needs a value"},
        BadArguments{{"--games", "many"}, "--games needs a whole number of games from 1 up, not \"many\""},
        BadArguments{{"--games", "12x"}, "--games needs a whole number of games from 1 up, not \"12x\""},
        BadArguments{{"--games", "1.5"}, "--games needs a whole number"},
        BadArguments{{"--games", "0"}, "--games needs a whole number of games from 1 up, not \"0\""},
        BadArguments{{"--games", "-5"}, "--games needs a whole number of games from 1 up, not \"-5\""},
        BadArguments{{"--games", "99999999999999999999"}, "--games needs a whole number"},
        BadArguments{{"--games="}, "--games needs a whole number of games from 1 up, not \"\""},
        BadArguments{{"--games", ""}, "--games needs a whole number"},
        BadArguments{{"--jobs"}, "--jobs needs a value"},
        BadArguments{{"--jobs", "two"}, "--jobs needs a whole number of threads from 1 to 1024, not \"two\""},
        BadArguments{{"--jobs", "0"}, "--jobs needs a whole number of threads from 1 to 1024, not \"0\""},
        BadArguments{{"--jobs=-2"}, "--jobs needs a whole number of threads from 1 to 1024, not \"-2\""},
        BadArguments{{"--jobs", "1025"}, "--jobs needs a whole number of threads from 1 to 1024"},
        BadArguments{{"--seed"}, "--seed needs a value"},
        BadArguments{{"--seed", "-1"}, "--seed needs a whole number from 0 to 18446744073709551615, not \"-1\""},
        BadArguments{{"--seed", "0x10"}, "--seed needs a whole number"},
        BadArguments{{"--seed", "18446744073709551616"}, "--seed needs a whole number"},
        BadArguments{{"--fast"}, "unknown option \"--fast\" (see --help)"},
        BadArguments{{"games", "100"}, "unknown option \"games\""},
        BadArguments{{"-j", "2"}, "unknown option \"-j\""},
        BadArguments{{"--stronger=yes"}, "--stronger takes no value"},
        BadArguments{{"--json=1"}, "--json takes no value"},
        BadArguments{{"--games", "10", "--json", "--jobs", "0"}, "--jobs needs a whole number"}));

// --help prints the usage on standard output and exits 0, whatever else is on
// the line.
TEST_F(SimulatorTest, HelpExitsZero)
{
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"-h"}, {"--games", "0", "--help"}, {"--bogus", "--help"}}) {
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.exitCode, 0) << arguments.front();
        EXPECT_TRUE(outcome.out.starts_with("usage: tumblevale-sim")) << outcome.out;
        for (const char* option : {"--games", "--seed", "--jobs", "--stronger", "--json"}) {
            EXPECT_NE(outcome.out.find(option), std::string::npos) << option;
        }
        EXPECT_EQ(outcome.err, "");
    }
}

// The extreme values that are allowed are taken: the largest seed, and one
// game on the most threads, of which only one is started.
TEST_F(SimulatorTest, EdgesOfTheRangesAreAccepted)
{
    const Outcome outcome = run({"--games=1", "--jobs=1024", "--seed", "18446744073709551615"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_TRUE(outcome.out.starts_with("games: 1 against the ordinary computer, seed 18446744073709551615\n"))
        << outcome.out;
    EXPECT_TRUE(outcome.out.ends_with(" games per second on 1 thread\n")) << outcome.out;
    EXPECT_EQ(outcome.err, "");
}

// Standard error on a terminal: a run that lasts shows its progress line,
// first after about a second and then at most ten times a second; a short run
// shows nothing.
class SimulatorTerminalTest : public ::testing::Test
{
protected:
    struct Capture
    {
        std::string err;
        double firstOutputSeconds = -1;
        double seconds = 0;
        int exitCode = -1;
    };

    // Runs the simulator with standard error on a pseudo terminal for at most
    // the given time, then ends it.
    static Capture runOnTerminal(std::vector<std::string> arguments, std::chrono::milliseconds limit)
    {
        Capture capture;
        int master = -1;
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "no pseudo terminal";
            return capture;
        }
        std::vector<char*> argv = argumentVector(arguments);
        const Clock::time_point started = Clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(slave, 2);
            close(master);
            execv(Simulator.c_str(), argv.data());
            _exit(127);
        }
        close(slave);

        bool ended = false;
        for (;;) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
            if (!ended && elapsed >= limit) {
                kill(pid, SIGTERM);
                ended = true;
            }
            pollfd watch{master, POLLIN, 0};
            const int ready = poll(&watch, 1, ended ? 1000 : static_cast<int>((limit - elapsed).count()) + 1);
            if (ready <= 0) {
                if (ended) {
                    break;
                }
                continue;
            }
            char buffer[4096];
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got <= 0) {
                // The program has gone and the terminal has no writer left.
                break;
            }
            if (capture.firstOutputSeconds < 0) {
                capture.firstOutputSeconds = std::chrono::duration<double>(Clock::now() - started).count();
            }
            capture.err.append(buffer, static_cast<std::size_t>(got));
        }
        capture.exitCode = exitCodeOf(pid);
        capture.seconds = std::chrono::duration<double>(Clock::now() - started).count();
        close(master);
        return capture;
    }
};

TEST_F(SimulatorTerminalTest, LongRunShowsItsProgressAtMostTenTimesASecond)
{
    const Capture capture =
        runOnTerminal({"--games", "2000000000", "--jobs", "2"}, std::chrono::milliseconds(2600));
    ASSERT_FALSE(capture.err.empty());
    EXPECT_GE(capture.firstOutputSeconds, 0.9);
    const long long redraws = countOf(capture.err, '\r');
    EXPECT_GE(redraws, 3) << capture.err;
    EXPECT_LE(redraws, 10 * capture.seconds + 1) << capture.err;
    // The line is written over itself, never below.
    EXPECT_EQ(countOf(capture.err, '\n'), 0) << capture.err;
    EXPECT_NE(capture.err.find(" of 2000000000 games ("), std::string::npos) << capture.err;
    EXPECT_NE(capture.err.find(" games/s, "), std::string::npos) << capture.err;
    EXPECT_NE(capture.err.find(" left"), std::string::npos) << capture.err;
}

TEST_F(SimulatorTerminalTest, ShortRunShowsNothing)
{
    const Capture capture = runOnTerminal({"--games", "300"}, std::chrono::seconds(30));
    EXPECT_EQ(capture.exitCode, 0);
    EXPECT_EQ(capture.err, "");
}

} // namespace
