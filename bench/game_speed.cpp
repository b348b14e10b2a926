// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// game-speed: plays whole games against the computer on one thread and
// prints how fast, with the results as a check that two builds (the native
// one and the browser's WebAssembly) played the very same games.
//
//   game-speed [GAMES [SEED]]      (default 20000 games, seed 1)
//
// Prints one line of JSON: {"games":N,"seconds":S,"gamesPerSecond":R,
// "humanWins":H,"computerWins":C,"ties":T}

#include "Simulation.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const long long games = argc > 1 ? std::atoll(argv[1]) : 20000;
    const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    if (games < 1) {
        std::fprintf(stderr, "usage: game-speed [GAMES [SEED]] with GAMES 1 or more\n");
        return 2;
    }
    simulation::GamePlayer player(false);
    simulation::Tally tally;
    const auto started = std::chrono::steady_clock::now();
    player.play(seed, 0, static_cast<std::uint64_t>(games), tally);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("{\"games\":%lld,\"seconds\":%.4f,\"gamesPerSecond\":%.1f,\"humanWins\":%lld,"
                "\"computerWins\":%lld,\"ties\":%lld}\n",
                games, seconds, static_cast<double>(games) / seconds, tally.humanWins, tally.computerWins,
                tally.ties);
    return 0;
}
