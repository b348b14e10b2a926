// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The module's functions as the page calls them. Only the binding lives
// here; what each call does is WebSession's.

#include "web/WebJson.h"
#include "web/WebSession.h"

#include "rules/RandomSource.h"

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

ClockRandomSource& random()
{
    static ClockRandomSource source;
    return source;
}

std::unique_ptr<WebSession>& session()
{
    static std::unique_ptr<WebSession> instance;
    return instance;
}

std::vector<std::string>& pendingNames()
{
    static std::vector<std::string> names;
    return names;
}

// Reads "settings.ini" and the language in force: called once the page has
// put the data files and the stored settings in place.
void startUp()
{
    session() = std::make_unique<WebSession>(random());
}

bool putFile(const std::string& name, const std::string& bytes)
{
    return PutFile(name, bytes);
}

// The file's bytes as they are, as a view the page copies at once: a text
// conversion here would drop the byte-order mark that tells the preference
// file code the stored settings are UTF-8.
emscripten::val fileBytes(const std::string& name)
{
    static std::string bytes;
    bytes = FileBytes(name);
    return emscripten::val(emscripten::typed_memory_view(bytes.size(),
                                                         reinterpret_cast<const unsigned char*>(bytes.data())));
}

std::string pageTexts()
{
    return TextsJson(session()->pageTexts());
}

// The texts of keys, given one a line.
std::string texts(const std::string& keys)
{
    std::vector<std::string> list;
    std::size_t start = 0;
    while (start <= keys.size()) {
        const std::size_t end = std::min(keys.find('\n', start), keys.size());
        if (end > start) {
            list.push_back(keys.substr(start, end - start));
        }
        start = end + 1;
    }
    return TextsJson(session()->texts(list));
}

std::string rowLabels()
{
    return TextListJson(session()->rowLabels());
}

int playerCountAnswer(const std::string& answer)
{
    return WebSession::playerCountAnswer(answer);
}

void addName(const std::string& name)
{
    pendingNames().push_back(name);
}

bool startGame(int mode)
{
    const bool started = session()->startGame(mode, pendingNames());
    pendingNames().clear();
    return started;
}

void newGame() { session()->newGame(); }
void toggleDie(int die) { session()->toggleDie(die); }
void roll() { session()->roll(); }
void holdAll(bool pressed) { session()->holdAll(pressed); }
bool chooseRow(int row) { return session()->chooseRow(row); }
std::string view() { return ViewJson(session()->view()); }
std::string takeEvents() { return EventsJson(session()->takeEvents()); }
int delaySeconds() { return session()->delaySeconds(); }
bool stronger() { return session()->state().settings.strongerCPU == 1; }
bool muted() { return session()->state().settings.sound != 0; }
void applyOptions(int seconds, bool stronger, bool mute) { session()->applyOptions(seconds, stronger, mute); }
void switchLanguage(int entry) { session()->switchLanguage(entry); }
int languageEntry() { return session()->languageEntry(); }

} // namespace

EMSCRIPTEN_BINDINGS(tumblevale)
{
    emscripten::function("startUp", &startUp);
    emscripten::function("putFile", &putFile);
    emscripten::function("fileBytes", &fileBytes);
    emscripten::function("pageTexts", &pageTexts);
    emscripten::function("texts", &texts);
    emscripten::function("rowLabels", &rowLabels);
    emscripten::function("playerCountAnswer", &playerCountAnswer);
    emscripten::function("addName", &addName);
    emscripten::function("startGame", &startGame);
    emscripten::function("newGame", &newGame);
    emscripten::function("toggleDie", &toggleDie);
    emscripten::function("roll", &roll);
    emscripten::function("holdAll", &holdAll);
    emscripten::function("chooseRow", &chooseRow);
    emscripten::function("view", &view);
    emscripten::function("takeEvents", &takeEvents);
    emscripten::function("delaySeconds", &delaySeconds);
    emscripten::function("stronger", &stronger);
    emscripten::function("muted", &muted);
    emscripten::function("applyOptions", &applyOptions);
    emscripten::function("switchLanguage", &switchLanguage);
    emscripten::function("languageEntry", &languageEntry);
}
