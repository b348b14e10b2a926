// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/StartUp.h"

// The game takes no arguments; whatever is passed is ignored.
int main(int, char**)
{
    StartUp();
}
