// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "FakeDocumentOpener.h"
#include "TempDirectory.h"
#include "ui/RulesDocument.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

namespace {

// Owns the widget passed to OpenRulesDocument as parent; the game's own rules window is looked up
// among its children by object name, so the lookups give null when no such window exists or it has
// been deleted.
class RulesDocumentTest : public TempDirectoryTest
{
protected:
    QString rulesPath() const { return QString::fromStdString(path("rules.txt")); }

    QWidget* rulesWindow() const
    {
        return m_owner.findChild<QWidget*>(QStringLiteral("RulesWindow"));
    }

    QString shownText() const
    {
        QWidget* window = rulesWindow();
        // Each step allows for a missing window or text field, giving an empty string instead.
        auto* text = window ? window->findChild<QPlainTextEdit*>(QStringLiteral("RulesText")) : nullptr;
        return text ? text->toPlainText() : QString();
    }

    QWidget m_owner;
};

// What the game does after the desktop's opener has had its say.
struct OpenerCase
{
    // Exit code the fake opener reports.
    const char* name;
    int exitCode;
    // Whether an opener program is present at all.
    bool installed;
    // Whether the game is expected to show the document in its own window.
    bool ownWindow;
};

class RulesOpenerOutcome : public RulesDocumentTest, public testing::WithParamInterface<OpenerCase>
{
};

TEST_P(RulesOpenerOutcome, OwnWindowOnlyWhereTheDesktopCannotOpenTheDocument)
{
    const OpenerCase& c = GetParam();
    // The fake opener is given this case's exit code and presence; it records the paths it was
    // asked to open.
    const FakeDocumentOpener opener(m_dir, c.exitCode, c.installed);
    // CRLF line endings, which the own window must show as plain line breaks.
    writeFile("rules.txt", "RULES\r\n=====\r\n\r\nRoll twice.\r\n");

    OpenRulesDocument(&m_owner, rulesPath(), QStringLiteral("Help"));
    // The outcome arrives only after the opener finishes, so every check waits for it first.
    ASSERT_TRUE(FakeDocumentOpener::waitUntilDone());

    if (c.installed) {
        // The opener is asked exactly once, with the absolute path even though rulesPath may be
        // relative.
        ASSERT_EQ(opener.opened().size(), 1);
        EXPECT_EQ(opener.opened()[0], QFileInfo(rulesPath()).absoluteFilePath());
    }
    if (!c.ownWindow) {
        EXPECT_EQ(rulesWindow(), nullptr);
        return;
    }
    QWidget* window = rulesWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Help"));
    auto* text = window->findChild<QPlainTextEdit*>(QStringLiteral("RulesText"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->toPlainText(), QStringLiteral("RULES\n=====\n\nRoll twice.\n"));
}

// Only exit code 0 from a present opener counts as opened; codes 3 and 4, or no opener, fall back
// to the own window.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, RulesOpenerOutcome,
    testing::Values(OpenerCase{"Opened", 0, true, false},
                    OpenerCase{"NoProgramForTextFiles", 3, true, true},
                    OpenerCase{"OpeningFailed", 4, true, true},
                    OpenerCase{"NoOpenerInstalled", 0, false, true}),
    [](const testing::TestParamInfo<OpenerCase>& info) { return std::string(info.param.name); });

TEST_F(RulesDocumentTest, MissingDocumentOrSomethingElseInItsPlaceIsLeftAlone)
{
    // Exit code 3 would open the own window if the document ever reached the opener.
    const FakeDocumentOpener opener(m_dir, 3);
    OpenRulesDocument(&m_owner, rulesPath(), QStringLiteral("Help"));
    // The second call finds a directory where the document should be.
    std::filesystem::create_directory(path("rules.txt"));
    OpenRulesDocument(&m_owner, rulesPath(), QStringLiteral("Help"));
    ASSERT_TRUE(FakeDocumentOpener::waitUntilDone());
    EXPECT_TRUE(opener.opened().empty());
    EXPECT_EQ(rulesWindow(), nullptr);
}

TEST_F(RulesDocumentTest, OwnWindowShowsMarkupAsWrittenAndIsReusedWithTheNewText)
{
    // Exit code 3 makes the game fall back to its own window.
    const FakeDocumentOpener opener(m_dir, 3);
    // A byte-order mark is dropped; markup and bytes that are no UTF-8 show
    // as they are, never as formatting.
    writeFile("rules.txt", "\xEF\xBB\xBF<b>Bold</b> &amp; <img src=x>\n\xFF\n");
    OpenRulesDocument(&m_owner, rulesPath(), QStringLiteral("R&D <i>"));
    ASSERT_TRUE(FakeDocumentOpener::waitUntilDone());
    ASSERT_NE(rulesWindow(), nullptr);
    // The byte-order mark is gone and the lone 0xFF byte becomes U+FFFD, the replacement
    // character.
    EXPECT_EQ(shownText(), QStringLiteral("<b>Bold</b> &amp; <img src=x>\n\uFFFD\n"));
    EXPECT_EQ(rulesWindow()->windowTitle(), QStringLiteral("R&D <i>")) << "the caption as written";

    writeFile("rules.txt", "Second version\n");
    OpenRulesDocument(&m_owner, rulesPath(), QStringLiteral("Hilfe"));
    ASSERT_TRUE(FakeDocumentOpener::waitUntilDone());
    // The second call reuses the one window, replacing its text and caption.
    EXPECT_EQ(m_owner.findChildren<QWidget*>(QStringLiteral("RulesWindow")).size(), 1);
    EXPECT_EQ(shownText(), QStringLiteral("Second version\n"));
    EXPECT_EQ(rulesWindow()->windowTitle(), QStringLiteral("Hilfe"));

    // The Close button closes the window, which then goes away.
    auto* buttons = rulesWindow()->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    buttons->button(QDialogButtonBox::Close)->click();
    // The window is deleted, not merely hidden; qWaitFor runs the event loop for up to 2000 ms
    // until the lookup turns null.
    EXPECT_TRUE(QTest::qWaitFor([this] { return rulesWindow() == nullptr; }, 2000));
}

TEST_F(RulesDocumentTest, HugeDocumentIsShownOnlyInPart)
{
    const FakeDocumentOpener opener(m_dir, 3);
    // Three times the limit of single-byte characters, so the shown text is cut to exactly
    // MaxRulesDocumentBytes characters.
    writeFile("rules.txt", std::string(static_cast<std::size_t>(MaxRulesDocumentBytes) * 3, 'x'));
    OpenRulesDocument(&m_owner, rulesPath(), QStringLiteral("Help"));
    ASSERT_TRUE(FakeDocumentOpener::waitUntilDone());
    EXPECT_EQ(shownText().size(), MaxRulesDocumentBytes);
}

} // namespace
