// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// The TIFF decoder against Qt's reader on fixtures libtiff writes, its
// refusals, and its budget: a picture far larger than its file is decoded in
// little memory, a damaged one is refused, never shown with made-up pixels.
// Work is counted in bytes read, pixels handed to the scaler and the heap.
#include "imaging/picture.h"
#include "imaging/tiff.h"
#include "tests/support/compare.h"
#include "tests/support/countingsource.h"
#include "tests/support/files.h"
#include "tests/support/heapmeter.h"
#include "tests/support/tiffwriter.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <thread>

using namespace imaging;
using testsupport::maxDifference;
using testsupport::TiffLayout;
using testsupport::writeTiff;

namespace {

constexpr qint64 MiB = qint64(1) << 20;

// ---- samples ----

// Neighbours differ, the planes differ, and each sample runs through its values.
unsigned texture8(int x, int y, int s) { return unsigned(x * 7 + y * 13 + s * 50 + (x * y) % 17) & 0xff; }
// The steps are large, so values spread over the 16 bits within a few pixels, and the mask wraps
// what runs past: (0, 0) gives 0, (1, 0) 2741 and (24, 0) 65784, which wraps to 248. Low bytes
// vary as well as high ones, so a decoder that mixed up the byte order would not match.
unsigned texture16(int x, int y, int s) { return unsigned(x * 2741 + y * 1399 + s * 10007 + x * y * 13) & 0xffff; }
// Alpha starts at 0 at the top left corner and climbs in uneven steps, so a picture holds fully
// transparent, partly transparent and nearly opaque pixels. The same position gives the same alpha
// whatever the layout, which lets two files of one picture be compared.
unsigned alpha8(int x, int y) { return unsigned(x * 11 + y * 5) & 0xff; }
unsigned alpha16(int x, int y) { return unsigned(x * 3001 + y * 977) & 0xffff; }

// Colour samples, then alpha as the fourth (of `bits`), premultiplied where `associated`.
testsupport::TiffSample withAlpha(int bits, bool associated, int colours = 3)
{
    // Everything is captured by value, so the sampler can outlive this call. A sample past the
    // alpha falls through to the texture: with three colours, s = 4 gets texture values, which
    // keeps a fifth sample distinct from the alpha at s = 3.
    return [=](int x, int y, int s) {
        // Depths other than 8 take the 16-bit formulas, so this sampler suits 8 and 16 bits. The
        // top value is 255 or 65535.
        const unsigned top = (1u << bits) - 1, a = bits == 8 ? alpha8(x, y) : alpha16(x, y);
        if (s == colours)
            return a;
        const unsigned c = bits == 8 ? texture8(x, y, s) : texture16(x, y, s);
        // The division rounds down: colour 200 under alpha 100 at 8 bits is stored as 20000 / 255
        // = 78. Since a colour is at most the top value, the product never exceeds the alpha, as
        // associated alpha demands.
        return associated ? unsigned(quint64(c) * a / top) : c;
    };
}

testsupport::TiffSample textureOf(int bits)
{
    // Below 8 bits the texture is reduced to the depth's range, so 2-bit samples run from 0 to 3.
    // Depths above 8 other than 16 get the 8-bit values; among the fixtures those are layouts the
    // decoder is to refuse, where the pixels do not matter.
    return [bits](int x, int y, int s) {
        return bits == 16 ? texture16(x, y, s) : bits < 8 ? texture8(x, y, s) % (1u << bits) : texture8(x, y, s);
    };
}

// Sets the four fields nearly every fixture varies and leaves the others, among them size, strips,
// byte order and planes, at TiffLayout's own defaults. Callers change those on the returned copy.
TiffLayout layout(std::uint16_t photometric, int bits, int samples, std::uint16_t compression = COMPRESSION_NONE)
{
    TiffLayout l;
    l.photometric = photometric;
    l.bits = std::uint16_t(bits);
    l.samples = std::uint16_t(samples);
    l.compression = compression;
    return l;
}

// Suits integer samples without a meaningful alpha; layouts with alpha or floating-point values
// are passed to writeTiff with a sampler of their own. An empty array means the file could not be
// written, which the tests check first so that a failed fixture is not taken for a refusal.
QByteArray fixture(const TiffLayout& l) { return writeTiff(l, textureOf(l.bits)); }

TiffLayout rgb8(std::uint16_t compression = COMPRESSION_NONE) { return layout(PHOTOMETRIC_RGB, 8, 3, compression); }

// The map holds all n reds, then all n greens, then all n blues. Multiplying by 257 stretches a
// level over 16 bits, 255 to 65535, so the high byte is the level itself. Entry 1 is red 97, green
// 224, blue 93; as 97 is odd, no two of the 256 entries of an 8-bit map share a red.
std::vector<std::uint16_t> colormap(int bits, bool eightBit)
{
    const int n = 1 << bits;
    std::vector<std::uint16_t> map(size_t(3 * n));
    for (int i = 0; i < n; ++i) {
        const int r = i * 97 % 256, g = 255 - i * 31 % 256, b = (i * 53 + 40) % 256;
        map[size_t(i)] = std::uint16_t(eightBit ? r : r * 257);
        map[size_t(n + i)] = std::uint16_t(eightBit ? g : g * 257);
        map[size_t(2 * n + i)] = std::uint16_t(eightBit ? b : b * 257);
    }
    return map;
}

TiffLayout palette(int bits, bool eightBitMap = false)
{
    TiffLayout l = layout(PHOTOMETRIC_PALETTE, bits, 1);
    l.colormap = colormap(bits, eightBitMap);
    return l;
}

// ---- floating-point and 12-bit samples, in 2 x 2 blocks ----

// In 0-1, below and above it, each exact in half precision and none at a
// half level of 8 bits.
constexpr double floatValues[] = {0, 0.125, 0.25, 0.75, 1, 1.5, -0.5, 2, 0.0625, 0.375, 0.625, 0.875};
// Held to 0-1 these are 0, 1, 1 and 0, so a pixel is wholly transparent or wholly opaque. No
// colour is then scaled by a partial alpha, and the expected picture is free of rounding from
// premultiplication.
constexpr double alphaValues[] = {0, 1, 2, -1};

// Halving the coordinates first makes the four pixels of a 2 x 2 block equal, so a box scaler that
// halves the picture averages equal values and loses nothing. The 12 is the length of floatValues.
// At (2, 0) sample 0 takes entry 3, 0.75, and sample 1 entry 10, 0.625.
double floatAt(int x, int y, int s) { return floatValues[(x / 2 * 3 + y / 2 * 5 + s * 7) % 12]; }
double alphaAt(int x, int y) { return alphaValues[(x / 2 + y / 2) % 4]; }
// Reaches across the 12-bit range in the same 2 x 2 blocks: the block at (2, 2) holds 331 + 977 =
// 1308. The remainder keeps a large picture's values under 4096.
unsigned twelveAt(int x, int y) { return unsigned(x / 2 * 331 + y / 2 * 977) % 4096; }

// A value exact in half precision as a half's bits.
std::uint16_t halfBits(double v)
{
    // Zero has no leading one bit, so the formula below would give it a wrong exponent and
    // mantissa. Negative zero also compares equal here and comes out as plain zero.
    if (v == 0)
        return 0;
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(v), &exponent);  // in [0.5, 1)
    // A half stores a number as 1.m times a power of two, while frexp gives a fraction from 0.5 up
    // to 1, so the fraction is doubled and the exponent lowered by one below. For 0.375 frexp
    // gives 0.75 and -1: the mantissa is 0.5 * 1024 = 512, the exponent field -1 - 1 + 15 = 13,
    // and the bits are 0x3600.
    const auto mantissa = std::uint16_t(std::lround((fraction * 2 - 1) * 1024));
    return std::uint16_t((v < 0 ? 0x8000 : 0) | (exponent - 1 + 15) << 10 | mantissa);
}

// Returns the sample's bit pattern in the low bits of a 64-bit number, the form in which a sampler
// hands any depth to the writer. Depths other than 16 and 32 are taken as double, so callers must
// pass 16, 32 or 64.
std::uint64_t floatBits(int bits, double v)
{
    if (bits == 16)
        return halfBits(v);
    if (bits == 32)
        return std::bit_cast<std::uint32_t>(float(v));
    return std::bit_cast<std::uint64_t>(v);
}

// A floating-point level, held to 0-1, at 8 bits.
int level(double v) { return v <= 0 ? 0 : v >= 1 ? 255 : qRound(v * 255); }

// Floating-point grey or RGB (alpha from alphaAt as the fourth), or 12-bit grey.
testsupport::TiffSample blocksOf(const TiffLayout& l)
{
    if (l.bits == 12)
        return [](int x, int y, int) { return twelveAt(x, y); };
    // The depth is copied out so that the sampler holds no reference to the layout, which may be a
    // temporary of the caller.
    const int bits = l.bits;
    return [bits](int x, int y, int s) { return floatBits(bits, s == 3 ? alphaAt(x, y) : floatAt(x, y, s)); };
}

