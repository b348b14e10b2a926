// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/NetworkServer.h"

#include "server/AdminSession.h"
#include "server/HttpSession.h"
#include "server/Log.h"
#include "server/NetworkCore.h"
#include "server/RoomService.h"

#include <boost/beast/core.hpp>

#include <algorithm>
#include <chrono>

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// Connections on the operator's port at once; more are closed at once.
constexpr std::size_t MaxAdminConnections = 16;
// Addresses whose refusals are remembered for the log's one line a minute;
// beyond this many, those not logged within the minute are forgotten.
constexpr std::size_t MaxRefusalNotes = 4096;
constexpr auto RefusalLogPeriod = 60s;

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

std::string_view PathOf(beast::string_view target)
{
    std::string_view path(target.data(), target.size());
    return path.substr(0, path.find_first_of("?#"));
}

std::string AddressText(const asio::ip::address& address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    }
    return address.to_string();
}

std::string ClientAddress(const std::string& peer, std::string_view forwardedFor,
                          const std::unordered_set<std::string>& trustedProxies)
{
    if (trustedProxies.count(peer) == 0) {
        return peer;
    }
    // Each proxy appends the address it got the request from; the rightmost
    // entries are the trusted proxies' own, and the first one left of them
    // is the client as the outermost trusted proxy saw it. Entries further
    // left are whatever the client claimed.
    std::string_view rest = forwardedFor;
    while (!rest.empty()) {
        const std::size_t comma = rest.rfind(',');
        const std::string_view entry =
            trim(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
        beast::error_code ec;
        const asio::ip::address address = asio::ip::make_address(std::string(entry), ec);
        if (ec) {
            return peer;
        }
        std::string text = AddressText(address);
        if (trustedProxies.count(text) == 0) {
            return text;
        }
    }
    return peer;
}

NetworkServer::Core::Core(asio::io_context& io, RoomService& service, const StaticSite& site,
                          NetworkLimits limits)
    : io(io), service(service), site(site), limits(std::move(limits)), acceptor(io), adminAcceptor(io),
      retry(io), expiry(io)
{
    for (const std::string& proxy : this->limits.trustedProxies) {
        beast::error_code ec;
        const asio::ip::address address = asio::ip::make_address(proxy, ec);
        if (!ec) {
            trustedProxies.insert(AddressText(address));
        }
    }
}

std::size_t NetworkServer::Core::connectionsFrom(const std::string& address) const
{
    const auto found = perAddress.find(address);
    return found == perAddress.end() ? 0 : found->second;
}

void NetworkServer::Core::noteAddressRefusal(const std::string& address)
{
    const auto now = std::chrono::steady_clock::now();
    if (addressRefusals.size() >= MaxRefusalNotes && addressRefusals.count(address) == 0) {
        for (auto it = addressRefusals.begin(); it != addressRefusals.end();) {
            it = now - it->second.logged >= RefusalLogPeriod ? addressRefusals.erase(it) : std::next(it);
        }
        if (addressRefusals.size() >= MaxRefusalNotes) {
            // Every one of them was logged within the minute: a flood from
            // that many addresses; this one is counted but not logged.
            return;
        }
    }
    const bool fresh = addressRefusals.count(address) == 0;
    RefusalNote& note = addressRefusals[address];
    ++note.since;
    if (fresh || now - note.logged >= RefusalLogPeriod) {
        LogWarn("connection from " + address + " refused: over " +
                std::to_string(limits.maxConnectionsPerAddress) + " at once from one address (" +
                std::to_string(note.since) + " refused since the last such line)");
        note.logged = now;
        note.since = 0;
    }
}

ConnectionSlot::ConnectionSlot(std::shared_ptr<NetworkServer::Core> core, Refusal refusal,
                               const std::string& address)
    : m_core(std::move(core)), m_refusal(refusal), m_countedOver(refusal != Refusal::None),
      m_address(address)
{
    ++(m_countedOver ? m_core->overLimit : m_core->connections);
    if (refusal == Refusal::None && !address.empty()) {
        claimAddress(address);
    }
}

ConnectionSlot::~ConnectionSlot()
{
    releaseAddress();
    --(m_countedOver ? m_core->overLimit : m_core->connections);
}

bool ConnectionSlot::claimAddress(const std::string& address)
{
    releaseAddress();
    m_address = address;
    if (m_core->connectionsFrom(address) >= m_core->limits.maxConnectionsPerAddress) {
        m_refusal = Refusal::AddressLimit;
        return false;
    }
    ++m_core->perAddress[address];
    m_countsAddress = true;
    return true;
}

void ConnectionSlot::releaseAddress()
{
    if (!m_countsAddress) {
        return;
    }
    m_countsAddress = false;
    const auto found = m_core->perAddress.find(m_address);
    if (found != m_core->perAddress.end() && --found->second == 0) {
        m_core->perAddress.erase(found);
    }
}

void NetworkServer::Core::accept()
{
    if (stopped) {
        return;
    }
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || stopped) {
            return;
        }
        if (ec) {
            // Out of file descriptors, most likely: try again shortly rather
            // than spin.
            retry.expires_after(100ms);
            retry.async_wait([this](beast::error_code waitError) {
                if (!waitError) {
                    accept();
                }
            });
            return;
        }
        const tcp::endpoint remote = socket.remote_endpoint(ec);
        const std::string peer = ec ? std::string() : AddressText(remote.address());
        // A trusted proxy's connections are counted by the client it names,
        // once the request's header is read.
        const bool proxied = trusted(peer);
        Refusal refusal = Refusal::None;
        if (connections >= limits.maxConnections) {
            refusal = Refusal::ServerFull;
        } else if (!proxied && connectionsFrom(peer) >= limits.maxConnectionsPerAddress) {
            refusal = Refusal::AddressLimit;
        }
        if (refusal != Refusal::None && overLimit >= OverLimitAnswers) {
            if (refusal == Refusal::AddressLimit) {
                ++service.metrics().closed[static_cast<std::size_t>(ClosedBy::AddressLimit)];
                noteAddressRefusal(peer);
            }
            beast::error_code ignored;
            socket.close(ignored);
        } else {
            socket.set_option(tcp::no_delay(true), ec);
            auto slot = std::make_unique<ConnectionSlot>(shared_from_this(), refusal,
                                                         proxied ? std::string() : peer);
            std::make_shared<HttpSession>(std::move(socket), shared_from_this(), std::move(slot), peer)
                ->run();
        }
        accept();
    });
}

