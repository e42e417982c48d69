// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// HEIC through our own box reader and libde265, AVIF through libavif: known
// by their brands, the header read and checked before any picture data, the
// decoded planes fed to the box filter; libheif's own decode is the reference.
// Fixtures are made here from pictures drawn here, with heif-enc and avifenc,
// grids and turns put together from heif-enc's pictures (heifwriter.h).
#include "formats.h"
#include "imaging/avif.h"
#include "imaging/heif.h"
#include "imaging/picture.h"
#include "tests/support/compare.h"
#include "tests/support/countingsource.h"
#include "tests/support/drawpeak.h"
#include "tests/support/files.h"
#include "tests/support/heifwriter.h"
#include "tests/support/photo.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstring>
#include <limits>
#include <memory>

#include <libheif/heif.h>

using namespace imaging;
using testsupport::boxScaled;
using testsupport::maxDifference;

namespace {

QByteArray encode(const QImage& img, bool avif, const QStringList& args);

// A photo (testsupport::photo); where `deep`, 16 bits a sample.
QImage picture(int w, int h, bool alpha, bool deep = false)
{
    const QImage img = testsupport::photo(w, h, alpha);
    if (deep)
        return img.convertToFormat(alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
    // Opaque as the file says, so that heif-enc writes no alpha.
    return alpha ? img : img.convertToFormat(QImage::Format_RGB32);
}

// The picture cut into tiles of tw x th, row by row, each coded by heif-enc,
// the last column and row run on past the picture by its edge pixels.
QList<QByteArray> tiles(const QImage& img, int tw, int th, const QStringList& args = {})
{
    QList<QByteArray> out;
    for (int y = 0; y < img.height(); y += th)
        for (int x = 0; x < img.width(); x += tw) {
            QImage tile(tw, th, img.format());
            for (int ty = 0; ty < th; ++ty)
                for (int tx = 0; tx < tw; ++tx)
                    tile.setPixel(tx, ty,
                                  img.pixel(std::min(x + tx, img.width() - 1), std::min(y + ty, img.height() - 1)));
            out << encode(tile, false, args);
        }
    return out;
}

QByteArray grid(const QImage& img, int tw, int th, const QStringList& args = {})
{
    return testsupport::gridHeif(tiles(img, tw, th, args), (img.width() + tw - 1) / tw, quint32(img.width()),
                                 quint32(img.height()));
}

// The picture coded by heif-enc (HEIC) or avifenc (AVIF) with `args`.
QByteArray encode(const QImage& img, bool avif, const QStringList& args)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in.png"), out = dir.filePath(avif ? "out.avif" : "out.heic");
    if (!img.save(in, "png"))
        return {};
    QProcess p;
    if (avif)
        p.start("avifenc", QStringList{"-s", "10", "-j", "2"} + args + QStringList{in, out});
    else
        p.start("heif-enc", QStringList{"-p", "preset=ultrafast"} + args + QStringList{"-o", out, in});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning("%s", p.readAllStandardError().constData());
        return {};
    }
    QFile f(out);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// libheif's own decode of the whole picture to RGBA, upright.
QImage libheifWhole(const QByteArray& file)
{
    QImage out;
    heif_context* ctx = heif_context_alloc();
    heif_image_handle* h = nullptr;
    heif_image* img = nullptr;
    if (heif_context_read_from_memory_without_copy(ctx, file.constData(), size_t(file.size()), nullptr).code == 0
        && heif_context_get_primary_image_handle(ctx, &h).code == 0
        && heif_decode_image(h, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code == 0) {
        int stride = 0;
        const uint8_t* p = heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
        out = QImage(p, heif_image_get_width(img, heif_channel_interleaved),
                     heif_image_get_height(img, heif_channel_interleaved), stride, QImage::Format_RGBA8888)
                  .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    heif_image_release(img);
    heif_image_handle_release(h);
    heif_context_free(ctx);
    return out;
}

QByteArray headOf(const ByteSource& src)
{
    QByteArray head(formatHeadBytes, 0);
    head.resize(qsizetype(src.read(0, reinterpret_cast<std::uint8_t*>(head.data()), size_t(head.size()))));
    return head;
}

struct Drawn {
    QImage image;
    QString refusal;
};

Drawn drawn(const ByteSource& src, QSize target, const Cancel& cancel = {})
{
    Drawn d;
    try {
        // Through the format table, as the loader goes: AVIF to libavif.
        const FormatRow* format = formatOf(headOf(src));
        if (!format)
            throw DecodeError{"no format"};
        DrawTarget to(target, cancel);
        format->draw(src, format->header(src), to);
        d.image = to.result();
    } catch (const DecodeError& e) {
        d.refusal = QString::fromStdString(e.why);
    }
    return d;
}

Drawn drawn(const QByteArray& file, QSize target = {97, 67})
{
    return drawn(MemorySource(file.constData(), size_t(file.size())), target);
}

// Every `ispe` box (the stored size of each image) made to claim w x h.
QByteArray claiming(QByteArray file, quint32 w, quint32 h)
{
    for (qsizetype at = file.indexOf("ispe"); at >= 0; at = file.indexOf("ispe", at + 4))
        for (int i = 0; i < 4; ++i) {
            file[at + 8 + i] = char(w >> (24 - 8 * i));
            file[at + 12 + i] = char(h >> (24 - 8 * i));
        }
    return file;
}

QByteArray ftyp(const char* major, QList<QByteArray> compatible)
{
    QByteArray box(4, 0);
    box += "ftyp";
    box += major;
    box += QByteArray(4, 0);
    for (const QByteArray& c : compatible)
        box += c;
    box[3] = char(box.size());
    return box + QByteArray(64, 0);
}

}

class TestHeif : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void brands_data();
    void brands();
    void agreesWithLibheif_data();
    void agreesWithLibheif();
    void orientationAppliedOnce_data();
    void orientationAppliedOnce();
    void headerRefuses_data();
    void headerRefuses();
    void cutShortRefusedWhole();
    void damagedDataRefused_data();
    void damagedDataRefused();
    void supersededDrawStops();
    void peakMemory_data();
    void peakMemory();
};

void TestHeif::initTestCase()
{
    for (const char* tool : {"heif-enc", "avifenc"})
        QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
}

void TestHeif::brands_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<const FormatRow*>("format");
    const FormatRow* none = nullptr;
    QTest::newRow("major heic") << ftyp("heic", {"mif1"}) << &heifFormat;
    QTest::newRow("major avif") << ftyp("avif", {}) << &avifFormat;
    QTest::newRow("major mif1") << ftyp("mif1", {}) << &heifFormat;
    QTest::newRow("major msf1") << ftyp("msf1", {}) << &heifFormat;
    QTest::newRow("an image sequence, avis") << ftyp("avis", {}) << &avifFormat;
    QTest::newRow("major mif1, avif compatible") << ftyp("mif1", {"miaf", "avif"}) << &avifFormat;
    QTest::newRow("heic among the compatible brands") << ftyp("isom", {"iso8", "heic"}) << &heifFormat;
    QTest::newRow("an MP4 video") << ftyp("isom", {"iso2", "mp41"}) << none;
    QTest::newRow("a QuickTime movie") << ftyp("qt  ", {"qt  "}) << none;
    QByteArray past = ftyp("isom", {"iso2", "avif"});
    past[3] = char(20);  // the box ends before the brand
    QTest::newRow("a brand past the box's end") << past << none;
    QTest::newRow("ftyp not at the start") << ("x" + ftyp("heic", {})) << none;
}

