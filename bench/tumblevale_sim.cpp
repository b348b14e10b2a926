// tumblevale-sim: plays many whole games against the computer without a window
// and reports how the computer and an automatic human player score. The human
// side goes through the same turn sequence as a person at the window.

#include "AutoPlayer.h"

#include "rules/RandomSource.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

struct Options
{
    long long games = 10000;
    unsigned long long seed = 1;
    bool stronger = false;
};

void printUsage(std::FILE* out)
{
    std::fputs("usage: tumblevale-sim [--games N] [--seed S] [--stronger]\n"
               "  --games N   whole games to play against the computer (1 or more, default 10000)\n"
               "  --seed S    seed of the dice, a whole number (default 1)\n"
               "  --stronger  play against the stronger computer instead of the ordinary one\n",
               out);
}

template <typename Number>
std::optional<Number> parseNumber(std::string_view text)
{
    Number value{};
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<Options> parseArguments(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--stronger") {
            options.stronger = true;
        } else if (argument == "--games" && i + 1 < argc) {
            auto games = parseNumber<long long>(argv[++i]);
            if (!games || *games < 1) {
                return std::nullopt;
            }
            options.games = *games;
        } else if (argument == "--seed" && i + 1 < argc) {
            auto seed = parseNumber<unsigned long long>(argv[++i]);
            if (!seed) {
                return std::nullopt;
            }
            options.seed = *seed;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// Running mean and spread (Welford), so a long run needs no stored totals.
class Spread
{
public:
    void add(double value)
    {
        ++m_count;
        const double delta = value - m_mean;
        m_mean += delta / static_cast<double>(m_count);
        m_squares += delta * (value - m_mean);
    }
    double mean() const { return m_mean; }
    double deviation() const
    {
        return m_count > 1 ? std::sqrt(m_squares / static_cast<double>(m_count - 1)) : 0.0;
    }

private:
    long long m_count = 0;
    double m_mean = 0.0;
    double m_squares = 0.0;
};

// Built-in texts that also note every hand the computer shows: only the
// computer's hand name has a non-empty default, its stored name.
class CountingTexts : public TextSource
{
public:
    std::string text(std::string_view key, std::string_view fallback) override
    {
        if (!fallback.empty() && key.starts_with("hands") && key.size() == 6) {
            const int code = key[5] - '0';
            if (code >= 0 && code < static_cast<int>(hands.size())) {
                ++hands[code];
            }
        }
        return std::string(fallback);
    }

    std::array<long long, 8> hands{};
};

constexpr std::array<const char*, 8> HandTitles = {
    "nothing (rolled again)", "five of a kind", "four of a kind", "full house",
    "straight",               "trips",          "two pair",       "pair"};

} // namespace

int main(int argc, char** argv)
{
    const std::optional<Options> options = parseArguments(argc, argv);
    if (!options) {
        printUsage(stderr);
        return 2;
    }

    ProgramState state = autoplay::stateAgainstComputer(options->stronger ? 1 : 0);
    for (int code = 0; code < 8; ++code) {
        state.handNames[code] = HandTitles[code];
    }
    ClockRandomSource random(options->seed);
    CountingTexts texts;
    autoplay::QuietHost host;

    Spread computerTotals;
    Spread humanTotals;
    long long computerBonus = 0;
    long long humanBonus = 0;
    long long computerWins = 0;
    long long humanWins = 0;
    long long ties = 0;

    const auto started = std::chrono::steady_clock::now();
    for (long long game = 0; game < options->games; ++game) {
        state.entryCount = {};
        TurnSequence sequence(state, random, texts, host);
        autoplay::playGameAgainstComputer(sequence);

        const int human = sequence.sheet().value(TotalRow, 1);
        const int computer = sequence.sheet().value(TotalRow, ComputerSlot);
        humanTotals.add(human);
        computerTotals.add(computer);
        humanBonus += sequence.sheet().value(BonusRow, 1) > 0 ? 1 : 0;
        computerBonus += sequence.sheet().value(BonusRow, ComputerSlot) > 0 ? 1 : 0;
        if (human == computer) {
            ++ties;
        } else if (human > computer) {
            ++humanWins;
        } else {
            ++computerWins;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const double games = static_cast<double>(options->games);
    std::printf("games: %lld against the %s computer, seed %llu\n", options->games,
                options->stronger ? "stronger" : "ordinary", options->seed);
    std::printf("computer total:  mean %.2f, spread %.2f, bonus in %.1f%% of games\n",
                computerTotals.mean(), computerTotals.deviation(), 100.0 * computerBonus / games);
    std::printf("automatic human: mean %.2f, spread %.2f, bonus in %.1f%% of games\n",
                humanTotals.mean(), humanTotals.deviation(), 100.0 * humanBonus / games);
    std::printf("results: computer %.1f%%, human %.1f%%, tie %.1f%%\n", 100.0 * computerWins / games,
                100.0 * humanWins / games, 100.0 * ties / games);

    long long shown = 0;
    for (long long count : texts.hands) {
        shown += count;
    }
    std::printf("hands the computer showed (%lld):\n", shown);
    for (int code = 1; code < 8; ++code) {
        std::printf("  %-24s %6.2f%%\n", HandTitles[code],
                    shown > 0 ? 100.0 * texts.hands[code] / shown : 0.0);
    }
    std::printf("  %-24s %6.2f%%\n", HandTitles[0],
                shown > 0 ? 100.0 * texts.hands[0] / shown : 0.0);
    std::printf("speed: %.0f games per second\n", seconds > 0 ? games / seconds : 0.0);
    return 0;
}
