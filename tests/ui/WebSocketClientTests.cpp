// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The game's own WebSocket client against a scripted server on 127.0.0.1
// that writes the bytes of each case itself: whole and fragmented messages,
// pings, the closing handshake, and every way a server can break the
// protocol or refuse the opening handshake.

#include "ui/WebSocketClient.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The bound that every WaitFor call uses by default. A test that waits for something that never
// comes fails after five seconds instead of hanging.
constexpr int WaitMilliseconds = 5000;

// A frame as a server writes it: unmasked, with the opcode and payload given
// and the first byte's other bits as the case asks.
QByteArray ServerFrame(std::uint8_t firstByte, const QByteArray& payload, bool masked = false)
{
    QByteArray frame;
    frame += static_cast<char>(firstByte);
    // The length takes one of three forms. Under 126, it sits in the second byte's low seven bits.
    // Up to 65535, that byte is 126 and two big-endian bytes follow. Beyond that, it is 127 and
    // eight bytes follow. For example, 300 bytes gives 126, 0x01, 0x2C, and 70000 gives 127 then
    // 00 00 00 00 00 01 11 70.
    const auto length = static_cast<std::uint64_t>(payload.size());
    // Setting the high bit of the second byte claims the frame is masked. A server must never send
    // that, so the masked case of the protocol test is built from this flag.
    const char maskBit = masked ? char(0x80) : char(0);
    if (length < 126) {
        frame += static_cast<char>(maskBit | static_cast<char>(length));
    } else if (length <= 0xFFFF) {
        frame += static_cast<char>(maskBit | 126);
        frame += static_cast<char>(length >> 8);
        frame += static_cast<char>(length & 0xFF);
    } else {
        frame += static_cast<char>(maskBit | 127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame += static_cast<char>((length >> shift) & 0xFF);
        }
    }
    // A masked frame carries four key bytes between the length and the payload. The payload is
    // appended exactly as given, without being transformed.
    if (masked) {
        frame += QByteArray(4, '\0');
    }
    return frame + payload;
}

QByteArray Text(const QByteArray& payload, bool final = true)
{
    // 0x81 is the final bit plus the text opcode 1. 0x01 is the same opcode without the final bit,
    // so Continuation frames must follow to finish the message.
    return ServerFrame(final ? 0x81 : 0x01, payload);
}

QByteArray Continuation(const QByteArray& payload, bool final)
{
    // Opcode 0 continues the message in progress, and 0x80 marks its last fragment.
    return ServerFrame(final ? 0x80 : 0x00, payload);
}

QByteArray CloseCode(quint16 code)
{
    // A close frame's payload opens with its status code in two big-endian bytes; for example,
    // 1001 becomes 0x03, 0xE9.
    QByteArray payload;
    payload += static_cast<char>(code >> 8);
    payload += static_cast<char>(code & 0xFF);
    return payload;
}

// A frame the client sent, unmasked, or nothing when the bytes hold no
// whole frame yet.
struct ClientFrame {
    // Holds the final bit, the reserved bits and the opcode together, as they arrive in the
    // frame's first byte.
    std::uint8_t firstByte = 0;
    bool masked = false;
    // The payload after unmasking, so tests compare it directly with the text that was sent.
    QByteArray payload;
};

