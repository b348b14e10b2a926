// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/DieButton.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace {

// The width of the frame inside a held die, in pixels.
constexpr int HeldFrameWidth = 3;

} // namespace

DieButton::DieButton(QWidget* parent) : QPushButton(parent)
{
    setCheckable(true);
}

void DieButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    if (!isChecked()) {
        painter.drawControl(QStyle::CE_PushButton, option);
        return;
    }
    // The selection colours are the palette's own pair of a strong background
    // and a text that reads on it, in light and dark palettes alike.
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    const QColor face = palette().color(group, QPalette::Highlight);
    const QColor text = palette().color(group, QPalette::HighlightedText);
    for (const QPalette::ColorRole role : {QPalette::Button, QPalette::Window, QPalette::Base}) {
        option.palette.setColor(role, face);
    }
    option.palette.setColor(QPalette::ButtonText, text);
    painter.drawControl(QStyle::CE_PushButton, option);

    // Styles that draw their own button faces still show the frame.
    QPen pen(face, HeldFrameWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal inset = HeldFrameWidth / 2.0;
    painter.drawRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
}
