// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

class QWidget;

// Help → Rules. Opens the rules document with the program the desktop
// associates with text files and returns at once. Where that fails (no
// desktop opener installed, or the opener reports that nothing can open the
// file), the game shows the document in a read-only text window of its own,
// owned by owner and captioned caption. A document that is missing, or is not
// a plain file, is left alone: nothing opens and nothing is said.
//
// On Linux and the other X11 and Wayland systems the opener is xdg-open,
// started from PATH; whether it succeeded is known only once it ends, so the
// window of the game's own may come a moment later. Elsewhere the system's
// own "Open" action is used and answers at once.
void OpenRulesDocument(QWidget* owner, const QString& filePath, const QString& caption);

// The longest part of the rules document that the window of the game's own
// shows; a real rules document takes a few kilobytes.
inline constexpr qint64 MaxRulesDocumentBytes = 1 << 20;
