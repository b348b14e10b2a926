// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
    // Connections at once from one client address; one more is refused as
    // beyond the limit above. Far above what a household or an office
    // behind one address opens.
    std::size_t maxConnectionsPerAddress = 256;
    // Peers (exact IP addresses) whose X-Forwarded-For header names the
    // client: a reverse proxy of the operator's. Nobody else's is read.
    std::vector<std::string> trustedProxies;
};

// The server's one port: the site over HTTP from memory, and the game's
// WebSocket at /play, both on one thread's io_context. Every connection keeps
// small, bounded buffers, and every wait on a client has a time limit. An
// optional second port, for the operator alone, answers /healthz and
// /metrics.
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
    // Binds and listens on the operator's port, where /healthz and /metrics
    // are answered (and nothing else); as listen().
    bool listenAdmin(const std::string& address, unsigned short port, std::string& error);
    // The operator's port as http://ADDRESS:PORT/; empty when there is none.
    std::string adminUrl() const;
    // Whether the server can do its work (its store is reachable), asked at
    // each /healthz; healthy when none is set.
    void setHealthCheck(std::function<bool()> check);
    // Accepts connections and removes idle rooms at their time, for as long
    // as the io_context runs.
    void start();
    // Stops accepting, on both ports.
    void stop();

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};
