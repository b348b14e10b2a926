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

source "$(dirname "${BASH_SOURCE[0]}")/../layer_check_expect.sh" "$1"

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

finish
