// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The real tumblevale-server on 127.0.0.1 and an ephemeral port, played
// through WebSockets: a whole game with every seat's view checked against
// the rules, a dropped seat taken back, the server killed mid-game and
// started again, hostile frames and floods, and the site it serves.

#include "NetworkTestSupport.h"
#include "ServerTestSupport.h"
#include "TempDirectory.h"
#include "server/SqliteRoomStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <memory>
#include <thread>

namespace {

// Four players at one table, each with a connection of their own, and the
// game as the rules play it beside them.
struct Table
{
    std::array<std::unique_ptr<TestClient>, 4> clients;
    std::array<std::string, 4> tokens;
    std::string code;
    std::vector<std::string> names{"Ann", "Bob", "Cid", "Dee"};
    std::unique_ptr<GameMirror> mirror;
    int moves = 0;
    unsigned turns = 0;
    Json lastState;

    // Connects, creates the room and seats all four.
    void seat(unsigned short port)
    {
        for (std::size_t i = 0; i < 4; ++i) {
            clients[i] = std::make_unique<TestClient>();
            ASSERT_TRUE(clients[i]->connect(port));
            clients[i]->send(i == 0 ? message({{"type", "create"}, {"name", names[i]}, {"seats", 4}})
                                    : message({{"type", "join"}, {"room", code}, {"name", names[i]}}));
            const auto joined = clients[i]->receiveType("joined");
            ASSERT_TRUE(joined) << "seat " << i + 1;
            EXPECT_EQ((*joined)["seat"], static_cast<int>(i) + 1);
            code = (*joined)["room"];
            tokens[i] = (*joined)["token"];
        }
        // Everybody's last state shows the started game.
        for (auto& client : clients) {
            std::optional<Json> state;
            for (int i = 0; i < 5 && (!state || !(*state)["started"].get<bool>()); ++i) {
                state = client->receiveType("state");
            }
            ASSERT_TRUE(state);
            EXPECT_EQ((*state)["started"], true);
        }
        mirror = std::make_unique<GameMirror>(4, names);
    }

    TestClient& client(int seat) { return *clients[static_cast<std::size_t>(seat - 1)]; }

    // Plays one move of the current player and checks that every seat gets
    // the same state, the one the rules give.
    void play(const Json& move)
    {
        const int seat = mirror->turns().CurrentPlayer();
        client(seat).send(move);
        ++moves;
        std::optional<Json> first;
        for (auto& c : clients) {
            const auto state = c->receive();
            ASSERT_TRUE(state) << "no state for seat " << (&c - &clients[0]) + 1 << " after "
                               << move.dump();
            ASSERT_EQ((*state)["type"], "state") << move.dump() << " gave " << state->dump();
            if (!first) {
                first = state;
            } else {
                EXPECT_EQ(*state, *first);
            }
        }
        EXPECT_EQ((*first)["seq"], moves);
        mirror->follow(move, *first);
        lastState = *first;
    }

    // Ends a turn after its second roll with the first free row.
    void choose()
    {
        const int seat = mirror->turns().CurrentPlayer();
        for (int row = 0; row < TotalRow; ++row) {
            if (!mirror->turns().sheet().isUsed(row, seat)) {
                play(message({{"type", "choose"}, {"row", row}}));
                return;
            }
        }
    }

    void playTurns(unsigned count)
    {
        for (unsigned i = 0; i < count && !mirror->ended(); ++i, ++turns) {
            const int seat = mirror->turns().CurrentPlayer();
            for (const Json& move : TurnPlan(mirror->turns(), seat, turns * 5 + 2)) {
                play(move);
                ASSERT_FALSE(testing::Test::HasFailure()) << "turn " << turns << ": " << move.dump();
            }
        }
    }
};

// What one run of the server program wrote (standard output and error
// together) and how it ended. With until, the program is sent SIGTERM once
// its output holds that text. Every wait is bounded: after 60 seconds the
// program is killed.
struct ProgramRun
{
    int status = -1;
    std::string output;
    bool exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

ProgramRun RunServerProgram(std::vector<std::string> options, const std::string& until = {})
{
    ProgramRun run;
    options.insert(options.begin(), TUMBLEVALE_SERVER_PROGRAM);
    int output = -1;
    const pid_t pid = StartProgram(std::move(options), output, true);
    if (pid < 0) {
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    bool signalled = false;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fd{output, POLLIN, 0};
        if (poll(&fd, 1, 200) > 0) {
            char buffer[1024];
            const ssize_t got = read(output, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            run.output.append(buffer, static_cast<std::size_t>(got));
        }
        if (!until.empty() && !signalled && run.output.find(until) != std::string::npos) {
            kill(pid, SIGTERM);
            signalled = true;
        }
    }
    close(output);
    for (int i = 0; i < 1000 && waitpid(pid, &run.status, WNOHANG) != pid; ++i) {
        if (i == 999) {
            kill(pid, SIGKILL);
            waitpid(pid, &run.status, 0);
        }
        usleep(10000);
    }
    return run;
}

class ServerTest : public TempDirectoryTest
{
protected:
    void SetUp() override
    {
        TempDirectoryTest::SetUp();
        std::filesystem::create_directories(m_dir / "site");
        writeFile("site/index.html",
                  "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                  "<title>Tumblevale</title>\n</head>\n<body>" + std::string(3000, ' ') +
                      "</body>\n</html>\n");
        writeFile("site/tumblevale.wasm", std::string("\0asm\1\0\0\0", 8));
        writeFile("site/app.js", "'use strict';\n" + std::string(2000, '/') + "\n");
    }

    // The players here play at full speed, far beyond the rate limit a
    // person reaches; a test of the limit gives its own, which come later
    // and count.
    bool start(ServerProcess& server, std::vector<std::string> options = {},
               std::vector<std::string> environment = {})
    {
        options.insert(options.begin(), {"--rate", "100000", "--burst", "100000"});
        options.insert(options.end(), {"--database", path("rooms.sqlite"), "--site", path("site")});
        return server.start(options, environment);
    }
};

// A field of a message, or null when no message came.
Json FieldOf(const std::optional<Json>& message, const char* key)
{
    return message && message->contains(key) ? (*message)[key] : Json();
}

// The server's figures from its operator's port; every line must be valid.
std::map<std::string, double> Scrape(const ServerProcess& server)
{
    const std::string page = RawHttp(server.metricsPort(), "GET /metrics HTTP/1.1\r\nHost: x\r\n"
                                                           "Connection: close\r\n\r\n");
    EXPECT_EQ(StatusOf(page), 200);
    std::vector<std::string> errors;
    auto samples = ParsePrometheusText(BodyOf(page), errors);
    for (const std::string& error : errors) {
        ADD_FAILURE() << error;
    }
    return samples;
}

// Whether a new connection is admitted again, once one that held a limit
// has gone: it creates a room, and a refused one is tried again 100 ms
// later, 50 times at most.
bool AdmittedAgain(unsigned short port)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        TestClient next;
        if (!next.connect(port)) {
            ADD_FAILURE() << "no connection to port " << port;
            return false;
        }
        next.send(message({{"type", "create"}, {"name", "Ann"}, {"seats", 2}}));
        const auto answer = next.receive();
        if (answer && (*answer)["type"] == "joined") {
            return true;
        }
        usleep(100000);
    }
    return false;
}

TEST_F(ServerTest, AWholeFourSeatGameReachesEverySeatByTheRules)
{
    ServerProcess server;
    ASSERT_TRUE(start(server));
    Table table;
    table.seat(server.port());
    ASSERT_FALSE(HasFailure());

    // A move out of turn is refused to its sender alone.
    table.client(3).send(message({{"type", "roll"}}));
    const auto refused = table.client(3).receive();
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["reason"], "not-your-turn");

