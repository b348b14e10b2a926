// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The real server in a process of its own on 127.0.0.1 and an ephemeral
// port, a small WebSocket client, and a raw HTTP exchange. Every wait is
// bounded in time.

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

// Starts the program arguments[0], given the rest of arguments, in a process
// of its own whose standard output goes to a pipe, and its standard error
// too when withErrors; environment holds NAME=VALUE settings for that
// process alone. Returns the process's id with output set to the pipe's
// reading end, or -1 with nothing left open.
inline pid_t StartProgram(std::vector<std::string> arguments, int& output, bool withErrors = false,
                          std::vector<std::string> environment = {})
{
    int out[2];
    if (pipe(out) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        for (std::string& setting : environment) {
            putenv(setting.data());
        }
        dup2(out[1], STDOUT_FILENO);
        if (withErrors) {
            dup2(out[1], STDERR_FILENO);
        }
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return -1;
    }
    output = out[0];
    return pid;
}

// A blocking TCP socket connected to 127.0.0.1:port whose sends and
// receives give up after five seconds, or -1. prepare, when given, sets on
// the socket what has to be set before it connects.
inline int ConnectToLoopback(unsigned short port, const std::function<void(int)>& prepare = {})
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return -1;
    }
    if (prepare) {
        prepare(fd);
    }
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// tumblevale-server started with --port 0 and the given options; the port
// is read from its "listening on" line.
class ServerProcess
{
public:
    ServerProcess() = default;
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess() { stop(); }

    // environment: NAME=VALUE settings for the server's process alone.
    bool start(std::vector<std::string> options, std::vector<std::string> environment = {})
    {
        options.insert(options.begin(), {TUMBLEVALE_SERVER_PROGRAM, "--address", "127.0.0.1", "--port", "0"});
        m_pid = StartProgram(std::move(options), m_out, false, std::move(environment));
        if (m_pid < 0) {
            m_pid = 0;
            return false;
        }
        // The sanitized build starts slowly on a busy machine.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        std::string seen;
        const std::string marker = "listening on http://127.0.0.1:";
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd fd{m_out, POLLIN, 0};
            if (poll(&fd, 1, 500) <= 0) {
                continue;
            }
            char buffer[512];
            const ssize_t got = read(m_out, buffer, sizeof buffer);
            if (got <= 0) {
                return false;
            }
            seen.append(buffer, static_cast<std::size_t>(got));
            const std::string metricsMarker = "metrics on http://127.0.0.1:";
            if (const std::size_t metrics = seen.find(metricsMarker); metrics != std::string::npos &&
                seen.find('/', metrics + metricsMarker.size()) != std::string::npos) {
                m_metricsPort = static_cast<unsigned short>(std::stoi(seen.substr(metrics + metricsMarker.size())));
            }
            const std::size_t at = seen.find(marker);
            if (at != std::string::npos && seen.find('/', at + marker.size()) != std::string::npos) {
                m_port = static_cast<unsigned short>(std::stoi(seen.substr(at + marker.size())));
                return m_port != 0;
            }
        }
        return false;
    }

    unsigned short port() const { return m_port; }
    // The admin port, when started with --metrics-port; 0 otherwise.
    unsigned short metricsPort() const { return m_metricsPort; }
    pid_t pid() const { return m_pid; }

    // The process's resident memory in kilobytes (VmRSS), or -1.
    long residentKilobytes() const
    {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.compare(0, 6, "VmRSS:") == 0) {
                return std::atol(line.c_str() + 6);
            }
        }
        return -1;
    }

    // Sends the signal and waits up to ten seconds for the end; returns the
    // wait status, or -1.
    int kill(int signal)
    {
        if (m_pid <= 0) {
            return -1;
        }
        ::kill(m_pid, signal);
        int status = -1;
        for (int i = 0; i < 1000; ++i) {
            const pid_t done = waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_pid = 0;
                close(m_out);
                return status;
            }
            usleep(10000);
        }
        ::kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        m_pid = 0;
        close(m_out);
        return -1;
    }

    bool running() const { return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }

    void stop()
    {
        if (m_pid > 0) {
            kill(SIGTERM);
        }
    }

private:
    pid_t m_pid = 0;
    int m_out = -1;
    unsigned short m_port = 0;
    unsigned short m_metricsPort = 0;
};

// A WebSocket client of its own io_context, reading in the background of
// every wait, so that messages queue up in order.
class TestClient
{
public:
    using Json = nlohmann::json;

    TestClient() : m_ws(m_io) {}

    // forwardedFor, when given, is sent as the X-Forwarded-For header.
    bool connect(unsigned short port, const std::string& target = "/play",
                 const std::string& forwardedFor = {})
    {
        namespace asio = boost::asio;
        namespace beast = boost::beast;
        bool done = false;
        beast::error_code result;
        auto& socket = beast::get_lowest_layer(m_ws);
        socket.expires_after(10s);
        socket.async_connect(
            asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
            [&](beast::error_code ec) {
                result = ec;
                done = true;
            });
        runUntil(done, 10s);
        if (!done || result) {
            return false;
        }
        done = false;
        if (!forwardedFor.empty()) {
            m_ws.set_option(beast::websocket::stream_base::decorator(
                [forwardedFor](beast::websocket::request_type& request) {
                    request.set("X-Forwarded-For", forwardedFor);
                }));
        }
        m_ws.async_handshake("127.0.0.1:" + std::to_string(port), target, [&](beast::error_code ec) {
            result = ec;
            done = true;
        });
        runUntil(done, 10s);
        if (!done || result) {
            return false;
        }
        socket.expires_never();
        read();
        return true;
    }

