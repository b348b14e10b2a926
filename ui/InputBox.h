// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>

// The modal question of the start window: a caption, a one-line message and an
// edit field holding a default answer. Confirming gives the field's text;
// cancelling gives the empty text. Texts are UTF-8 and shown as plain text.
class InputBox
{
public:
    virtual ~InputBox() = default;
    virtual std::string ask(const std::string& caption, const std::string& message,
                            const std::string& defaultAnswer) = 0;
};
