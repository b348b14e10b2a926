// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/MainWindow.h"

#include "DesktopFonts.h"
#include "Fakes.h"
#include "TempDirectory.h"
#include "ToolTipText.h"
#include "formats/PreferenceFile.h"
#include "game/ProgramState.h"
#include "game/TurnSequence.h"
#include "ui/ScoreListView.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Cyan marks the two sum rows and Orange a cell that holds an entry, as the tests below expect.
const QColor Cyan(102, 255, 255);
const QColor Orange(255, 102, 51);
// The thirteen rows a player fills: 0 to 14 without the sum rows 6 and 14.
constexpr int PlayerRows[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13};

QColor backgroundOf(const QTableWidgetItem* item)
{
    const QVariant brush = item->data(Qt::BackgroundRole);
    // A cell with no background gives the invalid QColor(), so comparing with QColor() checks that
    // none is set.
    return brush.isValid() ? brush.value<QBrush>().color() : QColor();
}

class MainWindowTest : public TempDirectoryTest
{
protected:
    void SetUp() override
    {
        TempDirectoryTest::SetUp();
        // The language file uses CRLF line endings and holds texts with "&", markup and Qt's "[*]"
        // marker; it has no key for Full House, so that row keeps its built-in label.
        writeFile("texts.lang",
                  "Title = Tumble <b>vale</b> [*]\r\n"
                  "MenuTitleGame = Game\r\nMenuNewGame = New & fresh\r\nMenuExit = Exit\r\n"
                  "MenuTitleTools = Tools\r\nMenuOptions = Options\r\n"
                  "MenuTitleHelp = Help\r\nMenuAbout = About\r\n"
                  "roll = Roll & go\r\nhold = Hold all five dice at once\r\n"
                  "Nines = Nines!\r\nBonus = Bonus!\r\n");
        state.languageFile = path("texts.lang");
        // The fake texts give the announcements and the names of hands that the turns below look
        // for.
        texts.m_texts = {{"win", "wins!"}, {"tie", "A tie!"}, {"hands1", "Five"}, {"hands7", "Pair"},
                         {"hands0", "Nothing"}};
    }

    // Player names start at index 1, index 0 being empty; Bob's name carries markup to show that
    // it is displayed as written. Assigning a new window destroys the one built before.
    MainWindow& build(int players, int mode = PlayersAgainstPlayers)
    {
        state.playerCount = players;
        state.gameMode = mode;
        state.playerNames = {"", "Ann", mode == AgainstComputer ? "Computer" : "<b>Bob</b>", "Cid", "Dee"};
        window = std::make_unique<MainWindow>(state, store, random, texts, host);
        window->show();
        return *window;
    }

    ScoreListView& list() { return *window->scoreList(); }

