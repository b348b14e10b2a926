// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/AdminSession.h"

#include "online/Protocol.h"
#include "server/RoomService.h"

#include <charconv>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// The shortest text that reads back as the same value; fixed where asked,
// as a bucket's bound is written (0.0005, not 5e-04).
std::string number(double value, bool fixed = false)
{
    // to_chars writes no terminating null, so the text is cut at result.ptr, the end of what it
    // wrote; with no precision given it writes the shortest form that reads back as the same
    // double, in either notation.
    char text[64];
    const auto result = fixed ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
                              : std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Writes the two header lines that come before a family's samples; family(out, "rooms", "gauge",
// "Rooms open.") appends "# HELP tumblevale_rooms Rooms open." and "# TYPE tumblevale_rooms
// gauge", each ending in a newline.
void family(std::string& out, const char* name, const char* type, const char* help)
{
    out += "# HELP tumblevale_";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE tumblevale_";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// One sample line: the prefixed name, then the labels already wrapped in braces (or nothing), a
// space and the value; sample(out, "rooms", {}, "3") appends "tumblevale_rooms 3" and a newline.
void sample(std::string& out, const char* name, const std::string& labels, const std::string& value)
{
    out += "tumblevale_";
    out += name;
    out += labels;
    out += ' ';
    out += value;
    out += '\n';
}

// The label values of connections_closed_total, one per ClosedBy cause and in its order; the
// static_assert stops the build when a cause is added or removed without its name here.
constexpr const char* ClosedByNames[] = {"slow-reader", "rate-limit", "address-limit", "too-large"};
static_assert(std::size(ClosedByNames) == static_cast<std::size_t>(ClosedBy::Count));

} // namespace

std::string MetricsText(const RoomService& service, std::size_t connections)
{
    const ServerMetrics& metrics = service.metrics();
    std::string out;
    // Reserved so that appending every family and sample seldom has to grow the string.
    out.reserve(4096);
    family(out, "rooms", "gauge", "Rooms open.");
    sample(out, "rooms", {}, std::to_string(service.roomCount()));
    family(out, "connections", "gauge", "Connections open on the public port, the site's and the game's.");
    sample(out, "connections", {}, std::to_string(connections));
    family(out, "moves_total", "counter", "Moves carried out.");
    sample(out, "moves_total", {}, std::to_string(metrics.moves));
    family(out, "refusals_total", "counter", "Client messages refused, by reason.");
    // The loop starts at index 1, so reason 0 never gets a sample; each other reason gets one line
    // labelled with its ReasonCode text.
    for (std::size_t i = 1; i < ServerMetrics::ReasonCount; ++i) {
        sample(out, "refusals_total",
               "{reason=\"" + std::string(ReasonCode(static_cast<Reason>(i))) + "\"}",
               std::to_string(metrics.refusals[i]));
    }
    family(out, "connections_closed_total", "counter",
           "Connections the server closed on its own, by cause.");
    // The label of each count is the name at the same index in ClosedByNames.
    for (std::size_t i = 0; i < metrics.closed.size(); ++i) {
        sample(out, "connections_closed_total", std::string("{by=\"") + ClosedByNames[i] + "\"}",
               std::to_string(metrics.closed[i]));
    }
    family(out, "commits_total", "counter", "Store transactions committed.");
    sample(out, "commits_total", {}, std::to_string(metrics.commits));
    family(out, "commit_failures_total", "counter", "Store transactions that failed.");
    sample(out, "commit_failures_total", {}, std::to_string(metrics.commitFailures));
    family(out, "room_claims_total", "counter", "Rooms asked of a shared store, to be served here.");
    sample(out, "room_claims_total", {}, std::to_string(metrics.claims));
    family(out, "room_hand_overs_total", "counter",
           "Rooms whose connections were closed because another server had a player for them.");
    sample(out, "room_hand_overs_total", {}, std::to_string(metrics.handOvers));
    family(out, "commit_seconds", "histogram",
           "Seconds from handing a batch of changes to the store to its commit.");
    const LatencyHistogram& histogram = metrics.commitSeconds;
    // The loop runs once more than there are bounds; the extra pass writes the +Inf bucket that
    // the histogram format requires. Finite bounds are written fixed, so a label reads le="0.0005"
    // and never in exponent form.
    for (std::size_t bucket = 0; bucket <= LatencyHistogram::Bounds.size(); ++bucket) {
        const std::string bound =
            bucket < LatencyHistogram::Bounds.size() ? number(LatencyHistogram::Bounds[bucket], true) : "+Inf";
        sample(out, "commit_seconds_bucket", "{le=\"" + bound + "\"}",
               std::to_string(histogram.cumulative(bucket)));
    }
    // The sum is written in the shortest form and the count as an integer; both follow the
    // buckets.
    sample(out, "commit_seconds_sum", {}, number(histogram.sum()));
    sample(out, "commit_seconds_count", {}, std::to_string(histogram.count()));
    return out;
}

AdminSession::AdminSession(tcp::socket&& socket, std::shared_ptr<NetworkServer::Core> core)
    : m_stream(std::move(socket)), m_core(std::move(core))
{
    // The core counts open operator connections; the destructor takes it back. The handlers hold
    // shared_from_this, so the count falls only when the last pending operation has returned.
    ++m_core->adminConnections;
}

AdminSession::~AdminSession()
{
    --m_core->adminConnections;
}

void AdminSession::read()
{
    // A fresh parser for each request, since a parser reads one message. The body limit of 0 makes
    // the read fail for any request that carries a body. The timer bounds how long a client may
    // take to send its header.
    m_parser.emplace();
    m_parser->header_limit(MaxHeaderBytes);
    m_parser->body_limit(0);
    m_stream.expires_after(NetworkTimes::HttpTimeout);
    http::async_read(m_stream, m_buffer, *m_parser,
                     beast::bind_front_handler(&AdminSession::onRead, shared_from_this()));
}

void AdminSession::onRead(beast::error_code ec, std::size_t)
{
    // Any read error, the timeout and a closed connection included, ends the session without an
    // answer; no further operation holds the session, so it is destroyed.
    if (ec) {
        return;
    }
    const auto& request = m_parser->get();
    const std::string_view path = PathOf(request.target());
    // HEAD is built exactly as GET would be; its body is cleared only after prepare_payload, so
    // Content-Length still gives the size of the GET body.
    const bool head = request.method() == http::verb::head;
    auto& response = m_response.emplace(http::status::ok, request.version());
    response.set(http::field::server, ServerName);
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    // Every other method gets 405 with an Allow header, whatever the path.
    if (request.method() != http::verb::get && !head) {
        response.result(http::status::method_not_allowed);
        response.set(http::field::allow, "GET, HEAD");
        response.body() = "Only GET and HEAD are served.\n";
    } else if (path == "/healthz") {
        const bool healthy = m_core->healthy();
        response.result(healthy ? http::status::ok : http::status::service_unavailable);
        response.body() = healthy ? "ok\n" : "unavailable\n";
    } else if (path == "/metrics") {
        // The exposition format version goes into Content-Type; the connection count passed is the
        // core's public count, not adminConnections.
        response.set(http::field::content_type, "text/plain; version=0.0.4; charset=utf-8");
        response.body() = MetricsText(m_core->service, m_core->connections);
    } else {
        response.result(http::status::not_found);
        response.body() = "Not found.\n";
    }
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    if (head) {
        response.body().clear();
    }
    // The response lives in m_response because async_write reads it until onWrite runs; close
    // follows the keep-alive the request asked for.
    const bool close = !response.keep_alive();
    m_stream.expires_after(NetworkTimes::HttpTimeout);
    http::async_write(m_stream, response,
                      beast::bind_front_handler(&AdminSession::onWrite, shared_from_this(), close));
}

void AdminSession::onWrite(bool close, beast::error_code ec, std::size_t)
{
    if (ec) {
        return;
    }
    // Only the sending side is shut down; the socket itself closes when the session is destroyed
    // after this handler returns.
    if (close) {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
    }
    // The response is dropped before the next read; m_buffer keeps any bytes of a following
    // request that arrived with this one.
    m_response.reset();
    read();
}
