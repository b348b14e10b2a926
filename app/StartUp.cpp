// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/StartUp.h"

#include "formats/PreferenceFile.h"
#include "game/ProgramState.h"
#include "rules/RandomSource.h"
#include "ui/GameSession.h"
#include "ui/StandardButtonLanguage.h"
#include "ui/StartWindow.h"

#include <QApplication>
#include <QIcon>

#include <cstdlib>
#include <memory>

namespace {

// What lives for the whole run, held here so that Shutdown can release it in
// order from wherever it is called.
struct Program
{
    ProgramState state;
    PreferenceFile store;
    std::unique_ptr<QApplication> application;
};

Program* TheProgram = nullptr;

} // namespace

void StartUp()
{
    static Program program;
    TheProgram = &program;

    // The window system gets a fixed command line: the game takes no
    // arguments, and options meant for Qt must not slip in either.
    static int argumentCount = 1;
    static char programName[] = "tumblevale";
    static char* arguments[] = {programName, nullptr};
    program.application = std::make_unique<QApplication>(argumentCount, arguments);
    SetUpApplication();

    StartUpState(program.state, program.store);
    // Yes, No and OK of every message box speak the game's language from the
    // first box on.
    installStandardButtonLanguage(program.state.languageFile);

    ClockRandomSource random;
    if (RunStartWindow(program.state, program.store)) {
        RunMainWindow(program.state, program.store, random);
    }
    Shutdown();
}

void SetUpApplication()
{
    // The windows run their own loops.
    QApplication::setQuitOnLastWindowClosed(false);
    // Wherever the platform names the program (a window without a caption of
    // its own, the task list), it reads "Tumblevale", and not the executable's
    // lower-case name. The program is named rather than given a display name,
    // which the window system would append to every caption.
    QApplication::setApplicationName(QStringLiteral("Tumblevale"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tumblevale.png")));
}

void Shutdown()
{
    if (TheProgram) {
        // The sound belongs to the main window and is gone with it. Then the
        // preference file, which is written back only if something changed,
        // then the windows and with them their pictures and fonts.
        TheProgram->store.Close();
        if (TheProgram->application) {
            QApplication::closeAllWindows();
            TheProgram->application.reset();
        }
    }
    std::exit(0);
}
