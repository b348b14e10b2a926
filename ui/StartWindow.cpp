// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/StartWindow.h"

#include "formats/Numbers.h"
#include "game/LanguageTexts.h"
#include "game/ProgramState.h"
#include "ui/InputDialog.h"
#include "ui/JpegImage.h"
#include "ui/PictureButton.h"
#include "ui/WidgetHelpers.h"

#include <QCloseEvent>

StartWindow::StartWindow(ProgramState& state, PreferenceFile& store, InputBox& inputBox,
                         QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_state(state), m_inputBox(inputBox)
{
    std::string caption;
    // What a screen reader speaks for the picture buttons, which show no
    // text. Read with the window's own texts; English when a key is missing.
    std::string pvpName, pvpDescription, pvcName, pvcDescription;
    {
        LanguageReader texts(store, state.languageFile);
        caption = texts.text("gameMode");
        m_enterNrP = texts.text("enterNrP");
        m_enterName = texts.text("enterName");
        pvpName = texts.text("a11yPvp", "Players against players");
        pvpDescription = texts.text("a11yPvpDesc", "Two to four players take turns at this screen");
        pvcName = texts.text("a11yPvc", "One player against the computer");
        pvcDescription = texts.text("a11yPvcDesc", "You play against the computer opponent");
    }
    setWindowTitle(LiteralTitle(ToQt(caption)));
    // The frame can be resized; the buttons keep their places.
    resize(ClientWidth, ClientHeight);

    const QImage pvpPicture = LoadJpegImage(QStringLiteral("pvp_0.jpg"));
    const QImage pvcPicture = LoadJpegImage(QStringLiteral("pvc_0.jpg"));

    m_pvpButton = new PictureButton(pvpPicture, this);
    m_pvpButton->setObjectName(QStringLiteral("PvpButton"));
    m_pvpButton->setGeometry(10, 10, 185, 40);
    m_pvcButton = new PictureButton(pvcPicture, this);
    m_pvcButton->setObjectName(QStringLiteral("PvcButton"));
    m_pvcButton->setGeometry(210, 10, 185, 40);
    // The pictures hold no words, in any language: the buttons' names are
    // the language file's, spoken and shown as their tooltips.
    m_pvpButton->setAccessibleName(ToQt(pvpName));
    m_pvpButton->setAccessibleDescription(ToQt(pvpDescription));
    m_pvpButton->setToolTip(PlainToolTip(ToQt(pvpName)));
    m_pvcButton->setAccessibleName(ToQt(pvcName));
    m_pvcButton->setAccessibleDescription(ToQt(pvcDescription));
    m_pvcButton->setToolTip(PlainToolTip(ToQt(pvcName)));

    connect(m_pvpButton, &QPushButton::clicked, this, &StartWindow::choosePlayersAgainstPlayers);
    connect(m_pvcButton, &QPushButton::clicked, this, &StartWindow::chooseAgainstComputer);
    CentreOnScreen(this);
}

bool StartWindow::run()
{
    show();
    if (!m_chosen && isVisible()) {
        m_loop.exec();
    }
    return m_chosen;
}

void StartWindow::choosePlayersAgainstPlayers()
{
    if (m_choosing || m_chosen) {
        return;
    }
    m_choosing = true;
    m_state.gameMode = PlayersAgainstPlayers;
    // Only 2, 3 or 4 ends the question; anything else asks again.
    while (m_state.playerCount < 2 || m_state.playerCount > 4) {
        m_state.playerCount = TextToInt(m_inputBox.ask("PvP mode", m_enterNrP, "2"));
    }
    for (int n = 1; n <= m_state.playerCount; ++n) {
        m_state.playerNames[n] = m_inputBox.ask("", m_enterName, "Player " + IntToText(n));
    }
    finish();
}

void StartWindow::chooseAgainstComputer()
{
    if (m_choosing || m_chosen) {
        return;
    }
    m_choosing = true;
    m_state.gameMode = AgainstComputer;
    m_state.playerCount = 2;
    m_state.playerNames[1] = m_inputBox.ask("", m_enterName, "Player 1");
    m_state.playerNames[ComputerSlot] = ComputerName;
    finish();
}

void StartWindow::finish()
{
    m_choosing = false;
    m_chosen = true;
    m_loop.quit();
}

void StartWindow::closeEvent(QCloseEvent* event)
{
    // Once a mode is being chosen there is no way back to the choice.
    if (m_choosing) {
        event->ignore();
        return;
    }
    event->accept();
    m_loop.quit();
}

bool RunStartWindow(ProgramState& state, PreferenceFile& store)
{
    DialogInputBox inputBox;
    StartWindow window(state, store, inputBox);
    inputBox.setParent(&window);
    return window.run();
}
