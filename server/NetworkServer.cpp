// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/NetworkServer.h"

#include "online/Protocol.h"
#include "server/RoomService.h"
#include "server/StaticSite.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// How long a client may take to send a request's header, and how long a
// kept-alive HTTP connection may wait for its next request.
constexpr auto HttpTimeout = 30s;
// A WebSocket connection that sends nothing for this long is pinged at half
// the time; one that does not answer is closed, so a phone that went away
// frees its seat for the others to see.
constexpr auto WebSocketIdle = 40s;
// Connections beyond the limit are answered "server full"; beyond this many
// more they are closed at once.
constexpr std::size_t OverLimitAnswers = 64;
// Frames waiting for a client that does not read; one more closes it, since
// a client that far behind reconnects and is sent the state afresh.
constexpr std::size_t MaxQueuedFrames = 64;
constexpr std::size_t MaxHeaderBytes = 8 * 1024;

constexpr const char* ServerName = "tumblevale-server";
// The page loads its own scripts, styles, pictures and module, and talks to
// this server; nothing else. WebAssembly needs 'wasm-unsafe-eval', and the
// module's bindings make functions at run time, which needs 'unsafe-eval'.
constexpr const char* ContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'unsafe-eval' 'wasm-unsafe-eval'; "
    "style-src 'self'; img-src 'self' data: blob:; media-src 'self' data: blob:; "
    "connect-src 'self'; worker-src 'self'; manifest-src 'self'; object-src 'none'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

std::string_view pathOf(beast::string_view target)
{
    std::string_view path(target.data(), target.size());
    return path.substr(0, path.find_first_of("?#"));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Whether the Accept-Encoding header takes gzip (a q of 0 refuses it).
bool acceptsGzip(beast::string_view header)
{
    std::string_view rest(header.data(), header.size());
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const auto trim = [](std::string_view text) {
            while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
                text.remove_prefix(1);
            }
            while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
                text.remove_suffix(1);
            }
            return text;
        };
        const std::size_t semicolon = item.find(';');
        std::string_view name = trim(item.substr(0, semicolon));
        if (!equalsIgnoringCase(name, "gzip") && name != "*") {
            continue;
        }
        if (semicolon == std::string_view::npos) {
            return true;
        }
        std::string_view parameter = trim(item.substr(semicolon + 1));
        if (parameter.size() < 2 || (parameter[0] != 'q' && parameter[0] != 'Q') || parameter[1] != '=') {
            return true;
        }
        parameter.remove_prefix(2);
        // q=0, q=0., q=0.0, q=0.00 and q=0.000 refuse; anything else accepts.
        return parameter.find_first_not_of("0.") != std::string_view::npos || parameter.empty();
    }
    return false;
}

// Whether an If-None-Match header names this entity tag (weakly compared).
bool matchesEtag(beast::string_view header, const std::string& etag)
{
    std::string_view rest(header.data(), header.size());
    const std::string_view wanted(etag);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        while (!item.empty() && item.front() == ' ') {
            item.remove_prefix(1);
        }
        while (!item.empty() && item.back() == ' ') {
            item.remove_suffix(1);
        }
        if (item.substr(0, 2) == "W/") {
            item.remove_prefix(2);
        }
        if (item == "*" || item == wanted) {
            return true;
        }
    }
    return false;
}

} // namespace

struct NetworkServer::Core : std::enable_shared_from_this<NetworkServer::Core>
{
    Core(asio::io_context& io, RoomService& service, const StaticSite& site, NetworkLimits limits)
        : io(io), service(service), site(site), limits(limits), acceptor(io), retry(io), expiry(io)
    {
    }

    void accept();
    void armExpiry(std::int64_t at);

    asio::io_context& io;
    RoomService& service;
    const StaticSite& site;
    NetworkLimits limits;
    tcp::acceptor acceptor;
    asio::steady_timer retry;
    asio::steady_timer expiry;
    std::size_t connections = 0;
    std::size_t overLimit = 0;
    bool stopped = false;
};

namespace {

using Core = NetworkServer::Core;

// One TCP connection counted against the limit for as long as it lives; one
// beyond the limit is counted apart, and only answered.
class ConnectionSlot
{
public:
    ConnectionSlot(std::shared_ptr<Core> core, bool over) : m_core(std::move(core)), m_over(over)
    {
        ++(over ? m_core->overLimit : m_core->connections);
    }
    ~ConnectionSlot() { --(m_over ? m_core->overLimit : m_core->connections); }
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;
    bool over() const { return m_over; }

private:
    std::shared_ptr<Core> m_core;
    bool m_over;
};

// The game's side of one connection after the WebSocket handshake.
class WebSocketSession : public Connection, public std::enable_shared_from_this<WebSocketSession>
{
public:
    WebSocketSession(tcp::socket&& socket, std::shared_ptr<Core> core,
                     std::unique_ptr<ConnectionSlot> slot)
        : m_ws(std::move(socket)), m_core(std::move(core)), m_slot(std::move(slot)),
          m_tokens(m_core->limits.burst), m_refilled(std::chrono::steady_clock::now())
    {
    }

