// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/Log.h"

#include <atomic>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

std::atomic<int> g_level{static_cast<int>(LogLevel::Info)};

constexpr std::string_view LevelNames[] = {"error", "warn", "info", "debug"};

} // namespace

void SetLogLevel(LogLevel level)
{
    g_level.store(static_cast<int>(level), std::memory_order_relaxed);
}

bool ParseLogLevel(std::string_view text, LogLevel& level)
{
    for (int i = 0; i < 4; ++i) {
        if (text == LevelNames[i]) {
            level = static_cast<LogLevel>(i);
            return true;
        }
    }
    return false;
}

bool LogEnabled(LogLevel level)
{
    return static_cast<int>(level) <= g_level.load(std::memory_order_relaxed);
}

void Log(LogLevel level, std::string_view text)
{
    if (!LogEnabled(level)) {
        return;
    }
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    const std::size_t stampLength = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ ", &utc);
    std::string line;
    line.reserve(stampLength + 8 + text.size());
    line.append(stamp, stampLength);
    line.append(LevelNames[static_cast<int>(level)]);
    line.push_back(' ');
    // A line is one line: what a client chose (a name, a header) cannot start
    // a forged one.
    for (const char c : text) {
        line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    }
    line.push_back('\n');
    // One write for the whole line, so lines from two threads never mix.
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t result = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (result <= 0) {
            return;
        }
        written += static_cast<std::size_t>(result);
    }
}
