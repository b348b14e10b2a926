// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "server/NetworkCore.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <memory>
#include <optional>
#include <string>

// One HTTP connection on the public port: requests for the site's files,
// one after another, until it asks for the WebSocket at /play, which a
// WebSocketSession then takes over. The client's address is decided here:
// from the peer at once, or from a trusted proxy's header with each request.
class HttpSession : public std::enable_shared_from_this<HttpSession>
{
public:
    HttpSession(boost::asio::ip::tcp::socket&& socket, std::shared_ptr<NetworkServer::Core> core,
                std::unique_ptr<ConnectionSlot> slot, std::string peer);

    void run() { read(); }

private:
    using Request = boost::beast::http::request<boost::beast::http::empty_body>;

    void read();
    void onRead(boost::beast::error_code ec, std::size_t);
    void serve(const Request& request);
    void answer(boost::beast::http::status status, const char* text, unsigned version, bool keepAlive);
    void writeText();
    void onWrite(bool close, boost::beast::error_code ec, std::size_t);
    void shutdown();

    boost::beast::tcp_stream m_stream;
    std::shared_ptr<NetworkServer::Core> m_core;
    std::unique_ptr<ConnectionSlot> m_slot;
    std::string m_peer;
    boost::beast::flat_buffer m_buffer{MaxHeaderBytes};
    std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> m_parser;
    std::optional<boost::beast::http::response<boost::beast::http::span_body<const char>>> m_file;
    std::optional<boost::beast::http::response<boost::beast::http::string_body>> m_text;
};
