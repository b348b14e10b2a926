#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Measures the online game on several servers against one, on 127.0.0.1, in
# one run: builds tumblevale-server and the load generator
# tumblevale-online-load (RelWithDebInfo, no sanitizer, in build-load/ or
# TUMBLEVALE_BUILD_DIR; --no-build uses what is there), then plays the same
# load against
#
#   single    one tumblevale-server with a temporary SQLite database, as
#             bench/online_load.sh's server;
#   cluster   two tumblevale-server processes over one private PostgreSQL
#             (tests/server/private_postgres.sh, as scripts/serve_cluster.sh
#             starts it: a Unix socket and 127.0.0.1 only, fsync off,
#             max_locks_per_transaction 1024) behind HAProxy on 127.0.0.1,
#             configured by packaging/haproxy-tumblevale.cfg with this run's
#             ports and a connection limit above the run.
#
# and, with --systems, the two halves of the difference: postgres, one
# server over the private PostgreSQL without a proxy, and proxied, one server
# over SQLite behind HAProxy.
#
# Every connection names its room (/play?room=CODE) and a creator takes its
# seat back on such a connection after the creation, as the page does; a
# single server ignores the query. The generator runs on core 1 and every
# other process (servers, HAProxy, PostgreSQL and the sampling of its
# figures) on core 0 (taskset), so that the generator takes nothing from
# what it measures. Fresh servers and a fresh HAProxy for every run; the
# database stays for the whole series.
#
# The runs:
#   people    ROOMS rooms of four (default 1,000: 4,000 connections), each
#             seat pausing before a move for a time drawn exponentially with a
#             mean of THINK ms (default 250), under the servers' own limits
#   full      ROOMS rooms at full speed, the rate limit raised
#   failover  the cluster at people's pace; KILL_AT s into the play (default
#             10) the generator ends the first server with SIGKILL. Every
#             seat whose connection breaks reconnects after the page's
#             pause (half a second, then growing), resumes, and is sent again
#             after the same pause when the room is still held elsewhere.
#             Reported: the rooms that lost connections, the seconds from the
#             kill until a move was answered to every seat of each of them
#             (target: all within 5 s), and the states a seat was shown
#             afterwards that were earlier than one its room had been shown
#             before (moves lost; target: none). Every run also counts the
#             states a seat missed on a connection that stayed open (a move
#             that skipped a seat; target: none).
#
# For each run: moves per second, the latency from a move to the last seat's
# state (median and 99th percentile), and for the cluster PostgreSQL's
# commits per second over the play, sampled every second by psql in two
# ways: the growth of pg_stat_database's xact_commit (the sampling's own
# transactions left out), and the transaction ids handed out
# (pg_current_snapshot()'s xmax), one for each transaction that wrote. The
# first is what PostgreSQL's statistics say, as late as its backends report
# them; the second is read at the moment of each sample. They agree.
#
#   bench/online_cluster.sh [--rooms N] [--seconds S] [--think MS]
#                           [--kill-at S] [--runs "people full failover"]
#                           [--systems "single postgres proxied cluster"]
#                           [--haproxy-config FILE] [--no-build]
#
# --haproxy-config measures another HAProxy configuration than the
# packaging's (its bind and server lines are replaced as the packaging's).
#
# PostgreSQL (Debian's postgresql) and HAProxy (haproxy) must be installed;
# scripts/serve_cluster.sh installs both. On a machine shared with other
# work, run it in a session of its own with a high priority:
#   setsid bash -c 'echo -19 > /proc/$$/autogroup; exec bash bench/online_cluster.sh'
# Each run of each system takes about a minute: the setup, S s of play
# (default 30), 5 s for the last answers and the closing.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TUMBLEVALE_BUILD_DIR:-$here/build-load}"
rooms=1000
seconds=30
think=250
kill_at=10
runs="people full failover"
build=1
systems="single cluster"
haproxy_config="$here/packaging/haproxy-tumblevale.cfg"
usage="usage: bench/online_cluster.sh [--rooms N] [--seconds S] [--think MS] [--kill-at S] [--runs \"people full failover\"] [--systems \"single postgres proxied cluster\"] [--haproxy-config FILE] [--no-build]"
while [ $# -gt 0 ]; do
    case $1 in
        --rooms) rooms="$2"; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        --think) think="$2"; shift 2 ;;
        --kill-at) kill_at="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --systems) systems="$2"; shift 2 ;;
        --haproxy-config) haproxy_config="$(realpath "$2")"; shift 2 ;;
        --no-build) build=0; shift ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done
