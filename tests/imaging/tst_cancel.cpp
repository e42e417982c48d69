// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel

// A draw that a newer one supersedes stops within a few rows, in every decoder.

#include "imaging/bitmap.h"
#include "imaging/boxscaler.h"
#include "imaging/gif.h"
#include "imaging/source.h"
#include "imaging/jpeg.h"
#include "tests/support/countingsource.h"
#include "tests/support/drawtarget.h"
#include "tests/support/gifwriter.h"

#include <QBuffer>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTest>

#include <atomic>
#include <functional>

using namespace imaging;

namespace {

// Noise does not compress: every row costs the decoder its bytes.
QImage noise(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < h; ++y)
        random->fillRange(reinterpret_cast<quint32*>(image.scanLine(y)), w);
    return image;
}

QByteArray encoded(const QImage& image, const char* format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.setQuality(90);
    if (!writer.write(image))
        qFatal("cannot write the %s fixture", format);
    return bytes;
}

using Decode = std::function<void(const ByteSource&, const Cancel&)>;

void scaled(const ByteSource& src, const Cancel& cancel, int w, int h, void (*decode)(const ByteSource&, BoxScaler&))
{
    BoxScaler scaler(w, h, {185, 249}, cancel);
    decode(src, scaler);
}

}

Q_DECLARE_METATYPE(Decode)

class TestCancel : public QObject {
    Q_OBJECT
private slots:
    void stopsWithinAFewRows_data()
    {
        constexpr int w = 1500, h = 1200;
        const QImage picture = noise(w, h);
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Decode>("decode");
        QTest::addColumn<qint64>("slack");   // what may still be read after the move: a few rows, or one read ahead
        QTest::addColumn<double>("moveAt");  // the share of the file read when the draw is superseded

        const QByteArray bmp = encoded(picture, "bmp");
        QTest::newRow("bitmap, 24 bits") << bmp << Decode([](const ByteSource& src, const Cancel& cancel) {
            const BmpInfo info = readBmpInfo(src);
            BoxScaler scaler(info.width, info.height, {185, 249}, cancel);
            decodeBmp(src, info, scaler);
        }) << qint64(bmpChunkBytes + 4 * w * 3)
                                         << 1 / 3.0;
        QTest::newRow("GIF") << testsupport::gifBytes(picture.convertToFormat(QImage::Format_Indexed8))
                             << Decode([](const ByteSource& src, const Cancel& cancel) {
                                    scaled(src, cancel, w, h, decodeGif);
                                })
                             << qint64(64 << 10) << 1 / 3.0;
        {
            // Two million clear codes (2.2 MB) before the last row, which spell
            // nothing and so make no row: the draw is superseded within them.
            std::vector<quint8> pixels(size_t(w) * h);
            QList<QRgb> greys;
            for (int i = 0; i < 256; ++i)
                greys << qRgb(i, i, i);
            for (size_t p = 0; p < pixels.size(); ++p)
                pixels[p] = quint8(p * 7 % 256);
            const QByteArray codes = testsupport::rawLzw(pixels, size_t(w) * (h - 1) + 10, 2000000);
            QTest::newRow("GIF, in a run of clear codes")
                << testsupport::gifOnScreen({w, h}, {0, 0, w, h}, greys, codes, {false, -1})
                << Decode([](const ByteSource& src, const Cancel& cancel) { scaled(src, cancel, w, h, decodeGif); })
                << qint64(64 << 10) << 0.7;
        }
        // The library reads 64 KB at a time and decodes 16 rows at a time.
        QTest::newRow("JPEG, baseline") << encoded(picture, "jpeg")
                                        << Decode([](const ByteSource& src, const Cancel& cancel) {
                                               testsupport::drawnJpeg(src, {185, 249}, cancel);
                                           })
                                        << qint64(3 << 16) << 1 / 3.0;
        // Every scan is read in before the first row comes out: the library's
        // progress monitor is where this one stops.
        QTest::newRow("JPEG, progressive, while its scans are read")
            << encoded(picture, "jpeg", true) << Decode([](const ByteSource& src, const Cancel& cancel) {
                   testsupport::drawnJpeg(src, {185, 249}, cancel);
               })
            << qint64(3 << 16) << 1 / 3.0;
    }
    void stopsWithinAFewRows()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Decode, decode);
        QFETCH(qint64, slack);
        QFETCH(double, moveAt);
        std::atomic<std::uint64_t> counter{7};
        const testsupport::SupersedingSource src(bytes, counter, std::uint64_t(double(bytes.size()) * moveAt));
        bool cancelled = false;
        try {
            decode(src, Cancel(counter, 7));
        } catch (const Cancelled&) {
            cancelled = true;
        }
        QVERIFY(src.moved());
        QVERIFY2(cancelled, "the decode ran to its end");
        QVERIFY2(qint64(src.readAfterMove()) <= slack,
                 qPrintable(QString("%1 bytes read after the move of %2").arg(src.readAfterMove()).arg(bytes.size())));
    }

    // Nothing supersedes a draw with no counter, and one whose counter stays put.
    void runsToTheEndWhenStillWanted()
    {
        const QByteArray bytes = encoded(noise(300, 200), "jpeg", true);
        std::atomic<std::uint64_t> counter{3};
        const testsupport::CountingSource src(bytes);
        QCOMPARE(testsupport::drawnJpeg(src, {30, 20}, Cancel(counter, 3)).size(), QSize(30, 20));
        QCOMPARE(testsupport::drawnJpeg(src, {30, 20}).size(), QSize(30, 20));
    }
};

QTEST_GUILESS_MAIN(TestCancel)
#include "tst_cancel.moc"
