// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/HttpSession.h"

#include "server/RoomService.h"
#include "server/StaticSite.h"
#include "server/WebSocketSession.h"

#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <cctype>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// The page loads its own scripts, styles, pictures and module, and talks to
// this server; nothing else. WebAssembly needs 'wasm-unsafe-eval', and the
// module's bindings make functions at run time, which needs 'unsafe-eval'.
constexpr const char* ContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'unsafe-eval' 'wasm-unsafe-eval'; "
    "style-src 'self'; img-src 'self' data: blob:; media-src 'self' data: blob:; "
    "connect-src 'self'; worker-src 'self'; manifest-src 'self'; object-src 'none'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// Compares byte by byte after tolower. Each char goes through unsigned char because tolower with a
// negative value is undefined. The sizes are checked first because this std::equal reads b for as
// many bytes as a has.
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
    // Walks the comma-separated items; the first gzip or * item decides and later items are not
    // read. "br, gzip;q=0" gives the name gzip and the parameter "q=0", which leaves "0" and
    // refuses; "deflate, *;q=0.5" leaves "0.5", whose 5 accepts.
    std::string_view rest(header.data(), header.size());
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        // With no comma, substr(0, npos) takes the whole rest and rest becomes empty, which ends
        // the loop after this item.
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
        // The parameter is everything after the first semicolon; when it does not begin with q=
        // (either case), gzip is accepted.
        if (parameter.size() < 2 || (parameter[0] != 'q' && parameter[0] != 'Q') || parameter[1] != '=') {
            return true;
        }
        parameter.remove_prefix(2);
        // q=0, q=0., q=0.0, q=0.00 and q=0.000 refuse; anything else accepts.
        return parameter.find_first_not_of("0.") != std::string_view::npos || parameter.empty();
    }
    // An empty header, or one naming neither gzip nor *, means no gzip.
    return false;
}

