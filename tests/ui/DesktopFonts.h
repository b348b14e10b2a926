// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The desktop fonts the window tests run under, each named, so that no test's
// verdict depends on the font a machine happens to fall back to. A test of how
// texts fit, wrap or end in "…" runs for each of them; every other window test
// runs under DefaultTestFont, which UiTestMain makes the application's font.

#include <QApplication>
#include <QFont>
#include <QFontInfo>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

struct DesktopFont
{
    const char* name;
    const char* family;
    // The Debian package that installs the family (scripts/setup.sh installs
    // each of them for the tests).
    const char* package;
};

inline void PrintTo(const DesktopFont& font, std::ostream* out)
{
    *out << font.name;
}

// DejaVu Sans: Debian's default and the font the game's package depends on.
// Nimbus Sans: what a minimal Debian without DejaVu falls back to; its lines
// are tall for its letters. Liberation Sans: Arial's widths, narrow letters.
// Cantarell: GNOME's font, broad letters on tall lines.
inline const DesktopFont DesktopFonts[] = {
    {"DejaVuSans", "DejaVu Sans", "fonts-dejavu-core"},
    {"NimbusSans", "Nimbus Sans", "fonts-urw-base35"},
    {"LiberationSans", "Liberation Sans", "fonts-liberation"},
    {"Cantarell", "Cantarell", "fonts-cantarell"},
};

// The font of every window test that names none, at the size Qt gives a
// desktop without settings of its own.
inline const DesktopFont& DefaultTestFont = DesktopFonts[0];
inline constexpr qreal DefaultTestPoints = 9;

// Why the font cannot be used here, or nothing when it is installed.
inline std::string MissingFont(const DesktopFont& font)
{
    // Qt names a family that two foundries provide with the foundry added,
    // as "Nimbus Sans [urw]".
    const QString found = QFontInfo(QFont(QLatin1String(font.family))).family();
    if (found == QLatin1String(font.family)
        || found.startsWith(QLatin1String(font.family) + QLatin1String(" ["))) {
        return {};
    }
    return std::string("the font \"") + font.family + "\" is not installed; the Debian package "
           + font.package + " installs it (scripts/setup.sh --tests)";
}

// The font at the given size, as the desktop's font of the whole application.
inline void UseDesktopFont(const DesktopFont& font, qreal points)
{
    QFont desktop(QLatin1String(font.family));
    desktop.setPointSizeF(points);
    QApplication::setFont(desktop);
}

// A fixture's part for tests that run once for each desktop font: SetUp makes
// the font the application's, or skips the test when the font is missing;
// TearDown puts the earlier font back for the tests that follow.
class DesktopFontTest : public ::testing::WithParamInterface<DesktopFont>
{
protected:
    // At 9 points, what most desktops use; the fixed windows shrink any
    // larger font to the size they were laid out for anyway.
    static constexpr qreal Points = 9;

    // Makes the test's font the application's; a missing font marks the test
    // skipped, which stops it once its SetUp has returned.
    void useParamFont()
    {
        m_previousFont = QApplication::font();
        const std::string missing = MissingFont(GetParam());
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        UseDesktopFont(GetParam(), Points);
    }

    void restoreTestFont() const { QApplication::setFont(m_previousFont); }

private:
    QFont m_previousFont = QApplication::font();
};

// Names the instances of a test by the font, as "NimbusSans".
struct DesktopFontName
{
    std::string operator()(const ::testing::TestParamInfo<DesktopFont>& info) const
    {
        return info.param.name;
    }
};