bool TakeClientFrame(QByteArray& bytes, ClientFrame& frame)
{
    // When the buffer holds no whole frame, this returns false and leaves the bytes untouched, so
    // a later read can append the rest and try again.
    if (bytes.size() < 2) {
        return false;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    // The low seven bits give the length itself, or the marker 126 or 127 for a longer length
    // field that follows.
    std::uint64_t length = data[1] & 0x7F;
    qsizetype header = 2;
    if (length == 126) {
        if (bytes.size() < 4) {
            return false;
        }
        length = (std::uint64_t{data[2]} << 8) | data[3];
        header = 4;
    } else if (length == 127) {
        if (bytes.size() < 10) {
            return false;
        }
        length = 0;
        for (int i = 2; i < 10; ++i) {
            length = (length << 8) | data[i];
        }
        header = 10;
    }
    // The mask bit is read only after the extended length bytes are known to be present, because
    // the key comes after them.
    frame.masked = (data[1] & 0x80) != 0;
    const qsizetype maskSize = frame.masked ? 4 : 0;
    // The whole frame must be buffered: for example, a masked 5-byte payload with a short length
    // needs 2 + 4 + 5 = 11 bytes.
    if (bytes.size() < header + maskSize + static_cast<qsizetype>(length)) {
        return false;
    }
    frame.firstByte = data[0];
    const QByteArray mask = bytes.mid(header, maskSize);
    frame.payload = bytes.mid(header + maskSize, static_cast<qsizetype>(length));
    // Each payload byte is XORed with key byte i mod 4, which reverses the client's masking.
    for (qsizetype i = 0; frame.masked && i < frame.payload.size(); ++i) {
        frame.payload[i] = static_cast<char>(frame.payload[i] ^ mask[i % 4]);
    }
    // Only this frame's bytes are removed, so any following frame stays at the front for the next
    // call.
    bytes.remove(0, header + maskSize + static_cast<qsizetype>(length));
    return true;
}

QByteArray AcceptFor(const QByteArray& key)
{
    // Builds the Sec-WebSocket-Accept value: the SHA-1 of the client's key followed by the
    // protocol's fixed GUID, in base64.
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
        .toBase64();
}

QByteArray Upgrade(const QByteArray& accept, const QByteArray& extraHeaders = {})
{
    // Each extra header must end in CRLF itself, because the final CRLF here closes the head.
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           accept + "\r\n" + extraHeaders + "\r\n";
}

// One connection of a server on 127.0.0.1 whose bytes the test writes. The
// answer to the opening handshake is made from the client's key.
class ScriptedServer
{
public:
    // Port 0 lets the system pick a free port, which url() reads back. Each new connection
    // replaces m_socket, so a server serves one client at a time.
    explicit ScriptedServer(std::function<QByteArray(const QByteArray& key)> answer) : m_answer(std::move(answer))
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            m_socket = m_server.nextPendingConnection();
            QObject::connect(m_socket, &QTcpSocket::readyRead, [this] { onReadyRead(); });
            QObject::connect(m_socket, &QTcpSocket::disconnected, [this] { m_clientGone = true; });
        });
    }

    QUrl url(const QString& path = QStringLiteral("/play")) const
    {
        return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    // Writes the bytes, one write each unless bytewise.
    void write(const QByteArray& bytes, bool bytewise = false)
    {
        // In bytewise mode, each byte is flushed and events are processed after it. That lets the
        // client's reads come one byte at a time, testing how it joins cut frames.
        if (!bytewise) {
            m_socket->write(bytes);
            return;
        }
        for (char byte : bytes) {
            m_socket->write(&byte, 1);
            m_socket->flush();
            QCoreApplication::processEvents();
        }
    }
    void closeConnection() { m_socket->disconnectFromHost(); }

    QByteArray request() const { return m_request; }
    bool handshakeRead() const { return m_answered; }
    const std::vector<ClientFrame>& frames() const { return m_frames; }
    bool clientGone() const { return m_clientGone; }

private:
    // Bytes accumulate until the head's blank line arrives. Then the head is answered once, and
    // anything after it in the same read is parsed as frames straight away.
    void onReadyRead()
    {
        m_bytes += m_socket->readAll();
        if (!m_answered) {
            const qsizetype end = m_bytes.indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            m_request = m_bytes.left(end + 4);
            m_bytes.remove(0, end + 4);
            QByteArray key;
            for (const QByteArray& line : m_request.split('\n')) {
                // The header name is matched case-insensitively. mid(18) skips the 18 characters
                // of the name and colon, and trimmed() drops the spaces and the \r left by
                // splitting on \n.
                if (line.toLower().startsWith("sec-websocket-key:")) {
                    key = line.mid(18).trimmed();
                }
            }
            // Set before answering, so every later read goes straight to frame parsing.
            m_answered = true;
            m_socket->write(m_answer(key));
        }
        ClientFrame frame;
        // Drains every whole frame now buffered. A partial frame stays in m_bytes until more bytes
        // come.
        while (TakeClientFrame(m_bytes, frame)) {
            m_frames.push_back(frame);
        }
    }

    std::function<QByteArray(const QByteArray&)> m_answer;
    QTcpServer m_server;
    QTcpSocket* m_socket = nullptr;
    QByteArray m_request;
    QByteArray m_bytes;
    bool m_answered = false;
    bool m_clientGone = false;
    std::vector<ClientFrame> m_frames;
};

