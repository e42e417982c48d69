// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// Icons: the draw shows the entry that best covers its target (the loader's
// size is the largest entry's), a one-entry icon as Qt's reader shows it but
// for the AND mask, which is honoured at every depth without alpha. A PNG
// entry goes through the PNG decoder over the entry's bytes alone, a bitmap
// entry through our own once its header has been checked; entries cut short
// or claiming too much are passed over at load, and refused when all are.
#include "imaging/ico.h"
#include "imaging/picture.h"
#include "runtime/runtime.h"
#include "tests/support/files.h"
#include "tests/support/compare.h"
#include "tests/support/countingsource.h"
#include "tests/support/icowriter.h"
#include "tests/support/memorycap.h"
#include "tests/support/pngwriter.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace imaging;
using testsupport::boxScaled;
using testsupport::hex;
using testsupport::firstDifference;
using testsupport::IcoEntry;

namespace {

constexpr quint64 MiB = quint64(1) << 20;

// A fixed hash of position and salt, so that a test's writer and its expected picture can compute
// the same noise apart from each other. The arithmetic is unsigned and wraps; in the last line the
// shift binds tighter than the xor: h ^ (h >> 15).
quint32 mix(int x, int y, int salt)
{
    quint32 h = quint32(x) * 73856093u ^ quint32(y) * 19349663u ^ quint32(salt) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ h >> 15;
}

// Up to 256 entries the colours all differ, as 37 is odd and i * 37 & 0xff then repeats no red: a
// wrong index shows as a wrong colour. Entry 1 is (37, 244, 97). With n of 0 the palette is empty,
// as 24 and 32 bits need it.
QList<QRgb> palette(int n)
{
    QList<QRgb> p;
    for (int i = 0; i < n; ++i)
        p << qRgb(i * 37 & 0xff, (255 - i * 11) & 0xff, i * 97 & 0xff);
    return p;
}

// A bitmap entry of noise, a few pixels masked (but where `masks` is false) or of every alpha (32 bits).
QByteArray bitmap(int w, int h, int bits, bool masks = true)
{
    // 0 stands for "no palette" here: the pixel callback below then gives colours instead of
    // indices.
    const int colours = bits <= 8 ? 1 << bits : 0;
    return testsupport::bitmapEntry(
        w, h, bits, palette(colours),
        [&](int x, int y) {
            // The remainder keeps the index inside the palette: below 2 at 1 bit, below 256 at 8.
            if (colours)
                return mix(x, y, bits) % quint32(colours);
            // At 32 bits the noise fills the alpha byte too; at 24 alpha is set to 255, as the
            // entry has no place for it.
            return bits == 32 ? mix(x, y, 1) : mix(x, y, 1) | 0xff000000u;
        },
        [masks](int x, int y) { return masks && (x + y) % 5 == 0; });
}

// A bitmap entry all of one opaque colour, nothing masked.
QByteArray plainBitmap(int w, int h, int bits, QRgb colour)
{
    // Up to 8 bits the callback gives index 0, which is `colour`; the second palette entry is
    // there but no pixel uses it. Above 8 bits it gives the colour itself.
    return testsupport::bitmapEntry(
        w, h, bits, {colour, qRgb(1, 2, 3)}, [&](int, int) { return bits <= 8 ? 0u : colour | 0xff000000u; },
        [](int, int) { return false; });
}

// A PNG entry all of one opaque colour.
QByteArray plainPng(int w, int h, QRgb colour)
{
    // Colour type 2 is RGB without alpha, so the callback is asked for channels 0 to 2 and the
    // last branch is blue.
    return testsupport::encodePng({w, h, 8, 2, false}, [&](int, int, int c) {
        return quint16(c == 0 ? qRed(colour) : c == 1 ? qGreen(colour) : qBlue(colour));
    });
}

// Where a picture is not all `colour`, or an empty string.
QString notAll(const QImage& image, QRgb colour)
{
    // Stops at the first pixel that differs, row by row. A picture of no pixels gives the empty
    // string as well, so check the size before relying on this.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != colour)
                return QStringLiteral("at %1,%2: %3, not %4").arg(x).arg(y).arg(hex(image.pixel(x, y)), hex(colour));
    return {};
}

// Noise in the PNG colour type given: 6 is RGBA, 2 is RGB, 3 is palette.
QByteArray pngOf(int w, int h, int colourType = 6, bool interlaced = false)
{
    testsupport::PngLayout l{w, h, 8, colourType, interlaced};
    // The samples below run over 0 to 255 and are indices for this colour type, so the palette
    // needs all 256 entries.
    if (colourType == 3)
        for (int i = 0; i < 256; ++i)
            l.palette.append({quint8(i), quint8(255 - i), quint8(i * 7)});
    return testsupport::encodePng(l, [](int x, int y, int c) { return quint16(mix(x, y, c) & 0xff); });
}

// Qt's reader on the file, premultiplied; null when it shows nothing.
QImage qtDecoded(const QByteArray& file)
{
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    // The format is named, so the reader is chosen by it and not by a file name, which a buffer
    // lacks.
    const QImage image = QImageReader(&buffer, "ico").read();
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The two refusals come from different calls: at load LoadPicture throws, at draw the picture has
// loaded and render() throws.
enum class Outcome { Shown, RefusedAtLoad, RefusedAtDraw };

}

// Lets an Outcome travel in a QTest data column. It has to stand outside the unnamed namespace, as
// the macro specialises a template of Qt's global one.
Q_DECLARE_METATYPE(Outcome)

class TestIco : public QObject {
    Q_OBJECT

private slots:
    // QTest runs a slot's `_data` twin first, then the slot once for each row it made; QFETCH
    // takes the columns by name.
    void agreement_data();
    void agreement();
    void damaged_data();
    void damaged();
    void pngBomb();
    void bestEntry_data();
    void bestEntry();
    void andMask_data();
    void andMask();

private:
    // Loads `file` through the loader; the picture, or why it was refused.
    runtime::StdPicture load(const QByteArray& file, QString* why);
    // Holds the files the loader is given; removed with the test object.
    QTemporaryDir dir_;
};

// An empty picture comes back in two cases: the file could not be written, and `why` is left as it
// was, or the loader refused it, and `why` has its words. Other exceptions than RuntimeError pass
// through to the test.
runtime::StdPicture TestIco::load(const QByteArray& file, QString* why)
{
    const QString path = dir_.filePath(QStringLiteral("icon.ico"));
    QFile f(path);
    // Each call reuses one path, so Truncate is needed: a shorter icon would otherwise keep the
    // tail of the one before, and the rows about cut files would test something else.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(file) != file.size())
        return {};
    // Closed before loading, so that buffered bytes are on disk when the loader reads them.
    f.close();
    try {
        return runtime::LoadPicture(path.toStdString());
    } catch (const runtime::RuntimeError& e) {
        *why = QString::fromStdString(e.description());
        return {};
    }
}

void TestIco::agreement_data()
{
    QTest::addColumn<QByteArray>("file");

    // 24 bits is missing from the list on purpose and has its own row below, with nothing masked.
    for (const int bits : {1, 4, 8, 32}) {
        const QByteArray name = QByteArray::number(bits) + "-bit bitmap entry 24x16";
        QTest::newRow(name.constData()) << testsupport::icoFile(bitmap(24, 16, bits), {24, 16, bits});
    }
    // Qt's reader leaves a 24-bit entry's mask out: nothing masked here.
    QTest::newRow("24-bit bitmap entry 24x16, nothing masked")
        << testsupport::icoFile(bitmap(24, 16, 24, false), {24, 16, 24});
    // A directory side is one byte, which cannot hold 256; the format writes it as 0.
    QTest::newRow("8-bit bitmap entry 256x256, 0 in the directory")
        << testsupport::icoFile(bitmap(256, 256, 8), {0, 0, 8});
    // Here 0 cannot be taken as 256: the picture is 48x40, and only the bitmap header says so.
    QTest::newRow("32-bit bitmap entry 48x40, 0 in the directory: its header's size")
        << testsupport::icoFile(bitmap(48, 40, 32), {0, 0, 32});
    // Offset 14 of the bitmap header is its two-byte bit count; the directory still says 4.
    QTest::newRow("bit count 0 in the bitmap header: the directory's")
        << testsupport::icoFile(bitmap(16, 16, 4).replace(14, 2, testsupport::le(0, 2)), {16, 16, 4});
    // This file is written by Qt and not by the tests' own icon writer, so a mistake the writer
    // and the loader had in common would not go unseen.
    QTest::newRow("Qt's own icon, 32x20") << [] {
        QImage image(32, 20, QImage::Format_ARGB32);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 32; ++x)
                image.setPixel(x, y, mix(x, y, 3));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "ico");
        return bytes;
    }();

    QTest::newRow("PNG entry, RGBA 40x30") << testsupport::icoFile(pngOf(40, 30), {40, 30, 32});
    // 300 is more than the directory's byte can hold, so the width can come from the PNG's header
    // alone.
    QTest::newRow("PNG entry, palette, interlaced, 0 in the directory")
        << testsupport::icoFile(pngOf(300, 20, 3, true), {0, 0, 8});
    QTest::newRow("PNG entry, directory sides not the PNG's: the PNG's")
        << testsupport::icoFile(pngOf(33, 17), {16, 16, 32});
    const QByteArray rgb = pngOf(20, 10, 2);
    // The + binds before the <<, so "trailing" is added to the finished file, outside the length
    // the directory gives the entry.
    QTest::newRow("PNG entry followed by other bytes: only the entry's are read")
        << testsupport::icoFile(rgb, {20, 10, 24}) + "trailing";
}