void TestHeif::brands()
{
    QFETCH(QByteArray, head);
    QFETCH(const FormatRow*, format);
    QCOMPARE(formatOf(head.left(formatHeadBytes)), format);
}

// The draw agrees with libheif's own decode to RGBA averaged by the box
// filter: within a level at 8 bits, two at 10 and 12. AVIF's is libavif's
// and libheif's decode of it stands as a second opinion.
void TestHeif::agreesWithLibheif_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("tolerance");
    const QImage opaque = picture(300, 200, false), clear = picture(300, 200, true);
    // heif-enc writes no colour box unless asked: the stream's own matrix and range hold.
    QTest::newRow("HEIC 8-bit 4:2:0") << encode(opaque, false, {"-q", "90"}) << 1;
    QTest::newRow("HEIC with alpha") << encode(clear, false, {"-q", "90"}) << 1;
    QTest::newRow("HEIC 4:4:4, BT.709, limited range")
        << encode(opaque, false, {"-p", "chroma=444", "--matrix_coefficients=1", "--full_range_flag=0"}) << 1;
    QTest::newRow("HEIC 10-bit") << encode(picture(300, 200, false, true), false, {"-b", "10"}) << 2;
    QTest::newRow("HEIC 12-bit 4:2:2") << encode(picture(300, 200, false, true), false,
                                                 {"-b", "12", "-p", "chroma=422"})
                                       << 2;
    QTest::newRow("HEIC grey") << encode(opaque.convertToFormat(QImage::Format_Grayscale8), false, {}) << 1;
    QTest::newRow("HEIC grid of 2 x 2") << grid(picture(256, 192, false), 128, 96) << 1;
    QTest::newRow("HEIC grid whose last column and row the picture cuts") << grid(opaque, 128, 128) << 1;
    QTest::newRow("HEIC grid with an alpha grid") << grid(clear, 160, 112) << 1;
    QTest::newRow("HEIC 10-bit grid") << grid(picture(300, 200, false, true), 160, 128, {"-b", "10"}) << 2;
    QTest::newRow("AVIF 8-bit 4:2:0") << encode(opaque, true, {"-d", "8", "-y", "420"}) << 1;
    QTest::newRow("AVIF 8-bit 4:4:4 with alpha") << encode(clear, true, {"-d", "8", "-y", "444"}) << 1;
    QTest::newRow("AVIF 10-bit 4:4:4") << encode(opaque, true, {"-d", "10", "-y", "444"}) << 2;
    QTest::newRow("AVIF 12-bit 4:2:0 with alpha") << encode(clear, true, {"-d", "12", "-y", "420"}) << 2;
    QTest::newRow("AVIF grey") << encode(opaque, true, {"-y", "400"}) << 1;
    QTest::newRow("AVIF BT.709 limited range") << encode(opaque, true, {"--cicp", "1/13/1", "-r", "l"}) << 1;
    QTest::newRow("AVIF grid of 2 x 2") << encode(opaque, true, {"-g", "2x2"}) << 1;
    QTest::newRow("AVIF 8-bit 4:2:2") << encode(opaque, true, {"-d", "8", "-y", "422"}) << 1;
    QTest::newRow("AVIF 10-bit 4:2:0, odd size") << encode(picture(301, 199, false, true), true, {"-d", "10"}) << 2;
    QTest::newRow("AVIF wider than a band, its bands shared among converters")
        << encode(picture(4202, 301, true), true, {"-d", "8", "-y", "420"}) << 1;
}

