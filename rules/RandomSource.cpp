#include "rules/RandomSource.h"

#include <chrono>

ClockRandomSource::ClockRandomSource()
    : m_engine(static_cast<unsigned long long>(
          std::chrono::high_resolution_clock::now().time_since_epoch().count()))
{
}

int ClockRandomSource::uniform(int max)
{
    if (max <= 0) {
        return 0;
    }
    std::uniform_int_distribution<int> distribution(0, max);
    return distribution(m_engine);
}