// Everything a client reported, in order.
struct Recorder {
    // Signals are recorded as strings in the order they arrive, so a test can compare the whole
    // sequence, state changes included.
    explicit Recorder(WebSocketClient& client)
    {
        QObject::connect(&client, &WebSocketClient::connected, [this] { events.push_back("connected"); });
        QObject::connect(&client, &WebSocketClient::stateChanged, [this](QAbstractSocket::SocketState state) {
            events.push_back("state " + std::to_string(static_cast<int>(state)));
        });
        QObject::connect(&client, &WebSocketClient::textMessageReceived, [this](const QString& text) {
            messages.push_back(text);
            events.push_back("message");
        });
    }
    std::vector<std::string> events;
    std::vector<QString> messages;
};

// Runs the event loop until the condition holds or the time is up.
bool WaitFor(const std::function<bool()>& condition, int milliseconds = WaitMilliseconds)
{
    QElapsedTimer timer;
    timer.start();
    // Processes events for up to 20 ms per pass. The condition is checked once more after the
    // loop, so a condition met in the last pass still counts.
    while (!condition() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return condition();
}

// Built in the same "state N" form that Recorder writes, from the enum's integer value.
const std::string Connecting = "state " + std::to_string(QAbstractSocket::ConnectingState);
const std::string Connected = "state " + std::to_string(QAbstractSocket::ConnectedState);
const std::string Closing = "state " + std::to_string(QAbstractSocket::ClosingState);
const std::string Unconnected = "state " + std::to_string(QAbstractSocket::UnconnectedState);

ScriptedServer AcceptingServer()
{
    // Answers with the correct accept value for the client's key and no extra headers.
    return ScriptedServer([](const QByteArray& key) { return Upgrade(AcceptFor(key)); });
}

} // namespace