void TestHeif::agreesWithLibheif()
{
    QFETCH(QByteArray, file);
    QFETCH(int, tolerance);
    QVERIFY(!file.isEmpty());
    const Drawn d = drawn(file);
    QVERIFY2(d.refusal.isEmpty(), qPrintable(d.refusal));
    QCOMPARE(d.image.size(), QSize(97, 67));
    const QImage whole = libheifWhole(file);
    QVERIFY(!whole.isNull());
    const int off = maxDifference(d.image, boxScaled(whole, d.image.size()));
    QVERIFY2(off <= tolerance, qPrintable(QString("%1 levels apart").arg(off)));
}

// The picture is drawn as stored and turned upright by the loader as its
// boxes say, once, each turn in the order its box is listed: libheif's decode,
// which turns it itself, is the reference. Every one of the eight turns of a
// HEIC, written into its boxes here, and AVIF's from avifenc.
void TestHeif::orientationAppliedOnce_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QSize>("upright");
    const QImage img = picture(300, 200, true);
    const QByteArray heic = encode(img, false, {});
    using testsupport::imir;
    using testsupport::irot;
    auto turned = [&](const QList<QByteArray>& boxes) { return testsupport::rewrittenHeic(heic, boxes); };
    QTest::newRow("HEIC as stored") << turned({}) << QSize(300, 200);
    QTest::newRow("HEIC a quarter turn") << turned({irot(1)}) << QSize(200, 300);
    QTest::newRow("HEIC a half turn") << turned({irot(2)}) << QSize(300, 200);
    QTest::newRow("HEIC three quarters") << turned({irot(3)}) << QSize(200, 300);
    QTest::newRow("HEIC mirrored left to right") << turned({imir(1)}) << QSize(300, 200);
    QTest::newRow("HEIC mirrored top to bottom") << turned({imir(0)}) << QSize(300, 200);
    QTest::newRow("HEIC a quarter turn, then mirrored left to right") << turned({irot(1), imir(1)}) << QSize(200, 300);
    QTest::newRow("HEIC three quarters, then mirrored top to bottom") << turned({irot(3), imir(0)}) << QSize(200, 300);
    QTest::newRow("HEIC mirrored left to right, then a quarter turn") << turned({imir(1), irot(1)}) << QSize(200, 300);
    QTest::newRow("HEIC a half turn, then mirrored left to right") << turned({irot(2), imir(1)}) << QSize(300, 200);
    QTest::newRow("HEIC grid with alpha, a quarter turn")
        << testsupport::gridHeif(tiles(img, 128, 128), 3, 300, 200, -1, {irot(1)}) << QSize(200, 300);
    const QImage opaque = picture(300, 200, false);
    QTest::newRow("AVIF a quarter turn") << encode(opaque, true, {"--irot", "1"}) << QSize(200, 300);
    QTest::newRow("AVIF three quarters, mirrored")
        << encode(opaque, true, {"--irot", "3", "--imir", "0"}) << QSize(200, 300);
    QTest::newRow("AVIF a quarter turn, mirrored left to right")
        << encode(opaque, true, {"--irot", "1", "--imir", "1"}) << QSize(200, 300);
    QTest::newRow("AVIF a half turn, mirrored top to bottom")
        << encode(opaque, true, {"--irot", "2", "--imir", "0"}) << QSize(300, 200);
}

