// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/QtGameHost.h"

#include "TempDirectory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Counts paintEvent calls and draws nothing, so the test can see whether queued repaints were
// handled while the host paused.
class PaintCounter : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST(QtGameHost, PauseWaitsAndKeepsRepaintingTheWindow)
{
    PaintCounter window;
    window.resize(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();

    // The sound file does not exist; pausing needs no sound, and the host must still be built
    // without it.
    QtGameHost host(QStringLiteral("no-such-sound.wav"));
    const int before = window.paints;
    // Queues a repaint before pausing; it reaches paintEvent only if pause keeps handling events
    // while it waits.
    window.update();
    QElapsedTimer clock;
    clock.start();
    host.pause(150);
    // 145 rather than 150 leaves room for timer granularity.
    EXPECT_GE(clock.elapsed(), 145);
    EXPECT_GT(window.paints, before) << "the window repaints during the pause";

    clock.restart();
    host.pause(0);
    host.pause(-5);
    // Both calls together must stay under 50 ms, so a zero or negative delay returns at once.
    EXPECT_LT(clock.elapsed(), 50) << "no delay, no pause";
}

class QtGameHostSoundTest : public TempDirectoryTest
{
};

TEST_F(QtGameHostSoundTest, MissingOrBrokenSoundLeavesTheGameSilent)
{
    QtGameHost missing(QString::fromStdString(path("dice.wav")));
    EXPECT_FALSE(missing.soundLoaded());
    // Playing with no sound loaded must simply do nothing.
    missing.playRollSound();

    writeFile("dice.wav", "RIFF broken");
    QtGameHost broken(QString::fromStdString(path("dice.wav")));
    broken.playRollSound();
    // Lets the broken sound's playback settle before it is played a second time.
    QTest::qWait(50);
    broken.playRollSound();
}

TEST(QtGameHost, AnnouncementIsPlainTextWithEmptyCaptionAndOk)
{
    QWidget window;
    window.show();
    QtGameHost host(QStringLiteral("no-such-sound.wav"));
    host.setWindow(&window);

    bool inspected = false;
    // announce shows a modal box and blocks until it closes, so the inspection is queued to run
    // inside that box's event loop.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A failed ASSERT only leaves the lambda; inspected then stays false and the check after
        // announce fails.
        ASSERT_NE(box, nullptr);
        inspected = true;
        // Shown as nothing: not the empty text, which Qt would show as the
        // program's name.
        EXPECT_EQ(box->windowTitle(), QStringLiteral(" "));
        EXPECT_EQ(box->text(), QStringLiteral("<b>Ann</b> wins!"));
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
        EXPECT_EQ(box->parentWidget(), &window);
        // Ends the modal loop so that announce returns.
        box->button(QMessageBox::Ok)->click();
    });
    host.announce("<b>Ann</b> wins!");
    EXPECT_TRUE(inspected);
}

} // namespace
