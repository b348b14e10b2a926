// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <string_view>

// Where the rules get their visible texts: one text of the current language
// file by key, with a default for a missing key. Every call reads the file
// afresh, so a change of language shows at the next text read.
class TextSource
{
public:
    virtual ~TextSource() = default;
    virtual std::string text(std::string_view key, std::string_view fallback) = 0;
};
