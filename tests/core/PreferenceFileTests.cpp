// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "formats/PreferenceFile.h"

#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#ifndef _WIN32
#include "Unprivileged.h"
#endif

namespace fs = std::filesystem;

namespace {

// The three bytes that mark a file as UTF-8; without them each byte reads as ISO 8859-1.
const std::string Mark = "\xEF\xBB\xBF";
// The first line of every written-back file except one that started with zero bytes.
const std::string MarkLine = Mark + "\r\n";
// A default that no case expects as a real value, so a missing key is told apart from an empty
// value.
constexpr const char* Absent = "<absent>";

class PreferenceFileTest : public TempDirectoryTest
{
protected:
    // Opens a file holding bytes and returns what key reads as.
    std::string readFrom(const std::string& bytes, const std::string& key)
    {
        // Closes after the read, so the store is left closed for whatever the test does next.
        writeFile("test.ini", bytes);
        m_store.Open(path("test.ini"));
        std::string value = m_store.ReadText(key, Absent);
        m_store.Close();
        return value;
    }

    PreferenceFile m_store;
};

// ---------------------------------------------------------------------------
// Reading

struct ReadCase
{
    const char* what;
    std::string bytes;
    std::string key;
    std::string expected;
};

class PreferenceFileReads : public PreferenceFileTest, public ::testing::WithParamInterface<ReadCase>
{
};

TEST_P(PreferenceFileReads, TheValueTheFormatDefines)
{
    EXPECT_EQ(readFrom(GetParam().bytes, GetParam().key), GetParam().expected) << GetParam().what;
}

// Bytes given in memory read exactly as the same bytes in a file.
TEST_P(PreferenceFileReads, TheSameFromBytesInMemory)
{
    // openBytes parses the given bytes in memory; the expected values are the same as for a file.
    m_store.openBytes(GetParam().bytes);
    EXPECT_EQ(m_store.ReadText(GetParam().key, Absent), GetParam().expected) << GetParam().what;
}

// Cases worth noting: a line with no equals sign is a key with an empty value; of two keys
// differing only in case, the first wins; only A to Z fold; a line whose first non-blank character
// is "[" ends the part searched for keys; a partial mark leaves the text ISO 8859-1, yet later
// lines still read; the NUL case gives explicit lengths, 14 and 3, because the literal would
// otherwise stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreferenceFileReads,
    ::testing::Values(
        ReadCase{"plain key line", "a = 1\r\n", "a", "1"},
        ReadCase{"LF line ends", "a=1\nb=2\n", "b", "2"},
        ReadCase{"CR line ends", "a=1\rb=2\r", "b", "2"},
        ReadCase{"runs of CR and LF", "a=1\r\r\n\n\r\nb=2", "b", "2"},
        ReadCase{"no line end at the end", "a=1\r\nb=2", "b", "2"},
        ReadCase{"leading blanks", " \t a = 1", "a", "1"},
        ReadCase{"blanks around the value trimmed", "a = \t x y \t\r\n", "a", "x y"},
        ReadCase{"blanks at the end of the key", "a \t= 1", "a", "1"},
        ReadCase{"key with inner blank", "my key = 1", "my key", "1"},
        ReadCase{"value holds further equals signs", "a = b=c = d", "a", "b=c = d"},
        ReadCase{"line without equals sign is an empty value", "a\r\n", "a", ""},
        ReadCase{"empty value", "a =\r\n", "a", ""},
        ReadCase{"key in another letter case", "DeLaY = 5", "delay", "5"},
        ReadCase{"wanted key in another letter case", "delay = 5", "DELAY", "5"},
        ReadCase{"only A-Z are folded", "\xC3\x84 = 1", "\xC3\xA4", Absent},
        ReadCase{"no other folding", "a_b = 1", "a-b", Absent},
        ReadCase{"the first of two equal keys wins", "a=1\nA=2", "a", "1"},
        ReadCase{"comment lines are skipped", "; a = 1\r\n", "a", Absent},
        ReadCase{"indented comment without blank", "  ;a=1", "a", Absent},
        ReadCase{"keys after a group line are never found", "a=1\r\n[g]\r\nb=2", "b", Absent},
        ReadCase{"keys before a group line are found", "a=1\r\n[g]\r\nb=2", "a", "1"},
        ReadCase{"a first group line hides every key", "[g]\r\na=1", "a", Absent},
        ReadCase{"an indented group line counts", "a=1\r\n  [g\r\nb=2", "b", Absent},
        ReadCase{"a bracket later in the line is part of the key", "x[y] = 1", "x[y]", "1"},
        ReadCase{"the mark is not part of the first key", Mark + "a = 1", "a", "1"},
        ReadCase{"UTF-8 after the mark kept as it is", Mark + "a = \xD0\xB1\xD0\xB3", "a", "\xD0\xB1\xD0\xB3"},
        ReadCase{"invalid bytes after the mark kept as they are", Mark + "a = \xFF\xFE\xC3", "a", "\xFF\xFE\xC3"},
        ReadCase{"without the mark each byte is ISO 8859-1", "a = \xE9t\xE9", "a", "\xC3\xA9t\xC3\xA9"},
        ReadCase{"UTF-8 without the mark reads as two characters", "a = \xC3\xA9", "a", "\xC3\x83\xC2\xA9"},
        ReadCase{"a partial mark is ISO 8859-1 text", "\xEF\xBB" "a=1\r\nb=2", "b", "2"},
        ReadCase{"a NUL byte is an ordinary character", std::string("a = x\0y\r\nb = 2", 14), "a",
                 std::string("x\0y", 3)},
        ReadCase{"an empty file", "", "a", Absent},
        ReadCase{"a file of only the mark", Mark, "a", Absent},
        ReadCase{"a file of blank lines", " \r\n\t\r\n\n", "a", Absent}));

