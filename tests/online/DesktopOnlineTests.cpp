// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The real desktop game's main window in an online room of the real server on
// 127.0.0.1, against a scripted client: a whole game of two, with each state
// the scripted client receives checked against the rules and shown the same
// by the window; the server killed with SIGKILL and started again, and the
// window taking its seat back, also after the game itself started anew; and
// every way an entry fails, each with its text in the player's language and
// the local game still playable afterwards; and, against a scripted stand-in
// for one server of a site of several, the room's code in every connection's
// address and the growing pause after each answer that the room is held
// elsewhere.

#include "Fakes.h"
#include "TempDirectory.h"
#include "app/StartUp.h"
#include "formats/PreferenceFile.h"
#include "game/LanguageTexts.h"
#include "game/ProgramState.h"
#include "game/Settings.h"
#include "game/TurnSequence.h"
#include "online/OnlineSession.h"
#include "server/NetworkTestSupport.h"
#include "server/ServerTestSupport.h"
#include "ui/GameSession.h"
#include "ui/MainWindow.h"
#include "ui/OnlineConnection.h"
#include "ui/OnlineDialog.h"
#include "ui/ScoreListView.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#ifndef TUMBLEVALE_DATA_DIR
#error "TUMBLEVALE_DATA_DIR must name the folder of the game's data files"
#endif

