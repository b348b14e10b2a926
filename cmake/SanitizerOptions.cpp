// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Built into every program of a sanitized build (TUMBLEVALE_SANITIZE=ON), so
// the sanitizers run with the same settings whether a program is started by
// CTest, by a script or by hand. ASAN_OPTIONS, UBSAN_OPTIONS and LSAN_OPTIONS
// in the environment still override each setting.

// Every finding ends the program with a non-zero exit code; returning from a
// function whose locals are still referenced (a dangling initializer_list, a
// pointer to a local) is caught too, and so is a global read before its
// initialiser ran.
//
// Qt and the libraries below it are built without frame pointers, so the fast
// unwinder stops at their first frame and the leak suppressions below could
// not see whose allocation it was. The Qt programs therefore unwind fully on
// every allocation; the headless tests, which allocate far more often, keep
// the fast unwinder.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "halt_on_error=1:abort_on_error=0:detect_leaks=1"
           ":detect_stack_use_after_return=1"
           ":check_initialization_order=1:strict_init_order=1"
#ifdef TUMBLEVALE_SANITIZE_QT_PROGRAM
           ":fast_unwind_on_malloc=0"
#endif
        ;
}

extern "C" __attribute__((visibility("default"), used)) const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}

// Memory that Qt itself keeps until the process ends is not a leak of the
// game's. Two places of Qt's own are known to keep some:
// - libdbus-1.so: a background thread of Qt's keeps blocks of the D-Bus
//   connection the platform integration opens. No code of the game runs
//   inside libdbus, so no leak of the game's can have a frame there.
// - QGenericUnixServices::QGenericUnixServices: Qt 6.8 (Debian 13), when the
//   xcb platform plugin starts, asks the desktop portal for its settings
//   through a QDBusPendingCallWatcher and connects to it; when no answer
//   comes before the program ends, the watcher and its connections stay
//   (344 bytes in 4 blocks). That constructor runs only Qt's code, so a leak
//   whose stack holds it is Qt's.
// A pattern matches any frame of a leak's stack, so only functions that
// never call into the game are named here, never a Qt library as a whole
// (every object of the game is made through QtCore): everything else, the
// game's own widgets included, is still checked.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n"
           "leak:QGenericUnixServices::QGenericUnixServices\n";
}
