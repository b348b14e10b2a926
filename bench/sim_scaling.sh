#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Measures how tumblevale-sim scales with its threads: runs it in turn with
# --jobs 1 and --jobs N (default: the number of cores), ROUNDS times each
# (default 5), and prints every figure, the median games per second of each
# and their ratio. Taking the runs in turn spreads any load from other
# programs over both sides.
#
#   bench/sim_scaling.sh SIMULATOR [GAMES] [ROUNDS] [JOBS] [-- MORE OPTIONS]
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: bench/sim_scaling.sh SIMULATOR [GAMES] [ROUNDS] [JOBS] [-- MORE OPTIONS]" >&2
    exit 2
fi
program="$1"
shift
games=400000
rounds=5
jobs="$(nproc)"
for name in games rounds jobs; do
    if [ $# -gt 0 ] && [ "$1" != "--" ]; then
        printf -v "$name" '%s' "$1"
        shift
    fi
done
if [ $# -gt 0 ] && [ "$1" = "--" ]; then
    shift
fi

speed() {
    "$program" --games "$games" --jobs "$1" --json "${@:2}" 2>/dev/null \
        | sed -n 's/^  "games_per_second": \([0-9]*\)$/\1/p'
}
median() {
    sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

one=()
many=()
for ((round = 1; round <= rounds; ++round)); do
    one+=("$(speed 1 "$@")")
    many+=("$(speed "$jobs" "$@")")
    echo "round $round: 1 job ${one[-1]} games/s, $jobs jobs ${many[-1]} games/s"
done
ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}
one_median="$(printf '%s\n' "${one[@]}" | median)"
many_median="$(printf '%s\n' "${many[@]}" | median)"
one_best="$(printf '%s\n' "${one[@]}" | sort -n | tail -1)"
many_best="$(printf '%s\n' "${many[@]}" | sort -n | tail -1)"
echo "median: 1 job $one_median games/s, $jobs jobs $many_median games/s, ratio $(ratio "$many_median" "$one_median")"
echo "best:   1 job $one_best games/s, $jobs jobs $many_best games/s, ratio $(ratio "$many_best" "$one_best")"
