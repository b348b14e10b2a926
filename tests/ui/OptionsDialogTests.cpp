// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "DesktopFonts.h"
#include "formats/PreferenceFile.h"
#include "game/Settings.h"
#include "ui/OptionsDialog.h"
#include "ui/StandardButtonLanguage.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace {

// Three bytes that start every file the dialog writes and the language files these tests write. A
// written settings file always has a line break right after them, so expected texts are built as
// Mark plus "\r\n".
const std::string Mark = "\xEF\xBB\xBF";

// Every test runs in a fresh working directory, since the dialog writes
// "settings.ini" and reads its texts from the current directory.
class OptionsDialogTest : public ::testing::Test
{
protected:
    // The previous path is saved before the switch so TearDown can return to it. A failed
    // assertion here stops SetUp before the working directory changes, and gtest then skips the
    // test body.
    void SetUp() override
    {
        ASSERT_TRUE(m_directory.isValid());
        m_previousDirectory = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_directory.path()));
    }

    // Returns to the saved directory so no later test runs inside this test's temporary one.
    void TearDown() override { QDir::setCurrent(m_previousDirectory); }

    // Writes the bytes unchanged, with no line-ending translation, into a file in the current
    // directory. ASSERT_TRUE in a void helper only returns from the helper, so the calling test
    // goes on after a failed open.
    static void writeFile(const char* name, const std::string& bytes)
    {
        QFile file(QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    // The bytes of the file, or nothing when it does not exist.
    static std::optional<std::string> readFile(const char* name)
    {
        QFile file(QString::fromLatin1(name));
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        // readAll with toStdString gives the raw bytes, so expected texts are compared byte for
        // byte, including the leading Mark and the CRLF endings.
        return file.readAll().toStdString();
    }

    // Writes a language file with each of the six keys the dialog shows, in the "key = text" form
    // with CRLF endings after Mark.
    void writeEnglishTexts()
    {
        writeFile("en.lang", Mark + "\r\nShowCPUhand = Show the computer's hand for\r\n"
                                    "sec = seconds\r\nstrongerCPU = Stronger computer\r\n"
                                    "sound = No roll sound\r\napply = Apply\r\ncancel = Cancel\r\n");
    }

    // The spin box's inner line edit, found among its children. It holds the text the user sees
    // and types into, so tests check it alongside value().
    static QLineEdit* spinField(OptionsDialog& dialog)
    {
        return dialog.delaySpin()->findChild<QLineEdit*>();
    }

    // Sends a press and a matching release straight to the target with sendEvent, so the key is
    // handled at once without an event loop. text carries the typed character and stays empty for
    // keys such as arrows or Backspace.
    static void pressKey(QWidget* target, Qt::Key key, const QString& text = {})
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &release);
    }

    // Created with the fixture, before SetUp, and removed on destruction together with every file
    // a test wrote into it.
    QTemporaryDir m_directory;
    QString m_previousDirectory;
    // Passed by reference to each dialog, which uses it both to read the language file and to
    // write "settings.ini". The tests expect it closed again once the dialog is built.
    PreferenceFile m_store;
    // Default values. The dialog takes it by reference and, in these tests, changes it only on
    // Apply.
    Settings m_settings;
    // A name relative to the temporary working directory. Tests that pass it without writing the
    // file get a dialog whose texts are all empty.
    const std::string m_languageFile = "en.lang";
};