// One strip of floats under the floating-point predictor, laid out by hand
// and deflated: each row's bytes most significant first, a run for each byte
// of the sample, each byte less the one a pixel before. libtiff 4.5 writes
// such a strip wrongly in a big-endian file, so a reader must be held to this.
QByteArray floatPredictedStrip(const TiffLayout& l, const testsupport::TiffSample& sample)
{
    // A row is taken with its samples interleaved and the strip covers the full height, so the
    // layout must have one plane and a single strip.
    const int bytes = l.bits / 8, values = l.width * l.samples;
    QByteArray strip;
    std::vector<std::uint8_t> row(std::size_t(values * bytes));
    for (int y = 0; y < l.height; ++y) {
        for (int i = 0; i < values; ++i) {
            const std::uint64_t v = sample(i / l.samples, y, i % l.samples);
            // Byte k of value i goes to place k * values + i, which gathers the bytes of equal
            // weight into one run. A 32-bit 0.75 is 0x3F400000: its 3F lands in the first run, 40
            // in the second, and the two zero bytes in the third and fourth.
            for (int k = 0; k < bytes; ++k)
                row[std::size_t(k * values + i)] = std::uint8_t(v >> (8 * (bytes - 1 - k)));
        }
        // Runs from the end towards the start, so the byte subtracted is still the original and
        // not already a difference. The differences carry on across the border between two runs,
        // and wrap modulo 256: 0x00 after 0x3F becomes 0xC1. The first pixel's bytes of the first
        // run stay as they are.
        for (std::size_t i = row.size() - 1; i >= std::size_t(l.samples); --i)
            row[i] = std::uint8_t(row[i] - row[i - std::size_t(l.samples)]);
        strip.append(reinterpret_cast<const char*>(row.data()), qsizetype(row.size()));
    }
    return qCompress(strip).mid(4);  // the zlib stream, without Qt's length
}

// The picture those samples make, premultiplied.
QImage blocksPicture(const TiffLayout& l)
{
    QImage e(l.width, l.height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x) {
            QRgb p;
            if (l.bits == 12) {
                // 255 / 4095 is 17 / 273, so a level would lie halfway between two only if 34
                // times the sample equalled an odd multiple of 273, which an even number cannot.
                // Hence there are no ties, and inverting after the rounding, as the next line
                // does, gives the same level as inverting before it.
                const int v = qRound(twelveAt(x, y) * 255 / 4095.0);
                const int g = l.photometric == PHOTOMETRIC_MINISWHITE ? 255 - v : v;
                p = qRgb(g, g, g);
            } else if (l.photometric != PHOTOMETRIC_RGB) {
                const int g = level(floatAt(x, y, 0));
                p = qRgb(g, g, g);
            } else {
                p = qRgb(level(floatAt(x, y, 0)), level(floatAt(x, y, 1)), level(floatAt(x, y, 2)));
            }
            // Samples of -1 and 0 both count as transparent, and a premultiplied transparent pixel
            // has no colour left, so it is all zeros. At 1 and 2 the alpha is full and the colour
            // stands unchanged.
            if (l.samples == 4 && level(alphaAt(x, y)) == 0)
                p = 0;
            e.setPixel(x, y, p);
        }
    return e;
}

// ---- decoding ----

struct Decoded {
    // Null when the file was refused, since it is set as the last step of a decode that ran to its
    // end.
    QImage image;
    // The decoder's reason in words, and empty exactly when the decode succeeded, provided that no
    // refusal comes without words. Tests use the emptiness as their sign of success.
    QString refusal;
    bool refusedAtHeader = false;
    TiffInfo info;
    // The bytes count the header and the decode together, also for a refused file. The pixels are
    // taken after decodeTiff returns, so they stay 0 when it throws.
    quint64 bytesRead = 0, pixels = 0;
    qint64 heap = 0;  // the most the header and the decode held at once
};

// Decodes to `target` (the picture's own size where empty).
Decoded decode(const QByteArray& file, QSize target = {})
{
    const testsupport::CountingSource src(file);
    Decoded d;
    // Started after the source is built, so what the source allocates for itself is outside the
    // count, while the scaler and the decoder's buffers are inside it.
    const testsupport::HeapMeter meter;
    try {
        // Raised before the header is read and lowered after it, so it is still true in the
        // handler when readTiffInfo was what threw. A DecodeError from decodeTiff finds it false.
        d.refusedAtHeader = true;
        d.info = readTiffInfo(src);
        d.refusedAtHeader = false;
        const QSize size(d.info.width, d.info.height);
        BoxScaler scaler(size.width(), size.height(), target.isEmpty() ? size : reducedSize(size, target));
        decodeTiff(src, scaler);
        d.pixels = scaler.pixelsAdded();
        d.image = scaler.result();
    } catch (const DecodeError& e) {
        d.refusal = QString::fromStdString(e.why);
    }
    // Read after the try block, so refused files are measured as well. The scaler is gone by then,
    // but the peak it contributed to is kept.
    d.heap = meter.peakOver();
    d.bytesRead = src.bytesRead();
    return d;
}

// Qt's reading as stored (not turned), premultiplied; null where it refuses.
QImage qtRead(const QByteArray& file)
{
    // QBuffer wants an array it may write to, so it gets a copy and the caller's constant file
    // stays as it is.
    QByteArray bytes = file;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "tiff");
    // The decoder hands out rows as stored and reports the turn apart, so the reference must not
    // be turned either. The orientation test switches this on to get the upright picture.
    reader.setAutoTransform(false);
    const QImage image = reader.read();
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Value `index` of a SHORT or LONG tag of a little-endian file's first
// directory set to `value`, as libtiff would never write it.
QByteArray withTag(QByteArray f, quint16 tag, quint32 value, quint32 index = 0)
{
    // Copies into the low bytes of a zeroed number, which gives the right value for 2 or 4 bytes
    // when the machine is little-endian like the file. A big-endian fixture cannot be patched this
    // way.
    const auto get = [&f](qsizetype at, int bytes) {
        quint32 v = 0;
        std::memcpy(&v, f.constData() + at, size_t(bytes));
        return v;
    };
    const quint32 ifd = get(4, 4);
    for (quint32 i = 0, n = get(ifd, 2); i < n; ++i) {
        // Entries of 12 bytes follow the directory's 2-byte count. Within one, the tag is at 0,
        // the type at 2, the number of values at 4, and the values or their offset at 8.
        const qsizetype entry = qsizetype(ifd) + 2 + 12 * qsizetype(i);
        if (get(entry, 2) != tag)
            continue;
        const int size = get(entry + 2, 2) == TIFF_SHORT ? 2 : 4;
        // Values of up to 4 bytes in all sit in the entry itself, longer lists elsewhere in the
        // file. One LONG is patched in place at entry + 8; three SHORTs take 6 bytes, so the entry
        // holds their offset, which is followed.
        const qsizetype values = get(entry + 4, 4) * quint32(size) <= 4 ? entry + 8 : qsizetype(get(entry + 8, 4));
        // Overwrites the value without moving anything, so the file keeps its length and its other
        // offsets. The index must be below the tag's count, and a tag that is absent leaves the
        // file unchanged, so a fixture has to be written with the tag it wants to falsify.
        std::memcpy(f.data() + values + qsizetype(index) * size, &value, size_t(size));
    }
    return f;
}

// Each strip (or tile) of a file as it is stored, compressed.
QList<QByteArray> rawChunks(const QByteArray& file)
{
    using namespace testsupport::tiffdetail;
    // The m in the open mode turns memory mapping off, so libtiff reads through the callbacks over
    // this object, which must live until TIFFClose.
    Memory m{file};
    TIFF* t
        = TIFFClientOpen("fixture", "rm", &m, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc, unmapProc);
    QList<QByteArray> chunks;
    if (!t)
        return chunks;
    const bool tiled = TIFFIsTiled(t);
    // For a picture with separate planes libtiff counts the strips or tiles of all planes, so the
    // list holds the first plane's chunks, then the second's, and so on. That is also the order of
    // the index in stripCut.
    const std::uint32_t n = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
    for (std::uint32_t i = 0; i < n; ++i) {
        QByteArray c(qsizetype(TIFFGetStrileByteCount(t, i)), '\0');
        const tmsize_t got
            = tiled ? TIFFReadRawTile(t, i, c.data(), c.size()) : TIFFReadRawStrip(t, i, c.data(), c.size());
        // A failed raw read returns -1, which becomes an empty chunk instead of a negative length.
        chunks << c.left(qsizetype(std::max<tmsize_t>(got, 0)));
    }
    TIFFClose(t);
    return chunks;
}

// The file again with strip (or tile) `index` cut to `keep` of its bytes, its byte count saying so.
QByteArray stripCut(const TiffLayout& l, const QByteArray& file, double keep, int index = 0)
{
    // The other chunks are copied byte for byte in their coded form, so the damage stays in one
    // place. The layout must be the one the file was written with, as the new directory is made
    // from it. The length kept is rounded down: half of 1001 bytes is 500.
    const QList<QByteArray> chunks = rawChunks(file);
    return testsupport::writeTiffRaw(l, int(chunks.size()), [&](int i) {
        return i == index ? chunks[i].left(qsizetype(double(chunks[i].size()) * keep)) : chunks[i];
    });
}

