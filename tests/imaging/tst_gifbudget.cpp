// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// The GIF decoder works only for what shows: a frame over the pixel cap is
// refused before its codes are read, the rows of a frame past the bottom of
// the screen are not decoded, its columns past the right edge not added, and
// a frame off the screen costs nothing. Work is counted in bytes read and
// pixels handed to the scaler.
#include "imaging/boxscaler.h"
#include "imaging/gif.h"
#include "imaging/source.h"
#include "imaging/picture.h"
#include "tests/support/compare.h"
#include "tests/support/countingsource.h"
#include "tests/support/drawpeak.h"
#include "tests/support/files.h"
#include "tests/support/gifwriter.h"

#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace imaging;
using testsupport::hex;
using testsupport::CountingSource;

namespace {

// The decoder reads ahead through a buffer of this size, and readGifInfo reads
// the first bytes on its own: what it may read past the bytes it needs.
constexpr quint64 readAhead = 64 * 1024 + 10;
// The screen descriptor, the global table, the frame descriptor and the code size.
constexpr quint64 headBytes = 13 + 768 + 10 + 1;

QRgb colour(int index) { return qRgb(index, index * 89 & 0xff, 255 - index); }

QList<QRgb> palette()
{
    QList<QRgb> p;
    for (int i = 0; i < 256; ++i)
        p << colour(i);
    return p;
}

// The frame's pixel at x, y: all 256 colours, no two neighbours alike.
quint8 indexAt(int x, int y) { return quint8((x * 7 + y * 13 + (x / 3) * (y / 5)) & 0xff); }

struct Layout {
    QSize screen;
    QRect frame;
    bool interlaced = false;
    bool uniform = false;  // every pixel index 0
};

// The frame's rows in the order the file holds them.
std::vector<int> rowOrder(int height, bool interlaced)
{
    std::vector<int> order;
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            order.push_back(y);
        return order;
    }
    for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = start; y < height; y += step)
            order.push_back(y);
    return order;
}

// The frame's codes, every pixel a code of its own (testsupport::rawLzw), with
// `clears` clear codes more before pixel `clearsAt`.
QByteArray rawCodes(const Layout& l, size_t clearsAt = 0, quint64 clears = 0)
{
    std::vector<quint8> pixels;
    pixels.reserve(size_t(l.frame.width()) * size_t(l.frame.height()));
    for (const int y : rowOrder(l.frame.height(), l.interlaced))
        for (int x = 0; x < l.frame.width(); ++x)
            pixels.push_back(indexAt(x, y));
    return testsupport::rawLzw(pixels, clearsAt, clears);
}

QByteArray gifFile(const Layout& l, const QByteArray& codes)
{
    return testsupport::gifOnScreen(l.screen, l.frame, palette(), codes, {l.interlaced, -1});
}

QByteArray gifFile(const Layout& l)
{
    if (l.uniform)
        return gifFile(l, testsupport::uniformLzw(quint64(l.frame.width()) * quint64(l.frame.height())));
    return gifFile(l, rawCodes(l));
}

// The bytes of a raw-coded file that hold its first `pixels` pixels, with a
// code or two to spare: the codes, 9 bits each with a clear before every 250,
// in sub-blocks of 255 bytes behind a length byte.
quint64 rawBytesFor(quint64 pixels)
{
    const quint64 codes = pixels + pixels / 250 + 2, data = (codes * 9 + 7) / 8;
    return headBytes + data + data / 255 + 1;
}

// Code k of a raw stream set to `code`.
void putCode(QByteArray& codes, quint64 k, int code)
{
    for (int i = 0; i < 9; ++i) {
        const quint64 bit = k * 9 + quint64(i);
        char& byte = codes[qsizetype(bit / 8)];
        const char mask = char(1 << (bit % 8));
        byte = char(code >> i & 1 ? byte | mask : byte & ~mask);
    }
}

// Pixel p of a raw stream is code p + p / 250 + 1 (a clear leads each 250).
quint64 rawCodeOf(quint64 pixel) { return pixel + pixel / 250 + 1; }

// The screen as it must show: the frame's colours where it covers the screen,
// transparent where it does not.
QImage shown(const Layout& l)
{
    QImage img(l.screen, QImage::Format_ARGB32_Premultiplied);
    img.fill(0);
    const QRect covered = l.frame.intersected(QRect(QPoint(), l.screen));
    for (int y = covered.top(); y <= covered.bottom(); ++y)
        for (int x = covered.left(); x <= covered.right(); ++x)
            img.setPixel(x, y, colour(l.uniform ? 0 : indexAt(x - l.frame.x(), y - l.frame.y())));
    return img;
}

