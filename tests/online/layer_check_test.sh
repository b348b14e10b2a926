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

source "$(dirname "${BASH_SOURCE[0]}")/../layer_check_expect.sh" "$1"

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

finish
