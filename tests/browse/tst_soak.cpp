// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
// A long walk through the real window over two folders of good pictures of
// every format and bad files of every kind: each good picture is shown, each
// bad file passed over, and the resident size stays flat. The walk is a few
// hundred steps; LUMORA_SOAK_STEPS makes it longer (scripts/soak.sh).
#include "app/binding.h"
#include "app/startup.h"
#include "qt/widgets.h"
#include "runtime/runtime.h"
#include "tests/support/gifwriter.h"
#include "tests/support/input.h"
#include "tests/support/picture.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <fstream>
#include <map>
#include <malloc.h>
#include <numeric>
#include <sys/stat.h>

namespace {

std::string raw(const QString& s) { return QFile::encodeName(s).toStdString(); }

bool writeFile(const std::string& path, const QByteArray& bytes)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray solid(QColor colour, QSize size, const char* format)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    return testsupport::encoded(img, format);
}

// Resident size in kB, after handing freed memory back to the system: what
// the allocator keeps for later is no leak.
long residentKb()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ::malloc_trim(0);
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return -1;
}

int stepsWanted()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("LUMORA_SOAK_STEPS", &ok);
    return ok && n > 0 ? n : 400;
}

bool near(QColor a, QColor b)
{
    // Lossy JPEG and WebP keep a flat colour within a few levels.
    return qAbs(a.red() - b.red()) <= 6 && qAbs(a.green() - b.green()) <= 6 && qAbs(a.blue() - b.blue()) <= 6;
}

struct Watch {
    int boxes = 0, ends = 0;
    runtime::ServicesOverride guard{{
        [this](const runtime::String&, int, const runtime::String&) {
            ++boxes;
            return runtime::mb::OK;
        },
        [this](int) { ++ends; },
        [](const runtime::String&) {},
    }};
};

// Every format the loader reads, by the extension Qt's writer and the file
// list know it by.
const char* const formats[][2] = {{"bmp", "bmp"},  {"gif", "gif"},   {"jpg", "jpg"}, {"png", "png"},
                                  {"tif", "tiff"}, {"webp", "webp"}, {"ico", "ico"}};

// The filter items as the program adds them: round one lists every file, so
// that every reader is loaded before the resident size is first read.
const int filterOrder[] = {3, 0, 1, 2};

}

class TestSoak : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    std::string folders[2];
    std::map<std::string, QColor> good[2];  // file name to its colour; the rest are bad

    void makeFolder(int n)
    {
        const std::string dir = folders[n];
        QVERIFY(QDir().mkpath(QString::fromStdString(dir)));
        // 28 pictures in all, each of its own hue, 13 degrees from the next.
        int picture = n * 14;
        for (const auto& [ext, format] : formats) {
            // One small picture, enlarged for the control, and one big one,
            // reduced (an icon is at most 256 pixels a side).
            const QSize big = qstrcmp(format, "ico") == 0 ? QSize(240, 180) : QSize(600, 450);
            for (const QSize size : {QSize(40, 30), big}) {
                const QColor colour = QColor::fromHsv(picture++ * 360 / 28, 255, 230);
                const std::string name = "good-" + std::to_string(size.width()) + "." + ext;
                QVERIFY(writeFile(dir + "/" + name, solid(colour, size, format)));
                good[n][name] = colour;
            }
            // Cut short in its data, after a header that loads.
            const QByteArray whole = solid(Qt::black, big, format);
            QVERIFY(whole.size() > 100);
            QVERIFY(writeFile(dir + "/cut." + ext, whole.left(whole.size() / 2)));
        }
        QVERIFY(writeFile(dir + "/junk.bmp", "no picture at all, only its name"));
        QVERIFY(writeFile(dir + "/junk.gif", QByteArray("GIF89a") + QByteArray(64, '\xff')));
        QVERIFY(writeFile(dir + "/junk.jpg", QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(200, 'j')));
        QVERIFY(writeFile(dir + "/empty.png", {}));
        QVERIFY(writeFile(dir + "/empty.gif", {}));
        QVERIFY(QDir().mkpath(QString::fromStdString(dir + "/x.bmp")));
        QCOMPARE(::mkfifo((dir + "/fifo.bmp").c_str(), 0644), 0);
    }