    void clickRow(int row, int column = 1)
    {
        // Clicks the centre of the cell; column 1 is the first player's.
        const QRect cell = list().visualRect(list().model()->index(row, column));
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, cell.center());
    }

    void roll() { QTest::mouseClick(window->rollButton(), Qt::LeftButton); }

    // Two rolls showing the given faces, then a click on the row.
    void turn(std::initializer_list<const char*> faces, int row, int column = 1)
    {
        random.pushFaces(faces);
        roll();
        random.pushFaces(faces);
        roll();
        clickRow(row, column);
    }

    // Two rolls showing the given faces; the row is left to choose.
    void turnTo(std::initializer_list<const char*> faces)
    {
        random.pushFaces(faces);
        roll();
        random.pushFaces(faces);
        roll();
    }

    // The faces the five die buttons show, in order from die 1.
    std::vector<QString> faces() const
    {
        std::vector<QString> shown;
        for (int die = 1; die <= 5; ++die) {
            shown.push_back(window->dieButton(die)->text());
        }
        return shown;
    }

    QString cellText(int row, int column) { return list().item(row, column)->text(); }

    ProgramState state;
    PreferenceFile store;
    ScriptedRandom random;
    FakeTexts texts;
    FakeHost host;
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, ControlsSitAtTheirPlacesWithTheirFonts)
{
    MainWindow& w = build(2);
    // The window is fixed at 600 × 295.
    EXPECT_EQ(w.size(), QSize(600, 295));
    EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "fixed size";
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    // The caption is the text as it stands, markup and Qt's "[*]" marker included.
    EXPECT_EQ(w.windowHandle()->title(), QStringLiteral("Tumble <b>vale</b> [*]"));
    EXPECT_EQ(w.centralWidget()->y(), w.menuBar()->height()) << "the menu bar takes its height";

    struct Place
    {
        QWidget* widget;
        const char* name;
        QRect geometry;
    };
    const std::vector<Place> places = {
        {w.scoreList(), "ScoreList", {5, 5, 305, 245}},
        {w.rollButton(), "RollButton", {330, 200, 120, 40}},
        {w.holdAllButton(), "HoldAllButton", {460, 200, 110, 40}},
        {w.playerLabel(), "PlayerLabel", {330, 15, 100, 20}},
        {w.dieButton(1), "DieButton1", {330, 45, 40, 40}},
        {w.dieButton(2), "DieButton2", {380, 45, 40, 40}},
        {w.dieButton(3), "DieButton3", {430, 45, 40, 40}},
        {w.dieButton(4), "DieButton4", {480, 45, 40, 40}},
        {w.dieButton(5), "DieButton5", {530, 45, 40, 40}},
        {w.handLabel(), "HandLabel", {390, 150, 140, 35}},
    };
    for (const Place& place : places) {
        EXPECT_EQ(place.widget->geometry(), place.geometry) << place.name;
        EXPECT_EQ(place.widget->parentWidget(), w.centralWidget()) << place.name;
        EXPECT_EQ(w.findChild<QWidget*>(QLatin1String(place.name)), place.widget) << place.name;
        // The five dice and the hand label must use Arial at 16 points; every other control shares
        // the score list's font.
        const bool dice = QByteArray(place.name).startsWith("Die") || QByteArray(place.name) == "HandLabel";
        if (dice) {
            EXPECT_EQ(place.widget->font().family(), QStringLiteral("Arial")) << place.name;
            EXPECT_EQ(place.widget->font().pointSize(), 16) << place.name;
        } else {
            // The desktop's family, at the size the window was laid out for
            // or smaller, the same for the four controls.
            EXPECT_EQ(place.widget->font(), w.scoreList()->font()) << place.name;
            EXPECT_EQ(place.widget->font().family(), QApplication::font().family()) << place.name;
            EXPECT_LE(place.widget->font().pointSizeF(), 8.0) << place.name;
            EXPECT_GE(place.widget->font().pointSizeF(), 6.5) << place.name;
        }
    }

    // Tab moves in creation order among the list and the buttons.
    std::vector<QWidget*> chain;
    // Follows the focus chain from the list and collects the widgets Tab can reach; the limit of
    // 50 ends the walk even if the chain never comes back to the list.
    QWidget* next = w.scoreList();
    do {
        if (next->focusPolicy() & Qt::TabFocus) {
            chain.push_back(next);
        }
        next = next->nextInFocusChain();
    } while (next != w.scoreList() && chain.size() < 50);
    const std::vector<QWidget*> expected = {w.scoreList(), w.rollButton(), w.holdAllButton(),
                                            w.dieButton(1), w.dieButton(2), w.dieButton(3),
                                            w.dieButton(4), w.dieButton(5)};
    // Only the first eight reached are compared, so other focusable widgets may follow them.
    ASSERT_GE(chain.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), chain.begin()));
}

