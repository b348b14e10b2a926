// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What the game server's load generator and its chaos run share: the
// reading of their command lines, a repeatable random source, a state's
// place in its room's history, and the starting and ending of the server's
// process.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// The rows a player may choose: the face rows, the bonus (a sum row, which
// the marks say) and the hand rows.
constexpr int ChoosableRows = 14;

// A state's place in a room's history: later games, then later moves.
struct Key
{
    long long game = -1;
    long long seq = -1;
    auto operator<=>(const Key&) const = default;
};

// The next number of a SplitMix64 sequence: fast, and the same on every
// machine for a seed, so that a run can be repeated.
inline std::uint64_t splitmix64(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// A number that is not negative, with nothing before or after it.
inline std::optional<double> parseNumber(std::string_view text)
{
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !(value >= 0)) {
        return std::nullopt;
    }
    return value;
}

// Whether number is a whole number from low to high.
inline bool isWhole(std::optional<double> number, double low, double high)
{
    return number && *number >= low && *number <= high && *number == static_cast<long long>(*number);
}

// What a program prints on --help and after a fault in its command line.
using UsagePrinter = void (*)(std::FILE* to);

// Says on standard error what is wrong with the command line, and its usage.
inline void refuseCommandLine(const char* program, UsagePrinter printUsage, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    printUsage(stderr);
}

// Reads a command line of options, each a name and then its value but for
// the flags, and after "--" the server's own options, which go to
// serverArguments. --help prints the usage and ends the program; a flag
// sets its bool; option(name, value, number) says whether it took the value
// for that option, given as text and, when it is one, as a number that is
// not negative. Anything else is refused with refuseCommandLine(), and the
// result is then false.
inline bool readCommandLine(
    int argc, char** argv, const char* program, UsagePrinter printUsage,
    std::vector<std::string>& serverArguments,
    std::initializer_list<std::pair<std::string_view, bool*>> flags,
    const std::function<bool(std::string_view name, std::string_view value, std::optional<double> number)>& option)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view name = argv[i];
        if (name == "--") {
            for (++i; i < argc; ++i) {
                serverArguments.emplace_back(argv[i]);
            }
            break;
        }
        if (name == "--help") {
            printUsage(stdout);
            std::exit(0);
        }
        auto flag = std::find_if(flags.begin(), flags.end(),
                                 [name](const auto& flag) { return flag.first == name; });
        if (flag != flags.end()) {
            *flag->second = true;
            continue;
        }
        if (i + 1 >= argc) {
            refuseCommandLine(program, printUsage, "missing value after " + std::string(name));
            return false;
        }
        std::string_view value = argv[++i];
        if (!option(name, value, parseNumber(value))) {
            refuseCommandLine(program, printUsage,
                              "bad option or value: " + std::string(name) + " " + std::string(value));
            return false;
        }
    }
    return true;
}

// A whole file from the byte at offset from, or what of it could be read.
inline std::string readFile(const std::string& path, std::size_t from = 0)
{
    std::ifstream file(path);
    file.seekg(static_cast<std::streamoff>(from));
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// In a process just forked: becomes the program arguments[0], given the rest
// of arguments. When that fails, says why and ends with status 127.
[[noreturn]] inline void becomeProgram(std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    std::perror("execv");
    _exit(127);
}

// Starts the program arguments[0], given the rest of arguments, in a process
// of its own whose standard output and error are added to the file at
// logPath (made readable by this user alone). Returns the process's id, or
// -1 when there is none.
inline pid_t startProgram(std::vector<std::string> arguments, const std::string& logPath)
{
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return -1;
    }
    if (pid == 0) {
        int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            close(out);
        }
        becomeProgram(arguments);
    }
    return pid;
}

// Sends the process SIGTERM and waits for its end for the given time, then
// ends it with SIGKILL. Returns whether it ended by itself in time; status
// is its wait status either way.
inline bool endProcess(pid_t pid, std::chrono::milliseconds within, int& status)
{
    using namespace std::chrono_literals;
    kill(pid, SIGTERM);
    for (auto waited = 0ms; waited < within; waited += 10ms) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}
