// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/StartUp.h"

#include "Fakes.h"
#include "formats/PreferenceFile.h"
#include "game/ProgramState.h"
#include "ui/MainWindow.h"
#include "ui/StartWindow.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QSize>

#include <gtest/gtest.h>

namespace {

// The program's icon travels inside the UI library as a resource; a static
// library drops a resource that nothing pulls in, so the test binary, linked
// like the game, shows whether it arrived.
const QString ProgramIcon = QStringLiteral(":/tumblevale.png");

TEST(WindowIcon, ProgramIconIsBuiltIntoTheGame)
{
    const QImage image(ProgramIcon);
    ASSERT_FALSE(image.isNull()) << "the icon resource is missing from the UI library";
    EXPECT_EQ(image.size(), QSize(48, 48));
    EXPECT_TRUE(image.hasAlphaChannel()) << "the icon's corners must be transparent";
    EXPECT_EQ(qAlpha(image.pixel(0, 47)), 0);
}

// What an icon shows at the resource's size, in one pixel format.
QImage pixelsOf(const QIcon& icon)
{
    return icon.pixmap(QSize(48, 48)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Start-up's own set-up of the application gives every window the program's
// icon in its caption: the start window and the main window, built after it,
// show the picture of the resource, not one of their own or none.
TEST(WindowIcon, WindowsShowTheIconStartUpSets)
{
    const QIcon previousIcon = QApplication::windowIcon();
    const bool previousQuit = QApplication::quitOnLastWindowClosed();
    QApplication::setWindowIcon(QIcon());
    SetUpApplication();

    ProgramState state;
    state.playerCount = 2;
    state.playerNames = {"", "Ann", "Bob", "", ""};
    PreferenceFile store;
    ScriptedInputBox box;
    StartWindow startWindow(state, store, box);
    ScriptedRandom random;
    FakeTexts texts;
    FakeHost host;
    MainWindow mainWindow(state, store, random, texts, host);
    const bool quitOnLastWindow = QApplication::quitOnLastWindowClosed();
    const QImage start = pixelsOf(startWindow.windowIcon());
    const QImage main = pixelsOf(mainWindow.windowIcon());

    QApplication::setWindowIcon(previousIcon);
    QApplication::setQuitOnLastWindowClosed(previousQuit);

    // The resource's picture drawn the same way, so that both go through the
    // same scaling and pixel format.
    const QImage expected = pixelsOf(QIcon(ProgramIcon));
    ASSERT_FALSE(expected.isNull());
    EXPECT_EQ(start, expected) << "the start window does not show the program's icon";
    EXPECT_EQ(main, expected) << "the main window does not show the program's icon";
    // The game runs its windows one after another: the start window's
    // closing must not end the application.
    EXPECT_FALSE(quitOnLastWindow);
}

} // namespace