TEST_F(MainWindowTest, ScoreListShowsHeaderAndAllRowsWithSumRowsCyan)
{
    struct Case
    {
        int players;
        int width;
    };
    // The player columns share what the first column of 90 leaves: 2 × 105 = 210, 3 × 70 = 210 and
    // 4 × 52 = 208, all within the list's 305.
    for (const Case c : {Case{2, 105}, Case{3, 70}, Case{4, 52}}) {
        // A new window is built for each player count.
        build(c.players);
        ASSERT_EQ(list().columnCount(), 1 + c.players);
        EXPECT_EQ(list().columnWidth(0), 90);
        for (int p = 1; p <= c.players; ++p) {
            EXPECT_EQ(list().columnWidth(p), c.width) << c.players << " players";
            EXPECT_EQ(list().horizontalHeaderItem(p)->text(), QString::fromStdString(state.playerNames[p]));
        }
        EXPECT_EQ(list().horizontalHeaderItem(0)->text(), QString());

        EXPECT_FALSE(list().verticalHeader()->isVisible());
        EXPECT_TRUE(list().horizontalHeader()->isVisible());
        EXPECT_FALSE(list().horizontalScrollBar()->isVisible());
        EXPECT_FALSE(list().verticalScrollBar()->isVisible());
        EXPECT_TRUE(list().showGrid());
        EXPECT_EQ(list().selectionMode(), QAbstractItemView::SingleSelection);
        EXPECT_EQ(list().selectionBehavior(), QAbstractItemView::SelectRows);
        // Row 14 is the last of the fifteen rows; its bottom edge must lie inside the viewport.
        const int lastRowBottom = list().rowViewportPosition(14) + list().rowHeight(14);
        EXPECT_EQ(list().rowViewportPosition(0), 0);
        EXPECT_LE(lastRowBottom, list().viewport()->height()) << "all fifteen rows show";
        EXPECT_GE(list().rowHeight(0), list().fontMetrics().height());

        for (int row = 0; row < 15; ++row) {
            for (int column = 0; column <= c.players; ++column) {
                // Rows 6 and 14 are the sum rows, the only ones with a background.
                const bool sum = row == 6 || row == 14;
                EXPECT_EQ(backgroundOf(list().item(row, column)), sum ? Cyan : QColor()) << row << "," << column;
                EXPECT_FALSE(list().item(row, column)->flags() & Qt::ItemIsEditable);
            }
        }
    }
    // These read the last window built, the one for four players.
    EXPECT_EQ(cellText(0, 0), QStringLiteral("Nines!"));
    EXPECT_EQ(cellText(6, 0), QStringLiteral("Bonus!"));
    // The language file has no Full House key, so the label's built-in text shows.
    EXPECT_EQ(cellText(11, 0), QStringLiteral("Full House (4)")) << "built-in label of a missing key";
}

