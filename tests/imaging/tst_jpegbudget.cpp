// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "imaging/source.h"
#include "imaging/jpeg.h"
#include "imaging/picture.h"
#include "runtime/runtime.h"
#include "tests/support/compare.h"
#include "tests/support/countingsource.h"
#include "tests/support/drawtarget.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

using namespace imaging;
using testsupport::boxScaled;

namespace {

// ---- fixtures written with libjpeg ----

struct JpegLayout {
    int width = 64, height = 64;
    int components = 3;                 // 1 grey, 3 RGB, 4 CMYK
    J_COLOR_SPACE stored = JCS_YCbCr;   // in the file
    bool progressive = false;           // libjpeg's own progression
    std::vector<jpeg_scan_info> scans;  // a script of our own instead
    int lumaH = 2, lumaV = 2;           // sampling of the first component
    bool adobe = true;                  // an Adobe marker on CMYK
};

// `pixel(x, y, out)` gives `components` samples a pixel.
template <typename Pixel>
QByteArray writeJpeg(const JpegLayout& s, Pixel pixel)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&c, &out, &outSize);
    c.image_width = JDIMENSION(s.width);
    c.image_height = JDIMENSION(s.height);
    c.input_components = s.components;
    c.in_color_space = s.components == 1 ? JCS_GRAYSCALE : s.components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, s.stored);
    jpeg_set_quality(&c, 90, TRUE);
    if (s.stored == JCS_YCbCr) {
        c.comp_info[0].h_samp_factor = s.lumaH;
        c.comp_info[0].v_samp_factor = s.lumaV;
    }
    if (s.components == 4)
        c.write_Adobe_marker = s.adobe;
    if (s.progressive)
        jpeg_simple_progression(&c);
    if (!s.scans.empty()) {
        c.scan_info = s.scans.data();
        c.num_scans = int(s.scans.size());
    }
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(size_t(s.width) * size_t(s.components));
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < s.width; ++x)
            pixel(x, int(c.next_scanline), row.data() + size_t(x) * size_t(s.components));
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(outSize));
    std::free(out);
    return bytes;
}

// Texture enough that each scan holds some bytes, smooth enough to compare colours.
void texture(int x, int y, JSAMPLE* out)
{
    out[0] = JSAMPLE(x + y);
    out[1] = JSAMPLE((x * 3) ^ (y * 5));
    out[2] = JSAMPLE(255 - y);
}

void greyTexture(int x, int y, JSAMPLE* out) { out[0] = JSAMPLE((x * 3) ^ (y * 5)); }

// A marker segment, a scan running on over its entropy-coded data.
struct Segment {
    qsizetype at, end;
    int marker;
};

std::vector<Segment> segments(const QByteArray& f)
{
    std::vector<Segment> out;
    qsizetype i = 2;
    const auto byte = [&](qsizetype at) { return int(quint8(f[at])); };
    while (i + 4 <= f.size()) {
        const int marker = byte(i + 1);
        if (marker == 0xd9) {
            out.push_back({i, i + 2, marker});
            break;
        }
        qsizetype end = i + 2 + (byte(i + 2) << 8 | byte(i + 3));
        if (marker == 0xda)  // entropy data up to a marker that is no stuffed byte or restart
            while (end + 1 < f.size() && !(byte(end) == 0xff && byte(end + 1) != 0 && (byte(end + 1) & 0xf8) != 0xd0))
                ++end;
        out.push_back({i, end, marker});
        i = end;
    }
    return out;
}

struct Spliced {
    QByteArray file;
    qsizetype prefix = 0;     // the bytes up to the end of the scan's first copy
    qsizetype scanBytes = 0;  // one copy: its header and data
};

// The file with its scan number `scan` (from 0) repeated `copies` more times right after itself.
Spliced repeatScan(const QByteArray& f, int scan, int copies)
{
    int n = 0;
    for (const Segment& s : segments(f))
        if (s.marker == 0xda && n++ == scan) {
            const QByteArray one = f.mid(s.at, s.end - s.at);
            return {f.left(s.end) + one.repeated(copies) + f.mid(s.end), s.end, one.size()};
        }
    return {};
}

