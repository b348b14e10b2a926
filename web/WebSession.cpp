// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "web/WebSession.h"

#include "formats/Numbers.h"
#include "game/Settings.h"
#include "game/TurnSequence.h"
#include "rules/Dice.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

// The page's texts outside the score sheet and the About box, with the
// defaults the desktop's windows give them when the language file lacks the
// key.
constexpr BuiltInText PageTexts[] = {
    {"Title", "Tumblevale"},
    {"gameMode", ""},
    {"enterNrP", ""},
    {"enterName", ""},
    {"MenuTitleGame", ""},
    {"MenuNewGame", ""},
    {"MenuExit", ""},
    {"MenuTitleTools", ""},
    {"MenuOptions", ""},
    {"MenuTitleHelp", ""},
    {"MenuAbout", ""},
    {"roll", ""},
    {"hold", ""},
    {"NewGame", ""},
    {"NewGameDesc", ""},
    {"ShowCPUhand", ""},
    {"sec", ""},
    {"strongerCPU", ""},
    {"sound", ""},
    {"apply", ""},
    {"cancel", ""},
    {"a11yPvp", "Players against players"},
    {"a11yPvpDesc", "Two to four players take turns at this screen"},
    {"a11yPvc", "One player against the computer"},
    {"a11yPvcDesc", "You play against the computer opponent"},
    {"a11yDie", "Die"},
    {"a11yHeld", "held"},
    {"a11yBlank", "blank"},
    {"a11yScoreList", "Score sheet"},
    {"a11yToPlay", "To play"},
    {"a11yHand", "Hand"},
    {"a11yRollDesc", "Rolls every die that is not held"},
    {"a11yHoldDesc", "Holds all five dice, or lets them all go"},
};

} // namespace

void WebSession::Host::playRollSound()
{
    // Each request of the game is recorded instead of carried out, at the moment the turn sequence
    // makes it, so the event's view shows the game mid-turn.
    m_session.record(WebEvent::Kind::RollSound, 0, {});
}

void WebSession::Host::pause(int milliseconds)
{
    // A negative length is stored as 0, so the page never gets a negative wait.
    m_session.record(WebEvent::Kind::Pause, std::max(milliseconds, 0), {});
}

void WebSession::Host::announce(const std::string& message)
{
    m_session.record(WebEvent::Kind::Announce, 0, message);
}

WebSession::WebSession(RandomSource& random) : m_random(random)
{
    // This body runs after every member has been built in declaration order, m_texts and m_host
    // included.
    StartUpState(m_state, m_store);
}

// Defined here, where TurnSequence is complete, because the unique_ptr member needs the whole type
// to destroy it.
WebSession::~WebSession() = default;

std::string WebSession::text(std::string_view key, std::string_view fallback)
{
    return m_texts.text(key, fallback);
}

std::vector<std::pair<std::string, std::string>> WebSession::pageTexts()
{
    std::vector<std::pair<std::string, std::string>> texts;
    // A reader opened per call reads the language in force now, so a switch of language shows at
    // the next call.
    LanguageReader reader(m_store, m_state.languageFile);
    for (const BuiltInText& entry : PageTexts) {
        texts.emplace_back(entry.key, reader.text(entry.key, entry.builtIn));
    }
    for (const BuiltInText& line : AboutLines) {
        texts.emplace_back(line.key, reader.text(line.key, line.builtIn));
    }
    return texts;
}

std::vector<std::pair<std::string, std::string>> WebSession::texts(const std::vector<std::string>& keys)
{
    std::vector<std::pair<std::string, std::string>> texts;
    LanguageReader reader(m_store, m_state.languageFile);
    for (const std::string& key : keys) {
        texts.emplace_back(key, reader.text(key));
    }
    return texts;
}

std::vector<std::string> WebSession::rowLabels()
{
    std::vector<std::string> labels;
    LanguageReader reader(m_store, m_state.languageFile);
    for (const RowLabel& label : RowLabels) {
        labels.push_back(reader.text(label.key, label.builtIn));
    }
    return labels;
}

int WebSession::playerCountAnswer(std::string_view answer)
{
    // Every result of TextToInt outside 2 to 4 becomes 0: a count of 3 is returned, a count of 5
    // becomes 0.
    const int count = TextToInt(answer);
    return count >= 2 && count <= 4 ? count : 0;
}

bool WebSession::startGame(int mode, const std::vector<std::string>& names)
{
    // Only the first game starts here; once a game exists, newGame starts each next one.
    if (m_game) {
        return false;
    }
    if (mode == PlayersAgainstPlayers) {
        // Every check comes before any write, so a refused call leaves the state as it was.
        if (names.size() < 2 || names.size() > 4) {
            return false;
        }
        m_state.playerCount = static_cast<int>(names.size());
        // Slots count from 1, as the sheet's column 0 holds the row labels: three names fill slots
        // 1, 2 and 3 and set the count to 3.
        for (std::size_t slot = 1; slot <= names.size(); ++slot) {
            m_state.playerNames[slot] = names[slot - 1];
        }
    } else if (mode == AgainstComputer) {
        if (names.size() != 1) {
            return false;
        }
        // Against the computer counts as two players: the one name in slot 1 and the computer's
        // name in ComputerSlot.
        m_state.playerCount = 2;
        m_state.playerNames[1] = names[0];
        m_state.playerNames[ComputerSlot] = ComputerName;
    } else {
        return false;
    }
    m_state.gameMode = mode;
    buildGame();
    return true;
}

