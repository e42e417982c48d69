// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// The JPEG XL decoder: libjxl decodes the first frame and hands its rows to
// the box scaler as it goes, fed from the file a piece at a time. Fixtures
// are written here with libjxl's encoder; libjxl's own whole decode is the
// measure of what is drawn.
#include "formats.h"
#include "imaging/boxscaler.h"
#include "imaging/jxl.h"
#include "imaging/picture.h"
#include "tests/support/compare.h"
#include "tests/support/countingsource.h"
#include "tests/support/drawpeak.h"
#include "tests/support/files.h"
#include "tests/support/photo.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>

using namespace imaging;
using testsupport::boxScaled;
using testsupport::maxDifference;

namespace {

// ---- pictures ----

QImage picture(int w, int h, bool alpha) { return testsupport::photo(w, h, alpha); }

// ---- writing JPEG XL ----

struct Encoding {
    bool lossless = false;
    bool boxed = false;  // in the box container, not a bare code stream
    int orientation = 1;
    bool filters = true;  // the lossy coder's restoration filters (gaborish, edge-preserving)
};

struct RunnerDeleter {
    void operator()(void* r) const { JxlThreadParallelRunnerDestroy(r); }
};

QByteArray encode(const QImage& image, Encoding e = {})
{
    const bool alpha = image.hasAlphaChannel() && !image.convertToFormat(QImage::Format_RGB32).hasAlphaChannel()
        && image != image.convertToFormat(QImage::Format_RGB32).convertToFormat(image.format());
    const QImage rgba = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    std::unique_ptr<JxlEncoder, void (*)(JxlEncoder*)> enc(JxlEncoderCreate(nullptr), JxlEncoderDestroy);
    const std::unique_ptr<void, RunnerDeleter> runner(
        JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads()));
    JxlEncoderSetParallelRunner(enc.get(), JxlThreadParallelRunner, runner.get());
    JxlEncoderUseContainer(enc.get(), e.boxed);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = uint32_t(image.width());
    info.ysize = uint32_t(image.height());
    info.bits_per_sample = 8;
    info.num_extra_channels = alpha ? 1 : 0;
    info.alpha_bits = alpha ? 8 : 0;
    info.uses_original_profile = e.lossless;
    info.orientation = JxlOrientation(e.orientation);
    if (JxlEncoderSetBasicInfo(enc.get(), &info) != JXL_ENC_SUCCESS)
        return {};
    JxlColorEncoding colour;
    JxlColorEncodingSetToSRGB(&colour, false);
    JxlEncoderSetColorEncoding(enc.get(), &colour);
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc.get(), nullptr);
    if (e.lossless)
        JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    if (!e.filters) {
        JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EPF, 0);
        JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_GABORISH, 0);
    }
    // Rows of RGB888 are not padded at these widths only: give libjxl the row alignment.
    const JxlPixelFormat format{alpha ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, size_t(rgba.bytesPerLine())};
    if (JxlEncoderAddImageFrame(settings, &format, rgba.constBits(), size_t(rgba.sizeInBytes())) != JXL_ENC_SUCCESS)
        return {};
    JxlEncoderCloseInput(enc.get());
    QByteArray out(1 << 16, '\0');
    size_t used = 0;
    for (;;) {
        auto* next = reinterpret_cast<uint8_t*>(out.data()) + used;
        size_t left = size_t(out.size()) - used;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(enc.get(), &next, &left);
        used = size_t(out.size()) - left;
        if (status == JXL_ENC_SUCCESS)
            break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT)
            return {};
        out.resize(out.size() * 2);
    }
    out.resize(qsizetype(used));
    return out;
}