TEST_F(PreferenceFileTest, MissingFileReadsEveryDefault)
{
    // Open reports a missing file with false; reads then give defaults, and ReadNumber gives 0.
    EXPECT_FALSE(m_store.Open(path("absent.ini")));
    EXPECT_EQ(m_store.ReadText("a", "fallback"), "fallback");
    EXPECT_EQ(m_store.ReadNumber("a"), 0);
    m_store.Close();
    EXPECT_FALSE(exists("absent.ini")) << "a file that was only read is not created";
}

TEST_F(PreferenceFileTest, ReadNumberTakesTheNumberOfTheValue)
{
    // ReadNumber reads the value by the number rules: "$ff" is 255, "-12 ms" is -12 with the rest
    // ignored, and a value without digits or an empty one is 0.
    writeFile("test.ini", "hex = $ff\r\nnone\r\nword = abc\r\nneg = -12 ms\r\n");
    m_store.Open(path("test.ini"));
    EXPECT_EQ(m_store.ReadNumber("hex"), 255);
    EXPECT_EQ(m_store.ReadNumber("none"), 0);
    EXPECT_EQ(m_store.ReadNumber("word"), 0);
    EXPECT_EQ(m_store.ReadNumber("neg"), -12);
    EXPECT_EQ(m_store.ReadNumber("absent"), 0);
}

TEST_F(PreferenceFileTest, ClosedStoreGivesDefaultsAndIgnoresWrites)
{
    writeFile("test.ini", "a = 1\r\n");
    m_store.Open(path("test.ini"));
    // After Close, reads give defaults and writes are dropped, so the second Close leaves the file
    // as it was.
    m_store.Close();
    EXPECT_FALSE(m_store.isOpen());
    EXPECT_EQ(m_store.ReadText("a", "d"), "d");
    m_store.WriteText("a", "2");
    m_store.Close();
    EXPECT_EQ(readFile("test.ini"), "a = 1\r\n");
}

