// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "formats/PreferenceFile.h"
#include "game/ProgramState.h"
#include "game/Settings.h"

#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#ifndef _WIN32
#include "Unprivileged.h"
#endif

namespace {

// The fixed prefix line that every file the store writes begins with. Expected file contents below
// are built as MarkLine plus CRLF lines of the form "key = value".
const std::string MarkLine = "\xEF\xBB\xBF\r\n";

class SettingsTest : public TempDirectoryTest
{
protected:
    std::string settingsFile() const { return path("settings.ini"); }

    // One store is reused for every read and save in a test, and tests check that it is left
    // closed afterwards.
    PreferenceFile m_store;
};

// ---------------------------------------------------------------------------
// Reading at start-up

TEST_F(SettingsTest, MissingFileGivesEveryDefaultAndIsNotCreated)
{
    // With no file, every value takes its default: delay 0, strongerCPU 0, lang "en", sound 0 and
    // empty hand names.
    const StoredSettings stored = ReadSettings(m_store, settingsFile());
    EXPECT_EQ(stored.settings.delay, 0);
    EXPECT_EQ(stored.settings.strongerCPU, 0);
    EXPECT_EQ(stored.settings.lang, "en");
    EXPECT_EQ(stored.settings.sound, 0);
    for (const std::string& name : stored.handNames) {
        EXPECT_EQ(name, "");
    }
    EXPECT_FALSE(exists("settings.ini"));
    EXPECT_FALSE(m_store.isOpen());
}

TEST_F(SettingsTest, ReadsTheStoredValuesAndLeavesTheFileAsItWas)
{
    // Keys match whatever their case ("DELAY"), spaces around keys and values are trimmed, and
    // comment lines are skipped. A "[later]" group line ends the keys that are read, so the hands0
    // below it stays empty.
    const std::string bytes =
        "; my settings\nDELAY=2500\n  strongercpu = 1\nlang = klingon  \nsound=7\n"
        "hands2 = Four alike \nhands7=Pair\n[later]\nhands0 = hidden\n";
    writeFile("settings.ini", bytes);
    const StoredSettings stored = ReadSettings(m_store, settingsFile());
    EXPECT_EQ(stored.settings.delay, 2500);
    EXPECT_EQ(stored.settings.strongerCPU, 1);
    EXPECT_EQ(stored.settings.lang, "klingon");
    EXPECT_EQ(stored.settings.sound, 7);
    EXPECT_EQ(stored.handNames[0], "") << "keys after a group line are not read";
    EXPECT_EQ(stored.handNames[2], "Four alike");
    EXPECT_EQ(stored.handNames[7], "Pair");
    EXPECT_EQ(readFile("settings.ini"), bytes);
}

TEST_F(SettingsTest, AnEmptyLangValueIsKeptEmpty)
{
    // A lang key that is present but empty stays empty; the "en" default applies only when the key
    // is absent.
    writeFile("settings.ini", "lang =\n");
    EXPECT_EQ(ReadSettings(m_store, settingsFile()).settings.lang, "");
}

// ---------------------------------------------------------------------------
// Saving

TEST_F(SettingsTest, OptionsThenLanguageOnAFreshSystemGiveTheKnownFile)
{
    Settings options;
    options.delay = 2000;
    options.strongerCPU = 1;
    options.sound = 0;
    // On a missing file, keys are appended in the order they are saved. SaveLanguage stores only
    // the language part of "de.lang", and sound is written even though its value is 0.
    SaveOptions(m_store, options, settingsFile());
    SaveLanguage(m_store, "de.lang", settingsFile());
    EXPECT_EQ(readFile("settings.ini"),
              MarkLine + "delay = 2000\r\nstrongerCPU = 1\r\nsound = 0\r\nlang = de\r\n");
}

TEST_F(SettingsTest, LanguageThenOptionsPutLangFirst)
{
    // Saving the language first puts lang on the first line. The options then follow it, with
    // sound written from its default of 0.
    SaveLanguage(m_store, "de.lang", settingsFile());
    Settings options;
    options.delay = 2000;
    options.strongerCPU = 1;
    SaveOptions(m_store, options, settingsFile());
    EXPECT_EQ(readFile("settings.ini"),
              MarkLine + "lang = de\r\ndelay = 2000\r\nstrongerCPU = 1\r\nsound = 0\r\n");
}

TEST_F(SettingsTest, SavingOptionsKeepsTheUsersOtherLinesInNormalForm)
{
    // The existing file is rewritten in normal form. ";mine" becomes "; mine", the blank line is
    // dropped and " Sound=1" is replaced in place by "sound = 0". Missing option keys go after the
    // last key before "[extra]", and the lines of the group are kept with spaces added.
    writeFile("settings.ini", ";mine\r\nhands0=Nothing\r\n\r\n Sound=1\r\nlang=bg\r\n[extra]\r\nx=1\r\n");
    Settings options;
    options.delay = 3000;
    options.sound = 0;
    SaveOptions(m_store, options, settingsFile());
    EXPECT_EQ(readFile("settings.ini"),
              MarkLine + "; mine\r\nhands0 = Nothing\r\nsound = 0\r\nlang = bg\r\ndelay = 3000\r\n"
                         "strongerCPU = 0\r\n[extra]\r\nx = 1\r\n");
}

TEST_F(SettingsTest, SwitchingTheLanguageWritesOnlyLang)
{
    // Only lang changes; delay and sound keep their values and their places, though the file still
    // gains the prefix line.
    writeFile("settings.ini", "delay = 4000\r\nlang = english\r\nsound = 1\r\n");
    SaveLanguage(m_store, "bg.lang", settingsFile());
    EXPECT_EQ(readFile("settings.ini"), MarkLine + "delay = 4000\r\nlang = bg\r\nsound = 1\r\n");
}

TEST_F(SettingsTest, TheOnlineSeatIsKeptBesideTheOptionsAndTakenBackWhole)
{
    // A file with no online keys reads back an empty token.
    writeFile("settings.ini", ";mine\r\ndelay=2000\r\nlang=de\r\n[extra]\r\nx=1\r\n");
    EXPECT_EQ(ReadOnlineSeat(m_store, settingsFile()).token, "");
    const OnlineSeat seat{"http://127.0.0.1:8080/", "4815162342108", "3f0c00ff3f0c00ff3f0c00ff3f0c00ff", "Пламен"};
    // The four seat keys go after the last existing key (lang) and before the group line.
    // SaveOptions then replaces delay in place and appends strongerCPU and sound after the seat
    // keys.
    SaveOnlineSeat(m_store, seat, settingsFile());
    // The options and the language written afterwards keep the seat, and the
    // seat kept every line before it.
    Settings options;
    options.delay = 3000;
    SaveOptions(m_store, options, settingsFile());
    SaveLanguage(m_store, "bg.lang", settingsFile());
    const OnlineSeat read = ReadOnlineSeat(m_store, settingsFile());
    EXPECT_EQ(read.server, seat.server);
    EXPECT_EQ(read.room, seat.room);
    EXPECT_EQ(read.token, seat.token);
    EXPECT_EQ(read.name, seat.name);
    EXPECT_EQ(readFile("settings.ini"),
              MarkLine + "; mine\r\ndelay = 3000\r\nlang = bg\r\nonlineServer = http://127.0.0.1:8080/\r\n"
                         "onlineRoom = 4815162342108\r\nonlineToken = 3f0c00ff3f0c00ff3f0c00ff3f0c00ff\r\n"
                         "onlineName = Пламен\r\nstrongerCPU = 0\r\nsound = 0\r\n[extra]\r\nx = 1\r\n");
    // The seat keys do not disturb the ordinary settings read: lang is still found.
    EXPECT_EQ(ReadSettings(m_store, settingsFile()).settings.lang, "bg");
}

TEST_F(SettingsTest, StoredLanguageIsTheFirstTwoCharactersOfTheFileName)
{
    // A name shorter than two characters is stored whole, and an empty name stores an empty lang.
    const std::pair<std::string, std::string> cases[] = {
        {"en.lang", "en"},
        {"x", "x"},
        {"", ""},
        // Characters, not bytes: a Cyrillic name keeps both of its letters whole.
        {"\xD0\xB1\xD0\xB3.lang", "\xD0\xB1\xD0\xB3"},
    };
    for (const auto& [languageFile, stored] : cases) {
        SaveLanguage(m_store, languageFile, settingsFile());
        m_store.Open(settingsFile());
        // The "<absent>" default shows whether the key was written at all, so an empty stored
        // value can be told apart from a missing key.
        EXPECT_EQ(m_store.ReadText("lang", "<absent>"), stored) << languageFile;
        m_store.Close();
    }
}

#ifndef _WIN32
TEST_F(SettingsTest, SettingsFileThatCannotBeWrittenKeepsItsValues)
{
    // The body runs through RunUnprivileged so that the owner-read permission is what stops the
    // write. The failed save leaves the file byte for byte, with no prefix line added and its LF
    // ending kept.
    RunUnprivileged(m_dir, [this] {
        writeFile("settings.ini", "delay=1000\n");
        std::filesystem::permissions(settingsFile(), std::filesystem::perms::owner_read);
        Settings options;
        options.delay = 5000;
        SaveOptions(m_store, options, settingsFile());
        EXPECT_EQ(readFile("settings.ini"), "delay=1000\n");
    });
}
#endif

TEST(PauseMilliseconds, HoldsTheStoredDelayBetweenNoneAndAMinute)
{
    // The delay is clamped to the range 0 to 60000: 5001 passes unchanged, 60001 and INT_MAX
    // become 60000, and every negative value, INT_MIN included, becomes 0.
    const std::pair<int, int> cases[] = {
        {0, 0}, {2000, 2000}, {2500, 2500}, {5000, 5000}, {5001, 5001}, {60000, 60000},
        {60001, 60000}, {2147483647, 60000}, {-1, 0}, {-2147483647 - 1, 0},
    };
    for (const auto& [delay, pause] : cases) {
        EXPECT_EQ(PauseMilliseconds(delay), pause) << "delay " << delay;
    }
}

// ---------------------------------------------------------------------------
// The program-wide state at start-up

TEST_F(SettingsTest, StartUpStateWithoutSettingsStartsInEnglishWithEverythingEmpty)
{
    // StartUpState must reset the program state whole, not just fill in what the file holds.
    ProgramState state;
    // Leftovers that start-up must clear.
    state.playerNames[1] = "old";
    state.entryCount[3] = 9;
    state.gameMode = AgainstComputer;
    state.playerCount = 3;
    state.handNames[5] = "old";

    StartUpState(state, m_store, settingsFile());

    // The language file name is the stored lang plus ".lang"; with no file, lang defaults to "en",
    // giving "en.lang". The language list is the fixed three entries whether or not a file exists.
    EXPECT_EQ(state.languageFile, "en.lang");
    EXPECT_EQ(state.settings.delay, 0);
    EXPECT_EQ(state.settings.strongerCPU, 0);
    EXPECT_EQ(state.settings.sound, 0);
    EXPECT_EQ(state.languageList, (std::array<std::string, 3>{"en.lang", "de.lang", "bg.lang"}));
    EXPECT_EQ(state.playerNames, (std::array<std::string, 5>{}));
    EXPECT_EQ(state.entryCount, (std::array<int, 5>{}));
    EXPECT_EQ(state.handNames, (std::array<std::string, 8>{}));
    EXPECT_EQ(state.gameMode, PlayersAgainstPlayers);
    EXPECT_EQ(state.playerCount, 0);
    EXPECT_FALSE(exists("settings.ini"));
    EXPECT_FALSE(m_store.isOpen());
}

TEST_F(SettingsTest, StartUpStateTakesLanguageAndHandNamesFromTheSettingsFile)
{
    // A stored "de" becomes "de.lang", and hand names are carried over by index.
    writeFile("settings.ini", "lang = de\r\ndelay = 1000\r\nstrongerCPU = 1\r\nhands2 = Quads\r\n");
    ProgramState state;
    StartUpState(state, m_store, settingsFile());
    EXPECT_EQ(state.languageFile, "de.lang");
    EXPECT_EQ(state.settings.delay, 1000);
    EXPECT_EQ(state.settings.strongerCPU, 1);
    EXPECT_EQ(state.handNames[2], "Quads");
}

TEST_F(SettingsTest, StartUpStateNamesAnyLanguageWithoutCheckingIt)
{
    // The stored value is used whole, not cut to two characters, and is not checked against the
    // language list.
    writeFile("settings.ini", "lang = Deutsch\r\n");
    ProgramState state;
    StartUpState(state, m_store, settingsFile());
    EXPECT_EQ(state.languageFile, "Deutsch.lang");
}

} // namespace