namespace {

class DesktopOnlineTest : public TempDirectoryTest
{
protected:
    void SetUp() override
    {
        TempDirectoryTest::SetUp();
        m_previousDirectory = QDir::currentPath();
        for (const auto& entry : std::filesystem::directory_iterator(TUMBLEVALE_DATA_DIR)) {
            if (entry.path().extension() == ".lang") {
                std::filesystem::copy_file(entry.path(), m_dir / entry.path().filename());
            }
        }
        ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(m_dir.string())));
        ASSERT_TRUE(startServer(0));
    }

    void TearDown() override
    {
        closeMessages();
        m_session.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_server.stop();
        QDir::setCurrent(m_previousDirectory);
        TempDirectoryTest::TearDown();
    }

    // The server on the given port, 0 for any; its rooms stay in the test's
    // folder from one start to the next. The scripted client plays faster
    // than people do, beyond the rate a connection is allowed by default.
    bool startServer(unsigned short port)
    {
        std::vector<std::string> options = {"--database", path("rooms.sqlite"), "--rate", "1000", "--burst", "1000"};
        if (port != 0) {
            options.insert(options.end(), {"--port", std::to_string(port)});
        }
        return m_server.start(options);
    }

    std::string link(const std::string& room) const
    {
        return "http://127.0.0.1:" + std::to_string(m_server.port()) + "/?room=" + room;
    }

    // A fresh desktop game in the given language, its window shown; a local
    // game of two waits in it.
    MainWindow& start(const std::string& language = "en.lang")
    {
        closeMessages();
        m_session.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state = ProgramState{};
        StartUpState(state, store);
        state.languageFile = language;
        state.playerCount = 2;
        state.playerNames[1] = "Local 1";
        state.playerNames[2] = "Local 2";
        m_session = std::make_unique<GameSession>(state, store, random);
        m_session->start();
        MainWindow& w = *m_session->window();
        QObject::connect(&w, &MainWindow::onlineMessageShown, &w,
                         [this](const QString& text) { messages.push_back(text.toStdString()); });
        return w;
    }

    MainWindow& window() { return *m_session->window(); }
    const OnlineSession& online() { return *window().onlineSession(); }

    std::string text(const std::string& key)
    {
        LanguageReader texts(store, state.languageFile);
        return texts.text(key);
    }

    // Runs the window's events until done() or the time is over.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QTest::qWait(5);
        }
        return true;
    }

    // The scripted client's next state message, the window's events running
    // meanwhile.
    std::optional<Json> nextState(TestClient& client, std::chrono::milliseconds timeout = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (auto message = client.receive(10ms)) {
                if ((*message)["type"] == "state") {
                    return message;
                }
                ADD_FAILURE() << "the scripted client heard " << message->dump();
            }
        }
        return std::nullopt;
    }

    // The scripted client's states until one of them satisfies done.
    std::optional<Json> stateWhere(TestClient& client, const std::function<bool(const Json&)>& done)
    {
        for (int count = 0; count < 50; ++count) {
            auto state = nextState(client);
            if (!state || done(*state)) {
                return state;
            }
        }
        return std::nullopt;
    }

    bool windowAt(const Json& state)
    {
        return waitFor([&] {
            const OnlineSession* session = window().onlineSession();
            return session != nullptr && session->hasState() && session->state().game == state["game"] &&
                   session->state().seq == state["seq"] && session->state().started == state["started"];
        });
    }

    // The window shows the state the server sent, with the controls open
    // only on its own seat's turn.
    void expectWindowShows(const Json& state, int seat)
    {
        MainWindow& w = window();
        const bool mine = state["currentPlayer"] == seat;
        EXPECT_EQ(w.rollButton()->isEnabled(), mine && state["rollEnabled"].get<bool>());
        EXPECT_EQ(w.holdAllButton()->isEnabled(), mine && state["holdAllEnabled"].get<bool>());
        EXPECT_EQ(w.holdAllButton()->isChecked(), state["holdAllPressed"].get<bool>());
        EXPECT_EQ(w.scoreList()->isEnabled(), mine && state["scoreListEnabled"].get<bool>());
        for (int die = 1; die <= Dice::Count; ++die) {
            const auto i = static_cast<std::size_t>(die - 1);
            EXPECT_EQ(w.dieButton(die)->text().toStdString(), state["faces"][i].get<std::string>()) << "die " << die;
            EXPECT_EQ(w.dieButton(die)->isChecked(), state["held"][i].get<bool>()) << "die " << die;
            EXPECT_EQ(w.dieButton(die)->isEnabled(), mine) << "die " << die;
        }
        const int seats = static_cast<int>(state["seats"].size());
        ASSERT_EQ(w.scoreList()->columnCount(), 1 + seats);
        for (int row = 0; row < ScoreRowCount; ++row) {
            for (int s = 1; s <= seats; ++s) {
                const auto r = static_cast<std::size_t>(row);
                const auto c = static_cast<std::size_t>(s - 1);
                EXPECT_EQ(w.scoreList()->item(row, s)->text().toStdString(), state["cells"][r][c].get<std::string>())
                    << "row " << row << " seat " << s;
            }
        }
        const int hand = state["hand"];
        EXPECT_EQ(w.handLabel()->text().isEmpty(), hand < 0);
    }

    // Carries out one move of the window's player with its widgets.
    void playInWindow(const Json& move)
    {
        MainWindow& w = window();
        const std::string type = move["type"];
        if (type == "roll") {
            ASSERT_TRUE(w.rollButton()->isEnabled());
            QTest::mouseClick(w.rollButton(), Qt::LeftButton);
        } else if (type == "hold") {
            QTest::mouseClick(w.dieButton(move["die"].get<int>()), Qt::LeftButton);
        } else if (type == "holdAll") {
            ASSERT_TRUE(w.holdAllButton()->isEnabled());
            QTest::mouseClick(w.holdAllButton(), Qt::LeftButton);
        } else if (type == "choose") {
            ScoreListView& list = *w.scoreList();
            ASSERT_TRUE(list.isEnabled());
            const QRect cell = list.visualRect(list.model()->index(move["row"].get<int>(), 0));
            QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell.center());
        }
    }

    // Plays the game to its end: the scripted client's turns through its
    // own messages, the window's through its widgets. Each state the
    // scripted client hears is checked against the rules, and the window must
    // show the same. Stops early after stopAfterTurns turns when that is not
    // negative.
    void playToEnd(GameMirror& mirror, TestClient& client, int clientSeat, int windowSeat,
                   int stopAfterTurns = -1)
    {
        for (int turn = 0; turn < 2 * 13 && !mirror.ended() && turn != stopAfterTurns; ++turn) {
            const int seat = mirror.turns().CurrentPlayer();
            ASSERT_TRUE(seat == clientSeat || seat == windowSeat);
            for (const Json& move : TurnPlan(mirror.turns(), seat, static_cast<unsigned>(turn + m_variety))) {
                if (seat == clientSeat) {
                    client.send(move);
                } else {
                    playInWindow(move);
                }
                const auto state = nextState(client);
                ASSERT_TRUE(state) << "no state after " << move.dump();
                mirror.follow(move, *state);
                ASSERT_TRUE(windowAt(*state)) << "the window did not reach " << (*state)["seq"];
                expectWindowShows(*state, windowSeat);
            }
        }
        m_variety += 7;
    }

    void closeMessages()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("OnlineMessage") && widget->isVisible()) {
                widget->close();
            }
        }
    }

    // The local game of two still plays: the roll button rolls the dice.
    void expectLocalGamePlays()
    {
        MainWindow& w = window();
        EXPECT_EQ(w.onlineSession(), nullptr);
        EXPECT_FALSE(w.onlineLabel()->isVisible());
        EXPECT_EQ(w.scoreList()->columnCount(), 3);
        EXPECT_EQ(w.scoreList()->horizontalHeaderItem(1)->text(), QStringLiteral("Local 1"));
        ASSERT_TRUE(w.rollButton()->isEnabled());
        random.pushFaces({"A", "A", "K", "K", "9"});
        QTest::mouseClick(w.rollButton(), Qt::LeftButton);
        EXPECT_EQ(w.game().RollCount(), 1);
        EXPECT_EQ(w.dieButton(1)->text(), QStringLiteral("A"));
        EXPECT_EQ(w.dieButton(5)->text(), QStringLiteral("9"));
    }

    ProgramState state;
    PreferenceFile store;
    ScriptedRandom random;
    ServerProcess m_server;
    std::vector<std::string> messages;
    std::unique_ptr<GameSession> m_session;
    QString m_previousDirectory;
    unsigned m_variety = 0;
};

