// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// The WebP decoder: libwebp decodes and scales the first frame itself, fed a
// piece at a time, and what it would hold whole past the budget is refused
// from the header. Fixtures are written here with libwebp's encoder, Qt's
// writer, and by hand for the RIFF layouts neither writes.
#include "imaging/boxscaler.h"
#include "imaging/picture.h"
#include "imaging/webp.h"
#include "runtime/runtime.h"
#include "tests/support/compare.h"
#include "tests/support/countingsource.h"
#include "tests/support/drawpeak.h"
#include "tests/support/drawtarget.h"
#include "tests/support/files.h"
#include "tests/support/photo.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include <webp/decode.h>
#include <webp/encode.h>

using namespace imaging;
using testsupport::boxScaled;
using testsupport::maxDifference;
using testsupport::CountingSource;

namespace {

// ---- pictures ----

QImage picture(int w, int h, bool alpha) { return testsupport::photo(w, h, alpha); }

// Plain colour blocks of `block` pixels from the top left corner, half
// transparent on a checkerboard where `alpha`: inside a block every scaler
// gives its colour.
QImage blocks(int w, int h, int block, bool alpha)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int bx = x / block, by = y / block;
            line[x] = qRgba(40 + bx * 37 % 180, 30 + by * 53 % 190, 200 - (bx + by) * 29 % 160,
                            alpha && (bx + by) % 2 ? 128 : 255);
        }
    }
    return img;
}

// ---- writing WebP ----

struct Encoding {
    bool lossless = false;
    int quality = 80;
    int alphaCompression = 1;  // 0: the transparency stored raw
    int partitions = 0;        // log2 of the token partitions
};

QByteArray encode(const QImage& image, Encoding e = {})
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    WebPConfig config;
    WebPPicture pic;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&pic))
        return {};
    config.lossless = e.lossless;
    config.quality = float(e.quality);
    config.alpha_compression = e.alphaCompression;
    config.partitions = e.partitions;
    config.method = e.lossless ? 0 : 2;
    pic.width = argb.width();
    pic.height = argb.height();
    pic.use_argb = e.lossless;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &writer;
    QByteArray out;
    if (WebPPictureImportBGRA(&pic, argb.constBits(), int(argb.bytesPerLine())) && WebPEncode(&config, &pic))
        out = QByteArray(reinterpret_cast<const char*>(writer.mem), qsizetype(writer.size));
    WebPPictureFree(&pic);
    WebPMemoryWriterClear(&writer);
    return out;
}

QByteArray qtWrite(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "webp");
    writer.setQuality(quality);
    return writer.write(image) ? bytes : QByteArray();
}

QByteArray le(quint32 v, int bytes)
{
    QByteArray b;
    for (int i = 0; i < bytes; ++i)
        b += char(v >> (8 * i) & 0xff);
    return b;
}

quint32 le32At(const QByteArray& b, qsizetype at)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | quint8(b[at + i]);
    return v;
}

QByteArray chunk(const char* tag, const QByteArray& data)
{
    QByteArray c = QByteArray(tag, 4) + le(quint32(data.size()), 4) + data;
    if (data.size() & 1)
        c += '\0';
    return c;
}

QByteArray riff(const QByteArray& body) { return "RIFF" + le(quint32(4 + body.size()), 4) + "WEBP" + body; }

struct ChunkAt {
    QByteArray tag;
    qsizetype at = 0;  // its header
    quint32 size = 0;
};

std::vector<ChunkAt> chunks(const QByteArray& file)
{
    std::vector<ChunkAt> out;
    for (qsizetype at = 12; at + 8 <= file.size();) {
        const quint32 size = le32At(file, at + 4);
        out.push_back({file.mid(at, 4), at, size});
        at += 8 + size + (size & 1);
    }
    return out;
}

// A still file's frame: its transparency chunk, if any, and its bitstream chunk.
QByteArray frameChunks(const QByteArray& still)
{
    QByteArray out;
    for (const ChunkAt& c : chunks(still))
        if (c.tag == "ALPH" || c.tag == "VP8 " || c.tag == "VP8L")
            out += still.mid(c.at, 8 + c.size + (c.size & 1));
    return out;
}

