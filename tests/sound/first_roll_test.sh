#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# The first roll is heard whole, however soon it comes. The real game, as a
# player meets it: on an X display (a virtual X server) with a D-Bus session
# of its own, its sound going to a private PulseAudio server whose only sink
# is a null sink, the sink's monitor recorded. A player at the mouse
# (RollClicker, through the X server's XTest extension) chooses one player
# against the computer, confirms the name, clicks Roll the moment the main
# window is mapped, rolls again 1.5 s later, makes an entry and, 3 s later
# (the computer's turn), rolls twice more 1.5 s apart. Every one of the four
# rolls must be one burst as long as "dice.wav" itself (within the tolerance
# of the other sound test), the first one too, and no sound may lag behind
# its click (see the bound below). Played twice: on an idle machine, then
# with every core kept busy.
#
#   first_roll_test.sh GAME ROLL_CLICKER DATA_DIR
#
# Needs pulseaudio, pulseaudio-utils, sox, xvfb (xvfb-run) and dbus-daemon
# (dbus-run-session); without them, or when the sound server cannot be
# started, the test says why and ends with exit code 77, which CTest counts
# as skipped.
set -euo pipefail

game="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
clicker="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
data_dir="$(cd "$3" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/sound_server.sh"

command -v sox >/dev/null || skip "no sox here (package sox)"
command -v xvfb-run >/dev/null || skip "no xvfb-run here (package xvfb)"
command -v dbus-run-session >/dev/null || skip "no dbus-run-session here (package dbus-daemon)"

# This test listens to the sound; the leak check of the real windows is the
# real-window tests' own. Any other error the sanitizers find still ends the
# game with an exit code other than 0, and fails the test.
export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"

start_sound_server
sox "$data_dir/dice.wav" -t raw -e signed -b 16 -c 1 -r 44100 "$scratch/dice.raw"
read -r _ sound_ms <<<"$(bursts "$scratch/dice.raw" | head -n 1)"
echo "dice.wav: one burst of $sound_ms ms"

# Plays one game as described above in a fresh folder, with no pause after
# the computer's turn, while recording the monitor, and checks what was heard.
play_as_a_player() {
    local name="$1"
    local folder="$scratch/$name"
    game_folder "$folder" "delay = 0"

    local recorder_pid
    start_recording "$scratch/$name.raw" "$scratch/$name.parec.log"
    sleep 0.5
    local status=0
    (cd "$folder" && env QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" \
        dbus-run-session -- "$clicker" --pace=1500 -- "$game") >"$scratch/$name.log" 2>&1 ||
        status=$?
    # The last roll's sound ended before the window was closed.
    sleep 0.5
    kill "$recorder_pid" 2>/dev/null || true
    wait "$recorder_pid" 2>/dev/null || true
    grep -E '^(main window|the first roll|roll [0-9]|exit_code|FAILED)' "$scratch/$name.log" | sed 's/^/  /'
    if [ "$status" -ne 0 ] || ! grep -qx 'exit_code=0' "$scratch/$name.log"; then
        tail -n 20 "$scratch/$name.log"
        fail "the game ($name) was not played through: exit code $status"
    fi

    local rolls heard
    mapfile -t rolls < <(sed -n 's/^roll [0-9]* at \([0-9.]*\) ms$/\1/p' "$scratch/$name.log")
    mapfile -t heard < <(bursts "$scratch/$name.raw")
    echo "$name: ${#rolls[@]} rolls, ${#heard[@]} bursts heard"
    local i start length offsets=()
    pair_rolls_with_bursts
    [ "${#rolls[@]}" -eq 4 ] || fail "$name: the player rolled ${#rolls[@]} times, not 4"
    [ "${#heard[@]}" -eq "${#rolls[@]}" ] || fail "$name: ${#heard[@]} bursts for ${#rolls[@]} rolls"
    for i in "${!heard[@]}"; do
        read -r start length <<<"${heard[$i]}"
        # Nearly whole: at most 50 ms lost at either end; never two in one.
        [ "$length" -ge $((sound_ms - 50)) ] ||
            fail "$name: roll $((i + 1)) was cut short: $length ms of $sound_ms"
        [ "$length" -le $((sound_ms + 100)) ] ||
            fail "$name: a burst of $length ms is longer than one roll"
    done
    # A sound that lags behind its roll, one the player would hear only after
    # the next click, fails as a cut one does: every burst must begin within
    # half the pace (750 ms) of the same delay after its click as the
    # earliest. The bound is wider than the other sound test's 200 ms, since
    # the clicks come from another process through the X server: on a busy
    # machine the clicker itself was once 276 ms late with a click, and the
    # first click reaches a window that has only just come up (its sound began
    # up to 654 ms later after its click than the others, whole).
    local spread
    spread="$(printf '%s\n' "${offsets[@]}" | sort -n | sed -n '1p;$p' | paste -sd' ' | awk '{ print $2 - $1 }')"
    echo "$name: the sounds began within $spread ms of each other's delay after their clicks (first roll: $((offsets[0] - $(printf '%s\n' "${offsets[@]}" | sort -n | head -n 1))) ms after the earliest)"
    [ "$spread" -le 750 ] || fail "$name: some rolls were heard late: the start differences spread over $spread ms"
}

play_as_a_player idle
start_load
play_as_a_player busy

echo "the first roll, clicked as the main window appeared, heard as whole as the later ones, idle and busy"
