// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The captions the window system really shows, read back from a virtual X
// server. What a widget holds as its title is not what the user sees: Qt hands
// an empty caption to the window system as the program's name. The windows
// whose caption must show as empty (the end-of-game message and the name
// boxes of the start window) are checked here as X has them.
//
// Runs on Qt's X11 platform; CTest starts it under xvfb-run.

#include "app/StartUp.h"
#include "ui/InputDialog.h"
#include "ui/QtGameHost.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

// Last: Xlib's macros (None, Bool, Status, ...) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// The window's name as the window manager reads it (_NET_WM_NAME, UTF-8), or
// "<none>" when the window has no name at all.
std::string shownCaption(WId window)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return "<no display>";
    }
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string caption = "<none>";
    if (XGetWindowProperty(display, static_cast<Window>(window), name, 0, 4096, False, utf8, &type,
                           &format, &count, &after, &data) == Success
        && type == utf8 && format == 8) {
        caption.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    XCloseDisplay(display);
    return caption;
}

bool onlyBlanks(const std::string& text)
{
    return text.find_first_not_of(' ') == std::string::npos;
}

// Runs show, which opens a modal window and waits for it; reads what X shows
// as the caption of that window and closes it.
std::string captionOfModal(const std::function<void()>& show)
{
    std::string caption = "<not shown>";
    QTimer::singleShot(200, [&caption] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            return;
        }
        // The name reaches the server once Qt's requests are sent.
        QApplication::processEvents();
        caption = shownCaption(modal->winId());
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            box->buttons().first()->click();
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        }
    });
    show();
    return caption;
}

class RealCaption : public testing::Test
{
protected:
    void SetUp() override
    {
        m_main.setWindowTitle(QStringLiteral("Main window"));
        m_main.resize(200, 100);
        m_main.show();
        QApplication::processEvents();
    }

    QWidget m_main;
};

TEST_F(RealCaption, ReadingBackSeesAnOrdinaryCaption)
{
    // The reading itself works: an ordinary caption comes back as set, with
    // nothing of the program's name added to it.
    EXPECT_EQ(shownCaption(m_main.winId()), "Main window");
}

TEST_F(RealCaption, WindowWithoutCaptionShowsTheGamesName)
{
    // Where the window system names the program, it is the game's name as
    // written, not the executable's lower-case one.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Tumblevale"));
    QWidget untitled;
    untitled.resize(100, 50);
    untitled.show();
    QApplication::processEvents();
    EXPECT_EQ(shownCaption(untitled.winId()), "Tumblevale");
}

TEST_F(RealCaption, EndOfGameMessageShowsAnEmptyCaption)
{
    QtGameHost host(QStringLiteral("no-such-sound.wav"));
    host.setWindow(&m_main);
    const std::string caption = captionOfModal([&host] { host.announce("Ann wins!"); });
    EXPECT_TRUE(onlyBlanks(caption)) << "the end-of-game message shows the caption \"" << caption
                                     << "\"";
}

TEST_F(RealCaption, NameBoxShowsAnEmptyCaption)
{
    DialogInputBox box(&m_main);
    const std::string caption = captionOfModal([&box] { box.ask("", "Your name?", "Player 1"); });
    EXPECT_TRUE(onlyBlanks(caption)) << "the name box shows the caption \"" << caption << "\"";
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication application(argc, argv);
    // The game's own set-up of the application, which names the program.
    SetUpApplication();
    return RUN_ALL_TESTS();
}