TEST_F(MainWindowTest, FreshWindowStatesAndPlainTexts)
{
    MainWindow& w = build(2);
    EXPECT_FALSE(w.scoreList()->isEnabled());
    EXPECT_TRUE(w.rollButton()->isEnabled());
    EXPECT_FALSE(w.holdAllButton()->isEnabled());
    EXPECT_TRUE(w.holdAllButton()->isCheckable());
    EXPECT_FALSE(w.holdAllButton()->isChecked());
    for (int die = 1; die <= 5; ++die) {
        EXPECT_TRUE(w.dieButton(die)->isEnabled());
        EXPECT_TRUE(w.dieButton(die)->isCheckable());
        EXPECT_FALSE(w.dieButton(die)->isChecked());
        EXPECT_TRUE(w.dieButton(die)->text().isEmpty());
    }
    EXPECT_EQ(w.playerLabel()->text(), QStringLiteral("Ann"));
    EXPECT_TRUE(w.handLabel()->text().isEmpty());
    EXPECT_EQ(w.playerLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(w.handLabel()->textFormat(), Qt::PlainText);
    // The header shows Bob's name with its markup as written.
    EXPECT_EQ(list().horizontalHeaderItem(2)->text(), QStringLiteral("<b>Bob</b>"));

    // "&" stays a visible character instead of making a mnemonic.
    EXPECT_EQ(w.rollButton()->text(), QStringLiteral("Roll && go"));
    // The accessible name is the hold text whole, without any wrapping.
    EXPECT_EQ(w.holdAllButton()->accessibleName(), QStringLiteral("Hold all five dice at once"));
}

// A cut text shows whole as its tooltip, as it stands: a player's name or a
// language file's text that looks like markup is not drawn as markup.
TEST_F(MainWindowTest, TooltipsOfCutTextsShowMarkupAsWritten)
{
    const std::string markup = "<b>Bold</b> <i>and</i> far too long for any place of this window";
    // The hold text is the markup twice, long enough to need more than its wrapped lines.
    writeFile("markup.lang", "roll = " + markup + "\r\nhold = " + markup + " " + markup
                                 + "\r\nBonus = " + markup + "\r\n");
    state.languageFile = path("markup.lang");
    state.playerCount = 4;
    state.gameMode = PlayersAgainstPlayers;
    state.playerNames = {"", markup, "Bob", "Cid", "Dee"};
    window = std::make_unique<MainWindow>(state, store, random, texts, host);
    window->show();
    // Handles the events that showing the window queued before the tooltips are read.
    QCoreApplication::processEvents();
    MainWindow& w = *window;
    const QString whole = QString::fromStdString(markup);
    const struct
    {
        const char* place;
        QString tip;
        QString shows;
    } places[] = {
        {"roll button", w.rollButton()->toolTip(), whole},
        {"hold button", w.holdAllButton()->toolTip(), whole + QLatin1Char(' ') + whole},
        {"player label", w.playerLabel()->toolTip(), whole},
        {"column header", list().horizontalHeaderItem(1)->toolTip(), whole},
        {"row label", list().item(6, 0)->toolTip(), whole},
    };
    for (const auto& place : places) {
        // ShownToolTipText gives what the tooltip shows, which must be the markup as written and
        // not drawn as markup.
        EXPECT_EQ(ShownToolTipText(place.tip), place.shows) << place.place;
    }
}

// The texts whose wrapping and cutting depend on the widths of the desktop's
// font, under each named font.
class MainWindowFontTest : public MainWindowTest, public DesktopFontTest
{
protected:
    // The font is set after the base fixture has written its files and before the test builds a
    // window, so the window is laid out in the test's font.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        useParamFont();
    }

    void TearDown() override
    {
        // The window goes first, while the test's font is still the application's; the earlier
        // font is put back last.
        window.reset();
        MainWindowTest::TearDown();
        restoreTestFont();
    }
};

TEST_P(MainWindowFontTest, HoldTextWrapsIntoLinesThatFitTheButton)
{
    MainWindow& w = build(2);
    EXPECT_EQ(w.holdAllButton()->accessibleName(), QStringLiteral("Hold all five dice at once"));
    EXPECT_TRUE(w.holdAllButton()->text().contains(QLatin1Char('\n'))) << "the hold text wraps";
    for (const QString& line : w.holdAllButton()->text().split(QLatin1Char('\n'))) {
        // Each wrapped line must be narrower than the button's 110 pixels.
        EXPECT_LT(w.holdAllButton()->fontMetrics().horizontalAdvance(line), 110);
    }
    // All lines together must fit the button's height.
    EXPECT_LE(w.holdAllButton()->fontMetrics().size(0, w.holdAllButton()->text()).height(),
              w.holdAllButton()->height());
}

