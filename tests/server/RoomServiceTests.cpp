// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The rooms without the network: what each message does to a room, what
// every seat is sent, what is stored, and that a refused message changes
// nothing at all.

#include "ServerTestSupport.h"

#include "computer/ComputerTurn.h"
#include "rules/ScoreSheet.h"
#include "server/Room.h"
#include "server/StoreWriter.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace {

// What a service and its writer post to the serving thread, run only when
// the test pumps it: a commit's result comes back at a moment the test
// chooses.
struct PostedTasks
{
    // Runs what was posted, and what that posts, up to a bound.
    void pump()
    {
        // The bound of 1000 stops a task that keeps posting new tasks from looping forever.
        // Reaching it leaves posted non-empty, and the assert below fails.
        for (int i = 0; i < 1000 && !posted.empty(); ++i) {
            auto task = std::move(posted.front());
            posted.pop_front();
            task();
        }
        // Being an ASSERT in a void helper, a failure here returns only from pump; the test itself
        // goes on unless the caller checks.
        ASSERT_TRUE(posted.empty());
    }
    std::deque<StoreWriter::Task> posted;
    // Both the service and its writer are given this callback, so everything they post lands in
    // the one queue that pump empties in order.
    StoreWriter::Post post = [this](StoreWriter::Task task) { posted.push_back(std::move(task)); };
};

class RoomServiceTest : public testing::Test
{
protected:
    // Uses limits(): at most 3 rooms, and a room idle for 100 seconds expires.
    RoomServiceTest() : RoomServiceTest(limits()) {}
    // The service reads the time through this lambda, so a test moves time just by assigning
    // clock.
    explicit RoomServiceTest(ServiceLimits limits) : service(store, limits, [this] { return clock; }) {}

    static ServiceLimits limits()
    {
        ServiceLimits limits;
        limits.maxRooms = 3;
        limits.idleSeconds = 100;
        return limits;
    }

    // Messages go in as text, so they pass through ParseClientMessage exactly as a client's would.
    void send(FakeConnection& connection, const Json& json) { service.receive(connection, json.dump()); }

    // Creates a room for the first name and seats the others in order;
    // returns the room's code. Every connection's messages are taken.
    std::string seat(std::vector<FakeConnection*> players, const std::vector<std::string>& names,
                     int seats)
    {
        // The creator's first answer is "joined", which carries the new room's code.
        send(*players[0], message({{"type", "create"}, {"name", names[0]}, {"seats", seats}}));
        const std::string code = players[0]->messages.at(0)["room"];
        for (std::size_t i = 1; i < players.size(); ++i) {
            send(*players[i], message({{"type", "join"}, {"room", code}, {"name", names[i]}}));
        }
        for (FakeConnection* player : players) {
            // Clears what each connection was sent while seating, so a test starts with empty
            // message lists.
            player->take();
        }
        return code;
    }

    // The room as a fresh connection would be shown it, every seat away.
    std::string snapshot(const std::string& code) const
    {
        const Room* room = service.room(code);
        // A missing room gives an empty string, so comparing snapshots also catches a room that
        // appeared or vanished.
        return room ? room->stateJson({}, 0) : std::string();
    }

    MemoryRoomStore store;
    std::int64_t clock = 1000;
    // Declared after store and clock, so both already exist when service is constructed with them.
    RoomService service;
};

TEST_F(RoomServiceTest, CreateAndJoinSeatPlayersAndStartTheGameWhenFull)
{
    FakeConnection ann, bob, cid;
    // Creating a room sends the creator two messages: "joined" with its seat, then the first
    // state.
    send(ann, message({{"type", "create"}, {"name", "  Ann  "}, {"seats", 3}}));
    ASSERT_EQ(ann.messages.size(), 2u);
    const Json joined = ann.messages[0];
    EXPECT_EQ(joined["type"], "joined");
    EXPECT_EQ(joined["seat"], 1);
    EXPECT_EQ(joined["creator"], true);
    const std::string code = joined["room"];
    // The room code is 13 decimal digits and the token 32 lowercase hex characters; the store
    // keeps the same token for seat 1.
    EXPECT_EQ(code.size(), 13u);
    EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
    const std::string token = joined["token"];
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    const Json waiting = ann.messages[1];
    EXPECT_EQ(waiting["type"], "state");
    EXPECT_EQ(waiting["started"], false);
    EXPECT_EQ(waiting["seq"], 0);
    EXPECT_EQ(waiting["currentPlayer"], 0);
    EXPECT_EQ(waiting["rollEnabled"], false);
    // Seats not yet taken show an empty name and connected false; the game has not started, so seq
    // is 0 and no player is current.
    EXPECT_EQ(waiting["seats"],
              Json::parse(R"([{"seat":1,"name":"Ann","connected":true},)"
                          R"({"seat":2,"name":"","connected":false},)"
                          R"({"seat":3,"name":"","connected":false}])"));
    ASSERT_EQ(store.rooms.count(code), 1u);
    EXPECT_EQ(store.rooms[code].seats[1].name, "Ann");
    EXPECT_EQ(store.rooms[code].seats[1].token, token);

    // A join takes the next free seat and gets its own token, different from the creator's.
    send(bob, message({{"type", "join"}, {"room", code}, {"name", "Bob"}}));
    EXPECT_EQ(bob.messages.at(0)["seat"], 2);
    EXPECT_EQ(bob.messages.at(0)["creator"], false);
    EXPECT_NE(bob.messages.at(0)["token"], token);
    EXPECT_EQ(ann.last()["seats"][1]["name"], "Bob") << "the others see who joined";
    EXPECT_EQ(ann.last()["started"], false);

    // The join that fills the last seat starts game 1 with seat 1 to move, and every seat sees it.
    send(cid, message({{"type", "join"}, {"room", code}, {"name", "Cid"}}));
    for (FakeConnection* seen : {&ann, &bob, &cid}) {
        EXPECT_EQ(seen->last()["started"], true);
        EXPECT_EQ(seen->last()["currentPlayer"], 1);
        EXPECT_EQ(seen->last()["rollEnabled"], true);
        EXPECT_EQ(seen->last()["game"], 1);
    }
    EXPECT_EQ(store.rooms[code].seats[3].name, "Cid");
}

TEST_F(RoomServiceTest, AWholeFourSeatGameFollowsTheRulesOnEverySeat)
{
    std::array<FakeConnection, 4> players;
    const std::vector<std::string> names{"Ann", "Bob", "Cid", "Dee"};
    // Seats all four players; each connection's lists are empty afterward.
    const std::string code = seat({&players[0], &players[1], &players[2], &players[3]}, names, 4);
    // GameMirror keeps a local copy of the game, so the rules can be checked against every state
    // the server sends.
    GameMirror mirror(4, names);

    int moves = 0;
    // 13 rows for each of 4 seats is 52 turns, after which the game must have ended.
    for (unsigned turn = 0; turn < 13 * 4; ++turn) {
        const int seatNumber = mirror.turns().CurrentPlayer();
        FakeConnection& mover = players[static_cast<std::size_t>(seatNumber - 1)];
        // The seed turn * 7 + 3 gives each turn a different plan, so rolls, holds and choices vary
        // across the game.
        for (const Json& move : TurnPlan(mirror.turns(), seatNumber, turn * 7 + 3)) {
            send(mover, move);
            ++moves;
            // One state, the very same text, for every seat.
            for (FakeConnection& player : players) {
                // Each move must reach every seat as exactly one message, and the seats' texts
                // must be identical, mover included.
                ASSERT_EQ(player.messages.size(), 1u) << "turn " << turn << ": " << move.dump();
                EXPECT_EQ(player.texts.back(), mover.texts.back());
            }
            const Json state = mover.last();
            // seq counts accepted moves across the whole game, so after the n-th move it equals n.
            EXPECT_EQ(state["seq"], moves);
            // Only a roll carries an event, naming the seat that rolled; every other move's event
            // is null.
            EXPECT_EQ(state["event"].is_null(), move["type"] != "roll");
            if (move["type"] == "roll") {
                EXPECT_EQ(state["event"], Json::parse(R"({"kind":"roll","seat":)" +
                                                      std::to_string(seatNumber) + "}"));
            }
            mirror.follow(move, state);
            for (FakeConnection& player : players) {
                player.take();
            }
            // Stops at the first move that broke something, rather than letting one wrong state
            // spoil every turn after it.
            ASSERT_FALSE(testing::Test::HasFailure()) << "turn " << turn << ": " << move.dump();
        }
    }
    ASSERT_TRUE(mirror.ended());
    // Each accepted move was stored once, so the stored count equals the moves sent.
    EXPECT_EQ(store.rooms[code].moves.size(), static_cast<std::size_t>(moves));

    // Once it has ended, moves wait for seat 1's new game.
    send(players[0], message({{"type", "roll"}}));
    EXPECT_EQ(players[0].last()["reason"], "game-over");
    send(players[2], message({{"type", "newGame"}}));
    EXPECT_EQ(players[2].last()["reason"], "not-creator");
    players[0].take();
    players[2].take();
    // Only seat 1's newGame starts game 2. seq goes back to 0, seat 1 is current, the total row is
    // empty for all four seats, the names stay, and the stored moves are cleared.
    send(players[0], message({{"type", "newGame"}}));
    for (FakeConnection& player : players) {
        ASSERT_EQ(player.messages.size(), 1u);
        const Json state = player.last();
        EXPECT_EQ(state["game"], 2);
        EXPECT_EQ(state["seq"], 0);
        EXPECT_EQ(state["currentPlayer"], 1);
        EXPECT_TRUE(state["result"].is_null());
        EXPECT_EQ(state["cells"][TotalRow], Json::parse(R"(["","","",""])"));
        EXPECT_EQ(state["seats"][3]["name"], "Dee");
    }
    EXPECT_EQ(store.rooms[code].game, 2);
    EXPECT_TRUE(store.rooms[code].moves.empty());
}

