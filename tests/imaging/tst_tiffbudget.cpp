// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// The TIFF decoder against files whose structure costs more than their
// pixels: tags by the thousand or of gigabytes, strips and tiles by the
// million, planes that each hold a strip as stored, JPEG strips that libjpeg
// holds whole. Each is refused before the work, or shown within the budget.
#include "imaging/picture.h"
#include "imaging/tiff.h"
#include "tests/support/countingsource.h"
#include "tests/support/heapmeter.h"
#include "tests/support/memorycap.h"
#include "tests/support/tiffwriter.h"

#include <QTest>

#include <cstdlib>
#include <thread>
#include <vector>

#include <jpeglib.h>

using namespace imaging;
using testsupport::RawTiff;
using testsupport::RawTiffEntry;

namespace {

constexpr qint64 MiB = qint64(1) << 20;

struct Decoded {
    QImage image;
    QString refusal;
    bool refusedAtHeader = false;
    quint64 bytesRead = 0;
    qint64 heap = 0;
};

Decoded decode(const QByteArray& file)
{
    const testsupport::CountingSource src(file);
    Decoded d;
    const testsupport::HeapMeter meter;
    try {
        d.refusedAtHeader = true;
        const TiffInfo info = readTiffInfo(src);
        d.refusedAtHeader = false;
        BoxScaler scaler(info.width, info.height, QSize(info.width, info.height).boundedTo(QSize(256, 256)));
        decodeTiff(src, scaler);
        d.image = scaler.result();
    } catch (const DecodeError& e) {
        d.refusal = QString::fromStdString(e.why);
    }
    d.heap = meter.peakOver();
    d.bytesRead = src.bytesRead();
    return d;
}

// ---- files laid out by hand ----

// A 48 x 32 RGB picture in two uncompressed strips; block 0 holds its pixels.
RawTiff striped(bool bigEndian = false, bool bigTiff = false)
{
    RawTiff t;
    t.bigEndian = bigEndian;
    t.bigTiff = bigTiff;
    const int w = 48, h = 32, rows = 16, strip = rows * w * 3;
    QByteArray pixels;
    for (int i = 0; i < w * h * 3; ++i)
        pixels += char(i * 7 + i / 144 * 13);
    t.blocks = {pixels, t.values({8, 8, 8}, 2), t.values({t.at(0), t.at(0) + strip}, 4), t.values({strip, strip}, 4)};
    t.entries = {{TIFFTAG_IMAGEWIDTH, TIFF_LONG, 1, w},        {TIFFTAG_IMAGELENGTH, TIFF_LONG, 1, h},
                 {TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 3, 0, 1}, {TIFFTAG_COMPRESSION, TIFF_SHORT, 1, 1},
                 {TIFFTAG_PHOTOMETRIC, TIFF_SHORT, 1, 2},      {TIFFTAG_STRIPOFFSETS, TIFF_LONG, 2, 0, 2},
                 {TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1, 3},  {TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 1, rows},
                 {TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, 2, 0, 3}};
    return t;
}

// The same with `before` unknown tags ahead of its own and `after` behind
// them, and a description, a colour profile and XMP among them, every one
// claiming all of a block of `bytes` they share.
RawTiff withTags(RawTiff t, int before, int after, qint64 bytes)
{
    const int block = int(t.blocks.size());
    t.blocks.push_back(QByteArray(bytes, 'x'));
    const auto tag = [&](int number, std::uint16_t type = TIFF_UNDEFINED) {
        return RawTiffEntry{std::uint16_t(number), type, std::uint64_t(bytes), 0, block};
    };
    std::vector<RawTiffEntry> entries;
    for (int i = 0; i < before; ++i)
        entries.push_back(tag(10 + i));
    for (const RawTiffEntry& e : t.entries) {
        entries.push_back(e);
        if (e.tag == TIFFTAG_PHOTOMETRIC)
            entries.push_back(tag(TIFFTAG_IMAGEDESCRIPTION, TIFF_ASCII));
    }
    entries.push_back(tag(TIFFTAG_XMLPACKET, TIFF_BYTE));
    entries.push_back(tag(TIFFTAG_ICCPROFILE));
    for (int i = 0; i < after; ++i)
        entries.push_back(tag(40000 + i));
    t.entries = entries;
    return t;
}

// `n` x `n` pictures of grey in tiles of `tile`, each an uncompressed one of block 0.
RawTiff tiled(int n, int tile, int planes = 1)
{
    RawTiff t;
    const std::uint64_t count = std::uint64_t(planes) * ((n + tile - 1) / tile) * ((n + tile - 1) / tile);
    t.blocks = {QByteArray(tile * tile, '\x80'), t.values(std::vector<std::uint64_t>(count, t.at(0)), 4),
                t.values(std::vector<std::uint64_t>(count, std::uint64_t(tile * tile)), 4)};
    t.entries = {{TIFFTAG_IMAGEWIDTH, TIFF_LONG, 1, std::uint64_t(n)},
                 {TIFFTAG_IMAGELENGTH, TIFF_LONG, 1, std::uint64_t(n)},
                 {TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 1, 8},
                 {TIFFTAG_PHOTOMETRIC, TIFF_SHORT, 1, 1},
                 {TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1, std::uint64_t(planes)},
                 {TIFFTAG_PLANARCONFIG, TIFF_SHORT, 1, std::uint64_t(planes > 1 ? 2 : 1)},
                 {TIFFTAG_TILEWIDTH, TIFF_LONG, 1, std::uint64_t(tile)},
                 {TIFFTAG_TILELENGTH, TIFF_LONG, 1, std::uint64_t(tile)},
                 {TIFFTAG_TILEOFFSETS, TIFF_LONG, count, 0, 1},
                 {TIFFTAG_TILEBYTECOUNTS, TIFF_LONG, count, 0, 2}};
    return t;
}

// Grey planes of one-row strips, every strip the same row of block 0.
RawTiff rowStrips(int width, int height, int planes)
{
    RawTiff t;
    const std::uint64_t count = std::uint64_t(planes) * std::uint64_t(height);
    t.blocks = {QByteArray(width, '\x40'), t.values(std::vector<std::uint64_t>(count, t.at(0)), 4),
                t.values(std::vector<std::uint64_t>(count, std::uint64_t(width)), 4)};
    t.entries = {{TIFFTAG_IMAGEWIDTH, TIFF_LONG, 1, std::uint64_t(width)},
                 {TIFFTAG_IMAGELENGTH, TIFF_LONG, 1, std::uint64_t(height)},
                 {TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 1, 8},
                 {TIFFTAG_PHOTOMETRIC, TIFF_SHORT, 1, 1},
                 {TIFFTAG_STRIPOFFSETS, TIFF_LONG, count, 0, 1},
                 {TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1, std::uint64_t(planes)},
                 {TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 1, 1},
                 {TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, count, 0, 2},
                 {TIFFTAG_PLANARCONFIG, TIFF_SHORT, 1, 2}};
    return t;
}

// ---- JPEG strips written with libjpeg ----

// One JPEG stream of `components` (1 grey, 3 RGB as stored), by libjpeg's
// progression, or by a scan for each component.
QByteArray jpegStream(int w, int h, int components, bool progressive)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    if (components == 3)
        jpeg_set_colorspace(&c, JCS_RGB);
    std::vector<jpeg_scan_info> scans;
    if (progressive) {
        jpeg_simple_progression(&c);
    } else if (components > 1) {
        for (int i = 0; i < components; ++i)
            scans.push_back({1, {i}, 0, 63, 0, 0});
        c.scan_info = scans.data();
        c.num_scans = int(scans.size());
    }
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(size_t(w) * size_t(components));
    while (c.next_scanline < c.image_height) {
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = JSAMPLE(i * 3 / size_t(components) + c.next_scanline * 5);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

QByteArray jpegTiff(int w, int h, int components, bool progressive)
{
    testsupport::TiffLayout l;
    l.width = w;
    l.height = l.rowsPerStrip = h;
    l.samples = std::uint16_t(components);
    l.photometric = components == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    l.compression = COMPRESSION_JPEG;
    const QByteArray strip = jpegStream(w, h, components, progressive);
    return testsupport::writeTiffRaw(l, 1, [&](int) { return strip; });
}

}

class TestTiffBudget : public QObject {
    Q_OBJECT

private slots:
    // Tags the decoder does not read, however many and however large, are
    // never read: the picture is drawn as without them, in either byte
    // order, in classic TIFF and BigTIFF.
    void unusedTagsLeftOut_data()
    {
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<bool>("bigTiff");
        QTest::newRow("little-endian") << false << false;
        QTest::newRow("big-endian") << true << false;
        QTest::newRow("little-endian BigTIFF") << false << true;
        QTest::newRow("big-endian BigTIFF") << true << true;
    }
    void unusedTagsLeftOut()
    {
        QFETCH(bool, bigEndian);
        QFETCH(bool, bigTiff);
        const Decoded plain = decode(striped(bigEndian, bigTiff).file());
        QVERIFY2(plain.refusal.isEmpty(), qPrintable(plain.refusal));
        // 990 entries in all, each claiming 256 KB: 250 MB, were they read.
        const qint64 block = 256 << 10;
        const Decoded many = decode(withTags(striped(bigEndian, bigTiff), 200, 778, block).file());
        QVERIFY2(many.refusal.isEmpty(), qPrintable(many.refusal));
        QCOMPARE(many.image, plain.image);
        QVERIFY2(many.bytesRead < quint64(block), qPrintable(QString("read %1 bytes").arg(many.bytesRead)));
        if (testsupport::HeapMeter::available())
            QVERIFY2(many.heap < 2 * MiB, qPrintable(QString("held %1 KB").arg(many.heap >> 10)));
    }