TEST_P(MainWindowFontTest, TextsTooLongForTheirPlacesEndInAnEllipsisAndStayWholeElsewhere)
{
    const std::string longText = "Far too long to be shown whole in this place of the window";
    // The hold text wraps; twice the text is more than its lines hold.
    const std::string longerText = longText + " " + longText;
    writeFile("long.lang", "roll = " + longText + "\r\nhold = " + longerText + "\r\nBonus = " + longText
                               + "\r\nNines = Nines\r\n");
    state.languageFile = path("long.lang");
    // The name of a pair becomes the long text, so the hand label has to cut it once a pair is
    // rolled.
    texts.m_texts["hands7"] = longText;
    state.playerCount = 4;
    state.gameMode = PlayersAgainstPlayers;
    state.playerNames = {"", longText, "Bob", "Cid", "Dee"};
    window = std::make_unique<MainWindow>(state, store, random, texts, host);
    window->show();
    QCoreApplication::processEvents();
    MainWindow& w = *window;
    const QString whole = QString::fromStdString(longText);
    // U+2026, the single ellipsis character that ends a cut text.
    const QChar ellipsis(0x2026);

    // The font gives way only down to its smallest size; the rest is cut.
    EXPECT_GE(w.scoreList()->font().pointSizeF(), 6.5);

    // Buttons and labels show the cut text, with the whole one as tooltip; a
    // screen reader hears the whole text.
    EXPECT_TRUE(w.rollButton()->text().endsWith(ellipsis)) << w.rollButton()->text().toStdString();
    EXPECT_EQ(w.rollButton()->toolTip(), whole);
    EXPECT_EQ(w.rollButton()->accessibleName(), whole);
    const QStringList holdLines = w.holdAllButton()->text().split(QLatin1Char('\n'));
    EXPECT_TRUE(holdLines.last().endsWith(ellipsis)) << w.holdAllButton()->text().toStdString();
    EXPECT_LE(w.holdAllButton()->fontMetrics().size(0, w.holdAllButton()->text()).height(),
              w.holdAllButton()->height());
    EXPECT_EQ(w.holdAllButton()->toolTip(), QString::fromStdString(longerText));
    EXPECT_EQ(w.holdAllButton()->accessibleName(), QString::fromStdString(longerText));
    EXPECT_TRUE(w.playerLabel()->text().endsWith(ellipsis)) << w.playerLabel()->text().toStdString();
    EXPECT_LE(w.playerLabel()->fontMetrics().horizontalAdvance(w.playerLabel()->text()),
              w.playerLabel()->width());
    EXPECT_EQ(w.playerLabel()->toolTip(), whole);
    // The accessible name may have words before the name, but it ends with the whole name.
    EXPECT_TRUE(w.playerLabel()->accessibleName().endsWith(whole));

    // The list keeps the whole texts and cuts them as it draws them; the
    // tooltip shows a cut one whole, and only a cut one.
    EXPECT_EQ(list().horizontalHeader()->textElideMode(), Qt::ElideRight);
    EXPECT_EQ(list().horizontalHeaderItem(1)->text(), whole);
    EXPECT_EQ(list().horizontalHeaderItem(1)->toolTip(), whole);
    // Bob's name fits its column, so its header has no tooltip.
    EXPECT_TRUE(list().horizontalHeaderItem(2)->toolTip().isEmpty());
    EXPECT_EQ(list().textElideMode(), Qt::ElideRight);
    EXPECT_EQ(cellText(6, 0), whole);
    EXPECT_EQ(list().item(6, 0)->toolTip(), whole);
    // Row 0 shows "Nines" whole, so it has no tooltip.
    EXPECT_TRUE(list().item(0, 0)->toolTip().isEmpty());

    // The hand label in the dice font alike.
    turnTo({"A", "A", "9", "10", "J"});
    EXPECT_TRUE(w.handLabel()->text().endsWith(ellipsis)) << w.handLabel()->text().toStdString();
    EXPECT_EQ(w.handLabel()->toolTip(), whole);
    EXPECT_TRUE(w.handLabel()->accessibleName().endsWith(whole));
}

// Runs every font test once for each desktop font, named after the font.
INSTANTIATE_TEST_SUITE_P(EveryDesktopFont, MainWindowFontTest, ::testing::ValuesIn(DesktopFonts),
                         DesktopFontName());

