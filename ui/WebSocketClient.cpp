// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/WebSocketClient.h"

#include <QCryptographicHash>
#include <QList>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTcpSocket>
#if QT_CONFIG(ssl)
#include <QSslSocket>
#endif

namespace {

// The close codes this client sends (RFC 6455, section 7.4.1).
constexpr quint16 ProtocolError = 1002;
constexpr quint16 InvalidPayload = 1007;
constexpr quint16 MessageTooBig = 1009;

// The string the server appends to the client's key before it hashes it.
constexpr char AcceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Each byte is drawn from the system generator in 0 to 255. open takes 16 bytes for the key, which
// is 24 Base64 characters, and sendFrame takes 4 for each mask.
QByteArray RandomBytes(int count)
{
    QByteArray bytes(count, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(QRandomGenerator::system()->bounded(256));
    }
    return bytes;
}

// The value of a header field of an HTTP response's head, without the white
// space around it; empty when the field is missing.
QByteArray HeaderValue(const QList<QByteArray>& lines, const QByteArray& name)
{
    // The lines still end in '\r' after the split on '\n', and trimming drops it. The first line
    // whose name matches wins. colon > 0 passes over lines with nothing before the colon.
    for (const QByteArray& line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            return line.mid(colon + 1).trimmed();
        }
    }
    return {};
}

// Whether a comma-separated header value holds the token, in any case.
bool HasToken(const QByteArray& value, const QByteArray& token)
{
    // For example, "keep-alive, Upgrade" holds the token "upgrade".
    for (const QByteArray& part : value.split(',')) {
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

WebSocketClient::WebSocketClient(QObject* parent) : QObject(parent)
{
    // When the timer runs out, abort cuts a connection that the server left open after the closing
    // handshake.
    m_closingTimer.setSingleShot(true);
    connect(&m_closingTimer, &QTimer::timeout, this, &WebSocketClient::abort);
}

WebSocketClient::~WebSocketClient()
{
    // The socket is disconnected first so that the signals of its abort no longer reach dropSocket
    // while this object is being destroyed.
    if (m_socket != nullptr) {
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
    }
}

bool WebSocketClient::canOpenSecure()
{
#if QT_CONFIG(ssl)
    // This is checked at run time, since the TLS library may be missing on the machine even when
    // the build has TLS.
    return QSslSocket::supportsSsl();
#else
    return false;
#endif
}

void WebSocketClient::open(const QUrl& url)
{
    // abort leaves m_socket null, and the checks below rely on that. The increment then makes
    // queued callbacks of any earlier opening see a different generation.
    abort();
    ++m_generation;
    m_url = url;
    m_buffer.clear();
    m_message.clear();
    m_messageOpcode = Continuation;
    m_handshakeDone = false;
    m_closeSent = false;
    m_key = RandomBytes(16).toBase64();

    const QString scheme = url.scheme().toLower();
    const bool secure = scheme == QLatin1String("wss");
#if QT_CONFIG(ssl)
    if (secure && QSslSocket::supportsSsl()) {
        m_socket = new QSslSocket(this);
    }
#endif
    if (m_socket == nullptr && scheme == QLatin1String("ws")) {
        m_socket = new QTcpSocket(this);
    }
    setState(QAbstractSocket::ConnectingState);
    if (m_socket == nullptr || url.host().isEmpty()) {
        // Reported once the caller is back in the event loop, as a socket
        // reports a server it cannot reach.
        const std::uint64_t generation = m_generation;
        QTimer::singleShot(0, this, [this, generation] {
            // If open or abort ran again before this timer fires, the generation or the state has
            // changed and the late report is dropped.
            if (generation == m_generation && m_state == QAbstractSocket::ConnectingState) {
                dropSocket();
            }
        });
        return;
    }
    connect(m_socket, &QTcpSocket::readyRead, this, &WebSocketClient::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &WebSocketClient::dropSocket);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &WebSocketClient::dropSocket);
    const quint16 port = static_cast<quint16>(url.port(secure ? 443 : 80));
#if QT_CONFIG(ssl)
    if (auto* tls = qobject_cast<QSslSocket*>(m_socket)) {
        // For TLS the request is written on encrypted, not on connected, so it never goes out
        // before encryption is set up.
        connect(tls, &QSslSocket::encrypted, this, &WebSocketClient::onSocketConnected);
        tls->connectToHostEncrypted(url.host(), port);
        return;
    }
#endif
    connect(m_socket, &QTcpSocket::connected, this, &WebSocketClient::onSocketConnected);
    m_socket->connectToHost(url.host(), port);
}

qint64 WebSocketClient::sendTextMessage(const QString& text)
{
    // Once a Close frame has gone out, no data frame may follow it.
    if (m_state != QAbstractSocket::ConnectedState || m_closeSent) {
        return 0;
    }
    const QByteArray payload = text.toUtf8();
    sendFrame(Text, payload);
    // The count is in UTF-8 bytes, so "é" returns 2.
    return payload.size();
}

void WebSocketClient::abort()
{
    if (m_socket != nullptr) {
        m_socket->abort();
    }
    // This runs even when the socket's own signal already called dropSocket. A second call finds
    // m_socket null and the state unconnected, so it only clears the buffers.
    dropSocket();
}

void WebSocketClient::setState(QAbstractSocket::SocketState state)
{
    if (m_state != state) {
        m_state = state;
        emit stateChanged(state);
    }
}

void WebSocketClient::dropSocket()
{
    m_closingTimer.stop();
    if (m_socket != nullptr) {
        m_socket->disconnect(this);
        m_socket->deleteLater();
        m_socket = nullptr;
        // The generation moves only when a socket was actually let go of.
        ++m_generation;
    }
    m_buffer.clear();
    m_message.clear();
    setState(QAbstractSocket::UnconnectedState);
}

void WebSocketClient::onSocketConnected()
{
    // The path and query of the URL as they are, or "/" for none.
    QByteArray target = m_url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) {
        target = "/";
    }
    if (m_url.hasQuery()) {
        target += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();
    }
    QByteArray host = m_url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) {
        host = '[' + host + ']';
    }
    if (m_url.port() != -1) {
        host += ':' + QByteArray::number(m_url.port());
    }
    m_socket->write("GET " + target + " HTTP/1.1\r\nHost: " + host +
                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + m_key +
                    "\r\nSec-WebSocket-Version: 13\r\n\r\n");
}

