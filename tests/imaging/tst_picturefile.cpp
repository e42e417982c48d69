// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel

// A shown picture and its file: no file stays open, a file changed after it was
// loaded is never drawn from, and a picture too big for the memory left is a
// run-time error of the write that leaves the old one on display.

#include "qt/widgets.h"
#include "runtime/form.h"
#include "tests/support/files.h"
#include "tests/support/gifwriter.h"
#include "tests/support/picture.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace runtime;
using testsupport::encoded;

namespace {

// One Image control of 100 x 200 pixels.
const ControlDef rows[] = {{"Pic", -1, Kind::Image, -1, {0, 0, 1500, 3000}, "", std::nullopt, -1}};
const FormDef def = {"frmPicture", "Picture", 1500, 3000, rgb(255, 224, 192), {}, rows};

const QSize area(100, 200);

// The screens main() sets up, by name: Qt lists them in no set order.
QScreen* screen(const char* name)
{
    for (QScreen* s : QGuiApplication::screens())
        if (s->name() == QLatin1String(name))
            return s;
    return nullptr;
}

std::string raw(const QString& s) { return QFile::encodeName(s).toStdString(); }

QImage plain(QSize size, QColor colour)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

// Columns two pixels wide, black and white by turns: at 100 x 200 device pixels
// they come out one pixel wide, at 200 x 400 two, and a drawing scaled up
// from the first is grey where they meet.
QRgb stripeAt(int x) { return (x / 2) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0); }
QImage stripes()
{
    QImage img(200, 400, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, stripeAt(x));
    return img;
}

using testsupport::writeFile;

// Descriptors of this process that point at `path`.
int descriptorsOn(const std::string& path)
{
    char real[PATH_MAX];
    if (!::realpath(path.c_str(), real))
        return -1;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return -1;
    int n = 0;
    while (const dirent* e = ::readdir(fds)) {
        char target[PATH_MAX];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t len = ::readlink(link.c_str(), target, sizeof target - 1);
        if (len > 0 && std::string(target, size_t(len)) == real)
            ++n;
    }
    ::closedir(fds);
    return n;
}

// How a file changes after it was loaded; each leaves all else of its identity alone.
enum Change { Unchanged, Replaced, SameSizeLater, OtherSize, Removed };

