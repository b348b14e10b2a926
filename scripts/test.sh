#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Sets up a fresh Debian 13 or Debian 12 machine if needed, builds, and runs
# every test:
#
# 1. the packages the game and the tests need (scripts/setup.sh --tests), and
#    the plain build of the game in build/, the same as scripts/play.sh makes,
#    from which the package tests make the Debian package;
# 2. build-tests/, made with AddressSanitizer and UndefinedBehaviorSanitizer:
#    every test there runs with CTest, among them whole games under valgrind,
#    lintian on the package, the roll sound through a private sound server and
#    the licence check of every file (reuse lint);
# 3. every fuzz target over a fixed number of inputs from a fixed seed
#    (scripts/fuzz.sh --check); TUMBLEVALE_FUZZ=0 leaves that out.
#
# Each build folder is configured again when it was configured with other
# options.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TUMBLEVALE_TEST_BUILD_DIR:-$here/build-tests}"
game_build_dir="${TUMBLEVALE_BUILD_DIR:-$here/build}"

"$here/scripts/setup.sh" --tests
bash "$here/scripts/configure.sh" "$here" "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTUMBLEVALE_BUILD_GAME=ON -DTUMBLEVALE_BUILD_TESTS=ON -DTUMBLEVALE_BUILD_BENCHMARKS=ON \
    -DTUMBLEVALE_SANITIZE=ON -DTUMBLEVALE_PACKAGE_BUILD_DIR="$(cd "$game_build_dir" && pwd)"
cmake --build "$build_dir"
(cd "$build_dir" && ctest --output-on-failure --timeout 300 -j "$(nproc)")

if [ "${TUMBLEVALE_FUZZ:-1}" != 0 ]; then
    "$here/scripts/fuzz.sh" --check
fi
