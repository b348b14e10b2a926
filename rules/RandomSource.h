#pragma once

#include <random>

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
// so every run deals different dice.
class ClockRandomSource : public RandomSource
{
public:
    ClockRandomSource();
    explicit ClockRandomSource(unsigned long long seed) : m_engine(seed) {}
    int uniform(int max) override;

private:
    std::mt19937_64 m_engine;
};