// Texts are taken exactly as written. Markup is shown literally, and every ampersand is doubled
// where the control would read it as a mnemonic: "&Apply" becomes "&&Apply" and shows as written.
// Keys the dialog does not use, such as Title, leave the fixed caption alone.
TEST_F(OptionsDialogTest, ShowsTheTextsOfTheLanguageFileAsPlainText)
{
    writeFile("en.lang", Mark + "\r\nShowCPUhand = <b>Show</b> hand\r\nsec = s&ec\r\n"
                                "strongerCPU = Fish & Chips\r\nsound = <i>Mute</i>\r\n"
                                "apply = &Apply\r\ncancel = Can&&cel\r\n"
                                "Title = not for the dialog\r\n");
    OptionsDialog dialog(m_settings, m_store, m_languageFile);

    EXPECT_EQ(dialog.windowTitle(), "Options");
    // Only direct children are counted, so widgets nested inside the spin box are not. The two
    // labels are the one before the spin box and the unit after it, in creation order.
    const auto labels = dialog.findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->text(), "<b>Show</b> hand");
    EXPECT_EQ(labels[1]->text(), "s&ec");
    for (QLabel* label : labels) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    // A single "&" would turn the next letter into a shortcut and vanish.
    EXPECT_EQ(dialog.strongerCheckBox()->text(), "Fish && Chips");
    EXPECT_EQ(dialog.soundCheckBox()->text(), "<i>Mute</i>");
    EXPECT_EQ(dialog.applyButton()->text(), "&&Apply");
    // Each of the two ampersands is doubled into two, giving four, which the button shows as the
    // original "Can&&cel".
    EXPECT_EQ(dialog.cancelButton()->text(), "Can&&&&cel");
    // The language file is closed again once the texts are read.
    EXPECT_FALSE(m_store.isOpen());
}

// A missing language file is neither an error nor created. Only the built-in caption keeps its
// text.
TEST_F(OptionsDialogTest, WithoutALanguageFileOnlyTheCaptionHasText)
{
    OptionsDialog dialog(m_settings, m_store, "xx.lang");

    EXPECT_EQ(dialog.windowTitle(), "Options");
    // findChildren without a flag searches recursively, so labels nested in any control must be
    // empty too.
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        EXPECT_TRUE(label->text().isEmpty());
    }
    EXPECT_TRUE(dialog.strongerCheckBox()->text().isEmpty());
    EXPECT_TRUE(dialog.soundCheckBox()->text().isEmpty());
    EXPECT_TRUE(dialog.applyButton()->text().isEmpty());
    EXPECT_TRUE(dialog.cancelButton()->text().isEmpty());
    EXPECT_FALSE(QFileInfo::exists("xx.lang"));
}

// The dialog has a fixed size of 280 by 140 with only the close box and system menu. Every child
// is placed at fixed pixel coordinates rather than by a layout.
TEST_F(OptionsDialogTest, PlacesEveryControlInItsFixedFrame)
{
    writeEnglishTexts();
    OptionsDialog dialog(m_settings, m_store, m_languageFile);
    dialog.show();

    EXPECT_EQ(dialog.size(), QSize(280, 140));
    EXPECT_EQ(dialog.minimumSize(), QSize(280, 140));
    EXPECT_EQ(dialog.maximumSize(), QSize(280, 140));
    const Qt::WindowFlags flags = dialog.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));

    // The children in creation order, which is also the Tab order.
    struct Expected
    {
        const char* kind;
        QString name;
        QRect geometry;
    };
    const Expected expected[] = {
        {"QLabel", "", {5, 20, 165, 20}},
        {"QSpinBox", "DelaySpin", {170, 15, 30, 20}},
        {"QLabel", "", {205, 20, 60, 20}},
        {"QCheckBox", "StrongerCheckBox", {5, 45, 255, 20}},
        {"QCheckBox", "SoundCheckBox", {5, 65, 255, 20}},
        {"QPushButton", "ApplyButton", {5, 100, 75, 30}},
        {"QPushButton", "CancelButton", {195, 100, 75, 30}},
    };
    // Direct children only, so the spin box's inner field and its arrow buttons are excluded,
    // leaving seven widgets.
    const auto children = dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.size(), static_cast<qsizetype>(std::size(expected)));
    // The desktop's family, at the size the dialog was laid out for or
    // smaller, for every control.
    const QFont dialogFont = dialog.font();
    EXPECT_EQ(dialogFont.family(), QApplication::font().family());
    EXPECT_LE(dialogFont.pointSizeF(), 8.0);
    EXPECT_GE(dialogFont.pointSizeF(), 6.5);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        QWidget* child = children[static_cast<qsizetype>(i)];
        EXPECT_STREQ(child->metaObject()->className(), expected[i].kind);
        EXPECT_EQ(child->objectName(), expected[i].name);
        EXPECT_EQ(child->geometry(), expected[i].geometry);
        // Every child must carry exactly the dialog's font, so no control keeps a font of its own
        // after the dialog picks its size.
        EXPECT_EQ(child->font(), dialogFont);
    }
    // The delay is edited in whole seconds, right-aligned, from 0 to 5.
    EXPECT_TRUE(dialog.delaySpin()->alignment().testFlag(Qt::AlignRight));
    EXPECT_EQ(dialog.delaySpin()->minimum(), 0);
    EXPECT_EQ(dialog.delaySpin()->maximum(), 5);
}

