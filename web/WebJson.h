// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "web/WebSession.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The page receives the game's state as JSON text, which it reads with
// JSON.parse: one call across the module boundary per change, and no text of
// a player or a file is ever taken as markup or code.

// text as a JSON string: quotes, backslashes and every control character
// escaped, everything else kept as it is.
std::string JsonString(std::string_view text);

// {"faces":[...],"held":[...],"roll":true,...,"cells":[[{"text":"","mark":0},...],...]}
// A cell's mark is 0 for none, 1 for the used mark, 2 for the sum rows' colour.
std::string ViewJson(const WebView& view);

// [{"kind":"sound"|"pause"|"announce","ms":N,"message":"...","view":{...}},...]
std::string EventsJson(const std::vector<WebEvent>& events);

// ["text",...] in the given order.
std::string TextListJson(const std::vector<std::string>& texts);

// {"key":"text",...} in the given order.
std::string TextsJson(const std::vector<std::pair<std::string, std::string>>& texts);
