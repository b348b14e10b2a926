#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Plays whole headless games against the computer under valgrind's memcheck:
# one against the ordinary computer and one against the stronger one. Any
# invalid read or write, use of an uninitialised value, bad free or leaked
# block fails the run.
#
#   scripts/memcheck.sh [SIMULATOR]
#
# SIMULATOR is a tumblevale-sim built without sanitizers (valgrind cannot watch
# a program built with AddressSanitizer). Without it, the simulator of the
# plain build in build/ (or TUMBLEVALE_BUILD_DIR) is built and used. The test
# suite runs this script with its own unsanitized copy of the simulator.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ $# -gt 1 ]; then
    echo "usage: scripts/memcheck.sh [SIMULATOR]" >&2
    exit 2
fi

if [ $# -eq 1 ]; then
    program="$1"
else
    build_dir="${TUMBLEVALE_BUILD_DIR:-$here/build}"
    if [ ! -f "$build_dir/build.ninja" ]; then
        cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
    cmake --build "$build_dir" --target tumblevale-sim -j2 >/dev/null
    program="$build_dir/bench/tumblevale-sim"
fi

if ! command -v valgrind >/dev/null; then
    echo "valgrind is not installed" >&2
    exit 1
fi
if [ ! -x "$program" ]; then
    echo "no simulator at $program" >&2
    exit 1
fi

for strength in ordinary stronger; do
    echo "== one game against the $strength computer"
    options=(--games 1 --seed 20240611)
    if [ "$strength" = stronger ]; then
        options+=(--stronger)
    fi
    valgrind --tool=memcheck --error-exitcode=1 --leak-check=full \
        --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
        --track-origins=yes --quiet \
        "$program" "${options[@]}"
done
echo "memcheck: no errors and no leaks"