// A picture far larger than its file: every strip or tile deflate-coded zeros.
QByteArray zeroBomb(const TiffLayout& l)
{
    // Strips need rowsPerStrip set, since it divides the height below; tiles bring their own
    // height.
    const bool tiled = !l.tile.isEmpty();
    const int rows = tiled ? l.tile.height() : l.rowsPerStrip;
    // Rounds up, so a partly filled column of tiles counts. A side of 16384 with tiles of 256
    // gives 64 across and 64 down, 4096 tiles.
    const int across = tiled ? (l.width + l.tile.width() - 1) / l.tile.width() : 1;
    const int down = (l.height + rows - 1) / rows;
    // The decoded size of one full chunk, worked out in 64 bits. It holds for whole-byte depths
    // with interleaved samples: one strip of 16384 x 16384 in 8-bit RGB is 805306368 bytes, a 256
    // x 256 tile 196608. One coded chunk is made and then written for each strip or tile.
    const quint64 bytes = quint64(tiled ? l.tile.width() : l.width) * quint64(rows) * l.samples * (l.bits / 8);
    const QByteArray chunk = testsupport::zlibZeros(bytes);
    return testsupport::writeTiffRaw(l, across * down, [&](int) { return chunk; });
}

}

// Qt Test runs the slots one by one, feeding each from the table its _data twin fills. The class
// keeps no state, so the tests do not depend on their order. Most go through decode(); cancelled
// and rewrittenWhileDrawn call decodeTiff themselves, because they need a source that acts up
// during the reads.
class TestTiff : public QObject {
    Q_OBJECT

private slots:
    void agreesWithQt_data();
    void agreesWithQt();
    void floatAndTwelveBit_data();
    void floatAndTwelveBit();
    void orientation_data();
    void orientation();
    void refused_data();
    void refused();
    void budget_data();
    void budget();
    void cancelled_data();
    void cancelled();
    void concurrentDecodesKeepTheirOwnComplaints();
    void rewrittenWhileDrawn_data();
    void rewrittenWhileDrawn();
};