void TestHeif::orientationAppliedOnce()
{
    QFETCH(QByteArray, file);
    QFETCH(QSize, upright);
    QVERIFY(!file.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath("turned.heif");
    testsupport::writeFile(path, file);
    const auto pic = loadPicture(testsupport::raw(path));
    QCOMPARE(pic->size(), upright);
    const QSize target = upright / 3;
    const QImage shown = pic->render(target);
    QCOMPARE(shown.size(), target);
    const QImage whole = libheifWhole(file);
    QCOMPARE(whole.size(), upright);
    const int off = maxDifference(shown, boxScaled(whole, target));
    QVERIFY2(off <= 1, qPrintable(QString("%1 levels apart").arg(off)));
}

// What the header refuses, through the loader, before any picture data is read.
void TestHeif::headerRefuses_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("why");
    const QByteArray avif = encode(picture(64, 48, false), true, {"-d", "10"});
    // heif-enc writes a picture under 64 rows as a grid of one tile: these are single.
    const QByteArray heic = encode(picture(96, 64, false), false, {});
    const QByteArray heic10 = encode(picture(96, 64, false, true), false, {"-b", "10"});
    const QByteArray avif444 = encode(picture(64, 48, true, true), true, {"-d", "10", "-y", "444"});
    QTest::newRow("AVIF claiming 100000 x 100000") << claiming(avif, 100000, 100000) << "dimensions too large";
    QTest::newRow("HEIC claiming 100000 x 100000") << claiming(heic, 100000, 100000) << "dimensions too large";
    QTest::newRow("10-bit HEIC of 8000 x 6000, over what libde265's planes may take")
        << claiming(heic10, 8000, 6000) << "a HEIF picture of 8000 x 6000 at 10 bits needs 161 MB to decode";
    QTest::newRow("10-bit 4:4:4 AVIF with alpha of 6000 x 4000, over what its draw may hold")
        << claiming(avif444, 6000, 4000) << "an AVIF picture of 6000 x 4000 at 10 bits needs 195 MB to decode";
    QTest::newRow("8-bit 4:2:0 AVIF of 8000 x 6000, over what its draw may hold")
        << claiming(encode(picture(64, 48, false), true, {"-d", "8", "-y", "420"}), 8000, 6000)
        << "an AVIF picture of 8000 x 6000 at 8 bits needs 92 MB to decode";
    QTest::newRow("HEIC whose coded size is not its stated size")
        << claiming(heic, 96, 72) << "the picture's coded size (96 x 64) differs from its stated size (96 x 72)";
    const QList<QByteArray> four = tiles(picture(192, 128, false), 96, 64);
    QTest::newRow("HEIC grid of 2 x 2 naming three tiles")
        << testsupport::gridHeif(four, 2, 192, 128, 3) << "a grid of 2 x 2 tiles names 3";
    QTest::newRow("HEIC grid larger than its tiles")
        << testsupport::gridHeif(four, 2, 193, 128) << "the tiles of a grid do not cover its picture";
    // A grid of one tile, the tile claiming to be far larger than the grid's picture.
    QByteArray huge = claiming(testsupport::gridHeif({four[0]}, 1, 90, 60), 16384, 16384);
    huge.replace(huge.indexOf(testsupport::ispe(16384, 16384)), 20, testsupport::ispe(90, 60));  // the grid's own
    QTest::newRow("HEIC grid of one tile of 16384 x 16384, over what a row of tiles may take")
        << huge << "a HEIF picture of 90 x 60, in tiles of 16384 x 16384, at 8 bits needs";
    QTest::newRow("HEIC grid of tiles of two sizes")
        << testsupport::gridHeif({four[0], four[1], four[2], encode(picture(96, 72, false), false, {})}, 2, 192, 128)
        << "the tiles of a grid differ in size or format";
    QTest::newRow("an MP4 brand") << ftyp("isom", {"mp41"}) << "not a picture format this program reads";
    QTest::newRow("brands and nothing else") << ftyp("heic", {"mif1"}).left(24) << "";
}