    // Whatever ended the connection, its seat is let go of; when the whole
    // server shuts down, quietly.
    ~WebSocketSession() override { m_core->service.forget(*this); }

    void run(http::request<http::empty_body> request)
    {
        websocket::stream_base::timeout timeout{};
        timeout.handshake_timeout = HttpTimeout;
        timeout.idle_timeout = WebSocketIdle;
        timeout.keep_alive_pings = true;
        m_ws.set_option(timeout);
        m_ws.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& response) { response.set(http::field::server, ServerName); }));
        // The frame limit is checked here, message by message, so that the
        // client hears why before the connection closes.
        m_ws.read_message_max(0);
        m_ws.auto_fragment(false);
        m_ws.write_buffer_bytes(4096);
        m_ws.async_accept(request, beast::bind_front_handler(&WebSocketSession::onAccept,
                                                             shared_from_this()));
    }

    void send(std::shared_ptr<const std::string> text) override
    {
        if (m_closing) {
            return;
        }
        if (m_queue.size() >= MaxQueuedFrames) {
            abort();
            return;
        }
        m_queue.push_back(std::move(text));
        if (!m_writing) {
            write();
        }
    }

    void close() override { close(websocket::close_code::normal); }

    void close(websocket::close_code code)
    {
        if (m_closing) {
            return;
        }
        m_closing = true;
        m_closeCode = code;
        if (!m_writing) {
            closeHandshake();
        }
    }

private:
    void onAccept(beast::error_code ec)
    {
        if (ec) {
            return;
        }
        if (m_slot->over()) {
            m_core->service.refuse(*this, Reason::ServerFull);
            close();
            return;
        }
        read();
    }

    void read()
    {
        const std::size_t room = MaxFrameBytes + 1 - std::min(m_buffer.size(), MaxFrameBytes + 1);
        m_ws.async_read_some(m_buffer, std::max<std::size_t>(room, 1),
                             beast::bind_front_handler(&WebSocketSession::onRead, shared_from_this()));
    }

    void onRead(beast::error_code ec, std::size_t)
    {
        if (ec) {
            m_core->service.disconnected(*this);
            return;
        }
        if (m_closing) {
            return;
        }
        if (m_buffer.size() > MaxFrameBytes) {
            // The refusal goes out, then the closing handshake, which reads
            // and drops the rest of the frame (for at most the handshake's
            // time), so that the client is not reset before it has read why.
            m_buffer.consume(m_buffer.size());
            m_core->service.refuse(*this, Reason::TooLarge);
            m_core->service.disconnected(*this);
            close(websocket::close_code::too_big);
            return;
        }
        if (!m_ws.is_message_done()) {
            read();
            return;
        }
        const std::string text = beast::buffers_to_string(m_buffer.data());
        m_buffer.consume(m_buffer.size());
        if (!takeToken()) {
            m_core->service.refuse(*this, Reason::RateLimited);
        } else if (!m_ws.got_text()) {
            m_core->service.refuse(*this, Reason::BadMessage);
        } else {
            m_core->service.receive(*this, text);
        }
        if (!m_closing) {
            read();
        }
    }

    // The token bucket: one token per message, refilled at the rate up to
    // the burst.
    bool takeToken()
    {
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - m_refilled).count();
        m_refilled = now;
        m_tokens = std::min(m_core->limits.burst, m_tokens + seconds * m_core->limits.rate);
        if (m_tokens < 1) {
            return false;
        }
        m_tokens -= 1;
        return true;
    }

    void write()
    {
        m_writing = true;
        m_ws.text(true);
        m_ws.async_write(asio::buffer(*m_queue.front()),
                         beast::bind_front_handler(&WebSocketSession::onWrite, shared_from_this()));
    }

    void onWrite(beast::error_code ec, std::size_t)
    {
        m_writing = false;
        m_queue.pop_front();
        if (ec) {
            abort();
            return;
        }
        if (!m_queue.empty()) {
            write();
        } else if (m_closing) {
            closeHandshake();
        }
    }

    void closeHandshake()
    {
        m_ws.async_close(m_closeCode,
                         [self = shared_from_this()](beast::error_code) {});
    }

    // Drops the connection without a closing handshake.
    void abort()
    {
        m_closing = true;
        m_queue.clear();
        beast::error_code ignored;
        beast::get_lowest_layer(m_ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(m_ws).cancel();
        // The seat is let go of after the handler that got here, which may be
        // the room's broadcast to every seat: the others then get the state
        // that shows the seat missing after the one they are being sent.
        asio::post(m_ws.get_executor(), [self = shared_from_this()] {
            self->m_core->service.disconnected(*self);
        });
    }

    websocket::stream<beast::tcp_stream> m_ws;
    std::shared_ptr<Core> m_core;
    std::unique_ptr<ConnectionSlot> m_slot;
    beast::flat_buffer m_buffer{MaxFrameBytes + 1};
    std::deque<std::shared_ptr<const std::string>> m_queue;
    bool m_writing = false;
    bool m_closing = false;
    websocket::close_code m_closeCode = websocket::close_code::normal;
    double m_tokens;
    std::chrono::steady_clock::time_point m_refilled;
};

