// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// Lists a folder as the file list does, so a test can watch its system calls.
#include "fs/dirscan.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    std::printf("%zu\n", fs::listFiles(argv[1], argv[2]).size());
}
