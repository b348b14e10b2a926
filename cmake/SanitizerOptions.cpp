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

// A background thread of Qt's own keeps blocks that nothing frees before the
// process ends: the D-Bus connection the platform integration opens. It is
// not the game's memory. Everything else, the game's own widgets included, is
// still checked.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}