// A position in the second round of a two-seat game: Ann and Bob filled row
// 0, and Ann has rolled twice; Lurker holds no seat. Each case sends one
// message that must be refused with its reason and change nothing: no
// state to anybody, no write to the store, the room as it was.
TEST_F(RoomServiceTest, RefusedMessagesChangeNothing)
{
    // Four connections: two seated in the room under test, lurker with no seat anywhere, and other
    // seated alone in a second room.
    FakeConnection ann, bob, lurker, other;
    const std::string code = seat({&ann, &bob}, {"Ann", "Bob"}, 2);
    const std::string otherCode = seat({&other}, {"Oz"}, 2);
    const std::string annToken = store.rooms[code].seats[1].token;
    // One turn each, both filling row 0, then Ann's two rolls of round two.
    for (FakeConnection* player : {&ann, &bob}) {
        send(*player, message({{"type", "roll"}}));
        send(*player, message({{"type", "roll"}}));
        send(*player, message({{"type", "choose"}, {"row", 0}}));
    }
    send(ann, message({{"type", "roll"}}));
    send(ann, message({{"type", "roll"}}));
    for (FakeConnection* player : {&ann, &bob, &lurker, &other}) {
        player->take();
    }
    // The position is checked before any case is sent, so every refusal below is measured against
    // it.
    ASSERT_EQ(service.room(code)->turns().CurrentPlayer(), 1);
    ASSERT_TRUE(service.room(code)->turns().scoreListEnabled());

    struct Case
    {
        const char* what;
        FakeConnection* sender;
        Json message;
        const char* reason;
    };
    // Each case gives a label, who sends, the message, and the reason code it must be refused
    // with.
    const Case cases[] = {
        {"a roll out of turn", &bob, message({{"type", "roll"}}), "not-your-turn"},
        {"a hold out of turn", &bob, message({{"type", "hold"}, {"die", 2}}), "not-your-turn"},
        {"a third roll", &ann, message({{"type", "roll"}}), "roll-not-allowed"},
        {"a hold after the second roll", &ann, message({{"type", "hold"}, {"die", 3}}),
         "hold-not-allowed"},
        {"hold-all after the second roll", &ann, message({{"type", "holdAll"}, {"pressed", true}}),
         "hold-not-allowed"},
        {"a filled row", &ann, message({{"type", "choose"}, {"row", 0}}), "row-not-free"},
        {"the bonus row", &ann, message({{"type", "choose"}, {"row", 6}}), "row-not-free"},
        {"the total row", &ann, message({{"type", "choose"}, {"row", 14}}), "bad-message"},
        {"a die out of range", &ann, message({{"type", "hold"}, {"die", 6}}), "bad-message"},
        {"a new game while it runs", &ann, message({{"type", "newGame"}}), "game-running"},
        {"a new game from seat 2", &bob, message({{"type", "newGame"}}), "not-creator"},
        {"a move without a seat", &lurker, message({{"type", "roll"}}), "no-seat"},
        {"a new game without a seat", &lurker, message({{"type", "newGame"}}), "no-seat"},
        {"create from a seat", &ann, message({{"type", "create"}, {"name", "Ann"}, {"seats", 2}}),
         "has-seat"},
        {"join from a seat", &bob, message({{"type", "join"}, {"room", code}, {"name", "B"}}),
         "has-seat"},
        {"resume from a seat", &bob, message({{"type", "resume"}, {"room", code}, {"token", annToken}}),
         "has-seat"},
        {"join a full room", &lurker, message({{"type", "join"}, {"room", code}, {"name", "Lu"}}),
         "room-full"},
        {"join no room", &lurker,
         message({{"type", "join"}, {"room", "0000000000000"}, {"name", "Lu"}}), "no-room"},
        {"join a room by a wrong code", &lurker,
         message({{"type", "join"}, {"room", "../" + code}, {"name", "Lu"}}), "no-room"},
        {"another room's token", &lurker,
         message({{"type", "resume"}, {"room", otherCode}, {"token", annToken}}), "bad-token"},
        {"a made-up token", &lurker,
         message({{"type", "resume"}, {"room", code}, {"token", std::string(32, '0')}}), "bad-token"},
        {"an empty token", &lurker, message({{"type", "resume"}, {"room", code}, {"token", ""}}),
         "bad-token"},
        {"a blank name", &lurker, message({{"type", "create"}, {"name", " \t "}, {"seats", 2}}),
         "bad-name"},
        {"a name with a control character", &lurker,
         message({{"type", "join"}, {"room", otherCode}, {"name", "Lu\u0007"}}), "bad-name"},
        {"three seats too many", &lurker, message({{"type", "create"}, {"name", "Lu"}, {"seats", 5}}),
         "bad-message"},
        {"an unknown type", &ann, message({{"type", "cheat"}}), "unknown-type"},
        {"another version", &ann, Json{{"v", 2}, {"type", "roll"}}, "bad-version"},
    };
    // Each case takes fresh snapshots, a write count and a room count, so a change made by an
    // earlier case cannot hide a later one.
    for (const Case& c : cases) {
        const std::string before = snapshot(code);
        const std::string otherBefore = snapshot(otherCode);
        const int writes = store.writes;
        send(*c.sender, c.message);
        // The sender gets exactly one message: a refusal with the expected code and a sentence.
        ASSERT_EQ(c.sender->messages.size(), 1u) << c.what;
        EXPECT_EQ(c.sender->last()["type"], "refused") << c.what;
        EXPECT_EQ(c.sender->last()["reason"], c.reason) << c.what;
        EXPECT_TRUE(c.sender->last()["message"].is_string()) << c.what;
        EXPECT_EQ(snapshot(code), before) << c.what;
        EXPECT_EQ(snapshot(otherCode), otherBefore) << c.what;
        EXPECT_EQ(store.writes, writes) << c.what;
        EXPECT_EQ(service.roomCount(), 2u) << c.what;
        // Nobody else was told anything. Every list is cleared, so the next case starts from
        // nothing.
        for (FakeConnection* player : {&ann, &bob, &lurker, &other}) {
            if (player != c.sender) {
                EXPECT_TRUE(player->messages.empty()) << c.what;
            }
            player->take();
        }
    }
}

TEST_F(RoomServiceTest, MovesBeforeTheStartOrTheSecondRollAreRefused)
{
    FakeConnection ann, bob;
    // Three seats with two taken, so the game has not started.
    const std::string code = seat({&ann, &bob}, {"Ann", "Bob"}, 3);
    const std::string before = snapshot(code);
    send(ann, message({{"type", "roll"}}));
    // Both a roll and a new game before the start are refused as not-started, and nothing changes.
    EXPECT_EQ(ann.last()["reason"], "not-started");
    send(ann, message({{"type", "newGame"}}));
    EXPECT_EQ(ann.last()["reason"], "not-started");
    EXPECT_EQ(snapshot(code), before);

    FakeConnection cid;
    send(cid, message({{"type", "join"}, {"room", code}, {"name", "Cid"}}));
    // The third join starts the game; a hold-all before the first roll is refused.
    send(ann, message({{"type", "holdAll"}, {"pressed", true}}));
    EXPECT_EQ(ann.last()["reason"], "hold-not-allowed") << "no hold-all before the first roll";
    send(ann, message({{"type", "roll"}}));
    ann.take();
    const std::string afterOneRoll = snapshot(code);
    // After one roll no row can be chosen yet, and the refusal leaves the room as it was after
    // that roll.
    send(ann, message({{"type", "choose"}, {"row", 3}}));
    EXPECT_EQ(ann.last()["reason"], "row-not-free") << "no choice before the second roll";
    EXPECT_EQ(snapshot(code), afterOneRoll);
}

TEST_F(RoomServiceTest, AFailedWriteRefusesAndChangesNothing)
{
    FakeConnection ann, bob, lurker;
    const std::string code = seat({&ann, &bob}, {"Ann", "Bob"}, 2);
    const std::string before = snapshot(code);
    // Every write to the store now fails. The move is refused as server-error, the other seat
    // hears nothing and the room stays as it was.
    store.failing = true;
    send(ann, message({{"type", "roll"}}));
    EXPECT_EQ(ann.last()["reason"], "server-error");
    EXPECT_TRUE(bob.messages.empty());
    EXPECT_EQ(snapshot(code), before);
    // A create that cannot be stored makes no room, so roomCount stays 1.
    send(lurker, message({{"type", "create"}, {"name", "Lu"}, {"seats", 2}}));
    EXPECT_EQ(lurker.last()["reason"], "server-error");
    EXPECT_EQ(service.roomCount(), 1u);

    store.failing = false;
    send(ann, message({{"type", "roll"}}));
    EXPECT_EQ(ann.last()["type"], "state") << "the same move goes through once the store works";
    // seq 1 shows the failed roll left no trace in the room's count.
    EXPECT_EQ(ann.last()["seq"], 1);
}

TEST_F(RoomServiceTest, ALostConnectionShowsAndItsTokenTakesTheSeatBack)
{
    FakeConnection ann, bob;
    const std::string code = seat({&ann, &bob}, {"Ann", "Bob"}, 2);
    const std::string bobToken = store.rooms[code].seats[2].token;
    send(ann, message({{"type", "roll"}}));
    // Ann is mid-turn, with one roll and one die held, when Bob's connection ends.
    send(ann, message({{"type", "hold"}, {"die", 3}}));
    ann.take();
    bob.take();
    const std::string midTurn = snapshot(code);

    service.disconnected(bob);
    // The seats array is zero-based, so index 1 is seat 2 (Bob), now shown disconnected.
    EXPECT_EQ(ann.last()["seats"][1]["connected"], false);
    EXPECT_EQ(ann.last()["seats"][0]["connected"], true);

    FakeConnection bobAgain;
    // A resume with the seat's token gets "joined" with the same seat and token, then a state
    // showing the seat connected. The turn is not touched.
    send(bobAgain, message({{"type", "resume"}, {"room", code}, {"token", bobToken}}));
    ASSERT_EQ(bobAgain.messages.size(), 2u);
    EXPECT_EQ(bobAgain.messages[0]["type"], "joined");
    EXPECT_EQ(bobAgain.messages[0]["seat"], 2);
    EXPECT_EQ(bobAgain.messages[0]["token"], bobToken);
    EXPECT_EQ(bobAgain.messages[1]["seats"][1]["connected"], true);
    EXPECT_EQ(snapshot(code), midTurn) << "the turn goes on where it was";

    // A second connection with the same token takes the seat over; the
    // first is closed and its messages no longer count.
    FakeConnection bobThird;
    send(bobThird, message({{"type", "resume"}, {"room", code}, {"token", bobToken}}));
    // The older connection is closed. From then on it holds no seat, and its end does not mark
    // seat 2 disconnected.
    EXPECT_TRUE(bobAgain.closed);
    EXPECT_EQ(bobThird.messages.at(0)["seat"], 2);
    bobAgain.take();
    send(bobAgain, message({{"type", "roll"}}));
    EXPECT_EQ(bobAgain.last()["reason"], "no-seat");
    service.disconnected(bobAgain);
    EXPECT_EQ(ann.last()["seats"][1]["connected"], true)
        << "the closed connection's end does not take the seat from the new one";

    // Ann's second roll reaches the connection that took the seat last.
    send(ann, message({{"type", "roll"}}));
    EXPECT_EQ(bobThird.last()["rollCount"], 0);
    EXPECT_EQ(bobThird.last()["scoreListEnabled"], true);
}

