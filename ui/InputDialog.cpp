// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/InputDialog.h"

#include "ui/WidgetHelpers.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Builds the modal question window and turns its outcome into the UTF-8 text that
// DialogInputBox::ask returns. The constructor stacks the plain-text message, the edit field with
// the default answer and an OK button. answer reads the field only once exec has ended in
// acceptance, so a rejected dialog gives the empty text.
InputDialog::InputDialog(const QString& caption, const QString& message,
                         const QString& defaultAnswer, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(LiteralTitle(caption));
    setModal(true);
    setWindowModality(Qt::ApplicationModal);

    auto* layout = new QVBoxLayout(this);
    m_message = new QLabel(this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setText(message);
    layout->addWidget(m_message);

    m_answer = new QLineEdit(this);
    m_answer->setText(defaultAnswer);
    // A screen reader names the field by the question it answers.
    m_answer->setAccessibleName(message);
    // Selected, so that the first key typed replaces the default answer.
    m_answer->selectAll();
    layout->addWidget(m_answer);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // The window takes its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_answer->setFocus();
}

QString InputDialog::answer() const
{
    // Before exec has run, result is Rejected, so this also gives the empty text.
    return result() == QDialog::Accepted ? m_answer->text() : QString();
}

std::string DialogInputBox::ask(const std::string& caption, const std::string& message,
                                const std::string& defaultAnswer)
{
    InputDialog dialog(ToQt(caption), ToQt(message), ToQt(defaultAnswer), m_parent);
    dialog.exec();
    // toStdString encodes as UTF-8, as the InputBox contract asks.
    return dialog.answer().toStdString();
}