quint64 area(QRect r) { return quint64(r.width()) * quint64(r.height()); }

}

class TestGifBudget : public QObject {
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void peakMemory_data();
    void peakMemory();
};

void TestGifBudget::decode_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QImage>("expected");  // null: refused
    QTest::addColumn<quint64>("maxRead");  // bytes the decoder may read
    QTest::addColumn<quint64>("pixels");   // pixels it must add, when shown

    const auto shownRow = [](const char* name, const QByteArray& file, const Layout& l, quint64 needed) {
        const quint64 covered = area(l.frame.intersected(QRect(QPoint(), l.screen)));
        QTest::newRow(name) << file << shown(l) << needed + readAhead << covered;
    };
    const auto refusedRow = [](const char* name, const QByteArray& file, quint64 needed) {
        QTest::newRow(name) << file << QImage() << needed + readAhead << quint64(0);
    };

    // ---- the pixel cap ----
    refusedRow("frame 65535x65535 on a 1x1 screen: over the pixel cap",
               gifFile({{1, 1}, {0, 0, 65535, 65535}, false, true}), headBytes);
    static_assert(16384 * 16384 == imaging::maxPicturePixels);
    refusedRow("frame 16384x16385: one row over the pixel cap", gifFile({{1, 1}, {0, 0, 16384, 16385}, false, true}),
               headBytes);
    {
        const Layout l{{1, 1}, {0, 0, 16384, 16384}, false, true};
        // The first row of one colour is a handful of codes.
        shownRow("frame 16384x16384 at the pixel cap on a 1x1 screen: its first row decoded", gifFile(l), l,
                 headBytes + 64);
    }

    // ---- rows past the bottom, 2000 x 1000 frames of 2.25 MB ----
    const QRect big(0, 0, 2000, 1000);
    const quint64 row = 2000;
    {
        const Layout l{{100, 10}, big};
        shownRow("frame past the bottom: decoded to its last row on the screen", gifFile(l), l, rawBytesFor(10 * row));
        const QByteArray codes = rawCodes(l);
        shownRow("file ends in the rows below the screen: shown",
                 gifFile(l, codes).left(qsizetype(rawBytesFor(15 * row))), l, rawBytesFor(10 * row));
        refusedRow("file ends in the last row on the screen: refused",
                   gifFile(l, codes).left(qsizetype(rawBytesFor(9 * row + 1000))), rawBytesFor(10 * row));
        QByteArray bad = codes;
        putCode(bad, rawCodeOf(5 * row + 1500), 511);
        refusedRow("code not in the table, in a row on the screen past its right edge: refused", gifFile(l, bad),
                   rawBytesFor(6 * row));
        bad = codes;
        putCode(bad, rawCodeOf(11 * row), 511);
        shownRow("code not in the table, in the rows below the screen: shown", gifFile(l, bad), l,
                 rawBytesFor(10 * row));
    }
    {
        // Rows 0 to 9 of 1000 interlaced: passes 1 to 3 whole (500 rows), then
        // rows 1, 3, 5, 7 and 9 of pass 4.
        const Layout l{{100, 10}, big, true};
        shownRow("interlaced frame past the bottom: decoded until pass 4 reaches the screen's last row", gifFile(l), l,
                 rawBytesFor(505 * row));
        const QByteArray file = gifFile(l);
        shownRow("interlaced, file ends after the screen's last row: shown",
                 file.left(qsizetype(rawBytesFor(506 * row))), l, rawBytesFor(505 * row));
        refusedRow("interlaced, file ends in the screen's last row: refused",
                   file.left(qsizetype(rawBytesFor(504 * row + 50))), rawBytesFor(505 * row));
        const Layout one{{100, 1}, big, true};
        shownRow("interlaced frame on a screen one row high: its first row decoded", gifFile(one), one,
                 rawBytesFor(row));
    }

    // ---- clear codes, which spell nothing ----
    {
        const Layout l{{100, 100}, {0, 0, 100, 100}};
        // 100,000 clears are 110 KB; no more than 4096 beyond the ten pixels before them are read.
        refusedRow("a run of 100,000 clear codes after ten pixels: cut off", gifFile(l, rawCodes(l, 10, 100000)),
                   headBytes + (10 + 4096 + 8) * 9 / 8 + 64);
        shownRow("4000 clear codes after ten pixels: shown", gifFile(l, rawCodes(l, 10, 4000)), l,
                 rawBytesFor(100 * 100) + 4000 * 9 / 8 + 8);
    }

    // ---- columns past the right, and frames off the screen ----
    {
        const Layout l{{20, 40}, {5, 3, 300, 40}};
        shownRow("frame at +5+3 past the right and bottom edges: only the covered part added", gifFile(l), l,
                 rawBytesFor(37 * 300));
    }
    {
        const Layout l{{10, 10}, {65000, 65000, 2000, 1000}};
        shownRow("frame at +65000+65000 on a 10x10 screen: nothing decoded", gifFile(l), l, headBytes);
    }
    for (const QPoint at : {QPoint(10, 0), QPoint(0, 10)}) {
        const Layout l{{10, 10}, {at, QSize(20, 20)}};
        const QByteArray name = "frame at +" + QByteArray::number(at.x()) + "+" + QByteArray::number(at.y())
            + ", just off a 10x10 screen: nothing decoded";
        shownRow(name.constData(), gifFile(l), l, headBytes);
    }
}

