// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/FittedText.h"

#include "ui/WidgetHelpers.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionSpinBox>

#include <algorithm>

namespace {

constexpr qreal PointStep = 0.5;

QStringList wrappedLines(const QString& text, const QFontMetrics& metrics, int width)
{
    return WrapText(text, metrics, width).split(QLatin1Char('\n'));
}

bool fits(const QString& text, const QFontMetrics& metrics, QSize room, bool wraps)
{
    const QStringList lines =
        wraps ? wrappedLines(text, metrics, room.width()) : text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (metrics.horizontalAdvance(line) > room.width()) {
            return false;
        }
    }
    return metrics.size(0, lines.join(QLatin1Char('\n'))).height() <= room.height();
}

// The room of a spin box's number: its edit field as the style places it,
// less the field's text margins, the two pixels the field keeps on either side
// of its text and the width of the text cursor, which stands after the number.
// Taken from the style rather than from the field, whose geometry follows
// only once the spin box is shown.
QSize spinFieldRoom(const QAbstractSpinBox* spin)
{
    constexpr int FieldSideMargin = 2;
    QStyleOptionSpinBox option;
    option.initFrom(spin);
    option.rect = spin->rect();
    option.frame = spin->hasFrame();
    option.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField;
    if (spin->buttonSymbols() != QAbstractSpinBox::NoButtons) {
        option.subControls |= QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    }
    option.buttonSymbols = spin->buttonSymbols();
    QStyle* style = spin->style();
    const QRect editField =
        style->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, spin);
    const QLineEdit* field = spin->findChild<const QLineEdit*>();
    if (field == nullptr) {
        return editField.size();
    }
    QStyleOptionFrame panel;
    panel.initFrom(field);
    panel.rect = QRect(QPoint(0, 0), editField.size());
    panel.lineWidth =
        field->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, field) : 0;
    const QRect contents = field->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &panel, field)
                               .marginsRemoved(field->textMargins());
    const int cursor = field->style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, field);
    return QSize(qMax(1, contents.width() - 2 * FieldSideMargin - cursor), contents.height());
}

} // namespace

QSize TextRoom(const QWidget* control)
{
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        // The last pixel column stays clear: a glyph may reach past its
        // advance, and the label would cut what crosses its edge.
        const int margin = label->margin();
        const QSize contents =
            label->contentsRect().adjusted(margin, margin, -margin, -margin).size();
        return QSize(qMax(1, contents.width() - 1), contents.height());
    }
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(control)) {
        return spinFieldRoom(spin);
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.rect = button->rect();
        option.text = button->text();
        QStyle* style = button->style();
        if (qobject_cast<const QCheckBox*>(button) != nullptr) {
            return style->subElementRect(QStyle::SE_CheckBoxContents, &option, button).size();
        }
        const QRect contents = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
        return QSize(qMax(1, contents.width() - margin), contents.height());
    }
    return control->contentsRect().size();
}

QFont FixedLayoutFont(const std::vector<ShownText>& texts, int lineHeight)
{
    QFont font = QApplication::font();
    const qreal desktopSize = font.pointSizeF();
    qreal size = desktopSize > 0 ? std::min(desktopSize, LayoutPointSize) : LayoutPointSize;

    // The rooms are set by the geometry and the style, not by the font.
    std::vector<QSize> rooms;
    rooms.reserve(texts.size());
    for (const ShownText& shown : texts) {
        rooms.push_back(shown.room.isValid() ? shown.room : TextRoom(shown.control));
    }

    for (;; size -= PointStep) {
        font.setPointSizeF(size);
        if (size - PointStep < SmallestPointSize) {
            return font;
        }
        bool allFit = true;
        for (std::size_t i = 0; i < texts.size() && allFit; ++i) {
            // Measured for the control's own screen.
            const QFontMetrics metrics(font, texts[i].control);
            allFit = fits(texts[i].text, metrics, rooms[i], texts[i].wraps);
        }
        if (allFit && lineHeight > 0) {
            const QFontMetrics metrics(font, texts.empty() ? nullptr : texts.front().control);
            allFit = metrics.height() <= lineHeight;
        }
        if (allFit) {
            return font;
        }
    }
}

QString FitText(const QString& text, const QFontMetrics& metrics, QSize room, bool wraps, bool* cut)
{
    const bool whole = fits(text, metrics, room, wraps);
    if (cut != nullptr) {
        *cut = !whole;
    }
    const int width = room.width();
    if (whole) {
        return wraps ? wrappedLines(text, metrics, width).join(QLatin1Char('\n')) : text;
    }
    if (!wraps) {
        // One line: line breaks of a hand-edited text become blanks, so that
        // the whole of the first line shows.
        QString oneLine = text;
        oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return metrics.elidedText(oneLine, Qt::ElideRight, width);
    }
    const QStringList lines = wrappedLines(text, metrics, width);
    QStringList shown;
    for (const QString& line : lines) {
        shown << line;
        if (shown.size() > 1 && metrics.size(0, shown.join(QLatin1Char('\n'))).height() > room.height()) {
            shown.removeLast();
            break;
        }
    }
    if (shown.isEmpty()) {
        shown << lines.first();
    }
    const bool cutLines = shown.size() < lines.size();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        QString line = shown[i];
        if (cutLines && i == shown.size() - 1) {
            // The last line shown carries the rest, so that it ends in "…".
            line = lines.mid(i).join(QLatin1Char(' '));
        }
        shown[i] = metrics.elidedText(line, Qt::ElideRight, width);
    }
    return shown.join(QLatin1Char('\n'));
}

void ShowFittedText(QLabel* label, const QString& text)
{
    bool cut = false;
    const QString shown = FitText(text, label->fontMetrics(), TextRoom(label), label->wordWrap(), &cut);
    if (label->text() != shown) {
        label->setText(shown);
    }
    const QString tip = cut ? PlainToolTip(text) : QString();
    if (label->toolTip() != tip) {
        label->setToolTip(tip);
    }
}

void ShowFittedText(QAbstractButton* button, const QString& text, bool wraps)
{
    bool cut = false;
    const QString shown =
        LiteralMnemonicText(FitText(text, button->fontMetrics(), TextRoom(button), wraps, &cut));
    if (button->text() != shown) {
        button->setText(shown);
    }
    const QString tip = cut ? PlainToolTip(text) : QString();
    if (button->toolTip() != tip) {
        button->setToolTip(tip);
    }
}
