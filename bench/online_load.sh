#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Measures the game server under load on 127.0.0.1 against a floor: builds
# tumblevale-server, the load generator tumblevale-online-load and the floor
# tumblevale-online-floor (RelWithDebInfo, no sanitizer, in build-load/ or
# TUMBLEVALE_BUILD_DIR), then for each run plays the same load against three
# fresh processes in turn, each on an ephemeral port:
#
#   server        tumblevale-server with a temporary database (and the site
#                 when --site is given)
#   floor         a bare Boost.Beast server on one thread that answers every
#                 move with a state of the server's size to the room's seats,
#                 with no rules and no store: what the network alone costs
#   floor+sqlite  the floor with one SQLite commit (WAL, synchronous NORMAL)
#                 per move: the network and the store, without the game
#
# The process measured runs on core 0 and the generator on core 1 (taskset),
# so that neither takes the other's processor. Each run prints the
# generator's report for each process, then a table: moves per second,
# latency from a move to every seat's state (median and 99th percentile),
# the measured process's processor time per 1,000 moves, and its memory per
# room, with the targets beside the server's figures (each against the floor
# of the same run).
#
# The runs:
#   full      ROOMS rooms of four (default 1,000: 4,000 connections) at full
#             speed, the server's rate limit raised. Targets: the server
#             carries at least 0.9 times the floor's moves per second at no
#             more than 1.2 times its processor time per move.
#   people    ROOMS rooms at people's pace: before each move a pause drawn
#             exponentially with a mean of THINK ms (default 250), under the
#             server's own rate limit. Target: a 99th percentile at most
#             twice the floor's.
#   crowd     CROWD rooms (default 4,000: 16,000 connections) at a mean of
#             1 s per move, drawn the same way. Target: a 99th percentile of
#             10 ms at most.
#   small     100 rooms at full speed, the rate limit raised (no target)
#   limited   ROOMS rooms at full speed under the server's own rate limit of
#             20 messages a second per connection, bursts of 40 (no target)
# Every run: at most 100 kB of the server's memory per room.
#
#   bench/online_load.sh [--rooms N] [--crowd N] [--seconds S] [--idle S]
#                        [--think MS] [--site DIR] [--runs "full people crowd"]
#                        [--systems "server floor floor+sqlite"]
#
# With --idle S (default 10; 0 leaves it out) the server's processor time is
# also taken over S seconds before any client and again after the run's
# clients have all gone (its rooms stay). Where the server knows limits per
# client address, they are raised above the run, since every client here
# comes from 127.0.0.1. On a machine shared with other work, run it in a
# session of its own with a high priority, as docs/performance.md did:
#   setsid bash -c 'echo -19 > /proc/$$/autogroup; exec bash bench/online_load.sh'
# Each process of each run takes about a minute: the setup, S s of play (default
# 30), 5 s for the last answers, and for the server the idle times.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TUMBLEVALE_BUILD_DIR:-$here/build-load}"
rooms=1000
crowd=4000
seconds=30
idle=10
think=250
site=""
runs="full people crowd"
systems="server floor floor+sqlite"
usage="usage: bench/online_load.sh [--rooms N] [--crowd N] [--seconds S] [--idle S] [--think MS] [--site DIR] [--runs \"full people crowd small limited\"] [--systems \"server floor floor+sqlite\"]"
while [ $# -gt 0 ]; do
    case $1 in
        --rooms) rooms="$2"; shift 2 ;;
        --crowd) crowd="$2"; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        --idle) idle="$2"; shift 2 ;;
        --think) think="$2"; shift 2 ;;
        --site) site="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --systems) systems="$2"; shift 2 ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done

bash "$here/scripts/configure.sh" "$here" "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTUMBLEVALE_BUILD_GAME=OFF -DTUMBLEVALE_BUILD_TESTS=OFF -DTUMBLEVALE_BUILD_BENCHMARKS=ON \
    -DTUMBLEVALE_SANITIZE=OFF >/dev/null
