// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/WebSocketSession.h"

#include "server/Log.h"
#include "online/Protocol.h"

#include <boost/asio/post.hpp>

#include <algorithm>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// The queue is long at this many frames or bytes: nothing more is read from
// the client until it is short again, at the low marks. A page receives one
// frame per move of anybody at its table, so a reading page never comes
// near these.
constexpr std::size_t QueueHighFrames = 32;
constexpr std::size_t QueueHighBytes = 64 * 1024;
constexpr std::size_t QueueLowFrames = 8;
constexpr std::size_t QueueLowBytes = 16 * 1024;
// A queue that got long and is not short again after this time, or that
// would grow past the hard caps, belongs to a client that stopped reading: it is closed. A page that comes
// back reconnects and is sent its room's state afresh.
constexpr auto StalledReaderTime = 10s;
constexpr std::size_t QueueHardFrames = 256;
constexpr std::size_t QueueHardBytes = 1024 * 1024;
// A client over the rate limit is told so once; more than this many further
// messages over the limit within the grace period close it.
constexpr auto RateLimitGrace = 2s;
constexpr int OverLimitTolerance = 3;
// A closing handshake the client does not complete within this time ends
// without it.
constexpr auto CloseTime = 5s;

} // namespace

WebSocketSession::WebSocketSession(tcp::socket&& socket, std::shared_ptr<NetworkServer::Core> core,
                                   std::unique_ptr<ConnectionSlot> slot)
    : m_ws(std::move(socket)), m_core(std::move(core)), m_slot(std::move(slot)),
      m_buffer(MaxFrameBytes + 1), m_stallTimer(m_ws.get_executor()),
      m_closeTimer(m_ws.get_executor()), m_tokens(m_core->limits.burst),
      m_refilled(std::chrono::steady_clock::now())
{
    setAddress(m_slot->address());
}

WebSocketSession::~WebSocketSession()
{
    m_core->service.forget(*this);
    if (LogEnabled(LogLevel::Debug)) {
        LogDebug("connection " + address() + " closed");
    }
}

void WebSocketSession::run(http::request<http::empty_body> request)
{
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = NetworkTimes::HttpTimeout;
    timeout.idle_timeout = NetworkTimes::WebSocketIdle;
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

void WebSocketSession::send(std::shared_ptr<const std::string> text)
{
    if (m_closing) {
        return;
    }
    if (m_queue.size() >= QueueHardFrames || m_queuedBytes + text->size() > QueueHardBytes) {
        closeSlowReader();
        return;
    }
    m_queuedBytes += text->size();
    m_queue.push_back(std::move(text));
    if (!m_writing) {
        write();
    }
    watchQueue();
}

void WebSocketSession::close(websocket::close_code code)
{
    if (m_closing) {
        return;
    }
    m_closing = true;
    m_closeCode = code;
    m_stallTimer.cancel();
    m_closeTimer.expires_after(CloseTime);
    m_closeTimer.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec) {
            self->abort();
        }
    });
    if (!m_writing) {
        closeHandshake();
    }
}

void WebSocketSession::onAccept(beast::error_code ec)
{
    if (ec) {
        return;
    }
    switch (m_slot->refusal()) {
    case Refusal::None:
        if (LogEnabled(LogLevel::Debug)) {
            LogDebug("connection " + address() + " opened");
        }
        read();
        return;
    case Refusal::AddressLimit:
        ++m_core->service.metrics().closed[static_cast<std::size_t>(ClosedBy::AddressLimit)];
        m_core->noteAddressRefusal(address());
        break;
    case Refusal::ServerFull:
        break;
    }
    m_core->service.refuse(*this, Reason::ServerFull);
    close();
}

void WebSocketSession::read()
{
    const std::size_t room = MaxFrameBytes + 1 - std::min(m_buffer.size(), MaxFrameBytes + 1);
    m_ws.async_read_some(m_buffer, std::max<std::size_t>(room, 1),
                         beast::bind_front_handler(&WebSocketSession::onRead, shared_from_this()));
}