// Each fixture at full size against Qt's reader: pixel for pixel, or within
// one level where the two round a 16-bit sample differently. Where Qt refuses
// a file or reads it otherwise by choice, the reference is Qt's reading of the
// same picture in a layout it reads as meant.
void TestTiff::agreesWithQt_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("reference");  // what Qt reads for the expected pixels; empty: the file
    QTest::addColumn<int>("tolerance");
    // The defaults serve the common row, where the file is its own reference and must match
    // exactly. The values are streamed in the order of the columns above, not in the order of the
    // arguments.
    const auto row = [](const char* name, const QByteArray& file, int tolerance = 0, const QByteArray& reference = {}) {
        QTest::newRow(name) << file << reference << tolerance;
    };

    // ---- compressions, RGB in strips ----
    TiffLayout l = layout(PHOTOMETRIC_RGB, 32, 3);
    // The row's samples run from (0 - 20) / 200 = -0.1 to (255 - 20) / 200 = 1.175, so both ends
    // have to be clamped. The texture is made signed before the subtraction; unsigned, a value
    // under 20 would wrap to a huge number.
    l.sampleFormat = SAMPLEFORMAT_IEEEFP;
    // Qt's reader rounds its floats to 8 bits another way: a level apart at most.
    row("RGB 32-bit float, 0 to 1 and out of range",
        writeTiff(l, [](int x, int y, int s) { return floatBits(32, (int(texture8(x, y, s)) - 20) / 200.0); }), 1);
    // One layout variable serves the whole table. What is set on it carries over to the rows that
    // follow until it is assigned anew, so a row inserted in the middle inherits the fields of the
    // rows above.
    l = rgb8();
    l.rowsPerStrip = 1;
    row("RGB 8-bit, uncompressed, strips of one row", fixture(l));
    l.rowsPerStrip = 5;
    row("RGB 8-bit, uncompressed, strips of 5 rows, the last short", fixture(l));
    l = rgb8(COMPRESSION_LZW);
    row("RGB 8-bit, LZW", fixture(l));
    l.predictor = PREDICTOR_HORIZONTAL;
    row("RGB 8-bit, LZW with the horizontal predictor", fixture(l));
    // The predictor set for the LZW row stays on, so this row differs from that one in the
    // compression alone.
    l.compression = COMPRESSION_ADOBE_DEFLATE;
    row("RGB 8-bit, deflate with the horizontal predictor", fixture(l));
    l = rgb8(COMPRESSION_DEFLATE);
    row("RGB 8-bit, deflate under its old tag", fixture(l));
    row("RGB 8-bit, PackBits", fixture(rgb8(COMPRESSION_PACKBITS)));
    l = rgb8(COMPRESSION_JPEG);
    l.photometric = PHOTOMETRIC_YCBCR;
    // JPEG codes 4:2:0 colour in units of 16 x 16 pixels, and strips have to be a multiple of that
    // high. Grey is coded in units of 8 x 8, which is why its row below can use strips of 8.
    l.rowsPerStrip = 16;
    row("JPEG, YCbCr 4:2:0 in strips of 16 rows", fixture(l));
    l.photometric = PHOTOMETRIC_RGB;
    row("JPEG, RGB", fixture(l));
    l = layout(PHOTOMETRIC_MINISBLACK, 8, 1, COMPRESSION_JPEG);
    l.rowsPerStrip = 8;
    row("JPEG, grey", fixture(l));
    l = rgb8(COMPRESSION_LZW);
    l.bigEndian = true;
    row("RGB 8-bit, LZW, big-endian", fixture(l));

    // ---- depths and alpha ----
    l = layout(PHOTOMETRIC_RGB, 16, 3, COMPRESSION_ADOBE_DEFLATE);
    row("RGB 16-bit, deflate", fixture(l));
    l.bigEndian = true;
    row("RGB 16-bit, deflate, big-endian", fixture(l));
    l = layout(PHOTOMETRIC_RGB, 8, 4, COMPRESSION_LZW);
    l.extra = EXTRASAMPLE_UNASSALPHA;
    row("RGBA 8-bit, unassociated alpha", writeTiff(l, withAlpha(8, false)));
    l.extra = EXTRASAMPLE_ASSOCALPHA;
    row("RGBA 8-bit, associated alpha", writeTiff(l, withAlpha(8, true)));
    l.extra = EXTRASAMPLE_UNSPECIFIED;
    row("RGBA 8-bit, extra sample of no kind (taken for straight alpha)", writeTiff(l, withAlpha(8, false)));
    l.extra = -1;
    row("RGBA 8-bit, no ExtraSamples tag", writeTiff(l, withAlpha(8, false)));
    l = layout(PHOTOMETRIC_RGB, 16, 4);
    l.extra = EXTRASAMPLE_UNASSALPHA;
    row("RGBA 16-bit, unassociated alpha (premultiplied at 16 bits by both)", writeTiff(l, withAlpha(16, false)));
    l.extra = EXTRASAMPLE_ASSOCALPHA;
    row("RGBA 16-bit, associated alpha", writeTiff(l, withAlpha(16, true)));
    // The alpha stays at index 3 and the sample after it carries texture. A decoder that took the
    // last sample for the alpha, or stepped four samples to the pixel, would give other pixels.
    l = layout(PHOTOMETRIC_RGB, 8, 5);
    l.extra = EXTRASAMPLE_UNASSALPHA;
    row("RGB with alpha and one more extra sample", writeTiff(l, withAlpha(8, false)));

    // ---- grey and palettes ----
    for (const int bits : {1, 2, 4, 8, 16})
        for (const std::uint16_t photometric : {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_MINISWHITE}) {
            const QByteArray name = "grey " + QByteArray::number(bits) + "-bit, "
                + (photometric == PHOTOMETRIC_MINISBLACK ? "black at 0" : "white at 0")
                + (bits == 16 && photometric == PHOTOMETRIC_MINISWHITE
                       ? " (Qt keeps the high byte of the inverse, we round it)"
                       : "");
            // An inverse of 200 shows the tolerance at work: its high byte is 0, while 200 / 257 =
            // 0.78 rounds to level 1.
            row(name.constData(), fixture(layout(photometric, bits, 1, COMPRESSION_LZW)),
                bits == 16 && photometric == PHOTOMETRIC_MINISWHITE ? 1 : 0);
        }
    for (const int bits : {1, 2, 4, 8})
        row(("palette, " + QByteArray::number(bits) + "-bit").constData(), fixture(palette(bits)));
    row("palette, 4-bit, a colour map of 8-bit values (read as such by both)", fixture(palette(4, true)));

    // ---- CMYK ----
    l = layout(PHOTOMETRIC_SEPARATED, 8, 4, COMPRESSION_LZW);
    row("CMYK 8-bit", fixture(l));
    l.inkSet = INKSET_CMYK;
    // The samples are the same as in the row before, now stored ink after ink, so the two rows
    // check that the inks are put together alike from either arrangement.
    l.planar = PLANARCONFIG_SEPARATE;
    row("CMYK 8-bit, a plane for each ink, InkSet tag", fixture(l));

    // ---- separate planes ----
    l = rgb8(COMPRESSION_LZW);
    l.planar = PLANARCONFIG_SEPARATE;
    row("RGB 8-bit, a plane for each sample", fixture(l));
    l = layout(PHOTOMETRIC_RGB, 8, 4, COMPRESSION_ADOBE_DEFLATE);
    l.planar = PLANARCONFIG_SEPARATE;
    l.extra = EXTRASAMPLE_UNASSALPHA;
    row("RGBA 8-bit, a plane for each sample", writeTiff(l, withAlpha(8, false)));

    // ---- large strips, read a row at a time ----
    l = rgb8(COMPRESSION_LZW);
    l.width = l.height = 1200;
    l.rowsPerStrip = 1200;
    row("RGB 8-bit 1200x1200, LZW, one strip of 4.3 MB", fixture(l));
    l.planar = PLANARCONFIG_SEPARATE;
    l.width = l.height = 1300;
    l.rowsPerStrip = 1300;
    row("RGB 8-bit 1300x1300, LZW, a strip of 1.7 MB for each of three planes", fixture(l));
    l.compression = COMPRESSION_NONE;
    row("RGB 8-bit 1300x1300, uncompressed, a strip for each of three planes", fixture(l));
    l = layout(PHOTOMETRIC_MINISBLACK, 16, 1);
    l.width = 2000;
    l.height = 2200;
    l.rowsPerStrip = 1100;
    l.bigEndian = true;
    row("grey 16-bit 2000x2200, big-endian, uncompressed strips of 4.4 MB", fixture(l));
    l = layout(PHOTOMETRIC_MINISBLACK, 8, 1);
    l.width = 2100;
    l.height = 4000;
    l.rowsPerStrip = 2000;
    l.fillOrder = FILLORDER_LSB2MSB;
    row("grey 8-bit 2100x4000, uncompressed strips of 4.2 MB, bits stored least significant first", fixture(l));

    // ---- large compressed strips, read from the file a piece at a time ----
    l = rgb8(COMPRESSION_ADOBE_DEFLATE);
    l.predictor = PREDICTOR_HORIZONTAL;
    // Width, height and rows per strip are set as one, which keeps the picture in a single strip.
    // Changing one of them alone would split it and send the row down another path.
    l.width = l.height = l.rowsPerStrip = 1200;
    row("RGB 8-bit 1200x1200, deflate with the horizontal predictor, one strip", fixture(l));
    l = rgb8(COMPRESSION_PACKBITS);
    l.width = l.height = l.rowsPerStrip = 1200;
    row("RGB 8-bit 1200x1200, PackBits, one strip", fixture(l));
    l = layout(PHOTOMETRIC_RGB, 16, 3, COMPRESSION_LZW);
    l.predictor = PREDICTOR_HORIZONTAL;
    l.width = l.height = l.rowsPerStrip = 800;
    l.bigEndian = true;
    row("RGB 16-bit 800x800, LZW with the horizontal predictor, big-endian, one strip", fixture(l));
    l = layout(PHOTOMETRIC_MINISBLACK, 8, 1, COMPRESSION_LZW);
    l.width = 1100;
    l.height = l.rowsPerStrip = 1000;
    l.fillOrder = FILLORDER_LSB2MSB;
    row("grey 8-bit 1100x1000, LZW, one strip, bits stored least significant first", fixture(l));
    l = layout(PHOTOMETRIC_RGB, 8, 4, COMPRESSION_ADOBE_DEFLATE);
    l.planar = PLANARCONFIG_SEPARATE;
    l.extra = EXTRASAMPLE_UNASSALPHA;
    l.predictor = PREDICTOR_HORIZONTAL;
    l.width = l.height = l.rowsPerStrip = 1100;
    row("RGBA 8-bit 1100x1100, deflate with the predictor, one strip for each of four planes, unassociated alpha "
        "(libtiff premultiplies it for Qt and rounds some levels the other way)",
        writeTiff(l, withAlpha(8, false)), 1);
    l = palette(4);
    l.compression = COMPRESSION_LZW;
    l.width = l.height = l.rowsPerStrip = 2100;
    row("palette 4-bit 2100x2100, LZW, one strip", fixture(l));
    l = rgb8(COMPRESSION_LZW);
    l.width = 2000;
    l.height = 1900;
    l.rowsPerStrip = 500;
    row("RGB 8-bit 2000x1900, LZW strips of 500 rows, the last short, read by several workers", fixture(l));

    // ---- tiles ----
    l = layout(PHOTOMETRIC_RGB, 16, 3);
    l.tile = QSize(16, 16);
    row("RGB 16-bit, 16x16 tiles, cut at the right and bottom edges", fixture(l));
    l = rgb8(COMPRESSION_ADOBE_DEFLATE);
    l.width = 100;
    l.height = 70;
    // Over 100 x 70 pixels this makes four tiles across, the last with 4 of its 32 columns in the
    // picture, and two down, the last with 22 of its 48 rows. Mixing up width and height would not
    // go unnoticed, as the tile is not square.
    l.tile = QSize(32, 48);
    row("RGB 8-bit, deflate, 32x48 tiles", fixture(l));
    l.planar = PLANARCONFIG_SEPARATE;
    row("RGB 8-bit, deflate, 32x48 tiles, a plane for each sample", fixture(l));
    l = layout(PHOTOMETRIC_MINISBLACK, 8, 1, COMPRESSION_LZW);
    l.width = l.height = 40;
    l.tile = QSize(16, 32);
    row("grey 8-bit, LZW, 16x32 tiles", fixture(l));
    l = rgb8(COMPRESSION_JPEG);
    l.photometric = PHOTOMETRIC_YCBCR;
    l.width = 80;
    l.height = 40;
    l.tile = QSize(32, 32);
    row("JPEG, YCbCr, 32x32 tiles", fixture(l));

    // ---- through libtiff's own conversion ----
    l = rgb8();
    l.photometric = PHOTOMETRIC_YCBCR;
    l.rowsPerStrip = 4;
    row("YCbCr, uncompressed, subsampled", fixture(l));
    l.orientation = ORIENTATION_BOTRIGHT;
    row("YCbCr, uncompressed, subsampled, turned (rows as stored)", fixture(l));
    l = layout(PHOTOMETRIC_CIELAB, 8, 3, COMPRESSION_LZW);
    l.tile = QSize(16, 16);
    row("CIE L*a*b*, 8-bit, LZW, tiles", fixture(l));
    row("CIE L*a*b*, 16-bit", fixture(layout(PHOTOMETRIC_CIELAB, 16, 3)));

    // ---- where Qt refuses or reads otherwise ----
    for (const int bits : {8, 16})
        for (const bool associated : {false, true}) {
            l = layout(PHOTOMETRIC_MINISBLACK, bits, 2, COMPRESSION_LZW);
            l.extra = associated ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
            // Copying the layout keeps compression, depth and the kind of alpha, so the two files
            // differ in how the grey is stored and in nothing else.
            TiffLayout as = l;
            as.photometric = PHOTOMETRIC_RGB;
            as.samples = 4;
            // With one colour the alpha is sample 1. The reference takes sample 0 for red, green
            // and blue and sample 1 for its fourth, so both files describe the same pixels,
            // already multiplied by the alpha where it is associated.
            const auto grey = withAlpha(bits, associated, 1);
            const QByteArray name = "grey " + QByteArray::number(bits) + "-bit with "
                + (associated ? "associated" : "unassociated")
                + " alpha (Qt drops the alpha): as Qt reads the same in RGBA";
            row(name.constData(), writeTiff(l, grey), 0,
                writeTiff(as, [grey](int x, int y, int s) { return grey(x, y, s == 3 ? 1 : 0); }));
        }
    row("palette, 8-bit, a colour map of 8-bit values (Qt shows black): as Qt reads it in 16-bit values",
        fixture(palette(8, true)), 0, fixture(palette(8)));
    l = rgb8();
    l.tile = QSize(16, 16);
    // The texture depends on a pixel's position alone, so the same picture comes out of strips
    // once the tile size is cleared.
    TiffLayout strips = l;
    strips.tile = QSize();
    row("RGB 8-bit, uncompressed 16x16 tiles (Qt refuses, as libtiff 4.5 reads them for it): as Qt reads strips",
        fixture(l), 0, fixture(strips));
    l = layout(PHOTOMETRIC_MINISBLACK, 8, 1, COMPRESSION_ADOBE_DEFLATE);
    l.width = l.height = 10;
    l.tile = QSize(16, 16);
    strips = l;
    strips.tile = QSize();
    row("grey 8-bit 10x10 in one 16x16 tile (Qt refuses a picture smaller than its tile): as Qt reads strips",
        fixture(l), 0, fixture(strips));
}

void TestTiff::agreesWithQt()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, reference);
    QFETCH(int, tolerance);
    QVERIFY2(!file.isEmpty(), "libtiff did not write the fixture");
    const QImage qt = qtRead(reference.isEmpty() ? file : reference);
    QVERIFY2(!qt.isNull(), "Qt's reader refused the reference");
    // With no target the scaler's output has the picture's own size, so each pixel is compared as
    // decoded and not as an average with its neighbours.
    const Decoded d = decode(file);
    QVERIFY2(d.refusal.isEmpty(), qPrintable(d.refusal));
    // Sizes are compared first, so that the pixel comparison runs over two pictures of equal
    // extent.
    QCOMPARE(d.image.size(), qt.size());
    const int off = maxDifference(d.image, qt);
    QVERIFY2(off <= tolerance, qPrintable(QStringLiteral("off by %1 levels").arg(off)));
}

