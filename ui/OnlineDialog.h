// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDialog>
#include <QString>

#include <string>

class PreferenceFile;
class QLineEdit;
class QPushButton;
class QSpinBox;

// What the player asked for in the online dialog.
struct OnlineRequest
{
    enum class Kind { Join, Create };
    Kind kind = Kind::Join;
    QString name;
    // Join: the room's link. Create: the server's address.
    QString address;
    int seats = 2; // Create only
};

// The dialog of Game > Play online: the player's name, then either a room's
// link and "Take a seat", or a server's address, the number of seats and
// "Create a room". Cancel, Escape and the close box ask for nothing. Its
// layout gives every text the room it needs in any font.
//
// The controls carry their names as object names ("NameField", "LinkField",
// "JoinButton", "ServerField", "SeatsSpin", "CreateButton", "CancelButton").
class OnlineDialog : public QDialog
{
    Q_OBJECT
public:
    // The texts come from languageFile; the fields start from the given ones.
    OnlineDialog(PreferenceFile& store, const std::string& languageFile, const QString& name,
                 const QString& link, const QString& server, QWidget* parent = nullptr);

    // What was asked for, once the dialog was accepted.
    const OnlineRequest& request() const { return m_request; }

    QLineEdit* nameField() const { return m_nameField; }
    QLineEdit* linkField() const { return m_linkField; }
    QLineEdit* serverField() const { return m_serverField; }
    QSpinBox* seatsSpin() const { return m_seatsSpin; }
    QPushButton* joinButton() const { return m_joinButton; }
    QPushButton* createButton() const { return m_createButton; }

private:
    void finish(OnlineRequest::Kind kind);

    OnlineRequest m_request;
    QLineEdit* m_nameField = nullptr;
    QLineEdit* m_linkField = nullptr;
    QLineEdit* m_serverField = nullptr;
    QSpinBox* m_seatsSpin = nullptr;
    QPushButton* m_joinButton = nullptr;
    QPushButton* m_createButton = nullptr;
};