// Frame geometry includes the window decoration. The one-pixel allowance covers the rounding when
// an odd difference between screen and frame sizes is halved.
TEST_F(OptionsDialogTest, OpensCentredOnTheScreen)
{
    OptionsDialog dialog(m_settings, m_store, m_languageFile);
    dialog.show();

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = dialog.frameGeometry();
    EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(frame.center().y() - screen.center().y()), 1);
}

// Stored values (delay in milliseconds, the two flags as integers) paired with what the dialog
// must show: the seconds in the spin box and whether each box is ticked.
struct ShownSettingsCase
{
    int delay, strongerCPU, sound;
    int seconds;
    bool strongerTicked, soundTicked;
};

// Lets gtest name a failing parameter by its three inputs instead of dumping the struct's bytes.
void PrintTo(const ShownSettingsCase& c, std::ostream* out)
{
    *out << "delay " << c.delay << ", strongerCPU " << c.strongerCPU << ", sound " << c.sound;
}

class OptionsDialogShownSettingsTest : public OptionsDialogTest,
                                       public ::testing::WithParamInterface<ShownSettingsCase>
{
};

TEST_P(OptionsDialogShownSettingsTest, ShowsTheSettingsInForce)
{
    const ShownSettingsCase& c = GetParam();
    m_settings.delay = c.delay;
    m_settings.strongerCPU = c.strongerCPU;
    m_settings.sound = c.sound;
    OptionsDialog dialog(m_settings, m_store, m_languageFile);

    // Both the value and the text shown in the field must equal the expected seconds.
    EXPECT_EQ(dialog.delaySpin()->value(), c.seconds);
    EXPECT_EQ(spinField(dialog)->text(), QString::number(c.seconds));
    EXPECT_EQ(dialog.strongerCheckBox()->isChecked(), c.strongerTicked);
    EXPECT_EQ(dialog.soundCheckBox()->isChecked(), c.soundTicked);
}

// Seconds are the milliseconds divided by 1000, rounded toward zero, then held to 0..5. So 2500
// gives 2 and 999 gives 0, while 7000 is held to 5 and -2500 (-2 after division) to 0. 2147483647
// also gives 5, without overflowing.
INSTANTIATE_TEST_SUITE_P(
    StoredValues, OptionsDialogShownSettingsTest,
    ::testing::Values(ShownSettingsCase{0, 0, 0, 0, false, false},
                      ShownSettingsCase{2500, 1, 1, 2, true, true},
                      ShownSettingsCase{999, 0, 1, 0, false, true},
                      ShownSettingsCase{5000, 1, 0, 5, true, false},
                      // Values only a hand-edited file holds: any value other
                      // than 0 ticks the box, and the spin box keeps to 0 to 5.
                      ShownSettingsCase{7000, 2, -1, 5, true, true},
                      ShownSettingsCase{-2500, -1, 9, 0, true, true},
                      ShownSettingsCase{2147483647, 0, 0, 5, false, false}));

// Apply stores the seconds times 1000 in Settings and writes the three keys in the order delay,
// strongerCPU, sound into a new file. It then accepts the dialog and hides it.
TEST_F(OptionsDialogTest, FirstApplyWritesTheOptionsIntoANewSettingsFile)
{
    writeEnglishTexts();
    OptionsDialog dialog(m_settings, m_store, m_languageFile);
    dialog.show();
    dialog.delaySpin()->setValue(2);
    dialog.strongerCheckBox()->setChecked(true);
    dialog.soundCheckBox()->setChecked(false);

    dialog.applyButton()->click();

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(m_settings.delay, 2000);
    EXPECT_EQ(m_settings.strongerCPU, 1);
    EXPECT_EQ(m_settings.sound, 0);
    EXPECT_EQ(readFile("settings.ini"),
              Mark + "\r\ndelay = 2000\r\nstrongerCPU = 1\r\nsound = 0\r\n");
    // The language file is only read.
    EXPECT_EQ(readFile("en.lang")->substr(0, 5), Mark + "\r\n");
}

