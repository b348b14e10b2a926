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

class RoomService;

// The server's figures in the Prometheus text format (version 0.0.4), every
// name prefixed tumblevale_; connections is how many are open.
std::string MetricsText(const RoomService& service, std::size_t connections);

// One HTTP connection on the operator's port: GET /healthz and GET /metrics,
// one request after another, and 404 for anything else. This port is not
// counted against the public limits; it has a small limit of its own.
class AdminSession : public std::enable_shared_from_this<AdminSession>
{
public:
    AdminSession(boost::asio::ip::tcp::socket&& socket, std::shared_ptr<NetworkServer::Core> core);
    ~AdminSession();

    void run() { read(); }

private:
    void read();
    void onRead(boost::beast::error_code ec, std::size_t);
    void onWrite(bool close, boost::beast::error_code ec, std::size_t);

    boost::beast::tcp_stream m_stream;
    std::shared_ptr<NetworkServer::Core> m_core;
    boost::beast::flat_buffer m_buffer{MaxHeaderBytes};
    std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> m_parser;
    std::optional<boost::beast::http::response<boost::beast::http::string_body>> m_response;
};