constexpr int flagAnimation = 0x02, flagAlpha = 0x10;

QByteArray vp8x(int flags, QSize canvas)
{
    return chunk("VP8X",
                 char(flags) + QByteArray(3, '\0') + le(quint32(canvas.width() - 1), 3)
                     + le(quint32(canvas.height() - 1), 3));
}

struct Frame {
    QRect rect;
    QByteArray chunks;
};

QByteArray animation(QSize canvas, bool alpha, const std::vector<Frame>& frames)
{
    QByteArray body = vp8x(flagAnimation | (alpha ? flagAlpha : 0), canvas) + chunk("ANIM", le(0, 4) + le(0, 2));
    for (const Frame& f : frames)
        body += chunk("ANMF",
                      le(quint32(f.rect.x() / 2), 3) + le(quint32(f.rect.y() / 2), 3)
                          + le(quint32(f.rect.width() - 1), 3) + le(quint32(f.rect.height() - 1), 3) + le(100, 3)
                          + char(0) + f.chunks);
    return riff(body);
}

// A lossless bitstream whose every pixel takes no bits: five prefix codes of
// one symbol each, so that a header of a few bytes claims any size at all.
QByteArray flatLossless(int w, int h, bool alphaBit = true, int alpha = 255)
{
    QByteArray bytes;
    int used = 0;
    const auto put = [&](quint32 v, int n) {
        for (int i = 0; i < n; ++i) {
            if (used == 0)
                bytes += '\0';
            bytes.back() = char(quint8(bytes.back()) | (v >> i & 1) << used);
            used = (used + 1) % 8;
        }
    };
    put(0x2f, 8);
    put(quint32(w - 1), 14);
    put(quint32(h - 1), 14);
    put(alphaBit, 1);
    put(0, 3);
    put(0, 3);  // no transform, no colour cache, no meta codes
    const auto oneSymbol = [&](int symbol) {
        put(1, 1);  // a simple code
        put(0, 1);  // of one symbol
        put(1, 1);  // of 8 bits
        put(quint32(symbol), 8);
    };
    for (const int symbol : {0, 200, 40, alpha, 0})  // green, red, blue, alpha, distance
        oneSymbol(symbol);
    bytes += QByteArray(8, '\0');
    return riff(chunk("VP8L", bytes));
}

// The file with the data of its first chunk of tag `tag` cut to `keep` bytes,
// the chunks after it kept, and the chunk's and the RIFF's sizes made to
// match: cut short where only the bitstream can tell.
QByteArray cutInside(const QByteArray& file, const char* tag, quint32 keep)
{
    for (const ChunkAt& c : chunks(file))
        if (c.tag == tag) {
            QByteArray out
                = file.left(c.at + 8 + keep) + QByteArray(keep & 1, '\0') + file.mid(c.at + 8 + c.size + (c.size & 1));
            out.replace(c.at + 4, 4, le(keep, 4));
            out.replace(4, 4, le(quint32(out.size() - 8), 4));
            return out;
        }
    return {};
}

qsizetype offsetOf(const QByteArray& file, const char* tag)
{
    for (const ChunkAt& c : chunks(file))
        if (c.tag == tag)
            return c.at;
    return -1;
}

// A lossy file (simple or extended) whose bitstream header claims w x h.
QByteArray claiming(QByteArray file, int w, int h)
{
    const qsizetype vp8 = offsetOf(file, "VP8 ") + 8;
    file.replace(vp8 + 6, 2, le(quint32(w), 2));
    file.replace(vp8 + 8, 2, le(quint32(h), 2));
    if (const qsizetype x = offsetOf(file, "VP8X"); x >= 0) {
        file.replace(x + 12, 3, le(quint32(w - 1), 3));
        file.replace(x + 15, 3, le(quint32(h - 1), 3));
    }
    return file;
}

// ---- decoding ----

struct Decoded {
    QImage image;
    QString refusal;
    quint64 bytesRead = 0, reads = 0, bytesRequested = 0;
};