// A stand-in for one server of a site of several, on 127.0.0.1 and a thread
// of its own: it records the target of every WebSocket opening and the first
// message on it, answers that message with what the test's script gives for
// that connection (counted from 0), and then reads until the client goes.
class ScriptedServer
{
public:
    using Json = nlohmann::json;
    using Script = std::function<std::vector<std::string>(int connection, const Json& greeting)>;
    using Clock = std::chrono::steady_clock;

    struct Opening
    {
        std::string target;
        Json greeting;
        Clock::time_point greeted;
    };

    explicit ScriptedServer(Script script)
        : m_script(std::move(script)), m_acceptor(m_io, {boost::asio::ip::make_address("127.0.0.1"), 0})
    {
        accept();
        m_thread = std::thread([this] { m_io.run(); });
    }

    ~ScriptedServer()
    {
        m_io.stop();
        m_thread.join();
    }

    unsigned short port() const { return m_acceptor.local_endpoint().port(); }

    // The openings whose first message has come, in their order.
    std::vector<Opening> openings() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_openings;
    }

private:
    struct Connection : std::enable_shared_from_this<Connection>
    {
        Connection(ScriptedServer& server, boost::asio::ip::tcp::socket socket)
            : server(server), stream(std::move(socket))
        {
        }

        void start()
        {
            boost::beast::http::async_read(
                stream.next_layer(), buffer, request,
                [self = shared_from_this()](boost::beast::error_code error, std::size_t) {
                    if (error) {
                        return;
                    }
                    self->target = std::string(self->request.target());
                    self->stream.async_accept(self->request, [self](boost::beast::error_code error) {
                        if (!error) {
                            self->stream.text(true);
                            self->read();
                        }
                    });
                });
        }

        void read()
        {
            stream.async_read(buffer, [self = shared_from_this()](boost::beast::error_code error, std::size_t) {
                if (error) {
                    return;
                }
                const std::string text = boost::beast::buffers_to_string(self->buffer.data());
                self->buffer.consume(self->buffer.size());
                if (self->index < 0) {
                    self->greet(Json::parse(text, nullptr, false));
                }
                self->read();
            });
        }

        void greet(const Json& greeting)
        {
            {
                std::lock_guard<std::mutex> lock(server.m_mutex);
                index = static_cast<int>(server.m_openings.size());
                server.m_openings.push_back({target, greeting, Clock::now()});
            }
            for (std::string& answer : server.m_script(index, greeting)) {
                outbox.push_back(std::move(answer));
            }
            write();
        }

        // One write at a time; the front leaves the queue when its write is
        // done.
        void write()
        {
            if (writing || outbox.empty()) {
                return;
            }
            writing = true;
            stream.async_write(boost::asio::buffer(outbox.front()),
                               [self = shared_from_this()](boost::beast::error_code error, std::size_t) {
                                   self->writing = false;
                                   if (error) {
                                       return;
                                   }
                                   self->outbox.pop_front();
                                   self->write();
                               });
        }

        ScriptedServer& server;
        boost::beast::websocket::stream<boost::asio::ip::tcp::socket> stream;
        boost::beast::flat_buffer buffer;
        boost::beast::http::request<boost::beast::http::string_body> request;
        std::string target;
        int index = -1;
        std::deque<std::string> outbox;
        bool writing = false;
    };

    void accept()
    {
        m_acceptor.async_accept([this](boost::beast::error_code error, boost::asio::ip::tcp::socket socket) {
            if (error) {
                return;
            }
            std::make_shared<Connection>(*this, std::move(socket))->start();
            accept();
        });
    }

    Script m_script;
    mutable std::mutex m_mutex;
    std::vector<Opening> m_openings;
    boost::asio::io_context m_io;
    boost::asio::ip::tcp::acceptor m_acceptor;
    std::thread m_thread;
};