// libjxl's own decode of the whole file at once, premultiplied: turned
// upright by libjxl where `upright`, as stored where not.
QImage libjxlWhole(const QByteArray& file, bool upright = false)
{
    std::unique_ptr<JxlDecoder, void (*)(JxlDecoder*)> dec(JxlDecoderCreate(nullptr), JxlDecoderDestroy);
    JxlDecoderSetKeepOrientation(dec.get(), !upright);
    JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE);
    JxlDecoderSetInput(dec.get(), reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()));
    JxlDecoderCloseInput(dec.get());
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    QImage out;
    for (;;) {
        switch (JxlDecoderProcessInput(dec.get())) {
        case JXL_DEC_BASIC_INFO: {
            JxlBasicInfo info;
            JxlDecoderGetBasicInfo(dec.get(), &info);
            const bool turned = upright && info.orientation > 4;
            out = QImage(int(turned ? info.ysize : info.xsize), int(turned ? info.xsize : info.ysize),
                         QImage::Format_RGBA8888);
            break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
            if (JxlDecoderSetImageOutBuffer(dec.get(), &format, out.bits(), size_t(out.sizeInBytes()))
                != JXL_DEC_SUCCESS)
                return {};
            break;
        case JXL_DEC_FULL_IMAGE: return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        default: return {};
        }
    }
}

// ---- decoding ----

struct Decoded {
    QImage image;
    QString refusal;
};

// Our decode at `target` (the picture's own size when not given), as stored.
Decoded decode(const QByteArray& file, QSize target = {})
{
    const testsupport::CountingSource src(file);
    Decoded d;
    try {
        const JxlInfo info = readJxlInfo(src);
        DrawTarget to(target.isValid() ? target : QSize(info.width, info.height), {});
        decodeJxl(src, to);
        d.image = to.result();
    } catch (const DecodeError& e) {
        d.refusal = QString::fromStdString(e.why);
    }
    return d;
}

// Writes `bits` (each the low `count` bits of a value) least significant first, as a code stream's header holds them.
class Bits {
public:
    void put(std::uint64_t value, int count)
    {
        for (int i = 0; i < count; ++i, ++at_) {
            if (at_ % 8 == 0)
                bytes_ += '\0';
            if (value >> i & 1)
                bytes_[bytes_.size() - 1] = char(quint8(bytes_.back()) | 1 << (at_ % 8));
        }
    }
    QByteArray bytes() const { return bytes_; }

private:
    QByteArray bytes_;
    int at_ = 0;
};

// A bare code stream whose header claims `w` x `h` (each at most 2^30) and
// default metadata, coded in XYB as lossy pictures are or, where not `xyb`,
// in its own colours as lossless ones are; then zeros where the frame would be.
QByteArray claiming(std::uint32_t w, std::uint32_t h, bool xyb = true)
{
    Bits b;
    b.put(0xff, 8);
    b.put(0x0a, 8);
    b.put(0, 1);  // not a small picture
    b.put(3, 2);  // height - 1 in 30 bits
    b.put(h - 1, 30);
    b.put(0, 3);  // no fixed ratio: the width follows
    b.put(3, 2);
    b.put(w - 1, 30);
    if (xyb) {
        b.put(1, 1);  // all metadata default
    } else {
        b.put(0, 1);  // not all default
        b.put(0, 1);  // no extra fields
        b.put(0, 1);  // integer samples
        b.put(0, 2);  // of 8 bits
        b.put(1, 1);  // 16-bit buffers suffice
        b.put(0, 2);  // no extra channels
        b.put(0, 1);  // not XYB
        b.put(1, 1);  // default colour encoding
        b.put(0, 2);  // no extensions
    }
    return b.bytes() + QByteArray(64, '\0');
}

// The same code stream in the container: signature, file type and one jxlc box.
QByteArray boxed(const QByteArray& stream)
{
    const auto be32 = [](quint32 v) {
        const char b[] = {char(v >> 24), char(v >> 16 & 0xff), char(v >> 8 & 0xff), char(v & 0xff)};
        return QByteArray(b, 4);
    };
    return QByteArray("\0\0\0\x0cJXL \x0d\x0a\x87\x0a", 12) + be32(20) + "ftypjxl " + be32(0) + "jxl "
        + be32(quint32(8 + stream.size())) + "jxlc" + stream;
}

// The large fixtures, made once.
const QByteArray& grainy24mp()
{
    static const QByteArray file = encode(testsupport::grainy(6000, 4000, 4));
    return file;
}