TEST_F(RoomServiceTest, ARestoredServiceReplaysEveryRoomToWhereItWas)
{
    FakeConnection ann, bob, cid, dee;
    const std::string first = seat({&ann, &bob}, {"Ann", "Bob"}, 2);
    const std::string second = seat({&cid, &dee}, {"Cid", "Dee"}, 3);
    const std::vector<Json> moves{
        message({{"type", "roll"}}), message({{"type", "hold"}, {"die", 2}}),
        message({{"type", "roll"}}), message({{"type", "choose"}, {"row", 4}}),
    };
    // Ann plays a full turn in the first room; Bob then holds, rolls and toggles hold-all, leaving
    // the turn part-way through.
    for (const Json& move : moves) {
        send(ann, move);
    }
    send(bob, message({{"type", "hold"}, {"die", 5}}));
    send(bob, message({{"type", "roll"}}));
    send(bob, message({{"type", "holdAll"}, {"pressed", true}}));
    send(bob, message({{"type", "holdAll"}, {"pressed", false}}));

    // A copy of the store, so that the two services go on apart.
    MemoryRoomStore copy = store;
    RoomService restarted(copy, limits(), [this] { return clock; });
    std::string error;
    // restore reads every stored room and replays its moves; on failure it returns false and fills
    // error.
    ASSERT_TRUE(restarted.restore(error)) << error;
    EXPECT_EQ(restarted.roomCount(), 2u);
    for (const std::string& code : {first, second}) {
        ASSERT_NE(restarted.room(code), nullptr);
        // The replayed state must match, text for text, the room that never stopped.
        EXPECT_EQ(restarted.room(code)->stateJson({}, 0), snapshot(code));
    }
    // The restored game goes on with the same dice as the first would.
    FakeConnection bobAgain;
    restarted.receive(bobAgain, message({{"type", "resume"}, {"room", first},
                                         {"token", copy.rooms[first].seats[2].token}})
                                    .dump());
    // The restored room has replayed the same stored records, its seed among them, so its next
    // roll must give the same faces and cells as the original's.
    restarted.receive(bobAgain, message({{"type", "roll"}}).dump());
    send(bob, message({{"type", "roll"}}));
    EXPECT_EQ(bobAgain.last()["faces"], bob.last()["faces"]);
    EXPECT_EQ(bobAgain.last()["cells"], bob.last()["cells"]);
}

TEST_F(RoomServiceTest, IdleRoomsAreRemovedWithTheirRecordsAtTheirTime)
{
    std::vector<std::int64_t> wakeUps;
    // The service calls this with the time it next needs expire called.
    service.setWakeUp([&wakeUps](std::int64_t at) { wakeUps.push_back(at); });
    FakeConnection ann, bob;
    const std::string early = seat({&ann}, {"Ann"}, 2);
    // With idleSeconds 100 and the clock at 1000, the first room expires at 1100.
    EXPECT_EQ(wakeUps, std::vector<std::int64_t>{1100}) << "one wake-up, at the first expiry";
    clock = 1050;
    const std::string later = seat({&bob}, {"Bob"}, 2);
    // The second room, made at 1050, expires at 1150, later than the wake-up already asked for, so
    // no new one is requested.
    EXPECT_EQ(wakeUps.size(), 1u) << "a later expiry needs no earlier wake-up";

    clock = 1099;
    // At 1099 nothing has expired yet; expire returns the next expiry, 1100.
    EXPECT_EQ(service.expire(), 1100);
    clock = 1060;
    FakeConnection cid;
    // The clock is set back to 1060 for this join; activity moves the early room's expiry to 1160.
    send(cid, message({{"type", "join"}, {"room", early}, {"name", "Cid"}}));
    clock = 1100;
    // At 1100 no room is due any more, so the next expiry is the later room's 1150.
    EXPECT_EQ(service.expire(), 1150) << "activity keeps a room";
    clock = 1150;
    // At 1150 the later room has reached its expiry and is removed, with its stored record, and
    // its connection is closed. The early room's 1160 is next.
    EXPECT_EQ(service.expire(), 1160);
    EXPECT_EQ(service.room(later), nullptr);
    EXPECT_EQ(store.rooms.count(later), 0u);
    EXPECT_TRUE(bob.closed);
    clock = 1160;
    // With the last room gone there is nothing to wait for, and expire returns nullopt.
    EXPECT_EQ(service.expire(), std::nullopt);
    EXPECT_EQ(service.roomCount(), 0u);
    EXPECT_TRUE(store.rooms.empty());

    FakeConnection ann2;
    send(ann2, message({{"type", "resume"}, {"room", early}, {"token", std::string(32, 'a')}}));
    EXPECT_EQ(ann2.last()["reason"], "no-room");
    send(ann, message({{"type", "roll"}}));
    // Ann's connection outlived its room, and a move from it finds no seat.
    EXPECT_EQ(ann.last()["reason"], "no-seat") << "a removed room's connections hold no seat";
}

TEST_F(RoomServiceTest, RestoreDropsRoomsThatExpiredMeanwhile)
{
    FakeConnection ann, bob;
    const std::string old = seat({&ann}, {"Ann"}, 2);
    // The first room expires at 1100, the second at 1190; the restart happens at exactly 1100.
    clock = 1090;
    const std::string recent = seat({&bob}, {"Bob"}, 2);
    clock = 1100;
    RoomService restarted(store, limits(), [this] { return clock; });
    std::string error;
    ASSERT_TRUE(restarted.restore(error)) << error;
    EXPECT_EQ(restarted.roomCount(), 1u);
    EXPECT_EQ(restarted.room(old), nullptr);
    EXPECT_NE(restarted.room(recent), nullptr);
    // A room found expired during restore is not served and is deleted from the store too.
    EXPECT_EQ(store.rooms.count(old), 0u);
}

TEST_F(RoomServiceTest, RoomsBeyondTheLimitAreRefusedAsServerFull)
{
    FakeConnection a, b, c, d;
    for (FakeConnection* player : {&a, &b, &c}) {
        // Three rooms reach maxRooms; a fourth create is refused as server-full and makes no room.
        send(*player, message({{"type", "create"}, {"name", "P"}, {"seats", 2}}));
        EXPECT_EQ(player->messages.at(0)["type"], "joined");
    }
    send(d, message({{"type", "create"}, {"name", "P"}, {"seats", 2}}));
    EXPECT_EQ(d.last()["reason"], "server-full");
    EXPECT_EQ(service.roomCount(), 3u);
}

TEST_F(RoomServiceTest, NamesAreSentAsPlainTextWhateverTheyHold)
{
    FakeConnection ann, bob;
    // Markup, quotes, a backslash, a two-byte and a four-byte character: the other seat must get
    // the same string back once its JSON is parsed.
    const std::string name = R"(<b onclick="x">"Ann"</b> \ Ä 🎲)";
    const std::string code = seat({&ann, &bob}, {name, "Bob"}, 2);
    send(ann, message({{"type", "roll"}}));
    EXPECT_EQ(bob.last()["seats"][0]["name"], name);
}

// A hold-all that repeats what is held changes nothing: only its sender is
// answered, and nothing is stored. Holds are taken up to the ceiling per
// turn, which a restart keeps, and the next turn has its own.
TEST_F(RoomServiceTest, MovesThatChangeNothingAreNotStoredAndHoldsAreBoundedPerTurn)
{
    FakeConnection ann, bob;
    const std::string code = seat({&ann, &bob}, {"Ann", "Bob"}, 2);
    send(ann, message({{"type", "roll"}}));
    send(ann, message({{"type", "holdAll"}, {"pressed", true}}));
    ann.take();
    bob.take();
    const std::size_t stored = store.rooms[code].moves.size();
    const std::string held = snapshot(code);
    // Repeating the same hold-all still answers the sender with a state, but seq stays 2 (roll,
    // then hold-all), and nothing is stored or sent to Bob.
    send(ann, message({{"type", "holdAll"}, {"pressed", true}}));
    ASSERT_EQ(ann.messages.size(), 1u);
    EXPECT_EQ(ann.last()["type"], "state");
    EXPECT_EQ(ann.last()["seq"], 2);
    EXPECT_TRUE(bob.messages.empty()) << "a move that changes nothing is not sent to the others";
    EXPECT_EQ(store.rooms[code].moves.size(), stored);
    EXPECT_EQ(snapshot(code), held);

    // One hold-all so far; the ceiling's worth of single holds fills the turn.
    for (int hold = 1; hold < MaxHoldsPerTurn; ++hold) {
        send(ann, message({{"type", "hold"}, {"die", 1 + hold % 5}}));
        ASSERT_EQ(ann.last()["type"], "state") << "hold " << hold;
    }
    ann.take();
    bob.take();
    const std::string full = snapshot(code);
    // Past the ceiling, both a single hold and a hold-all are refused as too-many-moves, and Bob
    // hears nothing.
    for (const Json& refused : {message({{"type", "hold"}, {"die", 2}}),
                                message({{"type", "holdAll"}, {"pressed", false}})}) {
        send(ann, refused);
        EXPECT_EQ(ann.last()["reason"], "too-many-moves") << refused.dump();
        EXPECT_TRUE(bob.messages.empty());
    }
    EXPECT_EQ(snapshot(code), full);
    // Stored: the one roll plus MaxHoldsPerTurn holds.
    EXPECT_EQ(store.rooms[code].moves.size(), static_cast<std::size_t>(1 + MaxHoldsPerTurn));

    // A restart replays to the same room, the ceiling included.
    MemoryRoomStore copy = store;
    RoomService restarted(copy, limits(), [this] { return clock; });
    std::string error;
    ASSERT_TRUE(restarted.restore(error)) << error;
    EXPECT_EQ(restarted.room(code)->stateJson({}, 0), full);
    FakeConnection annAgain;
    restarted.receive(annAgain, message({{"type", "resume"}, {"room", code},
                                         {"token", copy.rooms[code].seats[1].token}})
                                    .dump());
    // After replay the restarted service refuses the next hold too, so the per-turn count is
    // rebuilt from the records rather than lost in the restart.
    restarted.receive(annAgain, message({{"type", "hold"}, {"die", 4}}).dump());
    EXPECT_EQ(annAgain.last()["reason"], "too-many-moves");

    // Rolling and choosing go on; the next turn holds again.
    send(ann, message({{"type", "roll"}}));
    EXPECT_EQ(ann.last()["type"], "state");
    send(ann, message({{"type", "choose"}, {"row", 7}}));
    EXPECT_EQ(ann.last()["currentPlayer"], 2);
    send(bob, message({{"type", "hold"}, {"die", 2}}));
    EXPECT_EQ(bob.last()["held"][1], true);
}