// The loader's size is the picture Qt's reader shows, and the draw is that
// picture, at full size and box-filtered to a smaller one.
void TestIco::agreement()
{
    QFETCH(QByteArray, file);
    const QImage qt = qtDecoded(file);
    // Without a picture from Qt there is nothing to compare with, so the row fails here rather
    // than agree on nothing.
    QVERIFY(!qt.isNull());
    QString why;
    const runtime::StdPicture p = load(file, &why);
    QVERIFY2(!p.empty(), qPrintable(why));
    QCOMPARE(QSize(p.Width(), p.Height()), qt.size());
    const QImage full = p.data()->render(qt.size());
    QVERIFY2(firstDifference(full, qt).isEmpty(), qPrintable(firstDifference(full, qt)));
    // Different divisors on the two sides, so that a mixed-up width and height show. 24x16 goes to
    // 8x8, and 40x30 to 13x15, where the ratio across is not whole and source pixels are shared
    // between boxes. The max keeps a side from reaching 0.
    const QSize small(std::max(1, qt.width() / 3), std::max(1, qt.height() / 2));
    const QImage reduced = p.data()->render(small);
    QVERIFY2(firstDifference(reduced, boxScaled(qt, small)).isEmpty(),
             qPrintable(firstDifference(reduced, boxScaled(qt, small))));
}