const QByteArray& lossy48mp(bool filters)
{
    static const QByteArray withFilters = encode(picture(8000, 6000, false));
    static const QByteArray without = filters ? QByteArray() : encode(picture(8000, 6000, false), {.filters = false});
    return filters ? withFilters : without;
}

}

class TestJxl : public QObject {
    Q_OBJECT

private slots:
    void agreesWithLibjxl_data();
    void agreesWithLibjxl();
    void eighthIsDrawnFromTheDcPass();
    void orientation_data();
    void orientation();
    void recognisedByContent_data();
    void recognisedByContent();
    void hugeClaimRefusedAtHeader_data();
    void hugeClaimRefusedAtHeader();
    void cutAndCorruptRefused_data();
    void cutAndCorruptRefused();
    void supersededDrawStops_data();
    void supersededDrawStops();
    void peakMemory_data();
    void peakMemory();
};

// Our draw against libjxl's own decode of the whole file, area-averaged to
// the target: within a level where the picture is coded losslessly (libjxl
// and we each round to 8 bits once). A lossy picture at an eighth or less is
// drawn from its 1:8 pass alone, which the coder keeps close to the mean of
// each 8 x 8 block.
void TestJxl::agreesWithLibjxl_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<int>("tolerance");  // the largest difference of any channel
    const QImage opaque = picture(640, 480, false), clear = picture(640, 480, true);
    const QByteArray lossless = encode(opaque, {.lossless = true}), lossy = encode(opaque);
    const QByteArray losslessAlpha = encode(clear, {.lossless = true}), lossyAlpha = encode(clear);
    QTest::newRow("lossless, whole") << lossless << QSize(640, 480) << 1;
    QTest::newRow("lossless, to 185 x 249") << lossless << QSize(185, 249) << 1;
    QTest::newRow("lossless, to an eighth") << lossless << QSize(80, 60) << 1;
    QTest::newRow("lossless with alpha, whole") << losslessAlpha << QSize(640, 480) << 1;
    QTest::newRow("lossless with alpha, to 185 x 249") << losslessAlpha << QSize(185, 249) << 1;
    QTest::newRow("lossless in the container")
        << encode(opaque, {.lossless = true, .boxed = true}) << QSize(185, 249) << 1;
    QTest::newRow("lossless, odd sides 17 x 5")
        << encode(picture(17, 5, false), {.lossless = true}) << QSize(17, 5) << 1;
    QTest::newRow("lossless, 1 x 1") << encode(picture(1, 1, false), {.lossless = true}) << QSize(1, 1) << 1;
    QTest::newRow("lossy, whole") << lossy << QSize(640, 480) << 1;
    QTest::newRow("lossy, to 185 x 249") << lossy << QSize(185, 249) << 1;
    QTest::newRow("lossy with alpha, to 185 x 249") << lossyAlpha << QSize(185, 249) << 1;
    QTest::newRow("lossy in the container, to 300 x 200") << encode(opaque, {.boxed = true}) << QSize(300, 200) << 1;
    QTest::newRow("lossy, to an eighth: the 1:8 pass") << lossy << QSize(80, 60) << 4;
    QTest::newRow("lossy, to a tenth: the 1:8 pass") << lossy << QSize(64, 48) << 4;
    QTest::newRow("lossy with alpha, to a tenth: the 1:8 pass") << lossyAlpha << QSize(64, 48) << 4;
}

void TestJxl::agreesWithLibjxl()
{
    QFETCH(QByteArray, file);
    QFETCH(QSize, target);
    QFETCH(int, tolerance);
    QVERIFY(!file.isEmpty());
    const QImage whole = libjxlWhole(file);
    QVERIFY(!whole.isNull());
    const Decoded d = decode(file, target);
    QVERIFY2(d.refusal.isEmpty(), qPrintable(d.refusal));
    const QImage want = boxScaled(whole, target);
    const int off = maxDifference(d.image, want);
    QVERIFY2(off >= 0 && off <= tolerance, qPrintable(QString("%1 levels apart").arg(off)));
    const double mean = testsupport::meanDifference(d.image, want);
    QVERIFY2(mean <= 1, qPrintable(QString("%1 levels apart on average").arg(mean)));
}

