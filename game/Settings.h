// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <array>
#include <string>

class PreferenceFile;

inline constexpr const char* SettingsFileName = "settings.ini";

// The user's options, read once at start-up and changed by the options dialog.
struct Settings
{
    int delay = 0;         // milliseconds the computer's hand stays on screen
    int strongerCPU = 0;   // 1: the computer improves its hands
    std::string lang = "en";
    int sound = 0;         // 0: the roll sound plays; anything else: silence
};

// What start-up reads from "settings.ini" in its one opening: the four settings
// and the computer's fallback hand names "hands0" to "hands7".
struct StoredSettings
{
    Settings settings;
    std::array<std::string, 8> handNames;
};

// Reads the settings in the order start-up reads them; a missing or unreadable
// file gives every default. Nothing is written.
StoredSettings ReadSettings(PreferenceFile& store, const std::string& fileName = SettingsFileName);

// Writes "delay", "strongerCPU" and "sound", in that order, keeping every other
// line of the file.
void SaveOptions(PreferenceFile& store, const Settings& settings,
                 const std::string& fileName = SettingsFileName);

// Writes "lang" as the first two characters of the language file's name.
void SaveLanguage(PreferenceFile& store, const std::string& languageFile,
                  const std::string& fileName = SettingsFileName);

// The seat of the room last played online, kept in "settings.ini" beside the
// options so that the next start of the game can take it back. All empty
// when no room was played yet.
struct OnlineSeat
{
    std::string server; // the room's link without its code, as typed
    std::string room;   // the room's code
    std::string token;  // the seat's secret token
    std::string name;   // the name the player took the seat with
};

// Reads "onlineServer", "onlineRoom", "onlineToken" and "onlineName".
OnlineSeat ReadOnlineSeat(PreferenceFile& store, const std::string& fileName = SettingsFileName);

// Writes the four keys, keeping every other line of the file.
void SaveOnlineSeat(PreferenceFile& store, const OnlineSeat& seat,
                    const std::string& fileName = SettingsFileName);

// The options offer the delay in whole seconds, 0 to LongestDelaySeconds;
// it is stored in milliseconds.
inline constexpr int LongestDelaySeconds = 5;

// The seconds the options show for a stored delay: the part of a second is
// dropped, and a delay that only a hand-edited file can hold (below 0 or
// above 5000) is held to the options' range.
int DelayInSeconds(int delay);

// The stored delay for whole seconds chosen in the options, held to their
// range.
int DelayFromSeconds(int seconds);

// The pause after the computer's turn for a stored delay: below 0 means none,
// and a hand-edited value beyond a minute is held to a minute so that a typo
// cannot freeze the game.
int PauseMilliseconds(int delay);