void WebSocketClient::onReadyRead()
{
    if (m_socket == nullptr) {
        return;
    }
    m_buffer += m_socket->readAll();
    if (!m_handshakeDone && !readHandshakeResponse()) {
        return;
    }
    readFrames();
}

bool WebSocketClient::readHandshakeResponse()
{
    const qsizetype end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        // Until the blank line that ends the head arrives, bytes keep accumulating, but only up to
        // MaxHandshakeResponse.
        if (m_buffer.size() > MaxHandshakeResponse) {
            abort();
        }
        return false;
    }
    const QList<QByteArray> lines = m_buffer.left(end).split('\n');
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    // The expected value is the SHA-1 hash of the key joined with AcceptGuid, encoded in Base64.
    const QByteArray expectedAccept =
        QCryptographicHash::hash(m_key + AcceptGuid, QCryptographicHash::Sha1).toBase64();
    // Only "101" with the upgrade to WebSocket and the answer to this very
    // key opens the connection; a server that offers an extension or a
    // subprotocol that was not asked for is not spoken to.
    if (status.size() < 2 || !status[0].startsWith("HTTP/1.1") || status[1] != "101" ||
        HeaderValue(lines, "Upgrade").compare("websocket", Qt::CaseInsensitive) != 0 ||
        !HasToken(HeaderValue(lines, "Connection"), "upgrade") ||
        HeaderValue(lines, "Sec-WebSocket-Accept") != expectedAccept ||
        !HeaderValue(lines, "Sec-WebSocket-Extensions").isEmpty() ||
        !HeaderValue(lines, "Sec-WebSocket-Protocol").isEmpty()) {
        abort();
        return false;
    }
    // This removes the head and the four bytes of "\r\n\r\n". Frame bytes that arrived in the same
    // read stay in the buffer for readFrames.
    m_buffer.remove(0, end + 4);
    m_handshakeDone = true;
    const std::uint64_t generation = m_generation;
    setState(QAbstractSocket::ConnectedState);
    // A slot on stateChanged may have cut or reopened the connection; if so, connected() is not
    // emitted.
    if (generation != m_generation) {
        return false;
    }
    emit connected();
    // A slot on connected() may also end the connection; returning false keeps onReadyRead from
    // reading frames that belong to a dead connection.
    return generation == m_generation;
}

bool WebSocketClient::readFrames()
{
    // The loop leaves only once m_socket is null, that is, after the connection ended while frames
    // were being handled.
    while (m_socket != nullptr) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(m_buffer.constData());
        const qsizetype available = m_buffer.size();
        if (available < 2) {
            return true;
        }
        // In the first byte, 0x80 is the final bit, 0x70 the reserved bits and 0x0F the opcode. In
        // the second byte, 0x80 is the mask bit and 0x7F the length.
        const bool final = (bytes[0] & 0x80) != 0;
        const std::uint8_t opcode = bytes[0] & 0x0F;
        const bool masked = (bytes[1] & 0x80) != 0;
        std::uint64_t length = bytes[1] & 0x7F;
        qsizetype header = 2;
        if ((bytes[0] & 0x70) != 0 || masked) {
            // Reserved bits belong to extensions, none of which was agreed;
            // a server never masks its frames.
            fail(ProtocolError);
            return false;
        }
        if (length == 126) {
            if (available < 4) {
                return true;
            }
            // For example, 0x81 0x7E 0x01 0x00 starts a final text frame of 256 bytes with a
            // 4-byte header.
            length = (std::uint64_t{bytes[2]} << 8) | bytes[3];
            header = 4;
        } else if (length == 127) {
            if (available < 10) {
                return true;
            }
            length = 0;
            // The 64-bit length is read as eight big-endian bytes.
            for (int i = 2; i < 10; ++i) {
                length = (length << 8) | bytes[i];
            }
            header = 10;
        }
        const bool control = (opcode & 0x8) != 0;
        // Control frames must be whole and carry at most 125 bytes.
        if (control && (!final || length > 125)) {
            fail(ProtocolError);
            return false;
        }
        // A frame that would make its message too long is refused before
        // any of it is kept.
        if (!control && length + static_cast<std::uint64_t>(m_message.size()) >
                            static_cast<std::uint64_t>(MaxMessageSize)) {
            fail(MessageTooBig);
            return false;
        }
        // By this point length is at most 125 for a control frame and at most MaxMessageSize for a
        // data frame, so it fits in qsizetype.
        if (available - header < static_cast<qsizetype>(length)) {
            return true;
        }
        const QByteArray payload = m_buffer.mid(header, static_cast<qsizetype>(length));
        // After the removal, the buffer starts at the next frame.
        m_buffer.remove(0, header + static_cast<qsizetype>(length));
        if (!handleFrame(final, opcode, payload)) {
            return false;
        }
    }
    return false;
}

