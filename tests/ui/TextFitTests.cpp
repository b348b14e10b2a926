// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Every text the game ships shows whole in the control that shows it, in every
// window, in every language, under each named desktop font at the sizes
// desktops use. The rooms are measured here from the style, apart from the
// game's own fitting, and every miss names the text and the pixels it lacks.

#include "DesktopFonts.h"
#include "Fakes.h"
#include "TempDirectory.h"
#include "formats/PreferenceFile.h"
#include "game/LanguageTexts.h"
#include "game/ProgramState.h"
#include "ui/GameSession.h"
#include "ui/InputDialog.h"
#include "ui/MainWindow.h"
#include "ui/OnlineDialog.h"
#include "online/OnlineSession.h"
#include "ui/QtGameHost.h"
#include "ui/ScoreListView.h"
#include "ui/StandardButtonLanguage.h"
#include "ui/StartWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionHeader>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#ifndef TUMBLEVALE_DATA_DIR
#error "TUMBLEVALE_DATA_DIR must name the folder of the game's data files"
#endif

namespace {

// The sizes of the desktop font the windows are built under: the common
// default, and the larger one of GNOME and of people who read better so.
constexpr qreal DesktopPoints[] = {9, 11};

const char* const LanguageFiles[] = {"en.lang", "de.lang", "bg.lang"};

// The points of a free row of a player's column, in the order turns take them.
constexpr int PlayerRows[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13};

// Dice that show each hand, by HandCode 0 to 7. Five of a kind shows the
// widest face, "10", on every die.
const std::vector<std::vector<const char*>> HandFaces = {
    {"9", "10", "J", "Q", "A"}, {"10", "10", "10", "10", "10"}, {"K", "K", "K", "K", "9"},
    {"A", "A", "A", "K", "K"},  {"9", "10", "J", "Q", "K"},     {"Q", "Q", "Q", "9", "A"},
    {"J", "J", "9", "9", "A"},  {"A", "A", "9", "10", "J"},
};

std::string describe(const QWidget* widget)
{
    std::string name = widget->metaObject()->className();
    if (!widget->objectName().isEmpty()) {
        name += " " + widget->objectName().toStdString();
    }
    return name;
}

// Checks every visible text of a window against the room its control gives
// it, and reports each text that does not fit or was cut to fit.
class FitChecker
{
public:
    explicit FitChecker(std::string where) : m_where(std::move(where)) {}

    void walk(QWidget* window)
    {
        QCoreApplication::processEvents();
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        widgets.prepend(window);
        for (QWidget* widget : widgets) {
            if (!widget->isVisibleTo(window) && widget != window) {
                continue;
            }
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                checkLabel(label);
            } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
                checkCheckBox(box);
            } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
                checkPushButton(button);
            } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
                checkSpinBox(spin);
            } else if (auto* header = qobject_cast<QHeaderView*>(widget)) {
                checkHeader(header);
            } else if (auto* list = qobject_cast<QTableView*>(widget)) {
                checkCells(list);
            } else if (auto* bar = qobject_cast<QMenuBar*>(widget)) {
                checkMenuBar(bar);
            }
        }
    }

