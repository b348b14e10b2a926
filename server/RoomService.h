// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "online/Protocol.h"
#include "server/Room.h"
#include "server/ServerMetrics.h"

#include <array>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

class Room;
class RoomStore;
class StoreWriter;
struct ClaimResult;
struct CommitResult;
struct StoredRoom;

// One client's connection as the rooms see it: it can be sent messages and
// be closed. The service notes on it which room and seat it holds.
class Connection
{
public:
    virtual ~Connection() = default;
    // Queues a text frame; the same text may go to every seat of a room.
    virtual void send(std::shared_ptr<const std::string> text) = 0;
    // Closes the connection once what is queued has gone out. The service
    // has already let go of its seat.
    virtual void close() = 0;

    // The client's address as the server sees it: the peer's, or behind a
    // proxy the operator trusts, the one that proxy names. Limits per client
    // are kept by it; empty where no network is involved.
    const std::string& address() const { return m_address; }
    void setAddress(std::string address) { m_address = std::move(address); }

private:
    std::string m_address;
    friend class RoomService;
    struct RoomEntry* m_entry = nullptr;
    int m_seat = 0;
    // The room this connection watches; a watcher holds no seat.
    struct RoomEntry* m_watching = nullptr;
    // The room whose waiting messages hold this connection's next ones, and
    // how many things keep it there: its messages waiting in that room, and
    // its own create or join being committed.
    struct RoomEntry* m_waitingIn = nullptr;
    int m_blocks = 0;
    // Writes of this connection's that are collected or being committed.
    int m_writes = 0;
};

struct ServiceLimits
{
    std::size_t maxRooms = 10000;
    // A room whose last join, move or new game lies longer ago is removed.
    std::int64_t idleSeconds = 24 * 60 * 60;
    // The same for a room that only its creator has entered and nobody has
    // played in; never longer than idleSeconds.
    std::int64_t unusedSeconds = 60 * 60;
    // Rooms one client address may create within the window; 0 for no limit.
    std::size_t roomsPerAddress = 100;
    std::int64_t addressWindowSeconds = 60 * 60;
    // The computer's pace: the pause before each of its moves, so that
    // every seat sees its dice before it chooses.
    std::int64_t computerMilliseconds = 1500;
    // Connections that may watch one room at once.
    std::size_t watchersPerRoom = 50;
};

// The rooms of one server and what their clients say, without the network:
// every message a connection sends comes in through receive(), is checked,
// stored and carried out, and the answers go out through the connections.
// Single-threaded: the server calls it from one thread only, and the store
// writer hands its results back to that thread.
//
// Writes are committed in batches: what the messages of one turn of the
// server's event loop change (creates, joins, moves, new games, removals) is
// collected and handed to the writer as one transaction once the turn is
// over, and while it commits the next turn's writes collect for the next one.
// A room changes, and its seats hear of the change, only once the change is
// committed; a failed commit refuses each of its writes with server-error and
// changes nothing. While a room has a write on its way, later messages for it
// wait in order (MaxWaiting of them), and so do the later messages of a
// connection whose create or join is on its way.
//
// With a store that several servers share, the service holds only the rooms
// somebody is in: a join, resume or watch for a room it does not hold has the
// writer claim the room and read it, and the room's messages wait meanwhile
// as behind a write. A room whose last connection left, with nothing on its
// way, is dropped and released for any server to claim.
class RoomService
{
public:
    using Clock = std::function<std::int64_t()>;
    using Task = std::function<void()>;
    using Post = std::function<void(Task)>;
    // Runs a task on the serving thread after a delay in milliseconds; the
    // network code keeps a timer for each.
    using Schedule = std::function<void(std::int64_t, Task)>;

    // Messages a room with a write on its way keeps for later; one more is
    // refused as rate-limited.
    static constexpr std::size_t MaxWaiting = 16;
    // A room another server holds is claimed this many times more, this far
    // apart, before the connections that asked for it are refused.
    static constexpr int ElsewhereClaims = 3;
    static constexpr std::int64_t ElsewhereRetryMilliseconds = 100;
    // A room another server asked for (RoomStore::wantedRooms) is handed
    // over only when this server has held it this long, so that a room
    // whose seats reach two servers by mistake does not move to and fro.
    static constexpr std::int64_t HandOverAfterSeconds = 5;
    // A commit that has not come back after this long counts as stuck.
    static constexpr double StuckSeconds = 5;