cmake --build "$build_dir" --target tumblevale-server tumblevale-online-load tumblevale-online-floor \
    -j2 >/dev/null
server="$build_dir/server/tumblevale-server"
floor="$build_dir/bench/tumblevale-online-floor"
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

# 16,000 client and 16,000 server sockets: far above the usual 1,024.
ulimit -n "$(ulimit -Hn)"

# The measured process on one core and the generator on the other, when
# there are two.
pin_server=()
pin_load=()
if [ "$(nproc)" -ge 2 ] && command -v taskset >/dev/null; then
    pin_server=(taskset -c 0)
    pin_load=(taskset -c 1)
else
    echo "online_load: fewer than 2 cores or no taskset: nothing is pinned" >&2
fi

# The server's options for limits per client address and its log level, when
# this server has them; older servers know none of them.
server_help="$("$server" --help)"
knows() { grep -q -- "$1" <<<"$server_help"; }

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
    [ "$idle" != 0 ] || return 0
    before=($(cpu_now "$1"))
    sleep "$idle"
    after=($(cpu_now "$1"))
    awk -v t="$((after[0] - before[0]))" -v ns="$((after[1] - before[1]))" \
        -v w="$((after[2] - before[2]))" -v s="$idle" -v what="$2" \
        'BEGIN { printf "idle %s: %d ticks, %.3f ms on a processor, %d wake-ups in %s s\n", what, t, ns / 1e6, w, s }'
}

start_process() { # log-name command...
    local log="$work/$1.log"
    shift
    "${pin_server[@]}" "$@" >"$log" 2>&1 &
    server_pid=$!
    for _ in $(seq 300); do
        if grep -q "listening on http://127.0.0.1:" "$log"; then
            port="$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$log" | head -n 1)"
            return 0
        fi
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "online_load: $2 did not start:" >&2
    cat "$log" >&2
    exit 1
}

# The server's options for a run of this many rooms: every limit above it, so
# that none of them refuses, and the rate limit raised or left.
server_options() { # rooms raised|default
    local count="$1"
    echo --max-rooms $((count + 100)) --max-connections $((4 * count + 100))
    if knows --max-connections-per-address; then
        echo --max-connections-per-address $((4 * count + 100))
    fi
    if knows --rooms-per-address; then
        echo --rooms-per-address $((count + 100))
    fi
    if knows --log-level; then
        echo --log-level warn
    fi
    if [ "$2" = raised ]; then
        echo --rate 100000 --burst 100000
    fi
    if [ -n "$site" ]; then
        echo --site "$site"
    fi
}

# One process under one run's load; the generator's figures go to
# $work/RUN-SYSTEM.json.
measure() { # run system rooms think rate
    local run="$1" system="$2" count="$3" pause="$4" rate="$5" name="$1-${2/+/-}"
    echo "-- $run, $system: $count rooms ($((4 * count)) connections), think $pause ms"
    case $system in
        server) start_process "$name" "$server" --port 0 --database "$work/$name.sqlite" \
            $(server_options "$count" "$rate") ;;
        floor) start_process "$name" "$floor" --port 0 ;;
        floor+sqlite) start_process "$name" "$floor" --port 0 --sqlite "$work/$name.sqlite" ;;
        *) echo "online_load: unknown system $system" >&2; exit 2 ;;
    esac
    [ "$system" != server ] || measure_idle "$server_pid" "before the clients"
    local distribution=()
    if [ "$pause" != 0 ]; then
        distribution=(--think-distribution exponential)
    fi
    "${pin_load[@]}" "$load" --port "$port" --server-pid "$server_pid" --rooms "$count" \
        --seconds "$seconds" --think "$pause" "${distribution[@]}" --json \
        >"$work/$name.json" 2>"$work/$name.err" || true
    cat "$work/$name.err" >&2
    if python3 - "$work/$name.json" <<'EOF'