// Each stored room either comes back or is set aside: kept in the store,
// not served. Records of servers that took holds after the second roll or
// beyond the ceiling still replay.
TEST_F(RoomServiceTest, RestoreSetsAsideRoomsWhoseRecordsDoNotReplay)
{
    // Builds a move list: holds hold moves, with dice cycling 1 to 5, followed by the listed
    // moves.
    const auto moves = [](std::initializer_list<std::pair<MoveKind, int>> list, int holds = 0) {
        std::vector<Move> all;
        for (int i = 0; i < holds; ++i) {
            all.push_back({MoveKind::Hold, 1 + i % 5});
        }
        for (const auto& [kind, value] : list) {
            all.push_back({kind, value});
        }
        return all;
    };
    // An old room is idle too long: served, it is removed as expired; set
    // aside, it is kept all the same.
    struct Case
    {
        const char* what;
        std::vector<Move> moves;
        bool seatOne;
        const char* damage;
        bool old;
        bool served;
    };
    // Records that only take holds after the second roll or beyond the ceiling must still replay,
    // while a choice before any roll, an unknown kind, an empty seat 1 or damage the store
    // reported sets the room aside.
    const Case cases[] = {
        {"a played turn", moves({{MoveKind::Roll, 0}, {MoveKind::Roll, 0}, {MoveKind::Choose, 0}}),
         true, "", false, true},
        {"an old room", moves({{MoveKind::Roll, 0}}), true, "", true, true},
        {"a hold after the second roll",
         moves({{MoveKind::Roll, 0}, {MoveKind::Roll, 0}, {MoveKind::Hold, 3}, {MoveKind::Choose, 0}}),
         true, "", false, true},
        {"more holds than the ceiling", moves({{MoveKind::Roll, 0}}, MaxHoldsPerTurn + 10), true, "",
         false, true},
        {"a choice before any roll", moves({{MoveKind::Choose, 0}}), true, "", true, false},
        {"a move of no known kind", moves({{static_cast<MoveKind>(9), 0}}), true, "", false, false},
        {"an empty seat 1", moves({}), false, "", true, false},
        {"a gap the store found", moves({{MoveKind::Roll, 0}}), true, "move 2 is missing", false,
         false},
    };
    MemoryRoomStore records;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Room codes run from 1000000000000 upward, 13 digits like real ones, and each gets its
        // own seed.
        StoredRoom& room = records.rooms[std::to_string(1000000000000 + i)];
        room.code = std::to_string(1000000000000 + i);
        room.seatCount = 2;
        room.seats[1] = {cases[i].seatOne ? "Ann" : "", "t1"};
        room.seats[2] = {"Bob", "t2"};
        room.seed = 7 + i;
        room.moves = cases[i].moves;
        room.damage = cases[i].damage;
        // An old room was last active 1000 seconds ago, well beyond idleSeconds 100.
        room.lastActive = cases[i].old ? clock - 1000 : clock;
    }
    RoomService restored(records, limits(), [this] { return clock; });
    std::string error;
    ASSERT_TRUE(restored.restore(error)) << error;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string code = std::to_string(1000000000000 + i);
        const bool expired = c.old;
        // Served means replayed and not expired; set aside means it failed to replay, whatever its
        // age. The store loses a record only when the room replayed but had expired.
        EXPECT_EQ(restored.room(code) != nullptr, c.served && !expired) << c.what;
        EXPECT_EQ(restored.setAside().count(code), c.served ? 0u : 1u) << c.what;
        EXPECT_EQ(records.rooms.count(code), c.served && expired ? 0u : 1u) << c.what;
        if (restored.room(code)) {
            // A served room holds every stored move, the extra holds included.
            EXPECT_EQ(restored.room(code)->moveCount(), static_cast<int>(c.moves.size())) << c.what;
        }
    }

    // A store that cannot be read at all makes restore fail with a message, and no room is served.
    records.unreadable = true;
    RoomService unread(records, limits(), [this] { return clock; });
    error.clear();
    EXPECT_FALSE(unread.restore(error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(unread.roomCount(), 0u);
}

class RoomLimitsTest : public RoomServiceTest
{
protected:
    // Two creates per address in any 3600 seconds, and a room nobody joined lives 10 seconds
    // against 100 for one in use.
    static ServiceLimits tight()
    {
        ServiceLimits limits;
        limits.maxRooms = 100;
        limits.idleSeconds = 100;
        limits.unusedSeconds = 10;
        limits.roomsPerAddress = 2;
        limits.addressWindowSeconds = 3600;
        return limits;
    }

    // A create from a fresh connection at this address; its answer.
    Json create(const std::string& address)
    {
        // Connections are held through unique_ptr so each stays at a fixed address while the
        // service refers to it; the tests forget them all at the end.
        connections.push_back(std::make_unique<FakeConnection>());
        FakeConnection& connection = *connections.back();
        connection.setAddress(address);
        limited.receive(connection, message({{"type", "create"}, {"name", "P"}, {"seats", 2}}).dump());
        return connection.messages.at(0);
    }

    // A second service over the same store as the base class's, started with the tight limits.
    RoomService limited{store, tight(), [this] { return clock; }};
    std::vector<std::unique_ptr<FakeConnection>> connections;
};

TEST_F(RoomLimitsTest, EachAddressCreatesALimitedNumberOfRoomsAnHour)
{
    // Creates at 1000 and 2000 use up the address's two; the third, at 2000, is rate-limited.
    EXPECT_EQ(create("192.0.2.1")["type"], "joined");
    clock += 1000;
    EXPECT_EQ(create("192.0.2.1")["type"], "joined");
    EXPECT_EQ(create("192.0.2.1")["reason"], "rate-limited");
    EXPECT_EQ(create("192.0.2.2")["type"], "joined") << "another address has its own count";
    for (int i = 0; i < 3; ++i) {
        // Creates with an empty address are never counted.
        EXPECT_EQ(create("")["type"], "joined") << "no address, no limit";
    }
    // Six rooms: three from the empty address, two from the first address and one from the second;
    // the refused create made none.
    EXPECT_EQ(limited.roomCount(), 6u);
    clock += 2600;
    // At 4600 the create from 1000 is exactly 3600 seconds old and no longer counts. Only the one
    // from 2000 remains, so this create is accepted and the next one refused.
    EXPECT_EQ(create("192.0.2.1")["type"], "joined") << "the first create left the window";
    EXPECT_EQ(create("192.0.2.1")["reason"], "rate-limited");
    // Forgetting the connections ends the service's hold on them before they are destroyed.
    for (auto& connection : connections) {
        limited.forget(*connection);
    }
}

TEST_F(RoomLimitsTest, ARoomNobodyJoinedLivesShorterThanAnIdleOne)
{
    // Both rooms are made at 1000; at 1005 Bob joins the second, while the first has only its
    // creator.
    const std::string unused = create("")["room"];
    const std::string joined = create("")["room"];
    clock += 5;
    FakeConnection bob;
    limited.receive(bob, message({{"type", "join"}, {"room", joined}, {"name", "Bob"}}).dump());
    // The creator coming back is no use of the room.
    FakeConnection creatorAgain;
    limited.receive(creatorAgain,
                    message({{"type", "resume"}, {"room", unused},
                             {"token", store.rooms[unused].seats[1].token}})
                        .dump());
    ASSERT_EQ(creatorAgain.messages.at(0)["type"], "joined");

    // A restart at the same moment applies the same lives.
    MemoryRoomStore copy = store;
    // The restart is made at 1005 and restored at 1010, the moment the first service expires its
    // rooms.
    RoomService restarted(copy, tight(), [this] { return clock; });
    clock += 5;
    std::string error;
    ASSERT_TRUE(restarted.restore(error)) << error;
    for (RoomService* service : {&limited, &restarted}) {
        service->expire();
        // The unused room, made at 1000 with a 10-second life, has gone by 1010 on both services.
        // The joined room lives on until 1005 + 100 = 1105.
        EXPECT_EQ(service->room(unused), nullptr);
        EXPECT_NE(service->room(joined), nullptr);
    }
    EXPECT_EQ(copy.rooms.count(unused), 0u);
    EXPECT_EQ(store.rooms.count(unused), 0u);
    EXPECT_TRUE(creatorAgain.closed);
    // At 1110 the joined room has passed 1105 as well, and nothing is left to expire.
    clock += 100;
    EXPECT_EQ(limited.expire(), std::nullopt);
    EXPECT_EQ(limited.room(joined), nullptr);
    for (auto& connection : connections) {
        limited.forget(*connection);
    }
    // Bob's connection is a local, not one of connections, so it is forgotten separately.
    limited.forget(bob);
}

// The service as the server runs it: what one loop turn writes is handed
// over at the turn's end as one batch, and its results come back as a later
// turn. Here both are run by hand.
class GroupCommitTest : public RoomServiceTest, protected PostedTasks
{
protected:
    // Ten rooms, so the extra rooms these tests create are not refused as server-full.
    GroupCommitTest() : RoomServiceTest(roomier()) {}

    static ServiceLimits roomier()
    {
        ServiceLimits roomier = limits();
        roomier.maxRooms = 10;
        return roomier;
    }

    void SetUp() override
    {
        // Both rooms are seated before the writer is set, so their creates and joins are stored
        // directly; only the tests' own moves go through the writer.
        first = seat({&ann, &bob}, {"Ann", "Bob"}, 2);
        second = seat({&cid, &dee}, {"Cid", "Dee"}, 2);
        service.setWriter(writer, post);
    }

    // Inline mode runs each commit in place and posts its result, so the result arrives only when
    // pump runs.
    StoreWriter writer{store, StoreWriter::Mode::Inline, post};
    FakeConnection ann, bob, cid, dee;
    std::string first, second;
};

TEST_F(GroupCommitTest, OneTurnsMovesAreOneTransactionAndGoOutOnlyOnceCommitted)
{
    const std::size_t batches = store.batches.size();
    const std::uint64_t commits = service.metrics().commits;
    const std::uint64_t timed = service.metrics().commitSeconds.count();
    // A roll in each room makes one write per room, held until the loop turn's end.
    send(ann, message({{"type", "roll"}}));
    send(cid, message({{"type", "roll"}}));
    for (FakeConnection* player : {&ann, &bob, &cid, &dee}) {
        EXPECT_TRUE(player->messages.empty()) << "nothing goes out before the commit";
    }
    EXPECT_EQ(store.batches.size(), batches);
    pump();
    ASSERT_EQ(store.batches.size(), batches + 1);
    // The two writes went out together as a single transaction of 2.
    EXPECT_EQ(store.batches.back(), 2u) << "both rooms' moves in one transaction";
    for (FakeConnection* player : {&ann, &bob, &cid, &dee}) {
        ASSERT_EQ(player->messages.size(), 1u);
        EXPECT_EQ(player->last()["seq"], 1);
        player->take();
    }
    EXPECT_EQ(service.metrics().commits, commits + 1);
    // The commit was timed once, so the timing's sample count rose by 1.
    EXPECT_EQ(service.metrics().commitSeconds.count(), timed + 1);
    EXPECT_TRUE(service.storeReachable());

    // Later messages for a room with a write on its way wait, in order,
    // each for the commit of the one before.
    send(ann, message({{"type", "hold"}, {"die", 1}}));
    // The hold starts a write; each message after it for the same room waits until the write
    // before it is committed.
    send(ann, message({{"type", "roll"}}));
    send(bob, message({{"type", "roll"}}));
    send(ann, message({{"type", "choose"}, {"row", 0}}));
    EXPECT_TRUE(ann.messages.empty());
    pump();
    std::vector<Json> seen;
    for (const Json& each : ann.take()) {
        seen.push_back(each["type"] == "state" ? Json(each["seq"]) : each["reason"]);
    }
    // Ann gets seq 2 for the hold, 3 for the roll and 4 for the choice.
    EXPECT_EQ(Json(seen), Json::parse(R"([2,3,4])"));
    std::vector<Json> bobSaw;
    for (const Json& each : bob.take()) {
        bobSaw.push_back(each["type"] == "state" ? Json(each["seq"]) : each["reason"]);
    }
    // Bob's roll came between Ann's roll and her choice, so it was refused as not-your-turn there,
    // and the stored moves are the 4 that went through.
    EXPECT_EQ(Json(bobSaw), Json::parse(R"([2,3,"not-your-turn",4])"))
        << "bob's roll was carried out in its place: after ann's roll, before her choice";
    EXPECT_EQ(store.rooms[first].moves.size(), 4u);

    // A room keeps MaxWaiting messages; one more is refused at once.
    send(bob, message({{"type", "roll"}}));
    for (std::size_t i = 0; i < RoomService::MaxWaiting; ++i) {
        send(bob, message({{"type", "hold"}, {"die", 2}}));
    }
    EXPECT_TRUE(bob.messages.empty());
    // One message beyond MaxWaiting is refused at once, without waiting for any commit.
    send(bob, message({{"type", "hold"}, {"die", 2}}));
    ASSERT_EQ(bob.messages.size(), 1u);
    EXPECT_EQ(bob.last()["reason"], "rate-limited");
    bob.take();
    pump();
    // All waiting holds went through: seq 4, plus 1 for the roll, plus one per hold.
    EXPECT_EQ(bob.take().back()["seq"], 4 + 1 + static_cast<int>(RoomService::MaxWaiting));
}

TEST_F(GroupCommitTest, AFailedCommitRefusesEachWriteAndChangesNothing)
{
    const std::string firstBefore = snapshot(first);
    const std::string secondBefore = snapshot(second);
    // A failing store makes the whole batch fail: both rolls and Eve's create.
    store.failing = true;
    send(ann, message({{"type", "roll"}}));
    send(cid, message({{"type", "roll"}}));
    FakeConnection eve;
    send(eve, message({{"type", "create"}, {"name", "Eve"}, {"seats", 2}}));
    // Eve's roll waits behind her create, so it is answered only once the create has failed, and
    // then finds no seat.
    send(eve, message({{"type", "roll"}}));
    pump();
    for (FakeConnection* mover : {&ann, &cid}) {
        ASSERT_EQ(mover->messages.size(), 1u);
        EXPECT_EQ(mover->last()["reason"], "server-error");
    }
    EXPECT_TRUE(bob.messages.empty());
    EXPECT_TRUE(dee.messages.empty());
    ASSERT_EQ(eve.messages.size(), 2u);
    EXPECT_EQ(eve.messages[0]["reason"], "server-error");
    EXPECT_EQ(eve.messages[1]["reason"], "no-seat") << "the roll waited for the room's create";
    EXPECT_EQ(snapshot(first), firstBefore);
    EXPECT_EQ(snapshot(second), secondBefore);
    // No room was added, and the commit counted as one failure, for the batch.
    EXPECT_EQ(service.roomCount(), 2u);
    EXPECT_EQ(service.metrics().commitFailures, 1u);
    // The store counts as unreachable until a commit succeeds again.
    EXPECT_FALSE(service.storeReachable());

    store.failing = false;
    ann.take();
    send(ann, message({{"type", "roll"}}));
    pump();
    EXPECT_EQ(ann.last()["seq"], 1) << "the same move goes through once the store works";
    EXPECT_TRUE(service.storeReachable());
    // Eve's connection is still known to the service, though her create failed, so it is forgotten
    // before it goes out of scope.
    service.forget(eve);
}

// Connections that go away while their messages wait, or while their create
// or join is committed, are never touched again (the sanitizer sees to it).
TEST_F(GroupCommitTest, AConnectionThatGoesAwayIsDroppedFromWhatWaits)
{
    FakeConnection eve;
    send(eve, message({{"type", "create"}, {"name", "Eve"}, {"seats", 2}}));
    pump();
    const std::string third = eve.take().at(0)["room"];
    // Ann's roll puts a write in flight for the first room, so the join after it has to wait.
    send(ann, message({{"type", "roll"}}));
    auto waiting = std::make_unique<FakeConnection>();
    service.receive(*waiting, message({{"type", "join"}, {"room", first}, {"name", "W"}}).dump());
    auto creating = std::make_unique<FakeConnection>();
    service.receive(*creating, message({{"type", "create"}, {"name", "C"}, {"seats", 2}}).dump());
    auto joining = std::make_unique<FakeConnection>();
    // The join into Eve's room starts a write, and the roll behind it waits.
    service.receive(*joining, message({{"type", "join"}, {"room", third}, {"name", "J"}}).dump());
    service.receive(*joining, message({{"type", "roll"}}).dump());
    for (auto* gone : {waiting.get(), creating.get(), joining.get()}) {
        service.disconnected(*gone);
    }
    // The connections are destroyed before pump, so any later use of them would touch freed
    // memory.
    waiting.reset();
    creating.reset();
    joining.reset();
    pump();
    EXPECT_EQ(ann.last()["seq"], 1);
    // First, second, Eve's room and the one being created: 4, though its creator had gone.
    EXPECT_EQ(service.roomCount(), 4u) << "the create was committed all the same";
    EXPECT_EQ(eve.last()["seats"][1]["name"], "J") << "so was the join";
    EXPECT_EQ(eve.last()["seats"][1]["connected"], false);
    service.forget(eve);
}

// Rooms with computer seats, away players and watchers, with a scheduler
// whose tasks the test runs: each moves a clock in milliseconds forward to
// its time and the service's clock of seconds with it.
class PacedRoomTest : public RoomServiceTest
{
protected:
    PacedRoomTest() { schedule(service); }

    struct Task
    {
        std::int64_t at;
        RoomService::Task run;
    };

    void schedule(RoomService& paced)
    {
        paced.setScheduler([this](std::int64_t milliseconds, RoomService::Task task) {
            // A task's due time is the test's millisecond clock plus its delay.
            tasks.push_back({millis + milliseconds, std::move(task)});
        });
    }

    // Runs the earliest task; false when none is left.
    bool step()
    {
        if (tasks.empty()) {
            return false;
        }
        // Picks the task due first; ties go to whichever was added first.
        const auto next = std::min_element(tasks.begin(), tasks.end(),
                                           [](const Task& a, const Task& b) { return a.at < b.at; });
        Task task = std::move(*next);
        tasks.erase(next);
        // The clock never goes back, even for a task whose time has passed, and the service's
        // seconds clock follows it.
        millis = std::max(millis, task.at);
        clock = millis / 1000;
        task.run();
        return true;
    }

    // Moves both clocks on without running anything.
    void wait(std::int64_t seconds)
    {
        millis += seconds * 1000;
        clock = millis / 1000;
    }

    std::string create(FakeConnection& creator, int seats, Json computers, int away = 0)
    {
        // computers lists levels for seats 2 onward; away is added only when a positive value is
        // given.
        Json create = message({{"type", "create"}, {"name", "Ann"}, {"seats", seats}, {"computers", computers}});
        if (away > 0) {
            create["away"] = away;
        }
        send(creator, create);
        return creator.messages.at(0)["room"];
    }

    // Starts at 1,000,000 ms, so clock begins at 1000 like the base class's.
    std::int64_t millis = 1000 * 1000;
    std::vector<Task> tasks;
};

// The points the rules give a row for the dice a state shows.
int RulePoints(const Json& state, int row)
{
    ScriptedRandom random;
    Dice dice(random);
    // ScriptedRandom only gives Dice something to draw from; every face is set from the state.
    for (int die = 1; die <= Dice::Count; ++die) {
        dice.setFace(die, state["faces"][static_cast<std::size_t>(die - 1)].get<std::string>());
    }
    // Rows up to AcesRow are scored by the count at index AcesRow - row; the other rows by the
    // hand the dice make.
    if (row <= AcesRow) {
        return FaceCounts(dice)[static_cast<std::size_t>(AcesRow - row)];
    }
    return HandRowPoints(row, ClassifyHand(dice));
}

TEST_F(PacedRoomTest, TwoPeopleAndTheStrongerComputerPlayAWholeGameByTheRules)
{
    FakeConnection ann, bob;
    // Three seats: seat 2 for a person, seat 3 a level-2 computer. The computer's seat shows
    // connected, so the room waits only for seat 2.
    const std::string code = create(ann, 3, {0, 2});
    EXPECT_EQ(ann.last()["seats"][2], Json::parse(R"({"seat":3,"name":"","connected":true,"computer":2})"));
    EXPECT_EQ(ann.last()["started"], false) << "seat 2 is a person's, still free";
    send(bob, message({{"type", "join"}, {"room", code}, {"name", "Bob"}}));
    EXPECT_EQ(bob.messages.at(0)["seat"], 2) << "a join skips the computer's seat";
    ann.take();
    bob.take();
    GameMirror mirror(3, {"Ann", "Bob", ""});

    int computerTurns = 0;
    for (unsigned turn = 0; turn < 13 * 3; ++turn) {
        const int current = mirror.turns().CurrentPlayer();
        if (current == 3) {
            // A computer turn is two scheduled tasks: the first shows the hand, and the second
            // chooses a row.
            ASSERT_TRUE(tasks.size() == 1u) << "turn " << turn;
            const std::int64_t before = millis;
            ASSERT_TRUE(step());
            // 1500 ms pass before the hand is shown.
            EXPECT_EQ(millis - before, 1500) << "the computer takes its time";
            ASSERT_EQ(ann.messages.size(), 1u);
            const Json shown = ann.take().back();
            EXPECT_EQ(shown["event"], Json::parse(R"({"kind":"roll","seat":3})"));
            EXPECT_EQ(shown["scoreListEnabled"], true);
            EXPECT_NE(shown["hand"], 0) << "the computer never enters a nothing";
            mirror.followComputer(shown);
            ASSERT_TRUE(step());
            const Json chosen = ann.take().back();
            int row = -1;
            // The chosen row is the one whose mark in column 2 (seat 3) went from 0 to 1 between
            // the two states.
            for (int r = 0; r < TotalRow; ++r) {
                if (shown["marks"][static_cast<std::size_t>(r)][2] == 0 &&
                    chosen["marks"][static_cast<std::size_t>(r)][2] == 1) {
                    row = r;
                }
            }
            ASSERT_GE(row, 0) << "turn " << turn << ": no cell filled";
            // The computer's points must equal what RulePoints gives that row for the shown faces.
            EXPECT_EQ(chosen["cells"][static_cast<std::size_t>(row)][2], std::to_string(RulePoints(shown, row)))
                << "row " << row << " for " << shown["faces"].dump();
            // The computer's own choice: its hand's best free row first.
            for (const EntryPlanStep& plan : EntryPlan(shown["hand"].get<int>())) {
                if (shown["marks"][static_cast<std::size_t>(plan.row)][2] == 0) {
                    EXPECT_EQ(row, plan.row) << shown["faces"].dump();
                    break;
                }
            }
            mirror.followComputer(chosen, row);
            // Bob gets the very same state as Ann.
            EXPECT_EQ(bob.take().back(), chosen);
            ++computerTurns;
        } else {
            FakeConnection& mover = current == 1 ? ann : bob;
            // For seat 1 and 2 turns, the moves come from TurnPlan; after Bob's, the computer's
            // first task must be pending.
            for (const Json& move : TurnPlan(mirror.turns(), current, turn * 5 + 1)) {
                send(mover, move);
                mirror.follow(move, mover.last());
                ann.take();
                bob.take();
            }
            EXPECT_TRUE(current != 2 || tasks.size() == 1u) << "the computer is due after Bob";
        }
        ASSERT_FALSE(HasFailure()) << "turn " << turn;
    }
    EXPECT_EQ(computerTurns, 13);
    EXPECT_TRUE(mirror.ended());
    EXPECT_TRUE(tasks.empty()) << "nothing is due after the end";
    const std::vector<Move>& stored = store.rooms[code].moves;
    // Each computer turn stored exactly one ComputerHand move.
    EXPECT_EQ(std::count_if(stored.begin(), stored.end(),
                            [](const Move& m) { return m.kind == MoveKind::ComputerHand; }),
              13);
}

// A restart at each point of the computer's turn: before its hand, and
// between its hand and its choice. The restored room is the same, and the
// computer carries on exactly as the service that never stopped.
TEST_F(PacedRoomTest, ARestartMidComputerTurnReplaysItExactly)
{
    FakeConnection ann;
    // Two seats, seat 2 a level-1 computer; Ann plays a whole turn, so the computer's hand is due.
    const std::string code = create(ann, 2, {1});
    for (const char* type : {"roll", "roll"}) {
        send(ann, message({{"type", type}}));
    }
    send(ann, message({{"type", "choose"}, {"row", 7}}));
    // The first round restarts before the hand, the second after it.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Round 0 copies the store before the hand, and round 1 after the hand that round 0
        // stepped through on the first service.
        MemoryRoomStore copy = store;
        RoomService restarted(copy, limits(), [this] { return clock; });
        std::string error;
        ASSERT_TRUE(restarted.restore(error)) << error;
        ASSERT_NE(restarted.room(code), nullptr);
        EXPECT_EQ(restarted.room(code)->stateJson({}, 0), snapshot(code));
        std::vector<Task> restartedTasks;
        // Setting the scheduler is what lets the restored room schedule its pending computer move;
        // one task must appear.
        restarted.setScheduler([&](std::int64_t milliseconds, RoomService::Task task) {
            restartedTasks.push_back({millis + milliseconds, std::move(task)});
        });
        ASSERT_EQ(restartedTasks.size(), 1u) << "the computer carries on after the restart";
        FakeConnection watcher;
        restarted.receive(watcher, message({{"type", "watch"}, {"room", code}}).dump());
        // The restored computer's move and the first service's step must produce the same state
        // and the same last stored move.
        restartedTasks.front().run();
        ASSERT_TRUE(step());
        EXPECT_EQ(restarted.room(code)->stateJson({}, 0), snapshot(code));
        EXPECT_EQ(copy.rooms[code].moves.size(), store.rooms[code].moves.size());
        EXPECT_EQ(copy.rooms[code].moves.back().kind, store.rooms[code].moves.back().kind);
        EXPECT_EQ(copy.rooms[code].moves.back().value, store.rooms[code].moves.back().value);
        restarted.forget(watcher);
    }
    EXPECT_EQ(ann.last()["currentPlayer"], 1) << "the computer's turn is over";
}

