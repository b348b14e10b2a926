#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# The long chaos run: builds tumblevale-server and tumblevale-chaos
# (RelWithDebInfo, no sanitizer, in build-chaos/ or TUMBLEVALE_BUILD_DIR)
# and runs the chaos driver for minutes: honest rooms play whole games on
# 127.0.0.1 while hostile clients send garbage, bad HTTP, floods, vanish and
# stop reading, and the server is killed with SIGKILL and started again on
# its database every SECONDS / (KILLS + 1) seconds. It passes when every
# honest game ended, every seat of a room ended with the same state, no seat
# saw a move it had seen lost or changed, and the server never ended but by
# our SIGKILL (or SIGTERM with exit status 0 at the end).
#
#   bench/chaos.sh [--seconds S] [--rooms N] [--kills N] [--hostile N]
#                  [--seed N] [--no-slow-readers] [-- SERVER-OPTIONS]
#
# Defaults: 300 s, 40 rooms, 12 kills, 16 hostile clients, seed 1, with the
# clients that stop reading (--no-slow-readers leaves them out). The short
# form is the test ChaosRunKeepsEveryGameWhole of the normal test run.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TUMBLEVALE_BUILD_DIR:-$here/build-chaos}"
seconds=300
rooms=40
kills=12
hostile=16
seed=1
slow=(--slow-readers)
usage="usage: bench/chaos.sh [--seconds S] [--rooms N] [--kills N] [--hostile N] [--seed N] [--no-slow-readers] [-- SERVER-OPTIONS]"
while [ $# -gt 0 ]; do
    case $1 in
        --seconds) seconds="$2"; shift 2 ;;
        --rooms) rooms="$2"; shift 2 ;;
        --kills) kills="$2"; shift 2 ;;
        --hostile) hostile="$2"; shift 2 ;;
        --seed) seed="$2"; shift 2 ;;
        --no-slow-readers) slow=(); shift ;;
        --) shift; break ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done

bash "$here/scripts/configure.sh" "$here" "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTUMBLEVALE_BUILD_GAME=OFF -DTUMBLEVALE_BUILD_TESTS=OFF -DTUMBLEVALE_BUILD_BENCHMARKS=ON \
    -DTUMBLEVALE_SANITIZE=OFF >/dev/null
cmake --build "$build_dir" --target tumblevale-server tumblevale-chaos -j2 >/dev/null

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
exec "$build_dir/bench/tumblevale-chaos" --server "$build_dir/server/tumblevale-server" \
    --seconds "$seconds" --rooms "$rooms" --kills "$kills" --hostile "$hostile" --seed "$seed" \
    "${slow[@]}" -- "$@"
