// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// Bitmaps within a budget, whatever their header claims: a side past the cap
// is refused before any row is read, the structure check and the row decoder
// read through buffers of a fixed size and stop at the picture's last pixel,
// and no draw needs more memory than a small picture would. Work is counted in
// bytes read, the largest read asked for and pixels handed to the scaler.
#include "imaging/bitmap.h"
#include "imaging/boxscaler.h"
#include "imaging/source.h"
#include "imaging/picture.h"
#include "runtime/runtime.h"
#include "tests/support/compare.h"
#include "tests/support/memorycap.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <bit>
#include <functional>
#include <random>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace imaging;
using testsupport::hex;
using testsupport::succeedsWithin;

namespace {

// What readBmpInfo reads first; and with the palette of a 2-bit picture.
constexpr quint64 infoHead = 14 + 124, checkHead = infoHead + 4 * 4;
constexpr qint64 GiB = qint64(1) << 30, MiB = qint64(1) << 20;

// A source that counts what is read through it.
class Metered : public ByteSource {
public:
    explicit Metered(const ByteSource& inner) : inner_(inner) {}
    std::uint64_t size() const override { return inner_.size(); }
    size_t read(std::uint64_t offset, void* into, size_t n) const override
    {
        largest_ = std::max<quint64>(largest_, n);
        const size_t got = inner_.read(offset, into, n);
        read_ += got;
        return got;
    }
    quint64 bytesRead() const { return read_; }
    quint64 largestRead() const { return largest_; }  // the largest buffer a read was asked to fill

private:
    const ByteSource& inner_;
    mutable quint64 read_ = 0, largest_ = 0;
};

QByteArray le(quint32 v, int bytes)
{
    QByteArray b(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        b[i] = char(v >> (8 * i) & 0xff);
    return b;
}

// A bitmap's headers with a 40-byte info header, then `extra` (masks or a
// palette); the pixel data starts after them.
QByteArray bmpHead(quint32 w, quint32 h, int bpp, quint32 compression, const QByteArray& extra = {})
{
    const quint32 offset = 54 + quint32(extra.size());
    return "BM" + le(0, 4) + le(0, 4) + le(offset, 4) + le(40, 4) + le(w, 4) + le(h, 4) + le(1, 2) + le(quint32(bpp), 2)
        + le(compression, 4) + QByteArray(20, '\0') + extra;
}

constexpr QRgb firstColour = 0xff2040c0;

// 2^bpp entries, the first firstColour.
QByteArray palette(int bpp)
{
    QByteArray p = le(firstColour, 4);
    for (int i = 1; i < 1 << bpp; ++i)
        p += le(quint32(i * 0x010101), 4);
    return p;
}

QByteArray masks(std::initializer_list<quint32> m)
{
    QByteArray b;
    for (const quint32 v : m)
        b += le(v, 4);
    return b;
}

// The 8-bit value of bit field `mask` in pixel v, rounded; 255 for no mask.
quint32 channel(quint32 v, quint32 mask)
{
    if (!mask)
        return 255;
    const int shift = std::countr_zero(mask);
    const quint64 max = mask >> shift, c = (v & mask) >> shift;
    return quint32((c * 255 + max / 2) / max);
}

// Pixel v of bit fields r, g, b, a, premultiplied with rounding.
QRgb fromFields(quint32 v, const QList<quint32>& m)
{
    const quint32 a = channel(v, m[3]);
    const auto pre = [a](quint32 c) { return (c * a + 127) / 255; };
    return a << 24 | pre(channel(v, m[0])) << 16 | pre(channel(v, m[1])) << 8 | pre(channel(v, m[2]));
}

// `head` written to a file, then the file made `size` bytes long with a hole.
QString sparseFile(const QTemporaryDir& dir, const QByteArray& head, qint64 size)
{
    const QString path = dir.filePath(QStringLiteral("picture.bmp"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(head) != head.size())
        return {};
    f.flush();
    if (::ftruncate(f.handle(), off_t(std::max<qint64>(size, head.size()))) != 0)
        return {};
    return path;
}

enum class Step { Check, Decode };

// Run-length codes from hex, spaces between them for the eye.
QByteArray codes(const char* hex) { return QByteArray::fromHex(hex); }

// Palette entry i as palette() writes it.
QRgb entry(int i) { return i == 0 ? firstColour : 0xff000000u | quint32(i) * 0x010101u; }

// n pixels of one colour, for pictures written out top row first.
QList<QRgb> times(int n, QRgb c) { return QList<QRgb>(n, c); }

// 16384 rows of runs of palette entry 0, end marks and all: a picture of
// 2^28 pixels in 2 MB.
QByteArray rle8Solid16384()
{
    QByteArray rows;
    rows.reserve(16384 * 132 + 2);
    for (int y = 0; y < 16384; ++y) {
        for (int i = 0; i < 64; ++i)
            rows += codes("ff00");
        rows += codes("4000 0000");
    }
    return bmpHead(16384, 16384, 8, 1, palette(8)) + rows + codes("0001");
}

// The picture a scaler as large as the bitmap makes of it, or why it was refused.
QImage decodedWhole(const QByteArray& file, QString* why)
{
    const MemorySource src(file.constData(), size_t(file.size()));
    try {
        const BmpInfo info = readBmpInfo(src);
        BoxScaler scaler(info.width, info.height, {info.width, info.height});
        decodeBmp(src, info, scaler);
        return scaler.result();
    } catch (const DecodeError& e) {
        *why = QString::fromStdString(e.why);
        return {};
    }
}

// ImageMagick's bitmap of `source`; empty when it failed.
QByteArray magickBmp(const QString& convert, const QImage& source, const QStringList& options)
{
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    source.save(&buf, "png");
    QProcess p;
    p.start(convert, QStringList{QStringLiteral("png:-")} + options + QStringList{QStringLiteral("BMP3:-")});
    p.write(png);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

quint32 field(const QByteArray& b, int at, int bytes)
{
    quint32 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | quint8(b.at(at + i));
    return v;
}

// A plain 4-bit bitmap with its rows run-length coded at 4 bits, as few bytes
// as a simple coder gets: runs of one index, runs of two in turn, and stored
// pixels (odd counts and odd byte counts among them) between.
QByteArray toRle4(const QByteArray& plain)
{
    const int offset = int(field(plain, 10, 4)), w = int(field(plain, 18, 4)), h = int(field(plain, 22, 4));
    const int stride = (w * 4 + 31) / 32 * 4;
    QByteArray out;
    for (int stored = 0; stored < h; ++stored) {
        const char* row = plain.constData() + offset + stored * stride;
        const auto at = [row](int x) { return (quint8(row[x / 2]) >> (x % 2 ? 0 : 4)) & 15; };
        for (int x = 0; x < w;) {
            int same = 1, turns = 2;
            while (x + same < w && same < 255 && at(x + same) == at(x))
                ++same;
            while (x + turns < w && turns < 255 && at(x + turns) == at(x + turns - 2))
                ++turns;
            if (same >= 3 || turns >= 4) {
                const int n = same >= 3 ? same : turns;
                out += char(n);
                out += char(at(x) << 4 | at(same >= 3 ? x : x + 1));
                x += n;
                continue;
            }
            int n = 0;
            while (x + n < w && n < 255 && !(x + n + 2 < w && at(x + n) == at(x + n + 1) && at(x + n) == at(x + n + 2)))
                ++n;
            if (n < 3) {
                out += char(n);
                out += char(at(x) << 4 | (n > 1 ? at(x + 1) : 0));
                x += n;
                continue;
            }
            QByteArray stored((n + 1) / 2, '\0');
            for (int i = 0; i < n; ++i)
                stored[i / 2] = char(stored[i / 2] | at(x + i) << (i % 2 ? 0 : 4));
            if (stored.size() % 2)
                stored += '\0';
            out += '\0';
            out += char(n);
            out += stored;
            x += n;
        }
        out += codes("0000");
    }
    out += codes("0001");
    QByteArray file = plain.left(offset) + out;
    file.replace(30, 4, le(2, 4));
    file.replace(34, 4, le(quint32(out.size()), 4));
    file.replace(2, 4, le(quint32(file.size()), 4));
    return file;
}

// Flat bands, noise and one-pixel stripes of `colours` colours, so that a
// coder writes runs, stored pixels and (at 4 bits) runs of two in turn.
QImage bandsAndNoise(QSize size, int colours)
{
    std::mt19937 random(quint32(size.width() * 7 + colours));
    QList<QRgb> table;
    for (int i = 0; i < colours; ++i)
        table << qRgb(i * 255 / (colours - 1), (i * 97) & 0xff, 255 - (i * 41 & 0xff));
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const int area = x * 4 / size.width() + y * 3 / size.height(), kind = area % 3;
            const int i = kind == 0 ? area : kind == 1 ? int(random() % quint32(colours)) : (x % 2 ? 3 : 5);
            image.setPixel(x, y, table[i % colours]);
        }
    return image;
}

}

Q_DECLARE_METATYPE(Step)

namespace {

// A bitmap decoded from `src` into a scaler of at most 64 x 64, or why it was refused.
struct Decoded {
    QString refusal;  // empty when shown
    QImage image;
    quint64 added = 0;  // pixels the scaler took in
    bool streamable = false;
};

Decoded decodedThrough(const ByteSource& src)
{
    Decoded d;
    try {
        const BmpInfo info = readBmpInfo(src);
        d.streamable = info.streamable;
        BoxScaler scaler(info.width, info.height, {std::min(info.width, 64), std::min(info.height, 64)});
        decodeBmp(src, info, scaler);
        d.added = scaler.pixelsAdded();
        d.image = scaler.result();
    } catch (const DecodeError& e) {
        d.refusal = QString::fromStdString(e.why);
    }
    return d;
}

}

class TestBmpBudget : public QObject {
    Q_OBJECT

private slots:
    void findings_data();
    void findings();
    void wideRows_data();
    void wideRows();
    void every16BitValue_data();
    void every16BitValue();
    void runLength_data();
    void runLength();
    void runLengthAsQtReadsIt_data();
    void runLengthAsQtReadsIt();
    void memoryBudget_data();
    void memoryBudget();

private:
    QTemporaryDir dir_;
};

// Each fixture is a head written to a file that a hole then makes as long as
// the row says; a decode goes to a scaler of at most 64 x 64.
void TestBmpBudget::findings_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<Step>("step");
    QTest::addColumn<QString>("outcome");  // empty: whole, or shown in firstColour (8 bits) or black
    QTest::addColumn<quint64>("maxRead");
    QTest::addColumn<quint64>("maxRequest");  // the largest single read
    QTest::addColumn<quint64>("pixels");      // added to the scaler, when shown

    const QString whole, tooLarge = QStringLiteral("dimensions too large");

    // ---- the header's check of rows of the rarer depths, which go to Qt's reader ----
    QTest::newRow("2-bit 5x3, rows whole: whole")
        << bmpHead(5, 3, 2, 0, palette(2)) + QByteArray(12, '\x1b') << qint64(0) << Step::Check << whole << checkHead
        << checkHead << quint64(0);
    QTest::newRow("2-bit 5x3, a byte short: refused")
        << bmpHead(5, 3, 2, 0, palette(2)) + QByteArray(11, '\x1b') << qint64(0) << Step::Check
        << QStringLiteral("the rows end before the picture does") << checkHead << checkHead << quint64(0);
    const QByteArray deepest = bmpHead(0x7fffffff, 0x7fffffff, 65535, 0);
    QTest::newRow("0x7fffffff square, 65535 bits a pixel: the check refuses it, no overflow")
        << deepest << qint64(0) << Step::Check << tooLarge << checkHead << checkHead << quint64(0);
    // A row of 2^25 pixels of 65535 bits is 256 GiB: the widest row the check works out.
    QTest::newRow("33554432x8, 65535 bits a pixel, over a few bytes: rows missing")
        << bmpHead(1u << 25, 8, 65535, 0) << qint64(0) << Step::Check
        << QStringLiteral("the rows end before the picture does") << checkHead << checkHead << quint64(0);

    // ---- the row decoder ----
    QTest::newRow("0x7fffffff square, 65535 bits a pixel: refused from its header")
        << deepest << qint64(0) << Step::Decode << tooLarge << infoHead << infoHead << quint64(0);
    const QByteArray wide8 = bmpHead(1u << 28, 1, 8, 0, palette(8));
    QTest::newRow("8-bit 268435456x1, 256 MB sparse file: refused from its header")
        << wide8 << qint64(wide8.size()) + (qint64(1) << 28) << Step::Decode << tooLarge << infoHead << infoHead
        << quint64(0);
    const QByteArray cap8 = bmpHead(quint32(maxBmpSide), 1, 8, 0, palette(8));
    QTest::newRow("8-bit 33554432x1 at the width cap, 32 MB sparse file: shown, read in chunks")
        << cap8 << qint64(cap8.size()) + maxBmpSide << Step::Decode << whole << infoHead + 1024 + maxBmpSide
        << quint64(bmpChunkBytes) << quint64(maxBmpSide);
    const QByteArray f16 = bmpHead(16384, 16384, 16, 3, masks({0xf800, 0x7e0, 0x1f}));
    QTest::newRow("16-bit 5-6-5 bit fields 16384x16384, 512 MB sparse file: shown, read in chunks")
        << f16 << qint64(f16.size()) + GiB / 2 << Step::Decode << whole << infoHead + 12 + GiB / 2
        << quint64(bmpChunkBytes) << quint64(16384) * 16384;
}

void TestBmpBudget::findings()
{
    QFETCH(QByteArray, head);
    QFETCH(qint64, size);
    QFETCH(Step, step);
    QFETCH(QString, outcome);
    QFETCH(quint64, maxRead);
    QFETCH(quint64, maxRequest);
    QFETCH(quint64, pixels);
    QVERIFY(dir_.isValid());
    const QString path = sparseFile(dir_, head, size);
    QVERIFY(!path.isEmpty());
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const FdSource file(fd);
    const Metered src(file);
    QString got;
    QImage shown;
    quint64 added = 0;
    if (step == Step::Check) {
        try {
            readBmpInfo(src);
        } catch (const DecodeError& e) {
            got = QString::fromStdString(e.why);
        }
    } else {
        const Decoded d = decodedThrough(src);
        got = d.refusal;
        shown = d.image;
        added = d.added;
    }
    ::close(fd);
    QFile::remove(path);
    QCOMPARE(got, outcome);
    QVERIFY2(src.bytesRead() <= maxRead, qPrintable(QStringLiteral("read %1 bytes").arg(src.bytesRead())));
    QVERIFY2(src.largestRead() <= maxRequest,
             qPrintable(QStringLiteral("asked for %1 bytes at once").arg(src.largestRead())));
    if (step == Step::Decode && outcome.isEmpty()) {
        QCOMPARE(added, pixels);
        const QRgb want = head.at(28) == 8 ? firstColour : 0xff000000u;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (shown.pixel(x, y) != want)
                    QFAIL(qPrintable(QStringLiteral("at %1,%2: %3, expected %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(hex(shown.pixel(x, y)), hex(want))));
    }
}

// Rows longer than a read chunk, of random pixels at every depth the row
// decoder takes, are read in pieces: the picture comes out as a scaler fed
// the whole rows at once gives it.
void TestBmpBudget::wideRows_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("bpp");
    QTest::addColumn<quint32>("compression");
    QTest::addColumn<QList<quint32>>("fields");  // r, g, b, a; empty for the plain depths

    const int chunk = int(bmpChunkBytes);
    const QList<quint32> none;
    QTest::newRow("1-bit") << chunk * 8 + 4099 << 1 << 0u << none;
    QTest::newRow("4-bit") << chunk * 2 + 1001 << 4 << 0u << none;
    QTest::newRow("8-bit") << chunk + 77 << 8 << 0u << none;
    QTest::newRow("16-bit 5-5-5") << chunk / 2 + 3 << 16 << 0u << QList<quint32>{0x7c00, 0x3e0, 0x1f, 0};
    QTest::newRow("16-bit 5-6-5 bit fields") << chunk / 2 + 3 << 16 << 3u << QList<quint32>{0xf800, 0x7e0, 0x1f, 0};
    QTest::newRow("24-bit") << chunk / 3 + 5 << 24 << 0u << none;
    QTest::newRow("32-bit, fourth byte ignored") << chunk / 4 + 5 << 32 << 0u << none;
    QTest::newRow("32-bit ARGB bit fields")
        << chunk / 4 + 5 << 32 << 6u << QList<quint32>{0xff0000, 0xff00, 0xff, 0xff000000};
    QTest::newRow("32-bit bit fields, red in the top byte, alpha in the low one")
        << chunk / 4 + 5 << 32 << 6u << QList<quint32>{0xff000000, 0xff0000, 0xff00, 0xff};
    QTest::newRow("32-bit 10-bit bit fields")
        << chunk / 4 + 5 << 32 << 3u << QList<quint32>{0x3ff00000, 0xffc00, 0x3ff, 0};
    QTest::newRow("32-bit bit fields, a 20-bit red")
        << chunk / 4 + 5 << 32 << 6u << QList<quint32>{0xfffff000, 0xf00, 0xf0, 0xf};
}

void TestBmpBudget::wideRows()
{
    QFETCH(int, width);
    QFETCH(int, bpp);
    QFETCH(quint32, compression);
    QFETCH(QList<quint32>, fields);
    constexpr int height = 3;
    const QSize target(1009, 2);
    const int stride = (width * bpp + 31) / 32 * 4;
    QVERIFY(stride > int(bmpChunkBytes));

    std::mt19937 random(quint32(width * 31 + bpp));
    QList<QRgb> colours;
    QByteArray extra;
    if (bpp <= 8) {
        for (int i = 0; i < 1 << bpp; ++i) {
            colours << (0xff000000u | (random() & 0xffffff));
            extra += le(colours.last() & 0xffffff, 4);
        }
    } else if (compression != 0) {
        extra = masks({fields[0], fields[1], fields[2], fields[3]});
    }
    QByteArray file = bmpHead(quint32(width), height, bpp, compression, extra);
    BoxScaler reference(width, height, target);
    std::vector<QRgb> expected(size_t(width), 0);
    for (int stored = 0; stored < height; ++stored) {
        QByteArray row(stride, '\0');
        for (int x = 0; x < width; ++x) {
            const quint32 v = random();
            switch (bpp) {
            case 1:
            case 4:
            case 8: {
                const int i = int(v % quint32(colours.size())), per = 8 / bpp;
                row[x / per] = char(row[x / per] | i << (8 - bpp * (x % per + 1)));
                expected[size_t(x)] = colours[i];
                break;
            }
            case 16:
                row.replace(2 * x, 2, le(v & 0xffff, 2));
                expected[size_t(x)] = fromFields(v & 0xffff, fields);
                break;
            default:
                row.replace(bpp / 8 * x, bpp / 8, le(v, bpp / 8));
                expected[size_t(x)] = fields.isEmpty() ? 0xff000000u | (v & 0xffffff) : fromFields(v, fields);
            }
        }
        file += row;
        reference.addRow(height - 1 - stored, expected.data(), 0, width);
    }

    const MemorySource memory(file.constData(), size_t(file.size()));
    const Metered src(memory);
    BoxScaler scaler(width, height, target);
    try {
        decodeBmp(src, readBmpInfo(src), scaler);
    } catch (const DecodeError& e) {
        QFAIL(e.why.c_str());
    }
    QVERIFY2(src.largestRead() <= bmpChunkBytes,
             qPrintable(QStringLiteral("asked for %1 bytes at once").arg(src.largestRead())));
    // Each row once, and the headers.
    QVERIFY2(src.bytesRead() <= quint64(file.size()) + infoHead + quint64(extra.size()),
             qPrintable(QStringLiteral("read %1 bytes of %2").arg(src.bytesRead()).arg(file.size())));
    QCOMPARE(scaler.pixelsAdded(), quint64(width) * height);
    const QImage got = scaler.result(), want = reference.result();
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x)
            if (got.pixel(x, y) != want.pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("at %1,%2: %3, expected %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(hex(got.pixel(x, y)), hex(want.pixel(x, y)))));
}

// The 16-bit pixels go through a table worked out once per picture: every
// value comes out as its fields scaled and premultiplied one by one.
void TestBmpBudget::every16BitValue_data()
{
    QTest::addColumn<quint32>("compression");
    QTest::addColumn<QList<quint32>>("fields");
    QTest::newRow("5-5-5, no bit fields") << 0u << QList<quint32>{0x7c00, 0x3e0, 0x1f, 0};
    QTest::newRow("5-6-5") << 3u << QList<quint32>{0xf800, 0x7e0, 0x1f, 0};
    QTest::newRow("1-5-5-5 ARGB") << 6u << QList<quint32>{0x7c00, 0x3e0, 0x1f, 0x8000};
    QTest::newRow("4-4-4-4 ARGB") << 6u << QList<quint32>{0xf00, 0xf0, 0xf, 0xf000};
    QTest::newRow("masks across byte boundaries") << 6u << QList<quint32>{0x0ff0, 0x000c, 0x0003, 0xf000};
}

void TestBmpBudget::every16BitValue()
{
    QFETCH(quint32, compression);
    QFETCH(QList<quint32>, fields);
    constexpr int width = 1 << 16;
    QByteArray file = bmpHead(width, 1, 16, compression,
                              compression ? masks({fields[0], fields[1], fields[2], fields[3]}) : QByteArray());
    for (quint32 v = 0; v < quint32(width); ++v)
        file += le(v, 2);
    const MemorySource src(file.constData(), size_t(file.size()));
    BoxScaler scaler(width, 1, {width, 1});
    try {
        decodeBmp(src, readBmpInfo(src), scaler);
    } catch (const DecodeError& e) {
        QFAIL(e.why.c_str());
    }
    const QImage got = scaler.result();
    for (int v = 0; v < width; ++v)
        if (got.pixel(v, 0) != fromFields(quint32(v), fields))
            QFAIL(qPrintable(QStringLiteral("%1: %2, expected %3")
                                 .arg(v, 4, 16, QLatin1Char('0'))
                                 .arg(hex(got.pixel(v, 0)), hex(fromFields(quint32(v), fields)))));
}

// Run-length coded rows as the loader draws them, at most 64 x 64 (the small
// ones at their own size): what they leave out is transparent, what runs past
// an edge is dropped, and a file that ends before the picture's last pixel and
// its end mark is refused. Work is held to the file's bytes (or to what a
// picture of its size could need) and its pixels.
void TestBmpBudget::runLength_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("size");      // with a hole; 0: as it is
    QTest::addColumn<QString>("outcome");  // empty: shown
    QTest::addColumn<quint64>("maxRead");
    QTest::addColumn<quint64>("pixels");     // added to the scaler, when shown
    QTest::addColumn<QList<QRgb>>("shown");  // one colour everywhere, or every pixel, top row first

    const QString drawn, cutShort = QStringLiteral("the compressed rows end before the end-of-picture mark");
    const QRgb none = 0;
    const quint64 head8 = infoHead + 1024, head4 = infoHead + 64;  // the headers and the palette
    const QByteArray rle8 = bmpHead(16384, 16384, 8, 1, palette(8));
    const auto small8
        = [](int w, int h, const char* hex) { return bmpHead(quint32(w), quint32(h), 8, 1, palette(8)) + codes(hex); };
    const auto small4
        = [](int w, int h, const char* hex) { return bmpHead(quint32(w), quint32(h), 4, 2, palette(4)) + codes(hex); };

    // Qt's reader took 256 MB for the indices and 1 GB for its ARGB copy, and
    // showed what its memory held where no code drew.
    QTest::newRow("RLE8 16384x16384, end-of-bitmap mark, 2 GiB sparse file: transparent, one chunk read")
        << rle8 + codes("0001") << 2 * GiB << drawn << head8 + bmpChunkBytes << quint64(0) << QList<QRgb>{none};
    // 16384 end-of-line marks are 32 KB: past the top row within the first chunk.
    QTest::newRow("RLE8 16384x16384, end-of-line marks only, 2 GiB sparse file: transparent, stops past its top row")
        << rle8 << 2 * GiB << drawn << head8 + bmpChunkBytes << quint64(0) << QList<QRgb>{none};
    QTest::newRow("RLE8 16384x16384, cut in its first row: refused")
        << rle8 + codes("1001") << qint64(0) << cutShort << head8 + 2 << quint64(0) << QList<QRgb>{};
    {
        // Codes that draw nothing are read no further than a picture of the
        // size could need: four bytes a pixel and a row.
        QByteArray runs = bmpHead(500, 500, 8, 1, palette(8));
        for (int i = 0; i < MiB; ++i)
            runs += codes("ff07");
        QTest::newRow("RLE8 500x500, 2 MB of runs past the right edge: refused after 1 MB")
            << runs << qint64(0) << QStringLiteral("the compressed rows run on past the picture's pixels")
            << head8 + 4 * 500 * 500 + 4 * 500 + 16 + bmpChunkBytes << quint64(0) << QList<QRgb>{};
    }
    QTest::newRow("RLE8 5x2, runs past the right edge: clipped")
        << small8(5, 2, "0701 0000 0302 0403 0000 0001") << qint64(0) << drawn << head8 + 12 << quint64(10)
        << times(3, entry(2)) + times(2, entry(3)) + times(5, entry(1));
    // Up 1 and right 2 from the first pixel; then a row on, right 1 and a run
    // of 2, then the end: the pixels passed over, and those after the end.
    QTest::newRow("RLE8 4x3, jumps and an early end: what they pass over transparent")
        << small8(4, 3, "0101 0002 0201 0102 0000 0002 0100 0203 0001") << qint64(0) << drawn << head8 + 18
        << quint64(4)
        << QList<QRgb>{none, entry(3), entry(3), none, none, none, none, entry(2), entry(1), none, none, none};
    // The codes after the jump would be refused, were they read.
    QTest::newRow("RLE8 3x2, a jump past the top row ends it")
        << small8(3, 2, "0304 0002 0005 ff") << qint64(0) << drawn << head8 + 7 << quint64(3)
        << times(3, none) + times(3, entry(4));
    QTest::newRow("RLE8 4x2, its top row missing and no end mark: refused")
        << small8(4, 2, "0401 0000") << qint64(0) << cutShort << head8 + 4 << quint64(0) << QList<QRgb>{};
    QTest::newRow("RLE8 5x2, stored pixels, odd counts padded to 16 bits")
        << small8(5, 2, "0003 010203 00 0204 0000 0005 0506070809 00") << qint64(0) << drawn << head8 + 18
        << quint64(10) << QList<QRgb>{entry(5), entry(6), entry(7), entry(8), entry(9),
                                      entry(1), entry(2), entry(3), entry(4), entry(4)};
    QTest::newRow("RLE8 4x2 stored top-down: refused")
        << small8(4, -2, "0401 0000 0402 0001") << qint64(0) << QStringLiteral("run-length coded rows stored top-down")
        << head8 << quint64(0) << QList<QRgb>{};
    // Runs of two nibbles in turn, and stored nibbles: three (two bytes, the
    // last clipped) and five (three bytes and a pad).
    QTest::newRow("RLE4 7x2, runs of two nibbles and stored nibbles: clipped, padded")
        << small4(7, 2, "0512 0003 3450 0000 0005 6789a0 00 02bc") << qint64(0) << drawn << head4 + 18 << quint64(14)
        << QList<QRgb>{entry(6), entry(7), entry(8), entry(9), entry(10), entry(11), entry(12),
                       entry(1), entry(2), entry(1), entry(2), entry(1),  entry(3),  entry(4)};
    // As the stock reader does: its last pixel ends the picture, marks or not.
    QTest::newRow("RLE4 16x2, its last row without end marks: whole")
        << small4(16, 2, "1011 0000 1022") << qint64(0) << drawn << head4 + 6 << quint64(32)
        << times(16, entry(2)) + times(16, entry(1));
    QTest::newRow("RLE4 7x2, cut in stored nibbles: refused")
        << small4(7, 2, "0005 67") << qint64(0) << cutShort << head4 + 3 << quint64(0) << QList<QRgb>{};
}

void TestBmpBudget::runLength()
{
    QFETCH(QByteArray, head);
    QFETCH(qint64, size);
    QFETCH(QString, outcome);
    QFETCH(quint64, maxRead);
    QFETCH(quint64, pixels);
    QFETCH(QList<QRgb>, shown);
    QVERIFY(dir_.isValid());
    const QString path = sparseFile(dir_, head, size);
    QVERIFY(!path.isEmpty());
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const FdSource file(fd);
    const Metered src(file);
    const Decoded d = decodedThrough(src);
    const QString& got = d.refusal;
    const QImage& image = d.image;
    const quint64 added = d.added;
    const bool streamable = d.streamable;
    ::close(fd);
    QFile::remove(path);
    QCOMPARE(got, outcome);
    QVERIFY2(src.bytesRead() <= maxRead, qPrintable(QStringLiteral("read %1 bytes").arg(src.bytesRead())));
    QVERIFY2(src.largestRead() <= bmpChunkBytes,
             qPrintable(QStringLiteral("asked for %1 bytes at once").arg(src.largestRead())));
    if (!outcome.isEmpty())
        return;
    QVERIFY(streamable);  // never Qt's reader
    QCOMPARE(added, pixels);
    if (shown.size() != 1)
        QCOMPARE(qsizetype(image.width()) * image.height(), shown.size());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb want = shown.size() == 1 ? shown[0] : shown[y * image.width() + x];
            const QRgb have = reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
            if (have != want)
                QFAIL(qPrintable(QStringLiteral("at %1,%2: %3, expected %4").arg(x).arg(y).arg(hex(have), hex(want))));
        }
}

// Whole run-length coded files as ImageMagick writes them come out as Qt's
// reader reads them, pixel for pixel (they pass over no pixel, which Qt would
// leave as its memory held). ImageMagick writes run-length codes at 8 bits
// only: the 4-bit files are its plain 4-bit rows coded here, and must also
// come out as those rows do. Cut anywhere, a file is refused or whole.
void TestBmpBudget::runLengthAsQtReadsIt_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("colours");
    QTest::addColumn<int>("bpp");
    QTest::newRow("RLE8 67x41, 200 colours") << QSize(67, 41) << 200 << 8;
    QTest::newRow("RLE8 300x7, 16 colours: runs longer than 255") << QSize(300, 7) << 16 << 8;
    QTest::newRow("RLE8 1x1") << QSize(1, 1) << 2 << 8;
    QTest::newRow("RLE4 67x41, 16 colours") << QSize(67, 41) << 16 << 4;
    QTest::newRow("RLE4 300x7, 6 colours: runs longer than 255") << QSize(300, 7) << 6 << 4;
    QTest::newRow("RLE4 5x3, 8 colours") << QSize(5, 3) << 8 << 4;
}

void TestBmpBudget::runLengthAsQtReadsIt()
{
    QFETCH(QSize, size);
    QFETCH(int, colours);
    QFETCH(int, bpp);
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty())
        QSKIP("ImageMagick's convert is not installed");
    QStringList options{QStringLiteral("-colors"), QString::number(colours), QStringLiteral("-type"),
                        QStringLiteral("Palette")};
    if (bpp == 8)
        options << QStringLiteral("-compress") << QStringLiteral("RLE");
    const QByteArray made = magickBmp(convert, bandsAndNoise(size, colours), options);
    QVERIFY2(made.size() > 54, "convert failed");
    QCOMPARE(int(field(made, 28, 2)), bpp);
    const QByteArray file = bpp == 8 ? made : toRle4(made);
    QCOMPARE(field(file, 30, 4), bpp == 8 ? 1u : 2u);
    QVERIFY(file.endsWith(codes("0000 0001")));