void NetworkServer::Core::acceptAdmin()
{
    if (stopped || !adminAcceptor.is_open()) {
        return;
    }
    adminAcceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || stopped) {
            return;
        }
        if (!ec) {
            if (adminConnections >= MaxAdminConnections) {
                beast::error_code ignored;
                socket.close(ignored);
            } else {
                std::make_shared<AdminSession>(std::move(socket), shared_from_this())->run();
            }
        }
        // After an error (out of file descriptors), the public port's retry
        // brings the server back; this port waits for its next connection.
        acceptAdmin();
    });
}

void NetworkServer::Core::armExpiry(std::int64_t at)
{
    const auto nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    // A second late rather than early, so the room has expired when it is
    // looked at.
    const std::int64_t wait = std::clamp<std::int64_t>(at - nowSeconds + 1, 0, 7 * 24 * 3600);
    expiry.expires_after(std::chrono::seconds(wait));
    expiry.async_wait([this](beast::error_code ec) {
        if (ec || stopped) {
            return;
        }
        if (const auto next = service.expire()) {
            armExpiry(*next);
        }
    });
}

void NetworkServer::Core::schedule(std::int64_t milliseconds, std::function<void()> task)
{
    auto timer = std::make_shared<asio::steady_timer>(io);
    timer->expires_after(std::chrono::milliseconds(std::clamp<std::int64_t>(milliseconds, 0, 24 * 3600 * 1000)));
    timer->async_wait([core = shared_from_this(), timer, task = std::move(task)](beast::error_code ec) {
        if (!ec && !core->stopped) {
            task();
        }
    });
}

NetworkServer::NetworkServer(asio::io_context& io, RoomService& service, const StaticSite& site,
                             NetworkLimits limits)
    : m_core(std::make_shared<Core>(io, service, site, std::move(limits)))
{
}

NetworkServer::~NetworkServer()
{
    stop();
}

namespace {

bool listenOn(tcp::acceptor& acceptor, const std::string& address, unsigned short port, std::string& error)
{
    beast::error_code ec;
    const auto ip = asio::ip::make_address(address, ec);
    if (ec) {
        error = "not an IP address: " + address;
        return false;
    }
    const tcp::endpoint endpoint(ip, port);
    if (acceptor.open(endpoint.protocol(), ec) ||
        acceptor.set_option(asio::socket_base::reuse_address(true), ec) ||
        acceptor.bind(endpoint, ec) || acceptor.listen(asio::socket_base::max_listen_connections, ec)) {
        error = "cannot listen on " + address + " port " + std::to_string(port) + ": " + ec.message();
        beast::error_code ignored;
        acceptor.close(ignored);
        return false;
    }
    return true;
}

std::string urlOf(const tcp::acceptor& acceptor)
{
    beast::error_code ec;
    const tcp::endpoint endpoint = acceptor.local_endpoint(ec);
    const std::string host = endpoint.address().is_v6() ? "[" + endpoint.address().to_string() + "]"
                                                        : endpoint.address().to_string();
    return "http://" + host + ":" + std::to_string(endpoint.port()) + "/";
}

} // namespace

bool NetworkServer::listen(const std::string& address, unsigned short port, std::string& error)
{
    return listenOn(m_core->acceptor, address, port, error);
}

std::string NetworkServer::url() const
{
    return urlOf(m_core->acceptor);
}

bool NetworkServer::listenAdmin(const std::string& address, unsigned short port, std::string& error)
{
    return listenOn(m_core->adminAcceptor, address, port, error);
}

std::string NetworkServer::adminUrl() const
{
    return m_core->adminAcceptor.is_open() ? urlOf(m_core->adminAcceptor) : std::string();
}

void NetworkServer::setHealthCheck(std::function<bool()> check)
{
    m_core->healthCheck = std::move(check);
}

void NetworkServer::start()
{
    Core& core = *m_core;
    core.service.setWakeUp([&core](std::int64_t at) { core.armExpiry(at); });
    core.service.setScheduler([&core](std::int64_t milliseconds, RoomService::Task task) {
        core.schedule(milliseconds, std::move(task));
    });
    if (const auto next = core.service.expire()) {
        core.armExpiry(*next);
    }
    core.accept();
    core.acceptAdmin();
}

void NetworkServer::stop()
{
    Core& core = *m_core;
    core.stopped = true;
    beast::error_code ignored;
    core.acceptor.close(ignored);
    core.adminAcceptor.close(ignored);
    core.retry.cancel();
    core.expiry.cancel();
    core.service.setWakeUp({});
    core.service.setScheduler({});
}