// At an eighth or less, a lossy picture's draw stops at the 1:8 pass, which
// comes before the rest of the frame in the file: the file is read not much
// past it, and what is drawn is still the picture. At a quarter the whole
// frame is decoded.
void TestJxl::eighthIsDrawnFromTheDcPass()
{
    const QByteArray& file = grainy24mp();
    QVERIFY(quint64(file.size()) > 8 * jxlPassPieceBytes(quint64(file.size())));
    const QImage whole = libjxlWhole(file);
    QVERIFY(!whole.isNull());
    for (const QSize target : {QSize(185, 249), QSize(1500, 1000)}) {
        const bool eighth = target.width() * 8 <= 6000;
        const testsupport::CountingSource src(file);
        DrawTarget to(target, {});
        decodeJxl(src, to);
        if (eighth)
            QVERIFY2(src.bytesRead() < quint64(file.size()) / 2,
                     qPrintable(QString("%1 of %2 bytes read").arg(src.bytesRead()).arg(file.size())));
        else  // all of it, after the header's read
            QVERIFY(src.bytesRead() >= quint64(file.size()));
        const QImage want = boxScaled(whole, target);
        const double mean = testsupport::meanDifference(to.result(), want);
        QVERIFY2(mean <= 1, qPrintable(QString("%1 levels apart on average").arg(mean)));
    }
}

// Each of the eight orientations, through the loader and the draw, against
// libjxl turning the picture upright itself.
void TestJxl::orientation_data()
{
    QTest::addColumn<int>("orientation");
    const char* names[] = {"upright",    "mirrored",           "half turn",   "flipped",
                           "transposed", "quarter turn right", "transversed", "quarter turn left"};
    for (int o = 1; o <= 8; ++o)
        QTest::newRow(names[o - 1]) << o;
}

void TestJxl::orientation()
{
    QFETCH(int, orientation);
    // Not square, and no two corners alike.
    const QByteArray file = encode(picture(48, 30, false), {.lossless = true, .orientation = orientation});
    QVERIFY(!file.isEmpty());
    const QImage want = libjxlWhole(file, true);
    QVERIFY(!want.isNull());
    QTemporaryDir dir;
    const QString path = dir.filePath("turned.jxl");
    testsupport::writeFile(path, file);
    const auto loaded = loadPicture(testsupport::raw(path));
    QCOMPARE(loaded->size(), want.size());
    const QImage got = loaded->render(want.size()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(testsupport::firstDifference(got, want), QString());
}

// By its first bytes alone, whatever the file is called.
void TestJxl::recognisedByContent_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("name");
    const QImage small = picture(40, 30, true);
    QTest::newRow("bare code stream named .png") << encode(small) << "picture.png";
    QTest::newRow("container named .bmp") << encode(small, {.boxed = true}) << "picture.bmp";
    QTest::newRow("bare code stream with no extension") << encode(small, {.lossless = true}) << "picture";
}

void TestJxl::recognisedByContent()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    testsupport::writeFile(path, file);
    const auto loaded = loadPicture(testsupport::raw(path));
    QCOMPARE(QString(loaded->formatName()), QString("jxl"));
    QCOMPARE(loaded->size(), QSize(40, 30));
    QCOMPARE(loaded->render({20, 15}).size(), QSize(20, 15));
}

