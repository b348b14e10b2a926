// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// What the player sees of the score list and the dice, measured on the pixels
// the windows draw, in a light and in a dark desktop palette: every score
// readable while the list takes no input, the selected row visible without
// hiding the cells' colours, and the held dice apart from the free ones at a
// glance.

#include "ui/MainWindow.h"

#include "Fakes.h"
#include "formats/PreferenceFile.h"
#include "game/ProgramState.h"
#include "game/TurnSequence.h"
#include "ui/ScoreListView.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>

namespace {

// The rows of a player's column that take an entry, in the order turns take
// them.
constexpr int PlayerRows[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13};

const QColor UsedMark(255, 102, 51);

// The contrast ratio of the Web Content Accessibility Guidelines.
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& colour) {
        const auto linear = [](double c) {
            return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF())
               + 0.0722 * linear(colour.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::string hex(const QColor& colour)
{
    return colour.name().toStdString();
}

QPalette darkPalette()
{
    QPalette palette;
    const QColor window(53, 53, 53);
    const QColor base(35, 35, 35);
    const QColor text(235, 235, 235);
    const QColor dim(120, 120, 120);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::Base, disabled ? window : base);
        palette.setColor(group, QPalette::AlternateBase, window);
        palette.setColor(group, QPalette::Button, window);
        palette.setColor(group, QPalette::WindowText, disabled ? dim : text);
        palette.setColor(group, QPalette::Text, disabled ? dim : text);
        palette.setColor(group, QPalette::ButtonText, disabled ? dim : text);
        palette.setColor(group, QPalette::BrightText, Qt::red);
        palette.setColor(group, QPalette::Highlight, disabled ? dim : QColor(42, 130, 218));
        palette.setColor(group, QPalette::HighlightedText, Qt::black);
        palette.setColor(group, QPalette::Light, window.lighter(150));
        palette.setColor(group, QPalette::Midlight, window.lighter(120));
        palette.setColor(group, QPalette::Mid, window.darker(120));
        palette.setColor(group, QPalette::Dark, window.darker(150));
        palette.setColor(group, QPalette::Shadow, Qt::black);
    }
    return palette;
}

struct PaletteCase
{
    const char* name;
    QPalette (*make)();
};
void PrintTo(const PaletteCase& c, std::ostream* out)
{
    *out << c.name;
}

const PaletteCase PaletteCases[] = {
    {"LightPalette", [] { return QApplication::style()->standardPalette(); }},
    {"DarkPalette", darkPalette},
};

// The pixels of a widget as drawn at twice its size, as on a high-density
// screen: glyph stems are then wide enough to reach their full colour.
QImage drawn(QWidget& widget)
{
    QImage image(widget.size() * 2, QImage::Format_ARGB32);
    image.setDevicePixelRatio(2);
    image.fill(Qt::magenta);
    widget.render(&image);
    return image;
}

// The colour most of the pixels of area have, area in widget coordinates.
QColor mostCommon(const QImage& image, const QRect& area)
{
    std::map<QRgb, int> counts;
    const QRect pixels(area.topLeft() * 2, area.size() * 2);
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            ++counts[image.pixel(x, y) | 0xff000000];
        }
    }
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == counts.end() ? QColor() : QColor::fromRgb(most->first);
}

// The colour in area that stands out most from background: the core of the
// glyphs when area holds text.
QColor mostContrasting(const QImage& image, const QRect& area, const QColor& background)
{
    QColor found = background;
    const QRect pixels(area.topLeft() * 2, area.size() * 2);
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor colour = QColor::fromRgb(image.pixel(x, y) | 0xff000000);
            if (contrast(colour, background) > contrast(found, background)) {
                found = colour;
            }
        }
    }
    return found;
}

class ReadabilityTest : public ::testing::TestWithParam<PaletteCase>
{
protected:
    void SetUp() override
    {
        m_previousPalette = QApplication::palette();
        QApplication::setPalette(GetParam().make());
        texts.m_texts = {{"win", "wins!"}, {"tie", "A tie!"}};
        state.playerCount = 2;
        state.gameMode = PlayersAgainstPlayers;
        state.playerNames = {"", "Ann", "Bob", "", ""};
        window = std::make_unique<MainWindow>(state, store, random, texts, host);
        window->show();
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        window.reset();
        QApplication::setPalette(m_previousPalette);
    }

    ScoreListView& list() { return *window->scoreList(); }

    void roll(std::initializer_list<const char*> faces)
    {
        random.pushFaces(faces);
        QTest::mouseClick(window->rollButton(), Qt::LeftButton);
    }

    void clickRow(int row)
    {
        const QRect cell = list().visualRect(list().model()->index(row, 0));
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, cell.center());
    }

    // Plays every turn of both players: face rows and hands alike get
    // filled, some with points and some with 0.
    void playWholeGame()
    {
        for (std::size_t turn = 0; turn < 2 * std::size(PlayerRows); ++turn) {
            roll({"A", "A", "A", "K", "K"});
            roll({"A", "A", "A", "K", "K"});
            clickRow(PlayerRows[turn / 2]);
        }
    }

    // A cell's place in the list's own coordinates.
    QRect cellRect(int row, int column)
    {
        return list().visualRect(list().model()->index(row, column)).translated(list().viewport()->pos());
    }

    ProgramState state;
    PreferenceFile store;
    ScriptedRandom random;
    FakeTexts texts;
    FakeHost host;
    std::unique_ptr<MainWindow> window;
    QPalette m_previousPalette;
};