// click() runs Apply without the dialog being shown. The delay, untouched in the dialog, is
// written back as stored: 3000 shows as 3 and returns as 3000.
TEST_F(OptionsDialogTest, ApplyWithSoundTickedSilencesTheRollSound)
{
    m_settings.delay = 3000;
    m_settings.strongerCPU = 1;
    OptionsDialog dialog(m_settings, m_store, m_languageFile);
    dialog.strongerCheckBox()->setChecked(false);
    dialog.soundCheckBox()->setChecked(true);

    dialog.applyButton()->click();

    EXPECT_EQ(m_settings.delay, 3000);
    EXPECT_EQ(m_settings.strongerCPU, 0);
    EXPECT_EQ(m_settings.sound, 1);
    EXPECT_EQ(readFile("settings.ini"),
              Mark + "\r\ndelay = 3000\r\nstrongerCPU = 0\r\nsound = 1\r\n");
}

// Only whole seconds fit the spin box, so 2500 read from the file comes back as 2000 after Apply.
// Keys already in the file keep their place: delay and sound are rewritten where they stood, and
// the missing strongerCPU is appended after them.
TEST_F(OptionsDialogTest, AStoredDelayOfTwoAndAHalfSecondsIsAppliedAsTwo)
{
    // The file has no leading Mark and writes sound without spaces. The rewrite adds Mark with its
    // line break and puts every line it writes in the "key = value" form.
    writeFile("settings.ini", "delay = 2500\r\nsound=1\r\n");
    m_settings = ReadSettings(m_store).settings;
    ASSERT_EQ(m_settings.delay, 2500);
    OptionsDialog dialog(m_settings, m_store, m_languageFile);
    EXPECT_EQ(dialog.delaySpin()->value(), 2);
    EXPECT_TRUE(dialog.soundCheckBox()->isChecked());

    dialog.applyButton()->click();

    EXPECT_EQ(m_settings.delay, 2000);
    EXPECT_EQ(readFile("settings.ini"),
              Mark + "\r\ndelay = 2000\r\nsound = 1\r\nstrongerCPU = 0\r\n");
}

// Comment lines, unknown keys and their order all survive. The first matching key is rewritten in
// place despite other case and leading spaces ("  SOUND = 7" becomes "sound = 0"). The blank line
// before the group is dropped, and ";no space" gains a space after the semicolon.
TEST_F(OptionsDialogTest, ApplyKeepsEveryOtherLineOfTheSettingsFile)
{
    writeFile("settings.ini", Mark +
                                  "; written by hand\r\n"
                                  "lang = de\r\n"
                                  "  SOUND = 7\r\n"
                                  "hands0 = Nothing\r\nhands1 = Five\r\nhands2 = Four\r\n"
                                  "hands3 = House\r\nhands4 = Run\r\nhands5 = Three\r\n"
                                  "hands6 = Two pairs\r\nhands7 = One pair\r\n"
                                  "\r\n"
                                  "[later]\r\n"
                                  "delay = 4000\r\n"
                                  ";no space\r\n");
    m_settings = ReadSettings(m_store).settings;
    OptionsDialog dialog(m_settings, m_store, m_languageFile);
    // The delay becomes 1 second. strongerCPU stays at its default 0 but is still written, because
    // the file lacked it.
    dialog.delaySpin()->setValue(1);
    dialog.soundCheckBox()->setChecked(false);

    dialog.applyButton()->click();

    // New keys go before the group, whose keys are never the program's.
    EXPECT_EQ(readFile("settings.ini"), Mark +
                                            "\r\n"
                                            "; written by hand\r\n"
                                            "lang = de\r\n"
                                            "sound = 0\r\n"
                                            "hands0 = Nothing\r\nhands1 = Five\r\nhands2 = Four\r\n"
                                            "hands3 = House\r\nhands4 = Run\r\nhands5 = Three\r\n"
                                            "hands6 = Two pairs\r\nhands7 = One pair\r\n"
                                            "delay = 1000\r\n"
                                            "strongerCPU = 0\r\n"
                                            "[later]\r\n"
                                            "delay = 4000\r\n"
                                            "; no space\r\n");
}