    // Refused from the header, in plain words, having read no more than the
    // directory: never the tags' data nor the strips' or tiles' offsets.
    void refusedAtHeader_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("words");
        QTest::addColumn<qint64>("maxRead");
        QTest::newRow("1001 entries: one over the count")
            << withTags(striped(), 0, 989, 64).file() << "too many tags" << qint64(64);
        RawTiff t = striped(true, true);
        t.blocks.push_back(QByteArray(64, 'x'));
        t.entries.push_back({TIFFTAG_JPEGTABLES, TIFF_UNDEFINED, std::uint64_t(9 * MiB), 0, int(t.blocks.size() - 1)});
        QTest::newRow("JPEG tables claiming 9 MB") << t.file() << "more than 8 MB" << qint64(2048);
        t = striped();
        t.entries.push_back({TIFFTAG_COLORMAP, TIFF_SHORT, std::uint64_t(4 * MiB + 1), 0, 0});
        QTest::newRow("a colour map of 8 MB and 2 bytes") << t.file() << "more than 8 MB" << qint64(2048);
        // More strips or tiles than any picture may have.
        QTest::newRow("1x1 tiles over 512x512") << tiled(512, 1).file() << "too many (more than 65536)" << qint64(2048);
        QTest::newRow("16x16 tiles over 8192x8192")
            << tiled(8192, 16).file() << "too many (more than 65536)" << qint64(2048);
        QTest::newRow("31 planes of one-row strips, 256x4096")
            << rowStrips(256, 4096, 31).file() << "too many (more than 65536)" << qint64(2048);
        // Damaged directories, refused as libtiff refuses them.
        const QByteArray classic = striped().file(), big = striped(true, true).file();
        QTest::newRow("classic, cut inside its directory")
            << classic.left(classic.size() - 30) << "header is damaged" << qint64(-1);
        QTest::newRow("BigTIFF, cut inside its directory")
            << big.left(big.size() - 50) << "header is damaged" << qint64(-1);
        QByteArray noDirectory = classic;
        noDirectory[4] = noDirectory[5] = noDirectory[6] = noDirectory[7] = '\x7f';
        QTest::newRow("its directory past the end") << noDirectory << "header is damaged" << qint64(-1);
    }
    void refusedAtHeader()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, words);
        QFETCH(qint64, maxRead);
        const Decoded d = decode(file);
        QVERIFY2(d.refusal.contains(words), qPrintable(d.refusal));
        QVERIFY(d.refusedAtHeader);
        if (maxRead >= 0)
            QVERIFY2(qint64(d.bytesRead) <= maxRead, qPrintable(QString("read %1 bytes").arg(d.bytesRead)));
    }

    // What libtiff or libjpeg would hold for a strip, refused before it is
    // read; the layouts beside them that fit, shown.
    void heldAsStored_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("words");  // empty: shown
        QTest::addColumn<qint64>("maxHeap");
        // Four planes read by libtiff a row at a time, each with its own
        // strip of 9 MB as stored: 36 MB at once.
        testsupport::TiffLayout l;
        l.width = l.height = l.rowsPerStrip = 2048;
        l.samples = 4;
        l.extra = EXTRASAMPLE_UNASSALPHA;
        l.planar = PLANARCONFIG_SEPARATE;
        const QByteArray block(9 * MiB, '\0');
        for (const std::uint16_t compression : {COMPRESSION_JPEG, COMPRESSION_LZMA}) {
            if (!TIFFIsCODECConfigured(compression))
                continue;
            l.compression = compression;
            const QByteArray name
                = "RGBA in four planes, a strip of 9 MB each (compression " + QByteArray::number(compression) + ")";
            QTest::newRow(name.constData())
                << testsupport::writeTiffRaw(l, 4, [&](int) { return block; }) << "each of its planes" << 4 * MiB;
        }
        QTest::newRow("progressive JPEG strip of 2048x2048 grey")
            << jpegTiff(2048, 2048, 1, true) << "progressive" << 4 * MiB;
        QTest::newRow("JPEG strip of 2048x2048 RGB, a scan for each component: 24 MB of coefficients")
            << jpegTiff(2048, 2048, 3, false) << "more than 16 MB" << 4 * MiB;
        QTest::newRow("JPEG strip of 1024x1024 RGB, a scan for each component: 6 MB of coefficients")
            << jpegTiff(1024, 1024, 3, false) << QString() << 16 * MiB;
        QTest::newRow("JPEG strip of 2048x2048 grey in one scan")
            << jpegTiff(2048, 2048, 1, false) << QString() << 16 * MiB;
    }
    void heldAsStored()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, words);
        QFETCH(qint64, maxHeap);
        QVERIFY2(!file.isEmpty(), "libtiff did not write the fixture");
        const Decoded d = decode(file);
        if (words.isEmpty()) {
            QVERIFY2(d.refusal.isEmpty(), qPrintable(d.refusal));
            QVERIFY(!d.image.isNull());
        } else {
            QVERIFY2(d.refusal.contains(words), qPrintable(d.refusal));
        }
        if (testsupport::HeapMeter::available())
            QVERIFY2(d.heap <= maxHeap, qPrintable(QString("held %1 MB").arg(double(d.heap) / MiB)));
    }

    // The workers take the strips' or tiles' places from the drawing
    // thread's handle: the offsets are read once for the header and once for
    // the draw, however many workers read the picture.
    void offsetsReadOnce()
    {
        if (std::thread::hardware_concurrency() < 2)
            QSKIP("one core: one worker");
        // 8192 x 8192 in 64 x 64 tiles: 16,384 tiles, 128 KB of offsets and byte counts.
        const RawTiff t = tiled(8192, 64);
        const QByteArray file = t.file();
        const quint64 arrays = quint64(t.blocks[1].size() + t.blocks[2].size()), tiles = 16384 * 64 * 64;
        const Decoded d = decode(file);
        QVERIFY2(d.refusal.isEmpty(), qPrintable(d.refusal));
        QVERIFY2(d.bytesRead <= 2 * arrays + tiles + 64 * 1024,
                 qPrintable(QString("read %1 KB for %2 KB of offsets").arg(d.bytesRead >> 10).arg(arrays >> 10)));
    }

    // In a child whose address space may grow by 64 MB: the shapes that fit
    // the budget are drawn there.
    void drawnWithinTheCap_data()
    {
        QTest::addColumn<QByteArray>("file");
        // 200 unknown tags of 30 MB each, all on one block: 6 GB, were they read.
        QTest::newRow("200 tags of 30 MB on one block") << withTags(striped(), 100, 100, 30 * MiB).file();
        QTest::newRow("1x1 tiles over 256x256, at the count's edge") << tiled(256, 1).file();
        QTest::newRow("one-row strips, 1000x65536, at the count's edge") << rowStrips(1000, 65536, 1).file();
        QTest::newRow("four planes of one-row strips of 4096 pixels") << rowStrips(4096, 1024, 4).file();
    }
    void drawnWithinTheCap()
    {
        QFETCH(QByteArray, file);
        if (!testsupport::addressSpaceMeasured())
            QSKIP("the address space is not measured under this sanitizer");
        const bool ok = testsupport::succeedsWithin(64 * MiB, [&] {
            const MemorySource src(file.constData(), size_t(file.size()));
            const TiffInfo info = readTiffInfo(src);
            const QSize target = QSize(info.width, info.height).boundedTo(QSize(64, 48));
            BoxScaler scaler(info.width, info.height, target);
            decodeTiff(src, scaler);
            return scaler.result().size() == target;
        });
        QVERIFY2(ok, "not drawn within 64 MB");
    }
};

QTEST_GUILESS_MAIN(TestTiffBudget)
#include "tst_tiffbudget.moc"