    // store must outlive the service; it is read and written by the service
    // only until setWriter() hands it to a writer. Until then writes are
    // committed inline, each call's at its end. clock gives Unix seconds; the
    // system's clock by default.
    RoomService(RoomStore& store, ServiceLimits limits, Clock clock = {});
    ~RoomService();
    RoomService(const RoomService&) = delete;
    RoomService& operator=(const RoomService&) = delete;

    // From now on batches go to writer, which must outlive the service or
    // be shut down first. post runs a function on the serving thread after
    // what it is doing now (the network code passes asio::post on its
    // io_context): the service uses it to hand over a loop turn's writes at
    // the turn's end. Without post each call's writes are handed over at the
    // call's end.
    void setWriter(StoreWriter& writer, Post post = {});

    // Builds every stored room again by replaying its game's moves from its
    // seed, and removes those idle too long. A room whose records cannot make
    // it again is set aside: logged, left in the store and not served. False
    // with error set when the store cannot be read; nothing is served then.
    // A shared store's rooms are left to be claimed one by one.
    bool restore(std::string& error);
    // The store no longer holds this server's rooms: every room is dropped,
    // its connections closed so that their clients come back and the room is
    // claimed again wherever it is. What was committed stays committed.
    void ownershipLost();
    // Other servers asked for these rooms: a player of each waits there,
    // sent by the proxy, while the room's seats play here (its route was
    // lost or changed). Each room held here for HandOverAfterSeconds has
    // its connections closed; their pages come back through the proxy to
    // the server that asked, which takes the room once the last has left.
    void handOver(const std::vector<std::string>& codes);

    // One text frame from the connection.
    void receive(Connection& connection, std::string_view text);
    // A refusal only to this connection; nothing changes.
    void refuse(Connection& connection, Reason reason);
    // The connection is gone: its seat, if it held one, is free to resume
    // and the room's other seats see it missing. Its messages that wait are
    // dropped, and nothing on the way touches it any more.
    void disconnected(Connection& connection);
    // The same without telling anybody: for a connection that goes away
    // while the whole server shuts down.
    void forget(Connection& connection);

    // Removes the rooms idle too long with their records; returns when the
    // next room expires (Unix seconds), or nothing when no room is open.
    std::optional<std::int64_t> expire();
    // Called with a time (Unix seconds) whenever a room now expires before
    // every expiry the server was told of since its last call of expire():
    // the server sets its one timer for then.
    void setWakeUp(std::function<void(std::int64_t)> wakeUp) { m_wakeUp = std::move(wakeUp); }
    // How the service waits: for the computer's next move at its pace, and
    // for the time at which a player away on their turn may be handed to the
    // computer. Until it is set, no computer moves and no away time is
    // shown; once it is, every room whose computer is due carries on.
    void setScheduler(Schedule schedule);

    // Hands the writes collected so far to the writer at once, also while a
    // commit is on its way: for the shutdown, before the writer's.
    void flushNow();
    // Whether the store takes writes: false after the last commit failed,
    // and while a commit has been on its way longer than StuckSeconds.
    bool storeReachable() const;

    std::size_t roomCount() const { return m_rooms.size(); }
    // Rooms whose claim is on its way.
    std::size_t loadingCount() const { return m_loading.size(); }
    // The codes of the rooms set aside at the start.
    const std::unordered_set<std::string>& setAside() const { return m_setAside; }
    // What the service has counted since it started, for /metrics; the
    // network side adds the connections it closed.
    ServerMetrics& metrics() { return m_metrics; }
    const ServerMetrics& metrics() const { return m_metrics; }
    // The room with this code, or null.
    const Room* room(const std::string& code) const;
    // The room a connection holds a seat in (null for none) and the seat.
    const Room* roomOf(const Connection& connection) const;
    int seatOf(const Connection& connection) const { return connection.m_seat; }

private:
    struct Pending;
    struct Batch;

    // What the writer finds in the store besides its jobs' results: a loss
    // of every room, and rooms other servers asked for.
    void listenTo(StoreWriter& writer);

    // Carries out a message now, or lets it wait behind its room's write or
    // its connection's earlier messages. queued: it comes from a room's
    // waiting messages, ahead of its connection's others there.
    void deliver(Connection& connection, const ParsedMessage& parsed, bool queued);
    void handle(Connection& connection, const ClientMessage& message);
    // Lets the message wait in entry's room; false after refusing it.
    bool wait(Connection& connection, RoomEntry& entry, const ParsedMessage& parsed);
    // Makes the connection's later messages wait in entry's room, with those
    // of its messages that wait elsewhere.
    void holdIn(Connection& connection, RoomEntry& entry);
    void unblock(Connection& connection);
    // Carries out the waiting messages of a room without a write on its way.
    void drain(RoomEntry& entry);
    void dropWaiting(Connection& connection);