// Our decode at `target` (the whole picture when not given).
Decoded decode(const QByteArray& file, QSize target = {})
{
    const CountingSource src(file);
    Decoded d;
    try {
        const WebpInfo info = readWebpInfo(src);
        d.image = testsupport::drawnWebp(src, target.isValid() ? target : QSize(info.width, info.height));
    } catch (const DecodeError& e) {
        d.refusal = QString::fromStdString(e.why);
    }
    d.bytesRead = src.bytesRead();
    d.reads = src.reads();
    d.bytesRequested = src.bytesRequested();
    return d;
}

// The largest difference between two draws of a picture of `source` size made
// of `block`-pixel blocks, over the target pixels whose source pixels lie
// `margin` pixels or more inside one block: there neither the scaler's
// weights nor a lossy coder's edges count.
int maxDifferenceInsideBlocks(const QImage& got, const QImage& want, QSize source, int block, int margin)
{
    if (got.size() != want.size())
        return -1;
    const auto inside = [&](int t, int targetSide, int sourceSide) {
        const int from = int(std::int64_t(t) * sourceSide / targetSide) - margin;
        const int to = int((std::int64_t(t) + 1) * sourceSide / targetSide) + margin;
        return from >= 0 && to < sourceSide && from / block == to / block;
    };
    int worst = 0, compared = 0;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            if (inside(x, got.width(), source.width()) && inside(y, got.height(), source.height())) {
                ++compared;
                const QRgb p = got.pixel(x, y), q = want.pixel(x, y);
                for (int shift = 0; shift < 32; shift += 8)
                    worst = std::max(worst, std::abs(int(p >> shift & 0xff) - int(q >> shift & 0xff)));
            }
    return compared > got.width() * got.height() / 4 ? worst : -1;
}

// libwebp's own decode of the whole file at once, scaled by it to `size`.
QImage libwebpScaled(const QByteArray& file, QSize size, bool alpha)
{
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    WebPDecoderConfig config;
    WebPInitDecoderConfig(&config);
    config.output.colorspace = alpha ? MODE_bgrA : MODE_BGRA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out.bits();
    config.output.u.RGBA.stride = int(out.bytesPerLine());
    config.output.u.RGBA.size = size_t(out.sizeInBytes());
    config.options.use_scaling = 1;
    config.options.scaled_width = size.width();
    config.options.scaled_height = size.height();
    const auto* data = reinterpret_cast<const std::uint8_t*>(file.constData());
    return WebPDecode(data, size_t(file.size()), &config) == VP8_STATUS_OK ? out : QImage();
}

// The large fixtures, made once: lossless and lossy with transparency, at the
// sizes of a 5K screen and of a 6028 x 3391 shot.
const QByteArray& losslessGrainy5k()
{
    static const QByteArray file = encode(testsupport::grainy(5120, 2880, 3), {.lossless = true});
    return file;
}

QImage qtRead(const QByteArray& file)
{
    return QImage::fromData(file, "webp").convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}

class TestWebp : public QObject {
    Q_OBJECT

private slots:
    void agreesWithQt_data();
    void agreesWithQt();
    void reducedAgreesWithQt_data();
    void reducedAgreesWithQt();
    void budget_data();
    void budget();
    void largePicturesShown_data();
    void largePicturesShown();
    void losslessDataLetGoIsNotReadAgain();
    void peakMemory_data();
    void peakMemory();
    void supersededDrawStopsBetweenPieces();
    void drawsOnThreadsAtOnce();
    void canvasAroundAnOpaqueFirstFrameIsTransparent();
    void loaderRefusesWhatWeRefuse();
};

