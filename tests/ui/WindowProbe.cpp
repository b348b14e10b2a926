// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Starts a program under the current X display, waits until it maps its first
// top-level window, reports how long that took, and closes the window the way
// a window manager's close box does (a WM_DELETE_WINDOW message), then waits
// for the program to end and passes on its exit code.
//
//   WindowProbe [--measure] -- program [arguments]
//
// Output, one "name=value" a line: window_ms (from exec to the window being
// mapped), window_size, and with --measure rss_kb (resident memory after the
// window has settled) and idle_cpu_ms (processor time used during two idle
// seconds); then later_windows (top-level windows mapped after the close) and
// exit_code. The probe's own exit code is the program's, or 2 when the
// program never showed a window, died from a signal or did not end in time.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long residentKilobytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// User plus system time of the process, in clock ticks.
long long processorTicks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) {
            utime = std::stoll(field);
        } else if (index == 15) {
            stime = std::stoll(field);
        }
    }
    return utime + stime;
}

// Waits for the next X event or until the timeout, whichever comes first.
bool nextEvent(Display* display, XEvent& event, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (XPending(display) > 0) {
            XNextEvent(display, &event);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
        poll(&descriptor, 1, static_cast<int>(std::min<long long>(left, 100)));
    }
}

bool exited(pid_t pid, int& status)
{
    return waitpid(pid, &status, WNOHANG) == pid;
}

int exitCodeOf(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

} // namespace

int main(int argc, char** argv)
{
    bool measure = false;
    int first = 1;
    for (; first < argc; ++first) {
        if (std::strcmp(argv[first], "--measure") == 0) {
            measure = true;
        } else if (std::strcmp(argv[first], "--") == 0) {
            ++first;
            break;
        } else {
            break;
        }
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: WindowProbe [--measure] -- program [arguments]\n");
        return 2;
    }

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "WindowProbe: no X display\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[first], argv + first);
        std::perror("WindowProbe: exec");
        _exit(127);
    }
    if (child < 0) {
        std::perror("WindowProbe: fork");
        return 2;
    }

    int status = 0;
    Window window = 0;
    while (!window) {
        XEvent event;
        if (exited(child, status)) {
            std::printf("window_ms=none\nexit_code=%d\n", exitCodeOf(status));
            return 2;
        }
        if (millisecondsSince(start) > 30000) {
            std::printf("window_ms=none\n");
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return 2;
        }
        if (nextEvent(display, event, 100) && event.type == MapNotify && event.xmap.event == root
            && !event.xmap.override_redirect) {
            window = event.xmap.window;
        }
    }
    std::printf("window_ms=%.1f\n", millisecondsSince(start));

    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes)) {
        std::printf("window_size=%dx%d\n", attributes.width, attributes.height);
    }
    std::fflush(stdout);

    if (measure) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        std::printf("rss_kb=%ld\n", residentKilobytes(child));
        const long long before = processorTicks(child);
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        const long long after = processorTicks(child);
        std::printf("idle_cpu_ms=%lld\n", (after - before) * 1000 / sysconf(_SC_CLK_TCK));
        std::fflush(stdout);
    }

    // What a window manager sends when the user clicks the close box.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &close);
    XFlush(display);

    int laterWindows = 0;
    const Clock::time_point closed = Clock::now();
    while (!exited(child, status)) {
        if (millisecondsSince(closed) > 20000) {
            std::printf("later_windows=%d\nexit_code=none\n", laterWindows);
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return 2;
        }
        XEvent event;
        if (nextEvent(display, event, 50) && event.type == MapNotify && event.xmap.event == root
            && !event.xmap.override_redirect && event.xmap.window != window) {
            ++laterWindows;
        }
    }
    std::printf("later_windows=%d\nexit_code=%d\n", laterWindows, exitCodeOf(status));
    XCloseDisplay(display);
    return exitCodeOf(status);
}