// Ways of leaving the dialog without saving.
struct LeaveCase
{
    const char* name;
    // Closes the dialog one way without pressing Apply.
    std::function<void(OptionsDialog&)> leave;
};

void PrintTo(const LeaveCase& c, std::ostream* out)
{
    *out << c.name;
}

class OptionsDialogLeaveTest : public OptionsDialogTest,
                               public ::testing::WithParamInterface<LeaveCase>
{
};

// The stored file uses LF endings, a blank line and padded values. Since nothing may be written,
// it must stay byte for byte as it was.
TEST_P(OptionsDialogLeaveTest, LeavingWithoutApplyChangesNothing)
{
    const std::string stored = "delay=3000\n\n  strongerCPU = 1 \nsound = 0\n";
    writeFile("settings.ini", stored);
    m_settings = ReadSettings(m_store).settings;
    // A copy taken before the dialog opens, to check that none of the three fields changed.
    const Settings before = m_settings;
    OptionsDialog dialog(m_settings, m_store, m_languageFile);
    dialog.show();
    dialog.delaySpin()->setValue(5);
    dialog.strongerCheckBox()->setChecked(false);
    dialog.soundCheckBox()->setChecked(true);

    GetParam().leave(dialog);

    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(m_settings.delay, before.delay);
    EXPECT_EQ(m_settings.strongerCPU, before.strongerCPU);
    EXPECT_EQ(m_settings.sound, before.sound);
    EXPECT_EQ(readFile("settings.ini"), stored);
}

// The last argument names each instance after its case, so test output reads
// "Ways/OptionsDialogLeaveTest.…/Escape".
INSTANTIATE_TEST_SUITE_P(
    Ways, OptionsDialogLeaveTest,
    ::testing::Values(
        LeaveCase{"CancelButton", [](OptionsDialog& d) { d.cancelButton()->click(); }},
        LeaveCase{"CloseBox", [](OptionsDialog& d) { d.close(); }},
        LeaveCase{"Escape",
                  [](OptionsDialog& d) {
                      // Only a press is sent, and QDialog rejects on the Escape press itself.
                      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                      QApplication::sendEvent(&d, &escape);
                  }}),
    [](const ::testing::TestParamInfo<LeaveCase>& info) { return std::string(info.param.name); });

// Cancel writes nothing, so no settings file appears where none existed. The ticked box also
// leaves Settings at its default.
TEST_F(OptionsDialogTest, CancelWithoutASettingsFileCreatesNone)
{
    OptionsDialog dialog(m_settings, m_store, m_languageFile);
    dialog.show();
    dialog.strongerCheckBox()->setChecked(true);

    dialog.cancelButton()->click();

    EXPECT_EQ(readFile("settings.ini"), std::nullopt);
    EXPECT_EQ(m_settings.strongerCPU, 0);
}

// The texts whose cutting depends on the widths of the desktop's font, under
// each named font.
class OptionsDialogFontTest : public OptionsDialogTest, public DesktopFontTest
{
protected:
    // The working directory is set up first, then DesktopFontTest switches to the parameter's
    // font.
    void SetUp() override
    {
        OptionsDialogTest::SetUp();
        useParamFont();
    }

    // The directory is restored before DesktopFontTest restores its font.
    void TearDown() override
    {
        OptionsDialogTest::TearDown();
        restoreTestFont();
    }
};