    QString why;
    const QImage ours = decodedWhole(file, &why);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QBuffer buf;
    buf.setData(file);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf, "bmp");
    const QImage qt = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QVERIFY2(!qt.isNull(), qPrintable(reader.errorString()));
    const QImage plain = bpp == 4 ? decodedWhole(made, &why) : QImage();
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QCOMPARE(ours.size(), size);
    QCOMPARE(qt.size(), size);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const QRgb have = ours.pixel(x, y);
            if (have != qt.pixel(x, y) || (!plain.isNull() && have != plain.pixel(x, y)))
                QFAIL(qPrintable(
                    QStringLiteral("at %1,%2: %3, Qt %4").arg(x).arg(y).arg(hex(have), hex(qt.pixel(x, y)))));
        }

    // A cut file is shown only where all it lost is codes after the last
    // pixel (the end marks, and what ImageMagick codes of the row padding past
    // the right edge), and then whole; a missing pixel would show transparent.
    bool shownBefore = false;
    for (qsizetype n = 0; n < file.size(); ++n) {
        const QImage cut = decodedWhole(file.left(n), &why);
        if (cut.isNull()) {
            QVERIFY2(!shownBefore,
                     qPrintable(QStringLiteral("cut to %1 bytes: refused, a shorter cut was shown").arg(n)));
            continue;
        }
        shownBefore = true;
        QVERIFY2(cut == ours,
                 qPrintable(QStringLiteral("cut to %1 of %2 bytes: another picture").arg(n).arg(file.size())));
    }
    QVERIFY2(shownBefore, "the file without its end marks is refused");
}

