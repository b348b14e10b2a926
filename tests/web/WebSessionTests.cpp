// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "web/WebJson.h"
#include "web/WebSession.h"

#include "Fakes.h"
#include "TempDirectory.h"
#include "game/ProgramState.h"
#include "rules/RandomSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Tests the web session that runs a game for a browser page, and the JSON helpers that carry its
// state there. Each fixture test runs in a temporary directory holding copies of the three
// language files, with the process's working directory switched into it, so the session's reads
// and writes of settings.ini and the .lang files land there. Tests drive the session through
// startGame, roll, chooseRow, newGame, applyOptions and switchLanguage, then check the WebView
// snapshot from view() and the WebEvents queued for takeEvents(). PlayerRows lists the thirteen
// rows a turn may fill; rows 6 and 14 are left out, so firstFreeRow never picks them.
constexpr int PlayerRows[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13};

// A session in a fresh working directory that holds the three language files,
// as the page's file system does once it has fetched them.
class WebSessionTest : public TempDirectoryTest
{
protected:
    void SetUp() override
    {
        // The base set-up creates m_dir first, and the language files are copied before the
        // working directory changes, so a TUMBLEVALE_DATA_DIR given relative to the original
        // directory still resolves.
        TempDirectoryTest::SetUp();
        for (const char* name : {"en.lang", "de.lang", "bg.lang"}) {
            fs::copy_file(fs::path(TUMBLEVALE_DATA_DIR) / name, m_dir / name);
        }
        // Saved so that TearDown can put the process back; later tests would otherwise start
        // inside this test's directory.
        m_previousDir = fs::current_path();
        fs::current_path(m_dir);
    }

    void TearDown() override
    {
        // Leaves m_dir before the base class's TearDown runs.
        fs::current_path(m_previousDir);
        TempDirectoryTest::TearDown();
    }

    // The first free row of the player's column, or -1.
    static int firstFreeRow(const WebView& view, int player)
    {
        // Rows are tried in PlayerRows order, so a turn fills the lowest listed free row; cells is
        // indexed [row][column], and column 0 holds the row labels, so player columns start at 1.
        for (int row : PlayerRows) {
            if (view.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(player)].mark
                == CellMark::None) {
                return row;
            }
        }
        return -1;
    }

    // Plays the current human turn: two rolls, then the first free row.
    static bool playTurn(WebSession& session)
    {
        // Two rolls before a choice, matching a turn as the page plays it; currentPlayer doubles
        // as the player's column index.
        session.roll();
        session.roll();
        return session.chooseRow(firstFreeRow(session.view(), session.view().currentPlayer));
    }

    fs::path m_previousDir;
};