void change(const std::string& path, Change how)
{
    struct stat before {};
    QCOMPARE(::stat(path.c_str(), &before), 0);
    // The same format and dimensions as the stripes, so the same number of bytes.
    const QByteArray green = encoded(plain({200, 400}, Qt::green), "bmp");
    timespec times[2] = {before.st_atim, before.st_mtim};
    switch (how) {
    case Unchanged: return;
    case Replaced: {
        const std::string other = path + ".new";
        writeFile(other, green);
        QCOMPARE(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
        QCOMPARE(::rename(other.c_str(), path.c_str()), 0);
        break;
    }
    case SameSizeLater:
        writeFile(path, green, 0);
        times[1].tv_nsec += 1;
        if (times[1].tv_nsec == 1000000000) {
            times[1].tv_sec += 1;
            times[1].tv_nsec = 0;
        }
        QCOMPARE(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        break;
    case OtherSize:
        writeFile(path, encoded(plain({200, 401}, Qt::green), "bmp"));
        QCOMPARE(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        break;
    case Removed: QCOMPARE(::unlink(path.c_str()), 0); return;
    }
    struct stat after {};
    QCOMPARE(::stat(path.c_str(), &after), 0);
    QCOMPARE(after.st_dev, before.st_dev);
    QCOMPARE(after.st_ino != before.st_ino, how == Replaced);
    QCOMPARE(after.st_size != before.st_size, how == OtherSize);
    const bool later = after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec;
    QVERIFY2(later == (how == SameSizeLater), "this file system keeps modification times to the nanosecond");
}

void addChanges()
{
    QTest::newRow("replaced: another inode, same size and time") << int(Replaced);
    QTest::newRow("rewritten: same size, a nanosecond later") << int(SameSizeLater);
    QTest::newRow("rewritten: another size, same time") << int(OtherSize);
    QTest::newRow("removed") << int(Removed);
}

}

class TestPictureFile : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    std::unique_ptr<Form> form;
    Image pic;
    detail::ImageWidget* widget = nullptr;

    std::string at(const QString& name) const { return raw(tmp.filePath(name)); }

    // Moves the window onto the screen at twice the scale and waits for the redraw.
    void toDoubleScale()
    {
        form->impl().window()->move(screen("double")->geometry().topLeft() + QPoint(20, 20));
        QTRY_COMPARE(widget->devicePixelRatioF(), 2.0);
        QTRY_COMPARE(widget->shown().devicePixelRatio(), 2.0);
    }

    StdPicture load(const std::string& path)
    {
        try {
            return LoadPicture(path);
        } catch (const RuntimeError& e) {
            qWarning("%s", e.what());
            return {};
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        QVERIFY(screen("single") && screen("double"));
        QCOMPARE(screen("single")->devicePixelRatio(), 1.0);
        QCOMPARE(screen("double")->devicePixelRatio(), 2.0);
    }

    void init()
    {
        form = std::make_unique<Form>(def);
        pic = form->control<Image>(0);
        widget = static_cast<detail::ImageWidget*>(pic.impl()->widget());
        form->impl().window()->move(screen("single")->geometry().topLeft() + QPoint(20, 20));
        form->Show();
        QVERIFY(QTest::qWaitForWindowExposed(form->impl().window()));
        QCOMPARE(widget->devicePixelRatioF(), 1.0);
    }

    void cleanup()
    {
        widget = nullptr;
        pic = Image();
        form.reset();
    }

    void noDescriptorStaysOpen_data()
    {
        QTest::addColumn<QByteArray>("format");
        for (const char* f : {"bmp", "gif", "png", "jpeg"})
            QTest::newRow(f) << QByteArray(f);
    }
    void noDescriptorStaysOpen()
    {
        QFETCH(QByteArray, format);
        const std::string path = at("red." + format);
        writeFile(path, encoded(plain({40, 30}, Qt::red), format));
        {
            // The count sees a descriptor that is open.
            const int fd = ::open(path.c_str(), O_RDONLY);
            QCOMPARE(descriptorsOn(path), 1);
            ::close(fd);
        }
        const StdPicture p = load(path);
        QVERIFY(!p.empty());
        QCOMPARE(descriptorsOn(path), 0);
        pic.Picture(p);
        QVERIFY(testsupport::settles(*widget));
        QCOMPARE(widget->shown().size(), area);
        QCOMPARE(descriptorsOn(path), 0);
        toDoubleScale();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(widget->shown().size(), area * 2);
        QCOMPARE(descriptorsOn(path), 0);
        const QColor c = widget->shown().pixelColor(100, 200);
        QVERIFY2(c.red() > 200 && c.green() < 60 && c.blue() < 60, qPrintable(c.name()));
    }

    void newScaleAfterTheFileChanged_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("unchanged: drawn again from the file") << int(Unchanged);
        addChanges();
    }
    void newScaleAfterTheFileChanged()
    {
        QFETCH(int, how);
        const std::string path = at("stripes.bmp");
        writeFile(path, encoded(stripes(), "bmp"));
        pic.Picture(load(path));
        QVERIFY(testsupport::settles(*widget));
        const QImage old = widget->shown();
        QCOMPARE(old.size(), area);
        QCOMPARE(old.pixel(0, 0), qRgb(0, 0, 0));
        QCOMPARE(old.pixel(1, 0), qRgb(255, 255, 255));
        change(path, Change(how));
        if (QTest::currentTestFailed())
            return;

        toDoubleScale();
        if (QTest::currentTestFailed())
            return;
        const QImage now = widget->shown();
        QCOMPARE(now.size(), area * 2);
        int asInFile = 0, green = 0, grey = 0;
        for (int y = 0; y < now.height(); ++y)
            for (int x = 0; x < now.width(); ++x) {
                const QRgb c = now.pixel(x, y);
                asInFile += c == stripeAt(x);
                green += qGreen(c) > qRed(c) + 40;
                grey += qGray(c);
            }
        const int pixels = now.width() * now.height();
        QCOMPARE(green, 0);  // never what the file holds now
        if (how == Unchanged) {
            QCOMPARE(asInFile, pixels);
        } else {
            // The old drawing scaled: half black, half white on average, and
            // blurred where a sharp draw from the file would not be.
            QVERIFY2(asInFile < pixels / 2, qPrintable(QString::number(asInFile)));
            QVERIFY2(qAbs(grey / pixels - 128) < 16, qPrintable(QString::number(grey / pixels)));
        }
        if (how != Removed)
            QCOMPARE(descriptorsOn(path), 0);
    }

    void changedBeforeTheDraw_data()
    {
        QTest::addColumn<int>("how");
        addChanges();
    }
    void changedBeforeTheDraw()
    {
        QFETCH(int, how);
        const std::string first = at("first.bmp"), path = at("later.bmp");
        writeFile(first, encoded(plain({40, 30}, Qt::red), "bmp"));
        writeFile(path, encoded(stripes(), "bmp"));
        pic.Picture(load(first));
        QVERIFY(testsupport::settles(*widget));
        const StdPicture before = pic.Picture();
        QVERIFY(!before.empty());
        const StdPicture later = load(path);
        QVERIFY(!later.empty());
        change(path, Change(how));
        if (QTest::currentTestFailed())
            return;

        // The write only starts the draw; the draw finds the change and
        // reports nothing, as a file that fails to load is passed over.
        pic.Picture(later);
        QVERIFY(testsupport::settles(*widget));
        QVERIFY(pic.Picture() == before);
        QCOMPARE(widget->grab().toImage().pixelColor(50, 100), QColor(Qt::red));
        if (how != Removed)
            QCOMPARE(descriptorsOn(path), 0);
    }

    void outOfMemoryKeepsThePicture_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("RGB PNG at its own size: no memory for the drawing") << "rgb";
        QTest::newRow("1-bit PNG at its own size: no memory for the drawing") << "mono";
    }
    void outOfMemoryKeepsThePicture()
    {
        // In a child of its own, whose address space is capped (see picturememory.cpp).
        QFETCH(QString, kind);
        QTemporaryDir d;
        QProcess child;
        child.start(PICTURE_MEMORY, {d.path(), kind});
        QVERIFY2(child.waitForFinished(60000), "the child did not end");
        const QByteArray said = child.readAllStandardError();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit, said.constData());
        QVERIFY2(child.exitCode() == 0, said.constData());
    }
};

int main(int argc, char** argv)
{
    // Two screens, the second at twice the scale: a window moved onto it is
    // drawn again as it would be on a real desktop.
    QTemporaryDir dir;
    const QString config = dir.filePath("screens.json");
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly)
        || f.write(R"({"screens": [{"name": "single", "x": 0, "y": 0, "width": 800, "height": 600, "dpr": 1},
                                   {"name": "double", "x": 800, "y": 0, "width": 800, "height": 600, "dpr": 2}]})")
            < 0)
        return 1;
    f.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    QApplication app(argc, argv);
    TestPictureFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_picturefile.moc"
