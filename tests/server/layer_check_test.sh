#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs tools/check_layers.sh over small made-up trees, one include each, and
# checks its verdict: server/ may include game/ and below only, and nothing
# may include server/.
#
#   bash layer_check_test.sh PATH/TO/check_layers.sh
set -euo pipefail

check="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failures=0
# file, the line it holds, and whether the check must pass.
expect() {
    local file="$1" line="$2" verdict="$3"
    rm -rf "$work/tree"
    mkdir -p "$work/tree"/{formats,rules,computer,game,ui,app,web,server}
    printf '%s\n' "$line" >"$work/tree/$file"
    local result=pass
    bash "$check" "$work/tree" >"$work/out" 2>&1 || result=fail
    if [ "$result" != "$verdict" ]; then
        echo "FAILED: $file with '$line' should $verdict the check, but did $result:"
        cat "$work/out"
        failures=$((failures + 1))
    fi
}

expect server/Room.cpp '#include "game/TurnSequence.h"' pass
expect server/Room.cpp '#include "rules/Dice.h"' pass
expect server/Room.cpp '#include "server/Room.h"' pass
expect server/Room.cpp '#include <boost/beast/core.hpp>' pass
expect server/Room.cpp '#include "ui/MainWindow.h"' fail
expect server/Room.cpp '#include "app/Main.h"' fail
expect server/Room.cpp '#include "web/WebSession.h"' fail
expect server/Room.cpp '#include <QString>' fail
expect server/Room.cpp '#include <QtCore/QObject>' fail
expect server/Room.cpp '#include "bench/Load.h"' fail
expect game/TurnSequence.cpp '#include "server/Room.h"' fail
expect rules/Dice.cpp '#include "server/Protocol.h"' fail
expect web/WebSession.cpp '#include "server/Room.h"' fail
expect ui/MainWindow.cpp '#include "server/Room.h"' fail
expect app/Main.cpp '#include "server/Room.h"' fail

if ((failures > 0)); then
    exit 1
fi
echo "layer_check_test: every verdict as expected"