private:
    void fits(const QWidget* control, const QString& text, QSize needs, QSize room)
    {
        if (needs.width() <= room.width() && needs.height() <= room.height()) {
            return;
        }
        std::ostringstream lacks;
        if (needs.width() > room.width()) {
            lacks << needs.width() - room.width() << " px of width";
        }
        if (needs.height() > room.height()) {
            lacks << (needs.width() > room.width() ? " and " : "") << needs.height() - room.height()
                  << " px of height";
        }
        ADD_FAILURE() << m_where << ", " << describe(control) << ": \"" << text.toStdString()
                      << "\" needs " << needs.width() << "x" << needs.height() << " px but has "
                      << room.width() << "x" << room.height() << ": it lacks " << lacks.str();
    }

    void notCut(const QWidget* control, const QString& shown, const QString& whole)
    {
        if (!whole.isEmpty() && whole != shown) {
            ADD_FAILURE() << m_where << ", " << describe(control) << ": \"" << whole.toStdString()
                          << "\" is cut to \"" << shown.toStdString() << "\"";
        }
    }

    void checkLabel(const QLabel* label)
    {
        const QString text = label->text();
        if (text.isEmpty()) {
            return;
        }
        notCut(label, text, label->toolTip());
        const int margin = label->margin();
        const QSize room = label->contentsRect().adjusted(margin, margin, -margin, -margin).size();
        const QFontMetrics metrics = label->fontMetrics();
        const QSize needs =
            label->wordWrap()
                ? metrics.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, text).size()
                : metrics.size(0, text);
        fits(label, text, needs, room);
    }

    void checkCheckBox(const QCheckBox* box)
    {
        if (box->text().isEmpty()) {
            return;
        }
        notCut(box, box->text(), box->toolTip());
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const QRect room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        fits(box, box->text(), box->fontMetrics().size(Qt::TextShowMnemonic, box->text()), room.size());
    }

    // A button's text keeps the style's button margin away from the frame.
    void checkPushButton(const QPushButton* button)
    {
        if (button->text().isEmpty()) {
            return;
        }
        notCut(button, QString(button->text()).replace(QStringLiteral("&&"), QStringLiteral("&")),
               button->toolTip());
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        QStyle* style = button->style();
        const QRect contents = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
        const QSize room(contents.width() - margin, contents.height());
        fits(button, button->text(), button->fontMetrics().size(Qt::TextShowMnemonic, button->text()),
             room);
    }

    // Every number of the range fits the edit field beside the text cursor.
    void checkSpinBox(const QSpinBox* spin)
    {
        const auto* field = spin->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        QStyleOptionFrame panel;
        panel.initFrom(field);
        panel.rect = field->rect();
        panel.lineWidth = field->hasFrame()
                              ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, field)
                              : 0;
        // The field keeps two pixels on either side of its text.
        constexpr int FieldMargin = 2;
        const QRect contents = field->style()
                                   ->subElementRect(QStyle::SE_LineEditContents, &panel, field)
                                   .marginsRemoved(field->textMargins())
                                   .adjusted(FieldMargin, 0, -FieldMargin, 0);
        const int cursor = field->style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, field);
        for (int value = spin->minimum(); value <= spin->maximum(); ++value) {
            const QString text = spin->locale().toString(value);
            const QFontMetrics metrics = field->fontMetrics();
            fits(spin, text, QSize(metrics.horizontalAdvance(text) + cursor, metrics.height()),
                 contents.size());
        }
    }

    void checkHeader(const QHeaderView* header)
    {
        for (int section = 0; section < header->count(); ++section) {
            if (header->isSectionHidden(section)) {
                continue;
            }
            const QString text =
                header->model()->headerData(section, header->orientation(), Qt::DisplayRole).toString();
            if (text.isEmpty()) {
                continue;
            }
            notCut(header, text,
                   header->model()->headerData(section, header->orientation(), Qt::ToolTipRole).toString());
            QStyleOptionHeader option;
            option.initFrom(header);
            option.section = section;
            option.text = text;
            option.rect = QRect(0, 0, header->sectionSize(section), header->height());
            const QRect room = header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
            fits(header, text, header->fontMetrics().size(0, text), room.size());
        }
    }

    void checkCells(const QTableView* list)
    {
        QStyle* style = list->style();
        const QAbstractItemModel* model = list->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                const QModelIndex index = model->index(row, column);
                const QString text = index.data(Qt::DisplayRole).toString();
                if (text.isEmpty()) {
                    continue;
                }
                notCut(list, text, index.data(Qt::ToolTipRole).toString());
                // A cell draws its text across its whole width, less the
                // style's focus margin and a pixel on either side.
                const QRect cell = list->visualRect(index);
                const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
                const QSize room(cell.width() - 2 * margin, cell.height());
                fits(list, text, list->fontMetrics().size(0, text), room);
            }
        }
    }

    // Every menu title shows in the bar itself, none in its overflow button.
    void checkMenuBar(const QMenuBar* bar)
    {
        for (QAction* title : bar->actions()) {
            const QRect place = bar->actionGeometry(title);
            if (place.isEmpty() || !bar->rect().contains(place)) {
                ADD_FAILURE() << m_where << ", menu bar: \"" << title->text().toStdString()
                              << "\" has no room in a bar " << bar->width() << " px wide";
            }
        }
    }

    std::string m_where;
};

// Hands every modal window that comes up while it lives to handle, each once.
class ModalHandler
{
public:
    explicit ModalHandler(std::function<void(QWidget*)> handle) : m_handle(std::move(handle))
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal != nullptr && modal != m_last && modal->isVisible()) {
                m_last = modal;
                ++handled;
                m_handle(modal);
            }
        });
        m_timer.start(5);
    }

    int handled = 0;

