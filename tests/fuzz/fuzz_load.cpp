// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// libFuzzer target for the whole loader: any bytes, as a file the user
// clicks, through LoadPicture and the draw; built by run-fuzz.sh.
#include "loadentry.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>
#include <cstdlib>

namespace {

// The program runs its readers inside a QApplication; the offscreen platform
// gives the same plugin search without a display.
void startQt()
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char arg0[] = "fuzz_load";
    static char* argv[] = {arg0, nullptr};
    static QGuiApplication app(argc, argv);
    // Every bad input makes a reader warn; the sanitizers' reports are what count.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

// Each Qt reader is a plugin loaded on first use: loading them all here keeps
// that time and memory out of the first inputs, and a missing plugin (WebP and
// TIFF come in a package of their own) stops the run instead of passing every
// such input as refused.
void loadReaders()
{
    const QList<QByteArray> have = QImageReader::supportedImageFormats();
    for (const char* format : {"png", "jpeg", "tiff", "webp", "ico", "bmp", "gif"}) {
        if (!have.contains(format)) {
            std::fprintf(stderr, "fuzz_load: Qt has no %s reader; install qt6-image-formats-plugins\n", format);
            std::exit(1);
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImage(4, 4, QImage::Format_ARGB32).save(&buffer, format);  // Qt writes no GIF: read fails, plugin loads
        buffer.close();
        QImageReader reader(&buffer, format);
        reader.read();
    }
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    startQt();
    loadReaders();
    lumora::fuzz::readFuzzLimits();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    lumora::fuzz::fuzzLoadOne(data, size);
    return 0;
}
