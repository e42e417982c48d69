// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "imaging/boxscaler.h"
#include "tests/support/compare.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <numeric>
#include <vector>

using namespace imaging;
using testsupport::boxScaled;
using testsupport::firstDifference;

namespace {

// How the rows reach the scaler: as each decoder hands them over.
enum class Feed {
    Rows,    // whole premultiplied rows (bitmaps, GIF, TIFF strips)
    Pieces,  // rows in pieces of 7 pixels (TIFF tiles)
    Spaced,  // every 3rd pixel of a row at a time (interlaced PNG)
    Bgr,     // blue, green, red and padding (JPEG, 32-bit bitmaps)
    Rgb,     // red, green, blue triplets (opaque PNG)
};

// Premultiplied noise, the same every run: translucent, or opaque for the
// triplet feeds, which carry no alpha.
QImage noise(QSize size, bool opaque)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator random(quint32(size.width() * 7919 + size.height()));
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int a = opaque ? 255 : int(random.bounded(256));
            const auto level = [&] { return int(random.bounded(a + 1)); };
            line[x] = qRgba(level(), level(), level(), a);
        }
    }
    return image;
}

void feedRow(BoxScaler& scaler, const QImage& image, int y, Feed feed)
{
    const auto* line = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
    const int w = image.width();
    switch (feed) {
    case Feed::Rows: return scaler.addRow(y, line, 0, w);
    case Feed::Pieces:
        for (int x = 0; x < w; x += 7)
            scaler.addRow(y, line + x, x, std::min(7, w - x));
        return;
    case Feed::Spaced:
        for (int x0 = 2; x0 >= 0; --x0) {
            std::vector<std::uint32_t> every;
            for (int x = x0; x < w; x += 3)
                every.push_back(line[x]);
            scaler.addSpacedRow(y, every.data(), x0, 3, int(every.size()));
        }
        return;
    case Feed::Bgr: return scaler.addBgrRow(y, reinterpret_cast<const std::uint8_t*>(line), 4);
    case Feed::Rgb: {
        std::vector<std::uint8_t> rgb;
        for (int x = 0; x < w; ++x)
            rgb.insert(rgb.end(),
                       {std::uint8_t(qRed(line[x])), std::uint8_t(qGreen(line[x])), std::uint8_t(qBlue(line[x]))});
        return scaler.addRgbRow(y, rgb.data());
    }
    }
}

}

class TestBoxScaler : public QObject {
    Q_OBJECT

private slots:
    // Every feed, in and out of order, against the exact area average in
    // doubles: pixel for pixel, since the scaler's sums are exact.
    void areaAverage_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<int>("feed");
        QTest::addColumn<bool>("shuffled");
        const struct {
            const char* name;
            QSize source, target;
        } sizes[] = {
            {"1:1", {37, 23}, {37, 23}},
            {"1.1 times, most pixels cut", {203, 211}, {185, 191}},
            {"1.5 times", {90, 60}, {60, 40}},
            {"exactly twice", {64, 48}, {32, 24}},
            {"2.7 and 2.9 times, odd sides", {501, 723}, {185, 249}},
            {"3.4 times across only", {629, 249}, {185, 249}},
            {"10 and 5 times", {1850, 1245}, {185, 249}},
            {"to one pixel", {97, 41}, {1, 1}},
            {"narrower than the target: only the height reduced", {100, 400}, reducedSize({100, 400}, {185, 249})},
            {"lower than the target: only the width reduced", {400, 100}, reducedSize({400, 100}, {185, 249})},
            {"tall: over 257 opaque rows a target row", {30, 1200}, {20, 2}},
        };
        const struct {
            const char* name;
            Feed feed;
        } feeds[] = {{"ARGB rows", Feed::Rows},
                     {"ARGB pieces", Feed::Pieces},
                     {"every 3rd pixel", Feed::Spaced},
                     {"BGRX", Feed::Bgr},
                     {"RGB", Feed::Rgb}};
        for (const auto& s : sizes)
            for (const auto& f : feeds)
                for (const bool shuffled : {false, true})
                    QTest::addRow("%s, %s, rows %s", s.name, f.name, shuffled ? "shuffled" : "in order")
                        << s.source << s.target << int(f.feed) << shuffled;
    }
    void areaAverage()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, target);
        QFETCH(int, feed);
        QFETCH(bool, shuffled);
        const Feed how = Feed(feed);
        const QImage image = noise(source, how == Feed::Bgr || how == Feed::Rgb);
        std::vector<int> order(size_t(source.height()));
        std::iota(order.begin(), order.end(), 0);
        QRandomGenerator random(11);
        if (shuffled)
            std::shuffle(order.begin(), order.end(), random);
        BoxScaler scaler(source.width(), source.height(), target);
        for (const int y : order)
            feedRow(scaler, image, y, how);
        QCOMPARE(scaler.pixelsAdded(), std::uint64_t(source.width()) * std::uint64_t(source.height()));
        const QImage got = scaler.result();
        QVERIFY2(firstDifference(got, boxScaled(image, target)).isEmpty(),
                 qPrintable(firstDifference(got, boxScaled(image, target))));
    }

    // A picture of 3 x 3 blocks to 2 x 2: each target pixel takes one whole
    // block, half of two edge blocks and a quarter of the corner one.
    void edgePixelsWeighedByTheirShare()
    {
        QImage image(3, 3, QImage::Format_ARGB32_Premultiplied);
        image.fill(qRgb(0, 0, 0));
        image.setPixel(1, 1, qRgb(255, 255, 255));  // the centre, a quarter in each
        image.setPixel(2, 0, qRgb(200, 0, 0));      // the top right corner, all in one
        image.setPixel(1, 2, qRgb(0, 0, 120));      // bottom middle, half in each of two
        BoxScaler scaler(3, 3, {2, 2});
        for (int y = 0; y < 3; ++y)
            scaler.addRow(y, reinterpret_cast<const std::uint32_t*>(image.constScanLine(y)), 0, 3);
        const QImage got = scaler.result();
        // Each target pixel covers 1.5 x 1.5 source pixels, 2.25 in all.
        const auto level = [](double sum) { return int(sum / 2.25 + 0.5); };
        QCOMPARE(hexOf(got.pixel(0, 0)), hexOf(qRgb(level(0.25 * 255), level(0.25 * 255), level(0.25 * 255))));
        QCOMPARE(hexOf(got.pixel(1, 0)), hexOf(qRgb(level(0.25 * 255 + 200), level(0.25 * 255), level(0.25 * 255))));
        QCOMPARE(hexOf(got.pixel(0, 1)),
                 hexOf(qRgb(level(0.25 * 255), level(0.25 * 255), level(0.25 * 255 + 0.5 * 120))));
        QCOMPARE(hexOf(got.pixel(1, 1)),
                 hexOf(qRgb(level(0.25 * 255), level(0.25 * 255), level(0.25 * 255 + 0.5 * 120))));
    }

private:
    static QString hexOf(QRgb p) { return testsupport::hex(p); }
};

QTEST_GUILESS_MAIN(TestBoxScaler)
#include "tst_boxscaler.moc"