OnlineRequest joinRequest(const std::string& name, const std::string& link)
{
    OnlineRequest request;
    request.kind = OnlineRequest::Kind::Join;
    request.name = QString::fromStdString(name);
    request.address = QString::fromStdString(link);
    return request;
}

TEST_F(DesktopOnlineTest, TheWindowJoinsAScriptedRoomAndPlaysAWholeGameByTheRules)
{
    TestClient ann;
    ASSERT_TRUE(ann.connect(m_server.port()));
    ann.send(message({{"type", "create"}, {"name", "Ann"}, {"seats", 2}}));
    const auto joined = ann.receiveType("joined");
    ASSERT_TRUE(joined);
    const std::string room = (*joined)["room"];

    MainWindow& w = start();
    ASSERT_TRUE(w.playOnline(joinRequest("Bob", link(room))));
    // The room starts once the window took the second seat.
    const auto started = stateWhere(ann, [](const Json& s) { return s["started"].get<bool>(); });
    ASSERT_TRUE(started);
    ASSERT_TRUE(windowAt(*started));
    EXPECT_EQ(online().seat(), 2);
    EXPECT_FALSE(online().creator());
    expectWindowShows(*started, 2);
    EXPECT_EQ(w.scoreList()->horizontalHeaderItem(1)->text(), QStringLiteral("Ann"));
    EXPECT_EQ(w.scoreList()->horizontalHeaderItem(2)->text(), QStringLiteral("Bob"));
    // The seat is kept for the next start.
    const OnlineSeat kept = ReadOnlineSeat(store);
    EXPECT_EQ(kept.room, room);
    EXPECT_EQ(kept.token, online().token());
    EXPECT_EQ(kept.name, "Bob");

    GameMirror mirror(2, {"Ann", "Bob"});
    playToEnd(mirror, ann, 1, 2);
    ASSERT_TRUE(mirror.ended());
    // The end is announced once, in the player's language, and the window
    // says who starts the next game.
    const std::string winner = mirror.winner() == 0 ? text("tie")
                                                     : (mirror.winner() == 1 ? "Ann " : "Bob ") + text("win");
    ASSERT_TRUE(waitFor([&] { return !messages.empty(); }));
    EXPECT_EQ(messages, std::vector<std::string>{winner});
    EXPECT_TRUE(w.onlineLabel()->text().contains(QString::fromStdString(text("onlineCreatorStarts"))));
    // New game is the creator's: here it leaves nothing to send, and the
    // scripted creator starts the next game, which the window joins at once.
    ann.send(message({{"type", "newGame"}}));
    const auto next = stateWhere(ann, [](const Json& s) { return s["game"] == 2; });
    ASSERT_TRUE(next);
    ASSERT_TRUE(windowAt(*next));
    expectWindowShows(*next, 2);
    // The away player shows: the scripted client leaves.
    ann.drop();
    ASSERT_TRUE(waitFor([&] { return online().state().seats[0].connected == false; }));
    EXPECT_TRUE(w.onlineLabel()->text().contains(QStringLiteral("Ann (") + QString::fromStdString(text("onlineAway"))));
}