// Each of the six texts is too long for its control. Each control must show a shortened text that
// ends in the ellipsis character and fits its width, while its tooltip and accessible name keep
// the whole text.
TEST_P(OptionsDialogFontTest, TextsTooLongForTheirControlsEndInAnEllipsisAndStayWholeElsewhere)
{
    const std::string longText = "A text far too long for any control of this small dialog to show";
    std::string file = Mark + "\r\n";
    for (const char* key : {"ShowCPUhand", "sec", "strongerCPU", "sound", "apply", "cancel"}) {
        file += std::string(key) + " = " + longText + "\r\n";
    }
    writeFile("en.lang", file);
    OptionsDialog dialog(m_settings, m_store, m_languageFile);
    dialog.show();

    // The font gives way only down to its smallest size; the rest is cut.
    EXPECT_GE(dialog.font().pointSizeF(), 6.5);
    const QString whole = QString::fromStdString(longText);
    const auto labels = dialog.findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    // Each control is paired with the text it shows, in the order the dialog creates them.
    const std::vector<std::pair<QWidget*, QString>> shown = {
        {labels.value(0), labels.value(0)->text()},
        {labels.value(1), labels.value(1)->text()},
        {dialog.strongerCheckBox(), dialog.strongerCheckBox()->text()},
        {dialog.soundCheckBox(), dialog.soundCheckBox()->text()},
        {dialog.applyButton(), dialog.applyButton()->text()},
        {dialog.cancelButton(), dialog.cancelButton()->text()},
    };
    for (const auto& [control, text] : shown) {
        SCOPED_TRACE(control->metaObject()->className());
        EXPECT_TRUE(text.endsWith(QChar(0x2026))) << text.toStdString();
        // Measured with the control's own font metrics, the cut text must be narrower than the
        // control itself.
        EXPECT_LT(control->fontMetrics().horizontalAdvance(text), control->width());
        EXPECT_EQ(control->toolTip(), whole);
        // Screen readers get the full text through the accessible name, not the cut one.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name), whole);
    }
}

// One instance per entry of DesktopFonts, each named by DesktopFontName.
INSTANTIATE_TEST_SUITE_P(EveryDesktopFont, OptionsDialogFontTest, ::testing::ValuesIn(DesktopFonts),
                         DesktopFontName());

// With a delay of 3000 the field shows "3". The cursor must stand at position 1, after the digit,
// rather than the digit being selected.
TEST_F(OptionsDialogTest, TextCursorStandsAfterTheDigitNotAcrossIt)
{
    m_settings.delay = 3000;
    OptionsDialog dialog(m_settings, m_store, m_languageFile);
    dialog.show();
    QLineEdit* field = spinField(dialog);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "3");
    EXPECT_EQ(field->cursorPosition(), 1);
}

// The field only ever shows the value set by arrows or code. Typed digits, deletion and Enter are
// all undone, and Enter must not reach Apply.
TEST_F(OptionsDialogTest, TypedTextInTheSpinFieldIsPutBackToTheArrowPosition)
{
    m_settings.delay = 2000;
    OptionsDialog dialog(m_settings, m_store, m_languageFile);
    dialog.show();
    QLineEdit* field = spinField(dialog);
    ASSERT_NE(field, nullptr);

    // A digit the spin box would accept, typed over the whole field.
    field->selectAll();
    // The key goes to the spin box, which passes it on to its inner field. "4" lies within 0..5
    // but is still rejected.
    pressKey(dialog.delaySpin(), Qt::Key_4, "4");
    EXPECT_EQ(field->text(), "2");
    EXPECT_EQ(dialog.delaySpin()->value(), 2);

    // Emptying the field brings the position back as well.
    field->selectAll();
    pressKey(dialog.delaySpin(), Qt::Key_Backspace);
    EXPECT_EQ(field->text(), "2");

    // Leaving the field or pressing Enter does not take a typed value either.
    field->selectAll();
    pressKey(dialog.delaySpin(), Qt::Key_1, "1");
    // Return after typing must neither commit the typed 1 nor trigger the default button.
    pressKey(dialog.delaySpin(), Qt::Key_Return);
    EXPECT_EQ(field->text(), "2");
    EXPECT_EQ(dialog.delaySpin()->value(), 2);
    EXPECT_TRUE(dialog.isVisible()) << "Enter in the field must not apply";

    dialog.applyButton()->click();
    EXPECT_EQ(m_settings.delay, 2000);
}

