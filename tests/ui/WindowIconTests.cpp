#include "ui/StartWindow.h"

#include "Fakes.h"
#include "formats/PreferenceFile.h"
#include "game/ProgramState.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QSize>

#include <gtest/gtest.h>

namespace {

// The program's icon travels inside the UI library as the resource that
// start-up hands to QApplication::setWindowIcon; a static library drops a
// resource that nothing pulls in, so the test binary, linked like the game,
// shows whether it arrived.
const QString ProgramIcon = QStringLiteral(":/tumblevale.png");

TEST(WindowIcon, ProgramIconIsBuiltIntoTheGame)
{
    const QImage image(ProgramIcon);
    ASSERT_FALSE(image.isNull()) << "the icon resource is missing from the UI library";
    EXPECT_EQ(image.size(), QSize(48, 48));
    EXPECT_TRUE(image.hasAlphaChannel()) << "the icon's corners must be transparent";
    EXPECT_EQ(qAlpha(image.pixel(0, 47)), 0);
}

// A window built after start-up has set the program's icon shows that icon in
// its caption, not one of its own or none.
TEST(WindowIcon, StartWindowCaptionShowsTheProgramIcon)
{
    const QIcon previous = QApplication::windowIcon();
    const QIcon programIcon(ProgramIcon);
    QApplication::setWindowIcon(programIcon);

    ProgramState state;
    PreferenceFile store;
    ScriptedInputBox box;
    StartWindow window(state, store, box);
    const QIcon shown = window.windowIcon();
    QApplication::setWindowIcon(previous);

    EXPECT_FALSE(shown.isNull());
    EXPECT_EQ(shown.cacheKey(), programIcon.cacheKey());
    EXPECT_TRUE(shown.availableSizes().contains(QSize(48, 48)));
}

} // namespace
