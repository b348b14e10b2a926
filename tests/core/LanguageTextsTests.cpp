// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "formats/PreferenceFile.h"
#include "game/LanguageTexts.h"

#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The three bytes that, at the start of a file, make its text read as UTF-8; without them each
// byte reads as ISO 8859-1.
const std::string Mark = "\xEF\xBB\xBF";

class LanguageTextsTest : public TempDirectoryTest
{
protected:
    // The store the readers open, read and close; isOpen shows whether a reading left it open.
    PreferenceFile m_store;
};

TEST_F(LanguageTextsTest, ReaderReadsManyKeysInOneOpeningAndClosesAfterwards)
{
    // Keys match in any letter case; a missing key gives the given default, and without a default
    // it gives "".
    writeFile("en.lang", Mark + "\r\nroll = Roll\r\nhold = Hold all\r\nMenuAbout = About\r\n");
    {
        // The reader keeps the store open for its whole lifetime and closes it when it is
        // destroyed.
        const LanguageReader reader(m_store, path("en.lang"));
        EXPECT_TRUE(m_store.isOpen());
        EXPECT_EQ(reader.text("roll"), "Roll");
        EXPECT_EQ(reader.text("HOLD"), "Hold all");
        EXPECT_EQ(reader.text("Title", "Tumblevale"), "Tumblevale");
        EXPECT_EQ(reader.text("win"), "");
    }
    EXPECT_FALSE(m_store.isOpen());
}

TEST_F(LanguageTextsTest, MissingLanguageFileGivesEveryDefault)
{
    const std::string languageFile = path("xx.lang");
    LanguageTexts texts(m_store, languageFile);
    EXPECT_EQ(texts.text("Title", "Tumblevale"), "Tumblevale");
    EXPECT_EQ(texts.text("Bonus", "15+ BONUS (3)"), "15+ BONUS (3)");
    EXPECT_EQ(texts.text("roll", ""), "");
    // Reading a missing language file never creates it.
    EXPECT_FALSE(exists("xx.lang"));
}

TEST_F(LanguageTextsTest, FollowsALanguageSwitchAtTheNextText)
{
    writeFile("en.lang", "hands2 = Four of a kind\r\n");
    writeFile("de.lang", Mark + "\r\nhands2 = Vierling\r\n");
    std::string languageFile = path("en.lang");
    // The texts object follows the string it was given: after languageFile is reassigned, the next
    // text reads the new file, and the store is closed again afterwards.
    LanguageTexts texts(m_store, languageFile);
    EXPECT_EQ(texts.text("hands2", ""), "Four of a kind");
    languageFile = path("de.lang");
    EXPECT_EQ(texts.text("hands2", ""), "Vierling");
    EXPECT_FALSE(m_store.isOpen());
}

TEST_F(LanguageTextsTest, FileEditedDuringTheRunShowsAtTheNextText)
{
    writeFile("en.lang", "win = wins\r\n");
    const std::string languageFile = path("en.lang");
    LanguageTexts texts(m_store, languageFile);
    EXPECT_EQ(texts.text("win", ""), "wins");
    writeFile("en.lang", "win = is the winner\r\n");
    // Each text call reads the file anew, so an edit made meanwhile shows at once.
    EXPECT_EQ(texts.text("win", ""), "is the winner");
}

TEST_F(LanguageTextsTest, BulgarianTextsNeedTheMark)
{
    // "Чифт" in UTF-8: read whole with the mark, byte by byte without it.
    const std::string pair = "\xD0\xA7\xD0\xB8\xD1\x84\xD1\x82";
    writeFile("bg.lang", Mark + "hands7 = " + pair + "\r\n");
    writeFile("nomark.lang", "hands7 = " + pair + "\r\n");
    const std::string withMark = path("bg.lang");
    const std::string withoutMark = path("nomark.lang");
    EXPECT_EQ(LanguageTexts(m_store, withMark).text("hands7", ""), pair);
    // Without the mark each byte becomes a character of its own, written out as two UTF-8 bytes.
    EXPECT_EQ(LanguageTexts(m_store, withoutMark).text("hands7", ""),
              "\xC3\x90\xC2\xA7\xC3\x90\xC2\xB8\xC3\x91\xC2\x84\xC3\x91\xC2\x82");
}

TEST_F(LanguageTextsTest, ReadingClosesAFileLeftOpenAndNeverWritesTheLanguageFile)
{
    // Leading blanks, an LF line end and a blank line, all of which a write-back would normalise;
    // the final check proves nothing was written.
    const std::string bytes = "  roll=Roll \n\n";
    writeFile("en.lang", bytes);
    // The start window leaves its file open; the next reading closes it.
    m_store.Open(path("en.lang"));
    const std::string languageFile = path("en.lang");
    LanguageTexts texts(m_store, languageFile);
    EXPECT_EQ(texts.text("roll", ""), "Roll");
    EXPECT_FALSE(m_store.isOpen());
    EXPECT_EQ(readFile("en.lang"), bytes);
}

} // namespace
