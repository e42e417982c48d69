// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// The PNG decoder. Every colour type, depth and interlacing agrees with Qt's
// reader pixel for pixel at full size, and reduced with Qt's picture box-
// filtered; damaged files are refused where Qt's reader refuses them (the
// rows that part from it say so); bombs are shown within 64 MB, their work
// counted in bytes read and pixels added; a draw no longer wanted stops, also
// while the library reads between rows. And the scaler's two ways in for PNG
// rows: RGB triplets, and the spaced rows of interlaced passes.
#include "imaging/boxscaler.h"
#include "imaging/source.h"
#include "imaging/picture.h"
#include "imaging/png.h"
#include "runtime/runtime.h"
#include "tests/support/files.h"
#include "tests/support/compare.h"
#include "tests/support/countingsource.h"
#include "tests/support/memorycap.h"
#include "tests/support/pngwriter.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

using namespace imaging;
using testsupport::boxScaled;
using testsupport::hex;
using testsupport::firstDifference;
using testsupport::PngLayout;
using testsupport::pngChunk;

namespace {

constexpr quint64 readAhead = 64 * 1024;  // what the decoder takes from its source at a time
constexpr quint64 MiB = quint64(1) << 20;

// Samples that differ from pixel to pixel and channel to channel, over every
// value of the depth.
quint16 noise(int x, int y, int c, int depth)
{
    quint32 h = quint32(x) * 73856093u ^ quint32(y) * 19349663u ^ quint32(c + 1) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return quint16(h & ((1u << depth) - 1));
}

QList<std::array<quint8, 3>> palette(int n)
{
    QList<std::array<quint8, 3>> p;
    for (int i = 0; i < n; ++i)
        p.append({quint8(i * 37), quint8(255 - i * 11), quint8(i * 97)});
    return p;
}

// A picture of `l`'s layout with noise for samples; a palette one gets a full
// palette unless `l` brings its own.
QByteArray png(PngLayout l)
{
    if (l.colourType == 3 && l.palette.isEmpty())
        l.palette = palette(1 << l.depth);
    return testsupport::encodePng(l, [&](int x, int y, int c) { return noise(x, y, c, l.depth); });
}

QByteArray qtSaved(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

QImage noiseImage(QSize size, QImage::Format format)
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgba(noise(x, y, 0, 8), noise(x, y, 1, 8), noise(x, y, 2, 8), noise(x, y, 3, 8)));
    return image.convertToFormat(format);
}

// The picture data split into IDAT chunks of `n` bytes.
QByteArray split(const QByteArray& file, qsizetype n)
{
    const QByteArray data = testsupport::pngData(file);
    QByteArray chunks;
    for (qsizetype at = 0; at < data.size(); at += n)
        chunks += pngChunk("IDAT", data.mid(at, n));
    return testsupport::withData(file, chunks);
}

// The byte at `at` changed, the chunk's checksum left as it was.
QByteArray flipped(QByteArray file, qsizetype at)
{
    file[at] = char(file[at] ^ 0x20);
    return file;
}

// Rows of raw samples, deflated, as the only IDAT of `file`.
QByteArray withRawData(const QByteArray& file, const QByteArray& raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(size), '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
             uLong(raw.size()));
    out.truncate(qsizetype(size));
    return testsupport::withData(file, pngChunk("IDAT", out));
}

// Rows of `l`'s layout whose filtered bytes are noise, each row's filter
// type the next of the five in turn: any bytes unfilter to some picture.
QByteArray everyFilter(const PngLayout& l)
{
    const qsizetype rowBytes = (qsizetype(l.width) * testsupport::pngChannels(l.colourType) * l.depth + 7) / 8;
    QByteArray raw;
    for (int y = 0; y < l.height; ++y) {
        raw += char(y % 5);
        for (qsizetype i = 0; i < rowBytes; ++i)
            raw += char(noise(int(i), y, 9, 8));
    }
    return withRawData(png(l), raw);
}

// A zlib stream of at most a megabyte, inflated.
QByteArray inflated(const QByteArray& stream)
{
    uLongf size = 1 << 20;
    QByteArray out(qsizetype(size), '\0');
    uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(stream.constData()),
               uLong(stream.size()));
    out.truncate(qsizetype(size));
    return out;
}

// The zlib stream's first two bytes replaced, its check bits made good unless `fcheck` is false.
QByteArray withZlibHeader(const QByteArray& file, quint8 cmf, quint8 flg, bool fcheck = true)
{
    QByteArray data = testsupport::pngData(file);
    if (fcheck)
        flg = quint8((flg & 0xe0) + (31 - (cmf * 256 + (flg & 0xe0)) % 31) % 31);
    data[0] = char(cmf);
    data[1] = char(flg);
    return testsupport::withData(file, pngChunk("IDAT", data));
}

// `count` chunks of `bytes` each, of a type no reader knows unless one is named.
QByteArray privateChunks(int count, int bytes, const char* type = "prVt")
{
    const QByteArray one = pngChunk(type, QByteArray(bytes, 'p'));
    QByteArray all;
    all.reserve(one.size() * count);
    for (int i = 0; i < count; ++i)
        all += one;
    return all;
}

QByteArray textChunk(int bytes) { return pngChunk("tEXt", QByteArray("Comment") + '\0' + QByteArray(bytes, 'x')); }

// A zTXt chunk whose text inflates to `bytes`.
QByteArray compressedText(int bytes)
{
    const QByteArray text(bytes, 'x');
    uLongf size = compressBound(uLong(text.size()));
    QByteArray out(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.constData()),
              uLong(text.size()), 9);
    out.truncate(qsizetype(size));
    return pngChunk("zTXt", QByteArray("Comment") + '\0' + '\0' + out);
}