// At full size, against Qt's reader: pixel for pixel where both give the
// library's unpremultiplied output, within a level where Qt premultiplies
// what libwebp premultiplies for us (they round apart).
void TestWebp::agreesWithQt_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("tolerance");
    const QImage opaque = picture(120, 90, false), clear = picture(120, 90, true);
    QTest::newRow("lossy, Qt's writer") << qtWrite(opaque, 75) << 0;
    QTest::newRow("lossy with alpha (VP8X, ALPH), Qt's writer") << qtWrite(clear, 75) << 1;
    QTest::newRow("lossless with alpha, Qt's writer") << qtWrite(clear, 100) << 1;
    QTest::newRow("lossless, opaque") << encode(opaque, {.lossless = true}) << 0;
    QTest::newRow("lossy, eight token partitions") << encode(opaque, {.partitions = 3}) << 0;
    QTest::newRow("lossy, alpha stored raw") << encode(clear, {.alphaCompression = 0}) << 1;
    QImage tagged = opaque;
    tagged.setColorSpace(QColorSpace::SRgb);
    QTest::newRow("lossy after an ICC profile (VP8X, ICCP)") << qtWrite(tagged, 75) << 0;
    QTest::newRow("lossy, odd sides 17 x 5") << encode(picture(17, 5, false)) << 0;
    QTest::newRow("lossless, 1 x 1") << encode(picture(1, 1, false), {.lossless = true}) << 0;
    QTest::newRow("lossy, 1 x 1") << encode(picture(1, 1, false)) << 0;
    QTest::newRow("lossless, half transparent, flagged") << flatLossless(64, 48, true, 128) << 1;
    QTest::newRow("lossless, half transparent but not flagged: opaque") << flatLossless(64, 48, false, 128) << 0;
    const QByteArray lossless = encode(clear, {.lossless = true}), lossy = encode(clear);
    QTest::newRow("animation, lossless first frame over the canvas")
        << animation({120, 90}, true, {{{0, 0, 120, 90}, frameChunks(lossless)}, {{0, 0, 120, 90}, frameChunks(lossy)}})
        << 1;
    QTest::newRow("animation, lossy first frame with alpha over the canvas")
        << animation({120, 90}, true, {{{0, 0, 120, 90}, frameChunks(lossy)}}) << 1;
    const QByteArray small = encode(picture(50, 30, true), {.lossless = true});
    QTest::newRow("animation, first frame at (20, 10) on a transparent canvas")
        << animation({120, 90}, true, {{{20, 10, 50, 30}, frameChunks(small)}}) << 1;
    QTest::newRow("animation, first frame in the bottom right corner")
        << animation({120, 90}, true, {{{70, 60, 50, 30}, frameChunks(small)}}) << 1;
}

void TestWebp::agreesWithQt()
{
    QFETCH(QByteArray, file);
    QFETCH(int, tolerance);
    QVERIFY(!file.isEmpty());
    const QImage qt = qtRead(file);
    QVERIFY(!qt.isNull());
    const Decoded d = decode(file);
    QVERIFY2(d.refusal.isEmpty(), qPrintable(d.refusal));
    QCOMPARE(d.image.size(), qt.size());
    const int off = maxDifference(d.image, qt);
    QVERIFY2(off <= tolerance, qPrintable(QString("%1 levels apart").arg(off)));
}

// Reduced, against the exact area average of Qt's whole read. libwebp's
// rescaler averages areas too, but scales a lossy picture in YUV before it
// turns it to RGB, and its colours before its transparency multiplies them in:
// they part by a few levels on single pixels, well within one on average.
void TestWebp::reducedAgreesWithQt_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<int>("tolerance");
    const QImage opaque = picture(2000, 1500, false), clear = picture(2000, 1500, true);
    const QByteArray lossy = encode(opaque), lossyAlpha = encode(clear), lossless = encode(clear, {.lossless = true});
    // The largest differences measured: 3, 3 and 2 levels at 185 x 249; 5, 4
    // and 2 at 370 x 498; 4, 5 and 2 at 1999 x 1499.
    for (const auto& [target, tolerance] :
         {std::pair{QSize(185, 249), 4}, {QSize(370, 498), 6}, {QSize(1999, 1499), 6}}) {
        const QString to = QString(" to %1x%2").arg(target.width()).arg(target.height());
        QTest::newRow(qPrintable("lossy" + to)) << lossy << target << tolerance;
        QTest::newRow(qPrintable("lossy with alpha" + to)) << lossyAlpha << target << tolerance;
        QTest::newRow(qPrintable("lossless with alpha" + to)) << lossless << target << tolerance;
    }
    // Measured 4 and 4: the frame's edges fall inside target pixels.
    const QByteArray small = encode(picture(700, 500, true), {.lossless = true});
    QTest::newRow("animation, first frame at (300, 200), to 185x249")
        << animation({2000, 1500}, true, {{{300, 200, 700, 500}, frameChunks(small)}}) << QSize(185, 249) << 6;
    QTest::newRow("animation, first frame at (302, 202), to 185x249")
        << animation({2000, 1500}, true, {{{302, 202, 700, 500}, frameChunks(small)}}) << QSize(185, 249) << 6;
}

