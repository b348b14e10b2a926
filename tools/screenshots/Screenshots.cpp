// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Renders the screenshots of the game: the start window, a game against the
// computer, the options dialog and a main window switched to German, drawn
// without a display; with --framed, a Bulgarian game of four and the start
// window in German and in Bulgarian as a window manager frames them on a real
// X display; with --review, every window and box
// of the game in each language, one sheet per language, to look over before a
// change is committed. It runs in a folder that holds the game's data files,
// as the game itself does, and writes the PNG files into the folder named on
// its command line.
//
// Every picture shows the real windows, driven through their own buttons, list
// and menu items. The human players' dice follow a fixed plan and the computer
// draws from a fixed seed, so every run draws the same pictures. When a window
// no longer reacts as the plan expects, the tool stops with a message instead
// of writing a picture of something else.

#include "Fakes.h"
#include "app/StartUp.h"
#include "formats/PreferenceFile.h"
#include "game/LanguageTexts.h"
#include "game/ProgramState.h"
#include "game/TurnSequence.h"
#include "rules/RandomSource.h"
#include "ui/InputDialog.h"
#include "ui/MainWindow.h"
#include "ui/OptionsDialog.h"
#include "ui/QtGameHost.h"
#include "ui/ScoreListView.h"
#include "ui/StandardButtonLanguage.h"
#include "ui/StartWindow.h"

#include <QAction>
#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The files the pictures need from the working directory.
constexpr const char* DataFiles[] = {"en.lang", "de.lang", "bg.lang", "pvp_0.jpg", "pvc_0.jpg"};

// The seed of the computer's dice. Any seed repeats its game; this one gives a
// computer's column that looks like an ordinary game.
constexpr unsigned long long ComputerGameSeed = 11;
// A game among players deals only planned dice, so its seed is never used.
constexpr unsigned long long UnusedSeed = 0;

// The German entry of the language menu.
constexpr int GermanEntry = 1;

void require(bool condition, const std::string& what)
{
    if (!condition) {
        throw std::runtime_error(what);
    }
}

std::vector<std::string> splitFaces(const char* faces)
{
    std::vector<std::string> split;
    std::istringstream stream(faces);
    for (std::string face; stream >> face;) {
        split.push_back(face);
    }
    return split;
}

// Deals the planned faces first; once the plan is used up, as during the
// computer's turn, a seeded engine deals the rest.
class PlannedRandom : public RandomSource
{
public:
    explicit PlannedRandom(unsigned long long seed) : m_rest(seed) {}

    void planFaces(const std::vector<std::string>& faces)
    {
        for (const std::string& face : faces) {
            const std::size_t before = m_plan.remaining();
            m_plan.pushFaces({face.c_str()});
            require(m_plan.remaining() == before + 1, "\"" + face + "\" is no face of a die");
        }
    }

    bool planUsedUp() const { return m_plan.remaining() == 0; }
    // How many draws the seeded engine has dealt so far.
    int unplannedDraws() const { return m_unplannedDraws; }

    int uniform(int max) override
    {
        if (m_plan.remaining() > 0) {
            return m_plan.uniform(max);
        }
        ++m_unplannedDraws;
        return m_rest.uniform(max);
    }

private:
    ScriptedRandom m_plan;
    ClockRandomSource m_rest;
    int m_unplannedDraws = 0;
};

// One turn of a human player, as the player makes it.
struct Turn
{
    const char* firstRoll;   // the faces of dice 1 to 5
    std::vector<int> held;   // the dice pressed between the two rolls
    const char* secondRoll;  // the faces of the dice not held, in die order
    int row;                 // the row clicked afterwards; -1 leaves the turn open
};

// The first six turns of the pictured games, each ending in a different row:
// two rounds of three players or one and a half of four.
const Turn OpeningTurns[] = {
    {"K K K 9 J", {1, 2, 3}, "K A", 4},
    {"10 10 J J A", {1, 2, 3, 4}, "J", 11},
    {"9 9 Q Q A", {1, 2, 3, 4}, "A", 8},
    {"A A A K 9", {1, 2, 3}, "A Q", 5},
    {"9 10 J Q A", {1, 2, 3, 4}, "K", 10},
    {"Q Q Q J 10", {1, 2, 3}, "Q 10", 3},
};

