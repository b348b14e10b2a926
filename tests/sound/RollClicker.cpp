// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// A player at the real game's window, through the X server: starts the game
// under the current display, and with the XTest extension (real pointer and
// key events, as a mouse and a keyboard make them) presses the start window's
// "one player against the computer" button, confirms the name box with
// Return, and clicks Roll the moment the main window is mapped, without
// waiting for anything the game might still be doing. Then, at a person's
// pace, it rolls a second time, makes an entry, waits for the computer's turn,
// rolls twice more and closes the window the way a window manager's close box
// does.
//
//   RollClicker [--pace=MS] [--first-after=MS] -- program [arguments]
//
// --pace is the time between one action and the next (default 1500 ms);
// --first-after holds the first roll back by that long after the main window
// appears (default 0, at once), to compare with a player who waits.
//
// The game runs without a window manager, so its windows are children of the
// root window, placed where the game itself puts them. The clicks land at
// fixed points of the windows, taken from their layout: the start window's
// button holds (210, 10)-(395, 50); the main window's Roll button holds
// (330, 200)-(450, 240) below the menu bar, which leaves room for any menu
// bar from 10 to 30 pixels high at the point clicked; the entry is a column
// of clicks down the score list's first column, every one of them harmless
// once one has made the entry (the list is then closed until two more rolls).
//
// Output, one line each: each window as it appears ("the main window: WxH at
// T ms"), "roll N at T ms", T counted from the probe's start (the same clock
// for every line), the time from the main window's mapping to the first
// click, then "exit_code=N". The probe's own
// exit code is 0 once the game has ended by itself after the close, and 2
// when a window did not come, another window came up, or the game did not end
// in time.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

const Clock::time_point Start = Clock::now();

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Session
{
    Display* display = nullptr;
    Window root = 0;
    pid_t child = -1;
    // Top-level windows mapped after the main window: the game opens none
    // while it is played this way.
    int unexpectedWindows = 0;
    Window mainWindow = 0;
};

[[noreturn]] void giveUp(Session& session, const std::string& why)
{
    std::printf("FAILED: %s\n", why.c_str());
    std::fflush(stdout);
    if (session.child > 0) {
        kill(session.child, SIGKILL);
        waitpid(session.child, nullptr, 0);
    }
    std::exit(2);
}

bool childEnded(Session& session, int& status)
{
    return waitpid(session.child, &status, WNOHANG) == session.child;
}