// Up from 4 reaches 5 and stops there. Seven Down presses from 5 stop at 0, and one more Up gives
// 1 second, stored as 1000.
TEST_F(OptionsDialogTest, ArrowKeysMoveThePositionWithinZeroToFive)
{
    m_settings.delay = 4000;
    OptionsDialog dialog(m_settings, m_store, m_languageFile);
    dialog.show();
    QSpinBox* spin = dialog.delaySpin();

    pressKey(spin, Qt::Key_Up);
    EXPECT_EQ(spin->value(), 5);
    EXPECT_EQ(spinField(dialog)->text(), "5");
    pressKey(spin, Qt::Key_Up);
    EXPECT_EQ(spin->value(), 5);

    for (int i = 0; i < 7; ++i) {
        pressKey(spin, Qt::Key_Down);
    }
    EXPECT_EQ(spin->value(), 0);
    EXPECT_EQ(spinField(dialog)->text(), "0");

    pressKey(spin, Qt::Key_Up);
    dialog.applyButton()->click();
    EXPECT_EQ(m_settings.delay, 1000);
}

// The first dialog is destroyed before the second is built, so the reopened one can take its
// values only from m_settings as Apply left it.
TEST_F(OptionsDialogTest, ReopenedAfterApplyShowsTheAppliedValues)
{
    {
        OptionsDialog dialog(m_settings, m_store, m_languageFile);
        dialog.delaySpin()->setValue(3);
        dialog.strongerCheckBox()->setChecked(true);
        dialog.soundCheckBox()->setChecked(true);
        dialog.applyButton()->click();
    }
    OptionsDialog reopened(m_settings, m_store, m_languageFile);

    EXPECT_EQ(reopened.delaySpin()->value(), 3);
    EXPECT_TRUE(reopened.strongerCheckBox()->isChecked());
    EXPECT_TRUE(reopened.soundCheckBox()->isChecked());
}

// Runs the modal dialog over a stand-in main window and presses one of its
// buttons from inside the dialog's own loop.
struct RunCase
{
    const char* name;
    // True to press Apply, false to press Cancel.
    bool apply;
};

void PrintTo(const RunCase& c, std::ostream* out)
{
    *out << c.name;
}

class RunOptionsDialogTest : public OptionsDialogTest,
                             public ::testing::WithParamInterface<RunCase>
{
};

// RunOptionsDialog blocks in the dialog's modal loop. The checks and the button press therefore
// happen in a zero-delay timer that fires inside that loop, and the results are read after it
// returns.
TEST_P(RunOptionsDialogTest, DisablesTheMainWindowWhileOpenAndEnablesItOnReturn)
{
    QWidget mainWindow;
    mainWindow.resize(600, 295);
    mainWindow.show();
    m_settings.delay = 1000;

    bool sawDialog = false;
    bool mainWindowDisabled = false;
    bool dialogEnabled = false;
    // The timer fires on an early pass of the modal loop. If no OptionsDialog is the active modal
    // widget, it returns and leaves sawDialog false, and the rescue timer then ends the loop.
    QTimer::singleShot(0, [&] {
        // qobject_cast yields null both when no modal widget is active and when it is some other
        // kind.
        auto* dialog = qobject_cast<OptionsDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        sawDialog = dialog->isVisible();
        mainWindowDisabled = !mainWindow.isEnabled();
        dialogEnabled = dialog->isEnabled();
        // 4 seconds, expected as 4000 after Apply and discarded after Cancel.
        dialog->delaySpin()->setValue(4);
        (GetParam().apply ? dialog->applyButton() : dialog->cancelButton())->click();
    });
    // A dialog that never closes would hang the test; this ends it, and goes
    // with the test so that it cannot reach into a later one.
    QTimer rescue;
    rescue.setSingleShot(true);
    // Closing the active modal widget ends its loop, so RunOptionsDialog returns even if the first
    // timer never pressed a button.
    QObject::connect(&rescue, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
        }
    });
    // Five seconds, far beyond the zero-delay timer, so it fires only when that timer did not
    // close the dialog.
    rescue.start(5000);

    RunOptionsDialog(&mainWindow, m_settings, m_store, m_languageFile);

    EXPECT_TRUE(sawDialog);
    EXPECT_TRUE(mainWindowDisabled);
    EXPECT_TRUE(dialogEnabled);
    // After return the main window must be enabled again, with no modal widget left behind.
    EXPECT_TRUE(mainWindow.isEnabled());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    if (GetParam().apply) {
        EXPECT_EQ(m_settings.delay, 4000);
        EXPECT_EQ(readFile("settings.ini"),
                  Mark + "\r\ndelay = 4000\r\nstrongerCPU = 0\r\nsound = 0\r\n");
    } else {
        EXPECT_EQ(m_settings.delay, 1000);
        // Cancel with no file beforehand leaves none.
        EXPECT_EQ(readFile("settings.ini"), std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(Buttons, RunOptionsDialogTest,
                         ::testing::Values(RunCase{"Apply", true}, RunCase{"Cancel", false}),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                             return std::string(info.param.name);
                         });

// The toolkit's own translations give the standard buttons of message boxes
// the game's language.
class StandardButtonLanguageTest : public ::testing::Test
{
protected:
    // Puts back the English language after each test so a German or Bulgarian translation does not
    // leak into later tests.
    void TearDown() override { installStandardButtonLanguage("en.lang"); }

    // Looks for the toolkit's qtbase_<code>.qm in its installed translations folder. Tests skip
    // rather than fail when it is missing.
    static bool translationInstalled(const char* code)
    {
        return QFileInfo::exists(QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath))
                                     .filePath(QStringLiteral("qtbase_%1.qm").arg(code)));
    }

    // A fresh message box each time, so the text reflects whichever translation is installed at
    // that moment.
    static QString yesText()
    {
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return box.button(QMessageBox::Yes)->text();
    }
};

