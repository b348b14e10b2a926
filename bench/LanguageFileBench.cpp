// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "formats/PreferenceFile.h"
#include "game/LanguageTexts.h"

#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

// A full language file as the game ships it: the mark, a comment, every key
// the game reads and a few spare ones, about sixty in all.
const char* const LanguageFileText =
    "\xEF\xBB\xBF\r\n"
    "; Tumblevale, English texts\r\n"
    "gameMode = Choose a game\r\n"
    "enterNrP = How many players (2 to 4)?\r\n"
    "enterName = Name of the player:\r\n"
    "Title = Tumblevale\r\n"
    "MenuTitleGame = Game\r\n"
    "MenuNewGame = New game\r\n"
    "MenuExit = Exit\r\n"
    "MenuTitleTools = Tools\r\n"
    "MenuOptions = Options\r\n"
    "MenuTitleHelp = Help\r\n"
    "MenuAbout = About\r\n"
    "Nines = Nines\r\n"
    "Tens = Tens\r\n"
    "Jacks = Jacks\r\n"
    "Queens = Queens\r\n"
    "Kings = Kings\r\n"
    "Aces = Aces\r\n"
    "Bonus = 15+ BONUS (3)\r\n"
    "Pair = Pair (1)\r\n"
    "TwoPair = Two Pair (2)\r\n"
    "Trips = Trips (3)\r\n"
    "Straight = Straight (4)\r\n"
    "FH = Full House (4)\r\n"
    "4K = 4 of a Kind (4)\r\n"
    "5K = 5 of a Kind (5)\r\n"
    "Total = Total\r\n"
    "roll = Roll\r\n"
    "hold = Hold all\r\n"
    "hands0 = Nothing\r\n"
    "hands1 = Five of a kind!\r\n"
    "hands2 = Four of a kind\r\n"
    "hands3 = Full house\r\n"
    "hands4 = Straight\r\n"
    "hands5 = Three of a kind\r\n"
    "hands6 = Two pairs\r\n"
    "hands7 = One pair\r\n"
    "win = wins the game!\r\n"
    "tie = It is a tie!\r\n"
    "NewGame = New game\r\n"
    "NewGameDesc = Start a new game? The current game will be lost.\r\n"
    "ShowCPUhand = Show the computer's hand for\r\n"
    "sec = seconds\r\n"
    "strongerCPU = Stronger computer\r\n"
    "sound = Mute the dice\r\n"
    "apply = Apply\r\n"
    "cancel = Cancel\r\n"
    "; Spare texts kept for translators\r\n"
    "Player = Player\r\n"
    "Computer = Computer\r\n"
    "Language = Language\r\n"
    "English = English\r\n"
    "German = Deutsch\r\n"
    "Bulgarian = \xD0\x91\xD1\x8A\xD0\xBB\xD0\xB3\xD0\xB0\xD1\x80\xD1\x81\xD0\xBA\xD0\xB8\r\n"
    "Rules = Rules of the game\r\n"
    "Version = Version 1.0\r\n"
    "Author = The Tumblevale developers\r\n"
    "Licence = Free to play and share\r\n"
    "Thanks = Thanks for playing!\r\n"
    "Hint = Click a row to enter your score\r\n"
    "Held = held\r\n"
    "Turn = It is your turn,\r\n";

// The thirty keys of the largest reading moments, the main window's and a
// language switch's: menus, buttons, title and the fifteen rows.
const std::array<const char*, 30> KeysRead = {
    "Title",  "MenuTitleGame", "MenuNewGame", "MenuExit",  "MenuTitleTools", "MenuOptions",
    "MenuTitleHelp", "MenuAbout", "roll", "hold", "Nines", "Tens", "Jacks", "Queens", "Kings",
    "Aces", "Bonus", "Pair", "TwoPair", "Trips", "Straight", "FH", "4K", "5K", "Total",
    "win", "tie", "apply", "cancel", "Turn"};

// Gives the benchmark a real language file on disk: the constructor writes LanguageFileText into a
// new directory under the system's temporary directory, and the destructor removes that directory
// with everything in it.
class LanguageFileFixture
{
public:
    LanguageFileFixture()
    {
        // Two draws from the random device go into the directory name, so that runs at the same
        // time each get a directory of their own.
        std::random_device device;
        m_dir = std::filesystem::temp_directory_path()
            / ("tumblevale-bench-" + std::to_string(device()) + std::to_string(device()));
        // This overload throws on failure, so a fixture that cannot make its directory stops the
        // benchmark rather than timing reads of a file that is not there.
        std::filesystem::create_directories(m_dir);
        m_file = (m_dir / "en.lang").string();
        // Binary mode writes the bytes exactly as given; text mode on Windows would turn each
        // "\r\n" into "\r\r\n".
        std::ofstream(m_file, std::ios::binary) << LanguageFileText;
    }
    ~LanguageFileFixture()
    {
        // The error code keeps the destructor from throwing; a directory that cannot be removed is
        // left behind without a word.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    // The path as a narrow string, the form the reader is given.
    const std::string& file() const { return m_file; }

private:
    std::filesystem::path m_dir;
    std::string m_file;
};

// One reading moment: Open the language file, read thirty keys, Close it.
void BM_LanguageFileLookupMoment(benchmark::State& state)
{
    // Built once, outside the timed loop, so that making and removing the file is not part of the
    // measured time.
    const LanguageFileFixture fixture;
    // One store for every iteration; only its use inside the loop is timed.
    PreferenceFile store;
    for (auto _ : state) {
        const LanguageReader reader(store, fixture.file());
        for (const char* key : KeysRead) {
            // DoNotOptimize keeps each returned text alive, so the compiler cannot drop the
            // lookup; the empty fallback is what a missing key would give.
            benchmark::DoNotOptimize(reader.text(key, ""));
        }
    }
}
// One reading moment takes microseconds, so the results are shown in that unit.
BENCHMARK(BM_LanguageFileLookupMoment)->Unit(benchmark::kMicrosecond);

} // namespace
