// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "server/NetworkCore.h"
#include "server/RoomService.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>

// The game's side of one connection after the WebSocket handshake: the
// client's frames go to the room service one by one, within the rate limit,
// and what the service sends goes out through a queue, one frame at a time.
//
// The queue's front is the frame being written; it leaves the queue only
// when its write has completed, whatever else happens meanwhile, so a
// buffer a pending write uses is never freed. While the queue is long (the
// client reads slower than it is sent to) nothing more is read from the
// client; a client whose queue stays long, or grows past a hard cap, has
// stopped reading and is closed.
class WebSocketSession : public Connection, public std::enable_shared_from_this<WebSocketSession>
{
public:
    WebSocketSession(boost::asio::ip::tcp::socket&& socket, std::shared_ptr<NetworkServer::Core> core,
                     std::unique_ptr<ConnectionSlot> slot);
    // Whatever ended the connection, its seat is let go of; when the whole
    // server shuts down, quietly.
    ~WebSocketSession() override;

    // Completes the handshake of this upgrade request, then reads.
    void run(boost::beast::http::request<boost::beast::http::empty_body> request);

    void send(std::shared_ptr<const std::string> text) override;
    void close() override { close(boost::beast::websocket::close_code::normal); }

private:
    void close(boost::beast::websocket::close_code code);
    void onAccept(boost::beast::error_code ec);
    void read();
    void onRead(boost::beast::error_code ec, std::size_t);
    bool takeToken();
    // An over-limit message: false when the connection is closed for it.
    bool overRateLimit();
    void write();
    void onWrite(boost::beast::error_code ec, std::size_t);
    void closeHandshake();
    // Drops the connection without a closing handshake.
    void abort();
    void closeSlowReader();

    bool queueLong() const;
    bool queueShort() const;
    void watchQueue();

    boost::beast::websocket::stream<boost::beast::tcp_stream> m_ws;
    std::shared_ptr<NetworkServer::Core> m_core;
    std::unique_ptr<ConnectionSlot> m_slot;
    boost::beast::flat_buffer m_buffer;
    std::deque<std::shared_ptr<const std::string>> m_queue;
    std::size_t m_queuedBytes = 0;
    bool m_writing = false;
    bool m_closing = false;
    bool m_aborted = false;
    // No read is pending because the queue is long.
    bool m_readPaused = false;
    boost::beast::websocket::close_code m_closeCode = boost::beast::websocket::close_code::normal;
    // Runs while the queue is long; when it ends with the queue still long,
    // the client has stopped reading.
    boost::asio::steady_timer m_stallTimer;
    bool m_stallWatched = false;
    // Ends a closing handshake that the client does not complete.
    boost::asio::steady_timer m_closeTimer;
    double m_tokens;
    std::chrono::steady_clock::time_point m_refilled;
    // Over-limit messages since the first of the current grace period.
    std::chrono::steady_clock::time_point m_overLimitSince;
    int m_overLimit = 0;
};
