// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string_view>

// The server's log: one line per event on standard error, in one plain
// format that a person and journald read alike:
//
//   2026-12-13T12:00:00Z warn connection 127.0.0.1 closed: stopped reading
//
// The time is UTC to the second, the level one of error, warn, info or debug.
// At the default level (info) a server that is doing well writes a few lines
// at its start and nothing after them; what a client does wrong is a warning
// only where the server acted on it (a connection it closed, a limit it
// applied), and everything else is debug.
enum class LogLevel { Error = 0, Warn = 1, Info = 2, Debug = 3 };

// Lines above this level are not written. Info until set.
void SetLogLevel(LogLevel level);
// Reads "error", "warn", "info" or "debug"; false for anything else.
bool ParseLogLevel(std::string_view text, LogLevel& level);
bool LogEnabled(LogLevel level);

// Writes one line; the text must not end with a newline. Safe from any
// thread: each line is written whole with one call.
void Log(LogLevel level, std::string_view text);

inline void LogError(std::string_view text) { Log(LogLevel::Error, text); }
inline void LogWarn(std::string_view text) { Log(LogLevel::Warn, text); }
inline void LogInfo(std::string_view text) { Log(LogLevel::Info, text); }
inline void LogDebug(std::string_view text) { Log(LogLevel::Debug, text); }