TEST_F(PacedRoomTest, AnAwayPlayersSeatGoesToTheComputerAndBackToItsOwner)
{
    FakeConnection ann, bob;
    // away 60: a seat whose owner is gone on its turn may be handed to a computer after 60
    // seconds.
    const std::string code = create(ann, 2, {0}, 60);
    send(bob, message({{"type", "join"}, {"room", code}, {"name", "Bob"}}));
    const std::string token = bob.messages.at(0)["token"];
    EXPECT_EQ(ann.last()["away"], 60);
    const auto playTurn = [this](FakeConnection& player, int row) {
        send(player, message({{"type", "roll"}}));
        send(player, message({{"type", "roll"}}));
        send(player, message({{"type", "choose"}, {"row", row}}));
    };
    playTurn(ann, 0);
    service.disconnected(bob);
    ann.take();
    const std::size_t writes = store.writes;
    const Json tooEarly = message({{"type", "handOver"}, {"seat", 2}});
    // 59 seconds in, a hand-over is refused as not-away.
    wait(59);
    send(ann, tooEarly);
    EXPECT_EQ(ann.last()["reason"], "not-away");
    ASSERT_EQ(tasks.size(), 1u);
    ASSERT_TRUE(step());
    // The away task ran 60 seconds after Bob's turn began at 1000.
    EXPECT_EQ(millis / 1000 - 1000, 60) << "the away time counts from Bob's turn";
    EXPECT_EQ(ann.last()["awaySeat"], 2) << "the others are told they may hand the seat over";
    // Seat 1 is present, and seat 3 does not exist; both are refused as not-away, and nothing is
    // stored.
    for (const auto& [seatField, reason] : std::vector<std::pair<int, std::string>>{{1, "not-away"}, {3, "not-away"}}) {
        send(ann, message({{"type", "handOver"}, {"seat", seatField}}));
        EXPECT_EQ(ann.last()["reason"], reason);
    }
    EXPECT_EQ(store.writes, writes) << "a refused hand-over stores nothing";
    // Handing over makes seat 2 an ordinary computer and clears awaySeat.
    send(ann, message({{"type", "handOver"}, {"seat", 2}}));
    EXPECT_EQ(ann.last()["seats"][1], Json::parse(R"({"seat":2,"name":"Bob","connected":false,"computer":1})"));
    EXPECT_EQ(ann.last()["awaySeat"], 0);
    EXPECT_EQ(store.rooms[code].seats[2].computer, OrdinaryComputer);
    // The computer's two steps, hand then choice, play Bob's turn.
    ASSERT_TRUE(step());
    ASSERT_TRUE(step());
    EXPECT_EQ(ann.last()["currentPlayer"], 1) << "the computer played Bob's turn";
    playTurn(ann, 1);

    // Bob comes back while the computer shows its hand for him: it finishes
    // the turn, and Bob has his seat from the next one.
    ASSERT_TRUE(step());
    FakeConnection bobAgain;
    send(bobAgain, message({{"type", "resume"}, {"room", code}, {"token", token}}));
    EXPECT_EQ(bobAgain.last()["seats"][1]["computer"], 1);
    // Bob's choice is refused while the computer has the turn.
    send(bobAgain, message({{"type", "choose"}, {"row", 13}}));
    EXPECT_EQ(bobAgain.last()["reason"], "computer-plays");
    // The computer's choice ends the turn and gives the seat back: no computer field, and nothing
    // left scheduled.
    ASSERT_TRUE(step());
    EXPECT_FALSE(bobAgain.last()["seats"][1].contains("computer"));
    EXPECT_EQ(store.rooms[code].seats[2].computer, NoComputer);
    EXPECT_TRUE(tasks.empty());
    playTurn(ann, 2);
    send(bobAgain, message({{"type", "roll"}}));
    send(bobAgain, message({{"type", "roll"}}));
    const Json rolled = bobAgain.last();
    // The computer filled some of Bob's rows while it played for him: he
    // takes the first row still free.
    std::size_t freeRow = 0;
    // Finds the first row without a mark in column 1, Bob's.
    while (freeRow < static_cast<std::size_t>(TotalRow) && rolled["marks"][freeRow][1] != 0) {
        ++freeRow;
    }
    ASSERT_LT(freeRow, static_cast<std::size_t>(TotalRow));
    send(bobAgain, message({{"type", "choose"}, {"row", freeRow}}));
    ASSERT_EQ(bobAgain.last()["type"], "state") << bobAgain.last().dump();
    EXPECT_EQ(bobAgain.last()["cells"][freeRow][1], std::to_string(RulePoints(rolled, static_cast<int>(freeRow))));

    // Away again on his turn, handed over, and back before the computer's
    // first move: the turn is his at once.
    playTurn(ann, 4);
    // Bob leaves on his turn. After 60 seconds the hand-over goes through without any step being
    // run.
    service.disconnected(bobAgain);
    wait(60);
    send(ann, message({{"type", "handOver"}, {"seat", 2}}));
    EXPECT_EQ(store.rooms[code].seats[2].computer, OrdinaryComputer);
    FakeConnection bobThird;
    // Resuming before the computer's first move returns the seat at once, so the remaining steps
    // store nothing.
    send(bobThird, message({{"type", "resume"}, {"room", code}, {"token", token}}));
    EXPECT_EQ(store.rooms[code].seats[2].computer, NoComputer);
    const std::size_t moves = store.rooms[code].moves.size();
    while (step()) {
    }
    EXPECT_EQ(store.rooms[code].moves.size(), moves) << "the computer made no move for Bob";
    send(bobThird, message({{"type", "roll"}}));
    EXPECT_EQ(bobThird.last()["type"], "state");
}