private:
    std::function<void(QWidget*)> m_handle;
    QPointer<QWidget> m_last;
    QTimer m_timer;
};

// Closes a message box or dialog with its button of the given role, or
// rejects it.
void answer(QWidget* modal, QMessageBox::StandardButton button)
{
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        if (QAbstractButton* choice = box->button(button)) {
            choice->click();
            return;
        }
    }
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
    } else {
        modal->close();
    }
}

using Param = std::tuple<DesktopFont, qreal, const char*>;

class TextFitTest : public TempDirectoryTest, public ::testing::WithParamInterface<Param>
{
protected:
    void SetUp() override
    {
        TempDirectoryTest::SetUp();
        m_previousDirectory = QDir::currentPath();
        // The texts and the start window's pictures; no sound, which the
        // texts do not need.
        for (const auto& entry : std::filesystem::directory_iterator(TUMBLEVALE_DATA_DIR)) {
            if (entry.path().extension() != ".wav") {
                std::filesystem::copy_file(entry.path(), m_dir / entry.path().filename());
            }
        }
        ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(m_dir.string())));

        m_previousFont = QApplication::font();
        const DesktopFont& font = std::get<0>(GetParam());
        const std::string missing = MissingFont(font);
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        UseDesktopFont(font, std::get<1>(GetParam()));
        m_language = std::get<2>(GetParam());
        installStandardButtonLanguage(m_language);
    }

    void TearDown() override
    {
        m_session.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::setFont(m_previousFont);
        installStandardButtonLanguage("en.lang");
        QDir::setCurrent(m_previousDirectory);
        TempDirectoryTest::TearDown();
    }

    std::string where(const std::string& what) const
    {
        std::ostringstream name;
        name << std::get<0>(GetParam()).family << " " << std::get<1>(GetParam()) << " pt, " << m_language
             << ", " << what;
        return name.str();
    }

    // A session of the given players in the test's language, its first window
    // shown.
    MainWindow& start(int players, int mode, const std::string& language)
    {
        m_session.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state = ProgramState{};
        StartUpState(state, store);
        state.languageFile = language;
        state.settings.delay = 0;
        state.gameMode = mode;
        state.playerCount = players;
        for (int slot = 1; slot <= players; ++slot) {
            state.playerNames[slot] = "Player " + std::to_string(slot);
        }
        if (mode == AgainstComputer) {
            state.playerNames[ComputerSlot] = ComputerName;
        }
        m_session = std::make_unique<GameSession>(state, store, random);
        m_session->start();
        return *m_session->window();
    }

    MainWindow& window() { return *m_session->window(); }

    // Both rolls of a turn showing faces; the list is open afterwards.
    void rollTwice(const std::vector<const char*>& faces)
    {
        for (int roll = 0; roll < 2; ++roll) {
            for (const char* face : faces) {
                random.pushFaces({face});
            }
            QTest::mouseClick(window().rollButton(), Qt::LeftButton);
        }
    }

    void chooseRow(int row)
    {
        ScoreListView& list = *window().scoreList();
        const QRect cell = list.visualRect(list.model()->index(row, 0));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell.center());
    }

    ProgramState state;
    PreferenceFile store;
    ScriptedRandom random;
    std::unique_ptr<GameSession> m_session;
    std::string m_language;
    QString m_previousDirectory;
    QFont m_previousFont;
};

TEST_P(TextFitTest, StartWindowAndItsInputBoxes)
{
    StartUpState(state, store);
    state.languageFile = m_language;
    DialogInputBox inputBox;
    StartWindow window(state, store, inputBox);
    inputBox.setParent(&window);
    window.show();
    FitChecker(where("start window")).walk(&window);

    // Four players, so that every name box comes up; each box is walked and
    // confirmed with its default answer.
    ModalHandler boxes([this](QWidget* modal) {
        auto* box = qobject_cast<InputDialog*>(modal);
        ASSERT_NE(box, nullptr);
        FitChecker(where("input box \"" + box->messageLabel()->text().toStdString() + "\"")).walk(box);
        if (box->windowTitle() == QLatin1String("PvP mode")) {
            box->answerField()->setText(QStringLiteral("4"));
        }
        box->accept();
    });
    window.findChild<QPushButton*>(QStringLiteral("PvpButton"))->click();
    EXPECT_EQ(boxes.handled, 5);
    EXPECT_EQ(state.playerCount, 4);
}