TEST_F(StandardButtonLanguageTest, MessageBoxButtonsFollowTheLanguageFile)
{
    if (!translationInstalled("de")) {
        GTEST_SKIP() << "the toolkit's German translation qtbase_de.qm is not installed";
    }
    // Read before any switch, so the comparison holds whatever untranslated text the toolkit
    // gives.
    const QString english = yesText();

    installStandardButtonLanguage("de.lang");
    {
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok
                               | QMessageBox::Cancel);
        EXPECT_EQ(box.button(QMessageBox::Yes)->text(), "&Ja");
        EXPECT_EQ(box.button(QMessageBox::No)->text(), "&Nein");
        EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), "Abbrechen");
    }

    // Switching again replaces the translation rather than stacking a second.
    installStandardButtonLanguage("de.lang");
    // A second install of the same language must still give the German text.
    EXPECT_EQ(yesText(), "&Ja");

    installStandardButtonLanguage("en.lang");
    // Returning to English must remove the German translation entirely.
    EXPECT_EQ(yesText(), english);
}

TEST_F(StandardButtonLanguageTest, BulgarianReplacesGerman)
{
    if (!translationInstalled("de") || !translationInstalled("bg")) {
        GTEST_SKIP() << "the toolkit's translations qtbase_de.qm and qtbase_bg.qm are not installed";
    }
    // German first, so Bulgarian must replace it rather than fall through to it.
    installStandardButtonLanguage("de.lang");
    installStandardButtonLanguage("bg.lang");

    const QString yes = yesText();
    EXPECT_NE(yes, "&Ja");
    EXPECT_TRUE(yes.contains(QChar(0x0414))) << yes.toStdString(); // Cyrillic "Д" of "Да"
}

// Unknown codes, names without a usable code, an empty name and a path leading outside the
// directory must all drop the previous translation and leave English.
TEST_F(StandardButtonLanguageTest, UnknownOrOddLanguageNamesFallBackToEnglish)
{
    const QString english = yesText();
    for (const char* name : {"zz.lang", "..lang", "x", "", "../de.lang"}) {
        SCOPED_TRACE(name);
        // German is installed first in every round, so a name that left the old translation in
        // place would fail the comparison.
        installStandardButtonLanguage("de.lang");
        installStandardButtonLanguage(name);
        EXPECT_EQ(yesText(), english);
    }
}

} // namespace
