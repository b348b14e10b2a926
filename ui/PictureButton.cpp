// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/PictureButton.h"

#include <QIcon>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

PictureButton::PictureButton(const QImage& picture, QWidget* parent)
    : QPushButton(parent), m_picture(picture)
{
    // A null image leaves m_normal null, and paintEvent then draws only the bevel.
    if (!m_picture.isNull()) {
        m_normal = QPixmap::fromImage(m_picture);
    }
}

void PictureButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Text and icon are cleared so the style draws a bare bevel; the picture is painted over it by
    // hand below.
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButtonBevel, option);
    if (m_normal.isNull()) {
        return;
    }
    if (!isEnabled() && m_disabled.isNull()) {
        // Made on the first disabled paint and kept for every later one.
        m_disabled = style()->generatedIconPixmap(QIcon::Disabled, m_normal, &option);
    }
    const QPixmap& shown = isEnabled() ? m_normal : m_disabled;
    const QSize size = shown.deviceIndependentSize().toSize();
    // Centred by logical size: a 60×40 button with a 32×32 picture puts its corner at (14, 4).
    QPoint topLeft((width() - size.width()) / 2, (height() - size.height()) / 2);
    if (isDown()) {
        topLeft += QPoint(1, 1);
    }
    painter.drawPixmap(topLeft, shown);
}