void WebSocketSession::onRead(beast::error_code ec, std::size_t)
{
    if (ec) {
        m_core->service.disconnected(*this);
        return;
    }
    if (m_closing) {
        return;
    }
    if (m_buffer.size() > MaxFrameBytes) {
        // The refusal goes out, then the closing handshake, which reads and
        // drops the rest of the frame (for at most the handshake's time), so
        // that the client is not reset before it has read why.
        m_buffer.consume(m_buffer.size());
        ++m_core->service.metrics().closed[static_cast<std::size_t>(ClosedBy::TooLarge)];
        LogWarn("connection " + address() + " closed: it sent a frame over " +
                std::to_string(MaxFrameBytes) + " bytes");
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
        if (!overRateLimit()) {
            return;
        }
    } else if (!m_ws.got_text()) {
        m_core->service.refuse(*this, Reason::BadMessage);
    } else {
        m_core->service.receive(*this, text);
    }
    if (m_closing) {
        return;
    }
    if (queueLong()) {
        m_readPaused = true;
        return;
    }
    read();
}

// The token bucket: one token per message, refilled at the rate up to the
// burst.
bool WebSocketSession::takeToken()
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

bool WebSocketSession::overRateLimit()
{
    const auto now = std::chrono::steady_clock::now();
    if (m_overLimit == 0 || now - m_overLimitSince > RateLimitGrace) {
        // The first of a grace period is answered; the rest are not, since a
        // flood that is answered message by message only grows its own queue.
        m_overLimitSince = now;
        m_overLimit = 1;
        m_core->service.refuse(*this, Reason::RateLimited);
        return true;
    }
    if (++m_overLimit <= OverLimitTolerance) {
        return true;
    }
    ++m_core->service.metrics().closed[static_cast<std::size_t>(ClosedBy::RateLimit)];
    LogWarn("connection " + address() + " closed: it kept sending over the rate limit");
    m_core->service.disconnected(*this);
    close(websocket::close_code::policy_error);
    return false;
}

void WebSocketSession::write()
{
    m_writing = true;
    m_ws.text(true);
    m_ws.async_write(asio::buffer(*m_queue.front()),
                     beast::bind_front_handler(&WebSocketSession::onWrite, shared_from_this()));
}

void WebSocketSession::onWrite(beast::error_code ec, std::size_t)
{
    // Only here does a frame leave the queue: its write is over.
    m_writing = false;
    m_queuedBytes -= m_queue.front()->size();
    m_queue.pop_front();
    if (ec || m_aborted) {
        if (!m_aborted) {
            abort();
        }
        // No write is pending now, so the rest can go.
        m_queue.clear();
        m_queuedBytes = 0;
        return;
    }
    if (!m_queue.empty()) {
        write();
    } else if (m_closing) {
        closeHandshake();
        return;
    }
    if (queueShort()) {
        if (m_stallWatched) {
            m_stallWatched = false;
            m_stallTimer.cancel();
        }
        if (m_readPaused && !m_closing) {
            m_readPaused = false;
            read();
        }
    }
}

void WebSocketSession::closeHandshake()
{
    if (m_aborted) {
        return;
    }
    m_ws.async_close(m_closeCode, [self = shared_from_this()](beast::error_code) {
        self->m_closeTimer.cancel();
    });
}

void WebSocketSession::abort()
{
    if (m_aborted) {
        return;
    }
    m_aborted = true;
    m_closing = true;
    m_stallTimer.cancel();
    m_closeTimer.cancel();
    // The queue stays as it is: a pending write may be using its front, and
    // its completion (with an error now) empties it.
    beast::error_code ignored;
    beast::get_lowest_layer(m_ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(m_ws).cancel();
    // The seat is let go of after the handler that got here, which may be the
    // room's broadcast to every seat: the others then get the state that
    // shows the seat missing after the one they are being sent.
    asio::post(m_ws.get_executor(), [self = shared_from_this()] {
        self->m_core->service.disconnected(*self);
    });
}

void WebSocketSession::closeSlowReader()
{
    if (m_aborted) {
        return;
    }
    ++m_core->service.metrics().closed[static_cast<std::size_t>(ClosedBy::SlowReader)];
    LogWarn("connection " + address() + " closed: stopped reading");
    abort();
}

bool WebSocketSession::queueLong() const
{
    return m_queue.size() >= QueueHighFrames || m_queuedBytes >= QueueHighBytes;
}

bool WebSocketSession::queueShort() const
{
    return m_queue.size() <= QueueLowFrames && m_queuedBytes <= QueueLowBytes;
}

void WebSocketSession::watchQueue()
{
    if (m_stallWatched || m_closing || !queueLong()) {
        return;
    }
    m_stallWatched = true;
    m_stallTimer.expires_after(StalledReaderTime);
    m_stallTimer.async_wait([self = shared_from_this()](beast::error_code ec) {
        // Cancelled when the queue got short again, or the connection closes.
        if (ec || self->m_closing) {
            return;
        }
        self->m_stallWatched = false;
        self->closeSlowReader();
    });
}