// A main window over a game of its own, built as the game builds it but with a
// host that plays no sound, does not pause and announces nothing: the pictures
// are taken long before the end of a game.
class Table
{
public:
    Table(int mode, const std::vector<std::string>& names, unsigned long long seed,
          const Settings& settings, const std::string& languageFile = "en.lang")
        : m_random(seed)
    {
        StartUpState(m_state, m_store);
        m_state.languageFile = languageFile;
        m_state.settings = settings;
        m_state.gameMode = mode;
        m_state.playerCount = static_cast<int>(names.size());
        for (std::size_t slot = 1; slot <= names.size(); ++slot) {
            m_state.playerNames[slot] = names[slot - 1];
        }
        m_window = std::make_unique<MainWindow>(m_state, m_store, m_random, m_texts, m_host);
        m_window->show();
    }

    MainWindow& window() { return *m_window; }
    ProgramState& state() { return m_state; }
    PreferenceFile& store() { return m_store; }

    void play(const Turn& turn)
    {
        MainWindow& w = *m_window;
        const int player = w.game().CurrentPlayer();

        roll(turn.firstRoll);
        for (int die : turn.held) {
            w.dieButton(die)->click();
            require(w.dieButton(die)->isChecked(), "die " + std::to_string(die) + " is not held");
        }
        roll(turn.secondRoll);
        require(!w.handLabel()->text().isEmpty(), "the second roll names no hand");
        require(w.scoreList()->isEnabled(), "the score list is closed after the second roll");
        if (turn.row < 0) {
            return;
        }

        ScoreListView& list = *w.scoreList();
        const QRect cell = list.visualRect(list.model()->index(turn.row, 0));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell.center());
        require(!list.item(turn.row, player)->text().isEmpty(),
                "row " + std::to_string(turn.row) + " was not filled");
        require(w.game().CurrentPlayer() != player || m_state.gameMode == AgainstComputer,
                "the turn did not pass on");
    }

private:
    void roll(const char* faces)
    {
        // The roll must deal exactly the planned faces, no more and no fewer.
        const int unplanned = m_random.unplannedDraws();
        m_random.planFaces(splitFaces(faces));
        m_window->rollButton()->click();
        require(m_random.planUsedUp() && m_random.unplannedDraws() == unplanned,
                std::string("the roll did not deal the faces ") + faces);
    }

    // The texts refer to the state's language file, so the state comes first.
    ProgramState m_state;
    PreferenceFile m_store;
    PlannedRandom m_random;
    LanguageTexts m_texts{m_store, m_state.languageFile};
    FakeHost m_host;
    std::unique_ptr<MainWindow> m_window;
};

QPixmap shoot(QWidget& widget)
{
    widget.ensurePolished();
    QCoreApplication::processEvents();
    return widget.grab();
}

void save(const QPixmap& picture, const QDir& folder, const char* name)
{
    const QString path = folder.filePath(QLatin1String(name));
    require(!picture.isNull() && picture.save(path, "PNG"), "could not write " + path.toStdString());
    std::printf("%s (%dx%d)\n", qPrintable(path), picture.width(), picture.height());
}

// The options dialog over the main window it was opened from, which is
// disabled meanwhile. The dialog gets a thin border and a soft shadow, since
// without the frame of a window manager its edge would vanish into the window
// below.
QPixmap dialogOverWindow(const QPixmap& window, const QPixmap& dialog)
{
    const qreal ratio = window.devicePixelRatio();
    QPixmap picture(window.size());
    picture.setDevicePixelRatio(ratio);
    const QSize windowSize = window.deviceIndependentSize().toSize();
    const QSize dialogSize = dialog.deviceIndependentSize().toSize();
    const QPoint corner((windowSize.width() - dialogSize.width()) / 2,
                        (windowSize.height() - dialogSize.height()) / 2);

    QPainter painter(&picture);
    painter.drawPixmap(0, 0, window);
    painter.setPen(Qt::NoPen);
    for (int spread = 6; spread >= 1; --spread) {
        painter.setBrush(QColor(0, 0, 0, 10));
        painter.drawRoundedRect(QRect(corner, dialogSize).adjusted(-spread, -spread + 2, spread, spread + 2),
                                spread, spread);
    }
    painter.drawPixmap(corner, dialog);
    painter.setPen(QColor(0, 0, 0, 90));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(corner, dialogSize).adjusted(-0.5, -0.5, 0.5, 0.5));
    return picture;
}