TEST_F(PreferenceFileTest, DirectoryInPlaceOfTheFileReadsAsEmptyAndIsLeftAlone)
{
    // A directory with content stands where the file would be; Open fails, and Close must neither
    // replace nor empty it.
    fs::create_directory(path("test.ini"));
    writeFile("test.ini/inside", "x");
    EXPECT_FALSE(m_store.Open(path("test.ini")));
    EXPECT_EQ(m_store.ReadText("a", "d"), "d");
    m_store.WriteText("a", "1");
    m_store.Close();
    EXPECT_TRUE(fs::is_directory(path("test.ini")));
    EXPECT_EQ(readFile("test.ini/inside"), "x");
}

TEST_F(PreferenceFileTest, NameWithoutAFilePartIsNeitherReadNorWritten)
{
    // A name ending in "/" has no file part; the write is kept in memory until Close, which
    // creates nothing.
    EXPECT_FALSE(m_store.Open(m_dir.string() + "/"));
    m_store.WriteText("a", "1");
    EXPECT_EQ(m_store.ReadText("a", "d"), "1") << "the value holds until Close";
    m_store.Close();
    EXPECT_TRUE(fs::is_empty(m_dir));
}

TEST_F(PreferenceFileTest, HugeBinaryFileIsReadWithoutTrouble)
{
    // 24 MB of every byte value but "[" (a group line would hide the key),
    // with a key line at its end.
    std::string bytes;
    // 24u << 20 is 24 MiB.
    bytes.reserve(24u << 20);
    unsigned state = 12345;
    while (bytes.size() < (24u << 20)) {
        // A fixed seed and a linear congruential step give the same bytes on every run; each byte
        // comes from the higher bits of the state.
        state = state * 1103515245u + 12345u;
        const char c = static_cast<char>(state >> 16);
        bytes.push_back(c == '[' ? ']' : c);
    }
    // The CRLF in front makes the key start a line of its own after the random bytes.
    bytes += "\r\nlast = found\r\n";
    writeFile("big.ini", bytes);

    m_store.Open(path("big.ini"));
    EXPECT_EQ(m_store.ReadText("last", "d"), "found");
    EXPECT_EQ(m_store.ReadText("absent key", "d"), "d");
    m_store.Close();
    // Only reading happened, so the file keeps its exact bytes.
    EXPECT_EQ(readFile("big.ini"), bytes);
}

// ---------------------------------------------------------------------------
// Writing back

const std::string NoFile = "<missing>";

// One write-back case: a label, the starting bytes, the writes in order, and the bytes expected
// after Close.
struct WriteCase
{
    const char* what;
    std::string before; // the file's bytes at Open, or NoFile when there is none
    std::vector<std::pair<std::string, std::string>> writes;
    std::string after;
};

class PreferenceFileWritesBack : public PreferenceFileTest, public ::testing::WithParamInterface<WriteCase>
{
};

TEST_P(PreferenceFileWritesBack, TheNormalisedFile)
{
    const WriteCase& c = GetParam();
    // For NoFile nothing is written, so Open starts from a missing file.
    if (c.before != NoFile) {
        writeFile("test.ini", c.before);
    }
    m_store.Open(path("test.ini"));
    for (const auto& [key, value] : c.writes) {
        m_store.WriteText(key, value);
    }
    m_store.Close();
    EXPECT_EQ(readFile("test.ini"), c.after) << c.what;
}

