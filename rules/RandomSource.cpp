// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "rules/RandomSource.h"

#include <chrono>

ClockRandomSource::ClockRandomSource()
    : ClockRandomSource(static_cast<unsigned long long>(
          std::chrono::high_resolution_clock::now().time_since_epoch().count()))
{
}

std::uint64_t ClockRandomSource::next()
{
    std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

int ClockRandomSource::uniform(int max)
{
    if (max <= 0) {
        return 0;
    }
    // Lemire's bounded draw: the high half of a 32-bit draw times the range is
    // uniform over 0..max once the few low products that would favour some
    // results are drawn again. The redraw is needed only when the low half
    // falls below the range, so the division is almost never computed.
    const std::uint32_t range = static_cast<std::uint32_t>(max) + 1u;
    std::uint64_t product = (next() >> 32) * range;
    std::uint32_t low = static_cast<std::uint32_t>(product);
    if (low < range) {
        const std::uint32_t threshold = (0u - range) % range;
        while (low < threshold) {
            product = (next() >> 32) * range;
            low = static_cast<std::uint32_t>(product);
        }
    }
    return static_cast<int>(product >> 32);
}