// The start window in a language, with the state start-up reads from the
// working directory and the input box it asks through, shown.
struct StartScene
{
    explicit StartScene(const std::string& languageFile)
    {
        StartUpState(state, store);
        state.languageFile = languageFile;
        window = std::make_unique<StartWindow>(state, store, inputBox);
        inputBox.setParent(window.get());
        window->show();
    }

    ProgramState state;
    PreferenceFile store;
    DialogInputBox inputBox;
    std::unique_ptr<StartWindow> window;
};

void shootStartWindow(const QDir& folder)
{
    // No mode is chosen, so the box is never asked.
    StartScene scene("en.lang");
    save(shoot(*scene.window), folder, "start-window.png");
}

void shootGameAgainstTheComputer(const QDir& folder)
{
    Settings settings;
    settings.delay = 2000;
    settings.strongerCPU = 1;
    Table table(AgainstComputer, {"Mira", ComputerName}, ComputerGameSeed, settings);
    // Rows: 4 Kings, 5 Aces, 8 Two Pair, 10 Straight, 11 Full House.
    const Turn turns[] = {
        {"A A 10 K 9", {1, 2}, "A A J", 5},
        {"Q Q J J 9", {1, 2, 3, 4}, "Q", 11},
        {"9 10 J Q 9", {1, 2, 3, 4}, "K", 10},
        {"K K 9 A 10", {1, 2}, "K 9 J", 4},
        {"J J 10 A 9", {1, 2}, "10 10 Q", 8},
        // The turn in the picture: a pair of queens held, trips after the
        // second roll, and no row chosen yet.
        {"Q 10 Q 9 A", {1, 3}, "Q 9 A", -1},
    };
    for (const Turn& turn : turns) {
        table.play(turn);
    }
    save(shoot(table.window()), folder, "game-vs-computer.png");

    // The options as the player would open them over this game.
    MainWindow& window = table.window();
    window.setEnabled(false);
    OptionsDialog dialog(table.state().settings, table.store(), table.state().languageFile, &window);
    dialog.show();
    // The text cursor would blink in the delay field, which takes the focus
    // once the dialog is active; the picture shows the dialog at rest.
    QCoreApplication::processEvents();
    if (QWidget* focus = dialog.focusWidget()) {
        focus->clearFocus();
    }
    save(dialogOverWindow(shoot(window), shoot(dialog)), folder, "options.png");
    dialog.close();
    window.setEnabled(true);
}

void shootGermanMainWindow(const QDir& folder)
{
    Table table(PlayersAgainstPlayers, {"Lena", "Jonas", "Mia"}, UnusedSeed, Settings{});
    // Two rounds in English.
    for (const Turn& turn : OpeningTurns) {
        table.play(turn);
    }

    // Tools, Language, German, mid-game.
    table.window().languageAction(GermanEntry)->trigger();
    require(table.state().languageFile == "de.lang", "the language menu did not switch to German");

    const Turn after[] = {
        {"J J J 9 K", {1, 2, 3}, "J J", 13},
        {"K K 9 A 10", {1, 2}, "K K 10", 4},
        {"10 10 K K 9", {1, 2, 3, 4}, "K", 11},
        // The turn in the picture: four dice of a straight held, and the
        // straight after the second roll.
        {"Q J 10 10 K", {1, 2, 3, 5}, "A", -1},
    };
    for (const Turn& turn : after) {
        table.play(turn);
    }
    save(shoot(table.window()), folder, "german-main-window.png");
}

// Four players, a round and a half into their game, with four dice of a
// straight held and the straight rolled.
std::unique_ptr<Table> gameOfFour(const std::string& languageFile,
                                  const std::vector<std::string>& names)
{
    auto table = std::make_unique<Table>(PlayersAgainstPlayers, names, UnusedSeed, Settings{}, languageFile);
    const Turn rest[] = {
        {"J J J 9 K", {1, 2, 3}, "J J", 13},
        {"K K 9 A 10", {1, 2}, "K K 10", 12},
        {"Q J 10 10 K", {1, 2, 3, 5}, "A", -1},
    };
    for (const Turn& turn : OpeningTurns) {
        table->play(turn);
    }
    for (const Turn& turn : rest) {
        table->play(turn);
    }
    return table;
}