// Example: "delay = 2500" gives 2 because the pause is kept in whole seconds, 99999 is clamped to
// 5 and -3000 to 0; "sound = 1" is what counts as muted, and only strongerCPU = 1 turns the
// stronger computer on; an unknown language gives entry -1 and blank texts.
TEST_F(WebSessionTest, StoredSettingsGiveTheDesktopsValuesAndSilentDefaults)
{
    const struct
    {
        const char* name;
        std::string settings; // empty: no file at all
        int delaySeconds;
        bool stronger;
        bool muted;
        int languageEntry;
        const char* rollText;
    } cases[] = {
        {"no file", "", 0, false, false, 0, "Roll"},
        {"the options and German",
         "\xEF\xBB\xBF\r\ndelay = 2000\r\nstrongerCPU = 1\r\nsound = 1\r\nlang = de\r\n", 2, true, true, 1, "Würfeln"},
        {"half seconds drop", "delay = 2500\nlang = bg\n", 2, false, false, 2, "Хвърли"},
        {"a pause beyond the spin box", "delay = 99999\n", 5, false, false, 0, "Roll"},
        {"a negative pause", "delay = -3000\n", 0, false, false, 0, "Roll"},
        {"words for numbers", "delay = soon\nstrongerCPU = yes\nsound = off\n", 0, false, false, 0, "Roll"},
        {"a stronger computer only for 1", "strongerCPU = 2\nsound = 0\n", 0, false, false, 0, "Roll"},
        {"an unknown language", "lang = xx\n", 0, false, false, -1, ""},
        {"binary junk", std::string("\x00\xFF\xFE=\n[game]\nlang=de", 19), 0, false, false, 0, "Roll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the file first keeps one case's settings from leaking into the next; an empty
        // settings string then means no file at all.
        fs::remove(m_dir / "settings.ini");
        if (!c.settings.empty()) {
            writeFile("settings.ini", c.settings);
        }
        ScriptedRandom random;
        WebSession session(random);
        EXPECT_EQ(session.delaySeconds(), c.delaySeconds);
        EXPECT_EQ(session.state().settings.strongerCPU == 1, c.stronger);
        EXPECT_EQ(session.state().settings.sound != 0, c.muted);
        EXPECT_EQ(session.languageEntry(), c.languageEntry);
        EXPECT_EQ(session.text("roll"), c.rollText);
        // Starting never writes the stored settings.
        EXPECT_EQ(readFile("settings.ini"), c.settings);
    }
}

TEST_F(WebSessionTest, OnlyTwoToFourPlayersEndTheQuestion)
{
    const struct
    {
        const char* answer;
        int count;
    } cases[] = {
        {"2", 2}, {"3", 3}, {"  3", 3}, {"\t+3", 3}, {"4 players", 4}, {"1", 0}, {"5", 0},
        {"0", 0}, {"-3", 0}, {"three", 0}, {"", 0}, {"99999999999999999999", 0},
    };
    for (const auto& c : cases) {
        // Leading blanks and a plus sign are accepted and trailing words ignored, so "4 players"
        // gives 4; anything outside 2 to 4, words, an empty answer and a number too large for an
        // int all give 0.
        EXPECT_EQ(WebSession::playerCountAnswer(c.answer), c.count) << '"' << c.answer << '"';
    }
}

TEST_F(WebSessionTest, AGameStartsOnlyForAChoiceTheStartPageOffers)
{
    const struct
    {
        const char* name;
        int mode;
        std::vector<std::string> names;
        bool starts;
        std::vector<std::string> headers;
    } cases[] = {
        {"two players", PlayersAgainstPlayers, {"Ann", "Bob"}, true, {"Ann", "Bob"}},
        {"four players, one unnamed", PlayersAgainstPlayers, {"A", "", "C", "D"}, true, {"A", "", "C", "D"}},
        {"one player alone", PlayersAgainstPlayers, {"Ann"}, false, {}},
        {"five players", PlayersAgainstPlayers, {"A", "B", "C", "D", "E"}, false, {}},
        {"against the computer", AgainstComputer, {"Ann"}, true, {"Ann", "Computer"}},
        {"a cancelled name against the computer", AgainstComputer, {""}, true, {"", "Computer"}},
        {"two names against the computer", AgainstComputer, {"Ann", "Bob"}, false, {}},
        {"no such mode", 7, {"Ann", "Bob"}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRandom random;
        WebSession session(random);
        // Against the computer exactly one name is accepted and "Computer" is added as the second
        // header; a cancelled, empty name still starts the game.
        EXPECT_EQ(session.startGame(c.mode, c.names), c.starts);
        EXPECT_EQ(session.inGame(), c.starts);
        const WebView view = session.view();
        EXPECT_EQ(view.names, c.headers);
        if (c.starts) {
            EXPECT_EQ(view.playerLabel, c.headers[0]);
            EXPECT_TRUE(view.rollEnabled);
            EXPECT_FALSE(view.scoreListEnabled);
            ASSERT_EQ(view.cells.size(), 15u);
            EXPECT_EQ(view.cells[0][0].text, "Nines");
            // The total row of the first player's column, column 1, carries the sum colour.
            EXPECT_EQ(view.cells[TotalRow][1].mark, CellMark::SumRowColour);
            // A second start is refused; a new game is the way to play again.
            EXPECT_FALSE(session.startGame(c.mode, c.names));
        }
    }
}

// A fixed seed keeps the run repeatable; a delay of 3000 ms and "sound = 0" make the session queue
// both roll sounds and a pause.
TEST_F(WebSessionTest, AWholeGameAgainstTheComputerHandsEveryWaitToThePage)
{
    writeFile("settings.ini", "delay = 3000\nsound = 0\n");
    ClockRandomSource random(20261213);
    WebSession session(random);
    ASSERT_TRUE(session.startGame(AgainstComputer, {"Ann"}));

    int turns = 0;
    std::vector<WebEvent> last;
    // Thirteen human turns fill all thirteen PlayerRows; each chooseRow also plays the computer's
    // whole turn before returning.
    while (turns < 13) {
        ASSERT_TRUE(playTurn(session)) << "turn " << turns;
        ++turns;
        last = session.takeEvents();
        // Two roll sounds, then the pause with the computer's hand on show.
        ASSERT_GE(last.size(), 3u);
        EXPECT_EQ(last[0].kind, WebEvent::Kind::RollSound);
        EXPECT_EQ(last[1].kind, WebEvent::Kind::RollSound);
        const WebEvent& pause = last[2];
        ASSERT_EQ(pause.kind, WebEvent::Kind::Pause);
        EXPECT_EQ(pause.milliseconds, 3000);
        EXPECT_EQ(pause.view.playerLabel, "Computer");
        EXPECT_FALSE(pause.view.handLabel.empty());
        EXPECT_FALSE(pause.view.rollEnabled) << "clicks wait while the computer's hand is shown";
        for (const std::string& face : pause.view.faces) {
            EXPECT_FALSE(face.empty());
        }
        // By the time the page shows the pause, the game has moved on.
        const WebView after = session.view();
        EXPECT_EQ(after.playerLabel, "Ann");
        EXPECT_TRUE(after.rollEnabled);
        EXPECT_TRUE(after.handLabel.empty());
        if (turns < 13) {
            EXPECT_EQ(last.size(), 3u) << "no announcement before the computer's 13th entry";
        }
    }
    ASSERT_EQ(last.size(), 4u);
    const WebEvent& announcement = last[3];
    EXPECT_EQ(announcement.kind, WebEvent::Kind::Announce);
    const WebView end = session.view();
    // An empty total is read as 0 so that std::stoi is not handed an empty string.
    const int human = end.cells[TotalRow][1].text.empty() ? 0 : std::stoi(end.cells[TotalRow][1].text);
    const int computer = std::stoi(end.cells[TotalRow][2].text);
    const std::string expected = human > computer  ? "Ann wins!"
                                 : human < computer ? "Computer wins!"
                                                    : "It's a tie!";
    EXPECT_EQ(announcement.message, expected);
    // The announcement shows the board after the computer's last entry.
    EXPECT_TRUE(announcement.view.faces[0].empty());

    // After the end nothing can be entered, and a new game starts afresh.
    session.roll();
    session.roll();
    // Rolling after the end does not reopen the board: the choice is still refused.
    EXPECT_FALSE(session.chooseRow(0));
    // A new game keeps the players' names, clears every entry and queues no events.
    session.newGame();
    EXPECT_TRUE(session.takeEvents().empty());
    const WebView fresh = session.view();
    EXPECT_EQ(fresh.names, (std::vector<std::string>{"Ann", "Computer"}));
    EXPECT_EQ(fresh.cells[0][1].mark, CellMark::None);
    EXPECT_EQ(session.state().entryCount[1], 0);
    EXPECT_TRUE(playTurn(session));
}

// "sound = 1" mutes the game, so no roll sounds are queued, and between humans there is no pause
// either.
TEST_F(WebSessionTest, AMutedGameAsksForNoSoundAndAGameOfThreeRotates)
{
    writeFile("settings.ini", "sound = 1\n");
    ClockRandomSource random(7);
    WebSession session(random);
    ASSERT_TRUE(session.startGame(PlayersAgainstPlayers, {"A", "B", "C"}));
    // The names of who is up after each of four turns: with three players the turn comes back to B
    // on the fourth.
    const std::vector<std::string> order = {"B", "C", "A", "B"};
    for (const std::string& next : order) {
        ASSERT_TRUE(playTurn(session));
        EXPECT_EQ(session.view().playerLabel, next);
    }
    EXPECT_TRUE(session.takeEvents().empty()) << "no sound, no pause between humans";
    // B filled Nines before: choosing it again leaves the turn with B.
    session.roll();
    session.roll();
    // B's first turn filled Nines, the first free row, so the refused choice keeps the turn with B
    // until a free row is taken.
    EXPECT_FALSE(session.chooseRow(NinesRow));
    EXPECT_EQ(session.view().playerLabel, "B");
    EXPECT_TRUE(session.chooseRow(TensRow));
    EXPECT_EQ(session.view().playerLabel, "C");
}

TEST_F(WebSessionTest, OptionsAndLanguageAreKeptInTheDesktopsSettingsFile)
{
    // A comment and a key the options do not touch must survive saving.
    writeFile("settings.ini", "; mine\nhands0 = Zilch\n");
    ClockRandomSource random(3);
    {
        WebSession session(random);
        ASSERT_TRUE(session.startGame(AgainstComputer, {"Ann"}));
        session.applyOptions(2, true, false);
        session.switchLanguage(1);
        EXPECT_EQ(session.view().cells[0][0].text, "Neunen");
        EXPECT_EQ(session.text("roll"), "Würfeln");
        // Out of range: nothing happens.
        session.switchLanguage(3);
        session.switchLanguage(-1);
        // The last options win: 9 seconds is clamped to 5 and written as 5000, false becomes
        // strongerCPU = 0, and true becomes sound = 1.
        session.applyOptions(9, false, true);
    }
    // The saved file gains a byte-order mark and CRLF line ends, keeps the existing lines in order
    // and appends the four settings.
    EXPECT_EQ(readFile("settings.ini"),
              "\xEF\xBB\xBF\r\n; mine\r\nhands0 = Zilch\r\ndelay = 5000\r\nstrongerCPU = 0\r\n"
              "sound = 1\r\nlang = de\r\n");

    WebSession reloaded(random);
    EXPECT_EQ(reloaded.languageEntry(), 1);
    EXPECT_EQ(reloaded.delaySeconds(), 5);
    // The stored hands0 line replaces the first hand's name on loading.
    EXPECT_EQ(reloaded.state().handNames[0], "Zilch");
    reloaded.switchLanguage(2);
    // The switch to entry 2 is stored as well, so a third session reads lang = bg.
    WebSession again(random);
    EXPECT_EQ(again.state().settings.lang, "bg");
}

TEST_F(WebSessionTest, PageTextsFollowTheLanguageWithTheDesktopsDefaults)
{
    ScriptedRandom random;
    WebSession session(random);
    // Absent keys give "<missing>", so a key that is present but blank can be told apart from one
    // that is not sent.
    auto textOf = [&](const std::string& key) {
        for (const auto& [k, v] : session.pageTexts()) {
            if (k == key) {
                return v;
            }
        }
        return std::string("<missing>");
    };
    EXPECT_EQ(textOf("MenuNewGame"), "New game");
    session.switchLanguage(2);
    EXPECT_EQ(textOf("MenuNewGame"), "Нова игра");
    // A language file without a key: blank, or the desktop's built-in text.
    writeFile("bg.lang", "\xEF\xBB\xBF; almost empty\r\n");
    // The rewritten file is picked up without switching language again: keys without a desktop
    // default come out blank, the others fall back to the built-in English text.
    EXPECT_EQ(textOf("MenuNewGame"), "");
    EXPECT_EQ(textOf("Title"), "Tumblevale");
    EXPECT_EQ(textOf("a11yDie"), "Die");
}

TEST_F(WebSessionTest, RoomTextsAndRowLabelsFollowTheLanguage)
{
    ScriptedRandom random;
    WebSession session(random);
    using Texts = std::vector<std::pair<std::string, std::string>>;
    // Texts come back in the order asked for, and an unknown key is answered with a blank.
    EXPECT_EQ(session.texts({"hands3", "win", "noSuchKey"}),
              (Texts{{"hands3", "Full House"}, {"win", "wins!"}, {"noSuchKey", ""}}));
    EXPECT_EQ(session.rowLabels().size(), 15u);
    EXPECT_EQ(session.rowLabels().front(), "Nines");
    session.switchLanguage(1);
    EXPECT_EQ(session.texts({"hands4"}), (Texts{{"hands4", "Straße"}}));
    EXPECT_EQ(session.rowLabels().back(), "Summe");
    // A language file without a key: the room's texts are blank, so the page
    // shows its English default; a row keeps its English label.
    writeFile("de.lang", "\xEF\xBB\xBF; almost empty\r\n");
    // Here the room text goes blank while the row label falls back to English.
    EXPECT_EQ(session.texts({"hands4"}), (Texts{{"hands4", ""}}));
    EXPECT_EQ(session.rowLabels().back(), "Total");
}

TEST(WebJson, TextsReachThePageAsPlainJsonStrings)
{
    const struct
    {
        std::string text;
        const char* json;
    } cases[] = {
        {"Ann", "\"Ann\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"two\nlines\r\t", "\"two\\u000alines\\u000d\\u0009\""},
        {std::string("nul\0", 4), "\"nul\\u0000\""},
        {"<script>alert(1)</script>", "\"<script>alert(1)</script>\""},
        {"Хвърли", "\"Хвърли\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonString(c.text), c.json);
    }
    EXPECT_EQ(TextListJson({}), "[]");
    EXPECT_EQ(TextListJson({"Nines", "say \"hi\""}), "[\"Nines\",\"say \\\"hi\\\"\"]");
}

TEST(WebJson, ViewsAndEventsCarryEveryControlsState)
{
    WebView view;
    view.faces = {"A", "10", "", "9", "K"};
    view.held = {true, false, false, true, false};
    view.rollEnabled = true;
    view.holdAllPressed = true;
    view.playerLabel = "Bob \"B\"";
    view.currentPlayer = 2;
    view.names = {"A", "Bob \"B\""};
    view.cells = {{{"Nines", CellMark::None}, {"3", CellMark::UsedMark}, {"", CellMark::SumRowColour}}};
    const std::string json = ViewJson(view);
    // Keys appear in a fixed order; holdAll and scoreList, never set here, are false, and the
    // marks None, UsedMark and SumRowColour come out as 0, 1 and 2.
    EXPECT_EQ(json,
              "{\"faces\":[\"A\",\"10\",\"\",\"9\",\"K\"],\"held\":[true,false,false,true,false],"
              "\"roll\":true,\"holdAll\":false,\"holdAllPressed\":true,\"scoreList\":false,"
              "\"player\":\"Bob \\\"B\\\"\",\"hand\":\"\",\"current\":2,\"names\":[\"A\",\"Bob \\\"B\\\"\"],"
              "\"cells\":[[{\"text\":\"Nines\",\"mark\":0},{\"text\":\"3\",\"mark\":1},{\"text\":\"\",\"mark\":2}]]}");
    const std::vector<WebEvent> events = {{WebEvent::Kind::RollSound, 0, "", view},
                                          {WebEvent::Kind::Pause, 1500, "", view},
                                          {WebEvent::Kind::Announce, 0, "It's a tie!", view}};
    // Each event embeds the whole view, with its kind spelled as sound, pause or announce.
    EXPECT_EQ(EventsJson(events),
              "[{\"kind\":\"sound\",\"ms\":0,\"message\":\"\",\"view\":" + json + "},"
              "{\"kind\":\"pause\",\"ms\":1500,\"message\":\"\",\"view\":" + json + "},"
              "{\"kind\":\"announce\",\"ms\":0,\"message\":\"It's a tie!\",\"view\":" + json + "}]");
    EXPECT_EQ(EventsJson({}), "[]");
    // Object keys are escaped just like values.
    EXPECT_EQ(TextsJson({{"roll", "Roll"}, {"q\"", "\n"}}), "{\"roll\":\"Roll\",\"q\\\"\":\"\\u000a\"}");
}

} // namespace