void TestHeif::headerRefuses()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, why);
    QVERIFY(file.size() > 20);
    QTemporaryDir dir;
    const QString path = dir.filePath("claim.heic");
    testsupport::writeFile(path, file);
    try {
        loadPicture(testsupport::raw(path));
        QFAIL("loaded");
    } catch (const InvalidPicture& e) {
        QVERIFY2(QString::fromStdString(e.why()).startsWith(why), e.what());
    }
}

// A file cut short anywhere is refused, by the header or by the draw: never
// drawn in part. A single picture and a grid, each with alpha.
void TestHeif::cutShortRefusedWhole()
{
    const QImage img = picture(300, 200, true);
    const QList<std::pair<const char*, QByteArray>> files{
        {"HEIC", encode(img, false, {})}, {"AVIF", encode(img, true, {})}, {"HEIC grid", grid(img, 160, 112)}};
    for (const auto& [kind, file] : files) {
        QVERIFY(!file.isEmpty());
        QVERIFY(drawn(file).refusal.isEmpty());
        for (const double share : {0.1, 0.5, 0.9, 0.99}) {
            const QByteArray cut = file.left(qsizetype(double(file.size()) * share));
            const MemorySource src(cut.constData(), size_t(cut.size()));
            QString why;
            try {
                const FormatRow* format = formatOf(cut.left(formatHeadBytes));
                QVERIFY(format);
                format->header(src);
                why = drawn(cut).refusal;
            } catch (const DecodeError& e) {
                why = QString::fromStdString(e.why);
            }
            QVERIFY2(!why.isEmpty(), qPrintable(QString("%1 of %2 drawn").arg(share).arg(kind)));
        }
    }
}