private slots:
    void initTestCase()
    {
        runtime::prepare(app::project());
        QVERIFY(tmp.isValid());
        for (int n = 0; n < 2; ++n) {
            folders[n] = raw(tmp.path()) + "/folder" + std::to_string(n);
            makeFolder(n);
        }
    }

    void walk()
    {
        std::unique_ptr<runtime::Form> form = app::createFrmPic();
        auto& frm = static_cast<window::frmPic&>(*form);
        form->raiseLoad();
        form->Show();
        QVERIFY(QTest::qWaitForWindowExposed(form->impl().window()));
        QWidget* window = form->impl().window();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QWidget* area = frm.Image1.impl()->widget();
        QWidget* list = frm.File1.impl()->widget();
        const auto shownColour
            = [&] { return QColor(area->grab().toImage().pixel(area->width() / 2, area->height() / 2)); };
        QColor current = shownColour();

        Watch watch;
        QRandomGenerator random(2026);
        const int wanted = stepsWanted();
        int steps = 0, shown = 0, passed = 0;
        // The drawn pictures the drawer keeps hold to a budget of their own
        // and are not counted: the walk shows what else stays.
        const runtime::detail::Drawer& drawer = testsupport::imageWidget(frm.Image1).drawer();
        const auto heldKb = [&] { return residentKb() - long(drawer.keptBytes() / 1024); };
        const long start = heldKb();
        long first = 0, last = 0, most = 0;
        for (int round = 0; steps < wanted; ++round) {
            const int folder = round % 2;
            frm.Dir1.Path(folders[folder]);
            frm.Combo1.ListIndex(filterOrder[round / 2 % 4]);
            QCOMPARE(frm.File1.Path(), folders[folder]);
            const int count = frm.File1.ListCount();
            QVERIFY(count > 0);
            // Every file of the list once: in a shuffled order by ListIndex, or
            // in every third round from the top by the Down key.
            std::vector<int> order(size_t(count), 0);
            std::iota(order.begin(), order.end(), 0);
            const bool byKey = round % 3 == 2;
            if (byKey) {
                frm.File1.SetFocus();
                QTRY_VERIFY(list->hasFocus());
            } else {
                std::shuffle(order.begin(), order.end(), random);
            }
            for (size_t i = 0; i < order.size() && steps < wanted; ++i, ++steps) {
                const runtime::StdPicture before = frm.Image1.Picture();
                if (byKey && i > 0)
                    testsupport::press(list, Qt::Key_Down);
                else
                    frm.File1.ListIndex(order[i]);
                QCOMPARE(frm.File1.ListIndex(), order[i]);
                QVERIFY(testsupport::settles(frm.Image1));
                const std::string name = frm.File1.FileName();
                const QColor now = shownColour();
                const auto it = good[folder].find(name);
                if (it != good[folder].end()) {
                    QVERIFY2(!(frm.Image1.Picture() == before), name.c_str());
                    QVERIFY2(near(now, it->second),
                             qPrintable(QString::fromStdString(name) + " shows " + now.name() + ", not "
                                        + it->second.name()));
                    ++shown;
                } else {
                    QVERIFY2(frm.Image1.Picture() == before, name.c_str());
                    QVERIFY2(now == current, name.c_str());
                    ++passed;
                }
                current = now;
            }
            last = heldKb();
            if (round == 0)
                first = last;
            most = std::max(most, last);
        }
        qInfo("%d steps: %d pictures shown, %d files passed over; resident, less the kept pictures, %ld kB before "
              "the walk, %ld kB after the first round, %ld kB at the end, %ld kB at most",
              steps, shown, passed, start, first, last, most);
        QCOMPARE(watch.boxes, 0);
        QCOMPARE(watch.ends, 0);
        QVERIFY(shown > 0 && passed > 0);
#ifdef __SANITIZE_THREAD__
        // ThreadSanitizer keeps a record of every thread and lock it has seen,
        // which grows by some 8 to 10 MB over this walk whatever the program holds.
        QSKIP("the resident size is largely ThreadSanitizer's own under it");
#endif
        QVERIFY2(most - first <= 8 * 1024, "the resident size grew by more than 8 MB after the first round");
    }
};

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