// Waits, handling events, until done holds or the time is up.
bool waitUntil(const std::function<bool()>& done, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

// Waits until the window manager has framed the shown window. Now and then
// the frame's extents never reach the window on a busy machine; shown anew,
// the window is framed anew.
bool waitUntilFramed(QWidget& window)
{
    constexpr int Tries = 4;
    for (int attempt = 0; attempt < Tries; ++attempt) {
        window.activateWindow();
        if (waitUntil([&window] { return window.frameGeometry().size() != window.size(); }, 5000)) {
            // The frame and the window's own drawing reach the screen a
            // little later.
            QTest::qWait(500);
            return true;
        }
        window.hide();
        QCoreApplication::processEvents();
        window.show();
    }
    return false;
}

// The Bulgarian game of four as the desktop shows it: the window with the
// frame and caption a window manager gives it, taken from the screen.
void shootFramedWindow(const QDir& folder)
{
    require(QGuiApplication::platformName() == QLatin1String("xcb"),
            "--framed needs an X display with a window manager");
    installStandardButtonLanguage("bg.lang");
    auto table = gameOfFour("bg.lang", {"Лена", "Иван", "Мира", "Петър"});
    MainWindow& window = table->window();
    require(waitUntilFramed(window), "no window manager framed the window");
    const QRect frame = window.frameGeometry();
    save(window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()),
         folder, "desktop-window.png");
}

// The start window in another language as the desktop shows it: framed, with
// its caption, and the tooltip of the button for a game among players,
// which names the mode in that language while the pictures hold no words.
void shootFramedStartWindow(const QDir& folder, const std::string& languageFile, const char* name)
{
    // No mode is chosen, so the box is never asked.
    StartScene scene(languageFile);
    StartWindow& window = *scene.window;
    require(waitUntilFramed(window), "no window manager framed the start window");

    auto* button = window.findChild<QWidget*>(QStringLiteral("PvpButton"));
    require(button != nullptr && !button->toolTip().isEmpty(), "the start window's button has no tooltip");
    // The pointer near the button's lower edge, so that the tooltip shows
    // inside the window, below the button.
    QToolTip::showText(button->mapToGlobal(QPoint(8, button->height() - 14)),
                       button->toolTip(), button);
    QWidget* tip = nullptr;
    require(waitUntil(
                [&tip] {
                    for (QWidget* widget : QApplication::topLevelWidgets()) {
                        if (widget->inherits("QTipLabel") && widget->isVisible()) {
                            tip = widget;
                        }
                    }
                    return tip != nullptr;
                },
                5000),
            "the tooltip did not come up");
    QTest::qWait(500);
    const QRect area = window.frameGeometry().united(tip->frameGeometry());
    save(window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()), folder, name);
    QToolTip::hideText();
}

// Shows the next modal window that trigger opens, hands its picture to take
// and closes it through finish.
void shootModal(const std::function<void()>& trigger, const std::function<void(QWidget*)>& finish,
                std::vector<QPixmap>& pictures)
{
    bool taken = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || taken) {
            return;
        }
        taken = true;
        poll.stop();
        pictures.push_back(shoot(*modal));
        finish(modal);
    });
    poll.start(10);
    trigger();
    require(taken, "no window came up to be shown");
}

void clickButton(QWidget* modal, QMessageBox::StandardButton which)
{
    auto* box = qobject_cast<QMessageBox*>(modal);
    require(box != nullptr && box->button(which) != nullptr, "the box lacks its button");
    box->button(which)->click();
}

// Pictures one below the other on a grey sheet, at the scale they were drawn.
QPixmap sheet(const std::vector<QPixmap>& pictures)
{
    constexpr int Gap = 12;
    int width = 0;
    int height = Gap;
    qreal ratio = 1;
    for (const QPixmap& picture : pictures) {
        const QSize size = picture.deviceIndependentSize().toSize();
        width = std::max(width, size.width());
        height += size.height() + Gap;
        ratio = picture.devicePixelRatio();
    }
    QPixmap result(QSize(width + 2 * Gap, height) * ratio);
    result.setDevicePixelRatio(ratio);
    result.fill(QColor(128, 128, 128));
    QPainter painter(&result);
    int y = Gap;
    for (const QPixmap& picture : pictures) {
        painter.drawPixmap(Gap, y, picture);
        y += picture.deviceIndependentSize().toSize().height() + Gap;
    }
    return result;
}

