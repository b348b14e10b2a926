// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The game's entry point. Brings up the windows, reads "settings.ini" once,
// runs the start window and then the main window, and ends through Shutdown.
// Command-line arguments are not looked at. Does not return.
[[noreturn]] void StartUp();

// Sets up the running application the way the game needs it: closing the last
// window ends nothing by itself (the caller decides what comes next), the
// program's name (and so its display name) is "Tumblevale", and every window
// shows the program's icon in its caption.
void SetUpApplication();

// Releases what the run still holds (the open preference file, the windows,
// the window system) and ends the process with exit code 0. Every way out of
// the game ends here.
[[noreturn]] void Shutdown();