void TestGifBudget::decode()
{
    QFETCH(QByteArray, file);
    QFETCH(QImage, expected);
    QFETCH(quint64, maxRead);
    QFETCH(quint64, pixels);

    const CountingSource src(file);
    std::optional<QImage> out;
    std::string why;
    std::uint64_t added = 0;
    try {
        const GifInfo info = readGifInfo(src);
        BoxScaler scaler(info.width, info.height, {info.width, info.height});
        decodeGif(src, scaler);
        added = scaler.pixelsAdded();
        out = scaler.result();
    } catch (const DecodeError& e) {
        why = e.why;
    }
    QVERIFY2(src.bytesRead() <= maxRead,
             qPrintable(QStringLiteral("read %1 of the file's %2 bytes, at most %3 needed")
                            .arg(src.bytesRead())
                            .arg(file.size())
                            .arg(maxRead)));
    if (expected.isNull()) {
        QVERIFY2(!out, "shown, but it must be refused");
        return;
    }
    QVERIFY2(out, why.c_str());
    QCOMPARE(added, pixels);
    QCOMPARE(out->size(), expected.size());
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb got = out->pixel(x, y), want = expected.pixel(x, y);
            if (got != want)
                QFAIL(qPrintable(QStringLiteral("at %1,%2: %3, not %4").arg(x).arg(y).arg(hex(got), hex(want))));
        }
    }
}

// The resident size a load and draw at 185 x 249 takes over idle, in a child
// process of its own (drawpeak.cpp): the decoder's strings are room for the
// longest a stream can make, 8 MB, of which a draw touches only what its
// codes reach.
void TestGifBudget::peakMemory_data()
{
    QTest::addColumn<QImage>("image");
    QImage flat(4000, 3000, QImage::Format_RGB32);
    flat.fill(colour(7));
    QTest::newRow("one colour 4000 x 3000: the longest strings") << flat;
    QImage bands(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < bands.height(); ++y)
        for (int x = 0; x < bands.width(); ++x)
            bands.setPixel(x, y, colour((x / 16 + y / 12) & 0xff));
    QTest::newRow("256 colours in bands 4000 x 3000") << bands;
}

void TestGifBudget::peakMemory()
{
#if defined(__SANITIZE_THREAD__)
    QSKIP("ThreadSanitizer's shadow memory grows with every byte the draw touches");
#endif
    QFETCH(QImage, image);
    QTemporaryDir dir;
    const QString path = dir.filePath("picture.gif");
    testsupport::writeFile(path, testsupport::gifBytes(image));
    const qint64 limitKb = testsupport::withSanitizerRoom(6 * 1024);
    const testsupport::DrawPeak peak = testsupport::measureDrawPeak(DRAW_PEAK, path);
    QVERIFY2(peak.error.isEmpty(), qPrintable(peak.error));
    QVERIFY(peak.shown);
    const qint64 peakKb = peak.kb;
    qInfo("%lld KB over idle, allowed %lld", peakKb, limitKb);
    QVERIFY2(peakKb < limitKb, qPrintable(QString("%1 KB over idle, more than %2").arg(peakKb).arg(limitKb)));
}

QTEST_GUILESS_MAIN(TestGifBudget)
#include "tst_gifbudget.moc"
