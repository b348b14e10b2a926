// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "online/Protocol.h"
#include "server/Room.h"
#include "server/ServerMetrics.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

class Room;
class RoomStore;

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
};

struct ServiceLimits
{
    std::size_t maxRooms = 10000;
    // A room whose last join, move or new game lies longer ago is removed.
    std::int64_t idleSeconds = 24 * 60 * 60;
};

// The rooms of one server and what their clients say, without the network:
// every message a connection sends comes in through receive(), is checked,
// stored and carried out, and the answers go out through the connections.
// Single-threaded: the server calls it from one thread only.
class RoomService
{
public:
    using Clock = std::function<std::int64_t()>;

    // store must outlive the service. clock gives Unix seconds; the system's
    // clock by default.
    RoomService(RoomStore& store, ServiceLimits limits, Clock clock = {});
    ~RoomService();
    RoomService(const RoomService&) = delete;
    RoomService& operator=(const RoomService&) = delete;

    // Builds every stored room again by replaying its game's moves from its
    // seed, and removes those idle too long. Returns how many rooms are open.
    std::size_t restore();

    // One text frame from the connection.
    void receive(Connection& connection, std::string_view text);
    // A refusal only to this connection; nothing changes.
    void refuse(Connection& connection, Reason reason);
    // The connection is gone: its seat, if it held one, is free to resume
    // and the room's other seats see it missing.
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

    std::size_t roomCount() const { return m_rooms.size(); }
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
    void create(Connection& connection, const ClientMessage& message);
    void join(Connection& connection, const ClientMessage& message);
    void resume(Connection& connection, const ClientMessage& message);
    void move(Connection& connection, const Move& move);
    void newGame(Connection& connection);
    // The room that a connection without a seat asks to enter, or null after
    // refusing it.
    RoomEntry* roomToEnter(Connection& connection, const std::string& code);
    void attach(Connection& connection, RoomEntry& entry, int seat);
    void broadcast(RoomEntry& entry, int rollSeat = 0);
    void noteActivity(RoomEntry& entry, std::int64_t now);
    std::int64_t now() const;

    RoomStore& m_store;
    ServiceLimits m_limits;
    Clock m_clock;
    std::unordered_map<std::string, std::unique_ptr<RoomEntry>> m_rooms;
    std::function<void(std::int64_t)> m_wakeUp;
    // The earliest expiry the server was told of, if any.
    std::optional<std::int64_t> m_wakeUpAt;
    ServerMetrics m_metrics;
};