// What the loader and a draw need, measured in a child whose address space
// may grow by 64 MB: a whole file read into memory, or a row buffer as wide
// as the picture, runs out.
void TestBmpBudget::memoryBudget_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("draw");  // empty: loaded only
    QTest::addColumn<QRgb>("colour");

    QTest::newRow("load RLE8 16384x16384 over a 2 GiB sparse file")
        << bmpHead(16384, 16384, 8, 1, palette(8)) + QByteArray("\0\1", 2) << 2 * GiB << QSize(16384, 16384) << QSize()
        << QRgb(0);
    // Qt's reader needed 256 MB for the indices and 1 GB more to draw them.
    QTest::newRow("draw RLE8 16384x16384, 2 MB of runs")
        << rle8Solid16384() << qint64(0) << QSize(16384, 16384) << QSize(640, 480) << firstColour;
    QTest::newRow("draw RLE8 16384x16384, end-of-bitmap mark, 2 GiB sparse file: transparent")
        << bmpHead(16384, 16384, 8, 1, palette(8)) + codes("0001") << 2 * GiB << QSize(16384, 16384) << QSize(640, 480)
        << QRgb(0);
    const QByteArray cap8 = bmpHead(quint32(maxBmpSide), 1, 8, 0, palette(8));
    QTest::newRow("draw 8-bit 33554432x1, 32 MB sparse file")
        << cap8 << qint64(cap8.size()) + maxBmpSide << QSize(maxBmpSide, 1) << QSize(640, 1) << firstColour;
    const QByteArray cap32 = bmpHead(quint32(maxBmpSide), 1, 32, 0);
    QTest::newRow("draw 32-bit 33554432x1, 128 MB sparse file")
        << cap32 << qint64(cap32.size()) + 4 * qint64(maxBmpSide) << QSize(maxBmpSide, 1) << QSize(640, 1)
        << QRgb(0xff000000);
}

void TestBmpBudget::memoryBudget()
{
    QFETCH(QByteArray, head);
    QFETCH(qint64, size);
    QFETCH(QSize, picture);
    QFETCH(QSize, draw);
    QFETCH(QRgb, colour);
    QVERIFY(dir_.isValid());
    const QString path = sparseFile(dir_, head, size);
    QVERIFY(!path.isEmpty());
    // The draw's target is the reduced size itself, so that no smooth scaling
    // (which may start threads) runs in the child.
    const bool ok = succeedsWithin(64 * quint64(MiB), [&] {
        const runtime::StdPicture p = runtime::LoadPicture(path.toStdString());
        if (QSize(p.Width(), p.Height()) != picture)
            return false;
        if (draw.isEmpty())
            return true;
        const QImage shown = p.data()->render(draw);
        return shown.size() == draw && shown.pixel(0, 0) == colour && shown.pixel(draw.width() - 1, 0) == colour;
    });
    QFile::remove(path);
    QVERIFY2(ok, "failed, or ran out of memory");
}

QTEST_MAIN(TestBmpBudget)
#include "tst_bmpbudget.moc"