    table.playTurns(13 * 4);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(table.mirror->ended());
    EXPECT_EQ(table.lastState["result"]["winner"], table.mirror->winner());
    for (auto& client : table.clients) {
        EXPECT_EQ(client->pending(), 0u) << "nothing more than the states of the moves";
    }

    table.client(1).send(message({{"type", "newGame"}}));
    for (auto& client : table.clients) {
        const auto state = client->receive();
        ASSERT_TRUE(state);
        EXPECT_EQ((*state)["game"], 2);
        EXPECT_EQ((*state)["currentPlayer"], 1);
    }
    EXPECT_TRUE(server.running());
}

TEST_F(ServerTest, ADroppedPlayerTakesTheSeatBackMidTurn)
{
    ServerProcess server;
    ASSERT_TRUE(start(server));
    Table table;
    table.seat(server.port());
    table.playTurns(1);
    table.play(message({{"type", "roll"}}));
    table.play(message({{"type", "hold"}, {"die", 4}}));
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(table.mirror->turns().CurrentPlayer(), 2);
    const Json midTurn = table.lastState;

    table.client(2).drop();
    for (int seat : {1, 3, 4}) {
        const auto state = table.client(seat).receive();
        ASSERT_TRUE(state);
        EXPECT_EQ((*state)["seats"][1]["connected"], false) << "seat " << seat << " sees Bob missing";
    }
    // The others wait: the turn is Bob's.
    table.client(3).send(message({{"type", "roll"}}));
    EXPECT_EQ((*table.client(3).receive())["reason"], "not-your-turn");

    auto bob = std::make_unique<TestClient>();
    ASSERT_TRUE(bob->connect(server.port()));
    bob->send(message({{"type", "resume"}, {"room", table.code}, {"token", table.tokens[1]}}));
    const auto joined = bob->receive();
    ASSERT_TRUE(joined);
    EXPECT_EQ((*joined)["type"], "joined");
    EXPECT_EQ((*joined)["seat"], 2);
    const auto state = bob->receive();
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["seats"][1]["connected"], true);
    for (const char* key : {"faces", "held", "cells", "marks", "seq", "rollCount", "currentPlayer"}) {
        EXPECT_EQ((*state)[key], midTurn[key]) << key;
    }
    for (int seat : {1, 3, 4}) {
        EXPECT_EQ((*table.client(seat).receive())["seats"][1]["connected"], true);
    }
    table.clients[1] = std::move(bob);
    table.play(message({{"type", "roll"}}));
    table.choose();
    table.playTurns(3);
    EXPECT_FALSE(HasFailure());
}

TEST_F(ServerTest, AServerKilledMidGameCarriesOnWithNothingLost)
{
    ServerProcess server;
    ASSERT_TRUE(start(server));
    Table table;
    table.seat(server.port());
    table.playTurns(9);
    table.play(message({{"type", "roll"}}));
    table.play(message({{"type", "hold"}, {"die", 1}}));
    ASSERT_FALSE(HasFailure());
    const Json before = table.lastState;

    const int status = server.kill(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(status));
    for (auto& client : table.clients) {
        EXPECT_TRUE(client->closedWithin(10s));
    }

    ServerProcess restarted;
    ASSERT_TRUE(start(restarted));
    for (std::size_t i = 0; i < 4; ++i) {
        table.clients[i] = std::make_unique<TestClient>();
        ASSERT_TRUE(table.clients[i]->connect(restarted.port()));
        table.clients[i]->send(message({{"type", "resume"}, {"room", table.code}, {"token", table.tokens[i]}}));
        const auto joined = table.clients[i]->receive();
        ASSERT_TRUE(joined);
        ASSERT_EQ((*joined)["type"], "joined") << joined->dump();
        EXPECT_EQ((*joined)["seat"], static_cast<int>(i) + 1);
    }
    // Each seat's states up to the one with everybody back show the game
    // where it was.
    for (auto& client : table.clients) {
        std::optional<Json> last;
        for (int i = 0; i < 8; ++i) {
            last = client->receiveType("state");
            ASSERT_TRUE(last);
            bool everybody = true;
            for (const auto& seat : (*last)["seats"]) {
                everybody = everybody && seat["connected"].get<bool>();
            }
            if (everybody) {
                break;
            }
        }
        Json expected = before;
        expected["seats"] = (*last)["seats"];
        expected["event"] = nullptr;
        EXPECT_EQ(*last, expected);
        for (const auto& seat : (*last)["seats"]) {
            EXPECT_EQ(seat["connected"], true);
        }
    }
    // The game goes on to its end, still by the rules.
    table.play(message({{"type", "roll"}}));
    table.choose();
    table.playTurns(13 * 4);
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(table.mirror->ended());
    EXPECT_EQ(table.lastState["result"]["winner"], table.mirror->winner());
}

