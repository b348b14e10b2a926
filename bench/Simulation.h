// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The simulator's game loop, shared by tumblevale-sim and its benchmark: a
// player of whole games against the computer that counts what it sees.
//
// Every game draws its dice from a random source of its own, seeded from the
// run's seed and the game's index. Which thread plays a game, and in which
// order, therefore changes nothing in that game, and because the counts are
// whole numbers their sum is the same in any order: a run's statistics are
// the same whatever number of threads played it.

#include "AutoPlayer.h"

#include "rules/RandomSource.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace simulation {

// The names the simulator gives the computer's hands, by hand code.
inline constexpr std::array<const char*, 8> HandTitles = {
    "nothing (rolled again)", "five of a kind", "four of a kind", "full house",
    "straight",               "trips",          "two pair",       "pair"};

// The splitmix64 finaliser: a bijection of 64-bit numbers that spreads every
// bit of its argument over the whole result.
constexpr std::uint64_t mix(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// The seed of one game's random source. For a fixed run seed, different games
// get different seeds (a mixed key plus the index times an odd number, mixed
// once more, is one-to-one in the index), and neighbouring indexes get
// unrelated ones.
constexpr std::uint64_t gameSeed(std::uint64_t runSeed, std::uint64_t game)
{
    return mix(mix(runSeed) + game * 0xd1342543de82ef95ull);
}

// How often each total came up. Totals are small (at most 56: five of each
// face, the bonus and every hand row), so the counts are kept exactly and the
// mean and the spread are computed from them in one fixed way.
class TotalCounts
{
public:
    void add(int total)
    {
        // Sums of points are never below 0; the guard only keeps a broken
        // sheet from asking for a table of billions of entries.
        const auto index = static_cast<std::size_t>(total < 0 ? 0 : total);
        if (index >= m_counts.size()) {
            m_counts.resize(index + 1, 0);
        }
        ++m_counts[index];
    }

    void add(const TotalCounts& other)
    {
        if (other.m_counts.size() > m_counts.size()) {
            m_counts.resize(other.m_counts.size(), 0);
        }
        for (std::size_t i = 0; i < other.m_counts.size(); ++i) {
            m_counts[i] += other.m_counts[i];
        }
    }

    long long count() const
    {
        long long n = 0;
        for (long long c : m_counts) {
            n += c;
        }
        return n;
    }

    double mean() const
    {
        const long long n = count();
        if (n == 0) {
            return 0.0;
        }
        long long sum = 0;
        for (std::size_t i = 0; i < m_counts.size(); ++i) {
            sum += static_cast<long long>(i) * m_counts[i];
        }
        return static_cast<double>(sum) / static_cast<double>(n);
    }

    // The sample standard deviation; 0 for fewer than two games.
    double deviation() const
    {
        const long long n = count();
        if (n < 2) {
            return 0.0;
        }
        const double average = mean();
        double squares = 0.0;
        for (std::size_t i = 0; i < m_counts.size(); ++i) {
            const double distance = static_cast<double>(i) - average;
            squares += distance * distance * static_cast<double>(m_counts[i]);
        }
        return std::sqrt(squares / static_cast<double>(n - 1));
    }

    bool operator==(const TotalCounts&) const = default;

private:
    std::vector<long long> m_counts;
};

// Everything counted over a number of games.
struct Tally
{
    TotalCounts humanTotals;
    TotalCounts computerTotals;
    long long humanBonus = 0;
    long long computerBonus = 0;
    long long humanWins = 0;
    long long computerWins = 0;
    long long ties = 0;
    // The hands the computer showed, by hand code; a nothing is rolled again.
    std::array<long long, 8> hands{};

    long long games() const { return humanWins + computerWins + ties; }

    long long handsShown() const
    {
        long long shown = 0;
        for (long long count : hands) {
            shown += count;
        }
        return shown;
    }

    void add(const Tally& other)
    {
        humanTotals.add(other.humanTotals);
        computerTotals.add(other.computerTotals);
        humanBonus += other.humanBonus;
        computerBonus += other.computerBonus;
        humanWins += other.humanWins;
        computerWins += other.computerWins;
        ties += other.ties;
        for (std::size_t code = 0; code < hands.size(); ++code) {
            hands[code] += other.hands[code];
        }
    }

    bool operator==(const Tally&) const = default;
};

// Built-in texts that also note every hand the computer shows: only the
// computer's hand name has a non-empty default, its stored name.
class CountingTexts : public TextSource
{
public:
    std::string text(std::string_view key, std::string_view fallback) override
    {
        if (m_hands && !fallback.empty() && key.starts_with("hands") && key.size() == 6) {
            const int code = key[5] - '0';
            if (code >= 0 && code < static_cast<int>(m_hands->size())) {
                ++(*m_hands)[static_cast<std::size_t>(code)];
            }
        }
        return std::string(fallback);
    }

    void countInto(std::array<long long, 8>* hands) { m_hands = hands; }

private:
    std::array<long long, 8>* m_hands = nullptr;
};

// Plays games against the computer, one after the other. Each thread needs a
// player of its own: the program-wide state, the texts and the host are
// written during a game.
class GamePlayer
{
public:
    explicit GamePlayer(bool stronger) : m_state(autoplay::stateAgainstComputer(stronger ? 1 : 0))
    {
        for (std::size_t code = 0; code < HandTitles.size(); ++code) {
            m_state.handNames[code] = HandTitles[code];
        }
    }

    // Plays the games with indexes first to end - 1 of the run with runSeed
    // and adds what they gave to tally.
    void play(std::uint64_t runSeed, std::uint64_t first, std::uint64_t end, Tally& tally)
    {
        m_texts.countInto(&tally.hands);
        for (std::uint64_t game = first; game < end; ++game) {
            ClockRandomSource random(gameSeed(runSeed, game));
            m_state.entryCount = {};
            TurnSequence sequence(m_state, random, m_texts, m_host);
            autoplay::playGameAgainstComputer(sequence);

            const ScoreSheet& sheet = sequence.sheet();
            const int human = sheet.value(TotalRow, 1);
            const int computer = sheet.value(TotalRow, ComputerSlot);
            tally.humanTotals.add(human);
            tally.computerTotals.add(computer);
            tally.humanBonus += sheet.value(BonusRow, 1) > 0 ? 1 : 0;
            tally.computerBonus += sheet.value(BonusRow, ComputerSlot) > 0 ? 1 : 0;
            if (human == computer) {
                ++tally.ties;
            } else if (human > computer) {
                ++tally.humanWins;
            } else {
                ++tally.computerWins;
            }
        }
        m_texts.countInto(nullptr);
    }

private:
    ProgramState m_state;
    CountingTexts m_texts;
    autoplay::QuietHost m_host;
};

} // namespace simulation
