// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// Bitmaps within a budget, whatever their header claims: a side past the cap
// is refused before any row is read, the structure check and the row decoder
// read through buffers of a fixed size and stop at the picture's last pixel,
// and no draw needs more memory than a small picture would. Work is counted in
// bytes read, the largest read asked for and pixels handed to the scaler.
#include "imaging/decode.h"
#include "imaging/picture.h"
#include "imaging/picturecheck.h"
#include "runtime/runtime.h"

#include <QFile>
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

namespace {

// What readBmpInfo reads first, and what bmpDefect does.
constexpr quint64 infoHead = 14 + 124, checkHead = 34;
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
    return "BM" + le(0, 4) + le(0, 4) + le(offset, 4) + le(40, 4) + le(w, 4) + le(h, 4) + le(1, 2)
        + le(quint32(bpp), 2) + le(compression, 4) + QByteArray(20, '\0') + extra;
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

QString hex(QRgb p)
{
    return QStringLiteral("%1").arg(p, 8, 16, QLatin1Char('0'));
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

quint64 vmSize()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').first().toULongLong() * 1024;
    return 0;
}

// Runs `work` in a child process whose address space may grow by at most
// `headroom` bytes; true when the work succeeded there.
bool succeedsWithin(quint64 headroom, const std::function<bool()>& work)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const quint64 now = vmSize();
        const rlimit cap{rlim_t(now + headroom), rlim_t(now + headroom)};
        bool ok = now > 0 && ::setrlimit(RLIMIT_AS, &cap) == 0;
        try {
            ok = ok && work();
        } catch (...) {
            ok = false;
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

enum class Step { Check, Decode };

}

Q_DECLARE_METATYPE(Step)

class TestBmpBudget : public QObject {
    Q_OBJECT

private slots:
    void findings_data();
    void findings();
    void wideRows_data();
    void wideRows();
    void every16BitValue_data();
    void every16BitValue();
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

    const quint64 chunk = bmpCheckChunk;
    const QString whole, tooLarge = QStringLiteral("dimensions too large");
    const QByteArray rle8 = bmpHead(16384, 16384, 8, 1, palette(8));

    // ---- the structure check of run-length coded rows ----
    QTest::newRow("RLE8 16384x16384, end-of-bitmap mark, 2 GiB sparse file: whole, one chunk read")
        << rle8 + QByteArray("\0\1", 2) << 2 * GiB << Step::Check << whole << checkHead + chunk << chunk << quint64(0);
    // 16384 end-of-line marks are 32 KB: the picture is over inside the first chunk.
    QTest::newRow("RLE8 16384x16384, end-of-line marks only, 2 GiB sparse file: whole at its last row")
        << rle8 << 2 * GiB << Step::Check << whole << checkHead + chunk << chunk << quint64(0);
    QTest::newRow("RLE8 16384x16384, cut in its first row: refused")
        << rle8 + QByteArray("\x10\x01", 2) << qint64(0) << Step::Check
        << QStringLiteral("the compressed rows end before the end-of-picture mark") << checkHead + chunk << chunk
        << quint64(0);
    {
        // Runs past the right edge add nothing: the walk gives up after the
        // four bytes a pixel and a row that any picture needs at most.
        QByteArray runs = bmpHead(500, 500, 8, 1, palette(8));
        for (int i = 0; i < MiB; ++i)
            runs += QByteArray("\xff\x07", 2);
        QTest::newRow("RLE8 500x500, 2 MB of runs past the right edge: refused after 1 MB")
            << runs << qint64(0) << Step::Check << QStringLiteral("the compressed rows run on past the picture's pixels")
            << checkHead + 4 * 500 * 500 + 4 * 500 + 16 + chunk << chunk << quint64(0);
    }
    // As the stock reader does: its last pixel ends the picture, marks or not.
    QTest::newRow("RLE4 16x2, its last row without end marks: whole")
        << bmpHead(16, 2, 4, 2, palette(4)) + QByteArray("\x10\x11\0\0\x10\x22", 6) << qint64(0) << Step::Check
        << whole << checkHead + chunk << chunk << quint64(0);

    // ---- the structure check of rows of the rarer depths ----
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
    try {
        if (step == Step::Check) {
            got = QString::fromStdString(bmpDefect(src));
        } else {
            const BmpInfo info = readBmpInfo(src);
            BoxScaler scaler(info.width, info.height, {std::min(info.width, 64), std::min(info.height, 64)});
            decodeBmp(src, info, scaler);
            added = scaler.pixelsAdded();
            shown = scaler.result();
        }
    } catch (const DecodeError& e) {
        got = QString::fromStdString(e.why);
    }
    ::close(fd);
    QFile::remove(path);
    QCOMPARE(got, outcome);
    QVERIFY2(src.bytesRead() <= maxRead, qPrintable(QStringLiteral("read %1 bytes").arg(src.bytesRead())));
    QVERIFY2(src.largestRead() <= maxRequest, qPrintable(QStringLiteral("asked for %1 bytes at once").arg(src.largestRead())));
    if (step == Step::Decode && outcome.isEmpty()) {
        QCOMPARE(added, pixels);
        const QRgb want = head.at(28) == 8 ? firstColour : 0xff000000u;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (shown.pixel(x, y) != want)
                    QFAIL(qPrintable(QStringLiteral("at %1,%2: %3, expected %4").arg(x).arg(y).arg(hex(shown.pixel(x, y)), hex(want))));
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
    QVERIFY2(src.largestRead() <= bmpChunkBytes, qPrintable(QStringLiteral("asked for %1 bytes at once").arg(src.largestRead())));
    // Each row once, and the headers.
    QVERIFY2(src.bytesRead() <= quint64(file.size()) + infoHead + quint64(extra.size()),
             qPrintable(QStringLiteral("read %1 bytes of %2").arg(src.bytesRead()).arg(file.size())));
    QCOMPARE(scaler.pixelsAdded(), quint64(width) * height);
    const QImage got = scaler.result(), want = reference.result();
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x)
            if (got.pixel(x, y) != want.pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("at %1,%2: %3, expected %4").arg(x).arg(y).arg(hex(got.pixel(x, y)), hex(want.pixel(x, y)))));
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
            QFAIL(qPrintable(QStringLiteral("%1: %2, expected %3").arg(v, 4, 16, QLatin1Char('0')).arg(hex(got.pixel(v, 0)), hex(fromFields(quint32(v), fields)))));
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
        << bmpHead(16384, 16384, 8, 1, palette(8)) + QByteArray("\0\1", 2) << 2 * GiB << QSize(16384, 16384)
        << QSize() << QRgb(0);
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