// The stronger computer's turn through the real server and its SQLite
// store: the server is killed while the computer shows its hand, and the
// one started on the same database shows the same hand and then makes the
// computer's choice, scored by the rules for the dice it showed.
TEST_F(ServerTest, AServerKilledMidComputerTurnReplaysItAndTheComputerCarriesOn)
{
    ServerProcess server;
    ASSERT_TRUE(start(server));
    TestClient ann;
    ASSERT_TRUE(ann.connect(server.port()));
    ann.send(message({{"type", "create"}, {"name", "Ann"}, {"seats", 2}, {"computers", {2}}}));
    const auto joined = ann.receiveType("joined");
    ASSERT_TRUE(joined);
    const std::string code = (*joined)["room"];
    const std::string token = (*joined)["token"];
    for (const Json& move : {message({{"type", "roll"}}), message({{"type", "roll"}}),
                             message({{"type", "choose"}, {"row", 0}})}) {
        ann.send(move);
    }
    // The states until the computer shows its hand, a bounded number.
    std::optional<Json> shown;
    for (int i = 0; i < 10 && !(shown && (*shown)["currentPlayer"] == 2 && (*shown)["scoreListEnabled"] == true); ++i) {
        shown = ann.receiveType("state");
        ASSERT_TRUE(shown);
    }
    ASSERT_EQ((*shown)["scoreListEnabled"], true) << shown->dump();
    EXPECT_EQ((*shown)["seats"][1]["computer"], 2);
    EXPECT_NE((*shown)["hand"], 0);
    ASSERT_TRUE(WIFSIGNALED(server.kill(SIGKILL)));

    ServerProcess restarted;
    ASSERT_TRUE(start(restarted));
    TestClient again;
    ASSERT_TRUE(again.connect(restarted.port()));
    again.send(message({{"type", "resume"}, {"room", code}, {"token", token}}));
    ASSERT_TRUE(again.receiveType("joined"));
    const auto replayed = again.receiveType("state");
    ASSERT_TRUE(replayed);
    for (const char* key : {"seq", "currentPlayer", "faces", "held", "hand", "cells", "marks", "scoreListEnabled"}) {
        EXPECT_EQ((*replayed)[key], (*shown)[key]) << key;
    }
    const auto chosen = again.receiveType("state");
    ASSERT_TRUE(chosen);
    EXPECT_EQ((*chosen)["currentPlayer"], 1);
    int filled = 0;
    for (std::size_t row = 0; row < static_cast<std::size_t>(TotalRow); ++row) {
        if ((*shown)["marks"][row][1] == 0 && (*chosen)["marks"][row][1] == 1) {
            ++filled;
            ScriptedRandom random;
            Dice dice(random);
            for (int die = 1; die <= Dice::Count; ++die) {
                dice.setFace(die, (*shown)["faces"][static_cast<std::size_t>(die - 1)].get<std::string>());
            }
            const int points = row <= AcesRow ? FaceCounts(dice)[AcesRow - row]
                                              : HandRowPoints(static_cast<int>(row), ClassifyHand(dice));
            EXPECT_EQ((*chosen)["cells"][row][1], std::to_string(points)) << "row " << row;
        }
    }
    EXPECT_EQ(filled, 1);
}

TEST_F(ServerTest, HostileFramesAreRefusedAndTheServerCarriesOn)
{
    ServerProcess server;
    ASSERT_TRUE(start(server));

    TestClient client;
    ASSERT_TRUE(client.connect(server.port()));
    const struct
    {
        std::string text;
        bool binary;
        const char* reason;
    } cases[] = {
        {"{not json", false, "bad-message"},
        {"[]", false, "bad-message"},
        {R"({"v":1,"type":"roll"})", true, "bad-message"},
        {R"({"type":"roll"})", false, "bad-version"},
        {R"({"v":1,"type":"teleport"})", false, "unknown-type"},
        {R"({"v":1,"type":"create","name":"Ann","seats":9})", false, "bad-message"},
        {R"({"v":1,"type":"join","room":"0000000000000","name":"Ann"})", false, "no-room"},
        {R"({"v":1,"type":"roll"})", false, "no-seat"},
        {std::string(4096 - 2, ' ') + "[]", false, "bad-message"},
    };
    for (const auto& c : cases) {
        client.sendText(c.text, c.binary);
        const auto answer = client.receive();
        ASSERT_TRUE(answer) << c.text.substr(0, 60);
        EXPECT_EQ((*answer)["type"], "refused");
        EXPECT_EQ((*answer)["reason"], c.reason) << c.text.substr(0, 60);
    }

    // One byte over the limit: refused, then closed.
    client.sendText(std::string(4096 - 1, ' ') + "[]");
    const auto tooLarge = client.receive();
    ASSERT_TRUE(tooLarge);
    EXPECT_EQ((*tooLarge)["reason"], "too-large");
    EXPECT_TRUE(client.closedWithin(10s));

    TestClient huge;
    ASSERT_TRUE(huge.connect(server.port()));
    huge.sendText(std::string(1 << 20, 'x'));
    const auto hugeAnswer = huge.receive();
    ASSERT_TRUE(hugeAnswer);
    EXPECT_EQ((*hugeAnswer)["reason"], "too-large");
    EXPECT_TRUE(huge.closedWithin(10s));

    // Garbage where HTTP belongs gets a 400, and the server stays up.
    EXPECT_EQ(StatusOf(RawHttp(server.port(), "\x16\x03\x01\x02\x00 garbage\r\n\r\n")), 400);
    EXPECT_EQ(StatusOf(RawHttp(server.port(), "GET / HTTP/1.1\r\nHost: x\r\n" +
                                                  std::string(20000, 'a') + "\r\n\r\n")),
              400);

    TestClient fresh;
    ASSERT_TRUE(fresh.connect(server.port()));
    fresh.send(message({{"type", "create"}, {"name", "Ann"}, {"seats", 2}}));
    const auto joined = fresh.receive();
    ASSERT_TRUE(joined);
    EXPECT_EQ((*joined)["type"], "joined");
    EXPECT_TRUE(server.running());
}

