// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "imaging/picture.h"
#include "runtime/runtime.h"
#include "tests/support/files.h"
#include "tests/support/gifwriter.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace runtime;

namespace {

// The four corners differ, so any turn or mirroring shows in which colour lands where. The halves
// use integer division: at 40 x 30 the colours meet at x = 20 and y = 15, and at 2 x 2 each colour
// is one pixel.
QImage quadrants(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y,
                         y < h / 2 ? (x < w / 2 ? qRgb(255, 0, 0) : qRgb(0, 255, 0))
                                   : (x < w / 2 ? qRgb(0, 0, 255) : qRgb(255, 255, 255)));
    return img;
}

void write(const QString& path, const QByteArray& bytes) { testsupport::writeFile(path, bytes); }

using testsupport::encoded;

// A BMP header that claims 100000 x 100000 pixels over a few bytes of data.
QByteArray hugeBmpHeader()
{
    QByteArray b = encoded(quadrants(2, 2), "bmp");
    // Bytes 18 to 21 and 22 to 25 of a BMP hold its width and height, so only the claim changes;
    // the pixel data stays that of a 2 x 2 picture. The claim comes to 10^10 pixels, more than 32
    // bits can count.
    const qint32 side = 100000;
    memcpy(b.data() + 18, &side, 4);
    memcpy(b.data() + 22, &side, 4);
    return b;
}

}

// A JPEG with an EXIF block that gives its orientation (1 to 8).
QByteArray withOrientation(const QByteArray& jpeg, int orientation)
{
    // A little-endian TIFF header whose first directory starts at byte 8, right after it. The
    // lengths here are given because the literals hold zero bytes, at which a plain C string would
    // end.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    tiff += QByteArray("\x01\0", 2);                    // one entry
    tiff += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8);  // Orientation, SHORT, 1
    // A SHORT sits in the first bytes of the entry's four-byte value field, low byte first, so the
    // orientation is followed by three zeros.
    tiff += char(orientation);
    tiff += QByteArray(3, '\0');
    tiff += QByteArray(4, '\0');  // no next directory
    const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
    // A JPEG segment's length counts its own two bytes but not the marker, and is stored high byte
    // first. Here the TIFF part is 26 bytes, "Exif" and its two zeros make 32, and the length is
    // 34, written as 0 and 34.
    const int length = int(exif.size()) + 2;
    QByteArray app1("\xff\xe1", 2);
    app1 += char(length >> 8);
    app1 += char(length & 0xff);
    // The first two bytes are the start-of-image marker, which must stay in front; the new segment
    // goes directly behind it and the rest of the JPEG follows unchanged.
    return jpeg.left(2) + app1 + exif + jpeg.mid(2);
}

namespace {

// Makes what the row tests at `path`: a file with the row's bytes, or some other thing.
using Maker = void (*)(const std::string& path, const QByteArray& bytes);
void aFile(const std::string& path, const QByteArray& bytes) { write(QFile::decodeName(path.c_str()), bytes); }
void aFolder(const std::string& path, const QByteArray&) { QCOMPARE(::mkdir(path.c_str(), 0755), 0); }
void aFifo(const std::string& path, const QByteArray&) { QCOMPARE(::mkfifo(path.c_str(), 0644), 0); }
void aSocket(const std::string& path, const QByteArray&)
{
    // It is bind that creates the entry in the file system, and closing the descriptor leaves that
    // entry in place for the test to load.
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is a short fixed array and snprintf cuts what does not fit, so the temporary
    // folder's path has to be short for the socket to appear at exactly `path`.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    QCOMPARE(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(s);
}
// The target is relative, so it is looked up in the link's own folder, where no test creates that
// name.
void aDanglingLink(const std::string& path, const QByteArray&) { QCOMPARE(::symlink("nowhere.bmp", path.c_str()), 0); }
// For rows whose path must be left as it is: a device that exists already, or a file that must not
// exist.
void nothing(const std::string&, const QByteArray&) {}

}