void TestIco::damaged_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("reason");  // a part of the refusal
    QTest::addColumn<bool>("qtShows");

    // Most rows are files Qt's reader refuses too, hence the default for `qtShows`.
    const auto row = [](const char* name, const QByteArray& file, Outcome o, const char* reason, bool qtShows = false) {
        QTest::newRow(name) << file << o << QString(reason) << qtShows;
    };
    const QByteArray eight = testsupport::icoFile(bitmap(24, 16, 8), {24, 16, 8});
    // The six bytes of an icon header and no more: reserved 0, type 1 for icon, count 0.
    row("no entry", testsupport::le(0, 2) + testsupport::le(1, 2) + testsupport::le(0, 2), Outcome::RefusedAtLoad,
        "no images");
    // The header takes 6 bytes and a directory entry 16, so 20 bytes leave the one entry 2 short.
    row("directory cut short", eight.left(20), Outcome::RefusedAtLoad, "ends too soon");
    // 22 bytes are the whole directory, and the entry it names would start right where the file
    // ends.
    row("entry past the end of the file", eight.left(22), Outcome::RefusedAtLoad, "past the end");
    // 30 of the bitmap header's 40 bytes.
    row("bitmap header cut short", eight.left(22 + 30), Outcome::RefusedAtLoad, "cut short");
    row("entry running past the end of the file", eight.chopped(1), Outcome::RefusedAtLoad, "cut short");
    const QByteArray eightBits = bitmap(24, 16, 8), thirtyTwoBits = bitmap(24, 16, 32);
    // The directory's length made to fit, as the rows of these are checked on their own.
    row("8-bit bitmap, a byte of its mask missing", testsupport::icoFile(eightBits.chopped(1), {24, 16, 8}),
        Outcome::RefusedAtLoad, "cut short");
    // A mask row of 24 pixels is 3 bytes, padded to 4; 16 rows make the 64 bytes taken off. The
    // colour rows stay whole.
    row("32-bit bitmap without its mask, which is not read: shown",
        testsupport::icoFile(thirtyTwoBits.chopped(4 * 16), {24, 16, 32}), Outcome::Shown, "", true);
    // One byte more than the mask, so the cut reaches the colour rows.
    row("32-bit bitmap, a byte of its rows missing",
        testsupport::icoFile(thirtyTwoBits.chopped(4 * 16 + 1), {24, 16, 32}), Outcome::RefusedAtLoad, "cut short");
    // The fourth value sets the length the directory claims. 100 bytes would not even hold the
    // header and 256 colours, 40 + 1024, yet the entry is shown, since a bitmap's need is worked
    // out from its header.
    row("bitmap entry shorter in the directory than its data: read on, as Qt's reader does",
        testsupport::icoFile(eightBits, {24, 16, 8, 100}), Outcome::Shown, "", true);
    const QByteArray rgb = pngOf(20, 10, 2);
    // For a PNG the directory's length does count: one byte past the end of the file refuses the
    // entry, though its picture is complete.
    row("PNG entry longer in the directory than the file, the PNG whole",
        testsupport::icoFile(rgb, {20, 10, 24, quint32(rgb.size()) + 1}), Outcome::RefusedAtLoad, "cut short");
    QByteArray sixteen = testsupport::icoFile(bitmap(8, 8, 32), {8, 8, 16});
    // 22 skips the directory and 14 leads to the header's bit count, so header and directory agree
    // on 16.
    sixteen.replace(22 + 14, 2, testsupport::le(16, 2));
    row("16-bit bitmap", sixteen, Outcome::RefusedAtLoad, "16 bits");
    row("bitmap header of 300x300, 0 in the directory", testsupport::icoFile(bitmap(300, 300, 4), {0, 0, 4}),
        Outcome::RefusedAtLoad, "over 256");
    // Parts from Qt's reader, which reads the directory's 16 x 16 from a
    // header that claims otherwise.
    QByteArray wide = testsupport::icoFile(bitmap(16, 16, 32), {16, 16, 32});
    // Offset 4 of the bitmap header is its width; the data behind it is still that of 16 pixels.
    wide.replace(22 + 4, 4, testsupport::le(2000, 4));
    row("bitmap header claiming 2000 wide, 16 in the directory", wide, Outcome::RefusedAtLoad, "1024", true);

    const QByteArray png = pngOf(40, 30);
    const qsizetype idat = testsupport::findChunk(png, "IDAT").at;
    // The cut falls inside the picture data, past the PNG's header, so loading succeeds and the
    // draw is what runs out of bytes.
    row("PNG entry shorter in the directory than its PNG", testsupport::icoFile(png, {40, 30, 32, quint32(idat + 20)}),
        Outcome::RefusedAtDraw, "ends too soon");
    // 20 bytes hold the signature (8), the first chunk's length and type (8) and the width (4),
    // but not the height, so the load already fails.
    row("PNG entry cut short in its header", testsupport::icoFile(png, {40, 30, 32, 20}), Outcome::RefusedAtLoad,
        "ends too soon");
    QByteArray badCrc = png;
    // One bit flipped in the picture data with the chunk's checksum left as it was; the header is
    // intact, so this shows at the draw.
    badCrc[idat + 20] = char(badCrc[idat + 20] ^ 1);
    row("PNG entry, picture data changed under its checksum", testsupport::icoFile(badCrc, {40, 30, 32}),
        Outcome::RefusedAtDraw, "damaged");
    // One row more than the picture pngBomb() loads, which puts it just over the limit.
    row("PNG entry claiming 16384x16385", testsupport::icoFile(testsupport::withSize(png, 16384, 16385), {0, 0, 32}),
        Outcome::RefusedAtLoad, "dimensions too large");
}