// Takes in the X events until the deadline, and returns the first top-level
// window mapped in that time (no menus or tool tips, which bypass the window
// manager), or 0 when none came. With wantWindow false every mapped window
// after the main window counts as unexpected, and the wait lasts to the end.
Window watchUntil(Session& session, Clock::time_point deadline, bool wantWindow)
{
    while (true) {
        while (XPending(session.display) > 0) {
            XEvent event;
            XNextEvent(session.display, &event);
            if (event.type != MapNotify || event.xmap.event != session.root ||
                event.xmap.override_redirect) {
                continue;
            }
            if (wantWindow) {
                return event.xmap.window;
            }
            ++session.unexpectedWindows;
        }
        int status = 0;
        if (childEnded(session, status)) {
            session.child = -1;
            giveUp(session, "the game ended by itself, exit code " +
                                std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return 0;
        }
        pollfd descriptor{ConnectionNumber(session.display), POLLIN, 0};
        poll(&descriptor, 1, static_cast<int>(left < 20 ? left : 20));
    }
}

Window nextWindow(Session& session, int timeoutMs, const char* what)
{
    const Window window =
        watchUntil(session, Clock::now() + std::chrono::milliseconds(timeoutMs), true);
    if (!window) {
        giveUp(session, std::string(what) + " did not appear within " +
                            std::to_string(timeoutMs / 1000) + " s");
    }
    XWindowAttributes attributes{};
    XGetWindowAttributes(session.display, window, &attributes);
    std::printf("%s: %dx%d at %.1f ms\n", what, attributes.width, attributes.height,
                millisecondsSince(Start));
    std::fflush(stdout);
    return window;
}

void pause(Session& session, Clock::time_point until)
{
    watchUntil(session, until, false);
}

// The window's origin on the screen.
void originOf(Session& session, Window window, int& x, int& y)
{
    Window child = 0;
    if (!XTranslateCoordinates(session.display, window, session.root, 0, 0, &x, &y, &child)) {
        giveUp(session, "a window of the game is not on the screen");
    }
}

void clickAt(Session& session, Window window, int x, int y)
{
    int left = 0;
    int top = 0;
    originOf(session, window, left, top);
    XTestFakeMotionEvent(session.display, -1, left + x, top + y, CurrentTime);
    XTestFakeButtonEvent(session.display, Button1, True, CurrentTime);
    XTestFakeButtonEvent(session.display, Button1, False, CurrentTime);
    XFlush(session.display);
}

void pressReturnIn(Session& session, Window window)
{
    // The game gives the box the keyboard focus once it shows; a key that came
    // before would go nowhere.
    const Clock::time_point shown = Clock::now();
    while (millisecondsSince(shown) < 5000) {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(session.display, &focus, &revert);
        if (focus == window) {
            break;
        }
        pause(session, Clock::now() + std::chrono::milliseconds(20));
    }
    XWindowAttributes attributes{};
    XGetWindowAttributes(session.display, window, &attributes);
    int left = 0;
    int top = 0;
    originOf(session, window, left, top);
    // The key goes where the keyboard focus is, which is the box once the game
    // has activated it, or the window under the pointer before that.
    XTestFakeMotionEvent(session.display, -1, left + attributes.width / 2,
                         top + attributes.height / 2, CurrentTime);
    const KeyCode key = XKeysymToKeycode(session.display, XK_Return);
    XTestFakeKeyEvent(session.display, key, True, CurrentTime);
    XTestFakeKeyEvent(session.display, key, False, CurrentTime);
    XFlush(session.display);
}

int rolls = 0;

void roll(Session& session)
{
    clickAt(session, session.mainWindow, 390, 230);
    std::printf("roll %d at %.1f ms\n", ++rolls, millisecondsSince(Start));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    int pace = 1500;
    int firstAfter = 0;
    int first = 1;
    for (; first < argc; ++first) {
        if (std::strncmp(argv[first], "--pace=", 7) == 0) {
            pace = std::atoi(argv[first] + 7);
        } else if (std::strncmp(argv[first], "--first-after=", 14) == 0) {
            firstAfter = std::atoi(argv[first] + 14);
        } else if (std::strcmp(argv[first], "--") == 0) {
            ++first;
            break;
        } else {
            break;
        }
    }
    if (first >= argc) {
        std::fprintf(stderr,
                     "usage: RollClicker [--pace=MS] [--first-after=MS] -- program [arguments]\n");
        return 2;
    }

    Session session;
    session.display = XOpenDisplay(nullptr);
    if (!session.display) {
        std::printf("FAILED: no X display\n");
        return 2;
    }
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(session.display, &eventBase, &errorBase, &major, &minor)) {
        std::printf("FAILED: the X server has no XTest extension\n");
        return 2;
    }
    session.root = DefaultRootWindow(session.display);
    XSelectInput(session.display, session.root, SubstructureNotifyMask);
    XSync(session.display, False);

    session.child = fork();
    if (session.child == 0) {
        execvp(argv[first], argv + first);
        std::perror("RollClicker: exec");
        _exit(127);
    }
    if (session.child < 0) {
        std::perror("RollClicker: fork");
        return 2;
    }

    const Window startWindow = nextWindow(session, 60000, "the start window");
    clickAt(session, startWindow, 300, 30);
    const Window nameBox = nextWindow(session, 30000, "the name box");
    pressReturnIn(session, nameBox);
    session.mainWindow = nextWindow(session, 30000, "the main window");
    const Clock::time_point shown = Clock::now();

    auto step = shown + std::chrono::milliseconds(firstAfter);
    pause(session, step);
    roll(session);
    std::printf("the first roll was clicked %.1f ms after the main window appeared\n",
                millisecondsSince(shown));
    step += std::chrono::milliseconds(pace);
    pause(session, step);
    roll(session);
    // The entry: down the first column from just below the list's header,
    // through the upper rows, a click every 6 pixels.
    step += std::chrono::milliseconds(pace);
    pause(session, step);
    for (int y = 70; y <= 130; y += 6) {
        clickAt(session, session.mainWindow, 50, y);
        pause(session, Clock::now() + std::chrono::milliseconds(30));
    }
    // The computer takes its turn inside the click that made the entry, and a
    // click that comes before the turn is over waits in the game's queue (the
    // next roll, one pace later, was taken up to 400 ms late on a busy
    // machine). A player watches the computer's turn: two paces.
    step += std::chrono::milliseconds(2 * pace);
    pause(session, step);
    roll(session);
    step += std::chrono::milliseconds(pace);
    pause(session, step);
    roll(session);
    // The last roll's sound is under half a second long.
    pause(session, Clock::now() + std::chrono::milliseconds(1000));

    // What a window manager sends when the player clicks the close box.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = session.mainWindow;
    close.xclient.message_type = XInternAtom(session.display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] =
        static_cast<long>(XInternAtom(session.display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(session.display, session.mainWindow, False, NoEventMask, &close);
    XFlush(session.display);

    const Clock::time_point closed = Clock::now();
    int status = 0;
    while (!childEnded(session, status)) {
        if (millisecondsSince(closed) > 20000) {
            giveUp(session, "the game did not end within 20 s of the close");
        }
        poll(nullptr, 0, 20);
    }
    session.child = -1;
    const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::printf("exit_code=%d\n", exitCode);
    if (session.unexpectedWindows > 0) {
        std::printf("FAILED: %d more windows came up while the game was played\n",
                    session.unexpectedWindows);
        return 2;
    }
    XCloseDisplay(session.display);
    return 0;
}