TEST_F(PacedRoomTest, AWatcherSeesEveryStateAndEveryMessageOfItsIsRefused)
{
    FakeConnection ann, bob, watcher;
    const std::string code = seat({&ann, &bob}, {"Ann", "Bob"}, 2);
    send(watcher, message({{"type", "watch"}, {"room", code}}));
    // A watcher gets "watching" with the room code, then the same state text as the players, and
    // the players' state counts it in watchers.
    ASSERT_EQ(watcher.messages.size(), 2u);
    EXPECT_EQ(watcher.messages[0], Json::parse(R"({"v":1,"type":"watching","room":")" + code + "\"}"));
    EXPECT_EQ(ann.last()["watchers"], 1) << "the players see how many watch";
    EXPECT_EQ(watcher.texts.back(), ann.texts.back());
    watcher.take();
    ann.take();

    const std::size_t writes = store.writes;
    const std::string before = snapshot(code);
    const std::vector<Json> attempts{
        message({{"type", "roll"}}),
        message({{"type", "hold"}, {"die", 1}}),
        message({{"type", "holdAll"}, {"pressed", true}}),
        message({{"type", "choose"}, {"row", 0}}),
        message({{"type", "newGame"}}),
        message({{"type", "handOver"}, {"seat", 1}}),
        message({{"type", "join"}, {"room", code}, {"name", "Wat"}}),
        message({{"type", "resume"}, {"room", code}, {"token", store.rooms[code].seats[1].token}}),
        message({{"type", "create"}, {"name", "Wat"}, {"seats", 2}}),
        message({{"type", "watch"}, {"room", code}}),
    };
    // Every message from a watching connection is refused as watching, including ones that would
    // otherwise take a seat or watch again.
    for (const Json& attempt : attempts) {
        send(watcher, attempt);
        ASSERT_EQ(watcher.messages.size(), 1u) << attempt.dump();
        EXPECT_EQ(watcher.take().back()["reason"], "watching") << attempt.dump();
    }
    EXPECT_EQ(store.writes, writes);
    EXPECT_EQ(snapshot(code), before);
    EXPECT_TRUE(ann.messages.empty()) << "nobody else hears of it";

    for (const Json& move : {message({{"type", "roll"}}), message({{"type", "roll"}}),
                             message({{"type", "choose"}, {"row", 5}})}) {
        send(ann, move);
        // For each of Ann's moves, the watcher gets as many messages as Ann, and the same last
        // text.
        ASSERT_EQ(watcher.take().size(), ann.take().size());
        EXPECT_EQ(watcher.texts.back(), ann.texts.back());
    }
    FakeConnection nowhere;
    // Watching a room that does not exist is refused as no-room; the watcher's going takes
    // watchers back to 0.
    send(nowhere, message({{"type", "watch"}, {"room", "0000000000000"}}));
    EXPECT_EQ(nowhere.last()["reason"], "no-room");
    service.disconnected(watcher);
    EXPECT_EQ(ann.last()["watchers"], 0);
}

} // namespace