// Every player count, and every hand name in the game of four, whose columns
// are the narrowest.
TEST_P(TextFitTest, MainWindowForEveryPlayerCountAndEveryHand)
{
    struct Case
    {
        int players;
        int mode;
    };
    for (const Case c : {Case{2, PlayersAgainstPlayers}, Case{3, PlayersAgainstPlayers},
                         Case{4, PlayersAgainstPlayers}, Case{2, AgainstComputer}}) {
        const std::string what = std::to_string(c.players) + " players"
                                 + (c.mode == AgainstComputer ? " against the computer" : "");
        SCOPED_TRACE(what);
        MainWindow& w = start(c.players, c.mode, m_language);
        FitChecker(where(what + ", new window")).walk(&w);
        if (c.players != 4) {
            continue;
        }
        // Every hand name in the hand label, each in a turn of its own.
        for (int hand = 0; hand < static_cast<int>(HandFaces.size()); ++hand) {
            rollTwice(HandFaces[static_cast<std::size_t>(hand)]);
            ASSERT_FALSE(w.handLabel()->text().isEmpty());
            FitChecker(where(what + ", hand " + std::to_string(hand))).walk(&w);
            chooseRow(PlayerRows[hand / c.players]);
        }
    }
}

TEST_P(TextFitTest, MessageBoxesAndOptions)
{
    MainWindow& w = start(4, PlayersAgainstPlayers, m_language);
    // The message that names the winner, as the game's host shows it at the
    // end of a game (a whole game below ends in the other message, a tie).
    {
        std::string win;
        {
            LanguageReader texts(store, m_language);
            win = texts.text("win");
        }
        QtGameHost host(QStringLiteral("no-such-sound.wav"));
        host.setWindow(&w);
        ModalHandler handler([this](QWidget* modal) {
            FitChecker(where("announcement of the winner")).walk(modal);
            answer(modal, QMessageBox::Ok);
        });
        host.announce("Player 4 " + win);
        EXPECT_EQ(handler.handled, 1);
    }
    struct Case
    {
        const char* what;
        QAction* item;
    };
    for (const Case& c : {Case{"new game box", w.newGameAction()}, Case{"about box", w.aboutAction()},
                          Case{"options", w.optionsAction()}}) {
        ModalHandler handler([this, &c](QWidget* modal) {
            FitChecker(where(c.what)).walk(modal);
            answer(modal, c.item == window().newGameAction() ? QMessageBox::No : QMessageBox::Ok);
        });
        c.item->trigger();
        EXPECT_EQ(handler.handled, 1) << c.what;
    }
}

TEST_P(TextFitTest, WholeGameUpToItsAnnouncement)
{
    // The same dice for both players give a tie.
    const std::vector<const char*> fullHouse = {"A", "A", "A", "K", "K"};
    MainWindow& w = start(2, PlayersAgainstPlayers, m_language);
    ModalHandler announcement([this](QWidget* modal) {
        FitChecker(where("game ending in a tie, announcement")).walk(modal);
        answer(modal, QMessageBox::Ok);
    });
    for (std::size_t turn = 0; turn < 2 * std::size(PlayerRows); ++turn) {
        rollTwice(fullHouse);
        chooseRow(PlayerRows[turn / 2]);
    }
    EXPECT_EQ(announcement.handled, 1);
    FitChecker(where("finished sheet")).walk(&w);
}

TEST_P(TextFitTest, MainWindowSwitchedFromEnglish)
{
    MainWindow& w = start(4, PlayersAgainstPlayers, "en.lang");
    const int entry = static_cast<int>(std::find_if(std::begin(LanguageFiles), std::end(LanguageFiles),
                                                    [this](const char* file) { return m_language == file; })
                                       - std::begin(LanguageFiles));
    w.languageAction(entry)->trigger();
    ASSERT_EQ(state.languageFile, m_language);
    FitChecker(where("4 players, switched from English")).walk(&w);
}

