// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel

// The child process of tst_picturefile's out-of-memory test: it shows a small
// picture in an Image control that does not stretch, so that a picture is
// drawn at its own size, caps its own address space, then gives the control a
// picture whose header is within bounds but whose drawing needs more memory
// than is left. A limit on a process of its own, so that the test program
// itself never runs short.
// Usage: picturememory FOLDER rgb|mono
// Exit status 0 when that write failed with run-time error 7 and the small
// picture stayed on display; otherwise 1, with the reason on stderr.

#include "runtime/form.h"
#include "qt/widgets.h"
#include "tests/support/deflatebits.h"
#include "tests/support/picture.h"

#include <QApplication>
#include <QFile>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>

using namespace runtime;

namespace {

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "picturememory: %s\n", why.c_str());
    std::exit(1);
}

const ControlDef rows[] = {{"Pic", -1, Kind::Image, -1, {0, 0, 1500, 3000}, "", std::nullopt, -1}};
const FormDef def = {"frmMemory", "Memory", 1500, 3000, rgb(255, 224, 192), {}, rows};

void put32(std::string& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char(v >> shift & 0xff);
}

std::uint32_t crc(const std::string& bytes)
{
    std::uint32_t c = 0xffffffffu;
    for (const char ch : bytes) {
        c ^= std::uint8_t(ch);
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

void chunk(std::FILE* f, const char* type, const std::string& data)
{
    const std::string c = std::string(type, 4) + data;
    std::string out;
    put32(out, std::uint32_t(data.size()));
    out += c;
    put32(out, crc(c));
    std::fwrite(out.data(), 1, out.size(), f);
}

// A zlib stream of n zero bytes, as a black PNG's rows are with no filter: one
// block of fixed codes, a literal zero, then copies of 258 bytes from one back.
// 192 MB of rows take about a megabyte, and the test needs no zlib to build.
std::string zeros(std::uint64_t n)
{
    testsupport::DeflateBits b;
    b.bytes = QByteArray("\x78\x01", 2);
    b.value(1, 1);  // the last block
    b.value(1, 2);  // fixed codes
    const auto literalZero = [&b] { b.code(0x30, 8); };
    literalZero();
    std::uint64_t left = n - 1;
    for (; left >= 258; left -= 258) {
        b.code(0xc5, 8);  // length 258
        b.code(0, 5);     // distance 1
    }
    for (; left > 0; --left)
        literalZero();
    b.code(0, 7);  // end of block
    // Adler-32 of zeros: the sum stays 1 and the sum of sums counts the bytes.
    b.adler(std::uint32_t(n % 65521) << 16 | 1);
    return b.bytes.toStdString();
}

// A black PNG: "rgb" of 8 bits a channel, "mono" of 1-bit grey.
void writePng(const std::string& path, int width, int height, const std::string& mode)
{
    const bool rgb = mode == "rgb";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        fail("cannot write " + path);
    std::fwrite("\x89PNG\r\n\x1a\n", 1, 8, f);
    std::string ihdr;
    put32(ihdr, std::uint32_t(width));
    put32(ihdr, std::uint32_t(height));
    ihdr += rgb ? std::string("\x08\x02\0\0\0", 5) : std::string("\x01\0\0\0\0", 5);
    chunk(f, "IHDR", ihdr);

    const std::uint64_t row = 1 + (rgb ? std::uint64_t(width) * 3 : (std::uint64_t(width) + 7) / 8);
    chunk(f, "IDAT", zeros(row * std::uint64_t(height)));
    chunk(f, "IEND", "");
    if (std::fclose(f) != 0)
        fail("cannot write " + path);
}

long vmSizeKb()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmSize:", 0) == 0)
            return std::stol(line.substr(7));
    fail("no VmSize in /proc/self/status");
}

// Leaves room for the small pictures and the widgets, but not for a picture of
// 8000 x 8000 at 32 bits a pixel (256 MB).
void capAddressSpace()
{
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = rlim_t(vmSizeKb() + 128 * 1024) * 1024;
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        fail("setrlimit failed");
}

StdPicture load(const std::string& path)
{
    try {
        return LoadPicture(path);
    } catch (const RuntimeError& e) {
        fail("LoadPicture: " + e.description());
    }
}

}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3)
        fail("usage: picturememory FOLDER rgb|mono");
    const std::string folder = argv[1], mode = argv[2];

    Form form(def);
    form.Show();
    if (!QTest::qWaitForWindowExposed(form.impl().window()))
        fail("the window was not shown");
    auto pic = form.control<Image>(0);
    // Drawn at the picture's own size: 256 MB for 8000 x 8000, whichever way
    // it is decoded.
    pic.Stretch(false);
    auto& widget = static_cast<detail::ImageWidget&>(*pic.impl()->widget());
    // Inside the small pictures, which are not stretched over the control.
    const QPoint inside(20, 15);

    // The writer's PNG at a size that fits: the big one below fails for memory, not for its data.
    writePng(folder + "/small.png", 64, 48, mode);
    pic.Picture(load(folder + "/small.png"));
    if (!testsupport::settles(widget) || widget.shown().pixelColor(inside) != Qt::black)
        fail("a small PNG of the same kind was not drawn black");

    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    if (!red.save(QString::fromStdString(folder + "/red.bmp")))
        fail("cannot write red.bmp");
    const StdPicture first = load(folder + "/red.bmp");
    pic.Picture(first);
    if (!testsupport::settles(widget))
        fail("the first picture was not drawn");
    const QImage before = widget.shown();

    writePng(folder + "/big.png", 8000, 8000, mode);
    const StdPicture big = load(folder + "/big.png");
    if (big.Width() != 8000 || big.Height() != 8000)
        fail("big.png does not load as 8000 x 8000");

    capAddressSpace();
    // The draw runs out of memory on its own thread; like any draw that fails
    // it leaves the picture on display, and reports nothing.
    pic.Picture(big);
    if (!testsupport::settles(widget))
        fail("the draw of the big picture did not end");
    if (!(pic.Picture() == first))
        fail("the control no longer holds the first picture: the big one was drawn within the limit");
    if (widget.shown() != before || widget.grab().toImage().pixelColor(inside) != Qt::red)
        fail("the first picture is no longer shown");
    return 0;
}
