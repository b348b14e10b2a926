// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The real desktop game's main window, joined to an online room by its link
// (or, for a LINK of the form "create:ADDRESS", in a room of two it makes on
// the server at ADDRESS, whose link it prints) and played through its
// widgets to the end of the game: on each of its
// turns it rolls twice and chooses its first free row. It prints what the
// window announced and the final sheet, for the test that plays the same
// room in a browser, and exits with 0 once the end was announced. Whenever a
// file named "screenshot-request" appears in WORK_DIR, it draws its window
// into "desktop.png" there and removes the request.
//
//   DesktopRoomRobot DATA_DIR WORK_DIR LINK NAME LANGUAGE_FILE
//
// With TUMBLEVALE_ROBOT_CA naming a PEM file, the robot's connections also
// trust the certificates in it, so that it can play through a test server's
// TLS with a certificate of its own.

#include "app/StartUp.h"
#include "formats/PreferenceFile.h"
#include "game/ProgramState.h"
#include "online/OnlineSession.h"
#include "rules/RandomSource.h"
#include "ui/GameSession.h"
#include "ui/MainWindow.h"
#include "ui/OnlineConnection.h"
#include "ui/OnlineDialog.h"
#include "ui/ScoreListView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#if QT_CONFIG(ssl)
#include <QSslCertificate>
#include <QSslConfiguration>
#endif
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// The longest the robot plays before it gives up.
constexpr int LongestGameMilliseconds = 240000;
constexpr int TickMilliseconds = 30;

// The window's first free row of seat's column, or -1.
int firstFreeRow(const RoomState& state, int seat)
{
    for (int row = 0; row < ScoreRowCount - 1; ++row) {
        const RoomCell& cell = state.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(seat - 1)];
        if (row != BonusRow && cell.mark == CellMark::None) {
            return row;
        }
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: DesktopRoomRobot DATA_DIR WORK_DIR LINK NAME LANGUAGE_FILE\n");
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Whether this build found a TLS back end for wss:// servers: the Windows
    // program folder must bring its own.
    std::printf("robot: secure connections: %s\n", OnlineConnection::canOpenSecure() ? "yes" : "no");
#if QT_CONFIG(ssl)
    if (const char* authority = std::getenv("TUMBLEVALE_ROBOT_CA"); authority != nullptr && *authority != '\0') {
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(QString::fromLocal8Bit(authority));
        std::printf("robot: %d certificates trusted from %s\n", static_cast<int>(certificates.size()), authority);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(certificates);
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
#endif
    const std::filesystem::path work = argv[2];
    std::filesystem::create_directories(work);
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        if (entry.path().extension() == ".lang") {
            std::filesystem::copy_file(entry.path(), work / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
    QDir::setCurrent(QString::fromStdString(work.string()));

    ProgramState state;
    PreferenceFile store;
    ClockRandomSource random;
    StartUpState(state, store);
    state.languageFile = argv[5];
    state.playerCount = 2;
    state.playerNames[1] = "Local 1";
    state.playerNames[2] = "Local 2";
    GameSession session(state, store, random);
    session.start();
    MainWindow& window = *session.window();

    QString announcement;
    QObject::connect(&window, &MainWindow::onlineMessageShown, &window, [&announcement](const QString& text) {
        std::printf("robot: message: %s\n", text.toStdString().c_str());
        std::fflush(stdout);
        if (announcement.isEmpty()) {
            announcement = text;
        }
    });
    OnlineRequest request;
    const QString link = QString::fromUtf8(argv[3]);
    request.kind = link.startsWith(QLatin1String("create:")) ? OnlineRequest::Kind::Create
                                                            : OnlineRequest::Kind::Join;
    request.address = request.kind == OnlineRequest::Kind::Create ? link.mid(7) : link;
    request.seats = 2;
    request.name = QString::fromUtf8(argv[4]);
    if (!window.playOnline(request)) {
        return 3;
    }

    int actedAt = -1;
    bool linkShown = false;
    const QString shotRequest = QString::fromStdString((work / "screenshot-request").string());
    const QString picture = QString::fromStdString((work / "desktop.png").string());
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &window, [&] {
        if (QFile::exists(shotRequest)) {
            window.grab().save(picture);
            QFile::remove(shotRequest);
        }
        const OnlineSession* online = window.onlineSession();
        if (online == nullptr) {
            std::printf("robot: the window left the room\n");
            QCoreApplication::exit(3);
            return;
        }
        const RoomState& room = online->state();
        if (!linkShown && online->seated()) {
            linkShown = true;
            std::printf("robot: link: %s\n", RoomLink(online->socketUrl(), online->room()).c_str());
            std::fflush(stdout);
        }
        if (online->hasState() && room.ended && !announcement.isEmpty()) {
            nlohmann::json cells = nlohmann::json::array();
            for (const auto& row : room.cells) {
                nlohmann::json texts = nlohmann::json::array();
                for (const RoomCell& cell : row) {
                    texts.push_back(cell.text);
                }
                cells.push_back(texts);
            }
            std::printf("robot: announced: %s\nrobot: cells: %s\n", announcement.toStdString().c_str(),
                        cells.dump().c_str());
            std::fflush(stdout);
            QCoreApplication::exit(0);
            return;
        }
        // One action per state of the room, through the widgets.
        if (!online->myTurn() || room.seq == actedAt) {
            return;
        }
        actedAt = room.seq;
        if (window.rollButton()->isEnabled()) {
            QTest::mouseClick(window.rollButton(), Qt::LeftButton);
        } else if (window.scoreList()->isEnabled()) {
            const int row = firstFreeRow(room, online->seat());
            ScoreListView& list = *window.scoreList();
            const QRect cell = list.visualRect(list.model()->index(row, 0));
            QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell.center());
        }
    });
    tick.start(TickMilliseconds);
    QTimer::singleShot(LongestGameMilliseconds, &window, [] {
        std::printf("robot: the game did not end in time\n");
        QCoreApplication::exit(1);
    });
    return application.exec();
}
