// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QImage>
#include <QPushButton>

// A push button without text that shows a picture centred on its face. The
// picture moves one pixel right and down while the button is held down and is
// greyed while the button is disabled. Without a picture it is a plain, empty
// button that still works.
class PictureButton : public QPushButton
{
    Q_OBJECT
public:
    explicit PictureButton(const QImage& picture, QWidget* parent = nullptr);

    const QImage& picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
    QPixmap m_normal;
    QPixmap m_disabled;
};