// Picture data whose boxes are whole but whose coded slice is spoilt is
// refused by the draw, never shown as far as it decodes.
void TestHeif::damagedDataRefused_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("why");
    const QByteArray heic = encode(picture(300, 200, false), false, {"-q", "90"});
    testsupport::HeicParts parts = testsupport::heicParts(heic);
    QVERIFY(parts.colour.data.size() > 1000);
    // The item's NAL units, each after its 4-byte length: the last is the slice.
    auto withSlice = [&](const std::function<void(QByteArray&)>& spoil) {
        QByteArray data = parts.colour.data;
        qsizetype at = 0, last = 0;
        while (at + 4 <= data.size()) {
            last = at;
            at += 4 + qsizetype(testsupport::heifbox::be32(data, at));
        }
        QByteArray slice = data.mid(last + 4);
        spoil(slice);
        data = data.left(last) + testsupport::heifbox::u32(quint32(slice.size())) + slice;
        return testsupport::writeHeif({{1, "hvc1", {parts.colour.hvcC, parts.colour.ispe}, data}}, {});
    };
    QTest::newRow("the slice's second half zeros")
        << withSlice([](QByteArray& s) { std::fill(s.begin() + s.size() / 2, s.end(), 0); })
        << "the picture data is damaged";
    // A parameter set in the data that says another size than the configuration's.
    const QByteArray hvcC = testsupport::heicParts(encode(picture(320, 240, false), false, {})).colour.hvcC;
    QByteArray sps;
    for (qsizetype at = 8 + 23, arrays = quint8(hvcC[8 + 22]); arrays > 0 && sps.isEmpty(); --arrays) {
        const int type = quint8(hvcC[at]) & 0x3f, count = quint8(hvcC[at + 1]) << 8 | quint8(hvcC[at + 2]);
        at += 3;
        for (int k = 0; k < count; ++k) {
            const int length = quint8(hvcC[at]) << 8 | quint8(hvcC[at + 1]);
            if (type == 33)
                sps = hvcC.mid(at + 2, length);
            at += 2 + length;
        }
    }
    QVERIFY(!sps.isEmpty());
    QTest::newRow("an SPS of another size in the data")
        << testsupport::writeHeif({{1,
                                    "hvc1",
                                    {parts.colour.hvcC, parts.colour.ispe},
                                    testsupport::heifbox::u32(quint32(sps.size())) + sps + parts.colour.data}},
                                  {})
        << "the picture's coded size differs from its stated size";
    QTest::newRow("no slice") << testsupport::writeHeif(
        {{1, "hvc1", {parts.colour.hvcC, parts.colour.ispe}, QByteArray()}}, {})
                              << "the picture data is damaged";
}

void TestHeif::damagedDataRefused()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, why);
    const Drawn d = drawn(file);
    QCOMPARE(d.refusal, why);
}