void TestTiff::floatAndTwelveBit_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QImage>("expected");
    // The expected picture is computed from the sample formulas and not read by Qt, so these rows
    // do not rest on another decoder's rounding or clamping.
    const auto row = [](const char* name, const TiffLayout& l) {
        QTest::newRow(name) << writeTiff(l, blocksOf(l)) << blocksPicture(l);
    };
    const auto floating
        = [](std::uint16_t photometric, int bits, int samples, std::uint16_t compression = COMPRESSION_NONE) {
              TiffLayout l = layout(photometric, bits, samples, compression);
              l.sampleFormat = SAMPLEFORMAT_IEEEFP;
              return l;
          };

    TiffLayout l = floating(PHOTOMETRIC_MINISBLACK, 32, 1);
    l.rowsPerStrip = 4;
    row("grey 32-bit float, strips of 4 rows", l);
    l = floating(PHOTOMETRIC_MINISBLACK, 16, 1, COMPRESSION_LZW);
    row("grey 16-bit float, LZW", l);
    l.predictor = PREDICTOR_FLOATINGPOINT;
    row("grey 16-bit float, LZW with the floating-point predictor", l);
    l = floating(PHOTOMETRIC_MINISBLACK, 64, 1, COMPRESSION_ADOBE_DEFLATE);
    l.tile = {16, 16};
    row("grey 64-bit float, deflate, tiles of 16x16", l);
    l = floating(PHOTOMETRIC_RGB, 32, 3, COMPRESSION_LZW);
    // This predictor subtracts the 32-bit patterns as integers, so it has to be undone before the
    // bits are read as floating-point numbers. The rows after it use the other predictor, which
    // works on single bytes.
    l.predictor = PREDICTOR_HORIZONTAL;
    row("RGB 32-bit float, LZW with the horizontal predictor", l);
    l.predictor = PREDICTOR_FLOATINGPOINT;
    l.compression = COMPRESSION_ADOBE_DEFLATE;
    row("RGB 32-bit float, deflate with the floating-point predictor", l);
    l = floating(PHOTOMETRIC_RGB, 16, 3);
    l.tile = {16, 16};
    l.bigEndian = true;
    row("RGB 16-bit float, tiles of 16x16, big-endian", l);
    l = floating(PHOTOMETRIC_RGB, 64, 3, COMPRESSION_PACKBITS);
    l.planar = PLANARCONFIG_SEPARATE;
    l.bigEndian = true;
    row("RGB 64-bit float, PackBits, a plane for each sample, big-endian", l);
    l = floating(PHOTOMETRIC_RGB, 32, 4);
    l.extra = EXTRASAMPLE_UNASSALPHA;
    row("RGBA 32-bit float, straight alpha of 0, 1 and out of range", l);

    l = layout(PHOTOMETRIC_MINISBLACK, 12, 1);
    row("grey 12-bit, black at 0", l);
    l.photometric = PHOTOMETRIC_MINISWHITE;
    l.compression = COMPRESSION_LZW;
    l.tile = {16, 16};
    row("grey 12-bit, white at 0, LZW, tiles of 16x16", l);

    // One strip each, larger than is decoded whole: read straight from the
    // file, or a piece at a time, by several workers.
    l = floating(PHOTOMETRIC_RGB, 32, 3);
    l.width = l.height = l.rowsPerStrip = 640;
    l.bigEndian = true;
    row("RGB 32-bit float 640x640 in one strip, big-endian", l);
    l = floating(PHOTOMETRIC_MINISBLACK, 64, 1, COMPRESSION_ADOBE_DEFLATE);
    l.width = l.height = l.rowsPerStrip = 1100;
    l.bigEndian = true;
    row("grey 64-bit float 1100x1100 in one deflate strip, big-endian", l);
    l.predictor = PREDICTOR_FLOATINGPOINT;
    l.compression = COMPRESSION_LZW;
    l.bigEndian = false;
    row("grey 64-bit float 1100x1100 in one LZW strip with the floating-point predictor", l);
    l = layout(PHOTOMETRIC_MINISWHITE, 12, 1, COMPRESSION_LZW);
    // Two 12-bit samples share three bytes, so a row of 1200 takes 1800 bytes and the strip
    // 2160000. White at 0 adds the inversion on top of the unpacking.
    l.width = l.height = l.rowsPerStrip = 1200;
    row("grey 12-bit 1200x1200 in one LZW strip, white at 0", l);

    // Big-endian under the floating-point predictor, the strip written by hand.
    const auto byHand = [](const char* name, TiffLayout l) {
        // The layout comes by value and is completed here: one strip of the full height, as
        // floatPredictedStrip lays it out. The byte runs start with the most significant byte
        // whatever the file's byte order, so the strip would be the same for a little-endian file.
        l.predictor = PREDICTOR_FLOATINGPOINT;
        l.bigEndian = true;
        l.rowsPerStrip = l.height;
        const QByteArray strip = floatPredictedStrip(l, blocksOf(l));
        QTest::newRow(name) << testsupport::writeTiffRaw(l, 1, [&](int) { return strip; }) << blocksPicture(l);
    };
    byHand("grey 32-bit float, deflate with the floating-point predictor, big-endian",
           floating(PHOTOMETRIC_MINISBLACK, 32, 1, COMPRESSION_ADOBE_DEFLATE));
    byHand("RGB 64-bit float, deflate with the floating-point predictor, big-endian",
           floating(PHOTOMETRIC_RGB, 64, 3, COMPRESSION_ADOBE_DEFLATE));
    byHand("RGB 16-bit float, deflate with the floating-point predictor, big-endian",
           floating(PHOTOMETRIC_RGB, 16, 3, COMPRESSION_ADOBE_DEFLATE));
}

// Floating-point samples scaled from 0-1 and clamped, 12-bit grey scaled
// from 0-4095, at full size and halved.
void TestTiff::floatAndTwelveBit()
{
    QFETCH(QByteArray, file);
    QFETCH(QImage, expected);
    QVERIFY2(!file.isEmpty(), "libtiff did not write the fixture");
    const Decoded full = decode(file);
    QVERIFY2(full.refusal.isEmpty(), qPrintable(full.refusal));
    QVERIFY2(testsupport::firstDifference(full.image, expected).isEmpty(),
             qPrintable(testsupport::firstDifference(full.image, expected)));
    // Exactly half the size, so each output pixel covers one 2 x 2 block of equal samples.
    // Averaging must return the block's own level, and a difference points at rows or columns
    // joined wrongly.
    const QSize half = expected.size() / 2;
    const Decoded halved = decode(file, half);
    const QImage want = testsupport::boxScaled(expected, half);
    QVERIFY2(testsupport::firstDifference(halved.image, want).isEmpty(),
             qPrintable(testsupport::firstDifference(halved.image, want)));
}

// The Orientation tag: the turn the header gives is Qt's, and through the
// loader the picture comes out upright as Qt's reader turns it, from the
// decoder's own rows and from libtiff's conversion.
void TestTiff::orientation_data()
{
    QTest::addColumn<QByteArray>("file");
    TiffLayout direct = rgb8(COMPRESSION_LZW), converted = rgb8();
    // This photometric takes the picture through libtiff's conversion, where the LZW RGB one is
    // decoded by the project's own rows; both must come out with their rows as stored.
    converted.photometric = PHOTOMETRIC_YCBCR;
    converted.rowsPerStrip = 4;
    // The values 1 to 8 are the orientations TIFF defines, and 0 here stands for leaving the tag
    // out.
    for (int o = 0; o <= 8; ++o) {
        direct.orientation = converted.orientation = o;
        const QByteArray tag = o ? "Orientation " + QByteArray::number(o) : QByteArray("no Orientation tag");
        QTest::newRow(("RGB, " + tag).constData()) << fixture(direct);
        QTest::newRow(("YCbCr through libtiff's conversion, " + tag).constData()) << fixture(converted);
    }
    // The tag has to be in the file for withTag to find and overwrite it, so a valid 1 is written
    // first.
    direct.orientation = 1;
    QTest::newRow("RGB, Orientation 9 (none such)") << withTag(fixture(direct), TIFFTAG_ORIENTATION, 9);
}

void TestTiff::orientation()
{
    QFETCH(QByteArray, file);
    QByteArray bytes = file;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "tiff");
    reader.setAutoTransform(true);
    const QImageIOHandler::Transformations turn = reader.transformation();
    const QImage upright = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QVERIFY(!upright.isNull());
    // Compared as integers, so the decoder's turn must use the same bit values as Qt's
    // transformation flags.
    QCOMPARE(int(decode(file).info.turn), int(turn));

    QTemporaryDir dir;
    const QString path = dir.filePath("turned.tif");
    testsupport::writeFile(path, file);
    const auto picture = loadPicture(testsupport::raw(path));
    // Orientations 5 to 8 swap width and height, so the size alone already shows whether the
    // loader applied the turn to what it reports.
    QCOMPARE(picture->size(), upright.size());
    const QImage drawn = picture->render().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(maxDifference(drawn, upright), 0);
}