// The cases show the normal form: each entry becomes "key = value" with CRLF; blank lines go;
// group lines are cut to their brackets and closed; an existing value loses its leading blanks,
// but a written one keeps all; new keys go after the last entry before the first group line; a CR
// and an LF in a value each become one blank, so "x\r\ny=1" gives "x  y=1".
const std::vector<WriteCase> WriteCases = {
    WriteCase{"a missing file is created with the mark and an empty first line", NoFile,
              {{"a", "1"}}, MarkLine + "a = 1\r\n"},
    WriteCase{"a file of zero bytes gets neither mark nor empty first line", "",
              {{"a", "1"}}, "a = 1\r\n"},
    WriteCase{"a file of only the mark", Mark, {{"a", "1"}}, MarkLine + "a = 1\r\n"},
    WriteCase{"blank lines and blanks go, comments and groups keep their places",
              " \t a=1\n\n\r\r;c\n;  two\n   [g] tail\n[open\nx\n y =  z  \n",
              {{"a", "2"}},
              MarkLine + "a = 2\r\n; c\r\n;  two\r\n[g]\r\n[open]\r\nx = \r\ny = z  \r\n"},
    WriteCase{"a new key goes after the last entry before the first group line",
              "a=1\n; about g\n[g]\nb=2\n[h]\n", {{"n", "3"}},
              MarkLine + "a = 1\r\n; about g\r\nn = 3\r\n[g]\r\nb = 2\r\n[h]\r\n"},
    WriteCase{"a new key goes in front of a first group line", "[g]\nb=2\n", {{"n", "3"}},
              MarkLine + "n = 3\r\n[g]\r\nb = 2\r\n"},
    WriteCase{"a new key goes at the end without group lines", "a=1\n; end\n", {{"n", "3"}},
              MarkLine + "a = 1\r\n; end\r\nn = 3\r\n"},
    WriteCase{"new keys keep the order of their writes", NoFile,
              {{"delay", "2000"}, {"strongerCPU", "1"}, {"sound", "0"}},
              MarkLine + "delay = 2000\r\nstrongerCPU = 1\r\nsound = 0\r\n"},
    WriteCase{"the key takes the caller's letter case", "DELAY=5\r\nx=1\r\n", {{"delay", "7"}},
              MarkLine + "delay = 7\r\nx = 1\r\n"},
    WriteCase{"a key written twice keeps one entry with the last value", NoFile,
              {{"a", "1"}, {"A", "2"}}, MarkLine + "A = 2\r\n"},
    WriteCase{"the value is stored without trimming", NoFile, {{"a", "  x \t"}},
              MarkLine + "a =   x \t\r\n"},
    WriteCase{"a key after a group line is not touched", "a=1\n[g]\nb=9\n", {{"b", "2"}},
              MarkLine + "a = 1\r\nb = 2\r\n[g]\r\nb = 9\r\n"},
    WriteCase{"ISO 8859-1 text is written back as UTF-8", "n=\xE9\n", {{"a", "1"}},
              MarkLine + "n = \xC3\xA9\r\na = 1\r\n"},
    WriteCase{"invalid bytes after the mark stay as they are", Mark + "n=\xFF\xC3\n", {{"a", "1"}},
              MarkLine + "n = \xFF\xC3\r\na = 1\r\n"},
    WriteCase{"a line break in a value becomes a blank", NoFile, {{"a", "x\r\ny=1"}},
              MarkLine + "a = x  y=1\r\n"},
    WriteCase{"writing the value the file already holds still normalises it", "a=1", {{"a", "1"}},
              MarkLine + "a = 1\r\n"}};

INSTANTIATE_TEST_SUITE_P(Cases, PreferenceFileWritesBack, ::testing::ValuesIn(WriteCases));

// The cases of a file that exists, whose bytes can be given in memory instead.
std::vector<WriteCase> existingFileCases()
{
    // Only cases with starting bytes, since openBytes needs bytes and NoFile stands for no file at
    // all.
    std::vector<WriteCase> cases;
    std::copy_if(WriteCases.begin(), WriteCases.end(), std::back_inserter(cases),
                 [](const WriteCase& c) { return c.before != NoFile; });
    return cases;
}

// Reuses the write-back cases as parameters, instantiated below with the existing-file cases only.
class PreferenceBytesWriteBack : public PreferenceFileWritesBack
{
};

// Bytes given in memory give the content the write-back would put into a
// file that held them, and closing them writes no file at all.
TEST_P(PreferenceBytesWriteBack, TheSameAsTheFileWithoutAnyFile)
{
    const WriteCase& c = GetParam();
    // The test moves into the empty temporary directory so that a file written under any relative
    // name would show up there, and moves back at the end.
    const fs::path before = fs::current_path();
    fs::current_path(m_dir);
    m_store.openBytes(c.before);
    for (const auto& [key, value] : c.writes) {
        m_store.WriteText(key, value);
    }
    // writtenBytes gives the content a write-back would produce, before Close is called.
    EXPECT_EQ(m_store.writtenBytes(), c.after) << c.what;
    m_store.Close();
    EXPECT_TRUE(fs::is_empty(m_dir)) << "closing bytes in memory made a file";
    fs::current_path(before);
}