TEST_F(ServerTest, AFloodIsToldOnceThenClosedAndChangesNothing)
{
    ServerProcess server;
    ASSERT_TRUE(start(server, {"--rate", "0.5", "--burst", "5", "--metrics-port", "0"}));
    TestClient ann, bob;
    ASSERT_TRUE(ann.connect(server.port()));
    ASSERT_TRUE(bob.connect(server.port()));
    ann.send(message({{"type", "create"}, {"name", "Ann"}, {"seats", 2}}));
    const std::string code = FieldOf(ann.receiveType("joined"), "room").get<std::string>();
    bob.send(message({{"type", "join"}, {"room", code}, {"name", "Bob"}}));
    const auto bobJoined = bob.receiveType("joined");
    ASSERT_TRUE(bobJoined);
    std::optional<Json> state;
    for (int i = 0; i < 3 && (!state || !(*state)["started"].get<bool>()); ++i) {
        state = ann.receiveType("state");
    }
    ASSERT_TRUE(state && (*state)["started"].get<bool>());

    // Bob floods with moves out of turn: what the burst allows is answered,
    // the first message over the limit is told so, and a few more close
    // the connection; nothing after that is answered.
    const int sent = 40;
    for (int i = 0; i < sent; ++i) {
        bob.send(message({{"type", "roll"}}));
    }
    std::vector<std::string> reasons;
    for (auto answer = bob.receiveType("refused"); answer; answer = bob.receiveType("refused")) {
        reasons.push_back((*answer)["reason"]);
    }
    // Bob's join used one token of the burst of five (a slow machine may
    // have refilled one more by the flood).
    const auto limited = std::count(reasons.begin(), reasons.end(), "rate-limited");
    const auto notYourTurn = std::count(reasons.begin(), reasons.end(), "not-your-turn");
    EXPECT_EQ(limited, 1);
    EXPECT_GE(notYourTurn, 4);
    EXPECT_LE(notYourTurn, 5);
    EXPECT_EQ(limited + notYourTurn, static_cast<long>(reasons.size()));
    EXPECT_TRUE(bob.closedWithin(10s));

    // Ann sees Bob's seat empty, plays on, and Bob takes his seat back.
    const auto missing = ann.receive();
    ASSERT_TRUE(missing);
    EXPECT_EQ((*missing)["seats"][1]["connected"], false);
    ann.send(message({{"type", "roll"}}));
    const auto rolled = ann.receive();
    ASSERT_TRUE(rolled);
    EXPECT_EQ((*rolled)["seq"], 1);
    TestClient again;
    ASSERT_TRUE(again.connect(server.port()));
    again.send(message({{"type", "resume"}, {"room", code}, {"token", (*bobJoined)["token"]}}));
    const auto resumed = again.receive();
    ASSERT_TRUE(resumed);
    EXPECT_EQ((*resumed)["type"], "joined");

    const auto figures = Scrape(server);
    EXPECT_EQ(figures.at("tumblevale_connections_closed_total{by=\"rate-limit\"}"), 1);
    EXPECT_EQ(figures.at("tumblevale_refusals_total{reason=\"rate-limited\"}"), 1);
    EXPECT_EQ(figures.at("tumblevale_refusals_total{reason=\"not-your-turn\"}"), notYourTurn);
}

// Two players in a room of their own, playing whole turns by the rules; each
// move's state must reach both seats within a generous bound, so that a
// pause in the server's service shows as a failure.
struct PlayingRoom
{
    std::array<std::unique_ptr<TestClient>, 2> clients;
    std::unique_ptr<GameMirror> mirror;
    unsigned turns = 0;
    // The time before each move, to keep within a rate limit.
    std::chrono::milliseconds pace{0};

    void seat(unsigned short port)
    {
        std::string code;
        for (std::size_t i = 0; i < 2; ++i) {
            clients[i] = std::make_unique<TestClient>();
            ASSERT_TRUE(clients[i]->connect(port));
            clients[i]->send(i == 0 ? message({{"type", "create"}, {"name", "Eve"}, {"seats", 2}})
                                    : message({{"type", "join"}, {"room", code}, {"name", "Fay"}}));
            const auto joined = clients[i]->receiveType("joined");
            ASSERT_TRUE(joined);
            code = (*joined)["room"];
        }
        for (auto& client : clients) {
            std::optional<Json> state;
            for (int i = 0; i < 5 && (!state || !(*state)["started"].get<bool>()); ++i) {
                state = client->receiveType("state");
            }
            ASSERT_TRUE(state && (*state)["started"].get<bool>());
        }
        mirror = std::make_unique<GameMirror>(2, std::vector<std::string>{"Eve", "Fay"});
    }

    void playTurn()
    {
        if (mirror->ended()) {
            return;
        }
        const int seat = mirror->turns().CurrentPlayer();
        for (const Json& move : TurnPlan(mirror->turns(), seat, turns * 5 + 2)) {
            std::this_thread::sleep_for(pace);
            clients[static_cast<std::size_t>(seat - 1)]->send(move);
            std::optional<Json> first;
            for (auto& client : clients) {
                const auto state = client->receive(5s);
                ASSERT_TRUE(state) << "the server kept a player of another room waiting";
                ASSERT_EQ((*state)["type"], "state") << state->dump();
                first = state;
            }
            mirror->follow(move, *first);
            ASSERT_FALSE(testing::Test::HasFailure());
        }
        ++turns;
    }
};

