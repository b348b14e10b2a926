// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/WidgetHelpers.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QWidget>
#include <QWindow>

QString LiteralMnemonicText(const QString& text)
{
    QString escaped = text;
    // Every ampersand is doubled, one already doubled too: "A&&B" becomes "A&&&&B", which shows as
    // "A&&B" again, so raw text must pass through this only once.
    escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
    return escaped;
}

QString LiteralTitle(const QString& text)
{
    if (text.isEmpty()) {
        return QStringLiteral(" ");
    }
    QString literal = text;
    // QString::replace does not search again inside what it has inserted, so each marker is
    // doubled once: "Doc[*]" becomes "Doc[*][*]", which Qt shows as "Doc[*]".
    return literal.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

QString PlainToolTip(const QString& text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

QString WrapText(const QString& text, const QFontMetrics& metrics, int width)
{
    QStringList lines;
    // Each line of the input is wrapped on its own and keeps its break; an empty input line comes
    // out as an empty line.
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (const QString& paragraph : paragraphs) {
        QString line;
        // Skipping empty parts turns a run of blanks into one blank in the output, and a line of
        // only blanks into an empty line.
        const QStringList words = paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& word : words) {
            const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            // The first word of a line is taken whatever its width, so no empty line appears
            // inside a paragraph; if width fits "one two" but not "one two three", the result is
            // "one two", a break, then "three".
            if (line.isEmpty() || metrics.horizontalAdvance(candidate) <= width) {
                line = candidate;
            } else {
                lines << line;
                line = word;
            }
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

QLabel* MakeLabel(QWidget* parent, const QRect& geometry, const char* objectName)
{
    auto* label = new QLabel(parent);
    if (objectName != nullptr) {
        label->setObjectName(QLatin1String(objectName));
    }
    // Plain text keeps a text from a language or settings file from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(geometry);
    return label;
}

void CentreOnScreen(QWidget* window, QScreen* screen)
{
    if (screen == nullptr) {
        // A null screen falls back to the window's own screen, then to the primary screen.
        screen = window->screen();
    }
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    // The platform knows the frame once the window exists for it; where it
    // does not tell it before the first show, the client area is centred,
    // which is off by half the frame at most.
    window->winId();
    const QWindow* handle = window->windowHandle();
    // Without a native handle the margins stay zero and only the client area is centred. With an
    // available area of 1920x1040 at the origin, a window of 800x600 and margins of 1 left, right
    // and bottom and 30 top, the frame box is 802x631 and its top left lands at (559, 204).
    const QMargins frame = handle != nullptr ? handle->frameMargins() : QMargins();
    // A window's position is that of its frame.
    window->move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                                     window->size().grownBy(frame), screen->availableGeometry())
                     .topLeft());
}

void SetAccessibleNameIfDifferent(QWidget* widget, const QString& name)
{
    if (widget->accessibleName() != name) {
        widget->setAccessibleName(name);
    }
}

void SetAccessibleDescriptionIfDifferent(QWidget* widget, const QString& description)
{
    if (widget->accessibleDescription() != description) {
        widget->setAccessibleDescription(description);
    }
}