bool WebSocketClient::handleFrame(bool final, std::uint8_t opcode, const QByteArray& payload)
{
    switch (opcode) {
    case Ping:
        if (!m_closeSent) {
            // A Pong carries the Ping's own payload. No Pong is sent after the Close frame.
            sendFrame(Pong, payload);
        }
        return true;
    case Pong:
        return true;
    case Close:
        // The server's closing handshake is answered with its own code, and
        // the server then ends the TCP connection; one that does not is cut
        // after a while.
        if (!m_closeSent) {
            // Only the first two bytes, the status code, are echoed back; a reason text is not.
            sendFrame(Close, payload.size() >= 2 ? payload.left(2) : QByteArray());
            m_closeSent = true;
        }
        setState(QAbstractSocket::ClosingState);
        if (m_socket != nullptr) {
            m_closingTimer.start(ClosingTimeout);
            m_socket->disconnectFromHost();
        }
        // Returning false stops readFrames, so no frame after the Close frame is handled.
        return false;
    case Text:
    case Binary:
        // A new Text or Binary frame while the fragments of another message are still arriving
        // breaks the protocol.
        if (m_messageOpcode != Continuation) {
            fail(ProtocolError);
            return false;
        }
        m_messageOpcode = opcode;
        m_message = payload;
        break;
    case Continuation:
        // A Continuation frame is only valid while a message is open.
        if (m_messageOpcode == Continuation) {
            fail(ProtocolError);
            return false;
        }
        m_message += payload;
        break;
    default:
        // Reserved opcodes 0x3 to 0x7 and 0xB to 0xF are refused.
        fail(ProtocolError);
        return false;
    }
    if (!final) {
        return true;
    }
    const std::uint8_t kind = m_messageOpcode;
    QByteArray message;
    // The swap leaves m_message empty for the next message.
    message.swap(m_message);
    m_messageOpcode = Continuation;
    if (kind != Text) {
        // The game's messages are text; a binary one means nothing to it.
        return true;
    }
    // The whole message is decoded at once, so a character whose bytes were split across fragments
    // is joined before decoding.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(message);
    if (decoder.hasError()) {
        fail(InvalidPayload);
        return false;
    }
    const std::uint64_t generation = m_generation;
    emit textMessageReceived(text);
    // A slot on textMessageReceived may have cut the connection; false then stops the reading.
    return generation == m_generation;
}

void WebSocketClient::sendFrame(std::uint8_t opcode, const QByteArray& payload)
{
    if (m_socket == nullptr) {
        return;
    }
    QByteArray frame;
    // The 14 bytes are the most a header can take: 1 opcode byte, 1 length byte, 8 extended-length
    // bytes and 4 mask bytes.
    frame.reserve(payload.size() + 14);
    frame += static_cast<char>(0x80 | opcode);
    const auto length = static_cast<std::uint64_t>(payload.size());
    // The 0x80 bit marks the frame as masked. For example, a 300-byte payload gives the bytes 0xFE
    // 0x01 0x2C after the opcode byte.
    if (length < 126) {
        frame += static_cast<char>(0x80 | length);
    } else if (length <= 0xFFFF) {
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>(length >> 8);
        frame += static_cast<char>(length & 0xFF);
    } else {
        frame += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame += static_cast<char>((length >> shift) & 0xFF);
        }
    }
    // Every frame of a client is masked with a key of its own.
    const QByteArray mask = RandomBytes(4);
    frame += mask;
    for (qsizetype i = 0; i < payload.size(); ++i) {
        // Byte i is XORed with mask byte i % 4.
        frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    }
    m_socket->write(frame);
}

void WebSocketClient::fail(quint16 code)
{
    // Before the handshake no frame may be sent, and a Close frame is sent at most once.
    if (m_handshakeDone && !m_closeSent && m_socket != nullptr) {
        QByteArray payload;
        // The code is written big-endian, so 1009 becomes 0x03 0xF1.
        payload += static_cast<char>(code >> 8);
        payload += static_cast<char>(code & 0xFF);
        sendFrame(Close, payload);
        m_closeSent = true;
        // The flush pushes the Close frame out before abort drops whatever is still unsent.
        m_socket->flush();
    }
    abort();
}
