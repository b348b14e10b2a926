// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "DesktopFonts.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <iostream>

// The window tests need one QApplication for the whole run. Listing the tests
// needs none, so discovery works without any display.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Every test that names no font of its own runs under the same one on
    // every machine, instead of the machine's fallback font.
    const std::string missing = MissingFont(DefaultTestFont);
    if (!missing.empty()) {
        std::cerr << "The window tests need their font: " << missing << "\n";
        return 1;
    }
    UseDesktopFont(DefaultTestFont, DefaultTestPoints);
    return RUN_ALL_TESTS();
}
