#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# What the layer check's own tests share, sourced by each: the check is given
# as the first argument; expect FILE LINE pass|fail makes a tree of every
# layer folder with FILE holding LINE alone, runs the check over it and notes
# a verdict other than the one expected; finish reports and ends the test.
set -euo pipefail

check="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failures=0
expect() {
    local file="$1" line="$2" verdict="$3"
    rm -rf "$work/tree"
    mkdir -p "$work/tree"/{formats,rules,computer,game,online,ui,app,web,server}
    printf '%s\n' "$line" >"$work/tree/$file"
    local result=pass
    bash "$check" "$work/tree" >"$work/out" 2>&1 || result=fail
    if [ "$result" != "$verdict" ]; then
        echo "FAILED: $file with '$line' should $verdict the check, but did $result:"
        cat "$work/out"
        failures=$((failures + 1))
    fi
}

finish() {
    if ((failures > 0)); then
        exit 1
    fi
    echo "$(basename "$0"): every verdict as expected"
}