// Two servers over one shared store, each with a writer whose results the
// test hands back: rooms are claimed as they are asked for, and a room lives
// on one server at a time.
class SharedRoomsTest : public testing::Test, protected PostedTasks
{
protected:
    SharedRoomsTest()
    {
        // Set in the body, after every member is constructed: the writers are declared after the
        // services, and post comes from the PostedTasks base.
        north.setWriter(northWriter, post);
        south.setWriter(southWriter, post);
    }

    static ServiceLimits limits()
    {
        ServiceLimits limits;
        limits.idleSeconds = 100;
        return limits;
    }

    void send(RoomService& service, FakeConnection& connection, const Json& json)
    {
        service.receive(connection, json.dump());
    }

    // A room of two made on north, Ann's first roll played; returns its code
    // and leaves both seats' tokens in annToken and bobToken.
    std::string playedRoom(FakeConnection& ann, FakeConnection& bob)
    {
        // Each step is pumped, since with a writer nothing is answered until its commit's result
        // is run.
        send(north, ann, message({{"type", "create"}, {"name", "Ann"}, {"seats", 2}}));
        pump();
        const Json joined = ann.take().at(0);
        const std::string code = joined["room"];
        annToken = joined["token"];
        send(north, bob, message({{"type", "join"}, {"room", code}, {"name", "Bob"}}));
        pump();
        bobToken = bob.take().at(0)["token"];
        send(north, ann, message({{"type", "roll"}}));
        pump();
        ann.take();
        bob.take();
        return code;
    }

    static Json resume(const std::string& code, const std::string& token)
    {
        return message({{"type", "resume"}, {"room", code}, {"token", token}});
    }

    // South keeps the claims it tries again later for the test to run
    // (runScheduled), and leaves out its other tasks (the look at a seat
    // away on its turn).
    void keepSouthsTasks()
    {
        south.setScheduler([this](std::int64_t milliseconds, RoomService::Task task) {
            // Only tasks with the retry delay are kept; other tasks are dropped and never run.
            if (milliseconds == RoomService::ElsewhereRetryMilliseconds) {
                scheduled.push_back(std::move(task));
            }
        });
    }
    void runScheduled()
    {
        // The list is emptied before the tasks run, so retries they schedule land in a fresh list
        // for the next call.
        for (RoomService::Task& task : std::exchange(scheduled, {})) {
            task();
        }
        pump();
    }

    std::vector<RoomService::Task> scheduled;
    std::int64_t clock = 1000;
    MemoryRoomStore data;
    // Both stores share data and differ only in their number, which is what marks ownership apart.
    SharedMemoryStore northStore{data, 1};
    SharedMemoryStore southStore{data, 2};
    RoomService north{northStore, limits(), [this] { return clock; }};
    RoomService south{southStore, limits(), [this] { return clock; }};
    StoreWriter northWriter{northStore, StoreWriter::Mode::Inline, post};
    StoreWriter southWriter{southStore, StoreWriter::Mode::Inline, post};
    std::string annToken, bobToken;
};

TEST_F(SharedRoomsTest, ARoomMovesToAnotherServerOnlyOnceItsOwnerLetItGo)
{
    FakeConnection ann, bob;
    const std::string code = playedRoom(ann, bob);
    EXPECT_TRUE(northStore.owns(code)) << "the creator's server owns the room";
    std::string error;
    // A shared store's rooms are loaded as they are claimed, not by restore.
    ASSERT_TRUE(south.restore(error));
    EXPECT_EQ(south.roomCount(), 0u) << "a shared store's rooms are not loaded at the start";

    // While north holds the room, south refuses every way in and changes
    // nothing, neither here nor there.
    const std::string before = data.rooms.at(code).moves.empty() ? "" : "moved";
    const Json asks[] = {
        resume(code, bobToken),
        message({{"type", "join"}, {"room", code}, {"name", "Cid"}}),
        message({{"type", "watch"}, {"room", code}}),
    };
    // Each ask makes south claim the room. The claim's result comes back through pump, so the
    // answer waits for it.
    for (const Json& ask : asks) {
        FakeConnection other;
        send(south, other, ask);
        EXPECT_TRUE(other.messages.empty()) << "the answer waits for the claim: " << ask.dump();
        pump();
        ASSERT_EQ(other.messages.size(), 1u) << ask.dump();
        EXPECT_EQ(other.last()["reason"], "room-elsewhere") << ask.dump();
        EXPECT_EQ(south.roomCount(), 0u);
        EXPECT_EQ(south.loadingCount(), 0u);
    }
    EXPECT_TRUE(northStore.owns(code));
    EXPECT_TRUE(ann.messages.empty() && bob.messages.empty());
    EXPECT_EQ(data.rooms.at(code).moves.size(), 1u);
    EXPECT_EQ(before, "moved");

    // The last connection to go lets the room go; the first to come back
    // on south finds it exactly as it was.
    const std::string seen = north.room(code)->stateJson({}, 0);
    north.disconnected(ann);
    EXPECT_EQ(north.roomCount(), 1u) << "Bob is still there";
    EXPECT_TRUE(northStore.releases.empty());
    // The room is let go only when its last connection, Bob's, has gone, and the release is
    // recorded once the result is pumped.
    north.disconnected(bob);
    pump();
    EXPECT_EQ(north.roomCount(), 0u);
    EXPECT_EQ(northStore.releases, std::vector<std::string>{code});
    EXPECT_FALSE(northStore.owns(code));

    FakeConnection ann2, bob2;
    // Both resumes arrive before pump, so they share a single claim: three refused claims, then
    // this one.
    send(south, bob2, resume(code, bobToken));
    send(south, ann2, resume(code, annToken));
    pump();
    ASSERT_NE(south.room(code), nullptr);
    EXPECT_EQ(south.room(code)->stateJson({}, 0), seen);
    EXPECT_EQ(southStore.claims, (std::vector<std::string>{code, code, code, code}))
        << "three refused claims, then one for both resumes";
    ASSERT_FALSE(bob2.messages.empty());
    EXPECT_EQ(bob2.messages.at(0)["type"], "joined");
    EXPECT_EQ(bob2.messages.at(0)["seat"], 2);
    EXPECT_EQ(bob2.last()["seq"], 1);
    EXPECT_EQ(ann2.last()["seats"][1]["connected"], true);
    send(south, ann2, message({{"type", "hold"}, {"die", 1}}));
    pump();
    EXPECT_EQ(bob2.last()["seq"], 2) << "the game goes on where it stood";
    EXPECT_EQ(data.rooms.at(code).moves.size(), 2u);

    // Now north is refused, until south's session ends with its server.
    FakeConnection late;
    send(north, late, resume(code, annToken));
    pump();
    EXPECT_EQ(late.last()["reason"], "room-elsewhere");
    // die ends south's session, so its hold on the room lapses and north's claim can take it.
    southStore.die();
    late.take();
    send(north, late, resume(code, annToken));
    pump();
    ASSERT_FALSE(late.messages.empty());
    EXPECT_EQ(late.messages.at(0)["type"], "joined");
    EXPECT_EQ(late.last()["seq"], 2);
    north.forget(late);
    south.forget(ann2);
    south.forget(bob2);
}

// A seat that reaches a server a moment before the room's last seat has left
// its old server (a new room's creator coming back with the code) waits for
// a few more claims instead of being refused at once; a room that stays
// held elsewhere is refused after them.
TEST_F(SharedRoomsTest, AClaimThatFindsTheRoomHeldElsewhereIsTriedAgainShortly)
{
    keepSouthsTasks();
    FakeConnection ann, bob;
    const std::string code = playedRoom(ann, bob);

    // Held on north throughout: the first claim and every retry meet it
    // there, and only then is the seat refused.
    FakeConnection other;
    // The first claim plus ElsewhereClaims retries all meet the room on north, and only after the
    // last is the seat refused.
    send(south, other, resume(code, bobToken));
    pump();
    for (int retry = 0; retry < RoomService::ElsewhereClaims; ++retry) {
        EXPECT_TRUE(other.messages.empty()) << "refused before retry " << retry;
        EXPECT_EQ(south.loadingCount(), 1u);
        ASSERT_EQ(scheduled.size(), 1u);
        runScheduled();
    }
    EXPECT_TRUE(scheduled.empty());
    ASSERT_EQ(other.messages.size(), 1u);
    EXPECT_EQ(other.last()["reason"], "room-elsewhere");
    // Claims so far: the first, and one per retry.
    EXPECT_EQ(southStore.claims.size(), 1u + RoomService::ElsewhereClaims);
    EXPECT_EQ(south.loadingCount(), 0u);

    // Let go while the seat waits: the next try takes the room.
    FakeConnection bob2;
    send(south, bob2, resume(code, bobToken));
    pump();
    ASSERT_EQ(scheduled.size(), 1u);
    // North lets the room go while bob2's retry is pending; that retry finds it free.
    north.disconnected(ann);
    north.disconnected(bob);
    pump();
    EXPECT_TRUE(bob2.messages.empty());
    runScheduled();
    ASSERT_FALSE(bob2.messages.empty());
    EXPECT_EQ(bob2.messages.at(0)["type"], "joined");
    EXPECT_EQ(bob2.last()["seq"], 1);
    EXPECT_TRUE(southStore.owns(code));
    // 1 + ElsewhereClaims from before, plus bob2's first claim and its retry: 3 + ElsewhereClaims.
    EXPECT_EQ(southStore.claims.size(), 3u + RoomService::ElsewhereClaims);
    south.forget(bob2);
}