QImage qtDecoded(const QByteArray& file)
{
    const QImage image = QImage::fromData(file, "png");
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

struct Decoded {
    QSize size;       // as the header says
    QImage image;     // null when refused
    QString refusal;  // why, at the header or the draw
    bool atHeader = false;
    quint64 bytesRead = 0, pixels = 0;
};

// Decoded at `target`, the picture's own size when empty.
Decoded decoded(const QByteArray& file, QSize target = {}, const Cancel& cancel = {})
{
    const testsupport::CountingSource src(file);
    Decoded d;
    try {
        const PngInfo info = readPngInfo(src);
        d.size = {info.width, info.height};
    } catch (const DecodeError& e) {
        d.refusal = QString::fromStdString(e.why);
        d.atHeader = true;
        d.bytesRead = src.bytesRead();
        return d;
    }
    try {
        BoxScaler scaler(d.size.width(), d.size.height(), target.isEmpty() ? d.size : target, cancel);
        decodePng(src, scaler);
        d.pixels = scaler.pixelsAdded();
        d.image = scaler.result();
    } catch (const DecodeError& e) {
        d.refusal = QString::fromStdString(e.why);
    }
    d.bytesRead = src.bytesRead();
    return d;
}

// 16384 x 16384 of zeros, made once: black in 1-bit grey, transparent in RGBA.
const QByteArray& blackBomb()
{
    static const QByteArray file = testsupport::zeroPng(16384, 16384, 1, 0);
    return file;
}
const QByteArray& transparentBomb()
{
    static const QByteArray file = testsupport::zeroPng(16384, 16384, 8, 6);
    return file;
}

enum class Outcome { Shown, RefusedAtLoad, RefusedAtDraw };

}

Q_DECLARE_METATYPE(Outcome)

class TestPng : public QObject {
    Q_OBJECT

private slots:
    void agreement_data();
    void agreement();
    void keyedRgb16_data();
    void keyedRgb16();
    void damaged_data();
    void damaged();
    void budget_data();
    void budget();
    void memoryBudget_data();
    void memoryBudget();
    void cancelled_data();
    void cancelled();
    void decodesSideBySide();
    void spacedRows_data();
    void spacedRows();
    void rgbRows_data();
    void rgbRows();

private:
    QTemporaryDir dir_;
};