// Refused at the step the row says, in plain words naming the file, or shown
// as Qt's reader shows it.
void TestIco::damaged()
{
    QFETCH(QByteArray, file);
    QFETCH(Outcome, outcome);
    QFETCH(QString, reason);
    QFETCH(bool, qtShows);
    // The row's claim about Qt's reader is tested as well, so a change in that reader is noticed
    // here.
    QCOMPARE(!qtDecoded(file).isNull(), qtShows);
    QString why;
    const runtime::StdPicture p = load(file, &why);
    if (outcome == Outcome::RefusedAtLoad) {
        QVERIFY2(p.empty(), "loaded");
        // A file that could not be written gives an empty picture too, but then `why` lacks the
        // reason and the name, and this check fails.
        QVERIFY2(why.contains(reason) && why.contains(QStringLiteral("icon.ico")), qPrintable(why));
        return;
    }
    QVERIFY2(!p.empty(), qPrintable(why));
    try {
        const QImage shown = p.data()->render(QSize(p.Width(), p.Height()));
        // Reached when render() did not throw, so a row that expects a refusal at the draw fails
        // here.
        QVERIFY2(outcome == Outcome::Shown, "shown");
        QVERIFY2(firstDifference(shown, qtDecoded(file)).isEmpty(),
                 qPrintable(firstDifference(shown, qtDecoded(file))));
    } catch (const InvalidPicture& e) {
        QVERIFY2(outcome == Outcome::RefusedAtDraw, e.what());
        QVERIFY2(QString::fromStdString(e.why()).contains(reason), e.what());
    }
}

