// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel

// A child process for the memory tests: loads a picture file and draws it,
// and tells how far the resident size rose over what it was before the load.
// A process of its own, so that what the test program took before (its
// fixtures, freed but kept by the allocator) neither hides nor adds to it.
// Usage: drawpeak FILE WIDTH HEIGHT
// Prints "peak-kb N shown" or "peak-kb N refused: WHY"; exit status 0 unless
// the measure itself failed.

#include "imaging/picture.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "drawpeak: %s\n", why.c_str());
    std::exit(1);
}

long statusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size()));
    fail(std::string("no ") + key + " in /proc/self/status");
}

// The peak resident size starts again from the present one.
void resetPeak()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    if (!out.flush())
        fail("cannot reset the peak resident size");
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        fail("usage: drawpeak FILE WIDTH HEIGHT");
    const QSize target(std::atoi(argv[2]), std::atoi(argv[3]));
    resetPeak();
    const long idle = statusKb("VmRSS:");
    std::string outcome = "shown";
    try {
        const auto picture = imaging::loadPicture(argv[1]);
        if (picture->render(target).size() != target)
            fail("the draw is not of the size asked for");
    } catch (const imaging::InvalidPicture& e) {
        outcome = "refused: " + e.why();
    } catch (const std::exception& e) {
        outcome = std::string("refused: ") + e.what();
    }
    std::printf("peak-kb %ld %s\n", statusKb("VmHWM:") - idle, outcome.c_str());
    return 0;
}
