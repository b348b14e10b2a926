// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A fixture for tests that work on real files: every test gets a fresh, empty
// directory of its own, removed again afterwards, so tests never see each
// other's files and may run in parallel.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

class TempDirectoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        static std::atomic<unsigned> counter{0};
        std::random_device device;
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path candidate = fs::temp_directory_path()
                / ("tumblevale-test-" + std::to_string(device()) + "-" + std::to_string(stamp) + "-"
                   + std::to_string(counter++));
            if (fs::create_directory(candidate)) {
                m_dir = candidate;
                return;
            }
        }
        FAIL() << "no temporary directory could be made";
    }

    void TearDown() override
    {
        namespace fs = std::filesystem;
        if (m_dir.empty()) {
            return;
        }
        // Tests may take permissions away; give them back so everything can go.
        std::error_code ec;
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(m_dir, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (!it->is_symlink(ec)) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
            }
        }
        fs::remove_all(m_dir, ec);
    }

    // The full name of a file in the test's directory.
    std::string path(std::string_view name) const { return (m_dir / std::string(name)).string(); }

    void writeFile(std::string_view name, std::string_view bytes) const
    {
        std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << "could not write " << name;
    }

    std::string readFile(std::string_view name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool exists(std::string_view name) const { return std::filesystem::exists(path(name)); }

    std::filesystem::path m_dir;
};