// A seat the computer plays is named as the page names it: the computer's own
// seat by the computer's level in the player's language, and a person's seat
// the computer plays while they are away by their name and a flag; nobody is
// waited for while the computer plays.
TEST_F(DesktopOnlineTest, TheWindowNamesTheSeatsTheComputerPlays)
{
    TestClient ann;
    ASSERT_TRUE(ann.connect(m_server.port()));
    ann.send(message({{"type", "create"}, {"name", "Ann"}, {"seats", 3}, {"computers", {0, 2}}}));
    const auto joined = ann.receiveType("joined");
    ASSERT_TRUE(joined);
    const std::string room = (*joined)["room"];

    MainWindow& w = start("de.lang");
    ASSERT_TRUE(w.playOnline(joinRequest("Bob", link(room))));
    const auto started = stateWhere(ann, [](const Json& s) { return s["started"].get<bool>(); });
    ASSERT_TRUE(started);
    ASSERT_TRUE(windowAt(*started));
    ASSERT_EQ(online().seat(), 2);
    // The computer's column is headed by its level's name, or by the shorter
    // name where the column is too narrow for that.
    const QString stronger = QString::fromStdString(text("onlineStronger"));
    const QString computer = QString::fromStdString(text("onlineComputer"));
    const auto headedByComputer = [&](const QString& level) {
        const QString header = w.scoreList()->horizontalHeaderItem(3)->text();
        return header == level || header == computer;
    };
    EXPECT_TRUE(headedByComputer(stronger)) << w.scoreList()->horizontalHeaderItem(3)->text().toStdString();

    // The states that follow stand for what the room shows later; nobody in
    // the room moves meanwhile, so the server sends none of its own.
    const QString away = QString::fromStdString(text("onlineAway"));
    const QString standIn = QString::fromStdString(text("onlineStandIn"));
    const QString waiting = QString::fromStdString(text("onlineWaitFor"));
    const QString yourTurn = QString::fromStdString(text("onlineYourTurn"));
    const struct
    {
        const char* what;
        std::vector<RoomSeat> seats;
        int currentPlayer;
        std::vector<QString> headers;
        QString player;
        std::vector<QString> shown;
        std::vector<QString> notShown;
    } cases[] = {
        {"the computer plays for Ann, away on her turn",
         {{"Ann", false, 2}, {"Bob", true}, {"", true, 1}}, 1,
         {"Ann", "Bob", computer}, "Ann",
         {QStringLiteral("Ann (%1, %2)").arg(away, standIn)}, {waiting, yourTurn}},
        {"the computer's own seat on its turn",
         {{"Ann", true}, {"Bob", true}, {"", true, 2}}, 3,
         {"Ann", "Bob", stronger}, stronger, {}, {standIn, waiting, away, yourTurn}},
        {"Ann away on her turn with nobody for her",
         {{"Ann", false}, {"Bob", true}, {"", true, 2}}, 1,
         {"Ann", "Bob", stronger}, "Ann", {QStringLiteral("Ann (%1)").arg(away), waiting + " Ann"}, {standIn}},
        {"the computer finishes the window's own turn",
         {{"Ann", true}, {"Bob", true, 1}, {"", true, 2}}, 2,
         {"Ann", "Bob", stronger}, "Bob", {QStringLiteral("Bob (%1)").arg(standIn)}, {yourTurn, waiting, away}},
    };
    int seq = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RoomState state;
        state.room = room;
        state.seq = ++seq;
        state.seats = c.seats;
        state.started = true;
        state.currentPlayer = c.currentPlayer;
        state.rollEnabled = state.holdAllEnabled = true;
        for (auto& row : state.cells) {
            row.assign(3, RoomCell{});
        }
        w.onlineMessageReceived(StateJson(state));
        EXPECT_EQ(w.scoreList()->horizontalHeaderItem(1)->text(), c.headers[0]);
        EXPECT_EQ(w.scoreList()->horizontalHeaderItem(2)->text(), c.headers[1]);
        EXPECT_TRUE(headedByComputer(c.headers[2])) << w.scoreList()->horizontalHeaderItem(3)->text().toStdString();
        EXPECT_EQ(w.playerLabel()->text(), c.player);
        const QString label = w.onlineLabel()->text();
        for (const QString& text : c.shown) {
            EXPECT_TRUE(label.contains(text)) << label.toStdString() << " lacks " << text.toStdString();
        }
        for (const QString& text : c.notShown) {
            EXPECT_FALSE(label.contains(text)) << label.toStdString() << " has " << text.toStdString();
        }
        // Only the window's own turn, played by its person, opens the dice.
        EXPECT_EQ(w.rollButton()->isEnabled(), c.currentPlayer == 2 && c.seats[1].computer == 0);
    }
}