    void send(const Json& json) { sendText(json.dump()); }

    void sendText(const std::string& text, bool binary = false)
    {
        bool done = false;
        m_ws.binary(binary);
        const auto kept = std::make_shared<std::string>(text);
        m_ws.async_write(boost::asio::buffer(*kept),
                         [&done, kept](boost::beast::error_code, std::size_t) { done = true; });
        runUntil(done, 10s);
    }

    // The next message, or nothing when none comes in time (or the
    // connection is closed).
    std::optional<Json> receive(std::chrono::milliseconds timeout = 10s)
    {
        if (m_inbox.empty() && !m_closed) {
            m_arrived = false;
            runUntil(m_arrived, timeout);
        }
        if (m_inbox.empty()) {
            return std::nullopt;
        }
        Json json = Json::parse(m_inbox.front(), nullptr, false);
        m_inbox.pop_front();
        return json;
    }

    // The next message of this type, skipping up to 100 others.
    std::optional<Json> receiveType(const std::string& type, std::chrono::milliseconds timeout = 10s)
    {
        for (int skipped = 0; skipped < 100; ++skipped) {
            auto message = receive(timeout);
            if (!message || (*message)["type"] == type) {
                return message;
            }
        }
        return std::nullopt;
    }

    // Whether the server closed the connection within the time (messages
    // before the close are read and dropped).
    bool closedWithin(std::chrono::milliseconds timeout)
    {
        runUntil(m_closed, timeout);
        return m_closed;
    }

    // Drops the connection at once, as a lost network would.
    void drop()
    {
        boost::beast::error_code ignored;
        boost::beast::get_lowest_layer(m_ws).socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        boost::beast::get_lowest_layer(m_ws).socket().close(ignored);
        m_io.poll();
    }

    std::size_t pending() const { return m_inbox.size(); }

private:
    void read()
    {
        m_ws.async_read(m_buffer, [this](boost::beast::error_code ec, std::size_t) {
            m_arrived = true;
            if (ec) {
                m_closed = true;
                return;
            }
            m_inbox.push_back(boost::beast::buffers_to_string(m_buffer.data()));
            m_buffer.consume(m_buffer.size());
            read();
        });
    }

    void runUntil(const bool& flag, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!flag) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                return;
            }
            if (m_io.stopped()) {
                m_io.restart();
            }
            if (m_io.run_one_for(deadline - now) == 0 && m_io.stopped() && !flag) {
                // Nothing left that could set the flag.
                return;
            }
        }
    }

    boost::asio::io_context m_io;
    boost::beast::websocket::stream<boost::beast::tcp_stream> m_ws;
    boost::beast::flat_buffer m_buffer;
    std::deque<std::string> m_inbox;
    bool m_closed = false;
    bool m_arrived = false;
};

// A WebSocket client that sends and never reads, as a phone that stopped
// reading does, on a plain socket with small buffers and a small segment
// size so that the server's side of the connection fills soon.
class StalledClient
{
public:
    StalledClient() = default;
    StalledClient(const StalledClient&) = delete;
    StalledClient& operator=(const StalledClient&) = delete;
    ~StalledClient()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }

    // Connects and completes the opening handshake (the one thing it reads).
    bool connect(unsigned short port)
    {
        m_fd = ConnectToLoopback(port, [](int fd) {
            const int small = 2048;
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            const int segment = 536;
            setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
        });
        if (m_fd < 0) {
            return false;
        }
        const std::string request = "GET /play HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                    "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                    "Sec-WebSocket-Version: 13\r\n\r\n";
        if (::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            return false;
        }
        // Byte by byte, so that nothing after the handshake's answer is read.
        std::string answer;
        for (int i = 0; i < 4096 && answer.find("\r\n\r\n") == std::string::npos; ++i) {
            char c;
            if (recv(m_fd, &c, 1, 0) != 1) {
                return false;
            }
            answer.push_back(c);
        }
        return answer.compare(0, 12, "HTTP/1.1 101") == 0;
    }

    // Hands one masked text frame to the socket without waiting. False when
    // the socket takes nothing now (the server stopped reading) or is broken
    // (see broken()); the frame is then not sent.
    bool trySend(const std::string& text)
    {
        if (!flush()) {
            return false;
        }
        m_unsent.push_back(static_cast<char>(0x81));
        if (text.size() < 126) {
            m_unsent.push_back(static_cast<char>(0x80 | text.size()));
        } else {
            m_unsent.push_back(static_cast<char>(0x80 | 126));
            m_unsent.push_back(static_cast<char>(text.size() >> 8));
            m_unsent.push_back(static_cast<char>(text.size() & 0xff));
        }
        // A mask of zeros leaves the payload as it is.
        m_unsent.append(4, '\0');
        m_unsent += text;
        flush();
        return true;
    }

    // Whether the server reset or closed the connection (a send failed).
    bool broken() const { return m_broken; }

    // Reads what the server sent, up to a megabyte, until it closes or a
    // second passes without a byte; true when it closed.
    bool drainUntilClosed()
    {
        char buffer[4096];
        for (int reads = 0; reads < 256; ++reads) {
            pollfd fd{m_fd, POLLIN, 0};
            if (poll(&fd, 1, 1000) <= 0) {
                return false;
            }
            const ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return true;
            }
        }
        return false;
    }

