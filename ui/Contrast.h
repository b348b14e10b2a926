// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QColor>

// The contrast ratio of two colours as the Web Content Accessibility
// Guidelines define it, from 1 (the same) to 21 (black on white). Normal text
// needs at least 4.5 to be read with ease.
double ContrastRatio(const QColor& first, const QColor& second);

inline constexpr double ReadableContrast = 4.5;

// The preferred text colour when it reads well on the background, otherwise
// black or white, whichever reads better.
QColor ReadableTextColour(const QColor& background, const QColor& preferred);