    void create(Connection& connection, const ClientMessage& message);
    void join(Connection& connection, const ClientMessage& message);
    void resume(Connection& connection, const ClientMessage& message);
    void move(Connection& connection, const Move& move);
    void newGame(Connection& connection);
    void watch(Connection& connection, const ClientMessage& message);
    void handOver(Connection& connection, const ClientMessage& message);
    // A person's seat that the computer plays goes back to its connected
    // owner: now, or once the computer's turn on it is over.
    void reclaim(RoomEntry& entry, int seat);
    void setComputer(RoomEntry& entry, Connection* asker, int seat, int level);
    // The seat whose player has been away on their turn for the room's away
    // time, or 0.
    int awaySeat(const RoomEntry& entry, std::int64_t time) const;
    // Schedules what the room waits for next: the computer's move, or the
    // moment its current player counts as away.
    void pace(RoomEntry& entry);
    void computerStep(const std::string& code);
    void awayCheck(const std::string& code);
    // Notes a new turn's start once its seat or game changed.
    void noteTurn(RoomEntry& entry, std::int64_t time);
    std::string stateOf(RoomEntry& entry, int rollSeat);
    // Has the writer claim the room of a join, resume or watch that this
    // server does not hold; the message waits for it.
    void load(Connection& connection, const ParsedMessage& parsed);
    // Has the writer claim a room being loaded.
    void claim(const std::string& code);
    void loaded(const std::string& code, ClaimResult& result);
    // Hands the waiting messages of a room that could not be loaded back:
    // those that asked to enter it are refused with reason.
    void refuseLoad(const std::string& code, std::unique_ptr<RoomEntry> entry, Reason reason);
    // Builds a stored room again by replaying its moves; null with damage
    // set when its records cannot make it again.
    static std::unique_ptr<Room> rebuild(StoredRoom& record, std::string& damage);
    // Drops a shared store's room that nobody is in and nothing waits for.
    void dropIfIdle(std::string code);
    // The room that a connection without a seat asks to enter, or null after
    // refusing it.
    RoomEntry* roomToEnter(Connection& connection, const std::string& code);
    void attach(Connection& connection, RoomEntry& entry, int seat);
    void broadcast(RoomEntry& entry, int rollSeat = 0);
    void noteActivity(RoomEntry& entry, std::int64_t now);
    std::int64_t expiryOf(const RoomEntry& entry) const;
    bool addressMayCreate(const std::string& address, std::int64_t now);
    std::int64_t now() const;

    // Adds a write to the batch being collected.
    void collect(Pending pending);
    void scheduleFlush();
    void flush();
    // Runs the flushes an inline service owes at the end of a call.
    void settle();
    void committed(const CommitResult& result);
    void finish(Pending& pending, bool done);
    void failedCreate(RoomEntry& entry);

    RoomStore& m_store;
    StoreWriter* m_writer = nullptr;
    std::unique_ptr<StoreWriter> m_inlineWriter;
    Post m_post;
    ServiceLimits m_limits;
    Clock m_clock;
    std::unordered_map<std::string, std::unique_ptr<RoomEntry>> m_rooms;
    // The store is shared by several servers: rooms are claimed one by one.
    bool m_shared = false;
    // Rooms being claimed, without a Room yet: only their waiting messages.
    std::unordered_map<std::string, std::unique_ptr<RoomEntry>> m_loading;
    // Rooms dropped when ownership was lost whose writes are still on their
    // way; gone once those came back.
    std::vector<std::unique_ptr<RoomEntry>> m_orphans;
    std::unordered_set<std::string> m_setAside;
    struct AddressCreates
    {
        std::deque<std::int64_t> times; // within the window, oldest first
        std::int64_t warnedAt = INT64_MIN;
    };
    std::unordered_map<std::string, AddressCreates> m_createdBy;
    std::function<void(std::int64_t)> m_wakeUp;
    Schedule m_schedule;
    // The earliest expiry the server was told of, if any.
    std::optional<std::int64_t> m_wakeUpAt;
    ServerMetrics m_metrics;

    std::unique_ptr<Batch> m_collecting;
    // Batches handed to the writer, oldest first; their results come back in
    // the same order.
    std::deque<std::unique_ptr<Batch>> m_committing;
    bool m_flushPosted = false;
    bool m_flushOwed = false;
    bool m_settling = false;
    bool m_lastCommitFailed = false;
};