// Whether an If-None-Match header names this entity tag (weakly compared).
bool matchesEtag(beast::string_view header, const std::string& etag)
{
    // Items are trimmed of spaces only and compared byte for byte with etag once a W/ prefix is
    // dropped, which makes the comparison weak; * matches any tag. An absent header gives an empty
    // view, so the loop never runs and the result is false.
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

// The slot travels with the connection and carries its address and refusal; peer is the address
// text checked against the trusted proxies.
HttpSession::HttpSession(tcp::socket&& socket, std::shared_ptr<NetworkServer::Core> core,
                         std::unique_ptr<ConnectionSlot> slot, std::string peer)
    : m_stream(std::move(socket)), m_core(std::move(core)), m_slot(std::move(slot)),
      m_peer(std::move(peer))
{
}

void HttpSession::read()
{
    // As on the operator's port: a fresh parser per request, no body allowed, and a header limit
    // and a timeout on each read.
    m_parser.emplace();
    m_parser->header_limit(MaxHeaderBytes);
    m_parser->body_limit(0);
    m_stream.expires_after(NetworkTimes::HttpTimeout);
    http::async_read(m_stream, m_buffer, *m_parser,
                     beast::bind_front_handler(&HttpSession::onRead, shared_from_this()));
}

void HttpSession::onRead(beast::error_code ec, std::size_t)
{
    // The client closed between requests; only the sending side is shut down in reply.
    if (ec == http::error::end_of_stream) {
        shutdown();
        return;
    }
    if (ec) {
        // What is not HTTP gets one answer; a lost or slow connection none.
        if (ec != beast::error::timeout && ec != asio::error::operation_aborted &&
            ec != asio::error::connection_reset && ec != asio::error::eof) {
            // No request was parsed, so the answer uses HTTP/1.1 (version 11) and closes the
            // connection afterwards.
            answer(http::status::bad_request, "Bad request.\n", 11, false);
        }
        return;
    }
    // Not const: on an upgrade the parser releases this request to the WebSocket session.
    Request& request = m_parser->get();
    // A trusted proxy names the client in each request; a proxy may carry
    // several clients' requests one after another on one connection.
    if (m_slot->refusal() == Refusal::None && m_core->trusted(m_peer)) {
        // A proxy that finds the header in a request adds its own line after
        // the client's (HAProxy does), and lines of one name read as one
        // list: the client's claim must not stand in for what the proxy saw.
        std::string forwarded;
        const auto lines = request.equal_range("X-Forwarded-For");
        for (auto line = lines.first; line != lines.second; ++line) {
            if (line != lines.first) {
                forwarded += ',';
            }
            forwarded.append(line->value().data(), line->value().size());
        }
        // ClientAddress derives the client from the peer, the joined list and the trusted proxies;
        // the slot's address is claimed again only when it differs, so a proxy carrying one
        // client's requests claims it once.
        const std::string client = ClientAddress(m_peer, forwarded, m_core->trustedProxies);
        if (client != m_slot->address()) {
            m_slot->claimAddress(client);
        }
    }
    // Upgrades are decided before the refusal check below; the slot, with whatever refusal it
    // carries, moves with the socket to the WebSocket session.
    if (websocket::is_upgrade(request)) {
        if (PathOf(request.target()) == "/play") {
            // The HTTP timeout is turned off before the socket leaves the stream. Once this
            // handler returns, no operation holds this session, so it is destroyed.
            m_stream.expires_never();
            std::make_shared<WebSocketSession>(m_stream.release_socket(), m_core, std::move(m_slot))
                ->run(m_parser->release());
            return;
        }
        // An upgrade to any other path gets 404 and the connection closes.
        answer(http::status::not_found, "Not found.\n", request.version(), false);
        return;
    }
    // A refused slot gets 503 and a close. Only the address limit is counted under
    // connections_closed_total and reported to the core with the slot's address.
    if (m_slot->refusal() != Refusal::None) {
        if (m_slot->refusal() == Refusal::AddressLimit) {
            ++m_core->service.metrics().closed[static_cast<std::size_t>(ClosedBy::AddressLimit)];
            m_core->noteAddressRefusal(m_slot->address());
        }
        answer(http::status::service_unavailable, "The server is full; try again later.\n",
               request.version(), false);
        return;
    }
    serve(request);
}

// Fields set on every response of the public port, files and plain texts alike.
template <typename Response>
static void commonFields(Response& response)
{
    response.set(http::field::server, ServerName);
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Referrer-Policy", "no-referrer");
}

void HttpSession::serve(const Request& request)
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
    // The operator's pages are served on the operator's port alone.
    const std::string_view path = PathOf(request.target());
    // /metrics and /healthz are never looked up, so they give 404 here. The lookup gets the whole
    // target, query string included, while this check uses only the path.
    const SiteFile* file = path == "/metrics" || path == "/healthz"
                               ? nullptr
                               : m_core->site.find(std::string_view(request.target().data(),
                                                                    request.target().size()));
    if (file == nullptr) {
        answer(http::status::not_found, "Not found.\n", version, keepAlive);
        return;
    }
    // The gzipped copy is sent only when one exists and the client takes gzip; each copy has its
    // own entity tag, so If-None-Match is checked against the copy that would be sent.
    const bool gzip = !file->gzipped.empty() && acceptsGzip(request[http::field::accept_encoding]);
    const std::string& etag = gzip ? file->gzipEtag : file->etag;
    const std::string& body = gzip ? file->gzipped : file->body;
    const bool unchanged = matchesEtag(request[http::field::if_none_match], etag);

    // m_file holds the response until the write completes; its body is a span over the site file's
    // own string, not a copy, so the file must outlive the write.
    auto& response = m_file.emplace(unchanged ? http::status::not_modified : http::status::ok, version);
    commonFields(response);
    response.set(http::field::etag, etag);
    // Every visit asks again, and an unchanged file costs a 304 without
    // a body; a changed build is seen at once.
    response.set(http::field::cache_control, "no-cache");
    response.set(http::field::vary, "Accept-Encoding");
    // A 304 carries no Content-Type or Content-Encoding; ETag, Cache-Control and Vary go out
    // either way.
    if (!unchanged) {
        response.set(http::field::content_type, std::string(file->type));
        if (gzip) {
            response.set(http::field::content_encoding, "gzip");
        }
    }
    // Only HTML pages get the content security policy and the refusal to be framed; the first nine
    // characters of the type decide.
    if (file->type.substr(0, 9) == "text/html") {
        response.set("Content-Security-Policy", ContentSecurityPolicy);
        response.set("X-Frame-Options", "DENY");
    }
    response.keep_alive(keepAlive);
    // prepare_payload is skipped for 304 and for HEAD. For HEAD, Content-Length is set to the size
    // of the body a GET would receive.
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

// Plain-text answers go through m_text, and the same onWrite handler decides whether to close.
void HttpSession::answer(http::status status, const char* text, unsigned version, bool keepAlive)
{
    auto& response = m_text.emplace(status, version);
    commonFields(response);
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = text;
    response.keep_alive(keepAlive);
    response.prepare_payload();
    writeText();
}

void HttpSession::writeText()
{
    // Whether to close is read from the response, which took the keep-alive its caller passed.
    const bool close = !m_text->keep_alive();
    m_stream.expires_after(NetworkTimes::HttpTimeout);
    http::async_write(m_stream, *m_text,
                      beast::bind_front_handler(&HttpSession::onWrite, shared_from_this(), close));
}

// On a write error the session just ends; the socket closes when it is destroyed. Otherwise both
// responses are dropped and the same connection reads its next request.
void HttpSession::onWrite(bool close, beast::error_code ec, std::size_t)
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

// Only the sending side is shut down, which tells the client the answer is complete; the error is
// ignored because the session ends either way.
void HttpSession::shutdown()
{
    beast::error_code ignored;
    m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}
