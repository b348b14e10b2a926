# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Sourced by the sound tests: a private PulseAudio server whose only sink is
# the null sink "roll", reached through PULSE_SERVER, in a scratch folder that
# is removed on exit along with everything the test started.
#
#   source sound_server.sh
#   start_sound_server      # sets PULSE_SERVER and scratch
#   add_cleanup_pid PID     # ended (and waited for) when the script exits
#   start_load              # every core kept busy until the script exits
#   bursts FILE.raw         # the bursts of sound in a recording
#
# When the server cannot be started (pulseaudio or pulseaudio-utils missing,
# or the system refuses it) the test says why and ends with exit code 77,
# which CTest counts as skipped. As root the server runs as the user "nobody",
# since PulseAudio refuses to run as root outside its system mode.

skip() {
    echo "SKIPPED: $*"
    exit 77
}
fail() {
    echo "FAILED: $*"
    exit 1
}

# In a sanitized build the game unwinds only as far as the fast unwinder
# reaches on each allocation, as in the hostile file tests: full unwinding
# triples its start-up and is needed for no suppression the game runs into.
export ASAN_OPTIONS="${ASAN_OPTIONS:-fast_unwind_on_malloc=1}"

scratch="$(mktemp -d)"
chmod 755 "$scratch"
cleanup_pids=()
server_pid=""

add_cleanup_pid() {
    cleanup_pids+=("$1")
}

cleanup() {
    local pid
    for pid in "${cleanup_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${cleanup_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    if [ -n "${KEEP_SCRATCH:-}" ]; then echo "kept $scratch"; else rm -rf "$scratch"; fi
}
trap cleanup EXIT

start_sound_server() {
    local tool
    for tool in pulseaudio parec pactl; do
        command -v "$tool" >/dev/null || skip "no $tool here (packages pulseaudio and pulseaudio-utils)"
    done
    local run_server=()
    if [ "$(id -u)" -eq 0 ]; then
        id nobody >/dev/null 2>&1 || skip "running as root and there is no user \"nobody\" to run the sound server as"
        run_server=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
    fi
    local server_home="$scratch/server"
    mkdir -p "$server_home"
    [ "$(id -u)" -ne 0 ] || chown nobody "$server_home"
    local socket="$server_home/native"
    "${run_server[@]}" env -i PATH=/usr/bin:/bin HOME="$server_home" XDG_RUNTIME_DIR="$server_home" \
        PULSE_RUNTIME_PATH="$server_home/runtime" \
        pulseaudio -n --daemonize=no --system=no --use-pid-file=no --exit-idle-time=-1 \
        --realtime=no --high-priority=no --log-target=stderr \
        --load="module-null-sink sink_name=roll" \
        --load="module-native-protocol-unix socket=$socket auth-anonymous=1" \
        >"$scratch/server.log" 2>&1 &
    server_pid=$!

    export PULSE_SERVER="unix:$socket"
    local _
    for _ in $(seq 1 50); do
        pactl info >/dev/null 2>&1 && break
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.1
    done
    if ! pactl info >/dev/null 2>&1; then
        tail -n 5 "$scratch/server.log"
        skip "the private PulseAudio server did not start"
    fi
}

# Records the sink's monitor into FILE (raw, 16-bit mono at 44.1 kHz), its
# messages into LOG, and sets recorder_pid. It returns once the recording has
# begun: parec takes from a fraction of a second to over a second to connect,
# and a sound played before then is never heard, which would make a roll
# that sounded look like one that did not.
start_recording() {
    local file="$1" log="$2"
    parec --device=roll.monitor --format=s16le --rate=44100 --channels=1 --raw --latency-msec=20 \
        >"$file" 2>"$log" &
    recorder_pid=$!
    add_cleanup_pid "$recorder_pid"
    local _
    for _ in $(seq 1 100); do
        [ -s "$file" ] && return 0
        kill -0 "$recorder_pid" 2>/dev/null || break
        sleep 0.05
    done
    cat "$log" >&2
    fail "the recording of the sound server did not begin within 5 s"
}

# A working directory for one run of the game: the shipped data files and a
# "settings.ini" holding the given lines.
game_folder() {
    local folder="$1"
    shift
    mkdir -p "$folder"
    cp "$data_dir"/* "$folder/"
    { printf '\xEF\xBB\xBF\r\n'; printf '%s\r\n' "$@"; } >"$folder/settings.ini"
}

# A burst is a run of 10 ms windows whose loudest sample is above the noise
# floor, where up to 150 ms of quiet inside belong to the burst: the rattle
# of the dice has short pauses of its own. Reads 16-bit mono samples at
# 44100 Hz and prints one line per burst: its start and its length in ms.
bursts() {
    od -An -v -t d2 -w2 "$1" |
        awk -v window=441 -v floor=64 -v bridge=15 '
            { v = $1 < 0 ? -$1 : $1; w = int((NR - 1) / window); if (v > floor) loud[w] = 1; last = w }
            END {
                start = -1
                for (i = 0; i <= last; i++) {
                    if (!(i in loud)) continue
                    if (start >= 0 && i - end > bridge) { print start * 10, (end - start + 1) * 10; start = -1 }
                    if (start < 0) start = i
                    end = i
                }
                if (start >= 0) print start * 10, (end - start + 1) * 10
            }'
}

# Prints each burst beside its roll: when the roll was pressed, when the burst
# began (both from their own start), how long it lasted, and the difference
# between the two start times, which is the same for every roll when each
# sound starts at once. Reads the caller's arrays rolls and heard and fills
# its array offsets with those differences.
pair_rolls_with_bursts() {
    local i start length offset
    offsets=()
    for i in "${!heard[@]}"; do
        read -r start length <<<"${heard[$i]}"
        if [ "$i" -lt "${#rolls[@]}" ]; then
            offset=$((start - ${rolls[$i]%.*}))
            offsets+=("$offset")
            echo "  roll $((i + 1)) at ${rolls[$i]} ms: burst at $start ms, $length ms long (start difference $offset ms)"
        else
            echo "  no roll: burst at $start ms, $length ms long"
        fi
    done
}

# Keeps every core busy until the script ends.
start_load() {
    local cores
    cores="$(nproc)"
    if command -v stress-ng >/dev/null; then
        stress-ng --cpu "$cores" --timeout 600 --quiet >/dev/null 2>&1 &
        add_cleanup_pid $!
    else
        local _
        for _ in $(seq 1 "$cores"); do
            bash -c 'while :; do :; done' &
            add_cleanup_pid $!
        done
    fi
    echo "load: $cores busy processes ($(command -v stress-ng >/dev/null && echo stress-ng || echo shell loops))"
}
