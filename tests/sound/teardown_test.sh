#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Tearing the game down at any moment, with the roll sound live: the real
# game (the robot driver of the hostile file tests) plays against a private
# PulseAudio server, and each of these runs many times in a row:
#
# 1. the main window is closed as soon as it shows, right after the sound was
#    loaded;
# 2. New game is chosen right after a roll, while its sound plays, three
#    times in one run, so that three sounds are torn down mid-play;
# 3. the main window is closed during the pause after the computer's turn.
#
# Every run must end by itself with exit code 0 within a few seconds; a hang
# in the sound's start or teardown is stopped after that time and fails the
# test.
#
#   teardown_test.sh GAME_DRIVER DATA_DIR
#
# Skipped (exit code 77) where no sound server can be started.
set -euo pipefail

driver="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
data_dir="$(cd "$2" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/sound_server.sh"

runs=8
# Far more than a run takes (about a second), and far less than CTest's
# timeout for the whole test.
longest_run=20

start_sound_server

# Runs the game RUNS times with the given settings line and robot options.
teardown_case() {
    local name="$1"
    local settings="$2"
    shift 2
    local folder="$scratch/$name"
    game_folder "$folder" "$settings"
    local run status started
    started="$(date +%s%N)"
    for run in $(seq 1 "$runs"); do
        status=0
        (cd "$folder" && QT_QPA_PLATFORM=offscreen timeout --kill-after=5 "$longest_run" \
            "$driver" --give-up="$longest_run" "$@") >"$scratch/$name.log" 2>&1 || status=$?
        if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
            tail -n 10 "$scratch/$name.log"
            fail "$name, run $run: the game hung and was stopped after $longest_run s"
        fi
        if [ "$status" -ne 0 ] || ! grep -q '^robot: finished' "$scratch/$name.log"; then
            tail -n 10 "$scratch/$name.log"
            fail "$name, run $run: exit code $status"
        fi
    done
    echo "$name: $runs runs, each ended by itself with exit code 0 ($((($(date +%s%N) - started) / 1000000)) ms in all)"
}

teardown_case close-at-once "delay = 0" --close-at-once
teardown_case new-game-while-sounding "delay = 0" --new-games=3 --no-entry
grep -c '^robot: New game question shown' "$scratch/new-game-while-sounding.log" | grep -qx 3 ||
    fail "the robot did not start three new games"
teardown_case close-in-pause "delay = 1000" --close-in-pause
grep -q '^robot: closing the main window during the pause' "$scratch/close-in-pause.log" ||
    fail "the robot did not close the window during the pause"

echo "the game ended cleanly every time, with its roll sound live"
