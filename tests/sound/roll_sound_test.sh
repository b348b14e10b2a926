#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# The roll sound, really heard. Starts a private PulseAudio server whose only
# sink is a null sink, lets the real game (the robot driver of the hostile
# file tests: the game's own start-up and windows, one game against the
# computer) play in a folder holding the shipped data files, records the
# sink's monitor meanwhile, and checks the recording:
#
# 1. with "sound = 0" (the default) the rolls are heard: the recording is not
#    silent.
#    The game runs with every GStreamer plugin hidden, as on a machine where
#    none is installed: Qt Multimedia plays the sound through the PulseAudio
#    client library alone;
# 2. with "sound = 1" in "settings.ini" the recording is silent.
#
#   roll_sound_test.sh GAME_DRIVER DATA_DIR
#
# Needs pulseaudio and pulseaudio-utils (parec, pactl). When the server
# cannot be started (the packages are missing, or the system refuses it), the
# test says why and ends with exit code 77, which CTest counts as skipped.
# As root the server runs as the user "nobody", since PulseAudio refuses to
# run as root outside its system mode.
set -euo pipefail

driver="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
data_dir="$(cd "$2" && pwd)"

skip() {
    echo "SKIPPED: $*"
    exit 77
}
fail() {
    echo "FAILED: $*"
    exit 1
}

for tool in pulseaudio parec pactl; do
    command -v "$tool" >/dev/null || skip "no $tool here (packages pulseaudio and pulseaudio-utils)"
done

scratch="$(mktemp -d)"
server_pid=""
recorder_pid=""
cleanup() {
    [ -z "$recorder_pid" ] || kill "$recorder_pid" 2>/dev/null || true
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    [ -n "${KEEP_SCRATCH:-}" ] && echo "kept $scratch" || rm -rf "$scratch"
}
trap cleanup EXIT
chmod 755 "$scratch"

run_server=()
if [ "$(id -u)" -eq 0 ]; then
    id nobody >/dev/null 2>&1 || skip "running as root and there is no user \"nobody\" to run the sound server as"
    run_server=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
fi

server_home="$scratch/server"
mkdir -p "$server_home"
[ "$(id -u)" -ne 0 ] || chown nobody "$server_home"
socket="$server_home/native"
"${run_server[@]}" env -i PATH=/usr/bin:/bin HOME="$server_home" XDG_RUNTIME_DIR="$server_home" \
    PULSE_RUNTIME_PATH="$server_home/runtime" \
    pulseaudio -n --daemonize=no --system=no --use-pid-file=no --exit-idle-time=-1 \
    --realtime=no --high-priority=no --log-target=stderr \
    --load="module-null-sink sink_name=roll" \
    --load="module-native-protocol-unix socket=$socket auth-anonymous=1" \
    >"$scratch/server.log" 2>&1 &
server_pid=$!

export PULSE_SERVER="unix:$socket"
for _ in $(seq 1 50); do
    pactl info >/dev/null 2>&1 && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
done
if ! pactl info >/dev/null 2>&1; then
    tail -n 5 "$scratch/server.log"
    skip "the private PulseAudio server did not start"
fi

# Plays one game in a fresh folder whose "settings.ini" holds the given
# lines, while recording the monitor; prints the loudest sample, the number of
# samples that are not silence and the number of samples recorded.
play_and_record() {
    local name="$1"
    shift
    local folder="$scratch/$name"
    mkdir -p "$folder"
    cp "$data_dir"/* "$folder/"
    { printf '\xEF\xBB\xBF\r\n'; printf '%s\r\n' "$@"; } >"$folder/settings.ini"

    parec --device=roll.monitor --format=s16le --rate=44100 --channels=1 --raw \
        >"$scratch/$name.raw" 2>"$scratch/$name.parec.log" &
    recorder_pid=$!
    sleep 0.5
    local status=0
    (cd "$folder" && env QT_QPA_PLATFORM=offscreen GST_PLUGIN_SYSTEM_PATH_1_0="$scratch/no-plugins" \
        GST_PLUGIN_PATH_1_0="$scratch/no-plugins" GST_REGISTRY_1_0="$scratch/$name.registry" \
        "$driver" --give-up=60) >"$scratch/$name.game.log" 2>&1 || status=$?
    # The last roll's sound is half a second long.
    sleep 1
    kill "$recorder_pid" 2>/dev/null || true
    wait "$recorder_pid" 2>/dev/null || true
    recorder_pid=""
    if [ "$status" -ne 0 ] || ! grep -q '^robot: finished' "$scratch/$name.game.log"; then
        tail -n 20 "$scratch/$name.game.log"
        fail "the game ($name) did not play through: exit code $status"
    fi
    od -An -v -t d2 -w2 "$scratch/$name.raw" |
        awk '{ v = $1 < 0 ? -$1 : $1; if (v > loudest) loudest = v; if (v > 64) loud++ }
             END { printf "%d %d %d\n", loudest, loud, NR }'
}

mkdir -p "$scratch/no-plugins"

# The robot rolls as fast as the game lets it, and every roll starts the sound
# anew, so a human player's rolls are cut short before the server plays them.
# The computer's roll is followed by the pause after its turn, a second here,
# in which its roll sound plays out: that is what the recording hears.
read -r loudest loud samples <<<"$(play_and_record heard "delay = 1000")"
echo "sound = 0: $samples samples recorded, loudest $loudest, $loud above the noise floor"
[ "$samples" -gt 44100 ] || fail "the recording is shorter than a second"
# dice.wav peaks near full scale; a tenth of it, over a tenth of a second in
# all, is far above anything but the roll.
[ "$loudest" -gt 3000 ] && [ "$loud" -gt 4410 ] || fail "the rolls were not heard"

read -r loudest loud samples <<<"$(play_and_record silent "delay = 1000" "sound = 1")"
echo "sound = 1: $samples samples recorded, loudest $loudest, $loud above the noise floor"
[ "$samples" -gt 44100 ] || fail "the recording is shorter than a second"
[ "$loudest" -eq 0 ] || fail "with sound = 1 the recording is not silent (loudest sample $loudest)"

echo "roll sound heard through the sound server with sound = 0, silence with sound = 1"