void TestPng::agreement_data()
{
    QTest::addColumn<QByteArray>("file");

    struct Kind {
        int colourType, depth;
        const char* name;
    };
    const Kind kinds[] = {{0, 1, "grey 1-bit"},
                          {0, 2, "grey 2-bit"},
                          {0, 4, "grey 4-bit"},
                          {0, 8, "grey 8-bit"},
                          {0, 16, "grey 16-bit"},
                          {2, 8, "RGB 8-bit"},
                          {2, 16, "RGB 16-bit"},
                          {3, 1, "palette 1-bit"},
                          {3, 2, "palette 2-bit"},
                          {3, 4, "palette 4-bit"},
                          {3, 8, "palette 8-bit"},
                          {4, 8, "grey and alpha 8-bit"},
                          {4, 16, "grey and alpha 16-bit"},
                          {6, 8, "RGBA 8-bit"},
                          {6, 16, "RGBA 16-bit"}};
    // 13 x 11: every pass of an interlaced picture holds part of a block of 8.
    for (const Kind& k : kinds)
        for (const bool interlaced : {false, true}) {
            const QByteArray name = QByteArray(k.name) + ", 13x11" + (interlaced ? ", interlaced" : "");
            QTest::newRow(name.constData()) << png({13, 11, k.depth, k.colourType, interlaced});
        }

    // ---- transparency ----
    const auto keyed = [](int type, int depth, std::array<quint16, 3> key, bool interlaced = false) {
        PngLayout l{13, 11, depth, type, interlaced};
        l.key = key;
        return png(l);
    };
    // Noise puts the key's value in some pixels at every depth here.
    QTest::newRow("grey 1-bit, tRNS 1") << keyed(0, 1, {1, 0, 0});
    QTest::newRow("grey 4-bit, tRNS 9, interlaced") << keyed(0, 4, {9, 0, 0}, true);
    QTest::newRow("grey 4-bit, tRNS 0x19, past the depth: passed over") << keyed(0, 4, {0x19, 0, 0});
    QTest::newRow("RGB 8-bit, tRNS red 0x100, past the depth: passed over") << keyed(2, 8, {0x100, 0, 0});
    QTest::newRow("grey 8-bit, tRNS of a value in the picture") << keyed(0, 8, {noise(3, 2, 0, 8), 0, 0});
    QTest::newRow("grey 16-bit, tRNS of a value in the picture") << keyed(0, 16, {noise(5, 7, 0, 16), 0, 0});
    QTest::newRow("RGB 8-bit, tRNS of a colour in the picture")
        << keyed(2, 8, {noise(4, 4, 0, 8), noise(4, 4, 1, 8), noise(4, 4, 2, 8)});
    // 16-bit RGB with tRNS: see keyedRgb16.
    {
        PngLayout l{13, 11, 8, 3};
        l.palette = palette(256);
        for (int i = 0; i < 200; ++i)
            l.paletteAlpha.append(quint8(i * 13));
        QTest::newRow("palette 8-bit, tRNS for the first 200 entries") << png(l);
        l = {13, 11, 2, 3, true};
        l.palette = palette(4);
        l.paletteAlpha = {0, 128};
        QTest::newRow("palette 2-bit, tRNS for 2 entries, interlaced") << png(l);
        l = {13, 11, 8, 3};
        l.palette = palette(5);
        l.paletteAlpha = {77};
        QTest::newRow("palette of 5 with indexes up to 255: past it, the first entry") << png(l);
    }

    // ---- gamma: Qt's reader applies none ----
    for (const int gamma : {45455, 100000, 20000}) {
        PngLayout l{13, 11, 8, 2};
        l.gammaTimes100000 = gamma;
        QTest::newRow(qPrintable(QStringLiteral("RGB 8-bit, gAMA %1").arg(gamma / 100000.0))) << png(l);
    }

    // ---- as Qt writes them ----
    const QSize s(17, 9);
    QTest::newRow("Qt's RGB32") << qtSaved(noiseImage(s, QImage::Format_RGB32));
    QTest::newRow("Qt's ARGB32") << qtSaved(noiseImage(s, QImage::Format_ARGB32));
    QTest::newRow("Qt's Grayscale8") << qtSaved(noiseImage(s, QImage::Format_Grayscale8));
    QTest::newRow("Qt's Grayscale16") << qtSaved(noiseImage(s, QImage::Format_Grayscale16));
    QTest::newRow("Qt's RGBA64") << qtSaved(noiseImage(s, QImage::Format_RGBA64));
    QTest::newRow("Qt's Mono") << qtSaved(noiseImage(s, QImage::Format_Mono));
    QTest::newRow("Qt's Indexed8") << qtSaved(
        noiseImage(s, QImage::Format_ARGB32).convertToFormat(QImage::Format_Indexed8));

    // ---- sizes where passes are empty ----
    QTest::newRow("RGBA 8-bit 1x1, interlaced") << png({1, 1, 8, 6, true});
    QTest::newRow("grey 2-bit 1x9, interlaced") << png({1, 9, 2, 0, true});
    QTest::newRow("palette 4-bit 9x1, interlaced") << png({9, 1, 4, 3, true});
    // Each filter type over pixels of every width in bytes, 1 to 8: 37 pixels
    // to end each row's last register part-way.
    for (const Kind& k : kinds)
        if (k.colourType != 3 || k.depth == 8) {
            const QByteArray name = QByteArray(k.name) + ", 37x10, every filter type over noise";
            QTest::newRow(name.constData()) << everyFilter({37, 10, k.depth, k.colourType});
        }
    QTest::newRow("RGB 8-bit 700x3: rows longer than a piece of 2048 bytes") << png({700, 3, 8, 2});
    QTest::newRow("RGBA 16-bit 2100x2, interlaced: a pass row over 2048 pixels") << png({2100, 2, 16, 6, true});

    // ---- a megapixel or more: decoded on a thread of its own, in batches ----
    QTest::newRow("RGB 8-bit 1200x900, in batches of 18 rows") << png({1200, 900, 8, 2});
    QTest::newRow("RGBA 16-bit 1000x1000, interlaced: every pass through the batches")
        << png({1000, 1000, 16, 6, true});
    QTest::newRow("palette 4-bit 1100x1000") << png({1100, 1000, 4, 3});
    QTest::newRow("grey 8-bit 70000x16: a row longer than a batch") << png({70000, 16, 8, 0});

    // ---- what Qt's reader passes over ----
    const QByteArray rgb = png({13, 11, 8, 2});
    const QByteArray gama = pngChunk("gAMA", testsupport::be32(45455));
    QTest::newRow("garbage after IEND") << rgb + "garbage";
    QTest::newRow("tEXt with a wrong checksum before the data")
        << testsupport::insertedBefore(rgb, "IDAT", flipped(textChunk(4), 12));
    QTest::newRow("an unknown ancillary chunk after the data")
        << testsupport::insertedBefore(rgb, "IEND", pngChunk("prVt", "x"));
    QTest::newRow("an empty IDAT after the data") << testsupport::insertedBefore(rgb, "IEND", pngChunk("IDAT", {}));
    QTest::newRow("two gAMA chunks") << testsupport::insertedBefore(rgb, "IDAT", gama + gama);
    QTest::newRow("sBIT of 5 bits: samples as stored")
        << testsupport::insertedBefore(rgb, "IDAT", pngChunk("sBIT", "\5\5\5"));
    {
        QByteArray profile(600, '\0');
        uLongf size = compressBound(uLong(profile.size()));
        QByteArray packed(qsizetype(size), '\0');
        compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(profile.constData()),
                 uLong(profile.size()));
        packed.truncate(qsizetype(size));
        QTest::newRow("iCCP of a made-up profile: no colour conversion")
            << testsupport::insertedBefore(rgb, "IDAT", pngChunk("iCCP", QByteArray("made up") + '\0' + '\0' + packed));
    }
    QTest::newRow("picture data in IDATs of 7 bytes") << split(png({13, 11, 16, 6, true}), 7);
    // EXIF orientation 6, a quarter turn, which Qt's reader does not apply to a PNG.
    const QByteArray exif = QByteArray::fromHex("4d4d002a00000008000101120003000000010006000000000000");
    QTest::newRow("eXIf of orientation 6: not turned")
        << testsupport::insertedBefore(png({13, 5, 8, 2}), "IDAT", pngChunk("eXIf", exif));
}

// At full size pixel for pixel as Qt's reader shows the file, premultiplied;
// reduced, exactly Qt's picture box-filtered, the passes of an interlaced one
// added into the same blocks.
void TestPng::agreement()
{
    QFETCH(QByteArray, file);
    QVERIFY2(!file.isEmpty(), "the encoder refused the layout");
    const QImage qt = qtDecoded(file);
    QVERIFY(!qt.isNull());
    const Decoded full = decoded(file);
    QVERIFY2(full.refusal.isEmpty(), qPrintable(full.refusal));
    QCOMPARE(full.size, qt.size());
    QVERIFY2(firstDifference(full.image, qt).isEmpty(), qPrintable(firstDifference(full.image, qt)));
    const QSize small(std::max(1, qt.width() / 3), std::max(1, (qt.height() + 1) / 2));
    const Decoded reduced = decoded(file, small);
    QVERIFY2(reduced.refusal.isEmpty(), qPrintable(reduced.refusal));
    const QImage want = boxScaled(qt, small);
    QVERIFY2(firstDifference(reduced.image, want).isEmpty(), qPrintable(firstDifference(reduced.image, want)));
    QCOMPARE(reduced.pixels, quint64(qt.width()) * quint64(qt.height()));
}