TEST_P(ReadabilityTest, EveryScoreOfAFinishedGameReadsAtFullContrast)
{
    playWholeGame();
    ASSERT_EQ(host.announcements.size(), 1u) << "the game is over";
    ASSERT_FALSE(list().isEnabled()) << "the list of a finished game takes no input";

    const QImage image = drawn(list());
    int measured = 0;
    for (int row = 0; row < list().rowCount(); ++row) {
        for (int column = 0; column < list().columnCount(); ++column) {
            const QString text = list().item(row, column)->text();
            if (text.isEmpty()) {
                continue;
            }
            const QRect cell = cellRect(row, column);
            // The selection frame runs along the cell's edges; the text keeps
            // clear of them.
            const QRect inner = cell.adjusted(3, 3, -3, -3);
            const QColor background = mostCommon(image, cell);
            const QColor ink = mostContrasting(image, inner, background);
            ++measured;
            EXPECT_GE(contrast(ink, background), 4.5)
                << "row " << row << ", column " << column << " (\"" << text.toStdString()
                << "\"): text " << hex(ink) << " on " << hex(background);
        }
    }
    EXPECT_GE(measured, 15 * 3 - 2) << "every label and nearly every score is drawn";

    // The list still takes no input: a click neither selects nor enters.
    const int selected = list().selectedRow();
    const std::string before = list().item(0, 1)->text().toStdString();
    clickRow(0);
    EXPECT_EQ(list().selectedRow(), selected);
    EXPECT_EQ(list().item(0, 1)->text().toStdString(), before);
}

TEST_P(ReadabilityTest, SelectedRowIsFramedAndKeepsItsColours)
{
    // Both players fill the Pair row; the second player's click leaves it
    // selected, with both cells marked as used.
    for (int player = 1; player <= 2; ++player) {
        roll({"A", "A", "9", "10", "J"});
        roll({"A", "A", "9", "10", "J"});
        clickRow(7);
    }
    ASSERT_EQ(list().selectedRow(), 7);

    const QImage image = drawn(list());
    const QColor highlight = list().palette().color(QPalette::Active, QPalette::Highlight);
    for (int column = 1; column <= 2; ++column) {
        const QRect cell = cellRect(7, column);
        EXPECT_EQ(mostCommon(image, cell), UsedMark) << "the used mark of column " << column << " shows";
        // The top edge of the selected row is drawn in the selection colour.
        const QRect topEdge(cell.left() + 3, cell.top(), cell.width() - 6, 1);
        EXPECT_EQ(mostCommon(image, topEdge), highlight) << "column " << column;
    }
    // A row that is not selected has no frame.
    const QRect unselected = cellRect(8, 1);
    EXPECT_NE(mostCommon(image, QRect(unselected.left() + 3, unselected.top(), unselected.width() - 6, 1)),
              highlight);
}

TEST_P(ReadabilityTest, HeldDieStandsOutAndReadsAsPressed)
{
    roll({"Q", "Q", "Q", "9", "A"});
    QPushButton* held = window->dieButton(1);
    QPushButton* free = window->dieButton(2);
    QTest::mouseClick(held, Qt::LeftButton);
    ASSERT_TRUE(held->isChecked());
    ASSERT_FALSE(free->isChecked());

    // The faces of the two buttons, away from their edges, and the letters
    // on them: both show a "Q".
    const QRect face = held->rect().adjusted(5, 5, -5, -5);
    const QImage heldImage = drawn(*held);
    const QImage freeImage = drawn(*free);
    const QColor heldFace = mostCommon(heldImage, face);
    const QColor freeFace = mostCommon(freeImage, face);
    EXPECT_GE(contrast(heldFace, freeFace), 2.0)
        << "held " << hex(heldFace) << " against free " << hex(freeFace);
    // Large text: 3 to 1 reads well.
    const QColor heldLetter = mostContrasting(heldImage, face, heldFace);
    EXPECT_GE(contrast(heldLetter, heldFace), 3.0) << hex(heldLetter) << " on " << hex(heldFace);

    // Still a toggle button that a screen reader reads as pressed: the role
    // of a plain checkable push button, and its pressed state.
    QPushButton plainToggle;
    plainToggle.setCheckable(true);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(held);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::queryAccessibleInterface(&plainToggle)->role());
    EXPECT_TRUE(accessible->state().checkable);
    EXPECT_TRUE(accessible->state().checked);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(free)->state().checked);
}

INSTANTIATE_TEST_SUITE_P(LightAndDark, ReadabilityTest, ::testing::ValuesIn(PaletteCases),
                         [](const ::testing::TestParamInfo<PaletteCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