// Drives LoadPicture and the draw that follows it with files written to one temporary folder
// shared by all the tests. Failure can come at two points: LoadPicture throws RuntimeError with an
// error number, while render throws imaging::InvalidPicture, so tests of damaged files accept
// either. Files stay in the folder between tests, so names must not clash where a row needs a
// fresh or missing path. The run-length test also depends on a bitmap that initTestCase makes
// first.
class TestPicture : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    std::string at(const QString& name) const { return QFile::encodeName(tmp.filePath(name)).toStdString(); }

private slots:
    // Other programs are run before the first draw: ThreadSanitizer loses
    // track of the order between threads that live across a fork.
    void initTestCase()
    {
        QProcess convert;
        convert.start("convert",
                      {"-size", "64x48", "gradient:red-blue", "-colors", "16", "-type", "Palette", "-compress", "RLE",
                       "BMP3:" + tmp.filePath("rle-made.bmp")});
        // A program that cannot be started makes waitForFinished return false. A failure here
        // makes Qt Test skip every test in the class, not just the run-length one that uses this
        // bitmap.
        QVERIFY2(convert.waitForFinished() && convert.exitCode() == 0, "ImageMagick's convert is needed");
    }

    void loadsPictures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("bmp") << "q.bmp" << QByteArray("bmp");
        QTest::newRow("gif") << "q.gif" << QByteArray("gif");
        QTest::newRow("png") << "q.png" << QByteArray("png");
        QTest::newRow("jpeg") << "q.jpg" << QByteArray("jpeg");
        QTest::newRow("gif named .bmp: decided by content") << "gif-inside.bmp" << QByteArray("gif");
    }
    void loadsPictures()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        write(tmp.filePath(name), encoded(quadrants(40, 30), format));
        StdPicture p;
        try {
            p = LoadPicture(at(name));
        } catch (const RuntimeError& e) {
            QFAIL(e.what());
        }
        QCOMPARE(p.Width(), 40);
        QCOMPARE(p.Height(), 30);
        const QImage img = p.data()->render();
        // Colours survive (within JPEG's loss) in each quadrant.
        const auto near = [](QRgb a, QRgb b) {
            // The quadrant colours differ from one another by 255 in at least one channel, so a
            // tolerance of 40 absorbs JPEG loss without letting one pass for another.
            return qAbs(qRed(a) - qRed(b)) < 40 && qAbs(qGreen(a) - qGreen(b)) < 40 && qAbs(qBlue(a) - qBlue(b)) < 40;
        };
        // The four samples lie at least 10 pixels from the lines where colours meet, clear of the
        // blur JPEG leaves there.
        QVERIFY(near(img.pixel(5, 5), qRgb(255, 0, 0)));
        QVERIFY(near(img.pixel(35, 5), qRgb(0, 255, 0)));
        QVERIFY(near(img.pixel(5, 25), qRgb(0, 0, 255)));
        QVERIFY(near(img.pixel(35, 25), qRgb(255, 255, 255)));
    }

    void jpegTurnedUpright_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRgb>("topLeft");  // the colour that ends up at the top left
        // The stored picture, 40 x 30: red top left, green top right, blue bottom left, white bottom right.
        QTest::newRow("as stored") << 1 << QSize(40, 30) << qRgb(255, 0, 0);
        QTest::newRow("upside down") << 3 << QSize(40, 30) << qRgb(255, 255, 255);
        // A quarter turn swaps the sides, and turning clockwise brings the stored bottom left
        // corner to the top left, hence blue.
        QTest::newRow("turned a quarter clockwise") << 6 << QSize(30, 40) << qRgb(0, 0, 255);
        QTest::newRow("turned a quarter anticlockwise") << 8 << QSize(30, 40) << qRgb(0, 255, 0);
        // Green is also the answer for orientation 8; the unswapped size is what tells the two
        // apart.
        QTest::newRow("mirrored") << 2 << QSize(40, 30) << qRgb(0, 255, 0);
    }
    void jpegTurnedUpright()
    {
        QFETCH(int, orientation);
        QFETCH(QSize, size);
        QFETCH(QRgb, topLeft);
        const QString name = QString("turn%1.jpg").arg(orientation);
        write(tmp.filePath(name), withOrientation(encoded(quadrants(40, 30), "jpeg"), orientation));
        StdPicture p;
        try {
            p = LoadPicture(at(name));
        } catch (const RuntimeError& e) {
            QFAIL(e.what());
        }
        // The size reported on loading must already be the upright one, before anything is drawn.
        QCOMPARE(QSize(p.Width(), p.Height()), size);
        const QImage upright = p.data()->render();
        QCOMPARE(upright.size(), size);
        const QRgb got = upright.pixel(3, 3);
        QVERIFY2(qAbs(qRed(got) - qRed(topLeft)) < 40 && qAbs(qGreen(got) - qGreen(topLeft)) < 40
                     && qAbs(qBlue(got) - qBlue(topLeft)) < 40,
                 qPrintable(QColor(got).name()));
        // Scaled down through the reduced-scale decoder, the same corner holds.
        const QRgb small = p.data()->render(size / 4).pixel(0, 0);
        // Red and blue are enough to tell the four colours apart: red is (255, 0), green (0, 0),
        // blue (0, 255) and white (255, 255). A 40 x 30 picture is drawn here at 10 x 8, since
        // QSize rounds 7.5 up.
        QVERIFY2(qAbs(qRed(small) - qRed(topLeft)) < 60 && qAbs(qBlue(small) - qBlue(topLeft)) < 60,
                 qPrintable(QColor(small).name()));
    }

    void cutShortFilesFailWhenDrawn_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("JPEG") << QByteArray("jpeg");
        QTest::newRow("GIF") << QByteArray("gif");
    }
    void cutShortFilesFailWhenDrawn()
    {
        // The stock readers fill what is missing with grey or black and call it a picture.
        QFETCH(QByteArray, format);
        // Pixels that vary everywhere keep the compressed data spread over the rows, so half the
        // file really lacks part of the picture.
        QImage noise(300, 200, QImage::Format_RGB32);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x)
                noise.setPixel(x, y, qRgb((x * 37 + y * 11) & 255, (x * y) & 255, (x ^ y) & 255));
        const QByteArray whole = encoded(noise, format);
        write(tmp.filePath("cut." + format), whole.left(whole.size() / 2));
        try {
            const StdPicture p = LoadPicture(at("cut." + format));
            // The header survives the cut, so loading may succeed; the draw must then throw.
            // Reaching the next line means a partial picture was accepted.
            p.data()->render(QSize(185, 249));
            QFAIL("a picture cut in half was drawn");
        } catch (const RuntimeError& e) {
            QCOMPARE(e.number(), err::InvalidPicture);  // refused by its header already
        } catch (const imaging::InvalidPicture& e) {
            QVERIFY2(std::string(e.what()).find("cut.") != std::string::npos, e.what());
        }
    }

    void smoothAtEveryFormat_data()
    {
        QTest::addColumn<QByteArray>("format");
        for (const char* f : {"bmp", "gif", "png", "jpeg"})
            QTest::newRow(f) << QByteArray(f);
    }
    void smoothAtEveryFormat()
    {
        // One-pixel stripes: a box filter gives even grey, nearest-neighbour gives speckle.
        QFETCH(QByteArray, format);
        // Black and white alternate along rows and columns alike. Each drawn pixel covers about
        // 8.6 x 4.8 source pixels, some 42 in all, so their mean is close to 127.
        QImage stripes(1600, 1200, QImage::Format_RGB32);
        for (int y = 0; y < stripes.height(); ++y)
            for (int x = 0; x < stripes.width(); ++x)
                stripes.setPixel(x, y, ((x + y) % 2) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        const QString name = "stripes." + format;
        write(tmp.filePath(name), encoded(stripes, format));
        const QImage small = LoadPicture(at(name)).data()->render(QSize(185, 249));
        int lo = 255, hi = 0;
        for (int y = 10; y < 240; y += 7)
            for (int x = 10; x < 180; x += 7) {
                lo = std::min(lo, qGray(small.pixel(x, y)));
                hi = std::max(hi, qGray(small.pixel(x, y)));
            }
        // The spread catches speckle, as picking single pixels yields only 0 or 255. The bounds of
        // 90 and 170 catch an evenly black or white result, which has no spread at all.
        QVERIFY2(hi - lo < 30 && lo > 90 && hi < 170, qPrintable(QString("grey from %1 to %2").arg(lo).arg(hi)));
    }

    void runLengthBitmaps_data()
    {
        QTest::addColumn<bool>("whole");
        QTest::newRow("whole") << true;
        QTest::newRow("cut before the end-of-picture mark") << false;
    }
    void runLengthBitmaps()
    {
        // Run-length coded rows go to the stock reader, which would fill a cut file with black.
        QFETCH(bool, whole);
        QFile f(tmp.filePath("rle-made.bmp"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Makes sure the bitmap really is run-length coded; otherwise the test would pass without
        // touching that path.
        QCOMPARE(bytes.at(30), char(1));  // compression: 8-bit run lengths
        write(tmp.filePath("rle.bmp"), whole ? bytes : bytes.left(bytes.size() - 40));
        try {
            const StdPicture p = LoadPicture(at("rle.bmp"));
            const QImage shown = p.data()->render(QSize(16, 12));
            QVERIFY2(whole, "a cut file was drawn");
            // The source runs from red at the top to blue at the bottom. At 16 x 12 each drawn
            // pixel covers 4 x 4 of the 64 x 48, so rows 0 and 11 show the two ends, and a picture
            // drawn upside down fails.
            QVERIFY(qRed(shown.pixel(8, 0)) > 200 && qBlue(shown.pixel(8, 11)) > 200);
        } catch (const RuntimeError& e) {
            QVERIFY2(!whole, e.what());
            QCOMPARE(e.number(), err::InvalidPicture);
        } catch (const imaging::InvalidPicture& e) {
            QVERIFY2(!whole, e.what());
        }
    }

    // An empty name is not an error, unlike the name of a missing file, which raises FileNotFound.
    void emptyNameGivesEmptyPicture() { QVERIFY(LoadPicture("").empty()); }

    void refusesWhatIsNoPicture_data()
    {
        QTest::addColumn<QString>("name");  // in the test's folder, or absolute
        // The rows cast to Maker so that a function pointer of the column's exact type is stored,
        // which QFETCH needs to read it back.
        QTest::addColumn<Maker>("make");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("error");
        QTest::newRow("text named .bmp") << "text.bmp" << Maker(aFile) << QByteArray("hello, world\n")
                                         << err::InvalidPicture;
        QTest::newRow("empty file") << "empty.gif" << Maker(aFile) << QByteArray() << err::InvalidPicture;
        QTest::newRow("header claims 100000 x 100000")
            << "huge.bmp" << Maker(aFile) << hugeBmpHeader() << err::InvalidPicture;
        QTest::newRow("svg is not read") << "pic.bmp" << Maker(aFile)
                                         << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='9' height='9'/>")
                                         << err::InvalidPicture;
        QTest::newRow("folder named like a picture")
            << "dir.bmp" << Maker(aFolder) << QByteArray() << err::InvalidPicture;
        QTest::newRow("FIFO named like a picture") << "fifo.bmp" << Maker(aFifo) << QByteArray() << err::InvalidPicture;
        QTest::newRow("socket named like a picture")
            << "sock.gif" << Maker(aSocket) << QByteArray() << err::InvalidPicture;
        // Reading this device never reaches an end, so it has to be refused for what it is, not
        // after its contents are read.
        QTest::newRow("device node") << "/dev/zero" << Maker(nothing) << QByteArray() << err::InvalidPicture;
        QTest::newRow("missing file") << "gone.bmp" << Maker(nothing) << QByteArray() << err::FileNotFound;
        // The link itself exists, but opening it follows it to a missing target, so it counts as a
        // missing file.
        QTest::newRow("dangling link") << "dangling.bmp" << Maker(aDanglingLink) << QByteArray() << err::FileNotFound;
    }
    void refusesWhatIsNoPicture()
    {
        QFETCH(QString, name);
        QFETCH(Maker, make);
        QFETCH(QByteArray, bytes);
        QFETCH(int, error);
        const std::string path = name.startsWith('/') ? name.toStdString() : at(name);
        make(path, bytes);
        // A QCOMPARE that fails inside a maker returns only from the maker, so the test has to
        // stop here itself.
        if (QTest::currentTestFailed())
            return;
        // A FIFO or device opened for reading would block here; the test's
        // timeout would report that.
        try {
            LoadPicture(path);
            QFAIL("loaded");
        } catch (const RuntimeError& e) {
            QCOMPARE(e.number(), error);
            QVERIFY2(e.description().find(path) != std::string::npos, "the message names the file");
        }
    }

    void nameThatIsNotUtf8()
    {
        // The byte e9 followed by a full stop is not valid UTF-8, so the name is built from raw
        // bytes and never passes through a QString.
        const std::string name = at("") + "/caf\xe9.gif";
        QFile f;
        // fopen takes the name's bytes as they are; AutoCloseHandle makes the later close() close
        // the C stream too, which flushes the data before the load.
        QVERIFY(f.open(::fopen(name.c_str(), "wb"), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        f.write(encoded(quadrants(4, 4), "gif"));
        f.close();
        StdPicture p;
        try {
            p = LoadPicture(name);
        } catch (const RuntimeError& e) {
            ::unlink(name.c_str());
            QFAIL(e.what());
        }
        ::unlink(name.c_str());
        QCOMPARE(p.Width(), 4);
    }

    void bigPictureIsNotRefused_data()
    {
        QTest::addColumn<QByteArray>("format");
        for (const char* f : {"gif", "png", "jpeg"})
            QTest::newRow(f) << QByteArray(f);
    }
    void bigPictureIsNotRefused()
    {
        // Past the stock reader's 128 MB allocation limit at 32 bits a pixel.
        QFETCH(QByteArray, format);
        // One byte a pixel keeps the source at 48 MB; at 32 bits the same picture takes 192 MB.
        // GIF is encoded straight from the palette, the other formats from an RGB32 copy.
        QImage img(8000, 6000, QImage::Format_Indexed8);
        img.setColorCount(2);
        img.setColor(0, qRgb(0, 0, 0));
        img.setColor(1, qRgb(255, 255, 255));
        img.fill(1);
        const QString name = "big." + format;
        write(tmp.filePath(name), encoded(format == "gif" ? img : img.convertToFormat(QImage::Format_RGB32), format));
        StdPicture p;
        QImage shown;
        try {
            p = LoadPicture(at(name));
            shown = p.data()->render(QSize(185, 249));
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QCOMPARE(p.Width(), 8000);
        QCOMPARE(p.Height(), 6000);
        // White must come out exactly, even through JPEG, so a blank or partly filled draw that
        // left black here would fail.
        QCOMPARE(QColor(shown.pixel(90, 120)), QColor(Qt::white));
    }
};

// Runs initTestCase first, then the tests in the order they are declared, each once for every row
// of its _data slot.
QTEST_MAIN(TestPicture)
#include "tst_picture.moc"