TEST_F(MainWindowTest, MenuBarHoldsEveryTitleItemAndSeparator)
{
    MainWindow& w = build(2);
    const QList<QAction*> titles = w.menuBar()->actions();
    ASSERT_EQ(titles.size(), 3);
    EXPECT_EQ(titles[0]->text(), QStringLiteral("Game"));
    EXPECT_EQ(titles[1]->text(), QStringLiteral("Tools"));
    EXPECT_EQ(titles[2]->text(), QStringLiteral("Help"));

    // Lists a menu's entries as "text#data" and each separator as "-"; an entry without data shows
    // nothing after the "#".
    auto entries = [](QMenu* menu) {
        QStringList shown;
        for (QAction* action : menu->actions()) {
            shown << (action->isSeparator() ? QStringLiteral("-")
                                            : action->text() + QLatin1Char('#') + action->data().toString());
        }
        return shown;
    };
    EXPECT_EQ(entries(w.gameMenu()), (QStringList{"New && fresh#1", "Play online...#7", "-", "Exit#2"}));
    EXPECT_EQ(entries(w.toolsMenu()), (QStringList{"Options#5", "-", "Language#"}));
    EXPECT_EQ(entries(w.languageMenu()), (QStringList{"English#10", "German#11", "Bulgarian#12"}));
    EXPECT_EQ(entries(w.helpMenu()), (QStringList{"Help#3", "-", "About...#4"}));
    // The third entry of the tools menu opens the language menu.
    EXPECT_EQ(w.toolsMenu()->actions()[2]->menu(), w.languageMenu());
}

TEST_F(MainWindowTest, ExitAndTheCloseBoxCloseTheWindowAndReportIt)
{
    // The game session ends its loop on the closed signal.
    MainWindow& w = build(2);
    QSignalSpy closedByExit(&w, &MainWindow::closed);
    w.exitAction()->trigger();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(closedByExit.count(), 1);

    // A second window, closed with the close box and watched by its own spy.
    build(2);
    QSignalSpy closedByBox(window.get(), &MainWindow::closed);
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(closedByBox.count(), 1);
}

TEST_F(MainWindowTest, TurnStatesFollowTheRolls)
{
    MainWindow& w = build(2);
    random.pushFaces({"A", "K", "Q", "J", "9"});
    roll();
    EXPECT_EQ(host.rollSounds, 1);
    EXPECT_EQ(faces(), (std::vector<QString>{"A", "K", "Q", "J", "9"}));
    EXPECT_FALSE(w.scoreList()->isEnabled());
    EXPECT_TRUE(w.rollButton()->isEnabled());
    // After the first roll, hold-all opens but the list stays closed until the second roll.
    EXPECT_TRUE(w.holdAllButton()->isEnabled());

    // Clicking a row before the second roll does nothing: the list is disabled.
    clickRow(0);
    EXPECT_EQ(cellText(0, 1), QString());

    // Hold-all between the rolls keeps every face.
    QTest::mouseClick(w.holdAllButton(), Qt::LeftButton);
    for (int die = 1; die <= 5; ++die) {
        EXPECT_TRUE(w.dieButton(die)->isChecked());
    }
    roll();
    // All five dice are held, so the second roll draws nothing and the faces stay.
    EXPECT_EQ(random.remaining(), 0u);
    EXPECT_EQ(faces(), (std::vector<QString>{"A", "K", "Q", "J", "9"}));
    EXPECT_EQ(w.handLabel()->text(), QStringLiteral("Nothing"));
    EXPECT_TRUE(w.scoreList()->isEnabled());
    EXPECT_FALSE(w.rollButton()->isEnabled());
    EXPECT_FALSE(w.holdAllButton()->isEnabled());
    EXPECT_TRUE(w.holdAllButton()->isChecked()) << "its pressed state does not change";

    // Row 5 counts aces, so A K Q J 9 scores 1.
    clickRow(5);
    EXPECT_EQ(cellText(5, 1), QStringLiteral("1"));
    EXPECT_EQ(backgroundOf(list().item(5, 1)), Orange);
    EXPECT_EQ(list().selectedRow(), 5) << "the selection stays after an entry";
    EXPECT_FALSE(w.scoreList()->isEnabled());
    EXPECT_TRUE(w.rollButton()->isEnabled());
    EXPECT_FALSE(w.holdAllButton()->isEnabled());
    EXPECT_FALSE(w.holdAllButton()->isChecked());
    // The entry ends the turn: the second player's name shows, and the dice are released and
    // blank.
    EXPECT_EQ(w.playerLabel()->text(), QStringLiteral("<b>Bob</b>"));
    for (int die = 1; die <= 5; ++die) {
        EXPECT_FALSE(w.dieButton(die)->isChecked());
        EXPECT_TRUE(w.dieButton(die)->text().isEmpty());
    }
}