// What is refused, and why: layouts from the header, at once; damage when
// the draw meets it, never shown with made-up pixels. The loader refuses the
// same at the same step, in the same words.
void TestTiff::refused_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("words");  // a pattern the reason matches
    QTest::addColumn<bool>("atHeader");
    // Differs from the next helper in the last column, which says whether readTiffInfo has to
    // refuse the file or must let it pass and leave the refusal to the draw.
    const auto header = [](const char* name, const QByteArray& file, const char* words) {
        QTest::newRow(name) << file << QString(words) << true;
    };
    const auto draw = [](const char* name, const QByteArray& file, const char* words) {
        QTest::newRow(name) << file << QString(words) << false;
    };
    // The 64 bytes are no strip data of any use, and the file stays tiny whatever size its
    // directory claims. That suits rows where the header has to be refused before a strip is
    // looked at.
    const auto oneChunk
        = [](const TiffLayout& l) { return testsupport::writeTiffRaw(l, 1, [](int) { return QByteArray(64, 'x'); }); };

    // ---- layouts ----
    TiffLayout l = layout(PHOTOMETRIC_RGB, 24, 3);
    l.width = l.height = 4;
    l.sampleFormat = SAMPLEFORMAT_IEEEFP;
    header("RGB of 24-bit floating-point samples", fixture(l), "24-bit floating-point samples");
    l = layout(PHOTOMETRIC_SEPARATED, 32, 4);
    l.width = l.height = 4;
    l.sampleFormat = SAMPLEFORMAT_IEEEFP;
    header("CMYK of floating-point samples", fixture(l), "32-bit CMYK or other inks of floating-point samples");
    l = layout(PHOTOMETRIC_MINISBLACK, 16, 1, COMPRESSION_LZW);
    // The file is written with 16-bit samples and its depth then patched to 12, which yields a
    // combination libtiff's predictor does not write.
    l.predictor = PREDICTOR_HORIZONTAL;
    header("grey of 12-bit samples with the horizontal predictor", withTag(fixture(l), TIFFTAG_BITSPERSAMPLE, 12),
           "12-bit samples with a predictor");
    header("RGB of 12-bit samples", fixture(layout(PHOTOMETRIC_RGB, 12, 3)), "12-bit RGB");
    l = layout(PHOTOMETRIC_MINISBLACK, 16, 1);
    l.sampleFormat = SAMPLEFORMAT_INT;
    header("grey of signed 16-bit samples", fixture(l), "signed samples");
    l = layout(PHOTOMETRIC_MINISBLACK, 32, 1);
    l.width = l.height = 4;
    header("grey of 32-bit samples", fixture(l), "32-bit samples");
    header("CMYK of 16-bit samples", fixture(layout(PHOTOMETRIC_SEPARATED, 16, 4)), "16-bit CMYK");
    l = layout(PHOTOMETRIC_SEPARATED, 8, 4);
    l.inkSet = INKSET_MULTIINK;
    header("inks other than CMYK", fixture(l), "8-bit CMYK or other inks");
    header("RGB of 2-bit samples", fixture(layout(PHOTOMETRIC_RGB, 2, 3)), "2-bit RGB");
    header("compression of an unknown kind", withTag(fixture(rgb8()), TIFFTAG_COMPRESSION, 12345),
           "compression of kind 12345");

    // ---- sizes ----
    l = rgb8();
    // One pixel past the longest side, with a height of 1 so that the number of pixels stays far
    // below its own cap and cannot be the cause.
    l.width = maxTiffSide + 1;
    l.height = 1;
    header("one row 131073 pixels wide, a side over the cap", oneChunk(l), "dimensions too large");
    l = layout(PHOTOMETRIC_MINISBLACK, 8, 1, COMPRESSION_ADOBE_DEFLATE);
    l.width = 16384;
    // 16384 x 16384 is 268435456 pixels, and the budget rows require a picture of that size to be
    // drawn. One more row must be refused, so the two tests together fix the limit from both
    // sides.
    l.height = l.rowsPerStrip = 16385;
    header("16384x16385: one row over the pixel cap", oneChunk(l), "dimensions too large");
    l.height = 16384;
    l.tile = QSize(16384, 16384);
    header("16384x16384 in one tile of 256 MB", oneChunk(l), "tiles are too large");
    l = layout(PHOTOMETRIC_YCBCR, 8, 3, COMPRESSION_LZW);
    // Converted to four bytes a pixel, this strip alone would take 64 MB.
    l.width = l.height = l.rowsPerStrip = 4096;
    header("YCbCr for libtiff's conversion, one strip of 4096x4096", oneChunk(l), "strips are too large");

    // ---- damaged headers ----
    header("not a TIFF: its first directory past the end", QByteArray("II*\0\0\0\0\x10", 8) + QByteArray(64, '\0'),
           "header is damaged");
    const QByteArray lzw = fixture(rgb8(COMPRESSION_LZW));
    header("the file cut in its directory, which libtiff writes last", lzw.left(lzw.size() - 40), "header is damaged");

    // ---- strips and tiles that are not in the file ----
    l = rgb8(COMPRESSION_ADOBE_DEFLATE);
    // One strip holds the whole picture, so the offset patched below is the one value of its tag.
    l.rowsPerStrip = 18;
    const QByteArray deflate = fixture(l);
    header("the one strip placed 10 bytes before the end of the file",
           withTag(deflate, TIFFTAG_STRIPOFFSETS, quint32(deflate.size() - 10)), "stops short");
    // Strips and tiles exclude each other, so the rows per strip are cleared before a tile size is
    // set.
    l.rowsPerStrip = 0;
    l.tile = QSize(16, 16);
    const QByteArray tiled = fixture(l);
    header("the last of four tiles placed 10 bytes before the end of the file",
           withTag(tiled, TIFFTAG_TILEOFFSETS, quint32(tiled.size() - 10), 3), "stops short");
    // Offset 0 is where the file's own header starts, so no tile can lie there and the value can
    // only mean that the tile is absent.
    header("a tile placed on the file's header", withTag(tiled, TIFFTAG_TILEOFFSETS, 0, 2), "missing");
    header("a tile of no bytes", withTag(tiled, TIFFTAG_TILEBYTECOUNTS, 0, 1), "missing");
    l = rgb8();
    l.width = 2000;
    l.height = 100;
    l.rowsPerStrip = 100;
    const QByteArray rows = fixture(l);
    header("an uncompressed strip of 600 KB placed 1000 bytes before the end of the file",
           withTag(rows, TIFFTAG_STRIPOFFSETS, quint32(rows.size() - 1000)), "stops short");

    // ---- damaged data, met by the draw ----
    // (An uncompressed strip whose byte count is short of its rows libtiff
    // takes for a writer's slip, and reads the rows where they would be.)
    for (const std::uint16_t compression : {COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_PACKBITS}) {
        l = rgb8(compression);
        // Strip 0 is the one cut, the default of stripCut, and the strips after it stay whole. The
        // decoder must refuse the picture and not carry on with the next strip.
        l.rowsPerStrip = 6;
        const QByteArray name = "strip data cut to half its bytes, its byte count saying so (compression "
            + QByteArray::number(compression) + ")";
        // zlib tells data that ends from data that is wrong in no words of its own.
        draw(name.constData(), stripCut(l, fixture(l), 0.5),
             compression == COMPRESSION_ADOBE_DEFLATE ? "stops short|damaged" : "stops short");
    }
    l = rgb8(COMPRESSION_LZW);
    l.width = 2000;
    l.height = 1000;
    l.rowsPerStrip = 8;
    draw("2000x1000 in LZW strips of 8 rows, the 60th cut to half, read by several workers",
         stripCut(l, fixture(l), 0.5, 60), "stops short");
    l.rowsPerStrip = 0;
    // 2000 x 1000 needs 32 tiles across and 16 down, 512 in all. Index 100 counts from 0 and lies
    // in row 3, column 4, well inside the picture, with good tiles around it.
    l.tile = QSize(64, 64);
    draw("2000x1000 in 64x64 LZW tiles, the 100th cut to half, read by several workers",
         stripCut(l, fixture(l), 0.5, 100), "stops short");
    l = rgb8(COMPRESSION_JPEG);
    l.photometric = PHOTOMETRIC_YCBCR;
    l.rowsPerStrip = 16;
    draw("JPEG strip cut to 60% (libjpeg warns of its premature end)", stripCut(l, fixture(l), 0.6), "stops short");
    l = rgb8();
    // A strip is 24 x 6 pixels of three bytes, 432 bytes. The row below lowers the last strip's
    // count to 332 while its bytes stay in place, so the decoder has to go by the count and not by
    // what can be read there.
    l.rowsPerStrip = 6;
    draw("the last of three uncompressed strips short of its rows by its byte count, the directory after it",
         withTag(fixture(l), TIFFTAG_STRIPBYTECOUNTS, 24 * 6 * 3 - 100, 2), "stops short");
    for (const std::uint16_t compression : {COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_PACKBITS}) {
        l = rgb8(compression);
        // The same damage as on the small strips above, on strips big enough to be read a piece at
        // a time, where the end of the data is met by other code.
        l.width = l.height = l.rowsPerStrip = 1200;
        const QByteArray name = "one strip of 1200x1200 cut to half its bytes, its byte count saying so (compression "
            + QByteArray::number(compression) + ")";
        draw(name.constData(), stripCut(l, fixture(l), 0.5),
             compression == COMPRESSION_ADOBE_DEFLATE ? "stops short|damaged" : "stops short");
    }
    l = rgb8(COMPRESSION_LZW);
    l.width = l.height = l.rowsPerStrip = 1200;
    QList<QByteArray> big = rawChunks(fixture(l));
    // A hundred bytes hold about 88 codes of 9 bits, so the table has grown to some 345 entries.
    // The 192 set bits contain the code 511, well past that. Replacing as many bytes as are
    // written keeps the strip's length, so the reason must be damage and not a short strip.
    big[0].replace(100, 24, QByteArray(24, '\xff'));
    draw("one LZW strip of 1200x1200, a code past the table near its start",
         testsupport::writeTiffRaw(l, 1, [&](int) { return big[0]; }), "damaged");
    // The length is passed because the first byte is zero and would end the string. The
    // overwritten run from above is still in the strip, so the expected words also show that the
    // start is judged before any code is decoded.
    big[0] = QByteArray("\x00\x01", 2) + big[0].mid(2);
    draw("one LZW strip of 1200x1200 that starts as the old, reversed kind",
         testsupport::writeTiffRaw(l, 1, [&](int) { return big[0]; }), "old kind of LZW");
    for (const std::uint16_t compression : {COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE}) {
        l = rgb8(compression);
        l.width = l.height = l.rowsPerStrip = 64;
        QList<QByteArray> chunks = rawChunks(fixture(l));
        // The bytes are replaced one for one a third of the way in, after good data has already
        // been decoded. The count still agrees with the strip, so the file must be called damaged
        // and not short.
        chunks[0].replace(chunks[0].size() / 3, 24, QByteArray(24, '\xff'));
        const QByteArray name
            = "a run of bytes in the strip data overwritten (compression " + QByteArray::number(compression) + ")";
        draw(name.constData(), testsupport::writeTiffRaw(l, 1, [&](int) { return chunks[0]; }), "damaged");
    }
}

