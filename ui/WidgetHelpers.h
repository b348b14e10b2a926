// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <cstddef>
#include <string>

class QFontMetrics;
class QLabel;
class QRect;
class QScreen;
class QWidget;

// The longest text, in bytes of UTF-8, that a control of the game is given.
// No caption, label, button or message of the game has room for more than a
// few hundred characters, while a damaged or hostile language or settings file
// can hold megabytes in one value, and laying those out would freeze the game
// at every repaint.
inline constexpr std::size_t MaxShownTextBytes = 4096;

// Texts of the game are UTF-8. A text beyond MaxShownTextBytes is cut there,
// at the start of the character that would cross the limit.
inline QString ToQt(const std::string& text)
{
    if (text.size() <= MaxShownTextBytes) {
        return QString::fromStdString(text);
    }
    std::size_t end = MaxShownTextBytes;
    // Continuation bytes 10xxxxxx belong to the character before them.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(end));
}

// A text for a menu entry or a button shown as it stands: "&" would otherwise
// make the next character a mnemonic and vanish itself.
QString LiteralMnemonicText(const QString& text);

// A text for a window caption shown as it stands: Qt takes "[*]" in a caption
// as the place of its modified marker and hides it, unless it is doubled. And
// Qt hands an empty caption to the window system as the program's name, so
// the empty caption becomes one blank, which shows as nothing.
QString LiteralTitle(const QString& text);

// A tooltip that shows text as it stands: Qt takes a tooltip that looks like
// markup for rich text, so such a text comes back escaped, as a paragraph of
// plain text. Any other text comes back unchanged.
QString PlainToolTip(const QString& text);

// Breaks text at blanks so that each line fits width; a word wider than the
// width stays whole on a line of its own.
QString WrapText(const QString& text, const QFontMetrics& metrics, int width);

// A label at geometry that shows its text as it stands, never as markup, from
// the top left of its box. objectName, when given, names it for the rest of
// the game.
QLabel* MakeLabel(QWidget* parent, const QRect& geometry, const char* objectName = nullptr);

// Moves a window that is about to be shown so that its frame is centred on
// screen, or on the screen the window belongs to when screen is null, as far
// as the platform tells the frame's size before the window is shown. Without
// any screen (none attached) the toolkit's own placement stays.
void CentreOnScreen(QWidget* window, QScreen* screen = nullptr);

// Set a control's spoken name or description only when it changes: every
// change is announced to a screen reader, so an unchanged text is not set
// again.
void SetAccessibleNameIfDifferent(QWidget* widget, const QString& name);
void SetAccessibleDescriptionIfDifferent(QWidget* widget, const QString& description);