void TestPng::keyedRgb16_data()
{
    QTest::addColumn<bool>("interlaced");
    QTest::newRow("RGB 16-bit, tRNS of a colour in the picture") << false;
    QTest::newRow("RGB 16-bit, tRNS of a colour in the picture, interlaced") << true;
}

// The key colour transparent, the others opaque and rounded to 8 bits. Here
// Qt's reader parts from the file: it shows each pixel's samples shifted into
// the next channel, alpha among them, so this is checked against the samples.
void TestPng::keyedRgb16()
{
    QFETCH(bool, interlaced);
    const std::array<quint16, 3> key{noise(6, 1, 0, 16), noise(6, 1, 1, 16), noise(6, 1, 2, 16)};
    PngLayout l{13, 11, 16, 2, interlaced};
    l.key = key;
    const Decoded d = decoded(png(l));
    QVERIFY2(d.refusal.isEmpty(), qPrintable(d.refusal));
    QImage want(13, 11, QImage::Format_ARGB32_Premultiplied);
    const auto to8 = [](quint16 v) { return (v + 128) / 257; };
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 13; ++x) {
            const quint16 r = noise(x, y, 0, 16), g = noise(x, y, 1, 16), b = noise(x, y, 2, 16);
            const bool isKey = r == key[0] && g == key[1] && b == key[2];
            want.setPixel(x, y, isKey ? 0u : qRgb(to8(r), to8(g), to8(b)));
        }
    QCOMPARE(hex(want.pixel(6, 1)), hex(0));
    QVERIFY2(firstDifference(d.image, want).isEmpty(), qPrintable(firstDifference(d.image, want)));
}

