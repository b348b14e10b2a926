#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine if needed, builds, and runs every test.
# The tests run in their own build, build-tests/, made with AddressSanitizer and
# UndefinedBehaviorSanitizer (the game in build/ stays a plain build), and one
# whole game runs under valgrind among them. Then every fuzz target runs for a
# short while (scripts/fuzz.sh, 25 seconds each unless TUMBLEVALE_FUZZ_SECONDS
# says otherwise; 0 leaves the fuzzing out).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TUMBLEVALE_TEST_BUILD_DIR:-$here/build-tests}"
fuzz_seconds="${TUMBLEVALE_FUZZ_SECONDS:-25}"

"$here/scripts/setup.sh" --packages-only
if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUMBLEVALE_SANITIZE=ON
fi
cmake --build "$build_dir"
(cd "$build_dir" && ctest --output-on-failure --timeout 300 -j "$(nproc)")

if [ "$fuzz_seconds" != 0 ]; then
    "$here/scripts/fuzz.sh" "$fuzz_seconds"
fi
