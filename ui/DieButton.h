// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QPushButton>

// A die: a checkable push button whose pressed state is the die's held flag.
// A held die is drawn in the selection colours of the palette with a frame of
// the same colour, so that the held dice stand out at a glance in a light and
// in a dark palette alike; to a screen reader it stays a toggle button that is
// pressed.
class DieButton : public QPushButton
{
    Q_OBJECT
public:
    explicit DieButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
