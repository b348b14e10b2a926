// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>

// Makes the toolkit's standard dialog buttons (Yes, No, OK, Cancel of message
// boxes) speak the game's language. languageFile is the current language file
// ("de.lang"); its first two letters pick the toolkit's own translation
// "qtbase_<letters>" from the toolkit's translation folder. The translation
// installed by the previous call is replaced; English, a name that does not
// start with two letters, or a language without a translation file removes it,
// leaving the toolkit's English texts. Needs a running application object.
void installStandardButtonLanguage(const std::string& languageFile);
