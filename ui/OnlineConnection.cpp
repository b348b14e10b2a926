// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/OnlineConnection.h"

#include <algorithm>

OnlineConnection::OnlineConnection(const QUrl& url, QObject* parent) : QObject(parent), m_url(url)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &OnlineConnection::attempt);
    m_openingTimeout.setSingleShot(true);
    connect(&m_openingTimeout, &QTimer::timeout, this, [this] {
        if (m_socketActive) {
            m_socket.abort();
        } else {
            reportLoss();
        }
    });
    connect(&m_socket, &Socket::connected, this, [this] {
        m_openingTimeout.stop();
        m_open = true;
        emit opened();
    });
    connect(&m_socket, &Socket::textMessageReceived, this,
            [this](const QString& text) { emit received(text.toStdString()); });
    connect(&m_socket, &Socket::stateChanged, this, &OnlineConnection::onStateChanged);
}

OnlineConnection::~OnlineConnection()
{
    // The socket's last signals on the way out find no one to tell.
    m_closing = true;
    disconnect(&m_socket, nullptr, this, nullptr);
    m_socket.abort();
}

void OnlineConnection::open()
{
    if (!m_attempting && !m_open) {
        attempt();
    }
}

void OnlineConnection::send(const std::string& text)
{
    if (m_open && !text.empty()) {
        m_socket.sendTextMessage(QString::fromStdString(text));
    }
}

void OnlineConnection::retryLater()
{
    // Called while one of the socket's own signals is being delivered: the
    // socket is aborted from the event loop, and its end reported as any.
    QTimer::singleShot(0, this, [this] {
        if (m_attempting && m_socketActive) {
            m_socket.abort();
        }
    });
}

void OnlineConnection::reopen(const QUrl& url)
{
    m_url = url;
    // The attempt under way ends unseen: onStateChanged() ignores the
    // socket while no attempt is under way.
    m_attempting = false;
    m_socketActive = false;
    m_open = false;
    m_openingTimeout.stop();
    m_retry.stop();
    m_socket.abort();
    // The next attempt from the event loop, out of the socket's signal that
    // may have brought the caller here.
    m_attempting = true;
    m_retry.start(0);
}

void OnlineConnection::attempt()
{
    m_attempting = true;
    m_openingTimeout.start(OpeningTimeout);
    m_socket.open(m_url);
}

void OnlineConnection::onStateChanged(QAbstractSocket::SocketState state)
{
    if (m_closing || !m_attempting) {
        return;
    }
    if (state != QAbstractSocket::UnconnectedState) {
        m_socketActive = true;
        return;
    }
    // Opening a socket may first report the unconnected state it starts
    // from; only the end of an attempt under way is a loss.
    if (m_socketActive) {
        m_socketActive = false;
        reportLoss();
    }
}

void OnlineConnection::reportLoss()
{
    // One loss, however many ways the socket reports it; the next attempt
    // waits a pause that grows with every failure in a row.
    m_openingTimeout.stop();
    const bool wasOpen = m_open;
    m_open = false;
    m_attempting = false;
    const int pause = m_pause;
    m_pause = std::min(m_pause * 2, LongestPause);
    m_retry.start(pause);
    // The retry is set first, so whoever hears of the loss may still stop it
    // by deleting this connection.
    emit lost(wasOpen, pause);
}