// The online dialog, and the main window in a room of four in each of its
// states, with every refusal and message the room may show.
TEST_P(TextFitTest, OnlineDialogAndRoom)
{
    MainWindow& w = start(4, PlayersAgainstPlayers, m_language);
    {
        OnlineDialog dialog(store, m_language, QStringLiteral("Player 1"),
                            QStringLiteral("http://dice.example.org:8080/?room=4815162342108"),
                            QStringLiteral("dice.example.org:8080"), &w);
        dialog.show();
        FitChecker(where("online dialog")).walk(&dialog);
    }
    // Whatever the window shows is fitted here from the messages given to it;
    // the server takes the connection and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const auto messageBoxes = [&w] { return w.findChildren<QMessageBox*>(QStringLiteral("OnlineMessage")); };
    const auto walkMessages = [&](const std::string& what) {
        for (QMessageBox* box : messageBoxes()) {
            FitChecker(where(what)).walk(box);
            box->close();
            delete box;
        }
    };
    OnlineRequest request;
    request.name = QStringLiteral("Player 2");
    request.address = QStringLiteral("http://127.0.0.1:%1/?room=4815162342108").arg(silent.serverPort());
    ASSERT_TRUE(w.playOnline(request));
    FitChecker(where("online room, connecting")).walk(&w);
    w.onlineMessageReceived(JoinedJson("4815162342108", 2, "feed"));

    RoomState room;
    room.room = "4815162342108";
    room.seats = {{"Player 1", true}, {"Player 2", true}, {"Player 3", false}, {"", false}};
    for (auto& row : room.cells) {
        row.assign(4, RoomCell{});
    }
    w.onlineMessageReceived(StateJson(room));
    FitChecker(where("online room, waiting for a seat")).walk(&w);

    // Two players away, one of them the one whose turn it is, and a hand on
    // show.
    room.seats[3] = {"Player 4", false};
    room.started = true;
    room.seq = 1;
    room.currentPlayer = 3;
    room.rollCount = 2;
    room.scoreListEnabled = true;
    room.faces = {"K", "K", "K", "K", "9"};
    room.hand = 2;
    w.onlineMessageReceived(StateJson(room));
    FitChecker(where("online room, two players away")).walk(&w);

    // The computer plays for both who are away, and has a seat of its own
    // instead of the window's neighbour: the longest names and flags.
    const RoomState twoAway = room;
    room.seq = 2;
    room.seats = {{"", true, 2}, {"Player 2", true}, {"Player 3", false, 2}, {"Player 4", false, 1}};
    w.onlineMessageReceived(StateJson(room));
    FitChecker(where("online room, the computer plays for two")).walk(&w);
    room = twoAway;

    for (int index = 1; index < static_cast<int>(Reason::Count); ++index) {
        const auto reason = static_cast<Reason>(index);
        w.onlineMessageReceived(RefusedJson(reason));
        FitChecker(where(std::string("online room, refused ") + std::string(ReasonCode(reason)))).walk(&w);
    }

    room.seq = 2;
    room.currentPlayer = 0;
    room.scoreListEnabled = false;
    room.hand = -1;
    room.ended = true;
    room.winner = 1;
    w.onlineMessageReceived(StateJson(room));
    FitChecker(where("online room, ended")).walk(&w);
    walkMessages("online announcement");

    // The messages of a failed entry, each in a box of its own.
    request.address = QStringLiteral("not a link");
    EXPECT_FALSE(w.playOnline(request));
    walkMessages("online message, bad link");
    request.kind = OnlineRequest::Kind::Create;
    EXPECT_FALSE(w.playOnline(request));
    walkMessages("online message, bad server");
    request.kind = OnlineRequest::Kind::Join;
    request.address = QStringLiteral("http://127.0.0.1:%1/?room=4815162342108").arg(silent.serverPort());
    for (Reason reason : {Reason::RoomFull, Reason::NoRoom, Reason::BadToken, Reason::BadName, Reason::BadVersion}) {
        ASSERT_TRUE(w.playOnline(request));
        w.onlineMessageReceived(RefusedJson(reason));
        walkMessages(std::string("online message, ") + std::string(ReasonCode(reason)));
    }
    w.leaveOnline();
}

INSTANTIATE_TEST_SUITE_P(
    EveryLanguageAndFont, TextFitTest,
    ::testing::Combine(::testing::ValuesIn(DesktopFonts), ::testing::ValuesIn(DesktopPoints),
                       ::testing::ValuesIn(LanguageFiles)),
    [](const ::testing::TestParamInfo<Param>& info) {
        const std::string language = std::get<2>(info.param);
        return std::string(std::get<0>(info.param).name) + "_"
               + std::to_string(static_cast<int>(std::get<1>(info.param))) + "pt_" + language.substr(0, 2);
    });

} // namespace
