// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "formats/PreferenceFile.h"
#include "game/GameHost.h"
#include "game/LanguageTexts.h"
#include "game/ProgramState.h"
#include "rules/ScoreSheet.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class RandomSource;
class TurnSequence;

// Everything the page shows of a game at one moment.
struct WebView
{
    std::array<std::string, 5> faces;
    std::array<bool, 5> held{};
    bool rollEnabled = false;
    bool holdAllEnabled = false;
    bool holdAllPressed = false;
    bool scoreListEnabled = false;
    std::string playerLabel;
    std::string handLabel;
    int currentPlayer = 0;
    // The column headers: the players' names by slot 1 to the player count.
    std::vector<std::string> names;
    // Fifteen rows of 1 + player count cells; column 0 holds the row labels.
    std::vector<std::vector<ScoreCell>> cells;

    bool operator==(const WebView&) const = default;
};

// What the game asked of the world outside while it handled one input, in
// the order it asked. A browser tab must never block, so the page carries
// these out after the game has already moved on: it plays the roll sound,
// shows the view of a pause (the computer's dice and hand name) for its time
// while the player's clicks wait, and shows the announcement in a modal
// dialog.
struct WebEvent
{
    enum class Kind { RollSound, Pause, Announce };
    Kind kind = Kind::RollSound;
    int milliseconds = 0;   // the pause's length
    std::string message;    // the announcement
    WebView view;           // what is on show when the event happens

    bool operator==(const WebEvent&) const = default;
};

// The browser's face of the game: the start page's choices, one game at a
// time through the turn sequence, the options, the language menu and the
// settings file. Files are read and written in the working directory, as on
// the desktop; in the browser that is the module's in-memory file system,
// which the page fills with the data files and the stored "settings.ini".
class WebSession
{
public:
    // random must outlive the session. Reads "settings.ini" as start-up does.
    explicit WebSession(RandomSource& random);
    ~WebSession();
    WebSession(const WebSession&) = delete;
    WebSession& operator=(const WebSession&) = delete;

    const ProgramState& state() const { return m_state; }

    // The text of key in the current language, or fallback when it is missing.
    std::string text(std::string_view key, std::string_view fallback = {});
    // Every text the page shows outside the score sheet, each with the
    // desktop's default, read in one opening of the language file.
    std::vector<std::pair<std::string, std::string>> pageTexts();
    // The texts of the given keys in one opening of the language file, each
    // empty where the file lacks its key: the online room's texts, whose
    // English defaults the page's room keeps beside its code.
    std::vector<std::pair<std::string, std::string>> texts(const std::vector<std::string>& keys);
    // The fifteen row labels as a new game's score sheet shows them, with
    // the English label where the language file lacks one.
    std::vector<std::string> rowLabels();

    // The answer to the question for the number of players as the desktop
    // reads it: only 2, 3 or 4 ends the question, anything else gives 0 and
    // asks again.
    static int playerCountAnswer(std::string_view answer);

    // Starts the first game. Players against players takes 2 to 4 names;
    // against the computer one name, the computer playing slot 2. Any other
    // choice is refused and changes nothing.
    bool startGame(int mode, const std::vector<std::string>& names);
    // A new game with the same mode, players, language and settings.
    void newGame();
    bool inGame() const { return m_game != nullptr; }

    // The controls of the game; each is ignored where the desktop ignores it.
    void toggleDie(int die);
    void roll();
    void holdAll(bool pressed);
    bool chooseRow(int row);

    WebView view() const;
    // The events since the last call, oldest first.
    std::vector<WebEvent> takeEvents();

    // The options as the dialog shows them: the pause in whole seconds, 0 to
    // 5, whatever a hand-edited file holds.
    int delaySeconds() const;
    // The Apply button: the settings for the rest of the run and the file.
    void applyOptions(int seconds, bool stronger, bool mute);

    // Switches every text to the language of the menu's entry (0 English,
    // 1 German, 2 Bulgarian) and keeps the choice in "settings.ini".
    void switchLanguage(int entry);
    // The menu entry of the language in force; -1 for a language the menu
    // does not offer (a hand-edited file).
    int languageEntry() const;

private:
    class Host : public GameHost
    {
    public:
        explicit Host(WebSession& session) : m_session(session) {}
        void playRollSound() override;
        void pause(int milliseconds) override;
        void announce(const std::string& message) override;

    private:
        WebSession& m_session;
    };

    void buildGame();
    void record(WebEvent::Kind kind, int milliseconds, std::string message);

    RandomSource& m_random;
    PreferenceFile m_store;
    ProgramState m_state;
    LanguageTexts m_texts{m_store, m_state.languageFile};
    Host m_host{*this};
    std::unique_ptr<TurnSequence> m_game;
    std::vector<WebEvent> m_events;
};

// Writes bytes as the file name in the working directory, replacing it. The
// page hands the data files and the stored settings over this way.
bool PutFile(const std::string& name, std::string_view bytes);
// The bytes of the file name in the working directory; empty when missing.
std::string FileBytes(const std::string& name);
