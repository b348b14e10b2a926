// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// What the preference store refuses to read: files far larger than any
// settings or language file, and names the system cannot open as written.

#include "TempDirectory.h"
#include "formats/PreferenceFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

class StoreLimitsTest : public TempDirectoryTest
{
protected:
    // A file that starts with a key line and is padded with NUL bytes to size;
    // the padding takes no room on disk.
    void writePadded(const std::string& name, std::uintmax_t size)
    {
        writeFile(name, "delay = 5\r\n");
        fs::resize_file(path(name), size);
    }

    PreferenceFile m_store;
};

TEST_F(StoreLimitsTest, FileAtTheLimitIsRead)
{
    writePadded("settings.ini", PreferenceFile::MaxFileBytes);
    EXPECT_TRUE(m_store.Open(path("settings.ini")));
    EXPECT_EQ(m_store.ReadNumber("delay"), 5);
    m_store.Close();
}

TEST_F(StoreLimitsTest, FileBeyondTheLimitReadsAsEmptyAndKeepsItsBytes)
{
    struct Case
    {
        const char* what;
        std::uintmax_t size;
    };
    // The sparse file claims 64 GB: read whole it would exhaust the memory or
    // take many minutes.
    for (const Case& c : {Case{"one byte over", PreferenceFile::MaxFileBytes + 1},
                          Case{"64 GB, sparse", std::uintmax_t{64} << 30}}) {
        SCOPED_TRACE(c.what);
        writePadded("settings.ini", c.size);
        const auto modified = fs::last_write_time(path("settings.ini"));

        EXPECT_FALSE(m_store.Open(path("settings.ini")));
        EXPECT_EQ(m_store.ReadText("delay", "none"), "none");
        // Writing only the new keys would lose all the others.
        m_store.WriteNumber("delay", 1000);
        m_store.Close();

        EXPECT_EQ(fs::file_size(path("settings.ini")), c.size);
        EXPECT_EQ(fs::last_write_time(path("settings.ini")), modified);
        std::ifstream in(path("settings.ini"), std::ios::binary);
        std::string start(11, '\0');
        in.read(start.data(), 11);
        EXPECT_EQ(start, "delay = 5\r\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1)
            << "nothing beside the file";
    }
}

TEST_F(StoreLimitsTest, NameWithANulByteNamesNoFile)
{
    // The system would read the name only up to the NUL and open "en".
    writeFile("en", "roll = from the wrong file\r\n");
    const std::string name = path("en") + "\0.lang"s;
    EXPECT_FALSE(m_store.Open(name));
    EXPECT_EQ(m_store.ReadText("roll", "default"), "default");
    m_store.WriteText("roll", "written");
    m_store.Close();
    EXPECT_EQ(readFile("en"), "roll = from the wrong file\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
}

} // namespace