TEST_F(MainWindowTest, HeldDieBeforeTheFirstRollStaysBlankThroughBothRolls)
{
    MainWindow& w = build(2);
    QTest::mouseClick(w.dieButton(3), Qt::LeftButton);
    EXPECT_TRUE(w.dieButton(3)->isChecked());
    EXPECT_TRUE(w.game().dice().isHeld(3));

    // Four faces for the four dice not held; die 3 draws none.
    random.pushFaces({"K", "K", "9", "9"});
    roll();
    random.pushFaces({"K", "K", "9", "9"});
    roll();
    EXPECT_EQ(random.remaining(), 0u) << "the held die drew nothing";
    EXPECT_EQ(faces(), (std::vector<QString>{"K", "K", "", "9", "9"}));
    EXPECT_TRUE(w.dieButton(3)->isChecked());

    // A die pressed again is released, in the model as on the button.
    QTest::mouseClick(w.dieButton(3), Qt::LeftButton);
    EXPECT_FALSE(w.dieButton(3)->isChecked());
    EXPECT_FALSE(w.game().dice().isHeld(3));
}

TEST_F(MainWindowTest, ClicksOnUsedRowsOrOutsideTheRowsLeaveTheTurn)
{
    MainWindow& w = build(2);
    // Ann fills row 5 with three aces, scoring 3; Bob fills row 4.
    turn({"A", "A", "A", "K", "K"}, 5);
    turn({"A", "A", "A", "K", "K"}, 4);
    random.pushFaces({"A", "A", "Q", "Q", "9"});
    roll();
    random.pushFaces({"A", "A", "Q", "Q", "9"});
    roll();
    ASSERT_TRUE(w.scoreList()->isEnabled());

    // The sum rows 6 and 14 and Ann's used row 5 are selected but end nothing.
    for (int row : {6, 14, 5}) {
        clickRow(row, 2);
        EXPECT_EQ(list().selectedRow(), row);
        EXPECT_TRUE(w.scoreList()->isEnabled()) << row;
        EXPECT_EQ(w.playerLabel()->text(), QStringLiteral("Ann")) << row;
    }
    EXPECT_EQ(cellText(5, 1), QStringLiteral("3"));

    // Right of the last column there is no row: the click clears the
    // selection and fills nothing.
    const int right = list().columnViewportPosition(2) + list().columnWidth(2);
    ASSERT_LT(right, list().viewport()->width());
    QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, QPoint(right, 40));
    EXPECT_EQ(list().selectedRow(), -1);
    EXPECT_TRUE(w.scoreList()->isEnabled());
    EXPECT_EQ(w.playerLabel()->text(), QStringLiteral("Ann"));

    // A right click selects but fills nothing; a left click in another
    // player's column fills the current player's cell.
    const QRect twoPair = list().visualRect(list().model()->index(8, 0));
    // A right click on the two-pair row fills nothing.
    QTest::mouseClick(list().viewport(), Qt::RightButton, {}, twoPair.center());
    EXPECT_EQ(cellText(8, 1), QString());
    EXPECT_TRUE(w.scoreList()->isEnabled());
    // Clicking in Bob's column fills Ann's cell, since she holds the turn.
    clickRow(8, 2);
    EXPECT_EQ(cellText(8, 1), QStringLiteral("2"));
    EXPECT_EQ(cellText(8, 2), QString());
    EXPECT_EQ(w.playerLabel()->text(), QStringLiteral("<b>Bob</b>"));
}

