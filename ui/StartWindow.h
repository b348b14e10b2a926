// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QEventLoop>
#include <QWidget>

class InputBox;
class PictureButton;
class PreferenceFile;
struct ProgramState;

// The first window: two picture buttons for the two modes. After a choice the
// number of players and their names are asked through the input box.
class StartWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int ClientWidth = 405;
    static constexpr int ClientHeight = 75;

    StartWindow(ProgramState& state, PreferenceFile& store, InputBox& inputBox,
                QWidget* parent = nullptr);

    // Shows the window and waits. True once the mode, the number of players and
    // the names are set; false when the window was closed instead.
    bool run();

    PictureButton* pvpButton() const { return m_pvpButton; }
    PictureButton* pvcButton() const { return m_pvcButton; }

    // The two choices, as the buttons make them.
    void choosePlayersAgainstPlayers();
    void chooseAgainstComputer();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void finish();

    ProgramState& m_state;
    InputBox& m_inputBox;
    std::string m_enterNrP;
    std::string m_enterName;
    PictureButton* m_pvpButton;
    PictureButton* m_pvcButton;
    QEventLoop m_loop;
    bool m_choosing = false;
    bool m_chosen = false;
};

// Runs the start window with the real input boxes: true when the players are
// set, false when the user closed the window and the program is to end.
bool RunStartWindow(ProgramState& state, PreferenceFile& store);
