// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// Replays the fuzzer's seeds and every input that once broke a decoder
// through the fuzzer's own entry, without sanitizers: a crash fails the run.
#include "fuzzentry.h"

#include <QDir>
#include <QFile>
#include <QTest>

using lumora::fuzz::Outcome;
Q_DECLARE_METATYPE(Outcome)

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

}

class TestFuzzRegressions : public QObject {
    Q_OBJECT

private slots:
    void inputsPresent();
    void replay_data();
    void replay();
};

// An empty or misplaced folder would make replay pass on no rows at all.
void TestFuzzRegressions::inputsPresent()
{
    int bmp = 0, gif = 0;
    for (const QFileInfo& f : inputs("seeds")) {
        bmp += f.suffix() == QLatin1String("bmp");
        gif += f.suffix() == QLatin1String("gif");
    }
    QVERIFY2(bmp >= 10 && gif >= 10, LUMORA_FUZZ_DIR "/seeds holds too few bitmaps or GIFs");
    QVERIFY2(!inputs("regressions").isEmpty(), LUMORA_FUZZ_DIR "/regressions is empty");
}

void TestFuzzRegressions::replay_data()
{
    QTest::addColumn<QString>("path");
    // A seed is a valid picture unless its name says the decoder refuses its
    // layout; a regression may be either, but must still reach the decoder.
    QTest::addColumn<QList<Outcome>>("allowed");
    for (const QFileInfo& f : inputs("seeds")) {
        const bool refused = f.fileName().contains(QLatin1String("unstreamable"));
        QTest::newRow(qPrintable("seeds/" + f.fileName()))
            << f.filePath() << QList<Outcome>{refused ? Outcome::Refused : Outcome::Decoded};
    }
    for (const QFileInfo& f : inputs("regressions"))
        QTest::newRow(qPrintable("regressions/" + f.fileName()))
            << f.filePath() << QList<Outcome>{Outcome::Decoded, Outcome::Refused};
}

void TestFuzzRegressions::replay()
{
    QFETCH(QString, path);
    QFETCH(QList<Outcome>, allowed);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    const QByteArray bytes = file.readAll();
    const Outcome got = lumora::fuzz::fuzzDecodeOne(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                    size_t(bytes.size()));
    QVERIFY2(allowed.contains(got), name(got));
}

QTEST_GUILESS_MAIN(TestFuzzRegressions)
#include "tst_fuzz_regressions.moc"