TEST_F(MainWindowTest, WholeGameAgainstTheComputerEndsWithTheAnnouncement)
{
    MainWindow& w = build(2, AgainstComputer);
    // Every pause in the computer's turn asks the host to wait 2000 ms.
    state.settings.delay = 2000;
    int pausesSeen = 0;
    host.onPause = [&] {
        ++pausesSeen;
        // The computer's dice and hand stay on show during the pause.
        EXPECT_EQ(w.playerLabel()->text(), QStringLiteral("Computer"));
        EXPECT_EQ(w.handLabel()->text(), QStringLiteral("Pair"));
        EXPECT_EQ(faces(), (std::vector<QString>{"9", "9", "A", "K", "Q"}));
        EXPECT_FALSE(w.scoreList()->isEnabled());
    };
    // In each round Ann rolls five aces twice, and her entry lets the computer play its turn at
    // once.
    for (int row : PlayerRows) {
        random.pushFaces({"A", "A", "A", "A", "A"});
        roll();
        random.pushFaces({"A", "A", "A", "A", "A"});
        roll();
        EXPECT_EQ(w.handLabel()->text(), QStringLiteral("Five"));
        // The computer's one roll, pushed before Ann's click since that click starts its turn.
        random.pushFaces({"9", "9", "A", "K", "Q"});
        clickRow(row, 2);
        // The computer drew its five faces once, so nothing is left.
        EXPECT_EQ(random.remaining(), 0u);
        EXPECT_EQ(backgroundOf(list().item(row, 1)), Orange);
        EXPECT_EQ(w.playerLabel()->text(), QStringLiteral("Ann"));
        EXPECT_TRUE(w.handLabel()->text().isEmpty());
        EXPECT_TRUE(w.rollButton()->isEnabled());
        EXPECT_FALSE(w.scoreList()->isEnabled());
        // Only the last row, 13, ends the game, so before it no announcement may come.
        if (row != 13) {
            EXPECT_TRUE(host.announcements.empty());
        }
    }
    // One pause for each of the computer's thirteen turns.
    EXPECT_EQ(pausesSeen, 13);
    EXPECT_EQ(host.pauses, std::vector<int>(13, 2000));
    for (int row : PlayerRows) {
        EXPECT_EQ(backgroundOf(list().item(row, 2)), Orange) << "computer row " << row;
    }
    // Ann's five aces in row 5 score 5.
    EXPECT_EQ(cellText(5, 1), QStringLiteral("5"));
    const int human = cellText(14, 1).toInt();
    const int computer = cellText(14, 2).toInt();
    // Ann scored five of a kind in every row, more than the computer's hands, so she wins.
    EXPECT_GT(human, computer);
    EXPECT_EQ(host.announcements, (std::vector<std::string>{"Ann wins!"}));
}

TEST_F(MainWindowTest, ThreePlayerGameThroughTheWidgetsAnnouncesTheTie)
{
    MainWindow& w = build(3);
    // Each player rolls five of one face: nines, tens or aces, by player number.
    const char* faceOf[] = {"", "9", "10", "A"};
    const QString names[] = {"", "Ann", "<b>Bob</b>", "Cid"};
    for (int row : PlayerRows) {
        for (int player = 1; player <= 3; ++player) {
            EXPECT_EQ(w.playerLabel()->text(), names[player]);
            const char* face = faceOf[player];
            // The third player clicks column 1 and the others column 3, yet each entry goes to the
            // current player's column.
            turn({face, face, face, face, face}, row, player == 3 ? 1 : 3);
            EXPECT_FALSE(list().item(row, player)->text().isEmpty());
        }
    }
    EXPECT_EQ(random.remaining(), 0u);
    for (int player = 1; player <= 3; ++player) {
        // Every player's total in row 14 equals the first player's, so the game ends tied.
        EXPECT_EQ(cellText(14, player), cellText(14, 1));
    }
    EXPECT_EQ(cellText(0, 1), QStringLiteral("5"));
    EXPECT_EQ(cellText(1, 2), QStringLiteral("5"));
    EXPECT_EQ(cellText(5, 3), QStringLiteral("5"));
    EXPECT_EQ(host.announcements, (std::vector<std::string>{"A tie!"}));
    // After the announcement the turn has passed on and the roll is open.
    EXPECT_EQ(w.playerLabel()->text(), QStringLiteral("Ann"));
    EXPECT_TRUE(w.rollButton()->isEnabled());
}

} // namespace