import json, sys
f = json.load(open(sys.argv[1]))
print("   %d of %d rooms live, %.0f moves/s, p50 %.2f ms, p99 %.2f ms, largest %.2f ms, "
      "states of %.0f bytes, %.1f kB per room, %.2f s CPU; trouble: %d lost, %d refused, "
      "%d rate-limited, %d stalls" % (
    f["rooms_live"], f["rooms"], f["moves_per_second"], f["latency_median_ms"],
    f["latency_p99_ms"], f["latency_max_ms"], f["state_bytes_mean"], f["server_kb_per_room"],
    f["server_cpu_seconds"], f["connections_lost"], f["refused"], f["rate_limited"], f["stalls"]))
EOF
    then :; else echo "   (no figures from the generator)"; fi
    if [ "$system" = server ]; then
        sleep 1
        measure_idle "$server_pid" "after the clients left"
    fi
    stop_server
}

# The table of one run, the targets beside the server's figures.
report() { # run
    python3 - "$work" "$1" "$systems" <<'EOF'
import json, os, sys
work, run, systems = sys.argv[1], sys.argv[2], sys.argv[3].split()
figures = {}
for system in systems:
    path = os.path.join(work, "%s-%s.json" % (run, system.replace("+", "-")))
    try:
        figures[system] = json.load(open(path))
    except (OSError, ValueError):
        pass

def cpu(f):
    return f["server_cpu_seconds"] * 1e6 / f["moves"] if f["moves"] > 0 else float("nan")

print("| run | moves/s | p50 ms | p99 ms | CPU ms per 1,000 moves | kB per room |")
print("|---|---|---|---|---|---|")
for system, f in figures.items():
    print("| %s %s | %.0f | %.2f | %.2f | %.1f | %.1f |" % (
        run, system, f["moves_per_second"], f["latency_median_ms"], f["latency_p99_ms"],
        cpu(f), f["server_kb_per_room"]))

def verdict(good):
    return "met" if good else "NOT met"

server, floor = figures.get("server"), figures.get("floor")
if server:
    kb = server["server_kb_per_room"]
    print("target: memory <= 100 kB per room: %.1f kB, %s" % (kb, verdict(0 <= kb <= 100)))
if server and floor:
    if run == "full":
        ratio = server["moves_per_second"] / max(floor["moves_per_second"], 1e-9)
        print("target: moves/s >= 0.9x the floor's: %.2fx, %s" % (ratio, verdict(ratio >= 0.9)))
        ratio = cpu(server) / max(cpu(floor), 1e-9)
        print("target: CPU per move <= 1.2x the floor's: %.2fx, %s" % (ratio, verdict(ratio <= 1.2)))
    elif run == "people":
        ratio = server["latency_p99_ms"] / max(floor["latency_p99_ms"], 1e-9)
        print("target: p99 <= 2x the floor's (%.2f ms): %.2fx, %s" % (
            floor["latency_p99_ms"], ratio, verdict(ratio <= 2)))
if server and run == "crowd":
    p99 = server["latency_p99_ms"]
    print("target: p99 <= 10 ms: %.2f ms, %s" % (p99, verdict(0 <= p99 <= 10)))
EOF
}

one_run() { # run rooms think rate
    echo "== $1: $2 rooms ($((4 * $2)) connections), think $3 ms"
    local system
    for system in $systems; do
        measure "$1" "$system" "$2" "$3" "$4"
    done
    echo
    report "$1" | tee -a "$work/tables.md"
    echo | tee -a "$work/tables.md"
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), $(uname -r)"
for run in $runs; do
    case $run in
        full) one_run full "$rooms" 0 raised ;;
        people) one_run people "$rooms" "$think" default ;;
        crowd) one_run crowd "$crowd" 1000 default ;;
        small) one_run small 100 0 raised ;;
        limited) one_run limited "$rooms" 0 default ;;
        *) echo "online_load: unknown run $run" >&2; exit 2 ;;
    esac
done
echo "machine after: load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "All runs:"
cat "$work/tables.md"
