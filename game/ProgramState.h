// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "game/Settings.h"

#include <array>
#include <string>

class PreferenceFile;

enum GameMode : int {
    PlayersAgainstPlayers = 0,
    AgainstComputer = 1,
};

// The name the computer plays under, in every language.
inline constexpr const char* ComputerName = "Computer";
// The computer always plays in slot 2.
inline constexpr int ComputerSlot = 2;

// Everything that lives for the whole run. Players are indexed by slot 1 to 4;
// index 0 of the player tables exists and is never filled. The fixed tables of
// faces and example hands are constants of the rules and the computer.
struct ProgramState
{
    Settings settings;
    std::string languageFile;                  // the file every visible text comes from
    std::array<std::string, 8> handNames;      // the computer's fallback hand names
    std::array<std::string, 3> languageList;   // the language menu's files
    std::array<std::string, 5> playerNames;
    std::array<int, 5> entryCount{};           // cells each player has filled
    int gameMode = PlayersAgainstPlayers;
    int playerCount = 0;
};

// Fills the program-wide state the way start-up does before any window opens:
// everything zero or empty, then the settings and the eight fallback hand names
// from "settings.ini" in one opening, then the language list.
void StartUpState(ProgramState& state, PreferenceFile& store,
                  const std::string& settingsFile = SettingsFileName);