INSTANTIATE_TEST_SUITE_P(Cases, PreferenceBytesWriteBack, ::testing::ValuesIn(existingFileCases()));


TEST_F(PreferenceFileTest, ValueWrittenWithBlanksReadsBackTrimmed)
{
    m_store.Open(path("test.ini"));
    // The written value keeps its blanks in the file but reads back trimmed, both before and after
    // Close.
    m_store.WriteText("a", " \tx y \t");
    EXPECT_EQ(m_store.ReadText("a", "d"), "x y");
    m_store.Close();
    m_store.Open(path("test.ini"));
    EXPECT_EQ(m_store.ReadText("a", "d"), "x y");
}

TEST_F(PreferenceFileTest, WriteNumberWritesDecimalDigits)
{
    m_store.Open(path("test.ini"));
    // ReadNumber sees the written number at once, and the file holds it as plain decimal digits.
    m_store.WriteNumber("delay", -2000);
    EXPECT_EQ(m_store.ReadNumber("delay"), -2000);
    m_store.Close();
    EXPECT_EQ(readFile("test.ini"), MarkLine + "delay = -2000\r\n");
}

TEST_F(PreferenceFileTest, FileThatWasOnlyReadKeepsItsBytes)
{
    // Mixed line ends, a comment, a group line and a byte without the mark, all of which a
    // write-back would normalise.
    const std::string bytes = "  a=1\r\r\n\n; c\n[g]\n\tb =  2  \rno mark \xE9";
    writeFile("test.ini", bytes);
    m_store.Open(path("test.ini"));
    EXPECT_EQ(m_store.ReadText("a", "d"), "1");
    m_store.Close();
    m_store.Open(path("test.ini"));
    EXPECT_EQ(m_store.ReadText("a", "d"), "1");
    m_store.Open(path("other.ini")); // closes the first file, unchanged
    m_store.Close();
    EXPECT_EQ(readFile("test.ini"), bytes);
    EXPECT_FALSE(exists("other.ini"));
}

TEST_F(PreferenceFileTest, OpeningAnotherFileWritesTheChangedOneBack)
{
    // first.ini doesn't exist yet; opening a second name writes the changed first file back, and
    // the store then starts empty.
    m_store.Open(path("first.ini"));
    m_store.WriteText("a", "1");
    m_store.Open(path("second.ini"));
    EXPECT_EQ(readFile("first.ini"), MarkLine + "a = 1\r\n");
    EXPECT_EQ(m_store.ReadText("a", "d"), "d") << "the second file starts empty";
}

TEST_F(PreferenceFileTest, DestroyingTheStoreWritesTheChangedFileBack)
{
    {
        // No Close is called: the destructor performs the write-back.
        PreferenceFile store;
        store.Open(path("test.ini"));
        store.WriteText("a", "1");
    }
    EXPECT_EQ(readFile("test.ini"), MarkLine + "a = 1\r\n");
}

TEST_F(PreferenceFileTest, WriteBackLeavesNoTemporaryFileBehind)
{
    writeFile("test.ini", "a=1\n");
    // A foreign file named like a temporary next to the target must keep its bytes, and the
    // directory must hold only the two files afterwards.
    writeFile("test.ini.tmp", "someone else's file");
    m_store.Open(path("test.ini"));
    m_store.WriteText("a", "2");
    m_store.Close();
    EXPECT_EQ(readFile("test.ini"), MarkLine + "a = 2\r\n");
    EXPECT_EQ(readFile("test.ini.tmp"), "someone else's file");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"test.ini", "test.ini.tmp"}));
}