void TestTiff::refused()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, words);
    QFETCH(bool, atHeader);
    QVERIFY2(!file.isEmpty(), "libtiff did not write the fixture");
    const Decoded d = decode(file);
    QVERIFY2(d.image.isNull(), "shown");
    QVERIFY2(d.refusal.contains(QRegularExpression(words)), qPrintable(d.refusal));
    // Checked besides the words, since a header fault found as late as the draw would already have
    // let the picture be announced with a size.
    QCOMPARE(d.refusedAtHeader, atHeader);

    QTemporaryDir dir;
    const QString path = dir.filePath("refused.tif");
    testsupport::writeFile(path, file);
    try {
        const auto picture = loadPicture(testsupport::raw(path));
        // Reached when loading succeeded, which is wrong for a file to be refused from its header.
        // For the others the render that follows has to throw, or the test fails as drawn.
        QVERIFY2(!atHeader, "loaded");
        // Drawn much smaller than most of the fixtures, so that damage is refused in a reduced
        // draw too, where a few bad rows would hardly show.
        picture->render(QSize(64, 48));
        QFAIL("drawn");
    } catch (const InvalidPicture& e) {
        QVERIFY2(QString::fromStdString(e.why()).contains(QRegularExpression(words)), e.what());
    }
}

// Pictures far larger than their files, and large ones in awkward layouts:
// shown or refused as the row says, reading the file no further than once
// (its directory once for each of the decoder's workers), decoding every
// pixel once, and holding no more heap at once than the row allows. The
// picture is drawn to 64 x 48.
void TestTiff::budget_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("refusal");  // a part of the reason; empty when shown
    QTest::addColumn<qint64>("maxRead");
    QTest::addColumn<qint64>("maxHeap");
    const quint64 side = 16384;

    TiffLayout l = rgb8(COMPRESSION_ADOBE_DEFLATE);
    l.width = l.height = l.rowsPerStrip = int(side);
    const QByteArray bomb = zeroBomb(l);
    // The decoded strip would be 768 MB, so a limit of 8 MB rules out holding it, or any large
    // part of it, at once.
    QTest::newRow("16384x16384 RGB in one deflate strip of 780 KB, read a row at a time")
        << bomb << QString() << qint64(bomb.size()) << 8 * MiB;
    const QByteArray cut = stripCut(l, bomb, 0.1);
    QTest::newRow("the same, its strip data cut to a tenth, its byte count saying so")
        << cut << "stops short" << qint64(cut.size()) << 8 * MiB;
    // The strip has 1000 bytes and its count is raised to just under 2 GB. The 4096 bytes allowed
    // and the heap limit show that nothing is read or allocated on the word of that count.
    const QByteArray claims = withTag(testsupport::writeTiffRaw(l, 1, [](int) { return QByteArray(1000, 'x'); }),
                                      TIFFTAG_STRIPBYTECOUNTS, 0x7fffffff);
    QTest::newRow("16384x16384 over 1 KB of strip data whose byte count claims 2 GB: refused from the header")
        << claims << "stops short" << qint64(4096) << 8 * MiB;
    l.rowsPerStrip = 0;
    l.tile = QSize(256, 256);
    const QByteArray tiles = zeroBomb(l);
    QTest::newRow("16384x16384 RGB in 4096 deflate tiles of zeros (1 MB)")
        << tiles << QString() << qint64(tiles.size()) << 8 * MiB;

    l = rgb8(COMPRESSION_LZW);
    l.width = 4000;
    l.height = 3000;
    l.rowsPerStrip = 1;
    // Written once and kept in a variable, because the row needs both the file and its length as
    // the reading limit.
    const QByteArray photo = fixture(l);
    QTest::newRow("RGB 4000x3000 (36 MB as pixels), LZW strips of one row")
        << photo << QString() << qint64(photo.size()) << 4 * MiB;
    l.rowsPerStrip = 3000;
    const QByteArray oneStrip = fixture(l);
    QTest::newRow("RGB 4000x3000, LZW, one strip") << oneStrip << QString() << qint64(oneStrip.size()) << 4 * MiB;
    l.compression = COMPRESSION_NONE;
    l.planar = PLANARCONFIG_SEPARATE;
    const QByteArray planes = fixture(l);
    QTest::newRow("RGB 4000x3000 uncompressed, a strip of 12 MB for each plane: read a row at a time from the file")
        << planes << QString() << qint64(planes.size()) << 4 * MiB;

    // Literal runs of 128 zero bytes: 33.9 MB of PackBits for 5800 x 5800 grey.
    l = layout(PHOTOMETRIC_MINISBLACK, 8, 1, COMPRESSION_PACKBITS);
    // 5800 is not a multiple of 128, so the literal runs below cross the ends of rows: a row takes
    // 45 runs and 40 bytes of the next. The decoder has to keep its place inside a run between two
    // rows.
    l.width = l.height = l.rowsPerStrip = 5800;
    QByteArray run(129, '\0');
    // In PackBits a leading byte n from 0 to 127 announces n + 1 literal bytes, so 127 stands
    // before 128 zeros.
    run[0] = 127;
    // 33640000 pixels make 262812 full runs and leave 64 bytes, written as a last run with 63 in
    // front. Together that is 262812 * 129 + 65 = 33902813 bytes, more than the pixels themselves.
    const QByteArray packed = run.repeated(5800 * 5800 / 128) + QByteArray(1, char(5800 * 5800 % 128 - 1))
        + QByteArray(5800 * 5800 % 128, '\0');
    const QByteArray big = testsupport::writeTiffRaw(l, 1, [&](int) { return packed; });
    QTest::newRow("grey 5800x5800 in one PackBits strip of 33.9 MB")
        << big << QString() << qint64(big.size()) << 4 * MiB;
    l.compression = COMPRESSION_JPEG;
    // The bytes are no JPEG data at all. The expected words speak of the size, so the refusal has
    // to come from the byte count and not from an attempt to decode.
    const QByteArray jpeg = testsupport::writeTiffRaw(l, 1, [&](int) { return packed; });
    QTest::newRow(
        "grey 5800x5800 in one JPEG strip of 33.9 MB, which libtiff would hold whole: refused from the header")
        << jpeg << "more than 32 MB" << qint64(4096) << 4 * MiB;
}

void TestTiff::budget()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, refusal);
    QFETCH(qint64, maxRead);
    QFETCH(qint64, maxHeap);
    QVERIFY2(!file.isEmpty(), "libtiff did not write the fixture");
    const Decoded d = decode(file, QSize(64, 48));
    if (refusal.isEmpty()) {
        QVERIFY2(d.refusal.isEmpty(), qPrintable(d.refusal));
        QCOMPARE(d.image.size(), QSize(64, 48));
        // Equality rules out both pixels left out and pixels decoded twice, for instance where two
        // workers would share a strip.
        QCOMPARE(d.pixels, quint64(d.info.width) * quint64(d.info.height));
    } else {
        QVERIFY2(d.image.isNull(), "shown");
        QVERIFY2(d.refusal.contains(refusal), qPrintable(d.refusal));
    }
    // What one reading of the header costs is measured on the same file, as the directory's lists
    // grow with the number of strips. A refusal here is ignored: the bytes read up to it are what
    // counts.
    const testsupport::CountingSource header(file);
    try {
        readTiffInfo(header);
    } catch (const DecodeError&) {
    }
    // The row's limit covers the strip data read once; five times the header leaves room for
    // readTiffInfo in decode() and for the openings during the draw. This check comes before the
    // skip below, so it also holds where the heap cannot be counted.
    QVERIFY2(qint64(d.bytesRead) <= maxRead + 5 * qint64(header.bytesRead()),
             qPrintable(QStringLiteral("read %1 of the file's %2 bytes").arg(d.bytesRead).arg(file.size())));
    if (!testsupport::HeapMeter::available())
        QSKIP("the heap is not counted under a sanitizer");
    QVERIFY2(d.heap <= maxHeap, qPrintable(QStringLiteral("held %1 MB of heap at once").arg(double(d.heap) / MiB)));
}