// The frame header made to claim another size over the same scans.
QByteArray withSize(QByteArray f, int w, int h)
{
    for (const Segment& s : segments(f))
        if (s.marker >= 0xc0 && s.marker <= 0xc2) {
            f[s.at + 5] = char(h >> 8);
            f[s.at + 6] = char(h);
            f[s.at + 7] = char(w >> 8);
            f[s.at + 8] = char(w);
        }
    return f;
}

// Everything up to the first scan's header, and that header: no coded data at all.
QByteArray throughFirstScanHeader(const QByteArray& f)
{
    for (const Segment& s : segments(f))
        if (s.marker == 0xda)
            return f.left(s.at + 2 + (quint8(f[s.at + 2]) << 8 | quint8(f[s.at + 3])));
    return f;
}

// A small progressive file whose header is then made to claim `w` x `h`.
QByteArray progressiveClaiming(int w, int h, int sampling)
{
    JpegLayout s;
    s.width = s.height = 16;
    s.progressive = true;
    s.lumaH = s.lumaV = sampling;
    return withSize(writeJpeg(s, texture), w, h);
}

QByteArray bandsOnlyProgressive()
{
    // Frequency bands only, no refinement of earlier bits, so a scan may
    // come again without breaking the progression: only the scan count stops it.
    JpegLayout s;
    s.width = s.height = 64;
    s.components = 1;
    s.stored = JCS_GRAYSCALE;
    s.scans = {{1, {0}, 0, 0, 0, 0}, {1, {0}, 1, 63, 0, 0}};
    return writeJpeg(s, greyTexture);
}

// CMYK with the channels as the multiplicative model gives them for an RGB
// colour (the ink of K where all three are dark), stored inverted as
// Photoshop does (255 = no ink).
void cmykOf(int r, int g, int b, JSAMPLE* out)
{
    const int light = std::max({r, g, b});  // 255 - K
    const auto share = [light](int v) { return light ? (v * 255 + light / 2) / light : 0; };
    const int stored[4] = {share(r), share(g), share(b), light};
    for (int i = 0; i < 4; ++i)
        out[i] = JSAMPLE(stored[i]);
}

// Quadrants of red, green, blue and a dark grey, over a gentle gradient.
QRgb quadrantColour(int x, int y, int w, int h)
{
    const int shade = (x + y) * 40 / (w + h);
    if (y < h / 2)
        return x < w / 2 ? qRgb(215 + shade, shade, shade) : qRgb(shade, 215 + shade, shade);
    return x < w / 2 ? qRgb(shade, shade, 215 + shade) : qRgb(60 + shade, 60 + shade, 60 + shade);
}

// Colour changing smoothly everywhere, for comparing decoders at reduced scales
// (at a hard edge under subsampled chroma they part by tens of levels).
QRgb smoothColour(int x, int y, int w, int h)
{
    return qRgb(40 + 200 * x / w, 30 + 200 * y / h, 230 - 100 * (x + y) / (w + h));
}

using Colour = QRgb (*)(int x, int y, int w, int h);

// CMYK inverted as Photoshop stores it, with its Adobe marker or without.
QByteArray cmykJpeg(J_COLOR_SPACE stored, bool adobe, int w = 160, int h = 120, Colour colour = quadrantColour)
{
    JpegLayout s;
    s.width = w;
    s.height = h;
    s.components = 4;
    s.stored = stored;
    s.adobe = adobe;
    return writeJpeg(s, [&](int x, int y, JSAMPLE* out) {
        const QRgb c = colour(x, y, w, h);
        cmykOf(qRed(c), qGreen(c), qBlue(c), out);
    });
}

QByteArray rgbJpeg(int w, int h)
{
    JpegLayout s;
    s.width = w;
    s.height = h;
    return writeJpeg(s, texture);
}

// ---- decoding ----

struct Decoded {
    QImage image;
    QString refusal;
    quint64 bytesRead = 0, reads = 0, bytesRequested = 0;
};

Decoded decode(const QByteArray& file, QSize atLeast)
{
    const testsupport::CountingSource src(file);
    Decoded d;
    try {
        d.image = testsupport::drawnJpeg(src, atLeast);
    } catch (const DecodeError& e) {
        d.refusal = QString::fromStdString(e.why);
    }
    d.bytesRead = src.bytesRead();
    d.reads = src.reads();
    d.bytesRequested = src.bytesRequested();
    return d;
}

int maxDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

constexpr qint64 sourceChunk = 1 << 16;  // what the decoder reads at a time

// Grey noise in squares of `grain` pixels, each channel up to `amplitude`
// levels from 128, the same every run, as Qt's writer saves it.
QByteArray noiseJpeg(QSize size, int grain, int amplitude)
{
    QImage noise(size, QImage::Format_RGB32);
    QRandomGenerator random(7);
    std::vector<QRgb> squares(size_t((size.width() + grain - 1) / grain));
    for (int y = 0; y < size.height(); ++y) {
        if (y % grain == 0)
            for (QRgb& p : squares) {
                const auto level = [&] { return 128 - amplitude + int(random.bounded(2 * amplitude + 1)); };
                p = qRgb(level(), level(), level());
            }
        auto* line = reinterpret_cast<QRgb*>(noise.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = squares[size_t(x / grain)];
    }
    QByteArray file;
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "jpeg", 90);
    return file;
}

}

class TestJpegBudget : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;

private slots:
    // The header is read by its segments' lengths: what it passes over is never
    // read, and a file of endless segments is refused after a bounded count.
    void header_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QSize>("size");  // empty: refused
        QTest::addColumn<int>("turn");    // QImageIOHandler::Transformations
        QTest::addColumn<quint64>("maxRead");
        const QByteArray jpeg = rgbJpeg(64, 48);
        const auto segment = [](char marker, const QByteArray& payload) {
            const int length = int(payload.size()) + 2;
            return QByteArray("\xff", 1) + marker + char(length >> 8) + char(length & 0xff) + payload;
        };
        const QByteArray comment = segment('\xfe', QByteArray(60000, 'x'));
        QTest::newRow("three comments of 60 KB: passed over unread")
            << jpeg.left(2) + comment + comment + comment + jpeg.mid(2) << QSize(64, 48) << 0 << quint64(2048);
        QByteArray many = jpeg.left(2);
        for (int i = 0; i < 16000; ++i)
            many += segment('\xfe', "ab");
        QTest::newRow("16,000 comments: refused after the budget's count")
            << many + jpeg.mid(2) << QSize() << 0 << quint64((imaging::maxJpegSegments + 2) * 8);
        // EXIF's orientation 6 (turned a quarter right) in big-endian TIFF data.
        const QByteArray tiff("MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 26);
        QTest::newRow("EXIF orientation 6 after a comment of 60 KB")
            << jpeg.left(2) + comment + segment('\xe1', QByteArray("Exif\0\0", 6) + tiff) + jpeg.mid(2) << QSize(64, 48)
            << int(QImageIOHandler::TransformationRotate90) << quint64(2048);
        QTest::newRow("picture data before any frame header: refused")
            << jpeg.left(2) + QByteArray("\xff\xda\0\x02", 4) << QSize() << 0 << quint64(64);
    }
    void header()
    {
        QFETCH(QByteArray, file);
        QFETCH(QSize, size);
        QFETCH(int, turn);
        QFETCH(quint64, maxRead);
        const testsupport::CountingSource src(file);
        std::string refusal;
        imaging::JpegInfo info;
        try {
            info = imaging::readJpegInfo(src);
        } catch (const imaging::DecodeError& e) {
            refusal = e.why;
        }
        QVERIFY2(src.bytesRead() <= maxRead, qPrintable(QString("read %1 bytes").arg(src.bytesRead())));
        if (size.isEmpty()) {
            QVERIFY2(!refusal.empty(), "read as a picture");
            return;
        }
        QVERIFY2(refusal.empty(), refusal.c_str());
        QCOMPARE(QSize(info.width, info.height), size);
        QCOMPARE(int(info.turn), turn);
        // Qt's reader agrees on what it shows.
        QBuffer buffer(&file);
        QImageReader qt(&buffer, "jpeg");
        QCOMPARE(qt.size(), size);
        QCOMPARE(int(qt.transformation()), turn);
    }

    // Each case: is it shown or refused (and why), and how far the decoder read
    // before it knew (-1 where the read is not what is bounded).
    void budget_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("refusal");  // a part of the reason; empty when shown
        QTest::addColumn<qint64>("maxRead");

        const auto none = qint64(-1);
        JpegLayout prog;
        prog.width = prog.height = 128;
        prog.progressive = true;
        const QByteArray progressive = writeJpeg(prog, texture);
        QTest::newRow("progressive, as written") << progressive << QString() << none;

        // libjpeg's progression: its first AC scan again says nothing new, and breaks the progression.
        const Spliced again = repeatScan(progressive, 1, 2000);
        QTest::newRow("progressive, first AC scan repeated 2000 times")
            << again.file << "scans do not fit" << qint64(again.prefix + again.scanBytes + sourceChunk);

        const QByteArray bands = bandsOnlyProgressive();
        const Spliced many = repeatScan(bands, 1, 2000);
        QTest::newRow("progressive in bands only, AC scan repeated 2000 times")
            << many.file << "more scans" << qint64(many.prefix + (maxJpegScans - 1) * many.scanBytes + sourceChunk);
        QTest::newRow("progressive in bands only, AC scan repeated up to the scan limit")
            << repeatScan(bands, 1, maxJpegScans - 2).file << QString() << none;

        JpegLayout seq;
        seq.width = seq.height = 64;
        seq.scans = {{1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}};
        const Spliced seqMany = repeatScan(writeJpeg(seq, texture), 0, 2000);
        QTest::newRow("one scan a component, luma scan repeated 2000 times")
            << seqMany.file << "more scans"
            << qint64(seqMany.prefix + (maxJpegScans - 1) * seqMany.scanBytes + sourceChunk);

        // 16384 x 16384 at 4:4:4 holds 1.5 GB of coefficients; refused before any is taken.
        QTest::newRow("progressive 16384x16384 4:4:4, no scan data")
            << throughFirstScanHeader(progressiveClaiming(16384, 16384, 1)) << "256 MB" << none;
        QTest::newRow("progressive 16384x16384 4:4:4, scans far too short")
            << progressiveClaiming(16384, 16384, 1) << "256 MB" << none;
        // The budget's edge, about 85 megapixels at 4:2:0 (1.5 samples a pixel, 2 bytes each).
        QTest::newRow("progressive 9600x9600 4:2:0 (92 MP), scans far too short")
            << progressiveClaiming(9600, 9600, 2) << "256 MB" << none;
        QTest::newRow("progressive 9000x9000 4:2:0 (81 MP), scans far too short")
            << progressiveClaiming(9000, 9000, 2) << "stops short" << none;
        QTest::newRow("progressive 4096x4096 4:4:4, scans far too short")
            << progressiveClaiming(4096, 4096, 1) << "stops short" << none;

        const QByteArray cmyk = cmykJpeg(JCS_CMYK, true, 300, 200);
        QTest::newRow("CMYK cut in half") << cmyk.left(cmyk.size() / 2) << "ends too soon" << none;
        const QByteArray rgb = rgbJpeg(300, 200);
        QTest::newRow("RGB cut in half, end marker after the cut")
            << rgb.left(rgb.size() / 2) + QByteArray("\xff\xd9", 2) << "stops short" << none;

        QTest::newRow("wider than libjpeg's 65500") << withSize(rgb, 65535, 16) << "65500" << none;
        QTest::newRow("65500 x 8192: over the pixel cap")
            << withSize(rgb, 65500, 8192) << "dimensions too large" << none;
    }
    void budget()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, refusal);
        QFETCH(qint64, maxRead);
        const Decoded d = decode(file, QSize(64, 48));
        if (refusal.isEmpty()) {
            QVERIFY2(d.refusal.isEmpty(), qPrintable(d.refusal));
            QCOMPARE(d.image.size(), QSize(64, 48));
        } else {
            QVERIFY2(d.image.isNull(), "shown");
            QVERIFY2(d.refusal.contains(refusal), qPrintable(d.refusal));
        }
        // Only to prove the bound means something: the file runs well past it.
        if (maxRead >= 0) {
            QVERIFY(file.size() > 3 * maxRead);
            QVERIFY2(qint64(d.bytesRead) <= maxRead,
                     qPrintable(QString("read %1 of %2").arg(d.bytesRead).arg(file.size())));
        }
        // The decoder's reads are in pieces of its fixed buffer, whatever the file claims.
        QVERIFY(d.bytesRequested <= d.reads * quint64(sourceChunk));
    }

    // Our CMYK path against Qt's reader on a whole file. Qt truncates where we
    // round, so at full size the two differ by at most one level; at a quarter,
    // the library's half-scale DCT against the exact area average of Qt's full
    // decode stays within 2 levels on a smooth picture.
    void cmykMatchesQt_data()
    {
        QTest::addColumn<QByteArray>("file");  // empty: made by ImageMagick
        QTest::newRow("CMYK, Adobe marker (inverted)") << cmykJpeg(JCS_CMYK, true, 160, 120, smoothColour);
        QTest::newRow("YCCK, Adobe marker") << cmykJpeg(JCS_YCCK, true, 160, 120, smoothColour);
        QTest::newRow("CMYK, inverted, no Adobe marker") << cmykJpeg(JCS_CMYK, false, 160, 120, smoothColour);
        QTest::newRow("ImageMagick convert -colorspace CMYK") << QByteArray();
    }
    void cmykMatchesQt()
    {
        QFETCH(QByteArray, file);
        if (file.isEmpty()) {
            const QString convert = QStandardPaths::findExecutable("convert");
            if (convert.isEmpty())
                QSKIP("ImageMagick's convert is not installed");
            imageMagickCmyk(convert, file);
            if (QTest::currentTestFailed())
                return;
        }
        const QImage qt = QImage::fromData(file, "jpeg");
        QVERIFY(!qt.isNull());
        const Decoded whole = decode(file, qt.size());
        QVERIFY2(whole.refusal.isEmpty(), qPrintable(whole.refusal));
        QCOMPARE(whole.image.size(), qt.size());
        QVERIFY2(maxDifference(whole.image, qt) <= 1, qPrintable(QString::number(maxDifference(whole.image, qt))));
        const QSize quarter = qt.size() / 4;
        const Decoded reduced = decode(file, quarter);
        QVERIFY2(reduced.refusal.isEmpty(), qPrintable(reduced.refusal));
        QCOMPARE(reduced.image.size(), quarter);
        const int off = maxDifference(reduced.image, boxScaled(qt, quarter));
        QVERIFY2(off <= 2, qPrintable(QString::number(off)));
    }

    // A detailed picture drawn small, against the exact area average of Qt's
    // whole decode of the file. A DCT scale that leaves the picture just above
    // the target (1/8 leaves 3088x2056 at 386x257 for 185x249) makes a box
    // near 1 : 1 after it, which shifts parts of it by half a pixel.
    void detailDrawnSmall_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("grain");      // the side of the noise's squares
        QTest::addColumn<int>("amplitude");  // how far a level strays from grey
        QTest::addColumn<QSize>("target");
        QTest::addColumn<int>("worst");  // the largest difference allowed
        QTest::newRow("photo-sized, fine noise of 32 levels either way")
            << QSize(3088, 2056) << 1 << 32 << QSize(185, 249) << 8;
        QTest::newRow("photo-sized, squares of 3, 32 levels") << QSize(3088, 2056) << 3 << 32 << QSize(185, 249) << 8;
        // Sharp colour edges: the scaled decode's chroma parts from the whole one's there.
        QTest::newRow("photo-sized, squares of 8 at full contrast: half a pixel off")
            << QSize(3088, 2056) << 8 << 127 << QSize(185, 249) << 16;
        QTest::newRow("1/8 leaves 41x31 for 40x30: half a pixel off")
            << QSize(328, 248) << 4 << 32 << QSize(40, 30) << 8;
    }
    void detailDrawnSmall()
    {
        QFETCH(QSize, size);
        QFETCH(int, grain);
        QFETCH(int, amplitude);
        QFETCH(QSize, target);
        QFETCH(int, worst);
        const QByteArray file = noiseJpeg(size, grain, amplitude);
        const QImage qt = QImage::fromData(file, "jpeg");
        QCOMPARE(qt.size(), size);
        const Decoded d = decode(file, target);
        QVERIFY2(d.refusal.isEmpty(), qPrintable(d.refusal));
        QCOMPARE(d.image.size(), target);
        const QImage want = boxScaled(qt, target);
        const double mean = testsupport::meanDifference(d.image, want);
        const int most = testsupport::maxDifference(d.image, want);
        const QString off = QString("off by %1 levels on average, %2 at worst").arg(mean, 0, 'f', 2).arg(most);
        QVERIFY2(mean <= 1, qPrintable(off));
        QVERIFY2(most <= worst, qPrintable(off));
    }

    void cmykColours_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("CMYK, Adobe marker (inverted)") << cmykJpeg(JCS_CMYK, true);
        QTest::newRow("YCCK, Adobe marker") << cmykJpeg(JCS_YCCK, true);
        // Written as Photoshop's are, but without the marker: not all black.
        QTest::newRow("CMYK, inverted, no Adobe marker") << cmykJpeg(JCS_CMYK, false);
    }
    void cmykColours()
    {
        QFETCH(QByteArray, file);
        const Decoded d = decode(file, QSize(160, 120));
        QVERIFY2(d.refusal.isEmpty(), qPrintable(d.refusal));
        // Within JPEG's loss of the colours the fixture was made from.
        for (const QPoint at : {QPoint(30, 20), QPoint(130, 20), QPoint(30, 100), QPoint(130, 100)}) {
            const QRgb want = quadrantColour(at.x(), at.y(), 160, 120), got = d.image.pixel(at);
            QVERIFY2(qAbs(qRed(got) - qRed(want)) < 12 && qAbs(qGreen(got) - qGreen(want)) < 12
                         && qAbs(qBlue(got) - qBlue(want)) < 12,
                     qPrintable(QString("%1 for %2").arg(QColor(got).name(), QColor(want).name())));
        }
    }

    // Through the loader: a JPEG it cannot decode itself is refused, never handed to Qt.
    void loaderRefusesWhatWeRefuse_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("shown");
        const QByteArray cmyk = cmykJpeg(JCS_CMYK, true, 300, 200);
        const QByteArray rgb = rgbJpeg(300, 200);
        QTest::newRow("CMYK whole") << cmyk << true;
        QTest::newRow("CMYK cut in half") << cmyk.left(cmyk.size() / 2) << false;
        QTest::newRow("RGB cut in half, end marker after the cut")
            << rgb.left(rgb.size() / 2) + QByteArray("\xff\xd9", 2) << false;
        QTest::newRow("progressive 16384x16384, scans far too short") << progressiveClaiming(16384, 16384, 1) << false;
    }
    void loaderRefusesWhatWeRefuse()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, shown);
        const QString path = tmp.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".jpg");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(file), file.size());
        }
        try {
            const runtime::StdPicture p = runtime::LoadPicture(QFile::encodeName(path).toStdString());
            const QImage img = p.data()->render(QSize(150, 100));
            QVERIFY2(shown, "a damaged file was drawn");
            const QRgb topLeft = img.pixel(10, 10);
            QVERIFY2(qRed(topLeft) > 180 && qGreen(topLeft) < 60 && qBlue(topLeft) < 60,
                     qPrintable(QColor(topLeft).name()));
        } catch (const runtime::RuntimeError& e) {
            QVERIFY2(!shown, e.what());  // refused by the loader
            QCOMPARE(e.number(), runtime::err::InvalidPicture);
        } catch (const InvalidPicture& e) {
            QVERIFY2(!shown, e.what());  // refused by the draw
        }
    }

private:
    // A CMYK JPEG as ImageMagick writes it: inverted, with an Adobe marker.
    void imageMagickCmyk(const QString& convert, QByteArray& jpeg)
    {
        QImage rgb(160, 120, QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); ++y)
            for (int x = 0; x < rgb.width(); ++x)
                rgb.setPixel(x, y, smoothColour(x, y, rgb.width(), rgb.height()));
        const QString in = tmp.filePath("im-source.png"), out = tmp.filePath("im-cmyk.jpg");
        QVERIFY(rgb.save(in));
        QProcess p;
        p.start(convert, {in, "-colorspace", "CMYK", out});
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAllStandardError().constData());
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        jpeg = f.readAll();
    }
};

QTEST_GUILESS_MAIN(TestJpegBudget)
#include "tst_jpegbudget.moc"