TEST_F(PreferenceFileTest, MissingFileCreatedMeanwhileByAnotherProgramIsNotReplaced)
{
    // The file is missing at Open and another program creates it before Close; Close must keep
    // that file instead of writing over it.
    m_store.Open(path("test.ini"));
    m_store.WriteText("a", "1");
    writeFile("test.ini", "theirs = 1\n");
    m_store.Close();
    EXPECT_EQ(readFile("test.ini"), "theirs = 1\n");
}

TEST_F(PreferenceFileTest, MissingFileInAMissingDirectoryIsNotCreated)
{
    // The write-back doesn't create the directory, so no file appears.
    m_store.Open(path("nowhere/test.ini"));
    m_store.WriteText("a", "1");
    m_store.Close();
    EXPECT_FALSE(exists("nowhere"));
}

#ifndef _WIN32

TEST_F(PreferenceFileTest, WriteBackKeepsThePermissionBits)
{
    writeFile("test.ini", "a=1\n");
    // Owner read-write and group read; the rewritten file must keep exactly these bits.
    fs::permissions(path("test.ini"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    m_store.Open(path("test.ini"));
    m_store.WriteText("a", "2");
    m_store.Close();
    EXPECT_EQ(readFile("test.ini"), MarkLine + "a = 2\r\n");
    EXPECT_EQ(fs::status(path("test.ini")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(PreferenceFileTest, WriteBackThroughALinkReplacesTheFileItPointsTo)
{
    writeFile("real.ini", "a=1\n");
    // The relative link target resolves against the link's directory; the link must stay a link
    // while the file it points to gets the new content.
    fs::create_symlink("real.ini", path("link.ini"));
    m_store.Open(path("link.ini"));
    m_store.WriteText("a", "2");
    m_store.Close();
    EXPECT_TRUE(fs::is_symlink(path("link.ini")));
    EXPECT_EQ(readFile("real.ini"), MarkLine + "a = 2\r\n");
}

TEST_F(PreferenceFileTest, ReadOnlyFileIsReadButKeepsItsBytes)
{
    RunUnprivileged(m_dir, [this] {
        writeFile("test.ini", "a=1\n");
        fs::permissions(path("test.ini"), fs::perms::owner_read);
        // The file is read-only for its owner: reading works and the write holds in memory, but
        // Close leaves the bytes untouched.
        m_store.Open(path("test.ini"));
        EXPECT_EQ(m_store.ReadText("a", "d"), "1");
        m_store.WriteText("a", "2");
        EXPECT_EQ(m_store.ReadText("a", "d"), "2") << "the value holds until Close";
        m_store.Close();
        EXPECT_EQ(readFile("test.ini"), "a=1\n");
    });
}

TEST_F(PreferenceFileTest, FileInAReadOnlyDirectoryKeepsItsBytes)
{
    RunUnprivileged(m_dir, [this] {
        fs::create_directory(path("locked"));
        writeFile("locked/test.ini", "a=1\n");
        // Read and search only on the directory, so no file can be made in it; the file keeps its
        // bytes and remains the only entry.
        fs::permissions(path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
        m_store.Open(path("locked/test.ini"));
        m_store.WriteText("a", "2");
        m_store.Close();
        fs::permissions(path("locked"), fs::perms::owner_all);
        EXPECT_EQ(readFile("locked/test.ini"), "a=1\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(path("locked")), fs::directory_iterator()),
                  1);
    });
}

TEST_F(PreferenceFileTest, UnreadableFileIsNeverOverwrittenWithOnlyTheNewKeys)
{
    RunUnprivileged(m_dir, [this] {
        writeFile("test.ini", "a=1\nb=2\n");
        // With no permissions Open fails and the store starts empty; restoring access before Close
        // must not let the store replace the two keys with only c.
        fs::permissions(path("test.ini"), fs::perms::none);
        EXPECT_FALSE(m_store.Open(path("test.ini")));
        EXPECT_EQ(m_store.ReadText("a", "d"), "d");
        m_store.WriteText("c", "3");
        fs::permissions(path("test.ini"), fs::perms::owner_read | fs::perms::owner_write);
        m_store.Close();
        EXPECT_EQ(readFile("test.ini"), "a=1\nb=2\n");
    });
}

#endif

} // namespace
