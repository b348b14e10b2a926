// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// "settings.ini" killed in the middle of a write: whatever moment the process
// dies at, the file is the old one or the new one, whole, and what the killed
// write left beside it does not pile up.

#include "TempDirectory.h"
#include "formats/Numbers.h"
#include "formats/PreferenceFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// About 1.6 MB of settings: enough for a write to take a while on disk, few
// enough keys that a whole rewrite (every key looked up once) stays quick.
constexpr int KeyCount = 400;
constexpr std::size_t ValueLength = 4000;

std::string keyName(int key)
{
    return "option" + IntToText(key);
}

// The value of a key in one version of the file: every value differs between
// the two versions, and a value shows which key and version it belongs to.
std::string valueOf(int key, int version)
{
    std::string value = "v" + IntToText(version) + "-k" + IntToText(key) + "-";
    value.append(ValueLength - value.size(), static_cast<char>('a' + (key + version) % 26));
    return value;
}

void writeVersion(PreferenceFile& store, const std::string& fileName, int version)
{
    store.Open(fileName);
    for (int key = 0; key < KeyCount; ++key) {
        store.WriteText(keyName(key), valueOf(key, version));
    }
    store.Close();
}

class SettingsCrashTest : public TempDirectoryTest
{
protected:
    void SetUp() override
    {
        TempDirectoryTest::SetUp();
        m_settings = path("settings.ini");
        // The two versions as the store writes them, made in a file of their
        // own first, so the comparison does not assume the store's format.
        PreferenceFile store;
        writeVersion(store, path("model.ini"), 0);
        m_versions[0] = readFile("model.ini");
        writeVersion(store, path("model.ini"), 1);
        m_versions[1] = readFile("model.ini");
        fs::remove(path("model.ini"));
        ASSERT_NE(m_versions[0], m_versions[1]);
        ASSERT_GT(m_versions[0].size(), std::size_t{1} << 20);
        writeFile("settings.ini", m_versions[0]);
    }

    // A child that rewrites the settings file for ever, switching between the
    // two versions, until it is killed. It never returns.
    pid_t startWriter()
    {
        const pid_t child = ::fork();
        if (child == 0) {
            PreferenceFile store;
            for (int round = 1;; ++round) {
                writeVersion(store, m_settings, round % 2);
            }
        }
        return child;
    }

    static void kill(pid_t child)
    {
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
    }

    // Every name in the directory but the settings file itself.
    std::set<std::string> strayFiles() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir)) {
            if (entry.path().filename() != "settings.ini") {
                names.insert(entry.path().filename().string());
            }
        }
        return names;
    }

    // Every name in the directory but the settings file, with the file it
    // stands for.
    std::map<std::string, ino_t> strayIdentities() const
    {
        std::map<std::string, ino_t> identities;
        for (const std::string& name : strayFiles()) {
            struct stat info {};
            if (::lstat(path(name).c_str(), &info) == 0) {
                identities[name] = info.st_ino;
            }
        }
        return identities;
    }

    // The file is one of the two versions, byte for byte, and reads as one.
    void expectWholeVersion(const std::string& when)
    {
        const std::string bytes = readFile("settings.ini");
        const int version = bytes == m_versions[0] ? 0 : bytes == m_versions[1] ? 1 : -1;
        ASSERT_NE(version, -1) << when << ": the file is neither version (" << bytes.size()
                               << " bytes)";
        PreferenceFile store;
        store.Open(m_settings);
        EXPECT_EQ(store.ReadText(keyName(0), "none"), valueOf(0, version)) << when;
        EXPECT_EQ(store.ReadText(keyName(KeyCount - 1), "none"), valueOf(KeyCount - 1, version))
            << when;
        store.Close();
    }

    std::string m_settings;
    std::string m_versions[2];
};

TEST_F(SettingsCrashTest, KilledAtAnyMomentTheFileIsTheOldOrTheNewOneWhole)
{
    // How long one whole rewrite takes here, so that the kills spread over
    // every part of it: reading, changing, writing and renaming.
    const auto start = std::chrono::steady_clock::now();
    {
        PreferenceFile store;
        writeVersion(store, path("timing.ini"), 1);
        writeVersion(store, path("timing.ini"), 0);
    }
    fs::remove(path("timing.ini"));
    const auto cycle = std::max<std::chrono::microseconds::rep>(
        1000, std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::steady_clock::now() - start)
                      .count()
                  / 2);

    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::chrono::microseconds::rep> moment(0, 3 * cycle);
    int killsWithAStrayFile = 0;
    std::size_t mostStrayFiles = 0;
    constexpr int Kills = 50;
    for (int kill = 1; kill <= Kills; ++kill) {
        const pid_t child = startWriter();
        ASSERT_GT(child, 0) << "fork failed";
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        SettingsCrashTest::kill(child);

        const std::string when = "after kill " + std::to_string(kill);
        expectWholeVersion(when);
        const std::set<std::string> stray = strayFiles();
        killsWithAStrayFile += stray.empty() ? 0 : 1;
        mostStrayFiles = std::max(mostStrayFiles, stray.size());
        // At most the file the killed write was making: what earlier killed
        // writes left has been cleared by the writes since.
        EXPECT_LE(stray.size(), 1u) << when << ": " << ::testing::PrintToString(stray);
    }
    RecordProperty("KillsThatLeftAStrayFile", killsWithAStrayFile);
    std::cout << "[          ] " << killsWithAStrayFile << " of " << Kills
              << " kills left a temporary file beside settings.ini (at most "
              << mostStrayFiles << " at once)\n";

    // The next write of the game clears whatever is left.
    PreferenceFile store;
    store.Open(m_settings);
    store.WriteText("delay", "1000");
    store.Close();
    EXPECT_TRUE(strayFiles().empty()) << ::testing::PrintToString(strayFiles());
}

TEST_F(SettingsCrashTest, WritesKilledHalfwayLeaveNothingThatPilesUp)
{
    // Each writer is killed the moment its new file shows beside the old one,
    // that is in the middle of writing it out.
    constexpr int Kills = 8;
    int caughtHalfway = 0;
    for (int kill = 1; kill <= Kills; ++kill) {
        // A file left by an earlier kill may be taken over under its name, so
        // a new file is told by its identity, not by its name.
        const std::map<std::string, ino_t> before = strayIdentities();
        const pid_t child = startWriter();
        ASSERT_GT(child, 0) << "fork failed";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool caught = false;
        while (!caught && std::chrono::steady_clock::now() < deadline) {
            for (const auto& [name, identity] : strayIdentities()) {
                const auto old = before.find(name);
                if (old == before.end() || old->second != identity) {
                    caught = true;
                }
            }
        }
        SettingsCrashTest::kill(child);
        caughtHalfway += caught ? 1 : 0;
        expectWholeVersion("after kill " + std::to_string(kill));
        EXPECT_LE(strayFiles().size(), 1u)
            << "after kill " << kill << ": " << ::testing::PrintToString(strayFiles());
    }
    EXPECT_GT(caughtHalfway, 0) << "no writer was ever caught halfway";

    PreferenceFile store;
    store.Open(m_settings);
    store.WriteText("delay", "1000");
    store.Close();
    EXPECT_TRUE(strayFiles().empty()) << ::testing::PrintToString(strayFiles());
    EXPECT_EQ(store.Open(m_settings), true);
    EXPECT_EQ(store.ReadText("delay", "none"), "1000");
    store.Close();
}

} // namespace
