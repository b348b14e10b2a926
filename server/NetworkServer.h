// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
}

class RoomService;
class StaticSite;

struct NetworkLimits
{
    // Connections at once, the site's and the game's together. One more is
    // told "server-full" (or 503) and closed.
    std::size_t maxConnections = 10000;
    // Each connection's messages: this many a second on average, in bursts of
    // up to burst.
    double rate = 20;
    double burst = 40;
};

// The server's one port: the site over HTTP from memory, and the game's
// WebSocket at /play, both on one thread's io_context. Every connection keeps
// small, bounded buffers, and every wait on a client has a time limit.
class NetworkServer
{
public:
    NetworkServer(boost::asio::io_context& io, RoomService& service, const StaticSite& site,
                  NetworkLimits limits);
    ~NetworkServer();
    NetworkServer(const NetworkServer&) = delete;
    NetworkServer& operator=(const NetworkServer&) = delete;

    // Binds and listens; false with error set when it cannot. Port 0 takes a
    // free port.
    bool listen(const std::string& address, unsigned short port, std::string& error);
    // The address it listens on, as http://ADDRESS:PORT/.
    std::string url() const;
    // Accepts connections and removes idle rooms at their time, for as long
    // as the io_context runs.
    void start();
    // Stops accepting.
    void stop();

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};