// Every window and box of the game in one language: the start window and its
// boxes, the main window of four players, the options, the New game and About
// boxes and the end-of-game message.
void shootReviewSheet(const QDir& folder, const std::string& languageFile)
{
    installStandardButtonLanguage(languageFile);
    std::vector<QPixmap> pictures;
    {
        StartScene scene(languageFile);
        StartWindow& window = *scene.window;
        pictures.push_back(shoot(window));
        // The number of players, then the first name box; the other boxes
        // are alike.
        int boxes = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            auto* box = qobject_cast<InputDialog*>(QApplication::activeModalWidget());
            if (box == nullptr || box->property("shown").toBool()) {
                return;
            }
            box->setProperty("shown", true);
            if (boxes++ < 2) {
                pictures.push_back(shoot(*box));
            }
            box->accept();
        });
        poll.start(10);
        window.findChild<QPushButton*>(QStringLiteral("PvpButton"))->click();
        require(boxes == 3, "the start window did not ask for two players' names");
    }

    auto table = gameOfFour(languageFile, {"Player 1", "Player 2", "Player 3", "Player 4"});
    MainWindow& window = table->window();
    pictures.push_back(shoot(window));
    shootModal([&window] { window.optionsAction()->trigger(); },
               [](QWidget* modal) { modal->close(); }, pictures);
    shootModal([&window] { window.newGameAction()->trigger(); },
               [](QWidget* modal) { clickButton(modal, QMessageBox::No); }, pictures);
    shootModal([&window] { window.aboutAction()->trigger(); },
               [](QWidget* modal) { clickButton(modal, QMessageBox::Ok); }, pictures);
    // The message at the end of a game, as the game's host shows it.
    std::string win;
    std::string tie;
    {
        LanguageReader texts(table->store(), languageFile);
        win = texts.text("win");
        tie = texts.text("tie");
    }
    QtGameHost host(QStringLiteral("no-such-sound.wav"));
    host.setWindow(&window);
    for (const std::string& message : {"Player 1 " + win, tie}) {
        shootModal([&host, &message] { host.announce(message); },
                   [](QWidget* modal) { clickButton(modal, QMessageBox::Ok); }, pictures);
    }
    const std::string name = "review-" + languageFile.substr(0, 2) + ".png";
    save(sheet(pictures), folder, name.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // The game's own set-up: its name and the icon in every caption.
    SetUpApplication();
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    QString mode;
    if (!arguments.isEmpty() && arguments.first().startsWith(QLatin1String("--"))) {
        mode = arguments.takeFirst();
    }
    if (arguments.size() != 1 || !(mode.isEmpty() || mode == QLatin1String("--framed")
                                   || mode == QLatin1String("--review"))) {
        std::fprintf(stderr, "usage: tumblevale_screenshots [--framed | --review] OUTPUT_FOLDER\n"
                             "Run it in a folder that holds the game's data files.\n");
        return 2;
    }
    for (const char* file : DataFiles) {
        if (!QFileInfo(QLatin1String(file)).isFile()) {
            std::fprintf(stderr, "%s is missing from the working directory\n", file);
            return 1;
        }
    }
    const QDir folder(arguments.first());
    if (!folder.exists()) {
        std::fprintf(stderr, "%s is no folder\n", qPrintable(arguments.first()));
        return 1;
    }

    try {
        if (mode == QLatin1String("--framed")) {
            shootFramedWindow(folder);
            shootFramedStartWindow(folder, "de.lang", "german-start-window.png");
            shootFramedStartWindow(folder, "bg.lang", "bulgarian-start-window.png");
        } else if (mode == QLatin1String("--review")) {
            for (const char* language : {"en.lang", "de.lang", "bg.lang"}) {
                shootReviewSheet(folder, language);
            }
        } else {
            shootStartWindow(folder);
            shootGameAgainstTheComputer(folder);
            shootGermanMainWindow(folder);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "screenshots: %s\n", error.what());
        return 1;
    }
    return 0;
}
