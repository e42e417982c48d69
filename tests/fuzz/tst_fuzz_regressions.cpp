// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// Replays the fuzzers' seeds and every input that once broke the loader
// through the fuzzers' own entries, without sanitizers: a crash fails the run.
#include "fuzzentry.h"
#include "loadentry.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTest>

#include <array>

using lumora::fuzz::LoadOutcome;
using lumora::fuzz::Outcome;
enum class Kind { LoadSeed, DecoderSeed, Regression };
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(Kind)

namespace {

QFileInfoList inputs(const char* folder)
{
    return QDir(QStringLiteral(LUMORA_FUZZ_DIR "/") + QLatin1String(folder)).entryInfoList(QDir::Files, QDir::Name);
}

const char* name(Outcome o)
{
    switch (o) {
    case Outcome::Decoded: return "decoded";
    case Outcome::Refused: return "refused";
    case Outcome::TooLarge: return "too large";
    case Outcome::NotAPicture: return "not a picture";
    }
    return "?";
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("%s: %s", qPrintable(path), qPrintable(file.errorString()));
    return file.readAll();
}

// Files the decoder fuzzer reads: the load fuzzer's findings in other formats
// never reach fuzzDecodeOne.
bool bitmapOrGif(const QByteArray& bytes)
{
    return bytes.startsWith("BM") || bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a");
}

// The mean of each channel, premultiplied: a draw that stretches a picture
// keeps it, whatever the size.
std::array<double, 4> meanColour(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    std::array<double, 4> sum{};
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            sum[0] += qRed(line[x]);
            sum[1] += qGreen(line[x]);
            sum[2] += qBlue(line[x]);
            sum[3] += qAlpha(line[x]);
        }
    }
    for (double& s : sum)
        s /= double(argb.width()) * argb.height();
    return sum;
}

}

class TestFuzzRegressions : public QObject {
    Q_OBJECT

private slots:
    void inputsPresent();
    void replay_data();
    void replay();
    void replayLoad_data();
    void replayLoad();
};

// An empty or misplaced folder would make replay pass on no rows at all; a
// missing image plugin would make every seed of its format fail one by one.
void TestFuzzRegressions::inputsPresent()
{
    int bmp = 0, gif = 0;
    for (const QFileInfo& f : inputs("seeds")) {
        bmp += f.suffix() == QLatin1String("bmp");
        gif += f.suffix() == QLatin1String("gif");
    }
    QVERIFY2(bmp >= 10 && gif >= 10, LUMORA_FUZZ_DIR "/seeds holds too few bitmaps or GIFs");
    QVERIFY2(!inputs("regressions").isEmpty(), LUMORA_FUZZ_DIR "/regressions is empty");
    QSet<QString> formats;
    for (const QFileInfo& f : inputs("seeds-load"))
        formats << f.fileName().section(QLatin1Char('-'), 0, 0);
    QCOMPARE(formats, (QSet<QString>{"bmp", "gif", "ico", "jpeg", "png", "tiff", "webp", "jxl", "heic", "avif"}));
    const QList<QByteArray> readers = QImageReader::supportedImageFormats();
    for (const char* format : {"png", "jpeg", "tiff", "webp", "ico"})
        QVERIFY2(readers.contains(format), format);
}

void TestFuzzRegressions::replay_data()
{
    QTest::addColumn<QString>("path");
    // A seed is a valid picture unless its name says the decoder refuses its
    // layout; a regression may be either, but must still reach the decoder.
    // The load fuzzer's findings ("load-...") may also claim more pixels than
    // the decoder fuzzer decodes.
    QTest::addColumn<QList<Outcome>>("allowed");
    for (const QFileInfo& f : inputs("seeds")) {
        const bool refused = f.fileName().contains(QLatin1String("unstreamable"));
        QTest::newRow(qPrintable("seeds/" + f.fileName()))
            << f.filePath() << QList<Outcome>{refused ? Outcome::Refused : Outcome::Decoded};
    }
    for (const QFileInfo& f : inputs("regressions")) {
        if (!bitmapOrGif(contents(f.filePath())))
            continue;
        QList<Outcome> allowed{Outcome::Decoded, Outcome::Refused};
        if (f.fileName().startsWith(QLatin1String("load-")))
            allowed << Outcome::TooLarge;
        QTest::newRow(qPrintable("regressions/" + f.fileName())) << f.filePath() << allowed;
    }
}

void TestFuzzRegressions::replay()
{
    QFETCH(QString, path);
    QFETCH(QList<Outcome>, allowed);
    const QByteArray bytes = contents(path);
    const Outcome got
        = lumora::fuzz::fuzzDecodeOne(reinterpret_cast<const std::uint8_t*>(bytes.constData()), size_t(bytes.size()));
    QVERIFY2(allowed.contains(got), name(got));
}

void TestFuzzRegressions::replayLoad_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Kind>("kind");
    for (const QFileInfo& f : inputs("seeds-load"))
        QTest::newRow(qPrintable("seeds-load/" + f.fileName())) << f.filePath() << Kind::LoadSeed;
    for (const QFileInfo& f : inputs("seeds"))
        QTest::newRow(qPrintable("seeds/" + f.fileName())) << f.filePath() << Kind::DecoderSeed;
    for (const QFileInfo& f : inputs("regressions"))
        QTest::newRow(qPrintable("regressions/" + f.fileName())) << f.filePath() << Kind::Regression;
}

// Every seed is shown; one of every format, as ImageMagick wrote it, looks on
// the whole like the picture Qt reads from the same file (the decoder seeds
// hold layouts Qt reads otherwise or not at all: tst_decode checks those). A
// regression may be refused at the load or at the draw, but must come back
// (fuzzLoadOne aborts where the loader breaks a promise).
// Qt reads no JPEG XL: a JPEG XL seed is held to the PNG seed of the picture cjxl made it from.
static QString sameAs(const QString& path)
{
    const QFileInfo f(path);
    if (!f.fileName().startsWith(QLatin1String("jxl-")))
        return path;
    return f.dir().filePath(f.fileName().contains(QLatin1String("alpha")) ? "png-rgba.png" : "png-rgb.png");
}

void TestFuzzRegressions::replayLoad()
{
    QFETCH(QString, path);
    QFETCH(Kind, kind);
    const QByteArray bytes = contents(path);
    QImage shown;
    const LoadOutcome got = lumora::fuzz::fuzzLoadOne(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                      size_t(bytes.size()), &shown);
    if (kind == Kind::Regression) {
        QVERIFY2(got != LoadOutcome::Skipped, lumora::fuzz::name(got));
        return;
    }
    QCOMPARE(lumora::fuzz::name(got), lumora::fuzz::name(LoadOutcome::Shown));
    QCOMPARE(shown.size(), QSize(lumora::fuzz::drawWidth, lumora::fuzz::drawHeight));
    if (kind == Kind::DecoderSeed)
        return;
    // Qt has no reader of these: tst_heif holds them to libheif's own decode.
    if (path.endsWith(".heic") || path.endsWith(".avif"))
        return;
    QImageReader reader(sameAs(path));
    reader.setAutoTransform(true);
    const QImage whole = reader.read();
    QVERIFY2(!whole.isNull(), qPrintable(reader.errorString()));
    const auto want = meanColour(whole), have = meanColour(shown);
    for (int c = 0; c < 4; ++c)
        QVERIFY2(qAbs(want[c] - have[c]) < 8,
                 qPrintable(QStringLiteral("channel %1: %2 shown, %3 in the file").arg(c).arg(have[c]).arg(want[c])));
}

QTEST_MAIN(TestFuzzRegressions)
#include "tst_fuzz_regressions.moc"