void WebSession::newGame()
{
    if (!m_game) {
        return;
    }
    buildGame();
}

void WebSession::buildGame()
{
    // Events of the game being replaced are dropped, so the page never plays them over the new
    // one.
    m_events.clear();
    m_state.entryCount.fill(0);
    // The old sequence is destroyed before the new one is built, so the two never exist at once
    // over the same state and host.
    m_game.reset();
    m_game = std::make_unique<TurnSequence>(m_state, m_random, m_texts, m_host);
    // A fresh window's row labels fall back to the English names.
    LanguageReader reader(m_store, m_state.languageFile);
    // RowLabels is read by row index, so it must hold at least ScoreRowCount entries.
    for (int row = 0; row < ScoreRowCount; ++row) {
        const RowLabel& label = RowLabels[static_cast<std::size_t>(row)];
        m_game->setRowLabel(row, reader.text(label.key, label.builtIn));
    }
}

void WebSession::toggleDie(int die)
{
    // Without a game this control and the two below are no-ops; chooseRow gives false instead.
    if (m_game) {
        m_game->toggleDie(die);
    }
}

void WebSession::roll()
{
    if (m_game) {
        m_game->rollStep();
    }
}

void WebSession::holdAll(bool pressed)
{
    if (m_game) {
        m_game->holdAllStep(pressed);
    }
}

bool WebSession::chooseRow(int row)
{
    return m_game && m_game->chooseRow(row);
}

WebView WebSession::view() const
{
    WebView view;
    // Without a game the default view goes out: blank faces, nothing held, every control off, no
    // names and no cells.
    if (!m_game) {
        return view;
    }
    const TurnSequence& game = *m_game;
    // Dice count from 1 and are stored at index die - 1, so Dice::Count must not exceed the five
    // places of faces and held.
    for (int die = 1; die <= Dice::Count; ++die) {
        view.faces[static_cast<std::size_t>(die - 1)] = game.dice().face(die);
        view.held[static_cast<std::size_t>(die - 1)] = game.dice().isHeld(die);
    }
    view.rollEnabled = game.rollEnabled();
    view.holdAllEnabled = game.holdAllEnabled();
    view.holdAllPressed = game.holdAllPressed();
    view.scoreListEnabled = game.scoreListEnabled();
    view.playerLabel = game.playerLabel();
    view.handLabel = game.handLabel();
    view.currentPlayer = game.CurrentPlayer();
    const ScoreSheet& sheet = game.sheet();
    // Column 0 holds labels, so names run from slot 1 to columnCount - 1: with three players
    // columnCount is 4 and slots 1 to 3 give the names.
    for (int slot = 1; slot < sheet.columnCount(); ++slot) {
        view.names.push_back(m_state.playerNames[static_cast<std::size_t>(slot)]);
    }
    for (int row = 0; row < ScoreRowCount; ++row) {
        std::vector<ScoreCell> cells;
        for (int column = 0; column < sheet.columnCount(); ++column) {
            cells.push_back(sheet.cell(row, column));
        }
        view.cells.push_back(std::move(cells));
    }
    return view;
}

std::vector<WebEvent> WebSession::takeEvents()
{
    std::vector<WebEvent> events;
    // The swap hands the events over and leaves m_events empty, so each event is delivered once.
    events.swap(m_events);
    return events;
}

void WebSession::record(WebEvent::Kind kind, int milliseconds, std::string message)
{
    // The view is taken now, at the event, not when the page later collects it.
    m_events.push_back(WebEvent{kind, milliseconds, std::move(message), view()});
}

int WebSession::delaySeconds() const
{
    return DelayInSeconds(m_state.settings.delay);
}

void WebSession::applyOptions(int seconds, bool stronger, bool mute)
{
    m_state.settings.delay = DelayFromSeconds(seconds);
    m_state.settings.strongerCPU = stronger ? 1 : 0;
    // The sound field is 1 when muted; the exported muted() reads any nonzero value as muted.
    m_state.settings.sound = mute ? 1 : 0;
    SaveOptions(m_store, m_state.settings);
}

void WebSession::switchLanguage(int entry)
{
    // An entry outside the list changes nothing and saves nothing.
    if (entry < 0 || entry >= static_cast<int>(m_state.languageList.size())) {
        return;
    }
    m_state.languageFile = m_state.languageList[static_cast<std::size_t>(entry)];
    if (m_game) {
        // A missing key blanks its row label, as on the desktop.
        LanguageReader reader(m_store, m_state.languageFile);
        for (int row = 0; row < ScoreRowCount; ++row) {
            m_game->setRowLabel(row, reader.text(RowLabels[static_cast<std::size_t>(row)].key));
        }
    }
    SaveLanguage(m_store, m_state.languageFile);
}

int WebSession::languageEntry() const
{
    const auto& list = m_state.languageList;
    const auto found = std::find(list.begin(), list.end(), m_state.languageFile);
    return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

bool PutFile(const std::string& name, std::string_view bytes)
{
    // Binary mode writes the bytes untranslated and trunc drops any earlier content; the result is
    // false when opening or writing failed.
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string FileBytes(const std::string& name)
{
    // Binary mode keeps every byte, a byte-order mark included; a missing file fails to open and
    // yields an empty range.
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