void TestWebp::reducedAgreesWithQt()
{
    QFETCH(QByteArray, file);
    QFETCH(QSize, target);
    QFETCH(int, tolerance);
    QVERIFY(!file.isEmpty());
    const QImage qt = qtRead(file);
    QVERIFY(!qt.isNull());
    const Decoded d = decode(file, target);
    QVERIFY2(d.refusal.isEmpty(), qPrintable(d.refusal));
    QCOMPARE(d.image.size(), target);
    const QImage want = boxScaled(qt, target);
    const int off = maxDifference(d.image, want);
    QVERIFY2(off <= tolerance, qPrintable(QString("%1 levels apart").arg(off)));
    const double mean = testsupport::meanDifference(d.image, want);
    QVERIFY2(mean <= 1, qPrintable(QString("%1 levels apart on average").arg(mean)));
}

// Each case: shown or refused (and why), and how far the decoder read before
// it knew (-1 where the read is not what is bounded).
void TestWebp::budget_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("refusal");  // a part of the reason; empty when shown
    QTest::addColumn<qint64>("maxRead");
    const qint64 none = -1, header = 96;  // the chunk headers and bitstream headers
    const QByteArray metadata = chunk("EXIF", QByteArray(1 << 20, 'x'));

    // libwebp holds a lossless picture whole as 32-bit pixels.
    QTest::newRow("lossless 16383 x 16383 in 42 bytes (1 GB of pixels)")
        << flatLossless(16383, 16383) << "a lossless WebP of 16383 x 16383 needs 1024 MB to decode" << header;
    const QByteArray bomb = flatLossless(16383, 16383);
    QTest::newRow("the same, then 1 MB of metadata")
        << riff(bomb.mid(12) + metadata) << "needs 1024 MB to decode, more than this program allows" << header;
    QTest::newRow("lossless 5800 x 5800 (129 MB of pixels)")
        << flatLossless(5800, 5800) << "a lossless WebP of 5800 x 5800 needs 129 MB to decode" << header;
    QTest::newRow("lossless 5700 x 5700 (124 MB of pixels)") << flatLossless(5700, 5700) << QString() << none;

    // And a lossy picture's transparency as a byte a pixel, with up to 4 more
    // while that plane is decoded where it is coded losslessly.
    const QImage clear = picture(120, 90, true);
    const QByteArray lossyAlpha = encode(clear), rawAlpha = encode(clear, {.alphaCompression = 0});
    QTest::newRow("lossy, coded alpha, claiming 5200 x 5200 (129 MB)")
        << claiming(lossyAlpha, 5200, 5200) << "a WebP with transparency of 5200 x 5200 needs 129 MB to decode"
        << header;
    QTest::newRow("lossy, coded alpha, claiming 5000 x 5000 (120 MB), its data too short")
        << claiming(lossyAlpha, 5000, 5000) << "damaged" << none;
    // Raw, a byte a pixel: within the cap up to the largest picture shown.
    QTest::newRow("lossy, raw alpha, claiming 8000 x 6000 (46 MB), its data too short")
        << claiming(rawAlpha, 8000, 6000) << "damaged" << none;
    // Without transparency only a few rows are held, whatever the size.
    const QByteArray lossy = encode(picture(120, 90, false));
    QTest::newRow("lossy claiming 16383 x 16383, its data too short")
        << claiming(lossy, 16383, 16383) << "damaged" << none;
    QTest::newRow("extended, canvas 16777216 x 16777216")
        << riff(vp8x(0, {1 << 24, 1 << 24}) + frameChunks(lossy)) << "dimensions too large" << header;

    // Cut short: the RIFF header tells, or else the decoder is left waiting.
    const QByteArray lossless = encode(clear, {.lossless = true});
    QTest::newRow("lossy cut in half") << lossy.left(lossy.size() / 2) << "ends too soon" << header;
    QTest::newRow("lossy cut in half, its sizes made to match")
        << cutInside(lossy, "VP8 ", quint32(lossy.size() / 2)) << "stops short" << none;
    // Where all the data its chunk claims is in, libwebp calls it damaged.
    QTest::newRow("lossless cut in half, its sizes made to match")
        << cutInside(lossless, "VP8L", quint32(lossless.size() / 2)) << "damaged" << none;
    QTest::newRow("lossy with alpha, its VP8 chunk cut in half, sizes made to match")
        << cutInside(lossyAlpha, "VP8 ", le32At(lossyAlpha, offsetOf(lossyAlpha, "VP8 ") + 4) / 2) << "stops short"
        << none;
    QTest::newRow("lossy with alpha, its alpha chunk cut in half, sizes made to match")
        << cutInside(lossyAlpha, "ALPH", le32At(lossyAlpha, offsetOf(lossyAlpha, "ALPH") + 4) / 2) << "damaged" << none;

    // Damaged.
    QByteArray garbled = lossless;
    for (qsizetype i = 25; i < 40; ++i)
        garbled[i] = char(0xff);
    QTest::newRow("lossless, its codes garbled") << garbled << "damaged" << none;
    QByteArray startCode = lossy;
    startCode[offsetOf(lossy, "VP8 ") + 8 + 3] = 0;
    QTest::newRow("lossy, no start code") << startCode << "damaged" << header;
    QByteArray version = lossless;
    version[offsetOf(lossless, "VP8L") + 8 + 4] = char(version[offsetOf(lossless, "VP8L") + 8 + 4] | 0x20);
    QTest::newRow("lossless, version 1") << version << "damaged" << header;
    QTest::newRow("extended, canvas larger than its picture")
        << riff(vp8x(0, {121, 90}) + frameChunks(lossy)) << "does not match" << header;
    QTest::newRow("extended, no picture") << riff(vp8x(0, {120, 90}) + metadata) << "no picture" << none;
    QTest::newRow("extended, an alpha chunk beside a lossless picture")
        << riff(vp8x(flagAlpha, {120, 90})
                + frameChunks(lossyAlpha).left(offsetOf(lossyAlpha, "VP8 ") - offsetOf(lossyAlpha, "ALPH"))
                + frameChunks(lossless))
        << "separate alpha" << none;
    QTest::newRow("animation, first frame past the canvas")
        << animation({120, 90}, false, {{{2, 0, 120, 90}, frameChunks(lossy)}}) << "outside" << none;
    QTest::newRow("animation, first frame's size not its picture's")
        << animation({120, 90}, false, {{{0, 0, 100, 90}, frameChunks(lossy)}}) << "does not match" << none;
    QTest::newRow("animation with no frame") << animation({120, 90}, false, {}) << "no frame" << none;
    QTest::newRow("a chunk running past the end of the RIFF")
        << lossy.left(lossy.size() - 2).replace(4, 4, le(quint32(lossy.size() - 10), 4)) << "runs past" << header;
    // Each chunk before the picture costs a read of its header.
    QTest::newRow("extended, 10000 empty chunks before the picture")
        << riff(vp8x(0, {120, 90}) + chunk("XYZW", {}).repeated(10000) + frameChunks(lossy)) << "more chunks"
        << 8 * 1000 + header;
    QTest::newRow("first chunk neither a picture nor VP8X")
        << riff(metadata + frameChunks(lossy)) << "layout" << header;
}

