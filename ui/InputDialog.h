// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui/InputBox.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The input box as a window: caption, message shown as plain text, an edit
// field with the default answer selected, and an OK button. Enter confirms;
// Escape or the close box cancel.
class InputDialog : public QDialog
{
    Q_OBJECT
public:
    InputDialog(const QString& caption, const QString& message, const QString& defaultAnswer,
                QWidget* parent = nullptr);

    QString answer() const;
    QLabel* messageLabel() const { return m_message; }
    QLineEdit* answerField() const { return m_answer; }
    QPushButton* okButton() const { return m_ok; }

private:
    QLabel* m_message;
    QLineEdit* m_answer;
    QPushButton* m_ok;
};

// Asks through an InputDialog over the given window; the other windows of the
// game take no input while it is open.
class DialogInputBox : public InputBox
{
public:
    explicit DialogInputBox(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }
    std::string ask(const std::string& caption, const std::string& message,
                    const std::string& defaultAnswer) override;

private:
    QWidget* m_parent;
};
