// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What the server's sessions share: the state of one NetworkServer (its
// acceptors, its limits, the connections it counts), the slot each
// connection holds in those counts, and the few limits and helpers more than
// one session type needs. Only the network's own sources include this.

#include "server/NetworkServer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/string.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

class RoomService;
class StaticSite;

namespace NetworkTimes {
using namespace std::chrono_literals;
// How long a client may take to send a request's header, and how long a
// kept-alive HTTP connection may wait for its next request.
inline constexpr auto HttpTimeout = 30s;
// A WebSocket connection that sends nothing for this long is pinged at half
// the time; one that does not answer is closed, so a phone that went away
// frees its seat for the others to see.
inline constexpr auto WebSocketIdle = 40s;
} // namespace NetworkTimes

inline constexpr std::size_t MaxHeaderBytes = 8 * 1024;
// Connections beyond a limit are answered "server full"; beyond this many
// more at once they are closed without an answer.
inline constexpr std::size_t OverLimitAnswers = 64;
inline constexpr const char* ServerName = "tumblevale-server";

// A request target's path, without its query or fragment.
std::string_view PathOf(boost::beast::string_view target);

// The client's address for a connection from peer: the peer itself, unless
// the peer is one of the trusted proxies; then the rightmost address in the
// X-Forwarded-For header that is not itself a trusted proxy, or the peer
// when the header names none (or names something that is not an address).
std::string ClientAddress(const std::string& peer, std::string_view forwardedFor,
                          const std::unordered_set<std::string>& trustedProxies);
// An address as text in the one form the counts and the log use: an IPv4
// address mapped into IPv6 (as a dual-stack listener sees it) as IPv4.
std::string AddressText(const boost::asio::ip::address& address);

struct NetworkServer::Core : std::enable_shared_from_this<NetworkServer::Core>
{
    Core(boost::asio::io_context& io, RoomService& service, const StaticSite& site,
         NetworkLimits limits);

    void accept();
    void acceptAdmin();
    void armExpiry(std::int64_t at);
    // Runs task after the delay on this thread, unless the server stops first.
    void schedule(std::int64_t milliseconds, std::function<void()> task);

    std::size_t connectionsFrom(const std::string& address) const;
    bool trusted(const std::string& peer) const { return trustedProxies.count(peer) > 0; }
    // Counts a connection refused for its address, and writes a warning for
    // it unless one was written for that address within the last minute;
    // the next one says how many were refused in between.
    void noteAddressRefusal(const std::string& address);
    bool healthy() const { return !healthCheck || healthCheck(); }

    boost::asio::io_context& io;
    RoomService& service;
    const StaticSite& site;
    NetworkLimits limits;
    std::unordered_set<std::string> trustedProxies;
    std::function<bool()> healthCheck;
    boost::asio::ip::tcp::acceptor acceptor;
    boost::asio::ip::tcp::acceptor adminAcceptor;
    boost::asio::steady_timer retry;
    boost::asio::steady_timer expiry;
    // Connections counted against the limits, and those beyond them that
    // are only being answered.
    std::size_t connections = 0;
    std::size_t overLimit = 0;
    std::size_t adminConnections = 0;
    // Connections counted against each client address's limit.
    std::unordered_map<std::string, std::size_t> perAddress;
    struct RefusalNote
    {
        std::chrono::steady_clock::time_point logged;
        std::uint64_t since = 0; // refused since the last line
    };
    std::unordered_map<std::string, RefusalNote> addressRefusals;
    bool stopped = false;
};

// Why a connection is only answered and then closed.
enum class Refusal { None, ServerFull, AddressLimit };

// One TCP connection counted against the limits for as long as it lives:
// against the connections at once, and once its client's address is known,
// against that address's. One that is refused is counted apart, and only
// answered.
class ConnectionSlot
{
public:
    // A slot for a connection that is not refused counts against the limit
    // at once; address, when given, is claimed as by claimAddress().
    ConnectionSlot(std::shared_ptr<NetworkServer::Core> core, Refusal refusal,
                   const std::string& address = {});
    ~ConnectionSlot();
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;

    Refusal refusal() const { return m_refusal; }
    // Counts the connection against this address instead of the one before
    // (if any). When the address has its limit already, the connection is
    // refused (AddressLimit) and counts against no address; false then.
    bool claimAddress(const std::string& address);
    const std::string& address() const { return m_address; }

private:
    void releaseAddress();

    std::shared_ptr<NetworkServer::Core> m_core;
    Refusal m_refusal;
    bool m_countedOver;
    bool m_countsAddress = false;
    std::string m_address;
};