void TestWebp::budget()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, refusal);
    QFETCH(qint64, maxRead);
    QVERIFY(file.size() > 12);
    const Decoded d = decode(file, QSize(185, 249));
    if (refusal.isEmpty()) {
        QVERIFY2(d.refusal.isEmpty(), qPrintable(d.refusal));
        QVERIFY(!d.image.isNull());
    } else {
        QVERIFY2(d.image.isNull(), "shown");
        QVERIFY2(d.refusal.contains(refusal), qPrintable(d.refusal));
    }
    if (maxRead >= 0)
        QVERIFY2(qint64(d.bytesRead) <= maxRead,
                 qPrintable(QString("read %1 of %2").arg(d.bytesRead).arg(file.size())));
    // Pieces of at most 1 MB, whatever the file claims.
    QVERIFY(d.bytesRequested <= d.reads * quint64(webpPieceBytes) * 16);
}

// The resident size a load and draw at 185 x 249 takes over idle, in a child
// process of its own (drawpeak.cpp), for the largest pictures of each kind
// that are shown and for a bomb: within 64 MB, but for what libwebp holds
// whole (WebpInfo::heldBytes) where that is more, with 4 MB besides.
void TestWebp::peakMemory_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("shown");
    QTest::newRow("lossy 8000 x 6000") << encode(picture(8000, 6000, false), {.quality = 50}) << true;
    QTest::newRow("lossy with coded alpha 5120 x 2880") << encode(picture(5120, 2880, true)) << true;
    QTest::newRow("lossless 5120 x 2880 in 26 MB, the data read let go") << losslessGrainy5k() << true;
    QTest::newRow("lossless 6028 x 3391") << encode(picture(6028, 3391, true), {.lossless = true}) << true;
    QTest::newRow("lossless 16383 x 16383 in 42 bytes") << flatLossless(16383, 16383) << false;
}