// An icon of 1 MB whose entry is a PNG of 16384 x 16384, transparent, which
// Qt's reader took 2.07 GB for: drawn within 64 MB over what the loader had,
// reading no byte twice but the entry's header.
void TestIco::pngBomb()
{
    const QByteArray file = testsupport::icoFile(testsupport::zeroPng(16384, 16384, 8, 6), {0, 0, 32});
    // Keeps the test honest: the bound on bytes read further down means little unless the file is
    // small against the 1 GiB its pixels take, 16384 * 16384 * 4.
    QVERIFY(file.size() < 2 * qsizetype(MiB));
    {
        const testsupport::CountingSource src(file);
        const IcoImage image = readIcoImages(src).front();
        // What finding the entries cost, taken off below so that the decoding is measured by
        // itself.
        const quint64 header = src.bytesRead();
        QVERIFY2(header <= 128 * 1024, qPrintable(QString::number(header)));
        QVERIFY(image.png);
        BoxScaler scaler(16384, 16384, {64, 48});
        decodeIcoPng(src, image, scaler);
        // The whole picture went through the scaler, 268,435,456 pixels, so the low cost does not
        // come from stopping early.
        QCOMPARE(scaler.pixelsAdded(), quint64(16384) * 16384);
        // The last pixel of the target, which is filled from the end of the PNG; transparent is 0.
        QCOMPARE(hex(scaler.result().pixel(63, 47)), hex(0));
        // At most the file's size, so the decoder cannot have gone through the data a second time.
        QVERIFY2(src.bytesRead() - header <= quint64(file.size()),
                 qPrintable(QString::number(src.bytesRead() - header)));
    }
    // The checks above have run by now; the skip leaves out just the memory limit.
    if (!testsupport::addressSpaceMeasured())
        QSKIP("the address space is the sanitizer's under it");
    const QString path = dir_.filePath(QStringLiteral("bomb.ico"));
    testsupport::writeFile(path, file);
    // A failed check inside a helper returns from the helper alone, so the test has to ask and
    // stop by itself.
    if (QTest::currentTestFailed())
        return;
    // Load and draw both run under the limit. 64 MiB is a sixteenth of the decoded pixels, so
    // holding the picture whole would fail.
    const bool ok = testsupport::succeedsWithin(64 * MiB, [&] {
        const runtime::StdPicture p = runtime::LoadPicture(path.toStdString());
        if (p.Width() != 16384 || p.Height() != 16384)
            return false;
        // Checks the two opposite corners; the size comes first, so they are known to lie inside
        // the picture.
        const QImage shown = p.data()->render({185, 249});
        return shown.size() == QSize(185, 249) && shown.pixel(0, 0) == 0 && shown.pixel(184, 248) == 0;
    });
    QVERIFY2(ok, "failed, or ran out of memory");
}

