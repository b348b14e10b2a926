// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/Contrast.h"

#include <algorithm>
#include <cmath>

namespace {

// Linear light of an sRGB channel from 0 to 1; 0.5 gives about 0.214.
double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour)
{
    // Converts first, so colours given as HSV or CMYK still yield red, green and blue.
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

} // namespace

double ContrastRatio(const QColor& first, const QColor& second)
{
    const double a = luminance(first);
    const double b = luminance(second);
    // The 0.05 keeps black from dividing by zero: black on white gives 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor ReadableTextColour(const QColor& background, const QColor& preferred)
{
    if (ContrastRatio(preferred, background) >= ReadableContrast) {
        return preferred;
    }
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    // On a tie, black wins.
    return ContrastRatio(black, background) >= ContrastRatio(white, background) ? black : white;
}
