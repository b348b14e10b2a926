#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Measures the game server under load on 127.0.0.1: builds tumblevale-server
# and the load generator tumblevale-online-load (RelWithDebInfo, no
# sanitizer, in build-load/ or TUMBLEVALE_BUILD_DIR) and the site, then for
# each run starts a fresh server on an ephemeral port with a temporary
# database and the site, and reports:
#
# - the server's processor time over IDLE seconds before any client, and
#   again after the run's clients have all gone (its rooms stay);
# - the generator's figures: moves per second, the latency from a move to
#   every seat's state (median, 99th percentile), the server's memory per
#   room and its processor time while the games ran.
#
# The runs, one server each:
#   small     100 rooms (400 connections), full speed, the rate limit raised
#   full      ROOMS rooms (default 1,000: 4,000 connections), full speed, the
#             rate limit raised, so that the server is measured at its most
#   limited   ROOMS rooms at full speed under the server's own rate limit
#             (20 messages a second per connection, bursts of 40)
#   paced     ROOMS rooms with a pause of 0.5 to 1.5 times THINK ms (default
#             250) before each move, the rooms' starts spread, under the
#             server's own rate limit: closer to people
#
#   bench/online_load.sh [--rooms N] [--seconds S] [--idle S] [--think MS]
#                        [--site DIR] [--runs "small full limited paced"]
#
# Without --site the site is built by scripts/web_build.sh (emscripten). On a
# machine shared with other work, run it in a session of its own with a high
# priority, as docs/performance.md did:
#   setsid bash -c 'echo -19 > /proc/$$/autogroup; exec bash bench/online_load.sh'
# Every run takes about a minute: 10 s idle, the setup, S s of play, 5 s for
# the last answers, 1 s and 10 s idle again.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TUMBLEVALE_BUILD_DIR:-$here/build-load}"
rooms=1000
seconds=30
idle=10
think=250
site=""
runs="small full limited paced"
while [ $# -gt 0 ]; do
    case $1 in
        --rooms) rooms="$2"; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        --idle) idle="$2"; shift 2 ;;
        --think) think="$2"; shift 2 ;;
        --site) site="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        *)
            echo "usage: bench/online_load.sh [--rooms N] [--seconds S] [--idle S] [--think MS] [--site DIR] [--runs \"small full limited paced\"]" >&2
            exit 2
            ;;
    esac
done

bash "$here/scripts/configure.sh" "$here" "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTUMBLEVALE_BUILD_GAME=OFF -DTUMBLEVALE_BUILD_TESTS=OFF -DTUMBLEVALE_BUILD_BENCHMARKS=ON \
    -DTUMBLEVALE_SANITIZE=OFF >/dev/null
cmake --build "$build_dir" --target tumblevale-server tumblevale-online-load -j2 >/dev/null
server="$build_dir/server/tumblevale-server"
load="$build_dir/bench/tumblevale-online-load"

work="$(mktemp -d)"
server_pid=""
stop_server() {
    if [ -n "$server_pid" ]; then
        kill -TERM "$server_pid" 2>/dev/null || true
        for _ in $(seq 100); do
            kill -0 "$server_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
        server_pid=""
    fi
}
trap 'stop_server; rm -rf "$work"' EXIT

if [ -z "$site" ]; then
    site="$work/site"
    bash "$here/scripts/web_build.sh" "$site" >/dev/null
fi

# 4,000 client and 4,000 server sockets: far above the usual 1,024.
ulimit -n "$(ulimit -Hn)"

# The server's processor time as "TICKS NANOSECONDS WAKEUPS": clock ticks of
# user and system time from /proc/PID/stat, the nanoseconds on a processor
# and the context switches summed over its threads.
cpu_now() {
    local pid="$1" ticks ns=0 switches=0 task
    ticks="$(sed 's/.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }')"
    for task in /proc/"$pid"/task/*; do
        ns=$((ns + $(awk '{ print $1 }' "$task/schedstat")))
        switches=$((switches + $(awk '/ctxt_switches/ { s += $2 } END { print s }' "$task/status")))
    done
    echo "$ticks $ns $switches"
}
measure_idle() { # pid label
    local before after
    before=($(cpu_now "$1"))
    sleep "$idle"
    after=($(cpu_now "$1"))
    awk -v t="$((after[0] - before[0]))" -v ns="$((after[1] - before[1]))" \
        -v w="$((after[2] - before[2]))" -v s="$idle" -v what="$2" \
        'BEGIN { printf "idle %s: %d ticks, %.3f ms on a processor, %d wake-ups in %s s\n", what, t, ns / 1e6, w, s }'
}

start_server() { # run-name more-options...
    local name="$1"
    shift
    "$server" --port 0 --database "$work/$name.sqlite" --site "$site" "$@" >"$work/$name.log" 2>&1 &
    server_pid=$!
    for _ in $(seq 300); do
        if grep -q "listening on http://127.0.0.1:" "$work/$name.log"; then
            port="$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$work/$name.log" | head -n 1)"
            return 0
        fi
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "online_load: the server did not start:" >&2
    cat "$work/$name.log" >&2
    exit 1
}

# Room and connection limits above the run, so that none of them refuses.
limits() { # rooms
    echo --max-rooms $(($1 + 100)) --max-connections $((4 * $1 + 100))
}
raised=(--rate 100000 --burst 100000)

one_run() { # name rooms think server-options...
    local name="$1" count="$2" pause="$3"
    shift 3
    echo "== $name: $count rooms ($((4 * count)) connections), think $pause ms, server $*"
    start_server "$name" $(limits "$count") "$@"
    measure_idle "$server_pid" "before the clients"
    "$load" --port "$port" --server-pid "$server_pid" --rooms "$count" --seconds "$seconds" \
        --think "$pause" | tee "$work/$name.txt"
    sleep 1
    measure_idle "$server_pid" "after the clients left"
    stop_server
    echo
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), $(uname -r)"
for run in $runs; do
    case $run in
        small) one_run small 100 0 "${raised[@]}" ;;
        full) one_run full "$rooms" 0 "${raised[@]}" ;;
        limited) one_run limited "$rooms" 0 ;;
        paced) one_run paced "$rooms" "$think" ;;
        *) echo "online_load: unknown run $run" >&2; exit 2 ;;
    esac
done
echo "machine after: load average $(cut -d' ' -f1-3 /proc/loadavg)"
