#pragma once

#include <QString>

#include <string>

class QAbstractButton;
class QFontMetrics;
class QWidget;

// Texts of the game are UTF-8.
inline QString ToQt(const std::string& text) { return QString::fromStdString(text); }

// A text for a menu entry or a button shown as it stands: "&" would otherwise
// make the next character a mnemonic and vanish itself.
QString LiteralMnemonicText(const QString& text);

// A text for a window caption shown as it stands: Qt takes "[*]" in a caption
// as the place of its modified marker and hides it, unless it is doubled.
QString LiteralTitle(const QString& text);

// Breaks text at blanks so that each line fits width; a word wider than the
// width stays whole on a line of its own.
QString WrapText(const QString& text, const QFontMetrics& metrics, int width);

// Gives a push button a text that wraps onto several lines inside the button.
// The accessible name stays the unbroken text.
void SetWrappedButtonText(QAbstractButton* button, const QString& text);

// Moves a window that is about to be shown so that its frame is centred on the
// screen it belongs to.
void CentreOnScreen(QWidget* window);