void TestIco::bestEntry_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<QRgb>("drawn");    // the colour of the entry that is drawn
    QTest::addColumn<QSize>("loaded");  // the size the loader reports

    // One colour for each entry of a file, so the colour drawn tells which entry was chosen.
    const QRgb c1 = qRgb(200, 30, 40), c2 = qRgb(20, 180, 60), c3 = qRgb(40, 50, 210), c4 = qRgb(230, 200, 10);
    const QSize area(185, 249), doubled(370, 498);
    using testsupport::icoFile;
    // The target is 185x249, and of the four only the 256 covers both sides.
    QTest::newRow("first entry the smallest: drawn from the 256")
        << icoFile({{plainBitmap(16, 16, 32, c1), {16, 16, 32}},
                    {plainBitmap(32, 32, 32, c2), {32, 32, 32}},
                    {plainBitmap(48, 48, 8, c3), {48, 48, 8}},
                    {plainBitmap(256, 256, 32, c4), {0, 0, 32}}})
        << area << c4 << QSize(256, 256);
    // No entry covers the target and all are of one size, so depth decides. The winner stands
    // third, so taking the first or the last would fail.
    QTest::newRow("one size at 4, 8, 32 and 24 bits: the 32-bit one")
        << icoFile({{plainBitmap(32, 32, 4, c1), {32, 32, 4}},
                    {plainBitmap(32, 32, 8, c2), {32, 32, 8}},
                    {plainBitmap(32, 32, 32, c3), {32, 32, 32}},
                    {plainBitmap(32, 32, 24, c4), {32, 32, 24}}})
        << area << c3 << QSize(32, 32);
    const QByteArray large = icoFile({{plainBitmap(16, 16, 8, c1), {16, 16, 8}},
                                      {plainPng(512, 512, c2), {0, 0, 24}},
                                      {plainBitmap(256, 256, 32, c3), {0, 0, 32}}});
    // The 512 covers 185x249 too but is larger than needed. The size reported is still the 512's:
    // it does not depend on the target.
    QTest::newRow("PNG of 512 and bitmap of 256, the area at ratio 1: the 256, which covers it")
        << large << area << c3 << QSize(512, 512);
    // 498 rows are more than 256, which leaves the 512.
    QTest::newRow("PNG of 512 and bitmap of 256, the area at ratio 2: the 512")
        << large << doubled << c2 << QSize(512, 512);
    // The 64 and both 48s cover 40x40. Size is weighed before depth: the 48s beat the deeper 64,
    // and then 24 bits beat 8.
    QTest::newRow("the smallest of those that cover the target, at the deepest")
        << icoFile({{plainBitmap(64, 64, 32, c1), {64, 64, 32}},
                    {plainBitmap(48, 48, 8, c2), {48, 48, 8}},
                    {plainBitmap(48, 48, 24, c3), {48, 48, 24}},
                    {plainBitmap(16, 16, 32, c4), {16, 16, 32}}})
        << QSize(40, 40) << c3 << QSize(64, 64);
    QByteArray sixteen = plainBitmap(256, 256, 32, c1);
    // Offset 14 without the 22 of the directory, as this is the bare entry, not yet in a file.
    sixteen.replace(14, 2, testsupport::le(16, 2));
    QTest::newRow("the largest entry of a layout not read: passed over") << icoFile(
        {{sixteen, {0, 0, 16}}, {plainPng(64, 40, c2), {64, 40, 32}}, {plainBitmap(32, 32, 32, c3), {32, 32, 32}}})
                                                                         << area << c2 << QSize(64, 40);
}

// The draw shows the entry the row says, and the loader reports the largest
// that can be drawn.
void TestIco::bestEntry()
{
    QFETCH(QByteArray, file);
    QFETCH(QSize, target);
    QFETCH(QRgb, drawn);
    QFETCH(QSize, loaded);
    QString why;
    const runtime::StdPicture p = load(file, &why);
    QVERIFY2(!p.empty(), qPrintable(why));
    QCOMPARE(QSize(p.Width(), p.Height()), loaded);
    const QImage shown = p.data()->render(target);
    // Comes before notAll(), which would find no fault with an empty picture.
    QCOMPARE(shown.size(), target);
    QVERIFY2(notAll(shown, drawn).isEmpty(), qPrintable(notAll(shown, drawn)));
}

