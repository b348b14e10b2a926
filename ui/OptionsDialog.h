// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDialog>

#include <string>

class PreferenceFile;
class QCheckBox;
class QPushButton;
class QSpinBox;
struct Settings;

// The Options dialog: the computer's delay in whole seconds, the stronger
// computer and the roll sound. It is built from the settings in force each time
// it opens. Apply puts the three values into the running game's settings at once
// and saves them to "settings.ini"; Cancel, the close box and Escape change
// nothing and write nothing.
//
// The controls carry their names as object names ("DelaySpin",
// "StrongerCheckBox", "SoundCheckBox", "ApplyButton", "CancelButton"), so the
// dialog can be driven without its modal loop.
class OptionsDialog : public QDialog
{
    Q_OBJECT

public:
    // Reads the six texts of the dialog from languageFile in one opening of the
    // store and builds every control. settings and store must outlive the dialog.
    OptionsDialog(Settings& settings, PreferenceFile& store, const std::string& languageFile,
                  QWidget* parent = nullptr);

    QSpinBox* delaySpin() const { return m_delaySpin; }
    QCheckBox* strongerCheckBox() const { return m_strongerCheckBox; }
    QCheckBox* soundCheckBox() const { return m_soundCheckBox; }
    QPushButton* applyButton() const { return m_applyButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }

private:
    void apply();
    void showArrowPosition();

    Settings& m_settings;
    PreferenceFile& m_store;
    QSpinBox* m_delaySpin = nullptr;
    QCheckBox* m_strongerCheckBox = nullptr;
    QCheckBox* m_soundCheckBox = nullptr;
    QPushButton* m_applyButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};

// Runs the Options dialog modally over mainWindow (which may be null): disables
// mainWindow, shows the dialog centred on the screen until Apply, Cancel, Escape
// or the close box ends it, and enables mainWindow again on every path before
// returning. Apply changes settings, which the running game reads, and writes
// "settings.ini" through store; languageFile names the file the dialog's texts
// come from. The caller makes mainWindow the active window afterwards.
void RunOptionsDialog(QWidget* mainWindow, Settings& settings, PreferenceFile& store,
                      const std::string& languageFile);