void TestPng::damaged_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("reason");  // a part of the refusal
    QTest::addColumn<bool>("qtShows");    // what Qt's reader does with it

    const QByteArray rgb = split(png({13, 11, 8, 2}), 200);  // in two IDAT chunks
    QVERIFY(testsupport::findChunk(rgb, "IDAT", 1).size > 0);
    const auto at = [&](const QByteArray& file, const char* type, int nth = 0) {
        return testsupport::findChunk(file, type, nth);
    };
    const auto checksumOf = [&](const QByteArray& file, const char* type, int nth = 0) {
        const auto c = at(file, type, nth);
        return c.at + c.size - 1;
    };
    const auto refusedAtLoad = [](const char* name, const QByteArray& file, const char* reason, bool qtShows = false) {
        QTest::newRow(name) << file << Outcome::RefusedAtLoad << QString(reason) << qtShows;
    };
    const auto refusedAtDraw = [](const char* name, const QByteArray& file, const char* reason, bool qtShows = false) {
        QTest::newRow(name) << file << Outcome::RefusedAtDraw << QString(reason) << qtShows;
    };

    // ---- checksums of the chunks the picture needs ----
    refusedAtLoad("IHDR checksum wrong", flipped(rgb, checksumOf(rgb, "IHDR")), "checksum");
    const QByteArray indexed = png({13, 11, 4, 3});
    refusedAtLoad("PLTE checksum wrong", flipped(indexed, checksumOf(indexed, "PLTE")), "checksum");
    refusedAtDraw("first of two IDATs, checksum wrong", flipped(rgb, checksumOf(rgb, "IDAT", 0)), "checksum");
    refusedAtDraw("last IDAT, checksum wrong", flipped(rgb, checksumOf(rgb, "IDAT", 1)), "checksum");
    refusedAtDraw("IEND checksum wrong", flipped(rgb, checksumOf(rgb, "IEND")), "checksum");

    // ---- cut short ----
    refusedAtDraw("cut in the middle of the picture data", rgb.left(at(rgb, "IDAT", 1).at + 20), "ends too soon");
    refusedAtDraw("cut after the last IDAT, no IEND", rgb.left(at(rgb, "IEND").at), "ends too soon");
    refusedAtDraw("IEND right after the first of two IDATs", rgb.left(at(rgb, "IDAT", 1).at) + pngChunk("IEND", {}),
                  "stops short");
    refusedAtDraw("a tEXt chunk between two IDATs",
                  rgb.left(at(rgb, "IDAT", 1).at) + textChunk(3) + rgb.mid(at(rgb, "IDAT", 1).at), "stops short");
    refusedAtLoad("cut in the header", rgb.left(20), "ends too soon");
    const QByteArray big = split(png({1200, 900, 8, 2}), 1 << 20);
    refusedAtDraw("1200x900, decoded on a thread of its own, cut in its picture data",
                  big.left(at(big, "IDAT", 1).at + 1000), "ends too soon");

    // ---- data that does not inflate or defilter ----
    const QByteArray data = testsupport::pngData(rgb);
    refusedAtDraw("a byte of the deflated data changed, checksums made good",
                  testsupport::withData(rgb, pngChunk("IDAT", flipped(data, 3))), "damaged");
    QByteArray rows(11 * (1 + 13 * 3), '\0');
    rows[(1 + 13 * 3) * 4] = 5;
    refusedAtDraw("row 4 of filter type 5", withRawData(rgb, rows), "damaged");
    QByteArray bigRows(900 * (1 + 1200 * 3), '\0');
    bigRows[qsizetype(1 + 1200 * 3) * 700] = 5;
    refusedAtDraw("1200x900, decoded on a thread of its own, row 700 of filter type 5", withRawData(big, bigRows),
                  "damaged");

    // ---- the zlib stream's header, as zlib holds it ----
    refusedAtDraw("zlib header's check bits wrong", withZlibHeader(rgb, 0x78, 0x9d, false), "damaged");
    refusedAtDraw("zlib header of method 7, not deflate", withZlibHeader(rgb, 0x77, 0x80), "damaged");
    refusedAtDraw("zlib header of a 64 KB window", withZlibHeader(rgb, 0x88, 0x80), "damaged");
    refusedAtDraw("zlib header asking for a preset dictionary", withZlibHeader(rgb, 0x78, 0xa0), "damaged");

    // ---- more or less data than the rows ----
    const QByteArray plain(11 * (1 + 13 * 3), '\0');
    refusedAtDraw("a whole zlib stream of 10 rows of 11", withRawData(rgb, plain.left(10 * (1 + 13 * 3))),
                  "stops short");
    refusedAtDraw("a zlib stream cut, its chunk's checksum good",
                  testsupport::withData(rgb, pngChunk("IDAT", data.left(data.size() / 2))), "stops short");
    QTest::newRow("a zlib stream of 12 rows of 11: shown")
        << withRawData(rgb, inflated(data) + plain.left(1 + 13 * 3)) << Outcome::Shown << QString() << true;
    QTest::newRow("bytes after the zlib stream in its chunk: shown")
        << testsupport::withData(rgb, pngChunk("IDAT", data + "xyz")) << Outcome::Shown << QString() << true;
    QTest::newRow("an IDAT of garbage after the data: shown")
        << testsupport::insertedBefore(rgb, "IEND", pngChunk("IDAT", "garbage")) << Outcome::Shown << QString() << true;
    {
        const QByteArray extra = pngChunk("IDAT", "garbage");
        refusedAtDraw("an IDAT after the data, checksum wrong",
                      testsupport::insertedBefore(rgb, "IEND", flipped(extra, extra.size() - 1)), "checksum");
    }
    refusedAtDraw("an IDAT after a private chunk after the data",
                  testsupport::insertedBefore(rgb, "IEND", pngChunk("prVt", "x") + pngChunk("IDAT", "x")),
                  "damaged chunk", true);
    refusedAtDraw("IEND of one byte", rgb.left(at(rgb, "IEND").at) + pngChunk("IEND", "x"), "damaged chunk", true);
    QTest::newRow("an empty IDAT before the data: shown")
        << testsupport::withData(rgb, pngChunk("IDAT", {}) + pngChunk("IDAT", data)) << Outcome::Shown << QString()
        << true;
    refusedAtDraw("the second IDAT's length past 2^31 - 1",
                  rgb.left(at(rgb, "IDAT", 1).at) + QByteArray("\x80\x00\x00\x00IDAT", 8) + "abc", "damaged chunk");

    // ---- chunks ----
    refusedAtLoad("an unknown chunk the picture needs, before the data",
                  testsupport::insertedBefore(rgb, "IDAT", pngChunk("ABCD", "x")), "does not know");
    refusedAtDraw("an unknown chunk the picture needs, after the data",
                  testsupport::insertedBefore(rgb, "IEND", pngChunk("ABCD", "x")), "does not know");
    {
        const auto plte = at(indexed, "PLTE");
        refusedAtLoad("palette picture without PLTE", indexed.left(plte.at) + indexed.mid(plte.at + plte.size),
                      "palette");
    }

    // ---- the header ----
    const QByteArray ihdr = rgb.mid(16, 13);
    const auto withHeader = [&](int depth, int type) {
        QByteArray h = ihdr;
        h[8] = char(depth);
        h[9] = char(type);
        return rgb.left(8) + pngChunk("IHDR", h) + rgb.mid(33);
    };
    refusedAtLoad("16-bit palette", withHeader(16, 3), "kind of pixel");
    refusedAtLoad("colour type 5", withHeader(8, 5), "kind of pixel");
    refusedAtLoad("width 0", testsupport::withSize(rgb, 0, 11), "width is 0");
    refusedAtLoad("height 2^31, past PNG's own limit", testsupport::withSize(rgb, 13, 0x80000000u), "height");
    refusedAtLoad("16384x16385 claimed: over the pixel cap", testsupport::withSize(rgb, 16384, 16385),
                  "dimensions too large");
    refusedAtLoad("grey 1000001x1: over the side cap", testsupport::zeroPng(maxPngSide + 1, 1, 8, 0), "width");
    refusedAtLoad("grey 1x1000001: over the side cap", testsupport::zeroPng(1, maxPngSide + 1, 8, 0), "height");

    // ---- chunks the picture does not need: passed over unread, as Qt's reader passes over them ----
    const auto shown = [](const char* name, const QByteArray& file) {
        QTest::newRow(name) << file << Outcome::Shown << QString() << true;
    };
    shown("a tEXt of 9 MB", testsupport::insertedBefore(rgb, "IDAT", textChunk(9 << 20)));
    shown("a zTXt inflating to 64 MB", testsupport::insertedBefore(rgb, "IDAT", compressedText(64 << 20)));
    shown("an iCCP whose profile does not inflate",
          testsupport::insertedBefore(rgb, "IDAT", pngChunk("iCCP", QByteArray("p\0\0garbage", 10))));
    shown("1024 tEXt chunks before the data",
          testsupport::insertedBefore(rgb, "IDAT", privateChunks(maxPassedOverChunks, 1, "tEXt")));
    shown("5000 private chunks after the data", testsupport::insertedBefore(rgb, "IEND", privateChunks(5000, 1)));
    // Past this many, the header's wait on the GUI thread would grow with the file.
    refusedAtLoad("1025 tEXt chunks before the data",
                  testsupport::insertedBefore(rgb, "IDAT", privateChunks(maxPassedOverChunks + 1, 1, "tEXt")),
                  "more than 1024 chunks", true);
    refusedAtDraw("a private chunk between two IDATs",
                  rgb.left(at(rgb, "IDAT", 1).at) + privateChunks(3, 1) + rgb.mid(at(rgb, "IDAT", 1).at),
                  "stops short");

    // ---- the zlib checksum after the last row ----
    QByteArray badAdler = data;
    badAdler[badAdler.size() - 1] = char(badAdler[badAdler.size() - 1] ^ 1);
    refusedAtDraw("zlib checksum wrong, in the chunk of the last row",
                  testsupport::withData(rgb, pngChunk("IDAT", badAdler)), "damaged");
    // Both readers stop at the last row: a checksum in a later chunk is not read.
    QTest::newRow("zlib checksum wrong, in an IDAT of its own: shown")
        << testsupport::withData(rgb, pngChunk("IDAT", badAdler.chopped(4)) + pngChunk("IDAT", badAdler.right(4)))
        << Outcome::Shown << QString() << true;
    // Shown where Qt's reader refuses: every row is there.
    {
        const QByteArray cut = badAdler.chopped(2);
        QTest::newRow("zlib checksum wrong, split over the last two IDATs: shown")
            << testsupport::withData(rgb, pngChunk("IDAT", cut) + pngChunk("IDAT", badAdler.right(2))) << Outcome::Shown
            << QString() << true;
    }
    QTest::newRow("zlib checksum missing: shown")
        << testsupport::withData(rgb, pngChunk("IDAT", data.chopped(4))) << Outcome::Shown << QString() << false;
}