void TestIco::andMask_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QImage>("expected");

    constexpr int w = 24, h = 16;
    // Marks three pixels in seven, on a pattern that shifts from row to row: in row 0 x = 0 and 3
    // are masked, 1 and 2 are not. Rows in the wrong order or bits read backwards give a different
    // picture.
    const auto masked = [](int x, int y) { return (x * 3 + y) % 7 < 3; };
    // The picture each pixel of which is `colour(x, y)` where `honoured` leaves it, transparent else.
    const auto expect = [&](const std::function<QRgb(int, int)>& colour, bool honoured) {
        // The values set are opaque or 0, and premultiplying changes neither.
        QImage e(w, h, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                e.setPixel(x, y, honoured && masked(x, y) ? 0u : colour(x, y));
        return e;
    };
    for (const int bits : {1, 4, 8}) {
        const QList<QRgb> colours = palette(1 << bits);
        // Used both to write the entry and to build the expected picture, so the two cannot drift
        // apart.
        const auto index = [bits](int x, int y) { return mix(x, y, 9) % (1u << bits); };
        const QByteArray name = QByteArray::number(bits) + "-bit entry";
        QTest::newRow(name.constData()) << testsupport::icoFile(
            testsupport::bitmapEntry(w, h, bits, colours, index, masked), {w, h, bits})
                                        << expect([&](int x, int y) { return colours[index(x, y)]; }, true);
    }
    const auto opaque = [](int x, int y) { return mix(x, y, 4) | 0xff000000u; };
    const QByteArray rgb = testsupport::bitmapEntry(w, h, 24, {}, opaque, masked);
    QTest::newRow("24-bit entry") << testsupport::icoFile(rgb, {w, h, 24}) << expect(opaque, true);
    // The mask is the last 4 * 16 bytes, rows of 3 bytes padded to 4. At 24 bits its absence is
    // accepted, while damaged_data() has an 8-bit entry refused for one missing byte.
    QTest::newRow("24-bit entry without its mask in the file: opaque")
        << testsupport::icoFile(rgb.chopped(4 * h), {w, h, 24}) << expect(opaque, false);
    // The same colours as `opaque`, with alpha 0 in place of 255. An entry with no alpha anywhere
    // is taken to have none, so its colours are drawn opaque and the mask applies.
    const auto noAlpha = [](int x, int y) { return mix(x, y, 4) & 0xffffffu; };
    QTest::newRow("32-bit entry whose alpha is all 0")
        << testsupport::icoFile(testsupport::bitmapEntry(w, h, 32, {}, noAlpha, masked), {w, h, 32})
        << expect(opaque, true);
    // The file holds the same mask as the row above, but the pixels have alpha, so the expected
    // picture has no holes.
    QTest::newRow("32-bit entry with alpha of its own: the mask left alone")
        << testsupport::icoFile(testsupport::bitmapEntry(w, h, 32, {}, opaque, masked), {w, h, 32})
        << expect(opaque, false);
}

// Pixels the AND mask marks are drawn transparent (premultiplied 0), the others
// opaque in their colour.
void TestIco::andMask()
{
    QFETCH(QByteArray, file);
    QFETCH(QImage, expected);
    QString why;
    const runtime::StdPicture p = load(file, &why);
    QVERIFY2(!p.empty(), qPrintable(why));
    QCOMPARE(QSize(p.Width(), p.Height()), expected.size());
    // Drawn at its own size, so that no box filter blends masked pixels with their neighbours and
    // the comparison can be exact.
    const QImage shown = p.data()->render(expected.size());
    QVERIFY2(firstDifference(shown, expected).isEmpty(), qPrintable(firstDifference(shown, expected)));
}

// The moc file follows because TestIco is declared in a .cpp: its meta-object code has to be
// compiled where the class is visible.
QTEST_MAIN(TestIco)
#include "tst_ico.moc"
