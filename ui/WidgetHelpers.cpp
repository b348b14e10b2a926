#include "ui/WidgetHelpers.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

QString LiteralMnemonicText(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
    return escaped;
}

QString LiteralTitle(const QString& text)
{
    QString literal = text;
    return literal.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

QString WrapText(const QString& text, const QFontMetrics& metrics, int width)
{
    QStringList lines;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (const QString& paragraph : paragraphs) {
        QString line;
        const QStringList words = paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& word : words) {
            const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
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

void SetWrappedButtonText(QAbstractButton* button, const QString& text)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.rect = QRect(QPoint(0, 0), button->size());
    const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
    const int width = qMax(1, contents.width() - margin);
    const QString wrapped = WrapText(text, button->fontMetrics(), width);
    const QString shown = LiteralMnemonicText(wrapped);
    if (button->text() != shown) {
        button->setText(shown);
    }
    if (button->accessibleName() != text) {
        button->setAccessibleName(text);
    }
}

void CentreOnScreen(QWidget* window)
{
    QScreen* screen = window->screen();
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return;
    }
    const QRect available = screen->availableGeometry();
    // move() places the frame. Before the first show the frame is not known
    // yet and the client area is centred, which is off by half the frame at most.
    const QSize outer = window->frameGeometry().size().expandedTo(window->size());
    window->move(available.x() + (available.width() - outer.width()) / 2,
                 available.y() + (available.height() - outer.height()) / 2);
}
