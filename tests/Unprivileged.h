// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Checks about file permissions, run where permissions bind. They do not bind
// the superuser, and CI runs the tests as root; there the checks run in a
// child process as the user "nobody", the way the hostile-files suite runs the
// game, so that they are really made. As anyone else they run in place.
//
// POSIX only: Windows has neither the superuser's exemption nor fork.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs checks in directory, which the checks create their files in. As root,
// directory (still empty) is handed to "nobody" first, and every failure of
// the checks shows in the child's output and fails the test here; without a
// user "nobody" the test is skipped, saying why. Call it with nothing after
// it in the test: a skip returns from this function only.
inline void RunUnprivileged(const std::filesystem::path& directory, const std::function<void()>& checks)
{
    if (::geteuid() != 0) {
        checks();
        return;
    }
    const passwd* user = ::getpwnam("nobody");
    if (user == nullptr) {
        GTEST_SKIP() << "running as root, and there is no user \"nobody\" for whom permissions bind";
    }
    ASSERT_EQ(::chown(directory.c_str(), user->pw_uid, user->pw_gid), 0)
        << "could not hand " << directory << " to nobody";

    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << "fork failed";
    if (child == 0) {
        int status = 2;
        if (::setgroups(0, nullptr) == 0 && ::setgid(user->pw_gid) == 0
            && ::setuid(user->pw_uid) == 0) {
            checks();
            status = ::testing::Test::HasFailure() ? 1 : 0;
        }
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the checks as nobody ended by signal " << WTERMSIG(status);
    const int code = WEXITSTATUS(status);
    EXPECT_EQ(code, 0) << (code == 1   ? "the checks as nobody failed, as reported above"
                           : code == 2 ? "could not switch to the user nobody"
                                       : "the checks as nobody ended with an unexpected code");
}
