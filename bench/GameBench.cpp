// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "AutoPlayer.h"

#include "computer/ComputerTurn.h"
#include "rules/RandomSource.h"

#include <benchmark/benchmark.h>

namespace {

// One computer turn on an empty column: the roll, any repeats of a nothing,
// the hand name and the entry. Each turn gets a fresh sheet, so there is
// always a free row and the work does not drift as a column fills.
void ComputerTurnOnEmptyColumn(benchmark::State& bench)
{
    ClockRandomSource random(1234);
    ProgramState state = autoplay::stateAgainstComputer(static_cast<int>(bench.range(0)));
    autoplay::BuiltInTexts texts;
    Dice dice(random);
    for (auto _ : bench) {
        ScoreSheet sheet(2);
        dice.ClearDice();
        ComputerTurn(dice, sheet, state.settings.strongerCPU, state.handNames, random, texts, {});
        benchmark::DoNotOptimize(sheet);
    }
}
BENCHMARK(ComputerTurnOnEmptyColumn)->Arg(0)->Arg(1)->ArgName("stronger");

// One whole game against the computer: 13 automatic human turns, each followed
// by the computer's turn, 26 entries and the announcement.
void WholeGameAgainstComputer(benchmark::State& bench)
{
    ClockRandomSource random(5678);
    ProgramState state = autoplay::stateAgainstComputer(static_cast<int>(bench.range(0)));
    autoplay::BuiltInTexts texts;
    autoplay::QuietHost host;
    for (auto _ : bench) {
        state.entryCount = {};
        TurnSequence game(state, random, texts, host);
        autoplay::playGameAgainstComputer(game);
        benchmark::DoNotOptimize(game.sheet());
    }
    bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(WholeGameAgainstComputer)->Arg(0)->Arg(1)->ArgName("stronger");

} // namespace