TEST_F(DesktopOnlineTest, TheWindowTakesItsSeatBackAfterTheServerWasKilledAndAfterItsOwnRestart)
{
    MainWindow& w = start("de.lang");
    OnlineRequest create;
    create.kind = OnlineRequest::Kind::Create;
    create.name = QStringLiteral("Пламен");
    create.address = QStringLiteral("127.0.0.1:%1").arg(m_server.port());
    create.seats = 2;
    ASSERT_TRUE(w.playOnline(create));
    ASSERT_TRUE(waitFor([&] { return online().hasState(); }));
    EXPECT_TRUE(online().creator());
    const std::string room = online().room();
    // While the room waits, the window shows the link for the other players.
    EXPECT_TRUE(w.onlineLabel()->text().contains(QString::fromStdString(text("onlineInvite"))));
    EXPECT_TRUE(w.onlineLabel()->text().contains(QString::fromStdString(link(room))));
    // The dice stay closed while the room waits.
    EXPECT_FALSE(w.rollButton()->isEnabled());
    EXPECT_FALSE(w.dieButton(1)->isEnabled());

    TestClient bo;
    ASSERT_TRUE(bo.connect(m_server.port()));
    bo.send(message({{"type", "join"}, {"room", room}, {"name", "Bo"}}));
    const auto joined = bo.receiveType("joined");
    ASSERT_TRUE(joined);
    const std::string token = (*joined)["token"];
    const auto started = stateWhere(bo, [](const Json& s) { return s["started"].get<bool>(); });
    ASSERT_TRUE(started);
    ASSERT_TRUE(windowAt(*started));

    GameMirror mirror(2, {"Пламен", "Bo"});
    playToEnd(mirror, bo, 2, 1, 5);
    ASSERT_FALSE(mirror.ended());
    const int seq = online().state().seq;

    // The server dies at once; the window says so and keeps trying.
    const unsigned short port = m_server.port();
    m_server.kill(SIGKILL);
    ASSERT_TRUE(waitFor([&] { return !w.onlineConnection()->isOpen(); }));
    EXPECT_TRUE(w.onlineLabel()->text().contains(QString::fromStdString(text("onlineLost"))));
    EXPECT_FALSE(w.rollButton()->isEnabled());
    // A few failed attempts in a row, then the server is back on its port.
    QTest::qWait(1500);
    ASSERT_TRUE(startServer(port));
    ASSERT_TRUE(waitFor([&] { return online().seated() && online().hasState(); }, 30s));
    EXPECT_EQ(online().seat(), 1);
    EXPECT_EQ(online().state().seq, seq);
    EXPECT_FALSE(w.onlineLabel()->text().contains(QString::fromStdString(text("onlineLost"))));

    TestClient boAgain;
    ASSERT_TRUE(boAgain.connect(m_server.port()));
    boAgain.send(message({{"type", "resume"}, {"room", room}, {"token", token}}));
    ASSERT_TRUE(boAgain.receiveType("joined"));
    const auto resumed = stateWhere(boAgain, [](const Json& s) { return s["seats"][1]["connected"] == true; });
    ASSERT_TRUE(resumed);
    ASSERT_TRUE(windowAt(*resumed));
    expectWindowShows(*resumed, 1);
    playToEnd(mirror, boAgain, 2, 1);
    ASSERT_TRUE(mirror.ended());
    ASSERT_TRUE(waitFor([&] { return online().state().ended; }));

    // The creator's New game starts the room's next game, with no question.
    w.newGameAction()->trigger();
    const auto next = stateWhere(boAgain, [](const Json& s) { return s["game"] == 2; });
    ASSERT_TRUE(next);
    ASSERT_TRUE(windowAt(*next));
    EXPECT_EQ(online().state().currentPlayer, 1);
    expectWindowShows(*next, 1);

    // The desktop game starts again: the room's link takes the same seat
    // back from the settings, whatever name is typed.
    MainWindow& again = start("de.lang");
    ASSERT_TRUE(again.playOnline(joinRequest("Jemand", link(room))));
    ASSERT_TRUE(waitFor([&] { return online().seated() && online().hasState(); }));
    EXPECT_EQ(online().seat(), 1);
    EXPECT_TRUE(online().creator());
    EXPECT_EQ(online().state().game, 2);
    EXPECT_EQ(again.scoreList()->horizontalHeaderItem(1)->text(), QStringLiteral("Пламен"));
}