private:
    // Sends what is left of the last frame; true when nothing is left.
    bool flush()
    {
        if (m_unsent.empty()) {
            return true;
        }
        const ssize_t sent = ::send(m_fd, m_unsent.data(), m_unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            m_broken = m_broken || (errno != EAGAIN && errno != EWOULDBLOCK);
            return false;
        }
        m_unsent.erase(0, static_cast<std::size_t>(sent));
        return m_unsent.empty();
    }

    int m_fd = -1;
    std::string m_unsent;
    bool m_broken = false;
};

// One HTTP exchange over a plain socket: sends the bytes as they are and
// reads until the server closes or five seconds pass.
inline std::string RawHttp(unsigned short port, const std::string& request)
{
    const int fd = ConnectToLoopback(port);
    if (fd < 0) {
        return {};
    }
    std::string response;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[65536];
        for (int reads = 0; reads < 10000; ++reads) {
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            response.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(fd);
    return response;
}

// A header's value in a raw response, or empty.
inline std::string HeaderOf(const std::string& response, const std::string& name)
{
    const std::string head = response.substr(0, response.find("\r\n\r\n"));
    std::size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        at += 2;
        const std::size_t colon = head.find(':', at);
        const std::size_t end = head.find("\r\n", at);
        if (colon == std::string::npos || (end != std::string::npos && colon > end)) {
            continue;
        }
        std::string key = head.substr(at, colon - at);
        if (strcasecmp(key.c_str(), name.c_str()) == 0) {
            std::string value = head.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
            while (!value.empty() && value.front() == ' ') {
                value.erase(0, 1);
            }
            return value;
        }
    }
    return {};
}

// The body of a raw response.
inline std::string BodyOf(const std::string& response)
{
    const std::size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : response.substr(end + 4);
}

// Reads a page in the Prometheus text format (version 0.0.4) into its
// samples, keyed by name and labels as written (`name{label="value"}`).
// Every line must be a HELP or TYPE comment or a sample of a family whose
// TYPE came before it; a line that is not is added to errors.
inline std::map<std::string, double> ParsePrometheusText(const std::string& text, std::vector<std::string>& errors)
{
    std::map<std::string, double> samples;
    std::map<std::string, std::string> types;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            errors.push_back("no newline after the last line");
            break;
        }
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.compare(0, 7, "# HELP ") == 0) {
            continue;
        }
        if (line.compare(0, 7, "# TYPE ") == 0) {
            const std::size_t space = line.find(' ', 7);
            const std::string type = space == std::string::npos ? "" : line.substr(space + 1);
            if (type != "counter" && type != "gauge" && type != "histogram") {
                errors.push_back("unknown type: " + line);
            }
            types[line.substr(7, space - 7)] = type;
            continue;
        }
        std::size_t nameEnd = 0;
        while (nameEnd < line.size() && (std::isalnum(static_cast<unsigned char>(line[nameEnd])) ||
                                         line[nameEnd] == '_' || line[nameEnd] == ':')) {
            ++nameEnd;
        }
        std::size_t keyEnd = nameEnd;
        if (keyEnd < line.size() && line[keyEnd] == '{') {
            keyEnd = line.find('}', keyEnd);
            keyEnd = keyEnd == std::string::npos ? line.size() : keyEnd + 1;
        }
        const std::string name = line.substr(0, nameEnd);
        std::string family = name;
        for (const char* suffix : {"_bucket", "_sum", "_count"}) {
            const std::string ending(suffix);
            if (!types.count(family) && family.size() > ending.size() &&
                family.compare(family.size() - ending.size(), ending.size(), ending) == 0 &&
                types.count(family.substr(0, family.size() - ending.size()))) {
                family = family.substr(0, family.size() - ending.size());
            }
        }
        char* valueEnd = nullptr;
        const std::string value = keyEnd < line.size() && line[keyEnd] == ' ' ? line.substr(keyEnd + 1) : "";
        const double number = std::strtod(value.c_str(), &valueEnd);
        if (nameEnd == 0 || !types.count(family) || value.empty() || *valueEnd != '\0') {
            errors.push_back("not a sample of a declared family: " + line);
            continue;
        }
        samples[line.substr(0, keyEnd)] = number;
    }
    return samples;
}

inline int StatusOf(const std::string& response)
{
    return response.size() > 12 && response.compare(0, 5, "HTTP/") == 0 ? std::atoi(response.c_str() + 9) : 0;
}
