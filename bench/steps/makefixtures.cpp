// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// Makes the step measurement's folders of 4000 x 3000 pictures once, under a
// folder that outlives the run, and prints each folder's path.
// Usage: lumora_steps_fixtures FOLDER COUNT KIND...
#include "bench/fixtures.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    // Qt's image writers are plugins, found through the application's paths.
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FOLDER COUNT KIND...\n", argv[0]);
        return 2;
    }
    const int count = std::stoi(argv[2]);
    for (int i = 3; i < argc; ++i)
        std::printf("%s %s\n", argv[i], fixtures::stepFolder(argv[i], count, 4000, 3000, argv[1]).c_str());
    return 0;
}