TEST_F(ServerTest, AClientThatStopsReadingIsClosedAloneWhileTheOthersPlayOn)
{
    const struct
    {
        const char* name;
        std::vector<std::string> options;
        // The stalled client holds the third seat of a room whose other two
        // seats play; otherwise it has no seat and floods.
        bool seated;
        const char* closedBy;
    } cases[] = {
        // With the default limits a flood is mostly over the rate limit.
        {"a seatless flood at the default limits", {"--rate", "20", "--burst", "40"}, false, "rate-limit"},
        // Within the rate limit, the refusals it does not read pile up.
        {"a seatless flood within the rate limit", {}, false, "slow-reader"},
        {"a seated player whose page stopped reading", {}, true, "slow-reader"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerProcess server;
        std::vector<std::string> options = c.options;
        // The other room opens a room of its own after each game, as many
        // as a fast build plays before the stalled client is closed.
        options.insert(options.end(), {"--metrics-port", "0", "--rooms-per-address", "0"});
        // The sanitizer's quarantine of freed memory would hide what the
        // server itself keeps.
        ASSERT_TRUE(start(server, options, {"ASAN_OPTIONS=quarantine_size_mb=8"}));
        PlayingRoom others;
        // At the default rate limit the other room plays no faster than a
        // person could.
        others.pace = c.options.empty() ? 0ms : 60ms;
        others.seat(server.port());
        ASSERT_FALSE(HasFailure());
        const long memoryBefore = server.residentKilobytes();

        StalledClient stalled;
        ASSERT_TRUE(stalled.connect(server.port()));
        const std::string longName(29, 'n');
        TestClient ann, cid;
        std::string code;
        if (c.seated) {
            ASSERT_TRUE(ann.connect(server.port()));
            ASSERT_TRUE(cid.connect(server.port()));
            ann.send(message({{"type", "create"}, {"name", "Ann" + longName}, {"seats", 3}}));
            const auto joined = ann.receiveType("joined");
            ASSERT_TRUE(joined);
            code = (*joined)["room"];
            cid.send(message({{"type", "join"}, {"room", code}, {"name", "Cid" + longName}}));
            ASSERT_TRUE(cid.receiveType("joined"));
            ASSERT_TRUE(stalled.trySend(message({{"type", "join"}, {"room", code}, {"name", "Bob" + longName}}).dump()));
            std::optional<Json> state;
            for (int i = 0; i < 5 && (!state || !(*state)["started"].get<bool>()); ++i) {
                state = ann.receiveType("state");
            }
            ASSERT_TRUE(state && (*state)["started"].get<bool>());
            // Ann and Cid each play a turn full of holds, which the stalled
            // seat is sent and does not read.
            for (TestClient* player : {&ann, &cid}) {
                std::vector<Json> turn{message({{"type", "roll"}})};
                for (int i = 0; i < 40; ++i) {
                    turn.push_back(message({{"type", "hold"}, {"die", 1 + i % 5}}));
                }
                turn.push_back(message({{"type", "roll"}}));
                turn.push_back(message({{"type", "choose"}, {"row", 0}}));
                for (const Json& move : turn) {
                    player->send(move);
                    for (TestClient* seat : {&ann, &cid}) {
                        const auto answer = seat->receive(5s);
                        ASSERT_TRUE(answer);
                        ASSERT_EQ((*answer)["type"], "state") << answer->dump();
                    }
                }
            }
        }

        // The stalled client sends on while the other room plays, until the
        // server has closed it (a seat shows it missing to the others).
        const std::string roll = message({{"type", "roll"}}).dump();
        bool closed = false;
        const auto deadline = std::chrono::steady_clock::now() + 40s;
        for (int round = 0; round < 4000 && !closed && std::chrono::steady_clock::now() < deadline; ++round) {
            for (int i = 0; i < 100 && !c.seated && stalled.trySend(roll); ++i) {
            }
            others.playTurn();
            ASSERT_FALSE(HasFailure()) << "round " << round;
            ASSERT_TRUE(server.running()) << "round " << round;
            if (c.seated) {
                for (auto state = ann.receive(10ms); state && !closed; state = ann.receive(10ms)) {
                    closed = (*state)["type"] == "state" && (*state)["seats"][2]["connected"] == false;
                }
            } else {
                closed = stalled.broken();
            }
            if (others.mirror->ended()) {
                others.turns = 0;
                others.seat(server.port());
                ASSERT_FALSE(HasFailure());
            }
        }
        EXPECT_TRUE(closed) << "the server closed the stalled connection";
        EXPECT_TRUE(server.running());
        EXPECT_TRUE(stalled.drainUntilClosed());
        const auto figures = Scrape(server);
        EXPECT_EQ(figures.at(std::string("tumblevale_connections_closed_total{by=\"") + c.closedBy + "\"}"), 1);
        const long memoryAfter = server.residentKilobytes();
        EXPECT_LT(memoryAfter - memoryBefore, 64 * 1024) << memoryBefore << " KB before, " << memoryAfter << " KB after";

        // Ann's room goes on without the seat, which can be taken back.
        if (c.seated) {
            ann.send(message({{"type", "roll"}}));
            const auto answer = ann.receiveType("refused");
            ASSERT_TRUE(answer);
            EXPECT_EQ((*answer)["reason"], "not-your-turn");
        }
        others.playTurn();
        EXPECT_FALSE(HasFailure());
    }
}

TEST_F(ServerTest, ConnectionsBeyondTheLimitAreToldTheServerIsFull)
{
    ServerProcess server;
    ASSERT_TRUE(start(server, {"--max-connections", "2"}));
    auto first = std::make_unique<TestClient>();
    TestClient second;
    ASSERT_TRUE(first->connect(server.port()));
    ASSERT_TRUE(second.connect(server.port()));
    TestClient third;
    ASSERT_TRUE(third.connect(server.port()));
    const auto full = third.receive();
    ASSERT_TRUE(full);
    EXPECT_EQ((*full)["reason"], "server-full");
    EXPECT_TRUE(third.closedWithin(10s));
    EXPECT_EQ(StatusOf(RawHttp(server.port(), "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")),
              503);

    // Once one goes, there is room again.
    first.reset();
    EXPECT_TRUE(AdmittedAgain(server.port()));
}

TEST_F(ServerTest, TheSiteIsServedCompressedAndRevalidatedCheaply)
{
    ServerProcess server;
    ASSERT_TRUE(start(server));
    const unsigned short port = server.port();
    const std::string page = RawHttp(
        port, "GET /?room=4815162342108 HTTP/1.1\r\nHost: x\r\nAccept-Encoding: br, gzip\r\n"
              "Connection: close\r\n\r\n");
    EXPECT_EQ(StatusOf(page), 200);
    EXPECT_EQ(HeaderOf(page, "Content-Encoding"), "gzip");
    EXPECT_EQ(HeaderOf(page, "Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(HeaderOf(page, "Cache-Control"), "no-cache");
    EXPECT_EQ(HeaderOf(page, "Vary"), "Accept-Encoding");
    EXPECT_EQ(HeaderOf(page, "X-Content-Type-Options"), "nosniff");
    EXPECT_NE(HeaderOf(page, "Content-Security-Policy").find("default-src 'self'"), std::string::npos);
    const std::string etag = HeaderOf(page, "ETag");
    ASSERT_FALSE(etag.empty());

    const std::string again = RawHttp(port, "GET / HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip\r\n"
                                            "If-None-Match: " + etag + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(StatusOf(again), 304);
    EXPECT_EQ(again.substr(again.find("\r\n\r\n") + 4), "") << "a 304 has no body";

    const std::string plain = RawHttp(port, "GET /index.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(StatusOf(plain), 200);
    EXPECT_EQ(HeaderOf(plain, "Content-Encoding"), "");
    EXPECT_NE(plain.find("<head>\n<meta name=\"tumblevale-server\" content=\"1\">"), std::string::npos);
    EXPECT_NE(HeaderOf(plain, "ETag"), etag);
    EXPECT_EQ(StatusOf(RawHttp(port, "GET / HTTP/1.1\r\nHost: x\r\nIf-None-Match: " + etag +
                                         "\r\nConnection: close\r\n\r\n")),
              200)
        << "the gzip form's tag does not stand for the plain one";

    const std::string wasm = RawHttp(port, "GET /tumblevale.wasm HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(HeaderOf(wasm, "Content-Type"), "application/wasm");
    EXPECT_EQ(wasm.substr(wasm.find("\r\n\r\n") + 4), std::string("\0asm\1\0\0\0", 8));

    const std::string head = RawHttp(port, "HEAD /app.js HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(StatusOf(head), 200);
    EXPECT_EQ(HeaderOf(head, "Content-Length"), "2015");
    EXPECT_EQ(head.substr(head.find("\r\n\r\n") + 4), "");

    for (const char* target : {"/../rooms.sqlite", "/%2e%2e/rooms.sqlite", "/..%2frooms.sqlite",
                               "/site/index.html", "/etc/passwd", "//rooms.sqlite"}) {
        EXPECT_EQ(StatusOf(RawHttp(port, std::string("GET ") + target +
                                             " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")),
                  404)
            << target;
    }
    EXPECT_EQ(StatusOf(RawHttp(port, "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n"
                                     "Connection: close\r\n\r\n")),
              405);
    // Two requests on one connection, both answered.
    const std::string both = RawHttp(port, "GET /app.js HTTP/1.1\r\nHost: x\r\n\r\n"
                                           "GET /app.js HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(both.find("HTTP/1.1 200", 10), std::string::npos);

    TestClient elsewhere;
    EXPECT_FALSE(elsewhere.connect(port, "/chat")) << "the WebSocket is at /play only";
}

// A database that cannot be read stops the start with a clear line and exit
// status 1. A room whose records do not replay is set aside: the server
// starts, says so, and does not serve it; --remove-room removes it.
TEST_F(ServerTest, ADamagedDatabaseStopsTheStartOrSetsItsRoomAside)
{
    std::string garbage(8192, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i) {
        garbage[i] = static_cast<char>((i * 2654435761u) >> 11);
    }
    writeFile("garbage.sqlite", garbage);
    const ProgramRun refused =
        RunServerProgram({"--port", "0", "--database", path("garbage.sqlite")});
    EXPECT_TRUE(refused.exited(1)) << refused.output;
    EXPECT_NE(refused.output.find("error cannot open the database"), std::string::npos)
        << refused.output;
    EXPECT_EQ(refused.output.find("listening on"), std::string::npos);

    const std::string damaged = "1111111111111";
    const std::string sound = "2222222222222";
    {
        SqliteRoomStore store;
        ASSERT_TRUE(store.open(path("rooms.sqlite"))) << store.error();
        const std::int64_t now = std::time(nullptr);
        for (const std::string& code : {damaged, sound}) {
            ASSERT_TRUE(store.createRoom(code, 2, {"Ann", "a" + code}, 7, now));
            ASSERT_TRUE(store.addSeat(code, 2, {"Bob", "b" + code}, now));
        }
        // A choice before any roll is no move the rules take.
        ASSERT_TRUE(store.addMove(damaged, 1, 1, {MoveKind::Choose, 3}, now));
        ASSERT_TRUE(store.addMove(sound, 1, 1, {MoveKind::Roll, 0}, now));
    }
    const ProgramRun started = RunServerProgram(
        {"--port", "0", "--address", "127.0.0.1", "--database", path("rooms.sqlite")},
        "listening on");
    EXPECT_TRUE(started.exited(0)) << started.output;
    EXPECT_NE(started.output.find("warn room " + damaged + " set aside: move 1 does not replay"),
              std::string::npos)
        << started.output;
    EXPECT_NE(started.output.find("info 1 rooms restored from"), std::string::npos) << started.output;

    {
        ServerProcess server;
        ASSERT_TRUE(server.start({"--database", path("rooms.sqlite")}));
        for (const std::string& code : {damaged, sound}) {
            TestClient client;
            ASSERT_TRUE(client.connect(server.port()));
            client.send(message({{"type", "resume"}, {"room", code}, {"token", "a" + code}}));
            const auto answer = client.receive();
            ASSERT_TRUE(answer);
            EXPECT_EQ((*answer)["type"], code == sound ? "joined" : "refused") << code;
        }
    }

    const ProgramRun removed =
        RunServerProgram({"--database", path("rooms.sqlite"), "--remove-room", damaged});
    EXPECT_TRUE(removed.exited(0)) << removed.output;
    EXPECT_NE(removed.output.find("room " + damaged + " removed from"), std::string::npos)
        << removed.output;
    const ProgramRun again =
        RunServerProgram({"--database", path("rooms.sqlite"), "--remove-room", damaged});
    EXPECT_TRUE(again.exited(1)) << again.output;
    EXPECT_NE(again.output.find("no room " + damaged), std::string::npos) << again.output;
    const ProgramRun after = RunServerProgram(
        {"--port", "0", "--address", "127.0.0.1", "--database", path("rooms.sqlite")},
        "listening on");
    EXPECT_EQ(after.output.find("set aside"), std::string::npos) << after.output;
    EXPECT_NE(after.output.find("info 1 rooms restored from"), std::string::npos) << after.output;
}

// Another process holds the database locked: moves are refused server-error
// after the short busy wait, while the site and the rooms still answer;
// once the lock is gone the game goes on, and a restart finds it all.
TEST_F(ServerTest, ALockedDatabaseRefusesMovesAndLosesNothing)
{
    ServerProcess server;
    ASSERT_TRUE(start(server));
    Table table;
    table.seat(server.port());
    table.play(message({{"type", "roll"}}));
    ASSERT_FALSE(HasFailure());

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path("rooms.sqlite").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    table.client(1).send(message({{"type", "hold"}, {"die", 2}}));
    const auto refused = table.client(1).receive(10s);
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["reason"], "server-error") << refused->dump();
    EXPECT_EQ(StatusOf(RawHttp(server.port(), "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")),
              200);
    table.client(2).send(message({{"type", "roll"}}));
    const auto answered = table.client(2).receive(10s);
    ASSERT_TRUE(answered);
    EXPECT_EQ((*answered)["reason"], "not-your-turn");
    for (int seat : {2, 3, 4}) {
        EXPECT_EQ(table.client(seat).pending(), 0u) << "seat " << seat << " heard of no change";
    }
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    table.play(message({{"type", "hold"}, {"die", 2}}));
    table.play(message({{"type", "roll"}}));
    table.choose();
    table.playTurns(2);
    ASSERT_FALSE(HasFailure());
    const Json before = table.lastState;
    ASSERT_TRUE(WIFSIGNALED(server.kill(SIGKILL)));

    ServerProcess restarted;
    ASSERT_TRUE(start(restarted));
    TestClient ann;
    ASSERT_TRUE(ann.connect(restarted.port()));
    ann.send(message({{"type", "resume"}, {"room", table.code}, {"token", table.tokens[0]}}));
    ASSERT_EQ((*ann.receive())["type"], "joined");
    const auto state = ann.receive();
    ASSERT_TRUE(state);
    for (const char* key : {"faces", "held", "cells", "marks", "seq", "rollCount", "currentPlayer"}) {
        EXPECT_EQ((*state)[key], before[key]) << key;
    }
}

TEST_F(ServerTest, EachClientAddressHasItsOwnLimitAndOnlyATrustedProxyNamesIt)
{
    // Each admission is a WebSocket that stays open, given with the
    // X-Forwarded-For header it sends (none when empty).
    struct Admission
    {
        const char* forwardedFor;
        bool admitted;
    };
    const struct
    {
        const char* name;
        std::vector<std::string> options;
        std::vector<Admission> admissions;
        // A plain request with this header, and the status it gets.
        const char* httpForwardedFor;
        int httpStatus;
    } cases[] = {
        {"a forged header from an untrusted peer changes nothing",
         {},
         {{"203.0.113.1", true}, {"203.0.113.2", true}, {"203.0.113.3", false}, {"", false}},
         "198.51.100.9",
         503},
        {"a trusted proxy's clients are limited each by their own address",
         {"--trusted-proxy", "127.0.0.1"},
         {{"203.0.113.1", true},
          {"203.0.113.1", true},
          {"203.0.113.1", false},
          // The proxy itself is the rightmost entry and is skipped.
          {"203.0.113.1, 127.0.0.1", false},
          {"198.51.100.7", true},
          // What the client claimed stands left of what the proxy saw.
          {"203.0.113.1, 198.51.100.8", true},
          // Without the header the proxy's own address counts.
          {"", true},
          {"not an address", true},
          {"", false}},
         "203.0.113.1",
         503},
        {"a trusted proxy's other client is served",
         {"--trusted-proxy", "127.0.0.1"},
         {{"203.0.113.1", true}, {"203.0.113.1", true}},
         "192.0.2.44",
         200},
        // A proxy adds its own line after the one the client sent.
        {"a trusted proxy's own line counts, not the client's before it",
         {"--trusted-proxy", "127.0.0.1"},
         {{"203.0.113.1", true}, {"203.0.113.1", true}},
         "203.0.113.1\r\nX-Forwarded-For: 192.0.2.44",
         200},
        {"a client's line before the proxy's changes nothing",
         {"--trusted-proxy", "127.0.0.1"},
         {{"203.0.113.1", true}, {"203.0.113.1", true}},
         "192.0.2.44\r\nX-Forwarded-For: 203.0.113.1",
         503},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerProcess server;
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--max-connections-per-address", "2", "--metrics-port", "0"});
        ASSERT_TRUE(start(server, options));
        std::vector<std::unique_ptr<TestClient>> open;
        int refused = 0;
        for (const Admission& admission : c.admissions) {
            SCOPED_TRACE(std::string("X-Forwarded-For: ") + admission.forwardedFor);
            auto client = std::make_unique<TestClient>();
            ASSERT_TRUE(client->connect(server.port(), "/play", admission.forwardedFor));
            if (admission.admitted) {
                client->send(message({{"type", "create"}, {"name", "Ann"}, {"seats", 2}}));
                const auto joined = client->receive();
                ASSERT_TRUE(joined);
                EXPECT_EQ((*joined)["type"], "joined");
                open.push_back(std::move(client));
            } else {
                const auto answer = client->receive();
                ASSERT_TRUE(answer);
                EXPECT_EQ((*answer)["reason"], "server-full");
                EXPECT_TRUE(client->closedWithin(10s));
                ++refused;
            }
        }
        const std::string page = RawHttp(server.port(), std::string("GET / HTTP/1.1\r\nHost: x\r\n") +
                                                            "X-Forwarded-For: " + c.httpForwardedFor +
                                                            "\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(StatusOf(page), c.httpStatus);
        refused += StatusOf(page) == 503 ? 1 : 0;
        const auto figures = Scrape(server);
        EXPECT_EQ(figures.at("tumblevale_connections_closed_total{by=\"address-limit\"}"), refused);
    }

    // A connection that goes makes room for its address again.
    ServerProcess server;
    ASSERT_TRUE(start(server, {"--max-connections-per-address", "1"}));
    auto first = std::make_unique<TestClient>();
    ASSERT_TRUE(first->connect(server.port()));
    TestClient second;
    ASSERT_TRUE(second.connect(server.port()));
    EXPECT_EQ(FieldOf(second.receive(), "reason"), "server-full");
    first.reset();
    EXPECT_TRUE(AdmittedAgain(server.port()));
}

TEST_F(ServerTest, TheOperatorsPortAloneAnswersHealthAndFigures)
{
    ServerProcess server;
    ASSERT_TRUE(start(server, {"--metrics-port", "0"}));
    ASSERT_NE(server.metricsPort(), 0);
    ASSERT_NE(server.metricsPort(), server.port());
    const auto get = [](unsigned short port, const std::string& target) {
        return RawHttp(port, "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    };
    for (const char* target : {"/metrics", "/healthz", "/metrics?x=1"}) {
        EXPECT_EQ(StatusOf(get(server.port(), target)), 404) << target << " on the public port";
    }
    for (const char* target : {"/", "/index.html", "/play", "/metrics/x"}) {
        EXPECT_EQ(StatusOf(get(server.metricsPort(), target)), 404) << target << " on the operator's port";
    }
    const std::string health = get(server.metricsPort(), "/healthz");
    EXPECT_EQ(StatusOf(health), 200);
    EXPECT_EQ(BodyOf(health), "ok\n");

    // A refusal, a move and a connection closed for a frame too large.
    TestClient ann, bob;
    ASSERT_TRUE(ann.connect(server.port()));
    ASSERT_TRUE(bob.connect(server.port()));
    ann.send(message({{"type", "roll"}}));
    EXPECT_EQ(FieldOf(ann.receive(), "reason"), "no-seat");
    ann.send(message({{"type", "create"}, {"name", "Ann"}, {"seats", 2}}));
    const std::string code = FieldOf(ann.receiveType("joined"), "room").get<std::string>();
    bob.send(message({{"type", "join"}, {"room", code}, {"name", "Bob"}}));
    ASSERT_TRUE(bob.receiveType("joined"));
    ASSERT_TRUE(ann.receiveType("state"));
    ASSERT_TRUE(ann.receiveType("state"));
    ann.send(message({{"type", "roll"}}));
    ASSERT_TRUE(ann.receiveType("state"));
    TestClient large;
    ASSERT_TRUE(large.connect(server.port()));
    large.sendText(std::string(5000, ' '));
    EXPECT_EQ(FieldOf(large.receive(), "reason"), "too-large");
    EXPECT_TRUE(large.closedWithin(10s));

    const std::string page = get(server.metricsPort(), "/metrics");
    EXPECT_EQ(StatusOf(page), 200);
    EXPECT_EQ(HeaderOf(page, "Content-Type").rfind("text/plain; version=0.0.4", 0), 0u);
    const auto figures = Scrape(server);
    const std::map<std::string, double> expected{
        {"tumblevale_rooms", 1},
        {"tumblevale_moves_total", 1},
        {"tumblevale_refusals_total{reason=\"no-seat\"}", 1},
        {"tumblevale_refusals_total{reason=\"too-large\"}", 1},
        {"tumblevale_refusals_total{reason=\"server-full\"}", 0},
        {"tumblevale_connections_closed_total{by=\"too-large\"}", 1},
        {"tumblevale_connections_closed_total{by=\"slow-reader\"}", 0},
        {"tumblevale_connections_closed_total{by=\"rate-limit\"}", 0},
        {"tumblevale_connections_closed_total{by=\"address-limit\"}", 0},
    };
    for (const auto& [key, value] : expected) {
        ASSERT_TRUE(figures.count(key)) << key;
        EXPECT_EQ(figures.at(key), value) << key;
    }
    // Ann and Bob at least; the too-large one may still be going.
    EXPECT_GE(figures.at("tumblevale_connections"), 2);
    // Every reason a client can be refused for is counted, none left out.
    int reasons = 0;
    for (const auto& [key, value] : figures) {
        reasons += key.rfind("tumblevale_refusals_total{reason=", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(reasons, static_cast<int>(Reason::Count) - 1);
    // The histogram's buckets add up, and its last one counts everything.
    double previous = 0;
    for (const char* bound : {"0.0005", "0.001", "0.01", "0.1", "1", "2.5", "+Inf"}) {
        const std::string key = std::string("tumblevale_commit_seconds_bucket{le=\"") + bound + "\"}";
        ASSERT_TRUE(figures.count(key)) << key;
        EXPECT_GE(figures.at(key), previous) << key;
        previous = figures.at(key);
    }
    EXPECT_EQ(previous, figures.at("tumblevale_commit_seconds_count"));
    EXPECT_TRUE(figures.count("tumblevale_commit_seconds_sum"));
    EXPECT_TRUE(figures.count("tumblevale_commits_total"));
    EXPECT_TRUE(figures.count("tumblevale_commit_failures_total"));
}

} // namespace
