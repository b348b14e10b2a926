#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs tools/check_layers.sh over small made-up trees, one include each, and
# checks its verdict on online/: it may include game/ and below only and no
# Qt; server/ and ui/ may include it, web/ and the layers below it may not.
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

expect online/Protocol.cpp '#include "game/TurnSequence.h"' pass
expect online/Protocol.cpp '#include "rules/ScoreSheet.h"' pass
expect online/Protocol.cpp '#include "online/Protocol.h"' pass
expect online/Protocol.cpp '#include <nlohmann/json.hpp>' pass
expect online/Protocol.cpp '#include <QString>' fail
expect online/Protocol.cpp '#include <QtWebSockets/QWebSocket>' fail
expect online/Protocol.cpp '#include "ui/MainWindow.h"' fail
expect online/Protocol.cpp '#include "server/Room.h"' fail
expect online/Protocol.cpp '#include "web/WebSession.h"' fail
expect online/Protocol.cpp '#include "app/StartUp.h"' fail
expect online/Protocol.cpp '#include "tests/Fakes.h"' fail
expect server/Room.cpp '#include "online/Protocol.h"' pass
expect ui/OnlineConnection.cpp '#include "online/OnlineSession.h"' pass
expect app/main.cpp '#include "online/OnlineSession.h"' pass
expect game/TurnSequence.cpp '#include "online/Protocol.h"' fail
expect rules/Dice.cpp '#include "online/Protocol.h"' fail
expect web/WebSession.cpp '#include "online/Protocol.h"' fail

if ((failures > 0)); then
    exit 1
fi
echo "layer_check_test: every verdict as expected"
