#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# The roll sound, really heard, on a busy machine. Starts a private PulseAudio
# server whose only sink is a null sink, keeps every core busy with a load of
# its own, lets the real game (the robot driver of the hostile file tests: the
# game's own start-up and windows, one player against the computer) play in a
# folder holding the shipped data files while the sink's monitor is recorded,
# and splits the recording into bursts of sound:
#
# 1. with "sound = 0" (the default) the robot rolls at a person's pace, one
#    click every 1.5 s, 8 rolls in 4 turns with a second's pause after each
#    computer turn. Every roll of the player is one burst, nearly as long as
#    "dice.wav" itself, and each burst starts about as long after its roll as
#    the others do. The computer's rolls play nothing, so there are exactly
#    as many bursts as the player's rolls. The sound sits in the server's
#    sample cache;
# 2. with "sound = 1" in "settings.ini" the recording is silent.
#
#   roll_sound_test.sh GAME_DRIVER DATA_DIR
#
# Needs pulseaudio, pulseaudio-utils (parec, pactl) and sox (to read
# "dice.wav" for the length it should be heard); the load is stress-ng where
# it is installed and one busy shell loop per core elsewhere. Without the
# sound tools, or when the server cannot be started, the test says why and
# ends with exit code 77, which CTest counts as skipped.
set -euo pipefail

driver="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
data_dir="$(cd "$2" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/sound_server.sh"

command -v sox >/dev/null || skip "no sox here (package sox)"

# Plays in a fresh folder whose "settings.ini" holds the given lines, with
# the robot options in robot_options, while recording the monitor into
# NAME.raw; the robot's log is NAME.game.log.
play_and_record() {
    local name="$1"
    shift
    local folder="$scratch/$name"
    game_folder "$folder" "$@"

    local recorder_pid
    start_recording "$scratch/$name.raw" "$scratch/$name.parec.log"
    sleep 0.5
    local status=0
    (cd "$folder" && env QT_QPA_PLATFORM=offscreen "$driver" --give-up=60 "${robot_options[@]}") \
        >"$scratch/$name.game.log" 2>&1 || status=$?
    # The last roll's sound is half a second long.
    sleep 1
    kill "$recorder_pid" 2>/dev/null || true
    wait "$recorder_pid" 2>/dev/null || true
    if [ "$status" -ne 0 ] || ! grep -q '^robot: finished' "$scratch/$name.game.log"; then
        tail -n 20 "$scratch/$name.game.log"
        fail "the game ($name) did not play through: exit code $status"
    fi
}

start_sound_server
start_load

sox "$data_dir/dice.wav" -t raw -e signed -b 16 -c 1 -r 44100 "$scratch/dice.raw"
read -r _ sound_ms <<<"$(bursts "$scratch/dice.raw" | head -n 1)"
echo "dice.wav: one burst of $sound_ms ms"

robot_options=(--pace=1500 --entries=4)
play_and_record heard "delay = 1000"
mapfile -t rolls < <(sed -n 's/^robot: roll [0-9]* at \([0-9.]*\) ms$/\1/p' "$scratch/heard.game.log")
mapfile -t heard < <(bursts "$scratch/heard.raw")
echo "sound = 0: ${#rolls[@]} rolls of the player, ${#heard[@]} bursts heard"
pair_rolls_with_bursts
[ "${#rolls[@]}" -eq 8 ] || fail "the robot rolled ${#rolls[@]} times, not 8"
[ "${#heard[@]}" -eq "${#rolls[@]}" ] || fail "${#heard[@]} bursts for ${#rolls[@]} rolls"
for burst in "${heard[@]}"; do
    read -r start length <<<"$burst"
    # Nearly whole: at most 50 ms lost at either end; never two in one.
    [ "$length" -ge $((sound_ms - 50)) ] || fail "a roll was cut short: $length ms of $sound_ms"
    [ "$length" -le $((sound_ms + 100)) ] || fail "a burst of $length ms is longer than one roll"
done
# A sound that lags behind its roll (one the player hears after the next
# click) fails; the game's own scheduling on a loaded machine spreads the
# start differences over up to about a tenth of a second.
spread="$(printf '%s\n' "${offsets[@]}" | sort -n | sed -n '1p;$p' | paste -sd' ' | awk '{ print $2 - $1 }')"
echo "the rolls' sounds began within $spread ms of each other's delay"
[ "$spread" -le 200 ] || fail "some rolls were heard late: the start differences spread over $spread ms"
# The sound was decoded once and kept in the server, not streamed per roll.
samples="$(pactl list samples short | awk '{ print $2 }')"
echo "samples in the server's cache: ${samples:-none}"
[ "$(grep -c '^tumblevale-roll-' <<<"$samples")" -eq 1 ] || fail "the roll sound is not kept in the server's sample cache"

robot_options=(--pace=300 --entries=2)
play_and_record silent "delay = 1000" "sound = 1"
loudest="$(od -An -v -t d2 -w2 "$scratch/silent.raw" |
    awk '{ v = $1 < 0 ? -$1 : $1; if (v > loudest) loudest = v } END { print loudest + 0, NR }')"
read -r loudest samples <<<"$loudest"
echo "sound = 1: $samples samples recorded, loudest $loudest"
[ "$samples" -gt 44100 ] || fail "the recording is shorter than a second"
[ "$loudest" -eq 0 ] || fail "with sound = 1 the recording is not silent (loudest sample $loudest)"

echo "every roll of the player heard whole under full load with sound = 0, silence with sound = 1"