void TestWebp::peakMemory()
{
#if defined(__SANITIZE_THREAD__)
    QSKIP("ThreadSanitizer's shadow memory grows with every byte the draw touches");
#endif
    QFETCH(QByteArray, file);
    QFETCH(bool, shown);
    QVERIFY(!file.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath("picture.webp");
    testsupport::writeFile(path, file);
    if (QTest::currentTestFailed())
        return;
    qint64 limitKb = 64 * 1024;
    if (shown)
        limitKb = std::max<qint64>(
            limitKb, readWebpInfo(MemorySource(file.constData(), size_t(file.size()))).heldBytes / 1024 + 4 * 1024);
    limitKb = testsupport::withSanitizerRoom(limitKb);
    const testsupport::DrawPeak peak = testsupport::measureDrawPeak(DRAW_PEAK, path);
    QVERIFY2(peak.error.isEmpty(), qPrintable(peak.error));
    QCOMPARE(peak.shown, shown);
    const qint64 peakKb = peak.kb;
    qInfo("%lld KB over idle, allowed %lld", peakKb, limitKb);
    QVERIFY2(peakKb < limitKb, qPrintable(QString("%1 KB over idle, more than %2").arg(peakKb).arg(limitKb)));
}

// The pictures users found refused, shown: drawn as the box filter draws
// their blocks, within a few levels where the coding is lossy.
void TestWebp::largePicturesShown_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("margin");  // source pixels a block's edge may blur
    QTest::addColumn<int>("tolerance");
    const QImage screen = blocks(5120, 2880, 256, true), shot = blocks(6028, 3391, 256, true);
    QTest::newRow("lossless 5120 x 2880") << screen << encode(screen, {.lossless = true}) << 1 << 1;
    QTest::newRow("lossless 6028 x 3391") << shot << encode(shot, {.lossless = true}) << 1 << 1;
    QTest::newRow("lossy with alpha 5120 x 2880") << screen << encode(screen, {.quality = 90}) << 8 << 4;
}

void TestWebp::largePicturesShown()
{
    QFETCH(QImage, image);
    QFETCH(QByteArray, file);
    QFETCH(int, margin);
    QFETCH(int, tolerance);
    QVERIFY(!file.isEmpty());
    const Decoded d = decode(file, {185, 249});
    QVERIFY2(d.refusal.isEmpty(), qPrintable(d.refusal));
    const QImage want = boxScaled(image, d.image.size());
    const int off = maxDifferenceInsideBlocks(d.image, want, image.size(), 256, margin);
    QVERIFY2(off >= 0 && off <= tolerance, qPrintable(QString("%1 levels apart").arg(off)));
}

// The coded data a lossless decoder has gone past reads as zeros once let go:
// the draw is libwebp's own of the whole file, to the pixel.
void TestWebp::losslessDataLetGoIsNotReadAgain()
{
    const QByteArray& file = losslessGrainy5k();
    QVERIFY(file.size() > 16 << 20);
    const Decoded d = decode(file, {185, 249});
    QVERIFY2(d.refusal.isEmpty(), qPrintable(d.refusal));
    const QImage whole = libwebpScaled(file, d.image.size(), false);
    QVERIFY(!whole.isNull());
    QCOMPARE(testsupport::firstDifference(d.image, whole), QString());
}

