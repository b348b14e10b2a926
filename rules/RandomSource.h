// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>

// The game's only source of chance: a uniform integer from 0 to max inclusive.
// The dice and the computer opponent draw from the same source, so their draws
// interleave in one sequence. Tests pass a scripted source.
class RandomSource
{
public:
    virtual ~RandomSource() = default;
    virtual int uniform(int max) = 0;
};

// The source the game itself uses: seeded once from the clock when it is built,
// so every run deals different dice; a given seed repeats its sequence, which
// the simulator and the tests use.
//
// The engine is splitmix64 (Steele, Lea and Flood; the generator behind Java's
// SplittableRandom): a 64-bit counter advanced by a fixed odd step, each value
// mixed by two multiplications. It passes the BigCrush statistical tests, has a
// period of 2^64, and a draw costs a handful of instructions.
class ClockRandomSource : public RandomSource
{
public:
    ClockRandomSource();
    explicit ClockRandomSource(unsigned long long seed) : m_state(seed) {}
    int uniform(int max) override;

private:
    std::uint64_t next();

    std::uint64_t m_state;
};