// Refused in plain words at the step the row says, or shown as Qt's reader
// shows the picture without the damage.
void TestPng::damaged()
{
    QFETCH(QByteArray, file);
    QFETCH(Outcome, outcome);
    QFETCH(QString, reason);
    QFETCH(bool, qtShows);
    QCOMPARE(!QImage::fromData(file, "png").isNull(), qtShows);
    const Decoded d = decoded(file);
    if (outcome == Outcome::Shown) {
        QVERIFY2(d.refusal.isEmpty(), qPrintable(d.refusal));
        const QImage want = qtDecoded(png({13, 11, 8, 2}));
        QVERIFY2(firstDifference(d.image, want).isEmpty(), qPrintable(firstDifference(d.image, want)));
        return;
    }
    QVERIFY2(d.image.isNull(), "shown");
    QCOMPARE(d.atHeader, outcome == Outcome::RefusedAtLoad);
    QVERIFY2(d.refusal.contains(reason), qPrintable(d.refusal));
}

void TestPng::budget_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<QString>("refusal");  // a part of it; empty: shown
    QTest::addColumn<QRgb>("colour");      // of the first pixel, when shown
    QTest::addColumn<quint64>("maxRead");
    QTest::addColumn<quint64>("pixels");  // added, when shown

    const QSize small(64, 48);
    const quint64 all = quint64(16384) * 16384;
    // Qt's reader took 1.07 GB for the first and 2.07 GB for the second.
    QTest::newRow("1-bit grey 16384x16384 of black in 32 KB: shown")
        << blackBomb() << small << QString() << QRgb(0xff000000) << quint64(blackBomb().size()) << all;
    QTest::newRow("RGBA 16384x16384, transparent, in 1 MB: shown")
        << transparentBomb() << small << QString() << QRgb(0) << quint64(transparentBomb().size()) << all;
    const QByteArray small64 = testsupport::zeroPng(64, 64, 8, 6);
    QTest::newRow("RGBA 16384x16384 claimed over the data of 64x64: refused")
        << testsupport::withSize(small64, 16384, 16384) << small << QString("stops short") << QRgb(0)
        << quint64(small64.size()) << quint64(0);
    QTest::newRow("16384x16385 claimed: refused from the header")
        << testsupport::withSize(small64, 16384, 16385) << small << QString("dimensions too large") << QRgb(0)
        << quint64(33) << quint64(0);
    QTest::newRow("grey 1000000x1 at the side cap: shown")
        << testsupport::zeroPng(maxPngSide, 1, 8, 0) << QSize(640, 1) << QString() << QRgb(0xff000000) << quint64(MiB)
        << quint64(maxPngSide);
    QTest::newRow("grey 1x1000000 at the side cap: shown")
        << testsupport::zeroPng(1, maxPngSide, 8, 0) << QSize(1, 480) << QString() << QRgb(0xff000000) << quint64(MiB)
        << quint64(maxPngSide);
    // Chunks the picture does not need are passed over by their length: of
    // each, its header and the little read with it (4 KB), at load and again
    // at the draw.
    const QByteArray rgb = testsupport::zeroPng(13, 11, 8, 2);
    const quint64 allOf1311 = quint64(13) * 11;
    QTest::newRow("a tEXt of 9 MB before the data: not read")
        << testsupport::insertedBefore(rgb, "IDAT", textChunk(9 << 20)) << QSize(13, 11) << QString()
        << QRgb(0xff000000) << quint64(2 * (readAhead + 4096)) << allOf1311;
    QTest::newRow("1000 private chunks of 64 KB before the data: not read")
        << testsupport::insertedBefore(rgb, "IDAT", privateChunks(1000, 64 << 10)) << QSize(13, 11) << QString()
        << QRgb(0xff000000) << quint64(2 * (readAhead + 1000 * 4096)) << allOf1311;
    QTest::newRow("1000 private chunks of 64 KB after the data: not read")
        << testsupport::insertedBefore(rgb, "IEND", privateChunks(1000, 64 << 10)) << QSize(13, 11) << QString()
        << QRgb(0xff000000) << quint64(2 * readAhead + 1000 * 4096) << allOf1311;
}