// One HTTP connection: requests for the site's files, one after another,
// until it asks for the WebSocket.
class HttpSession : public std::enable_shared_from_this<HttpSession>
{
public:
    HttpSession(tcp::socket&& socket, std::shared_ptr<Core> core, std::unique_ptr<ConnectionSlot> slot)
        : m_stream(std::move(socket)), m_core(std::move(core)), m_slot(std::move(slot))
    {
    }

    void run() { read(); }

private:
    void read()
    {
        m_parser.emplace();
        m_parser->header_limit(MaxHeaderBytes);
        m_parser->body_limit(0);
        m_stream.expires_after(HttpTimeout);
        http::async_read(m_stream, m_buffer, *m_parser,
                         beast::bind_front_handler(&HttpSession::onRead, shared_from_this()));
    }

    void onRead(beast::error_code ec, std::size_t)
    {
        if (ec == http::error::end_of_stream) {
            shutdown();
            return;
        }
        if (ec) {
            // What is not HTTP gets one answer; a lost or slow connection none.
            if (ec != beast::error::timeout && ec != asio::error::operation_aborted &&
                ec != asio::error::connection_reset && ec != asio::error::eof) {
                answer(http::status::bad_request, "Bad request.\n", 11, false);
            }
            return;
        }
        http::request<http::empty_body>& request = m_parser->get();
        if (websocket::is_upgrade(request)) {
            if (pathOf(request.target()) == "/play") {
                m_stream.expires_never();
                std::make_shared<WebSocketSession>(m_stream.release_socket(), m_core,
                                                   std::move(m_slot))
                    ->run(m_parser->release());
                return;
            }
            answer(http::status::not_found, "Not found.\n", request.version(), false);
            return;
        }
        if (m_slot->over()) {
            answer(http::status::service_unavailable, "The server is full; try again later.\n",
                   request.version(), false);
            return;
        }
        serve(request);
    }

    template <typename Response>
    void commonFields(Response& response)
    {
        response.set(http::field::server, ServerName);
        response.set("X-Content-Type-Options", "nosniff");
        response.set("Referrer-Policy", "no-referrer");
    }

    void serve(const http::request<http::empty_body>& request)
    {
        const unsigned version = request.version();
        const bool keepAlive = request.keep_alive();
        const bool head = request.method() == http::verb::head;
        if (request.method() != http::verb::get && !head) {
            auto& response = m_text.emplace(http::status::method_not_allowed, version);
            commonFields(response);
            response.set(http::field::allow, "GET, HEAD");
            response.set(http::field::content_type, "text/plain; charset=utf-8");
            response.body() = "Only GET and HEAD are served.\n";
            response.keep_alive(keepAlive);
            response.prepare_payload();
            writeText();
            return;
        }
        const SiteFile* file = m_core->site.find(std::string_view(request.target().data(), request.target().size()));
        if (file == nullptr) {
            answer(http::status::not_found, "Not found.\n", version, keepAlive);
            return;
        }
        const bool gzip = !file->gzipped.empty() && acceptsGzip(request[http::field::accept_encoding]);
        const std::string& etag = gzip ? file->gzipEtag : file->etag;
        const std::string& body = gzip ? file->gzipped : file->body;
        const bool unchanged = matchesEtag(request[http::field::if_none_match], etag);

        auto& response = m_file.emplace(unchanged ? http::status::not_modified : http::status::ok, version);
        commonFields(response);
        response.set(http::field::etag, etag);
        // Every visit asks again, and an unchanged file costs a 304 without
        // a body; a changed build is seen at once.
        response.set(http::field::cache_control, "no-cache");
        response.set(http::field::vary, "Accept-Encoding");
        if (!unchanged) {
            response.set(http::field::content_type, std::string(file->type));
            if (gzip) {
                response.set(http::field::content_encoding, "gzip");
            }
        }
        if (file->type.substr(0, 9) == "text/html") {
            response.set("Content-Security-Policy", ContentSecurityPolicy);
            response.set("X-Frame-Options", "DENY");
        }
        response.keep_alive(keepAlive);
        if (unchanged) {
            response.body() = {};
        } else if (head) {
            response.body() = {};
            response.content_length(body.size());
        } else {
            response.body() = beast::span<const char>(body.data(), body.size());
            response.prepare_payload();
        }
        http::async_write(m_stream, *m_file,
                          beast::bind_front_handler(&HttpSession::onWrite, shared_from_this(),
                                                    !keepAlive));
    }

