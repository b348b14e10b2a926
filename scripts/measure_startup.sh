#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Measures the game's start-up under a virtual X server against a baseline: a
# bare Qt program that shows a window with the start window's two picture
# buttons and nothing else.
#
# For each program it reports the median time from exec to the start window
# being mapped, the resident memory once the window has settled, and the
# processor time used during two seconds of waiting for input (which should be
# zero). Every run closes the window with its close box and must end with
# exit code 0.
#
#   scripts/measure_startup.sh [ROUNDS]
#
# ROUNDS (default 15) timing runs of each program, alternated, plus three
# memory runs of each. Uses a plain build with the test programs in
# build-measure/ (or TUMBLEVALE_BUILD_DIR) and builds the three programs it
# needs first; build/ is the game-only build of scripts/play.sh.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TUMBLEVALE_BUILD_DIR:-$here/build-measure}"
rounds="${1:-15}"

bash "$here/scripts/configure.sh" "$here" "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTUMBLEVALE_BUILD_TESTS=ON >/dev/null
cmake --build "$build_dir" --target tumblevale WindowProbe StartWindowBaseline -j2 >/dev/null

game="$build_dir/app/tumblevale"
baseline="$build_dir/tests/ui/StartWindowBaseline"
probe="$build_dir/tests/ui/WindowProbe"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$here"/data/. "$work"/

# Runs inside the virtual X server: one line per run, "program field=value ...".
cat >"$work/rounds.sh" <<'INNER'
set -euo pipefail
probe="$1"; game="$2"; baseline="$3"; rounds="$4"
run() {
    local name="$1"; shift
    local output
    output="$("$probe" "$@")" || { echo "$name failed: $output" >&2; exit 1; }
    echo "$name $(tr '\n' ' ' <<<"$output")"
}
# One untimed run each, so that both start from a warm file cache.
run warmup -- "$baseline" >/dev/null
run warmup -- "$game" >/dev/null
for ((i = 0; i < rounds; ++i)); do
    run baseline -- "$baseline"
    run game -- "$game"
done
for ((i = 0; i < 3; ++i)); do
    run baseline --measure -- "$baseline"
    run game --measure -- "$game"
done
INNER

cd "$work"
# A private runtime directory keeps Qt quiet about a missing one.
mkdir -p -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" \
    bash "$work/rounds.sh" "$probe" "$game" "$baseline" "$rounds" >"$work/results.txt"

median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
field() { # program field
    grep "^$1 " "$work/results.txt" | tr ' ' '\n' | sed -n "s/^$2=//p"
}
for name in baseline game; do
    if field "$name" exit_code | grep -qv '^0$'; then
        echo "$name ended with a non-zero exit code" >&2
        exit 1
    fi
done

base_ms="$(field baseline window_ms | median)"
game_ms="$(field game window_ms | median)"
base_rss="$(field baseline rss_kb | median)"
game_rss="$(field game rss_kb | median)"
base_cpu="$(field baseline idle_cpu_ms | sort -n | tail -1)"
game_cpu="$(field game idle_cpu_ms | sort -n | tail -1)"

printf '%-28s %12s %12s %8s\n' "" "baseline" "game" "ratio"
printf '%-28s %12s %12s %8s\n' "start window shown (ms)" "$base_ms" "$game_ms" \
    "$(awk -v a="$game_ms" -v b="$base_ms" 'BEGIN { printf "%.2f", a / b }')"
printf '%-28s %12s %12s %8s\n' "resident memory (KiB)" "$base_rss" "$game_rss" \
    "$(awk -v a="$game_rss" -v b="$base_rss" 'BEGIN { printf "%.2f", a / b }')"
printf '%-28s %12s %12s\n' "CPU while idle, 2 s (ms)" "$base_cpu" "$game_cpu"
echo "($rounds timing runs and 3 memory runs each; medians, CPU the highest run)"