// A header that claims far more than any real picture is refused from the
// header, in one read of the file's start.
void TestJxl::hugeClaimRefusedAtHeader_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<int>("width");  // where not refused
    QTest::newRow("100000 x 100000, bare") << claiming(100000, 100000) << "dimensions too large" << 0;
    QTest::newRow("100000 x 100000, in the container")
        << boxed(claiming(100000, 100000)) << "dimensions too large" << 0;
    QTest::newRow("2^30 x 1, the most one side holds") << claiming(1u << 30, 1) << "dimensions too large" << 0;
    QTest::newRow("lossless 16384 x 16384 (2^28 pixels), not refused by size")
        << claiming(16384, 16384, false) << QString() << 16384;
    QTest::newRow("lossy 12000 x 9000, whose border rows fit") << claiming(12000, 9000) << QString() << 12000;
    QTest::newRow("lossy 16384 x 16384, whose border rows libjxl would keep at full size")
        << claiming(16384, 16384)
        << "a lossy JPEG XL of 16384 x 16384 needs 602 MB to decode, more than this program allows" << 0;
    QTest::newRow("2100 x 2100 with transparency, which libjxl would hold whole")
        << encode(picture(2100, 2100, true))
        << "a JPEG XL with transparency of 2100 x 2100 needs 135 MB to decode, "
           "more than this program allows"
        << 0;
}

void TestJxl::hugeClaimRefusedAtHeader()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, refusal);
    QFETCH(int, width);
    const testsupport::CountingSource src(file);
    QString said;
    try {
        const JxlInfo info = readJxlInfo(src);
        QCOMPARE(info.width, width);
    } catch (const DecodeError& e) {
        said = QString::fromStdString(e.why);
    }
    QCOMPARE(said, refusal);
    QCOMPARE(src.reads(), quint64(1));
    if (refusal.isEmpty())
        return;
    QTemporaryDir dir;
    const QString path = dir.filePath("claim.jxl");
    testsupport::writeFile(path, file);
    try {
        loadPicture(testsupport::raw(path));
        QFAIL("loaded");
    } catch (const InvalidPicture& e) {
        QVERIFY2(e.why() == refusal.toStdString(), e.why().c_str());
    }
}

// A file cut short or damaged past its header loads (the header is whole)
// and its draw fails: nothing of it is shown, not even a part.
void TestJxl::cutAndCorruptRefused_data()
{
    QTest::addColumn<QByteArray>("file");
    const QImage opaque = picture(600, 400, false), clear = picture(600, 400, true);
    const QByteArray lossy = encode(opaque), lossless = encode(clear, {.lossless = true});
    const QByteArray boxedLossy = encode(opaque, {.boxed = true});
    QTest::newRow("lossy, cut in half") << lossy.left(lossy.size() / 2);
    QTest::newRow("lossy, the last byte cut") << lossy.chopped(1);
    QTest::newRow("lossless with alpha, cut in half") << lossless.left(lossless.size() / 2);
    QTest::newRow("container, cut in half") << boxedLossy.left(boxedLossy.size() / 2);
    QByteArray scrambled = lossy;
    for (qsizetype i = lossy.size() / 3; i < lossy.size() / 3 + 256; ++i)
        scrambled[i] = char(quint8(scrambled[i]) * 37 + 11);
    QTest::newRow("lossy, 256 bytes scrambled a third in") << scrambled;
    QByteArray zeroed = lossless;
    zeroed.replace(lossless.size() / 2, 512, QByteArray(512, '\0'));
    QTest::newRow("lossless with alpha, 512 bytes zeroed halfway") << zeroed;
}

void TestJxl::cutAndCorruptRefused()
{
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    const QString path = dir.filePath("damaged.jxl");
    testsupport::writeFile(path, file);
    const auto loaded = loadPicture(testsupport::raw(path));
    QCOMPARE(loaded->size(), QSize(600, 400));
    for (const QSize target : {QSize(185, 249), QSize(600, 400)}) {
        QImage shown;
        try {
            shown = loaded->render(target);
        } catch (const InvalidPicture& e) {
            continue;
        }
        QFAIL(qPrintable(QString("drawn at %1 x %2").arg(target.width()).arg(target.height())));
    }
}

// A draw superseded while it reads a piece of its file reads no further:
// libjxl's parallel work and our rows read the cancel token, and the decoder
// between pieces. Drawn unsuperseded, each is the picture and reads more than
// the superseded draw.
void TestJxl::supersededDrawStops_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<double>("moveAt");  // the share of the file read when the draw is superseded
    QTest::newRow("a lossless whole frame, in the first of its two pieces")
        << encode(testsupport::noise(1500, 1200), {.lossless = true}) << QSize(185, 249) << 1 / 3.0;
    QTest::newRow("a lossy whole frame, in the first of its two pieces")
        << grainy24mp() << QSize(1500, 1000) << 1 / 3.0;
}

