// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "game/Settings.h"

#include "formats/PreferenceFile.h"
#include "rules/HandClassification.h"

#include <algorithm>

namespace {

// Stored delays are in milliseconds while the options show whole seconds; this is the factor
// between them.
constexpr int MillisecondsPerSecond = 1000;

// The first count characters of a UTF-8 text; a shorter text is taken whole.
std::string leadingCharacters(const std::string& text, int count)
{
    // end counts bytes and taken counts characters. Each pass of the outer loop steps over one
    // lead byte and then its continuation bytes. For "de.lang" and a count of 2 it stops at end 2
    // and gives "de". A count of 0 or less gives an empty text.
    std::size_t end = 0;
    int taken = 0;
    while (end < text.size() && taken < count) {
        ++end;
        // Continuation bytes 10xxxxxx belong to the character before them.
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            ++end;
        }
        ++taken;
    }
    return text.substr(0, end);
}

} // namespace

StoredSettings ReadSettings(PreferenceFile& store, const std::string& fileName)
{
    StoredSettings stored;
    // The file is opened once, and every key is read before Close(). "lang" is given "en" as its
    // default, the same as the Settings default.
    store.Open(fileName);
    stored.settings.delay = store.ReadNumber("delay");
    stored.settings.strongerCPU = store.ReadNumber("strongerCPU");
    stored.settings.lang = store.ReadText("lang", "en");
    stored.settings.sound = store.ReadNumber("sound");
    // The computer's fallback hand names come from the settings file, which is
    // still the open file here, not from the language file.
    for (int code = 0; code < static_cast<int>(stored.handNames.size()); ++code) {
        stored.handNames[static_cast<std::size_t>(code)] = store.ReadText(HandNameKey(code), "");
    }
    store.Close();
    return stored;
}

void SaveOptions(PreferenceFile& store, const Settings& settings, const std::string& fileName)
{
    // Only the three options are written here. "lang" goes through SaveLanguage(), and the online
    // seat through SaveOnlineSeat(); each of them opens the file on its own.
    store.Open(fileName);
    store.WriteNumber("delay", settings.delay);
    store.WriteNumber("strongerCPU", settings.strongerCPU);
    store.WriteNumber("sound", settings.sound);
    store.Close();
}

void SaveLanguage(PreferenceFile& store, const std::string& languageFile, const std::string& fileName)
{
    store.Open(fileName);
    // The two characters are counted as UTF-8 characters, not bytes. So "fr.lang" is stored as
    // "fr", which StartUpState() turns back into "fr.lang".
    store.WriteText("lang", leadingCharacters(languageFile, 2));
    store.Close();
}

OnlineSeat ReadOnlineSeat(PreferenceFile& store, const std::string& fileName)
{
    OnlineSeat seat;
    store.Open(fileName);
    seat.server = store.ReadText("onlineServer", "");
    seat.room = store.ReadText("onlineRoom", "");
    seat.token = store.ReadText("onlineToken", "");
    seat.name = store.ReadText("onlineName", "");
    store.Close();
    return seat;
}

void SaveOnlineSeat(PreferenceFile& store, const OnlineSeat& seat, const std::string& fileName)
{
    store.Open(fileName);
    store.WriteText("onlineServer", seat.server);
    store.WriteText("onlineRoom", seat.room);
    store.WriteText("onlineToken", seat.token);
    store.WriteText("onlineName", seat.name);
    store.Close();
}

int DelayInSeconds(int delay)
{
    // Integer division drops the part of a second before the clamp. 2500 gives 2; 9000 gives 9 and
    // then 5; -1500 gives -1 and then 0.
    return std::clamp(delay / MillisecondsPerSecond, 0, LongestDelaySeconds);
}

int DelayFromSeconds(int seconds)
{
    // The clamp comes first, so 7 seconds are stored as 5000 and -2 seconds as 0.
    return std::clamp(seconds, 0, LongestDelaySeconds) * MillisecondsPerSecond;
}

int PauseMilliseconds(int delay)
{
    // For example, -5 gives 0 and 90000 gives 60000.
    return std::clamp(delay, 0, 60000);
}