TEST_F(DesktopOnlineTest, EveryRollInTheRoomSoundsByTheWindowsOwnOption)
{
    for (const int sound : {0, 1}) {
        SCOPED_TRACE(sound == 0 ? "sound on" : "sound off");
        TestClient ann;
        ASSERT_TRUE(ann.connect(m_server.port()));
        ann.send(message({{"type", "create"}, {"name", "Ann"}, {"seats", 2}}));
        const auto joined = ann.receiveType("joined");
        ASSERT_TRUE(joined);

        state = ProgramState{};
        StartUpState(state, store);
        state.playerCount = 2;
        state.settings.sound = sound;
        LanguageTexts texts(store, state.languageFile);
        FakeHost host;
        MainWindow w(state, store, random, texts, host);
        ASSERT_TRUE(w.playOnline(joinRequest("Bob", link((*joined)["room"]))));
        ASSERT_TRUE(stateWhere(ann, [](const Json& s) { return s["started"].get<bool>(); }));
        // A hold is no roll; each of the two rolls sounds.
        for (const Json& move : {message({{"type", "hold"}, {"die", 1}}), message({{"type", "roll"}}),
                                 message({{"type", "roll"}})}) {
            ann.send(move);
            ASSERT_TRUE(nextState(ann));
        }
        ASSERT_TRUE(waitFor([&] { return w.onlineSession()->state().seq == 3; }));
        EXPECT_EQ(host.rollSounds, sound == 0 ? 2 : 0);
        // The local game's own sound option and host are untouched otherwise.
        EXPECT_TRUE(host.announcements.empty());
    }
}

