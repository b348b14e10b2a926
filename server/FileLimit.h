// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Every connection is a file descriptor, on the server's side and on its
// clients': a process that holds many raises its limit of open files to the
// most the system lets it have. Header-only, so that the benchmarks' clients
// use it without linking the server.

#include <sys/resource.h>

// Raises the soft limit of open files to the hard one. Returns the soft
// limit now in force, or 0 when it cannot be read.
inline rlim_t RaiseFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur;
}