// A room whose route was lost (the proxy's entry expired, or a server was
// marked down while it lived) can have a player sent to south while its
// seats play on north. South's claim asks north for the room, and north,
// once it has held the room a while, closes the room's connections: their
// pages come back through the proxy to south, which takes the room once the
// last has left north.
TEST_F(SharedRoomsTest, ARoomAnotherServerHasAPlayerForIsHandedOver)
{
    keepSouthsTasks();
    const auto retryUntilAnswered = [&](FakeConnection& waiting) {
        // Runs retries until an answer arrives, at most ElsewhereClaims + 1 times.
        for (int retry = 0; retry <= RoomService::ElsewhereClaims && waiting.messages.empty(); ++retry) {
            runScheduled();
        }
    };
    FakeConnection ann, bob;
    const std::string code = playedRoom(ann, bob);

    // Bob's page comes back on south while his old connection lingers on
    // north. The room was only just made there: north keeps it.
    FakeConnection early;
    send(south, early, resume(code, bobToken));
    pump();
    // poll makes north's writer look at the store, where it finds south's request for the room.
    northWriter.poll();
    pump();
    EXPECT_FALSE(ann.closed || bob.closed) << "a room just taken is not handed on";
    retryUntilAnswered(early);
    ASSERT_EQ(early.messages.size(), 1u);
    EXPECT_EQ(early.last()["reason"], "room-elsewhere");

    // Once north has held the room for HandOverAfterSeconds, a request makes it close the room's
    // connections.
    clock += RoomService::HandOverAfterSeconds;
    FakeConnection later;
    send(south, later, resume(code, bobToken));
    pump();
    EXPECT_FALSE(ann.closed || bob.closed) << "north has not looked yet";
    northWriter.poll();
    pump();
    EXPECT_TRUE(ann.closed && bob.closed) << "north closes the room's connections";
    EXPECT_EQ(north.metrics().handOvers, 1u);
    // Closing alone does not release the room; each closed connection must be reported gone first.
    EXPECT_TRUE(northStore.owns(code)) << "until the last connection has gone";
    north.disconnected(ann);
    north.disconnected(bob);
    pump();
    EXPECT_FALSE(northStore.owns(code));

    retryUntilAnswered(later);
    ASSERT_FALSE(later.messages.empty());
    EXPECT_EQ(later.messages.at(0)["type"], "joined");
    EXPECT_EQ(later.messages.at(0)["seat"], 2);
    EXPECT_EQ(later.last()["seq"], 1) << "the game goes on where it stood";
    EXPECT_TRUE(southStore.owns(code));

    // South has only just taken it: a claim from north now moves nothing.
    FakeConnection back;
    send(north, back, resume(code, annToken));
    pump();
    southWriter.poll();
    pump();
    EXPECT_FALSE(later.closed);
    EXPECT_EQ(back.last()["reason"], "room-elsewhere");
    south.forget(later);
}

// A threaded writer of a shared store looks at the store while it has no
// job: the rooms other servers asked for, and a lost session, reach the
// serving thread without waiting for a commit.
TEST(StoreWriterTest, AnIdleWriterOfASharedStoreHandsOnWhatItFinds)
{
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<StoreWriter::Task> posted;
    // Called from the writer's own thread, so the queue is locked and the waiting test thread is
    // woken.
    const auto post = [&](StoreWriter::Task task) {
        std::lock_guard<std::mutex> lock(mutex);
        posted.push_back(std::move(task));
        arrived.notify_one();
    };
    // The first task the writer posts, or none after five seconds.
    const auto first = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        // Waits at most 5 seconds, so a writer that posts nothing fails the test instead of
        // hanging it.
        arrived.wait_for(lock, std::chrono::seconds(5), [&] { return !posted.empty(); });
        return posted.empty() ? StoreWriter::Task() : std::exchange(posted, {}).front();
    };

    MemoryRoomStore data;
    SharedMemoryStore store(data, 1);
    // Store 1 owns only the first code. The wanted list names it twice and also names an unowned
    // code.
    data.owners["1111111111111"] = 1;
    data.wanted[1] = {"1111111111111", "2222222222222", "1111111111111"};
    {
        StoreWriter writer(store, StoreWriter::Mode::Threaded, post);
        std::vector<std::string> handed;
        writer.setWanted([&](const std::vector<std::string>& codes) { handed = codes; });
        const StoreWriter::Task task = first();
        ASSERT_TRUE(task) << "nothing came while the writer had no job";
        task();
        // Only the owned room is handed on, once.
        EXPECT_EQ(handed, std::vector<std::string>{"1111111111111"}) << "only a room it holds, once";
    }

    // Taking ownership away lets the idle writer's look at the store report it through
    // setOwnershipLost.
    store.loseOwnership();
    StoreWriter writer(store, StoreWriter::Mode::Threaded, post);
    bool lost = false;
    writer.setOwnershipLost([&] { lost = true; });
    const StoreWriter::Task task = first();
    ASSERT_TRUE(task) << "nothing came while the writer had no job";
    task();
    EXPECT_TRUE(lost);
}

TEST_F(SharedRoomsTest, MessagesWaitForTheClaimAndAFailedOneIsAnsweredAsNoClaim)
{
    FakeConnection ann, bob;
    const std::string code = playedRoom(ann, bob);
    north.disconnected(ann);
    north.disconnected(bob);
    pump();

    // A resume, a move behind it, and another's watch: one claim, then
    // each in its order.
    FakeConnection back, watcher;
    // The resume, Ann's hold and the watch all arrive before the claim's result, so one claim
    // serves all three, in order.
    send(south, back, resume(code, annToken));
    send(south, back, message({{"type", "hold"}, {"die", 2}}));
    send(south, watcher, message({{"type", "watch"}, {"room", code}}));
    EXPECT_EQ(south.loadingCount(), 1u);
    EXPECT_TRUE(back.messages.empty());
    pump();
    EXPECT_EQ(southStore.claims.size(), 1u);
    std::vector<Json> seen;
    for (const Json& each : back.take()) {
        seen.push_back(each["type"] == "state" ? Json(each["seq"]) : each["type"]);
    }
    // The watcher's arrival is shown to the seats as well.
    EXPECT_EQ(Json(seen), Json::parse(R"(["joined",1,2,2])"));
    EXPECT_EQ(watcher.messages.at(0)["type"], "watching");
    EXPECT_EQ(watcher.last()["seq"], 2);
    // The watcher alone keeps the room; its going lets it go.
    south.disconnected(back);
    EXPECT_EQ(south.roomCount(), 1u);
    south.disconnected(watcher);
    EXPECT_EQ(south.roomCount(), 0u);
    EXPECT_FALSE(southStore.owns(code));

    // What a claim finds when it does not make the room; the connection's
    // next message is carried out as if it had never asked.
    StoredRoom broken = data.rooms.at(code);
    // A choice put before every roll keeps these records from replaying.
    broken.code = "1234567890123";
    broken.moves.insert(broken.moves.begin(), Move{MoveKind::Choose, 0});
    data.rooms[broken.code] = broken;
    StoredRoom old = data.rooms.at(code);
    old.code = "1234567890124";
    // 1000 seconds idle, far beyond the 100 allowed.
    old.lastActive = clock - 1000;
    data.rooms[old.code] = old;
    struct Case
    {
        const char* what;
        std::string code;
        bool failing;
        const char* reason;
    };
    const Case cases[] = {
        {"a code of no room", "9999999999999", false, "no-room"},
        {"a failing store", code, true, "server-error"},
        {"records that do not replay", broken.code, false, "no-room"},
        {"a room idle too long", old.code, false, "no-room"},
    };
    for (const Case& c : cases) {
        data.failing = c.failing;
        FakeConnection asker;
        // The roll after each resume is answered as no-seat once the claim fails.
        send(south, asker, resume(c.code, annToken));
        send(south, asker, message({{"type", "roll"}}));
        pump();
        ASSERT_EQ(asker.messages.size(), 2u) << c.what;
        EXPECT_EQ(asker.messages[0]["reason"], c.reason) << c.what;
        EXPECT_EQ(asker.messages[1]["reason"], "no-seat") << c.what;
        EXPECT_EQ(south.roomCount(), 0u) << c.what;
        EXPECT_EQ(south.loadingCount(), 0u) << c.what;
        EXPECT_FALSE(southStore.owns(c.code)) << c.what;
    }
    data.failing = false;
    // Records that do not replay stay in the store; the idle room is deleted with its records.
    EXPECT_EQ(data.rooms.count(broken.code), 1u) << "kept for the operator";
    EXPECT_EQ(data.rooms.count(old.code), 0u) << "removed with its records";
    const std::size_t claims = southStore.claims.size();
    FakeConnection again;
    send(south, again, resume(broken.code, annToken));
    pump();
    EXPECT_EQ(again.last()["reason"], "no-room");
    // South remembers the set-aside room and refuses it without claiming it again.
    EXPECT_EQ(southStore.claims.size(), claims) << "a room set aside is not claimed again";
    EXPECT_EQ(data.rooms.at(code).moves.size(), 2u) << "the failed claim changed nothing";
}

TEST_F(SharedRoomsTest, ALostOwnershipDropsEveryRoomAndClosesItsConnections)
{
    FakeConnection ann, bob, watcher;
    const std::string code = playedRoom(ann, bob);
    send(north, watcher, message({{"type", "watch"}, {"room", code}}));
    pump();
    FakeConnection eve, fay;
    send(north, eve, message({{"type", "create"}, {"name", "Eve"}, {"seats", 2}}));
    pump();
    const std::string other = eve.take().at(0)["room"];
    ann.take();

    // The store's session was lost and made again meanwhile: Ann's move is
    // refused by it, and north learns that it holds nothing any more.
    northStore.loseOwnership();
    send(north, ann, message({{"type", "hold"}, {"die", 1}}));
    pump();
    for (FakeConnection* each : {&ann, &bob, &watcher, &eve}) {
        EXPECT_TRUE(each->closed);
    }
    EXPECT_TRUE(ann.messages.empty()) << "a closed connection is told nothing more";
    EXPECT_EQ(north.roomCount(), 0u);
    // Ann's refused hold was never stored; only the first roll is.
    EXPECT_EQ(data.rooms.at(code).moves.size(), 1u);
    // A room is claimed anew by whichever server is asked first.
    send(north, fay, message({{"type", "join"}, {"room", other}, {"name", "Fay"}}));
    pump();
    ASSERT_FALSE(fay.messages.empty());
    EXPECT_EQ(fay.messages.at(0)["type"], "joined");
    EXPECT_TRUE(northStore.owns(other));

    // The pages come back wherever the proxy sends them.
    FakeConnection ann2;
    // South can now claim the first room, and Ann's resume there finds it at seq 1.
    send(south, ann2, resume(code, annToken));
    pump();
    ASSERT_FALSE(ann2.messages.empty());
    EXPECT_EQ(ann2.messages.at(0)["type"], "joined");
    EXPECT_EQ(ann2.last()["seq"], 1);
    for (FakeConnection* each : {&ann, &bob, &watcher, &eve}) {
        north.disconnected(*each);
    }
    north.forget(fay);
    south.forget(ann2);
}