TEST_F(DesktopOnlineTest, EveryFailedEntryIsExplainedInThePlayersLanguageAndTheLocalGameGoesOn)
{
    // A full room: two seats, both taken.
    TestClient ann;
    TestClient bob;
    ASSERT_TRUE(ann.connect(m_server.port()));
    ASSERT_TRUE(bob.connect(m_server.port()));
    ann.send(message({{"type", "create"}, {"name", "Ann"}, {"seats", 2}}));
    const auto joined = ann.receiveType("joined");
    ASSERT_TRUE(joined);
    const std::string room = (*joined)["room"];
    bob.send(message({{"type", "join"}, {"room", room}, {"name", "Bob"}}));
    ASSERT_TRUE(bob.receiveType("joined"));

    // A port nothing listens on.
    unsigned short closedPort = 0;
    {
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
        closedPort = acceptor.local_endpoint().port();
    }
    const std::string unknownRoom = room == "1111111111111" ? "2222222222222" : "1111111111111";

    struct Case
    {
        const char* what;
        const char* language;
        OnlineRequest request;
        const char* key;
        // Written to the settings first: a seat whose token the room does
        // not know.
        bool staleSeat = false;
    };
    OnlineRequest createBadName;
    createBadName.kind = OnlineRequest::Kind::Create;
    createBadName.name = QStringLiteral("   ");
    createBadName.address = QStringLiteral("127.0.0.1:%1").arg(m_server.port());
    OnlineRequest createBadServer = createBadName;
    createBadServer.name = QStringLiteral("Ann");
    createBadServer.address = QStringLiteral("gopher://127.0.0.1");
    const Case cases[] = {
        {"bad link", "bg.lang", joinRequest("Ann", "http://127.0.0.1/?room=12345"), "onlineBadLink"},
        {"not a link", "de.lang", joinRequest("Ann", "hello"), "onlineBadLink"},
        {"bad server", "de.lang", createBadServer, "onlineBadServer"},
        {"bad name", "bg.lang", createBadName, "refusedBadName"},
        {"unreachable server", "de.lang",
         joinRequest("Ann", "http://127.0.0.1:" + std::to_string(closedPort) + "/?room=" + room),
         "onlineUnreachable"},
        {"full room", "bg.lang", joinRequest("Cy", link(room)), "refusedRoomFull"},
        {"no such room", "de.lang", joinRequest("Cy", link(unknownRoom)), "refusedNoRoom"},
        {"refused seat", "bg.lang", joinRequest("Cy", link(room)), "refusedBadToken", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MainWindow& w = start(c.language);
        if (c.staleSeat) {
            SaveOnlineSeat(store, {"http://127.0.0.1:" + std::to_string(m_server.port()) + "/", room,
                                   std::string(32, 'f'), "Cy"});
        }
        messages.clear();
        w.playOnline(c.request);
        ASSERT_TRUE(waitFor([&] { return !messages.empty(); }, 20s));
        EXPECT_EQ(messages, std::vector<std::string>{text(c.key)});
        ASSERT_FALSE(text(c.key).empty());
        if (c.staleSeat) {
            // The refused token is forgotten: the link asks for a new seat
            // next time.
            EXPECT_EQ(ReadOnlineSeat(store).token, "");
        }
        closeMessages();
        expectLocalGamePlays();
    }
}

// Behind a proxy in front of several servers, every connection of a room must
// name the room so that it reaches the server that holds it. A created room's
// first connection cannot; the window replaces it at once by one that does.
// While another server still holds the room, the window keeps its seat's
// token and tries again after a pause that grows with each such answer.
TEST_F(DesktopOnlineTest, TheWindowNamesItsRoomInEveryAddressAndWaitsLongerEachTimeTheRoomIsElsewhere)
{
    const std::string room = "4815162342108";
    RoomState waiting;
    waiting.room = room;
    waiting.seats = {{"Ann", true}, {"", false}};
    for (auto& row : waiting.cells) {
        row.assign(2, RoomCell{});
    }
    // The creation is answered, the first two resumes are sent elsewhere,
    // the third is answered.
    ScriptedServer server([&](int connection, const Json& greeting) -> std::vector<std::string> {
        if (connection == 1 || connection == 2) {
            return {RefusedJson(Reason::RoomElsewhere)};
        }
        const int seat = greeting["type"] == "join" ? 2 : 1;
        return {JoinedJson(room, seat, seat == 1 ? "feed" : "beef"), StateJson(waiting)};
    });

    MainWindow& w = start();
    OnlineRequest create;
    create.kind = OnlineRequest::Kind::Create;
    create.name = QStringLiteral("Ann");
    create.address = QStringLiteral("127.0.0.1:%1").arg(server.port());
    create.seats = 2;
    ASSERT_TRUE(w.playOnline(create));
    ASSERT_TRUE(waitFor([&] { return server.openings().size() >= 2; }));
    // Between the refusals the window says it is reconnecting.
    EXPECT_TRUE(waitFor([&] {
        return w.onlineLabel()->text().contains(QString::fromStdString(text("onlineLost")));
    }));
    ASSERT_TRUE(waitFor([&] { return online().seated() && online().hasState(); }, 20s));
    EXPECT_FALSE(w.onlineLabel()->text().contains(QString::fromStdString(text("onlineLost"))));
    EXPECT_EQ(online().seat(), 1);
    EXPECT_EQ(ReadOnlineSeat(store).token, "feed");

    const auto openings = server.openings();
    ASSERT_EQ(openings.size(), 4u);
    EXPECT_EQ(openings[0].target, "/play");
    EXPECT_EQ(openings[0].greeting["type"], "create");
    for (std::size_t i = 1; i < openings.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(openings[i].target, "/play?room=" + room);
        EXPECT_EQ(openings[i].greeting["type"], "resume");
        EXPECT_EQ(openings[i].greeting["token"], "feed");
    }
    // The pauses after the refusals: the first pause, then twice that. A
    // connection that opens is no reason to start over. Qt's coarse timers
    // may fire up to 5 % early.
    const auto first = std::chrono::milliseconds(OnlineConnection::FirstPause);
    EXPECT_GE(openings[2].greeted - openings[1].greeted, first * 9 / 10);
    EXPECT_GE(openings[3].greeted - openings[2].greeted, 2 * first * 9 / 10);

    // A join by the room's link names the room from its first connection.
    // The seat kept above is forgotten, so that the link asks for a new one.
    SaveOnlineSeat(store, OnlineSeat{});
    MainWindow& again = start();
    ASSERT_TRUE(again.playOnline(joinRequest("Bob", "http://127.0.0.1:" + std::to_string(server.port()) +
                                                        "/?room=" + room)));
    ASSERT_TRUE(waitFor([&] { return online().seated() && online().hasState(); }));
    EXPECT_EQ(online().seat(), 2);
    const auto all = server.openings();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[4].target, "/play?room=" + room);
    EXPECT_EQ(all[4].greeting["type"], "join");
}

} // namespace
