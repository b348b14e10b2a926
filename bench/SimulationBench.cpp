// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Simulation.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// The simulator's own game loop, on one thread and on two at once. Each thread
// has its own player and plays its own stretch of game indexes, as the
// simulator's threads do. With real time, items per second is the number of
// games all threads together finish in a second, so the two figures show how
// the simulator scales with the cores.
void SimulatedGames(benchmark::State& bench)
{
    constexpr std::uint64_t Batch = 64;
    simulation::GamePlayer player(bench.range(0) != 0);
    simulation::Tally tally;
    std::uint64_t next = static_cast<std::uint64_t>(bench.thread_index()) << 40;
    for (auto _ : bench) {
        player.play(1, next, next + Batch, tally);
        next += Batch;
    }
    benchmark::DoNotOptimize(tally.ties);
    bench.SetItemsProcessed(bench.iterations() * static_cast<long long>(Batch));
}
BENCHMARK(SimulatedGames)->Arg(0)->Arg(1)->ArgName("stronger")->Threads(1)->Threads(2)->UseRealTime();

} // namespace
