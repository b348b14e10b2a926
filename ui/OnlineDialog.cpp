// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/OnlineDialog.h"

#include "game/LanguageTexts.h"
#include "online/ServerMessages.h"
#include "ui/WidgetHelpers.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// A field wide enough for a whole room's link in the dialog's font.
constexpr int LinkCharacters = 44;

} // namespace

// Builds the join part above a rule and the create part below it; Take a seat is the only default
// button, so Enter in a field asks to join, while Create a room needs its own click.
OnlineDialog::OnlineDialog(PreferenceFile& store, const std::string& languageFile, const QString& name,
                           const QString& link, const QString& server, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("OnlineDialog"));
    // The texts are read in a block of their own so the LanguageReader is gone before any widget
    // is made; each key falls back to the English text given beside it when the language file
    // lacks it.
    QString title, nameText, linkText, joinText, serverText, seatsText, createText, cancelText;
    {
        LanguageReader texts(store, languageFile);
        title = ToQt(texts.text("onlinePlay", "Play online"));
        nameText = ToQt(texts.text("onlineName", "Your name"));
        linkText = ToQt(texts.text("onlineLink", "Link to the room"));
        joinText = ToQt(texts.text("onlineTakeSeat", "Take a seat"));
        serverText = ToQt(texts.text("onlineServer", "Server's address"));
        seatsText = ToQt(texts.text("onlineSeats", "Players (2 to 4)"));
        createText = ToQt(texts.text("onlineCreate", "Create a room"));
        cancelText = ToQt(texts.text("cancel", "Cancel"));
    }
    setWindowTitle(LiteralTitle(title));

    auto* layout = new QVBoxLayout(this);
    auto* nameForm = new QFormLayout;
    m_nameField = new QLineEdit(name, this);
    m_nameField->setObjectName(QStringLiteral("NameField"));
    nameForm->addRow(new QLabel(nameText, this), m_nameField);
    layout->addLayout(nameForm);

    auto* joinForm = new QFormLayout;
    m_linkField = new QLineEdit(link, this);
    m_linkField->setObjectName(QStringLiteral("LinkField"));
    // The width follows the field's own font: with an average character 7 pixels wide the field is
    // at least 7 × 44 = 308 pixels wide.
    m_linkField->setMinimumWidth(m_linkField->fontMetrics().averageCharWidth() * LinkCharacters);
    joinForm->addRow(new QLabel(linkText, this), m_linkField);
    m_joinButton = new QPushButton(joinText, this);
    m_joinButton->setObjectName(QStringLiteral("JoinButton"));
    m_joinButton->setDefault(true);
    // An empty label puts the button in the field column, under the link field rather than under
    // its label.
    joinForm->addRow(QString(), m_joinButton);
    layout->addLayout(joinForm);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);

    auto* createForm = new QFormLayout;
    m_serverField = new QLineEdit(server, this);
    m_serverField->setObjectName(QStringLiteral("ServerField"));
    createForm->addRow(new QLabel(serverText, this), m_serverField);
    m_seatsSpin = new QSpinBox(this);
    m_seatsSpin->setObjectName(QStringLiteral("SeatsSpin"));
    // A new QSpinBox holds 0, which the range raises to MinRoomSeats, so the spin box starts at
    // the smallest room.
    m_seatsSpin->setRange(MinRoomSeats, MaxRoomSeats);
    createForm->addRow(new QLabel(seatsText, this), m_seatsSpin);
    m_createButton = new QPushButton(createText, this);
    m_createButton->setObjectName(QStringLiteral("CreateButton"));
    createForm->addRow(QString(), m_createButton);
    layout->addLayout(createForm);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(cancelText, this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // The dialog takes its layout's size and cannot be resized, so longer texts or a larger font
    // make the whole dialog larger instead of cutting them.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_joinButton, &QPushButton::clicked, this, [this] { finish(OnlineRequest::Kind::Join); });
    connect(m_createButton, &QPushButton::clicked, this, [this] { finish(OnlineRequest::Kind::Create); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Only the field that belongs to the chosen kind becomes the address: the link for Join, the
// server for Create. The seats are copied for both kinds, and no field is checked or trimmed here,
// so an empty name or address reaches the caller as typed.
void OnlineDialog::finish(OnlineRequest::Kind kind)
{
    m_request.kind = kind;
    m_request.name = m_nameField->text();
    m_request.address = kind == OnlineRequest::Kind::Join ? m_linkField->text() : m_serverField->text();
    m_request.seats = m_seatsSpin->value();
    accept();
}
