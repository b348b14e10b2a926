// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "game/ProgramState.h"

#include "formats/PreferenceFile.h"
#include "game/LanguageTexts.h"

void StartUpState(ProgramState& state, PreferenceFile& store, const std::string& settingsFile)
{
    // Everything starts at zero or empty, player tables and counts included.
    state = ProgramState{};

    const StoredSettings stored = ReadSettings(store, settingsFile);
    state.settings = stored.settings;
    // The language file is only named here; whether it exists shows when the
    // first text is read.
    state.languageFile = stored.settings.lang + ".lang";
    state.handNames = stored.handNames;

    for (std::size_t i = 0; i < state.languageList.size(); ++i) {
        state.languageList[i] = LanguageListFiles[i];
    }
}