namespace {

// A source that says a newer draw is wanted once a number of reads are done.
class Superseding : public testsupport::CountingSource {
public:
    // The counter is held by reference and must outlive the source. The test gives the same
    // counter to the Cancel objects, which is how a read in here reaches the decoder.
    Superseding(const QByteArray& bytes, quint64 after, std::atomic<std::uint64_t>& counter)
        : CountingSource(bytes), after_(after), counter_(counter)
    {
    }
    size_t read(std::uint64_t offset, void* into, size_t n) const override
    {
        // The read under way counts as one more, so the counter goes up before read number after_
        // returns its bytes. Several workers may pass the first test at once; the exchange lets
        // one of them raise the counter, once.
        if (reads() + 1 >= after_ && !done_.exchange(true))
            ++counter_;
        return CountingSource::read(offset, into, n);
    }

private:
    quint64 after_;
    std::atomic<std::uint64_t>& counter_;
    // Mutable because read is const, and atomic because workers may call it at the same time.
    mutable std::atomic<bool> done_{false};
};

}

// A draw superseded while it reads stops at the next row or tile, on every path.
void TestTiff::cancelled_data()
{
    QTest::addColumn<QByteArray>("file");
    TiffLayout l = rgb8(COMPRESSION_LZW);
    l.width = l.height = 200;
    l.rowsPerStrip = 1;
    QTest::newRow("strips of one row") << fixture(l);
    l.rowsPerStrip = 200;
    l.planar = PLANARCONFIG_SEPARATE;
    l.width = l.height = 1300;
    QTest::newRow("a plane's strip of 1.7 MB, read a row at a time") << fixture(l);
    l = rgb8(COMPRESSION_LZW);
    l.width = l.height = 200;
    l.tile = QSize(16, 16);
    QTest::newRow("16x16 tiles") << fixture(l);
    l = rgb8();
    l.photometric = PHOTOMETRIC_YCBCR;
    l.width = l.height = 200;
    l.rowsPerStrip = 2;
    QTest::newRow("YCbCr through libtiff's conversion, strips of two rows") << fixture(l);
    l = rgb8(COMPRESSION_LZW);
    l.width = 1200;
    l.height = 1000;
    l.rowsPerStrip = 8;
    QTest::newRow("1200x1000 in LZW strips of 8 rows, read by several workers") << fixture(l);
    l.rowsPerStrip = 0;
    l.tile = QSize(64, 64);
    QTest::newRow("1200x1000 in 64x64 LZW tiles, read by several workers") << fixture(l);
}

void TestTiff::cancelled()
{
    QFETCH(QByteArray, file);
    const TiffInfo info = readTiffInfo(testsupport::CountingSource(file));
    quint64 directoryReads = 0;
    {
        // Counts how many reads the header alone takes, on a source of its own so that the one
        // under test starts from zero.
        const testsupport::CountingSource header(file);
        readTiffInfo(header);
        directoryReads = header.reads();
    }
    std::atomic<std::uint64_t> counter{0};
    // The draw reads the header again on this source, so three reads further on it is past the
    // directory and at the picture's data, where the rows and tiles are the places to stop.
    const Superseding src(file, directoryReads + 3, counter);
    // The draw bears the number 0 and the counter starts at 0, so it is current until the source
    // raises the counter to 1.
    BoxScaler scaler(info.width, info.height, QSize(50, 50), Cancel(counter, 0));
    QVERIFY_THROWS_EXCEPTION(Cancelled, decodeTiff(src, scaler, Cancel(counter, 0)));
    // Shows that the threshold was reached and the counter raised once, so the exception came from
    // the superseding.
    QCOMPARE(counter.load(), std::uint64_t(1));
    // Fewer pixels than the picture has proves that the draw broke off and did not finish first
    // and throw afterwards.
    QVERIFY(scaler.pixelsAdded() < quint64(info.width) * quint64(info.height));
}

// The library's complaints about one file reach that file's decode only,
// while another decodes beside it: nothing of them is kept process-wide.
void TestTiff::concurrentDecodesKeepTheirOwnComplaints()
{
    TiffLayout l = rgb8(COMPRESSION_LZW);
    l.rowsPerStrip = 6;
    // Both files share size and layout, so a complaint that strayed from one decode to the other
    // would turn a good result into a refusal or spoil the damaged one's words.
    const QByteArray good = fixture(l), damaged = stripCut(l, good, 0.5);
    const QImage want = decode(good).image;
    QVERIFY(!want.isNull());
    std::atomic<int> wrongGood{0}, wrongDamaged{0};
    // The threads count wrong results and leave the checks to the main thread, as QCOMPARE would
    // merely return from the lambda. 300 rounds on each side give the two decodes many chances to
    // overlap.
    std::thread a([&] {
        for (int i = 0; i < 300; ++i)
            wrongDamaged += decode(damaged).refusal.contains("stops short") ? 0 : 1;
    });
    std::thread b([&] {
        for (int i = 0; i < 300; ++i) {
            const Decoded d = decode(good);
            wrongGood += d.refusal.isEmpty() && d.image == want ? 0 : 1;
        }
    });
    // Joined before the counters are read, and before the files and counters the lambdas refer to
    // go out of scope.
    a.join();
    b.join();
    QCOMPARE(wrongDamaged.load(), 0);
    QCOMPARE(wrongGood.load(), 0);
}

namespace {

// A file rewritten in place while it is drawn: the first `unchanged` readers
// of its header (the loader's, the drawing thread's) read `before`, and from
// the next one on, as a worker opens the file again, every read gets `after`.
class RewrittenSource final : public ByteSource {
public:
    RewrittenSource(QByteArray before, QByteArray after, int unchanged)
        : before_(std::move(before)), after_(std::move(after)), unchanged_(unchanged)
    {
    }
    // Follows the current contents, so after the switch the length changes together with the
    // bytes.
    std::uint64_t size() const override { return std::uint64_t(now().size()); }
    size_t read(std::uint64_t offset, void* into, size_t n) const override
    {
        // A read at offset 0 is taken for a new reader opening the file. With unchanged_ at 2,
        // readers number 0 and 1 pass and the third one switches, before its own bytes are copied.
        // The switch is never undone.
        if (offset == 0 && headerReads_++ >= unchanged_)
            rewritten_ = true;
        // Taken once, so the length check and the copy use the same array even if another worker
        // switches the contents in between.
        const QByteArray& bytes = now();
        // A read from beyond the end returns nothing, which also keeps the subtraction below from
        // going negative. A shorter new file makes this likely for readers still working from the
        // old directory.
        if (offset >= std::uint64_t(bytes.size()))
            return 0;
        n = std::min<size_t>(n, size_t(bytes.size() - qsizetype(offset)));
        std::memcpy(into, bytes.constData() + offset, n);
        return n;
    }
    bool rewritten() const { return rewritten_; }

private:
    const QByteArray& now() const { return rewritten_ ? after_ : before_; }
    QByteArray before_, after_;
    int unchanged_;
    mutable std::atomic<int> headerReads_{0};
    mutable std::atomic<bool> rewritten_{false};
};

}

// The workers open the file again: one rewritten between an RGBA and a grey
// picture of the same size must be refused, never read with the first's
// layout into buffers sized for the second's (or the other way round).
void TestTiff::rewrittenWhileDrawn_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    const auto sized = [](TiffLayout l, bool tiled) {
        l.width = l.height = 1100;  // large enough to be shared out among workers
        if (tiled)
            l.tile = {64, 64};
        else
            l.rowsPerStrip = 16;
        return fixture(l);
    };
    // Uncompressed, so that the new bytes read on the first handle decode as well as the old.
    const TiffLayout rgba = layout(PHOTOMETRIC_RGB, 8, 4);
    // An RGBA tile of 64 x 64 takes 16384 bytes and a grey one 4096, so one layout's data would
    // overrun a buffer made for the other's. Both directions are tried, as the mismatch differs:
    // too many bytes one way, too few the other.
    const TiffLayout grey = layout(PHOTOMETRIC_MINISBLACK, 8, 1);
    QTest::newRow("tiles, RGBA to grey") << sized(rgba, true) << sized(grey, true);
    QTest::newRow("tiles, grey to RGBA") << sized(grey, true) << sized(rgba, true);
    QTest::newRow("strips, RGBA to grey") << sized(rgba, false) << sized(grey, false);
    QTest::newRow("strips, grey to RGBA") << sized(grey, false) << sized(rgba, false);
}

void TestTiff::rewrittenWhileDrawn()
{
    if (std::thread::hardware_concurrency() < 2)
        QSKIP("one core: the picture is read by one worker, on one handle");
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QVERIFY(!before.isEmpty() && !after.isEmpty());
    // The two readers let through are readTiffInfo below and the first opening by decodeTiff. The
    // next opening, by a worker, sees the new file.
    const RewrittenSource src(before, after, 2);
    const TiffInfo info = readTiffInfo(src);
    BoxScaler scaler(info.width, info.height, QSize(185, 249));
    QString refusal;
    try {
        decodeTiff(src, scaler);
    } catch (const DecodeError& e) {
        refusal = QString::fromStdString(e.why);
    }
    // Checked before the refusal, since a refusal without the switch would have another cause and
    // prove nothing about a changed file.
    QVERIFY2(src.rewritten(), "no worker opened the file again");
    // The worker that opens it again says so; one already reading on the
    // first handle may find the new bytes cut short first. Drawn, it would
    // have read one layout's rows with the other's.
    QVERIFY2(!refusal.isEmpty(), "drawn from a file that changed while it was drawn");
}

// Runs on a core application without a window system, which is enough for decoding and drawing
// into images.
QTEST_GUILESS_MAIN(TestTiff)
#include "tst_tiff.moc"