// libwebp is handed the file a piece at a time, and a draw that is no longer
// wanted stops at the next piece, lossy or lossless.
void TestWebp::supersededDrawStopsBetweenPieces()
{
    const QImage img = testsupport::noise(1200, 1200);
    const quint64 after = 100'000, lossyPiece = webpPieceBytes, losslessPiece = quint64(webpPieceBytes) * 16;
    for (const auto& [file, piece] : {std::pair{encode(img, {.quality = 95}), lossyPiece},
                                      {encode(img, {.lossless = true}), losslessPiece},
                                      {losslessGrainy5k(), losslessPiece}}) {
        QVERIFY(quint64(file.size()) > 3 * (after + piece));
        std::atomic<std::uint64_t> counter{0};
        const testsupport::SupersedingSource src(file, counter, after);
        QVERIFY_THROWS_EXCEPTION(Cancelled, testsupport::drawnWebp(src, {185, 249}, Cancel(counter, 0)));
        QVERIFY2(src.bytesRead() <= after + piece, qPrintable(QString::number(src.bytesRead())));
    }
}

// Decodes share nothing: several at once on threads of their own give what
// each gives alone.
void TestWebp::drawsOnThreadsAtOnce()
{
    const std::vector<QByteArray> files = {encode(picture(600, 400, false)), encode(picture(500, 300, true)),
                                           encode(picture(400, 500, true), {.lossless = true})};
    std::vector<QImage> alone;
    for (const QByteArray& f : files)
        alone.push_back(decode(f, {185, 249}).image);
    std::vector<std::vector<QImage>> together(files.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < files.size(); ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 8; ++k)
                together[i].push_back(decode(files[i], {185, 249}).image);
        });
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < files.size(); ++i) {
        QVERIFY(!alone[i].isNull());
        for (const QImage& image : together[i])
            QCOMPARE(image, alone[i]);
    }
}

// Where the file flags no transparency, Qt's reader leaves the canvas around
// a smaller first frame as it found the memory; here it is transparent, as a
// GIF's screen is where no frame covers it.
void TestWebp::canvasAroundAnOpaqueFirstFrameIsTransparent()
{
    const QImage opaque = picture(50, 30, false);
    const Decoded d = decode(animation({120, 90}, false, {{{20, 10, 50, 30}, frameChunks(encode(opaque))}}));
    QVERIFY2(d.refusal.isEmpty(), qPrintable(d.refusal));
    for (const QPoint at : {QPoint(0, 0), QPoint(19, 40), QPoint(70, 10), QPoint(119, 89)})
        QCOMPARE(d.image.pixel(at), 0u);
    QCOMPARE(qAlpha(d.image.pixel(20, 10)), 255);
    QCOMPARE(qAlpha(d.image.pixel(69, 39)), 255);
}

// Through the loader: what the header refuses never reaches Qt's reader, and
// the user is told why.
void TestWebp::loaderRefusesWhatWeRefuse()
{
    QTemporaryDir dir;
    const QString bomb = dir.filePath("bomb.webp"), fine = dir.filePath("fine.webp");
    testsupport::writeFile(bomb, flatLossless(16383, 16383));
    testsupport::writeFile(fine, flatLossless(64, 48));
    try {
        runtime::LoadPicture(testsupport::raw(bomb));
        QFAIL("a lossless WebP over the budget was loaded");
    } catch (const runtime::RuntimeError& e) {
        QCOMPARE(e.number(), runtime::err::InvalidPicture);
        QVERIFY2(e.description().find("a lossless WebP of 16383 x 16383 needs 1024 MB to decode") != std::string::npos,
                 e.what());
    }
    const runtime::StdPicture p = runtime::LoadPicture(testsupport::raw(fine));
    QCOMPARE(p.data()->size(), QSize(64, 48));
    const QImage shown = p.data()->render({185, 249});
    QCOMPARE(shown.pixel(100, 100), qRgba(200, 0, 40, 255));
}

QTEST_GUILESS_MAIN(TestWebp)
#include "tst_webp.moc"
