// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QTimer>
#include <QUrl>
#if TUMBLEVALE_QT_WEBSOCKETS
#include <QWebSocket>
#endif

#include "ui/WebSocketClient.h"

#include <string>

// The desktop game's connection to an online game's server: one WebSocket
// (Qt WebSockets', or the game's own client on Qt Network in a build without
// it) that carries text frames both ways, opened again by itself after every
// loss with a pause that doubles from FirstPause up to LongestPause and
// starts over once the caller says a connection served (settled()): a
// server that opens connections but cannot serve them yet is not flooded.
// It knows nothing of the messages; the window's online session reads and
// writes them.
class OnlineConnection : public QObject
{
    Q_OBJECT
public:
    static constexpr int FirstPause = 500;
    static constexpr int LongestPause = 16000;
    // How long an opening may take before it counts as failed.
    static constexpr int OpeningTimeout = 10000;

#if TUMBLEVALE_QT_WEBSOCKETS
    using Socket = QWebSocket;
#else
    using Socket = WebSocketClient;
#endif

    explicit OnlineConnection(const QUrl& url, QObject* parent = nullptr);
    ~OnlineConnection() override;

    // The first attempt; the later ones follow by themselves.
    void open();
    // Sends one text frame; nothing while no connection is open.
    void send(const std::string& text);
    // The open connection served what it was opened for: the pauses start
    // over from FirstPause.
    void settled() { m_pause = FirstPause; }
    // The server asked to be tried again later: the connection is closed
    // (soon, not within this call) and reported lost, and the next attempt
    // follows after the next pause.
    void retryLater();
    // Replaces the connection (open or being opened) by one to url at once,
    // with no pause and no loss reported. Every later attempt goes to url.
    void reopen(const QUrl& url);
    bool isOpen() const { return m_open; }
    const QUrl& url() const { return m_url; }
    // Whether wss:// servers can be reached: a build of Qt without TLS, or a
    // machine without the TLS library Qt uses, reaches ws:// servers only.
    static bool canOpenSecure() { return WebSocketClient::canOpenSecure(); }

signals:
    void opened();
    void received(const std::string& text);
    // The connection closed, or an attempt failed; wasOpen tells which. The
    // next attempt follows after pause milliseconds.
    void lost(bool wasOpen, int pause);

private:
    void attempt();
    void onStateChanged(QAbstractSocket::SocketState state);
    void reportLoss();

    QUrl m_url;
    Socket m_socket;
    QTimer m_retry;
    QTimer m_openingTimeout;
    int m_pause = FirstPause;
    bool m_open = false;
    // An attempt is under way or its connection open.
    bool m_attempting = false;
    // The socket has left its unconnected state in this attempt.
    bool m_socketActive = false;
    bool m_closing = false;
};