    void answer(http::status status, const char* text, unsigned version, bool keepAlive)
    {
        auto& response = m_text.emplace(status, version);
        commonFields(response);
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.body() = text;
        response.keep_alive(keepAlive);
        response.prepare_payload();
        writeText();
    }

    void writeText()
    {
        const bool close = !m_text->keep_alive();
        m_stream.expires_after(HttpTimeout);
        http::async_write(m_stream, *m_text,
                          beast::bind_front_handler(&HttpSession::onWrite, shared_from_this(), close));
    }

    void onWrite(bool close, beast::error_code ec, std::size_t)
    {
        if (ec) {
            return;
        }
        if (close) {
            shutdown();
            return;
        }
        m_file.reset();
        m_text.reset();
        read();
    }

    void shutdown()
    {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    beast::tcp_stream m_stream;
    std::shared_ptr<Core> m_core;
    std::unique_ptr<ConnectionSlot> m_slot;
    beast::flat_buffer m_buffer{MaxHeaderBytes};
    std::optional<http::request_parser<http::empty_body>> m_parser;
    std::optional<http::response<http::span_body<const char>>> m_file;
    std::optional<http::response<http::string_body>> m_text;
};

} // namespace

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
        const bool over = connections >= limits.maxConnections;
        if (over && overLimit >= OverLimitAnswers) {
            beast::error_code ignored;
            socket.close(ignored);
        } else {
            socket.set_option(tcp::no_delay(true), ec);
            std::make_shared<HttpSession>(std::move(socket), shared_from_this(),
                                          std::make_unique<ConnectionSlot>(shared_from_this(), over))
                ->run();
        }
        accept();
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

NetworkServer::NetworkServer(asio::io_context& io, RoomService& service, const StaticSite& site,
                             NetworkLimits limits)
    : m_core(std::make_shared<Core>(io, service, site, limits))
{
}

NetworkServer::~NetworkServer()
{
    stop();
}

bool NetworkServer::listen(const std::string& address, unsigned short port, std::string& error)
{
    beast::error_code ec;
    const auto ip = asio::ip::make_address(address, ec);
    if (ec) {
        error = "not an IP address: " + address;
        return false;
    }
    const tcp::endpoint endpoint(ip, port);
    tcp::acceptor& acceptor = m_core->acceptor;
    if (acceptor.open(endpoint.protocol(), ec) ||
        acceptor.set_option(asio::socket_base::reuse_address(true), ec) ||
        acceptor.bind(endpoint, ec) || acceptor.listen(asio::socket_base::max_listen_connections, ec)) {
        error = "cannot listen on " + address + " port " + std::to_string(port) + ": " + ec.message();
        return false;
    }
    return true;
}

std::string NetworkServer::url() const
{
    beast::error_code ec;
    const tcp::endpoint endpoint = m_core->acceptor.local_endpoint(ec);
    const std::string host = endpoint.address().is_v6() ? "[" + endpoint.address().to_string() + "]"
                                                        : endpoint.address().to_string();
    return "http://" + host + ":" + std::to_string(endpoint.port()) + "/";
}

void NetworkServer::start()
{
    Core& core = *m_core;
    core.service.setWakeUp([&core](std::int64_t at) { core.armExpiry(at); });
    if (const auto next = core.service.expire()) {
        core.armExpiry(*next);
    }
    core.accept();
}

void NetworkServer::stop()
{
    Core& core = *m_core;
    core.stopped = true;
    beast::error_code ignored;
    core.acceptor.close(ignored);
    core.retry.cancel();
    core.expiry.cancel();
    core.service.setWakeUp({});
}
