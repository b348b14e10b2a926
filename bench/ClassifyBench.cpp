// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "rules/HandClassification.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

namespace {

std::vector<std::string> everyThrow()
{
    static const std::array<const char*, 6> faces = {"A", "K", "Q", "J", "10", "9"};
    std::vector<std::string> texts;
    for (int n = 0; n < 7776; ++n) {
        int rest = n;
        std::string text;
        for (int die = 0; die < 5; ++die) {
            text += faces[rest % 6];
            rest /= 6;
        }
        texts.push_back(text);
    }
    return texts;
}

// Classifies all 7776 ordered throws of five faces once per iteration; the
// items-per-second figure is throws classified per second.
void classifyEveryThrow(benchmark::State& state)
{
    const std::vector<std::string> texts = everyThrow();
    for (auto _ : state) {
        int sum = 0;
        for (const std::string& text : texts) {
            sum += ClassifyHandText(text);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(texts.size()));
}
BENCHMARK(classifyEveryThrow);

} // namespace
