// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <cstdint>

class QTcpSocket;

// The client side of a WebSocket (RFC 6455) written on Qt Network alone, for
// builds of the game where Qt WebSockets is not to be had (the Windows cross
// build). It speaks what a room's connection needs and no more: the opening
// handshake, text messages both ways (a server's may come in fragments),
// answers to pings, and the closing handshake when the server starts it.
// No extension is offered, so a frame with a reserved bit set is an error.
// Its interface is the part of QWebSocket that OnlineConnection uses, with
// the same signals in the same order: ConnectingState when an opening
// starts, ConnectedState and connected() once the server accepted the
// handshake, UnconnectedState when the connection is gone, however it ended.
// Any breach of the protocol by the server ends the connection.
class WebSocketClient : public QObject
{
    Q_OBJECT
public:
    // The longest message taken from a server, in bytes; a longer one ends
    // the connection rather than fill the memory.
    static constexpr qint64 MaxMessageSize = 4 * 1024 * 1024;
    // The longest response to the opening handshake, in bytes.
    static constexpr int MaxHandshakeResponse = 16 * 1024;
    // How long the server has to end the TCP connection after the closing
    // handshake before it is cut.
    static constexpr int ClosingTimeout = 5000;

    explicit WebSocketClient(QObject* parent = nullptr);
    ~WebSocketClient() override;

    // Opens a connection to a ws:// (or, where this build has TLS, wss://)
    // URL; one still open is cut first. A URL of another scheme, or wss://
    // without TLS, fails as an unreachable server does.
    void open(const QUrl& url);
    // Sends one text message in a single masked frame; returns the bytes of
    // text sent, 0 while no connection is open.
    qint64 sendTextMessage(const QString& text);
    // Cuts the connection at once, without a closing handshake.
    void abort();
    QAbstractSocket::SocketState state() const { return m_state; }

    // Whether this build can open wss:// connections on this machine.
    static bool canOpenSecure();

signals:
    void connected();
    void textMessageReceived(const QString& text);
    void stateChanged(QAbstractSocket::SocketState state);

private:
    enum Opcode : std::uint8_t {
        Continuation = 0x0,
        Text = 0x1,
        Binary = 0x2,
        Close = 0x8,
        Ping = 0x9,
        Pong = 0xA,
    };

    void setState(QAbstractSocket::SocketState state);
    void onSocketConnected();
    void onReadyRead();
    // Reads the server's answer to the opening handshake from m_buffer;
    // false when it is still incomplete or was refused (then the connection
    // is already cut).
    bool readHandshakeResponse();
    // Reads every whole frame in m_buffer; false once the connection ended.
    bool readFrames();
    // Handles one whole frame; false once the connection ended.
    bool handleFrame(bool final, std::uint8_t opcode, const QByteArray& payload);
    void sendFrame(std::uint8_t opcode, const QByteArray& payload);
    // Ends the connection after a breach of the protocol: the close code is
    // sent when the connection is open, then the socket is cut.
    void fail(quint16 code);
    // Lets go of the socket (deleted later, since it may be the sender of the
    // signal being handled) and reports the unconnected state.
    void dropSocket();

    QTcpSocket* m_socket = nullptr;
    QAbstractSocket::SocketState m_state = QAbstractSocket::UnconnectedState;
    QUrl m_url;
    QByteArray m_key;
    QByteArray m_buffer;
    // The message whose fragments are arriving, and its kind (Text or
    // Binary); m_messageOpcode is Continuation while none is.
    QByteArray m_message;
    std::uint8_t m_messageOpcode = Continuation;
    bool m_handshakeDone = false;
    bool m_closeSent = false;
    QTimer m_closingTimer;
    // Counts the connections opened and cut, so that code running after a
    // signal can tell that a slot cut or replaced the connection.
    std::uint64_t m_generation = 0;
};