TEST(WebSocketClientTest, TheOpeningHandshakeAsksForTheUrlsPathAndAcceptsOnlyTheAnswerToItsKey)
{
    ScriptedServer server = AcceptingServer();
    WebSocketClient client;
    Recorder recorder(client);
    client.open(server.url(QStringLiteral("/play?x=1")));
    ASSERT_TRUE(WaitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    const QByteArray request = server.request();
    EXPECT_TRUE(request.startsWith("GET /play?x=1 HTTP/1.1\r\n")) << request.toStdString();
    // The Host header must carry the port, because the server does not listen on the default one.
    EXPECT_TRUE(request.contains("\r\nHost: 127.0.0.1:" + QByteArray::number(server.url().port()) + "\r\n"));
    EXPECT_TRUE(request.contains("\r\nSec-WebSocket-Version: 13\r\n"));
    // Both state changes come before the connected signal.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{Connecting, Connected, "connected"}));
}

TEST(WebSocketClientTest, AHandshakeTheClientCannotTrustNeverOpensTheConnection)
{
    // Each answer is one way the handshake can fail, from a wrong accept value to a head that
    // never ends with a blank line.
    const struct {
        const char* name;
        std::function<QByteArray(const QByteArray&)> answer;
    } cases[] = {
        {"another key's answer", [](const QByteArray&) { return Upgrade(AcceptFor("AAAAAAAAAAAAAAAAAAAAAA==")); }},
        {"no answer to the key", [](const QByteArray&) { return Upgrade("", ""); }},
        {"not 101", [](const QByteArray&) { return QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"); }},
        {"no upgrade",
         [](const QByteArray& key) {
             return "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
                    AcceptFor(key) + "\r\n\r\n";
         }},
        {"an extension not asked for",
         [](const QByteArray& key) { return Upgrade(AcceptFor(key), "Sec-WebSocket-Extensions: permessage-deflate\r\n"); }},
        {"a head without end", [](const QByteArray&) { return "HTTP/1.1 101 OK\r\n" + QByteArray(20000, 'x'); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.answer);
        WebSocketClient client;
        Recorder recorder(client);
        client.open(server.url());
        // Waiting for handshakeRead as well ensures the client refused the answer itself, rather
        // than giving up before it arrived.
        ASSERT_TRUE(WaitFor([&] { return server.handshakeRead() && client.state() == QAbstractSocket::UnconnectedState; }));
        // The client never passes through ConnectedState, and it does not emit connected.
        EXPECT_EQ(recorder.events, (std::vector<std::string>{Connecting, Unconnected}));
        // A client that never opened sends nothing and reports 0 bytes.
        EXPECT_EQ(client.sendTextMessage(QStringLiteral("hello")), 0);
    }
}

TEST(WebSocketClientTest, MessagesArriveWholeHoweverTheServersBytesAreCutAndPingsAreAnswered)
{
    const QByteArray big(70000, 'b');
    // Each case runs twice: with whole writes, and with every byte written alone.
    for (const bool bytewise : {false, true}) {
        SCOPED_TRACE(bytewise ? "one byte a write" : "one write a frame");
        // The first message follows the handshake's answer in the same write.
        ScriptedServer server([](const QByteArray& key) { return Upgrade(AcceptFor(key)) + Text("first"); });
        WebSocketClient client;
        Recorder recorder(client);
        client.open(server.url());
        ASSERT_TRUE(WaitFor([&] { return recorder.messages.size() == 1; }));
        // A message in three fragments with a ping between them, a message
        // of 300 bytes (16-bit length) and one of 70000 (64-bit length),
        // two-byte and three-byte characters cut between fragments.
        const QByteArray umlaut = QStringLiteral("Grüße €").toUtf8();
        // The ping comes between fragments, since control frames may interleave with a fragmented
        // message. The UTF-8 text is 11 bytes. Cutting it after byte 3 splits ü, and cutting it
        // after byte 9 splits €.
        server.write(Text("frag", false) + ServerFrame(0x89, "are you there?") + Continuation("men", false) +
                         Continuation("ted", true) + Text(QByteArray(300, 'a')) + Text(big) +
                         Text(umlaut.left(3), false) + Continuation(umlaut.mid(3, 6), false) +
                         Continuation(umlaut.mid(9), true),
                     bytewise);
        ASSERT_TRUE(WaitFor([&] { return recorder.messages.size() == 5; }));
        EXPECT_EQ(recorder.messages[0], QStringLiteral("first"));
        EXPECT_EQ(recorder.messages[1], QStringLiteral("fragmented"));
        EXPECT_EQ(recorder.messages[2], QString(300, QLatin1Char('a')));
        EXPECT_EQ(recorder.messages[3], QString::fromLatin1(big));
        EXPECT_EQ(recorder.messages[4], QStringLiteral("Grüße €"));
        ASSERT_TRUE(WaitFor([&] { return !server.frames().empty(); }));
        // The pong, 0x8A, carries the ping's payload back to the server.
        EXPECT_EQ(server.frames()[0].firstByte, 0x8A);
        EXPECT_EQ(server.frames()[0].payload, QByteArray("are you there?"));
        EXPECT_EQ(client.state(), QAbstractSocket::ConnectedState);
    }
}

TEST(WebSocketClientTest, EveryFrameTheClientSendsIsMaskedWithTheLengthInTheRightForm)
{
    ScriptedServer server = AcceptingServer();
    WebSocketClient client;
    client.open(server.url());
    ASSERT_TRUE(WaitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    // These lengths cover each length form: 125 fits seven bits, 126 needs the 16-bit form, and
    // 65536 exceeds 65535 and needs the 64-bit form. The Cyrillic text takes 8 bytes in UTF-8.
    const std::vector<QString> texts = {QStringLiteral("{}"), QString(125, QLatin1Char('x')),
                                        QString(126, QLatin1Char('y')), QString(65536, QLatin1Char('z')),
                                        QStringLiteral("Боби")};
    for (const QString& text : texts) {
        // sendTextMessage reports the UTF-8 byte count it queued, not the number of characters.
        EXPECT_EQ(client.sendTextMessage(text), text.toUtf8().size());
    }
    ASSERT_TRUE(WaitFor([&] { return server.frames().size() == texts.size(); }));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(server.frames()[i].firstByte, 0x81);
        EXPECT_TRUE(server.frames()[i].masked);
        EXPECT_EQ(server.frames()[i].payload, texts[i].toUtf8());
    }
}

TEST(WebSocketClientTest, AServerThatBreaksTheProtocolIsToldWhyAndCutOff)
{
    // Only the frame's header is sent, with no payload behind it. The client must therefore refuse
    // from the length field alone.
    const QByteArray tooLong = QByteArray(1, char(0x81)) + char(127) + QByteArray::fromHex("0000000000500000");
    const struct {
        const char* name;
        QByteArray bytes;
        quint16 code;
    } cases[] = {
        {"a masked frame", ServerFrame(0x81, "hi", true), 1002},
        {"a reserved bit", ServerFrame(0xC1, "hi"), 1002},
        {"an unknown opcode", ServerFrame(0x83, "hi"), 1002},
        {"a fragmented ping", ServerFrame(0x09, "hi"), 1002},
        {"a continuation of nothing", Continuation("hi", true), 1002},
        {"a new message inside a fragmented one", Text("a", false) + Text("b"), 1002},
        {"a message longer than the limit, refused by its length field", tooLong, 1009},
        {"fragments longer than the limit together",
         Text(QByteArray(WebSocketClient::MaxMessageSize - 10, 'a'), false) + Continuation(QByteArray(11, 'a'), true),
         1009},
        {"text that is no UTF-8", Text("\xC3\x28"), 1007},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server = AcceptingServer();
        WebSocketClient client;
        Recorder recorder(client);
        client.open(server.url());
        ASSERT_TRUE(WaitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }));
        // The appended "after" message checks that nothing following the fault reaches the
        // client's signals.
        server.write(c.bytes + Text("after"));
        ASSERT_TRUE(WaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
        EXPECT_TRUE(recorder.messages.empty());
        ASSERT_TRUE(WaitFor([&] { return !server.frames().empty() && server.clientGone(); }));
        // The client tells the server why with a close frame, opcode 0x88, whose payload is only
        // the code.
        EXPECT_EQ(server.frames()[0].firstByte, 0x88);
        EXPECT_EQ(server.frames()[0].payload, CloseCode(c.code));
    }
}

TEST(WebSocketClientTest, TheServersClosingHandshakeIsAnsweredWithItsCodeBeforeTheConnectionEnds)
{
    ScriptedServer server = AcceptingServer();
    WebSocketClient client;
    Recorder recorder(client);
    client.open(server.url());
    ASSERT_TRUE(WaitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    // The client echoes the server's code without the reason text. The text frame after the close
    // is never delivered.
    server.write(Text("bye") + ServerFrame(0x88, CloseCode(1001) + "going away") + Text("never read"));
    ASSERT_TRUE(WaitFor([&] { return !server.frames().empty(); }));
    EXPECT_EQ(server.frames()[0].firstByte, 0x88);
    EXPECT_EQ(server.frames()[0].payload, CloseCode(1001));
    // Once the close is answered, sending is refused and reports 0 bytes.
    EXPECT_EQ(client.sendTextMessage(QStringLiteral("late")), 0);
    server.closeConnection();
    // The client stays in ClosingState until the server drops the TCP connection.
    ASSERT_TRUE(WaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(recorder.messages, std::vector<QString>{QStringLiteral("bye")});
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{Connecting, Connected, "connected", "message", Closing, Unconnected}));
    EXPECT_EQ(server.frames().size(), 1u);
}

TEST(WebSocketClientTest, ANewOpeningInsideAMessageSlotLeavesTheOldConnectionsBytesUnread)
{
    ScriptedServer first = AcceptingServer();
    ScriptedServer second = AcceptingServer();
    WebSocketClient client;
    Recorder recorder(client);
    // Opening the second server from inside the message slot must discard "stale", even though it
    // arrived in the same read as "move".
    QObject::connect(&client, &WebSocketClient::textMessageReceived, [&](const QString& text) {
        if (text == QLatin1String("move")) {
            client.open(second.url());
        }
    });
    client.open(first.url());
    ASSERT_TRUE(WaitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    first.write(Text("move") + Text("stale"));
    ASSERT_TRUE(WaitFor([&] { return second.handshakeRead() && client.state() == QAbstractSocket::ConnectedState; }));
    second.write(Text("fresh"));
    ASSERT_TRUE(WaitFor([&] { return recorder.messages.size() == 2; }));
    EXPECT_EQ(recorder.messages, (std::vector<QString>{QStringLiteral("move"), QStringLiteral("fresh")}));
}

TEST(WebSocketClientTest, AnUnreachableServerOrAnUnknownSchemeEndsTheOpeningLater)
{
    // Listening and then closing gives a local port where nothing listens. The http URL tests a
    // scheme the client does not open.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    const QUrl urls[] = {QUrl(QStringLiteral("ws://127.0.0.1:%1/play").arg(port)),
                         QUrl(QStringLiteral("http://127.0.0.1:%1/play").arg(port))};
    for (const QUrl& url : urls) {
        SCOPED_TRACE(url.toString().toStdString());
        WebSocketClient client;
        Recorder recorder(client);
        client.open(url);
        // Reported from the event loop, never inside open().
        EXPECT_EQ(recorder.events, std::vector<std::string>{Connecting});
        ASSERT_TRUE(WaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
        EXPECT_EQ(recorder.events, (std::vector<std::string>{Connecting, Unconnected}));
    }
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // A QCoreApplication is enough because these tests make sockets and timers but no widgets. It
    // must exist before any test runs.
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
