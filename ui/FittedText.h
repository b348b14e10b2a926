// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QFont>
#include <QSize>
#include <QString>

#include <vector>

class QAbstractButton;
class QFontMetrics;
class QLabel;
class QWidget;

// The windows of fixed size (the main window's list, buttons and player label,
// and the Options dialog) were laid out in pixels for an 8-point system font,
// while Linux desktops use 9 to 11 points. Their controls get the desktop's
// font family at 8 points, or smaller where a text they show would not fit
// otherwise, in width or in height: fonts differ as much in the height of
// their lines (ascent and descent) as in the widths of their letters, and a
// line taller than its control is cut at top and bottom. A text that still
// does not fit (a player name, a hand-edited language file) ends in "…" and
// shows whole as its control's tooltip.

// The size the fixed windows were laid out for, and the smallest size a text
// is shrunk to before it is cut instead.
inline constexpr qreal LayoutPointSize = 8.0;
inline constexpr qreal SmallestPointSize = 6.5;

// One text as a control of fixed size shows it. A wrapping text breaks at
// blanks into as many lines as the control's height holds. A text that is
// only a part of its control (a cell of a list) gives its own room.
struct ShownText
{
    QWidget* control = nullptr;
    QString text;
    bool wraps = false;
    QSize room{};
};

// The room a label, push button, check box or spin box has for its text, in
// pixels: where the style draws the text, less a push button's margin, so
// that a text never touches the frame, and less the text cursor of a spin
// box's field.
QSize TextRoom(const QWidget* control);

// The desktop's font family at LayoutPointSize (or at the desktop's own size
// when that is smaller), made smaller by half points while one of the texts
// would not fit its control, in width or in height, or a line would be
// higher than lineHeight pixels (0: no limit beyond the controls' own), but
// never below SmallestPointSize.
QFont FixedLayoutFont(const std::vector<ShownText>& texts, int lineHeight = 0);

// The text as it fits room with the given metrics: whole when it fits, else
// cut and ending in "…". A wrapping text is broken at blanks first; the lines
// beyond the height of room are left out and the last one shown ends in "…".
// A wrapping text comes back with its line breaks. cut, when given, tells
// whether anything was left out.
QString FitText(const QString& text, const QFontMetrics& metrics, QSize room, bool wraps,
                bool* cut = nullptr);

// Shows text in the control as FitText fits it, in the control's own font.
// When the text had to be cut, the whole text becomes the tooltip, as plain
// text; otherwise the control has none. A button's "&" stays a visible
// character. Accessible names are the caller's: this never touches them.
void ShowFittedText(QLabel* label, const QString& text);
void ShowFittedText(QAbstractButton* button, const QString& text, bool wraps = false);