// Shown or refused as the row says, having read at most so much of the file
// (the decoder's buffer aside) and added every pixel of a picture it shows.
void TestPng::budget()
{
    QFETCH(QByteArray, file);
    QFETCH(QSize, target);
    QFETCH(QString, refusal);
    QFETCH(QRgb, colour);
    QFETCH(quint64, maxRead);
    QFETCH(quint64, pixels);
    const Decoded d = decoded(file, target);
    QVERIFY2(d.bytesRead <= maxRead + readAhead,
             qPrintable(QStringLiteral("read %1 of the file's %2 bytes").arg(d.bytesRead).arg(file.size())));
    if (!refusal.isEmpty()) {
        QVERIFY2(d.image.isNull(), "shown");
        QVERIFY2(d.refusal.contains(refusal), qPrintable(d.refusal));
        return;
    }
    QVERIFY2(d.refusal.isEmpty(), qPrintable(d.refusal));
    QCOMPARE(d.pixels, pixels);
    QCOMPARE(d.image.size(), target);
    QCOMPARE(hex(d.image.pixel(0, 0)), hex(colour));
    QCOMPARE(hex(d.image.pixel(target.width() - 1, target.height() - 1)), hex(colour));
}

void TestPng::memoryBudget_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QSize>("draw");
    QTest::addColumn<QRgb>("colour");

    QTest::newRow("1-bit grey 16384x16384 of black") << blackBomb() << QSize(185, 249) << QRgb(0xff000000);
    // Its passes go into the scaler as they come: no buffer of the picture's size.
    QTest::newRow("interlaced RGBA 16384x16384, transparent")
        << testsupport::zeroPng(16384, 16384, 8, 6, true) << QSize(185, 249) << QRgb(0);
    // The widest rows there are: the library's three of 8 MB.
    QTest::newRow("interlaced RGBA 16-bit 1000000x8, transparent")
        << testsupport::zeroPng(maxPngSide, 8, 16, 6, true) << QSize(640, 8) << QRgb(0);
    const QByteArray black = testsupport::zeroPng(64, 64, 8, 2);
    QTest::newRow("a private chunk of 96 MB before the data: passed over")
        << testsupport::insertedBefore(black, "IDAT", pngChunk("prVt", QByteArray(96 << 20, 'p'))) << QSize(64, 64)
        << QRgb(0xff000000);
    QTest::newRow("tEXt of 7 MB before the data: passed over")
        << testsupport::insertedBefore(black, "IDAT", textChunk(7 << 20)) << QSize(64, 64) << QRgb(0xff000000);
}

// Loaded and drawn through the loader in a child process whose memory may
// grow by 64 MB; the draw's target is no larger than the picture, so that no
// smooth scaling (which may start threads) runs there.
void TestPng::memoryBudget()
{
    QFETCH(QByteArray, file);
    QFETCH(QSize, draw);
    QFETCH(QRgb, colour);
    if (!testsupport::addressSpaceMeasured())
        QSKIP("the address space is the sanitizer's under it");
    QVERIFY(dir_.isValid());
    const QString path = dir_.filePath(QStringLiteral("budget.png"));
    testsupport::writeFile(path, file);
    if (QTest::currentTestFailed())
        return;
    const bool ok = testsupport::succeedsWithin(64 * MiB, [&] {
        const runtime::StdPicture p = runtime::LoadPicture(path.toStdString());
        const QImage shown = p.data()->render(draw);
        return shown.size() == draw && shown.pixel(0, 0) == colour
            && shown.pixel(draw.width() - 1, draw.height() - 1) == colour;
    });
    QFile::remove(path);
    QVERIFY2(ok, "failed, or ran out of memory");
}

void TestPng::cancelled_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<quint64>("after");  // bytes read before the draw is superseded

    const QByteArray black = testsupport::zeroPng(64, 64, 8, 2);
    // 64 MB the library reads through before the first row, with no row to stop at.
    const QByteArray longChunk
        = testsupport::insertedBefore(black, "IDAT", pngChunk("prVt", QByteArray(64 << 20, 'p')));
    QTest::newRow("superseded in the first read") << longChunk << quint64(0);
    // Chunks passed over read next to nothing: the token is read between them.
    QTest::newRow("superseded among 1000 chunks passed over before the data")
        << testsupport::insertedBefore(black, "IDAT", privateChunks(1000, 64 << 10)) << quint64(MiB);
    QTest::newRow("superseded among 4000 chunks passed over after the data")
        << testsupport::insertedBefore(black, "IEND", privateChunks(4000, 64 << 10)) << quint64(4 * MiB);
    QTest::newRow("superseded among the rows") << blackBomb() << quint64(blackBomb().size() / 2);
    // Empty stored blocks: 16 MB of picture data that inflate to no row.
    QByteArray empty("\x78\x01", 2);
    for (int i = 0; i < (16 << 20) / 5; ++i)
        empty += QByteArray("\x00\x00\x00\xff\xff", 5);
    QTest::newRow("superseded in picture data that gives no row")
        << testsupport::withData(black, pngChunk("IDAT", empty)) << quint64(MiB);
}

// The decode stops with Cancelled within a read of being superseded, also
// inside the library, where no exception may go.
void TestPng::cancelled()
{
    QFETCH(QByteArray, file);
    QFETCH(quint64, after);
    std::atomic<std::uint64_t> counter{0};
    const PngInfo info = readPngInfo(testsupport::CountingSource(file));
    const testsupport::SupersedingSource src(file, counter, after);
    BoxScaler scaler(info.width, info.height, {std::min(info.width, 64), std::min(info.height, 48)},
                     Cancel(counter, 0));
    QVERIFY_THROWS_EXCEPTION(Cancelled, decodePng(src, scaler));
    QVERIFY2(src.bytesRead() <= after + readAhead, qPrintable(QString::number(src.bytesRead())));
}