void TestJxl::supersededDrawStops()
{
    QFETCH(QByteArray, file);
    QFETCH(QSize, target);
    QFETCH(double, moveAt);
    QVERIFY(quint64(file.size()) > jxlFramePieceBytes(quint64(file.size())));
    const testsupport::CountingSource whole(file);
    DrawTarget unsuperseded(target, {});
    decodeJxl(whole, unsuperseded);
    // Unsuperseded, the draw in pieces is the picture.
    const double mean = testsupport::meanDifference(unsuperseded.result(), boxScaled(libjxlWhole(file), target));
    QVERIFY2(mean <= 1, qPrintable(QString("%1 levels apart on average").arg(mean)));
    std::atomic<std::uint64_t> counter{7};
    const testsupport::SupersedingSource src(file, counter, std::uint64_t(double(file.size()) * moveAt));
    DrawTarget to(target, Cancel(counter, 7));
    QVERIFY_THROWS_EXCEPTION(Cancelled, decodeJxl(src, to));
    QVERIFY(src.moved());
    QVERIFY2(src.readAfterMove() == 0,
             qPrintable(QString("%1 bytes read after the move of %2").arg(src.readAfterMove()).arg(file.size())));
    QVERIFY2(
        src.bytesRead() < whole.bytesRead(),
        qPrintable(QString("%1 bytes read unsuperseded, %2 superseded").arg(whole.bytesRead()).arg(src.bytesRead())));
}

// The resident size a load and draw at 185 x 249 takes over idle, in a child
// process of its own (drawpeak.cpp), for a 48-megapixel photo. 64 MB allows
// for what we hold. libjxl 0.7 draws the 1:8 pass at full size through the
// restoration filters, which the encoder turns on by default, and keeps the
// rows at its groups' borders for them (jxlBorderBytes, 110 MB here): the
// filtered picture is allowed those, and 48 MB besides, what the picture
// without filters takes (27 MB) with room to spare; the largest picture with
// transparency shown, what libjxl holds of it whole.
void TestJxl::peakMemory_data()
{
    QTest::addColumn<bool>("filters");
    QTest::addColumn<qint64>("limitMb");
    QTest::newRow("lossy 8000 x 6000, without restoration filters") << false << qint64(64);
    QTest::newRow("lossy 8000 x 6000, as the encoder writes it")
        << true << qint64(48 + (jxlBorderBytes(8000, 6000) >> 20));
    QTest::newRow("lossy 2000 x 2000 with transparency, held whole by libjxl") << true << qint64(64 + 128);
}

void TestJxl::peakMemory()
{
#if defined(__SANITIZE_THREAD__)
    QSKIP("ThreadSanitizer's shadow memory grows with every byte the draw touches");
#endif
    QFETCH(bool, filters);
    QFETCH(qint64, limitMb);
    const bool alpha = QByteArray(QTest::currentDataTag()).contains("transparency");
    const QByteArray& file = alpha ? encode(picture(2000, 2000, true)) : lossy48mp(filters);
    QVERIFY(!file.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.jxl");
    testsupport::writeFile(path, file);
    if (QTest::currentTestFailed())
        return;
    const qint64 limitKb = testsupport::withSanitizerRoom(limitMb * 1024);
    const testsupport::DrawPeak peak = testsupport::measureDrawPeak(DRAW_PEAK, path);
    QVERIFY2(peak.error.isEmpty(), qPrintable(peak.error));
    QVERIFY(peak.shown);
    qInfo("%lld KB over idle, allowed %lld", peak.kb, limitKb);
    QVERIFY2(peak.kb < limitKb, qPrintable(QString("%1 KB over idle, more than %2").arg(peak.kb).arg(limitKb)));
}

QTEST_GUILESS_MAIN(TestJxl)
#include "tst_jxl.moc"