// A draw no longer wanted stops before the next item's data is read (a grid's
// tiles are read a row of them at a time), or between bands of rows once all
// is read.
void TestHeif::supersededDrawStops()
{
    const QImage img = picture(1024, 1024, false);
    const QList<QByteArray> grids{encode(img, true, {"-g", "4x4", "--min", "0", "--max", "10"}),
                                  grid(img, 256, 256, {"-q", "95"})};
    for (const QByteArray& file : grids) {
        QVERIFY(file.size() > 20000);
        for (const quint64 after : {quint64(1), quint64(file.size() / 4)}) {
            std::atomic<std::uint64_t> counter{0};
            const testsupport::SupersedingSource src(file, counter, after);
            QVERIFY_THROWS_EXCEPTION(Cancelled, drawn(src, {97, 67}, Cancel(counter, 0)));
            QVERIFY2(src.bytesRead() < quint64(file.size()) * 2 / 3, qPrintable(QString::number(src.bytesRead())));
        }
    }
    // Superseded once the picture data is all read: the rows still to be
    // converted are not.
    for (const QByteArray& single :
         {encode(picture(1024, 768, true), true, {"-d", "10"}), encode(picture(1024, 768, true), false, {})}) {
        std::atomic<std::uint64_t> counter{0};
        const testsupport::SupersedingSource src(single, counter, quint64(single.size()));
        QVERIFY_THROWS_EXCEPTION(Cancelled, drawn(src, {97, 67}, Cancel(counter, 0)));
        QVERIFY(src.moved());
    }
}

// The resident size a load and draw of a 24-MP photo takes over idle, in a
// child of its own (drawpeak.cpp). HEIC: what libde265 holds
// (HeifInfo::planeBytes: its planes and records, or a grid's row of tiles),
// within 8 MB over it, and under 96 MB for a photo; a 48-MP grid of 512 x 512
// tiles, as a phone writes it, a row of tiles at a time, under 48 MB. AVIF:
// what its draw holds (AvifInfo::heldBytes: dav1d's frame and the picture
// data libavif copies), within 12 MB over it, and under 96 MB for a photo.
void TestHeif::peakMemory_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<qint64>("mostKb");
    const QImage photo = picture(6000, 4000, false);
    QTest::newRow("HEIC 6000 x 4000") << encode(photo, false, {"-q", "50"}) << qint64(96 * 1024);
    QTest::newRow("HEIC 6000 x 4000 at 10 bits")
        << encode(picture(6000, 4000, false, true), false, {"-q", "50", "-b", "10"}) << qint64(96 * 1024);
    // 16 x 12 tiles, each row of them coded apart and the picture's rows
    // taking them in turn.
    const QImage strip = picture(8192, 512, false);
    const QList<QByteArray> row = tiles(strip, 512, 512, {"-q", "50"});
    QList<QByteArray> all;
    for (int r = 0; r < 12; ++r)
        all << row;
    QTest::newRow("HEIC grid of 8064 x 6048") << testsupport::gridHeif(all, 16, 8064, 6048) << qint64(48 * 1024);
    QTest::newRow("AVIF 6000 x 4000") << encode(photo, true, {"-d", "8", "-y", "420"}) << qint64(96 * 1024);
    QTest::newRow("AVIF 6000 x 4000 at 10 bits") << encode(photo, true, {"-d", "10", "-y", "420"}) << qint64(96 * 1024);
}

void TestHeif::peakMemory()
{
#if defined(__SANITIZE_THREAD__)
    QSKIP("ThreadSanitizer's shadow memory grows with every byte the draw touches");
#endif
    QFETCH(QByteArray, file);
    QFETCH(qint64, mostKb);
    QVERIFY(!file.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.heif");
    testsupport::writeFile(path, file);
    const MemorySource src(file.constData(), size_t(file.size()));
    const qint64 allowed = formatOf(file.left(formatHeadBytes)) == &avifFormat
        ? readAvifInfo(src).heldBytes + (12 << 20)
        : readHeifInfo(src).planeBytes + (8 << 20);
    const qint64 limitKb = testsupport::withSanitizerRoom(std::min(allowed / 1024, mostKb));
    const testsupport::DrawPeak peak = testsupport::measureDrawPeak(DRAW_PEAK, path);
    QVERIFY2(peak.error.isEmpty(), qPrintable(peak.error));
    QVERIFY(peak.shown);
    qInfo("%lld KB over idle, allowed %lld", peak.kb, limitKb);
    QVERIFY2(peak.kb < limitKb, qPrintable(QString("%1 KB over idle, more than %2").arg(peak.kb).arg(limitKb)));
}

QTEST_GUILESS_MAIN(TestHeif)
#include "tst_heif.moc"
