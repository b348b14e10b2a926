#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs the online game as a site of several servers on this machine: installs
# what is missing (PostgreSQL, HAProxy and the build's packages), builds the
# browser's site and the game server, starts a private PostgreSQL in
# run-cluster/postgres beside the sources (a Unix socket there and
# 127.0.0.1 only; run as root, it belongs to the user nobody), N servers on
# loopback ports sharing it, and HAProxy on 127.0.0.1:PORT in front of them
# (packaging/haproxy-tumblevale.cfg with these ports), and prints the address
# to open. Ctrl+C stops them all. The database is made new at each start.
#
#   bash scripts/serve_cluster.sh [--servers N] [--port P]
#
# N is 2 by default (1 to 9), P 8080. The server's build folder is
# build-server/, or TUMBLEVALE_SERVER_BUILD_DIR. Kill one of the servers
# (their process ids are printed) to see its rooms move to another.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TUMBLEVALE_SERVER_BUILD_DIR:-$here/build-server}"
data_dir="$here/run-cluster"
site="$data_dir/site"

usage() {
    echo "usage: bash scripts/serve_cluster.sh [--servers N] [--port P]" >&2
    exit 2
}
servers=2
port=8080
while (($#)); do
    case $1 in
        --servers) [ $# -ge 2 ] || usage; servers=$2; shift 2 ;;
        --servers=*) servers=${1#--servers=}; shift ;;
        --port) [ $# -ge 2 ] || usage; port=$2; shift 2 ;;
        --port=*) port=${1#--port=}; shift ;;
        *) usage ;;
    esac
done
[[ $servers =~ ^[1-9]$ ]] || { echo "serve_cluster.sh: --servers takes 1 to 9" >&2; exit 2; }
[[ $port =~ ^[0-9]+$ ]] && ((port > 0 && port < 65536)) || { echo "serve_cluster.sh: --port takes 1 to 65535" >&2; exit 2; }

bash "$here/scripts/install-packages.sh" cmake ninja-build g++ pkg-config \
    libboost-dev libsqlite3-dev zlib1g-dev nlohmann-json3-dev libpq-dev emscripten nodejs \
    postgresql haproxy

mkdir -p "$data_dir"
bash "$here/scripts/web_build.sh" "$site"
bash "$here/scripts/configure.sh" "$here" "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTUMBLEVALE_BUILD_GAME=OFF -DTUMBLEVALE_BUILD_TESTS=OFF -DTUMBLEVALE_BUILD_BENCHMARKS=OFF \
    -DTUMBLEVALE_BUILD_SERVER=ON -DTUMBLEVALE_SANITIZE=OFF >/dev/null
cmake --build "$build_dir" --target tumblevale-server
program="$build_dir/server/tumblevale-server"

postgres="$data_dir/postgres"
pids=()
stop_all() {
    trap - EXIT INT TERM
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    bash "$here/tests/server/private_postgres.sh" stop "$postgres" || true
    echo "stopped"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# A fresh database each time: the cluster is for trying out and measuring.
if [ -d "$postgres" ]; then
    bash "$here/tests/server/private_postgres.sh" stop "$postgres" || true
    rm -rf "$postgres"
fi
mkdir -p "$postgres"
chmod 755 "$data_dir"
uri=$(bash "$here/tests/server/private_postgres.sh" start "$postgres" | tail -n 1)

# Each server on ports the kernel picks, read back from what it prints.
backends=""
for n in $(seq "$servers"); do
    out="$data_dir/server$n.out"
    "$program" --address 127.0.0.1 --port 0 --metrics-port 0 --database "$uri" --site "$site" \
        --trusted-proxy 127.0.0.1 >"$out" 2>"$data_dir/server$n.log" &
    pids+=($!)
    for _ in $(seq 100); do
        grep -q '^listening on' "$out" 2>/dev/null && break
        kill -0 "${pids[-1]}" 2>/dev/null || { cat "$data_dir/server$n.log" >&2; exit 1; }
        sleep 0.1
    done
    game=$(sed -n 's|^listening on http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$out")
    admin=$(sed -n 's|^metrics on http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$out")
    [ -n "$game" ] && [ -n "$admin" ] || { echo "server $n did not start" >&2; cat "$data_dir/server$n.log" >&2; exit 1; }
    backends+="    server s$n 127.0.0.1:$game check port $admin"$'\n'
    echo "server $n: process ${pids[-1]}, game port $game, metrics http://127.0.0.1:$admin/metrics"
done

# The packaging's configuration with this run's address and servers.
config="$data_dir/haproxy.cfg"
sed -e "s|^    bind 127.0.0.1:8080$|    bind 127.0.0.1:$port|" -e '/^    server s[0-9]/d' \
    -e "s|unix@/run/haproxy/tumblevale-routes.sock$|unix@$data_dir/haproxy-routes.sock|" \
    "$here/packaging/haproxy-tumblevale.cfg" >"$config"
printf '%s' "$backends" >>"$config"
haproxy -c -q -f "$config"
haproxy -f "$config" 2>"$data_dir/haproxy.log" &
pids+=($!)
sleep 0.5
kill -0 "${pids[-1]}" 2>/dev/null || { cat "$data_dir/haproxy.log" >&2; exit 1; }

echo "PostgreSQL: $uri (socket in $postgres/socket)"
echo "open http://127.0.0.1:$port/ (Ctrl+C stops everything)"
# Until Ctrl+C, or until HAProxy ends.
wait "${pids[-1]}" || true