[[ $rooms =~ ^[0-9]+$ ]] && ((rooms >= 1 && rooms <= 5000)) || { echo "online_cluster: --rooms takes 1 to 5000" >&2; exit 2; }
[[ $seconds =~ ^[0-9]+$ ]] && ((seconds >= 5 && seconds <= 600)) || { echo "online_cluster: --seconds takes 5 to 600" >&2; exit 2; }

command -v haproxy >/dev/null || { echo "online_cluster: HAProxy is not installed (Debian package haproxy)" >&2; exit 3; }
initdb=$(ls /usr/lib/postgresql/*/bin/initdb 2>/dev/null | sort -V | tail -n 1 || true)
[ -n "$initdb" ] || { echo "online_cluster: PostgreSQL is not installed (Debian package postgresql)" >&2; exit 3; }
psql="$(dirname "$initdb")/psql"

if [ "$build" = 1 ]; then
    bash "$here/scripts/configure.sh" "$here" "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTUMBLEVALE_BUILD_GAME=OFF -DTUMBLEVALE_BUILD_TESTS=OFF -DTUMBLEVALE_BUILD_BENCHMARKS=ON \
        -DTUMBLEVALE_SANITIZE=OFF >/dev/null
    cmake --build "$build_dir" --target tumblevale-server tumblevale-online-load -j2 >/dev/null
fi
server="$build_dir/server/tumblevale-server"
load="$build_dir/bench/tumblevale-online-load"

# PostgreSQL's owner (nobody, when this runs as root) must get through to its
# folder.
work="$(mktemp -d)"
chmod 755 "$work"
pids=()
stop_processes() {
    local pid
    for pid in "${pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    pids=()
}
postgres_started=0
finish() {
    stop_processes
    if [ "$postgres_started" = 1 ]; then
        bash "$here/tests/server/private_postgres.sh" stop "$work/postgres" || true
    fi
    rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT TERM

# 4,000 connections from the generator, as many into HAProxy and out of it.
ulimit -n "$(ulimit -Hn)"

pin_servers=()
pin_load=()
if [ "$(nproc)" -ge 2 ] && command -v taskset >/dev/null; then
    pin_servers=(taskset -c 0)
    pin_load=(taskset -c 1)
else
    echo "online_cluster: fewer than 2 cores or no taskset: nothing is pinned" >&2
fi

server_help="$("$server" --help)"
knows() { grep -q -- "$1" <<<"$server_help"; }

# A server's options for ROOMS rooms in all: every limit above them, and the
# rate limit raised or left.
server_options() { # raised|default
    echo --max-rooms $((rooms + 100)) --max-connections $((4 * rooms + 100))
    if knows --max-connections-per-address; then
        echo --max-connections-per-address $((4 * rooms + 100))
    fi
    if knows --rooms-per-address; then
        echo --rooms-per-address $((rooms + 100))
    fi
    if knows --log-level; then
        echo --log-level warn
    fi
    if [ "$1" = raised ]; then
        echo --rate 100000 --burst 100000
    fi
}

# Starts a server with the given options; sets game_port, admin_port and
# server_pid.
start_server() { # name options...
    local name="$1"
    shift
    "${pin_servers[@]}" "$server" --address 127.0.0.1 --port 0 "$@" \
        >"$work/$name.out" 2>"$work/$name.log" &
    server_pid=$!
    pids+=("$server_pid")
    for _ in $(seq 300); do
        grep -q '^listening on' "$work/$name.out" 2>/dev/null && break
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.1
    done
    game_port=$(sed -n 's|^listening on http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$work/$name.out")
    admin_port=$(sed -n 's|^metrics on http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$work/$name.out")
    if [ -z "$game_port" ]; then
        echo "online_cluster: $name did not start:" >&2
        cat "$work/$name.log" >&2
        exit 1
    fi
}

start_postgres() {
    mkdir -p "$work/postgres"
    postgres_started=1
    uri=$("${pin_servers[@]}" bash "$here/tests/server/private_postgres.sh" start "$work/postgres" $$ | tail -n 1)
    echo "PostgreSQL $("$psql" "$uri" -At -c 'show server_version'): $uri," \
        "max_locks_per_transaction $("$psql" "$uri" -At -c 'show max_locks_per_transaction')"
}

# COUNT servers over PostgreSQL (or one over SQLite) and HAProxy in front of
# them; sets proxy_port and cluster_pids (the first server's process first).
start_cluster() { # run raised|default count postgres|sqlite
    local backends="" n options database="$uri"
    options=$(server_options "$2")
    cluster_pids=()
    for n in $(seq "$3"); do
        [ "$4" = postgres ] || database="$work/$1-s$n.sqlite"
        # shellcheck disable=SC2086
        start_server "$1-s$n" --metrics-port 0 --database "$database" --trusted-proxy 127.0.0.1 $options
        cluster_pids+=("$server_pid")
        backends+="    server s$n 127.0.0.1:$game_port check port $admin_port"$'\n'
    done
    local config="$work/$1-haproxy.cfg" attempt
    for attempt in 1 2 3 4 5 6 7 8; do
        proxy_port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
        if (exec 3<>"/dev/tcp/127.0.0.1/$proxy_port") 2>/dev/null; then
            continue
        fi
        # The packaging's configuration with this run's ports, and a
        # connection limit above the run's 4 connections a room (HAProxy's
        # own default would follow the file descriptor limit).
        sed -e "s|^    bind 127.0.0.1:8080$|    bind 127.0.0.1:$proxy_port|" -e '/^    server s[0-9]/d' \
            -e "s|unix@/run/haproxy/tumblevale-routes.sock$|unix@$work/$1-haproxy-routes.sock|" \
            -e "s|^global$|global\n    maxconn $((4 * rooms + 1000))|" \
            -e "s|^defaults$|defaults\n    maxconn $((4 * rooms + 1000))|" \
            "$haproxy_config" >"$config"
        printf '%s' "$backends" >>"$config"
        haproxy -c -q -f "$config"
        "${pin_servers[@]}" haproxy -f "$config" >"$work/$1-haproxy.log" 2>&1 &
        pids+=($!)
        sleep 0.5
        if kill -0 "${pids[-1]}" 2>/dev/null; then
            # Both servers up in HAProxy's checks (two in a row, 250 ms apart).
            sleep 1.5
            return 0
        fi
        wait "${pids[-1]}" 2>/dev/null || true
        unset 'pids[-1]'
    done
    echo "online_cluster: HAProxy did not start:" >&2
    cat "$work/$1-haproxy.log" >&2
    exit 1
}

# PostgreSQL's committed transactions, sampled every second until the file
# $work/stop-sampling appears (at most an hour): "UNIX-TIME XACT_COMMIT
# NEXT-XID" lines.
start_sampling() { # file
    rm -f "$work/stop-sampling"
    (
        for _ in $(seq 3600); do
            [ ! -e "$work/stop-sampling" ] || break
            "$psql" "$uri" -At -F ' ' -c \
                "select extract(epoch from clock_timestamp()), xact_commit, pg_snapshot_xmax(pg_current_snapshot()) from pg_stat_database where datname = 'tumblevale'" \
                >>"$1" 2>/dev/null || true
            sleep 1
        done
    ) &
    sampler=$!
}
stop_sampling() {
    touch "$work/stop-sampling"
    wait "$sampler" 2>/dev/null || true
}

# One run of one system; the generator's figures go to $work/RUN-SYSTEM.json.
measure() { # run system
    local run="$1" system="$2" name="$1-$2" pause=0 rate=raised url extra=() distribution=()
    if [ "$run" != full ]; then
        pause="$think"
        rate=default
        distribution=(--think-distribution exponential)
    fi
    echo "-- $run, $system: $rooms rooms ($((4 * rooms)) connections), think $pause ms"
    if [ "$system" = single ] || [ "$system" = postgres ]; then
        local database="$work/$name.sqlite"
        [ "$system" = single ] || database="$uri"
        # shellcheck disable=SC2046
        start_server "$name" --database "$database" $(server_options "$rate")
        url="ws://127.0.0.1:$game_port/play"
        extra=(--server-pid "$server_pid")
    else
        if [ "$system" = proxied ]; then
            start_cluster "$name" "$rate" 1 sqlite
        else
            start_cluster "$name" "$rate" 2 postgres
        fi
        url="ws://127.0.0.1:$proxy_port/play"
        if [ "$run" = failover ]; then
            extra=(--kill "${cluster_pids[0]}" --kill-at "$kill_at")
            echo "   servers ${cluster_pids[*]}; the first is killed $kill_at s into the play"
        fi
    fi
    [ "$system" = single ] || [ "$system" = proxied ] || start_sampling "$work/$name.commits"
    "${pin_load[@]}" "$load" --url "$url" --rooms "$rooms" --seconds "$seconds" --think "$pause" \
        "${distribution[@]}" --by-room --reconnect "${extra[@]}" --json \
        >"$work/$name.json" 2>"$work/$name.err" || true
    sed 's/^/   /' "$work/$name.err" >&2
    [ "$system" = single ] || [ "$system" = proxied ] || stop_sampling
    if [ "$system" = cluster ] || [ "$system" = proxied ]; then
        # HAProxy's own account of the servers it marked down or up.
        grep -h -E 'is (DOWN|UP)|no server available' "$work/$name-haproxy.log" | sed 's/^/   haproxy: /' | head -n 20 || true
    fi
    stop_processes
    python3 - "$work" "$name" <<'EOF' | tee -a "$work/lines"
import json, os, sys
work, name = sys.argv[1], sys.argv[2]
try:
    f = json.load(open(os.path.join(work, name + ".json")))
except (OSError, ValueError):
    print("%s\tno figures from the generator" % name)
    sys.exit(0)
commits = xids = "-"
path = os.path.join(work, name + ".commits")
if os.path.exists(path):
    samples = []
    for line in open(path):
        parts = line.split()
        if len(parts) == 3:
            samples.append((float(parts[0]), int(parts[1]), int(parts[2])))
    inside = [s for s in samples if f["play_start_unix"] <= s[0] <= f["play_end_unix"]]
    if len(inside) >= 2:
        (t0, c0, x0), (t1, c1, x1) = inside[0], inside[-1]
        # Every sample is one transaction of its own, which writes nothing.
        own = len(inside) - 1
        commits = "%.0f" % ((c1 - c0 - own) / (t1 - t0))
        xids = "%.0f" % ((x1 - x0) / (t1 - t0))
line = "%s\t%d/%d\t%.0f\t%.2f\t%.2f\t%s\t%s\t%d\t%d\t%d\t%d\t%d / %d" % (
    name, f["rooms_live"], f["rooms"], f["moves_per_second"], f["latency_median_ms"],
    f["latency_p99_ms"], xids, commits, f["connections_lost"], f["refused"], f["room_elsewhere"],
    f["reconnects"], f["moves_lost"], f.get("gaps", 0))
fo = f.get("failover")
if fo:
    line += "\tfailover: %d rooms hit, %d back (median %.2f s, p99 %.2f s, last %.2f s), %d not back" % (
        fo["rooms_hit"], fo["rooms_back"], fo["back_median_seconds"], fo["back_p99_seconds"],
        fo["back_max_seconds"], fo["rooms_not_back"])
print(line)
EOF
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), $(uname -r), $(haproxy -v | head -n 1)"
start_postgres
for run in $runs; do
    case $run in
        people | full)
            for system in $systems; do
                measure "$run" "$system"
            done
            ;;
        failover) measure failover cluster ;;
        *) echo "online_cluster: unknown run $run" >&2; exit 2 ;;
    esac
done
echo "machine after: load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
python3 - "$work/lines" <<'EOF'
import sys
print("| run | rooms live | moves/s | p50 ms | p99 ms | PostgreSQL commits/s (transaction ids) | xact_commit/s | lost connections | refused | room-elsewhere | reconnections | moves lost / states missed |")
print("|---|---|---|---|---|---|---|---|---|---|---|---|")
notes = []
for line in open(sys.argv[1]):
    cells = line.rstrip("\n").split("\t")
    if len(cells) < 12:
        print("| %s | %s |" % (cells[0], " ".join(cells[1:])))
        continue
    print("| " + " | ".join(cells[:12]) + " |")
    notes += ["%s: %s" % (cells[0], c) for c in cells[12:]]
for note in notes:
    print(note)
EOF
