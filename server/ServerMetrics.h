// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "online/Protocol.h"

#include <array>
#include <cstddef>
#include <cstdint>

// A histogram of durations in seconds with fixed upper bounds, as the
// Prometheus text format counts them: each bucket counts the observations up
// to its bound, the last one everything.
class LatencyHistogram
{
public:
    static constexpr std::array<double, 12> Bounds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                      0.05,   0.1,   0.25,   0.5,   1,    2.5};

    void observe(double seconds)
    {
        std::size_t bucket = 0;
        while (bucket < Bounds.size() && seconds > Bounds[bucket]) {
            ++bucket;
        }
        ++m_counts[bucket];
        ++m_count;
        m_sum += seconds;
    }
    // Observations up to Bounds[bucket]; bucket Bounds.size() is +Inf.
    std::uint64_t cumulative(std::size_t bucket) const
    {
        std::uint64_t total = 0;
        for (std::size_t i = 0; i <= bucket && i < m_counts.size(); ++i) {
            total += m_counts[i];
        }
        return total;
    }
    std::uint64_t count() const { return m_count; }
    double sum() const { return m_sum; }

private:
    std::array<std::uint64_t, Bounds.size() + 1> m_counts{};
    std::uint64_t m_count = 0;
    double m_sum = 0;
};

// Why the server closed a connection on its own.
enum class ClosedBy {
    SlowReader,   // its outgoing queue stayed full: it stopped reading
    RateLimit,    // it went on sending faster than the rate limit
    AddressLimit, // its address already had as many connections as allowed
    TooLarge,     // it sent a frame over the limit
    Count
};

// What the server counts for /metrics. Written and read on the serving thread
// only; the store's thread hands its figures over with each commit's result.
struct ServerMetrics
{
    static constexpr std::size_t ReasonCount = static_cast<std::size_t>(Reason::Count);

    std::uint64_t moves = 0;   // moves carried out (stored and sent)
    std::uint64_t commits = 0; // store transactions committed
    std::uint64_t commitFailures = 0;
    std::uint64_t claims = 0; // rooms of a shared store asked for
    std::uint64_t handOvers = 0; // rooms handed to another server that asked
    std::array<std::uint64_t, ReasonCount> refusals{}; // by Reason
    std::array<std::uint64_t, static_cast<std::size_t>(ClosedBy::Count)> closed{};
    LatencyHistogram commitSeconds; // from handing a batch to the store to its commit
};
