#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# A PostgreSQL server of a test's own, in a folder of its own:
#
#   private_postgres.sh start DIR [WATCHED_PID]
#       makes a database cluster in DIR/data (initdb), starts it listening on
#       a Unix socket in DIR/socket and on 127.0.0.1 at a free port, makes the
#       database "tumblevale" and prints its URI
#       (postgresql://tumblevale@127.0.0.1:PORT/tumblevale), also written to
#       DIR/uri. Its log is DIR/log. With WATCHED_PID, the server is stopped
#       as soon as that process has ended, however it ended (a crashed test
#       leaves no server behind); at the latest after an hour.
#   private_postgres.sh stop DIR
#       stops it (and its watcher); DIR stays for the caller to remove.
#
# PostgreSQL refuses to run as root: run as root, the cluster belongs to the
# user nobody, and DIR is handed to it (DIR's parent must let others through,
# as /tmp does). The newest installed PostgreSQL is used (15 on Debian 12,
# 17 on Debian 13). Exit status 3 when PostgreSQL is not installed, with what
# is missing on standard error.
set -euo pipefail

usage() {
    echo "usage: private_postgres.sh start DIR [WATCHED_PID] | stop DIR" >&2
    exit 2
}
[ $# -ge 2 ] || usage
command=$1
dir=$(cd "$2" && pwd)
watched=${3:-}
script="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"
# The caller's folder may be closed to the cluster's owner.
cd "$dir"

initdb=$(ls /usr/lib/postgresql/*/bin/initdb 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$initdb" ]; then
    echo "PostgreSQL is not installed: no /usr/lib/postgresql/*/bin/initdb (Debian package postgresql)" >&2
    exit 3
fi
bin=$(dirname "$initdb")

# Runs a command as the cluster's owner.
as_owner() {
    if [ "$(id -u)" = 0 ]; then
        runuser -u nobody -- "$@"
    else
        "$@"
    fi
}

stop() {
    if [ -f "$dir/watcher.pid" ]; then
        kill "$(cat "$dir/watcher.pid")" 2>/dev/null || true
        rm -f "$dir/watcher.pid"
    fi
    if [ -f "$dir/data/postmaster.pid" ]; then
        # Immediate: the test's data need not survive, and nothing waits.
        as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w -t 30 stop >/dev/null 2>&1 || {
            pid=$(head -n 1 "$dir/data/postmaster.pid" 2>/dev/null || true)
            [ -z "$pid" ] || kill -9 "$pid" 2>/dev/null || true
        }
    fi
}

case $command in
    stop)
        stop
        exit 0
        ;;
    start) ;;
    *) usage ;;
esac

mkdir -p "$dir/data" "$dir/socket"
if [ "$(id -u)" = 0 ]; then
    chown -R nobody:nogroup "$dir"
fi
as_owner "$bin/initdb" -D "$dir/data" -U tumblevale --auth=trust --encoding=UTF8 --no-locale \
    >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }

# A port nobody listens on; another process may take it before the server
# does, so the start is tried again on another port.
started=0
for attempt in 1 2 3 4 5 6 7 8; do
    port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        continue
    fi
    # Servers of a test hold a lock for each room they hold; fsync is off
    # since nothing here must survive the machine.
    if as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w -t 60 \
        -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$dir/socket -c max_locks_per_transaction=1024 -c fsync=off" \
        start >/dev/null; then
        started=1
        break
    fi
    echo "private_postgres.sh: start $attempt on port $port failed" >&2
done
if [ "$started" = 0 ]; then
    cat "$dir/log" >&2 || true
    exit 1
fi
as_owner "$bin/createdb" -h "$dir/socket" -p "$port" -U tumblevale tumblevale

if [ -n "$watched" ]; then
    # At most an hour of one-second looks.
    (
        for _ in $(seq 3600); do
            kill -0 "$watched" 2>/dev/null || break
            sleep 1
        done
        rm -f "$dir/watcher.pid"
        bash "$script" stop "$dir"
    ) </dev/null >/dev/null 2>&1 &
    echo $! >"$dir/watcher.pid"
fi

uri="postgresql://tumblevale@127.0.0.1:$port/tumblevale"
echo "$uri" >"$dir/uri"
echo "$uri"