// Drawn on four threads at once, each picture comes out as drawn alone: the
// decoder keeps no state between decodes or across threads.
void TestPng::decodesSideBySide()
{
    const QByteArray files[]
        = {png({31, 17, 16, 6, true}), png({40, 9, 2, 3}), png({25, 25, 8, 2}), png({19, 23, 4, 0, true})};
    QImage alone[4];
    for (int i = 0; i < 4; ++i)
        alone[i] = decoded(files[i], {7, 5}).image;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            for (int n = 0; n < 50; ++n)
                if (decoded(files[i], {7, 5}).image != alone[i])
                    ++wrong;
        });
    for (std::thread& t : threads)
        t.join();
    QCOMPARE(wrong.load(), 0);
}

void TestPng::spacedRows_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("shift");  // every row's pixels start this far left of column 0

    QTest::newRow("13 to 13, step 8") << 13 << 13 << 8 << 0;
    QTest::newRow("13 to 5, step 4") << 13 << 5 << 4 << 0;
    // Blocks of one or two columns: a step of 8 jumps over several.
    QTest::newRow("10 to 9, step 8") << 10 << 9 << 8 << 0;
    QTest::newRow("1000 to 7, step 2") << 1000 << 7 << 2 << 0;
    QTest::newRow("7 to 1, step 8") << 7 << 1 << 8 << 0;
    QTest::newRow("37 to 11, step 4, pixels from column -9 on") << 37 << 11 << 4 << 9;
}

// Rows added as spaced pieces, each column once, come out as the same rows
// added whole; pixels left of column 0 or past the last are not added.
void TestPng::spacedRows()
{
    QFETCH(int, width);
    QFETCH(int, target);
    QFETCH(int, step);
    QFETCH(int, shift);
    const int height = 5;
    std::mt19937 random{quint32(width * 31 + target)};
    std::vector<std::vector<std::uint32_t>> rows(static_cast<size_t>(height),
                                                 std::vector<std::uint32_t>(static_cast<size_t>(width)));
    for (auto& row : rows)
        for (auto& p : row) {
            const std::uint32_t a = random() & 0xff, c = random() % (a + 1);
            p = a << 24 | c << 16 | (c / 2) << 8 | (a - c);
        }
    BoxScaler whole(width, height, {target, height}), spaced(width, height, {target, height});
    for (int y = 0; y < height; ++y) {
        whole.addRow(y, rows[size_t(y)].data(), 0, width);
        for (int first = 0; first < step; ++first) {
            // Column first + k * step, from `shift` columns left of 0 on, with some past the end.
            const int x0 = first - (shift + step - 1) / step * step;
            std::vector<std::uint32_t> piece;
            for (int x = x0; x < width + 2 * step; x += step)
                piece.push_back(x >= 0 && x < width ? rows[size_t(y)][size_t(x)] : 0xffffffffu);
            spaced.addSpacedRow(y, piece.data(), x0, step, int(piece.size()));
        }
    }
    QCOMPARE(spaced.pixelsAdded(), whole.pixelsAdded());
    QVERIFY2(firstDifference(spaced.result(), whole.result()).isEmpty(),
             qPrintable(firstDifference(spaced.result(), whole.result())));
}

void TestPng::rgbRows_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<bool>("shuffled");  // rows in no order, as interlaced passes give them

    QTest::newRow("13x3 to 13x2") << QSize(13, 3) << QSize(13, 2) << false;
    QTest::newRow("4000x7 to 185x3") << QSize(4000, 7) << QSize(185, 3) << false;
    QTest::newRow("100x7 to 1x1") << QSize(100, 7) << QSize(1, 1) << false;
    QTest::newRow("5x600 to 5x1: more rows to a block than 16-bit sums take") << QSize(5, 600) << QSize(5, 1) << false;
    QTest::newRow("31x40 to 7x6, rows shuffled") << QSize(31, 40) << QSize(7, 6) << true;
}

// RGB triplets come out as the same pixels given as opaque ARGB, whatever
// the order of the rows and however many go to one block.
void TestPng::rgbRows()
{
    QFETCH(QSize, source);
    QFETCH(QSize, target);
    QFETCH(bool, shuffled);
    std::mt19937 random{quint32(source.width() * 7 + source.height())};
    std::vector<int> order(size_t(source.height()));
    for (int y = 0; y < source.height(); ++y)
        order[size_t(y)] = y;
    if (shuffled)
        std::shuffle(order.begin(), order.end(), random);
    BoxScaler triplets(source.width(), source.height(), target), argb(source.width(), source.height(), target);
    std::vector<std::uint8_t> rgb(size_t(source.width()) * 3);
    std::vector<std::uint32_t> pixels(static_cast<size_t>(source.width()));
    for (const int y : order) {
        for (int x = 0; x < source.width(); ++x) {
            std::uint8_t* p = rgb.data() + size_t(x) * 3;
            // Mostly near white, so that a 16-bit sum that overflowed shows.
            p[0] = std::uint8_t(255 - random() % 8), p[1] = std::uint8_t(random()),
            p[2] = std::uint8_t(250 + random() % 6);
            pixels[size_t(x)] = 0xff000000u | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
        }
        triplets.addRgbRow(y, rgb.data());
        argb.addRow(y, pixels.data(), 0, source.width());
    }
    QCOMPARE(triplets.pixelsAdded(), argb.pixelsAdded());
    QVERIFY2(firstDifference(triplets.result(), argb.result()).isEmpty(),
             qPrintable(firstDifference(triplets.result(), argb.result())));
}

QTEST_MAIN(TestPng)
#include "tst_png.moc"
