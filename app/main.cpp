// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "app/messages.h"
#include "app/startup.h"

// The program reads no command line: only its own path goes on to the toolkit.
int main(int, char** argv)
{
    app::quietRuntimeDirUnsetNotice();
    runtime::Start(argv[0], app::project());
}
