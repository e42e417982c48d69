// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel

// The file list's neighbours are drawn before the user steps to them: a step
// to one is shown without a draw, a file changed since is drawn anew, and a
// new list or a closed window stops what is being drawn ahead.

#include "qt/widgets.h"
#include "tests/support/appwindow.h"
#include "tests/support/files.h"
#include "tests/support/gifwriter.h"
#include "tests/support/input.h"
#include "tests/support/picture.h"
#include "tests/support/threads.h"
#include "window/frmpic.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

using testsupport::raw;
using testsupport::writeFile;

namespace {

constexpr int rowCount = 12;

// Each file of the row folder a picture of its own colour.
QColor colourOf(int row) { return QColor(QColor::fromHsv(row * 360 / rowCount, 255, 255).rgb()); }

QByteArray bitmap(QColor colour, int w = 40, int h = 30)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return testsupport::encoded(image, "bmp");
}

// Big enough that its draw is still running when the test acts next.
QByteArray bigGrey(int level, int side = 4000)
{
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(qRgb(level, level, level));
    return testsupport::encoded(image, "png");
}

std::string nameOf(int row) { return QStringLiteral("%1.bmp").arg(row, 2, 10, QChar('0')).toStdString(); }

// A file's state as stat tells it, all of it that a kept draw depends on.
std::vector<std::int64_t> stateOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return {std::int64_t(st.st_ino), std::int64_t(st.st_size), st.st_mtim.tv_sec,
            st.st_mtim.tv_nsec,      st.st_ctim.tv_sec,        st.st_ctim.tv_nsec};
}

// A step as the user takes it: a key to the window, the up-arrow, or a click on a row.
enum Step { Down = Qt::Key_Down, Up = Qt::Key_Up, Arrow = 1, ClickRow = 1000 };
using Steps = std::vector<int>;

}

Q_DECLARE_METATYPE(Steps)

class TestAhead : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    std::string rows, big, way;
    std::unique_ptr<testsupport::AppWindow> shown;
    window::frmPic* frm = nullptr;

    runtime::detail::ImageWidget& image() const { return testsupport::imageWidget(frm->Image1); }
    runtime::detail::Drawer& drawer() const { return image().drawer(); }
    QListView* fileList() const { return static_cast<QListView*>(shown->widget("File1")); }
    QColor centre() const { return image().shown().pixelColor(image().shown().rect().center()); }

    // The picture asked for is on show and nothing is being drawn ahead.
    [[nodiscard]] bool quiet() const
    {
        return QTest::qWaitFor([&] { return !image().busy() && drawer().drawingAhead() == 0; }, 30000);
    }

    void take(int step)
    {
        if (step == Down || step == Up) {
            testsupport::press(shown->window(), Qt::Key(step));
        } else if (step >= ClickRow) {
            const QModelIndex row = fileList()->model()->index(step - ClickRow, 0);
            fileList()->scrollTo(row);
            const QRect r = fileList()->visualRect(row);
            testsupport::click(fileList()->viewport(), r.center());
        } else {
            testsupport::click(shown->widget("Command2"));
        }
    }

    // Row `row` of `folder` clicked and on show.
    void showRow(const std::string& folder, int row)
    {
        frm->Dir1.Path(folder);
        take(ClickRow + row);
        QVERIFY(testsupport::settles(frm->Image1));
        QCOMPARE(frm->File1.ListIndex(), row);
    }

private slots:
    void initTestCase()
    {
        runtime::prepare(app::project());
        QVERIFY(tmp.isValid());
        rows = raw(tmp.path()) + "/rows";
        big = raw(tmp.path()) + "/big";
        QVERIFY(QDir().mkpath(QString::fromStdString(rows)));
        QVERIFY(QDir().mkpath(QString::fromStdString(big)));
        for (int row = 0; row < 8; ++row)
            writeFile(big + "/" + nameOf(row), bigGrey(60 + row * 20));
        // A file on the way, and a far bigger one it leads to, whose draw ends last.
        way = raw(tmp.path()) + "/way";
        QVERIFY(QDir().mkpath(QString::fromStdString(way)));
        writeFile(way + "/" + nameOf(0), bitmap(Qt::red));
        writeFile(way + "/" + nameOf(1), bigGrey(100, 2000));
        writeFile(way + "/" + nameOf(2), bigGrey(140, 6000));
    }

    void init()
    {
        for (int row = 0; row < rowCount; ++row)
            writeFile(rows + "/" + nameOf(row), bitmap(colourOf(row)));
        shown = std::make_unique<testsupport::AppWindow>();
        frm = &shown->frm;
        QVERIFY(QTest::qWaitForWindowExposed(shown->window()));
        shown->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shown->window()));
    }
    void cleanup() { shown.reset(); }

    void aStepToANeighbourNeedsNoDraw_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<Steps>("before");  // steps taken first, each waited for
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("reached");
        QTest::newRow("Down from a first picture") << 3 << Steps{} << int(Down) << 4;
        QTest::newRow("Up from a first picture: the one the other way") << 3 << Steps{} << int(Up) << 2;
        QTest::newRow("Down after Downs") << 3 << Steps{Down, Down} << int(Down) << 6;
        QTest::newRow("Up after Ups") << 8 << Steps{Up, Up} << int(Up) << 5;
        QTest::newRow("the up-arrow after the up-arrow") << 8 << Steps{Arrow, Arrow} << int(Arrow) << 5;
        QTest::newRow("four ahead after three Downs") << 0 << Steps{Down, Down, Down} << ClickRow + 7 << 7;
        QTest::newRow("back after a turn") << 5 << Steps{Down, Down, Up} << int(Up) << 5;
    }
    void aStepToANeighbourNeedsNoDraw()
    {
        QFETCH(int, start);
        QFETCH(Steps, before);
        QFETCH(int, step);
        QFETCH(int, reached);
        showRow(rows, start);
        for (int s : before) {
            QVERIFY(quiet());
            take(s);
        }
        QVERIFY(quiet());
        const std::uint64_t begun = drawer().begun();
        take(step);
        QVERIFY(testsupport::settles(frm->Image1));
        QCOMPARE(frm->File1.ListIndex(), reached);
        QCOMPARE(centre(), colourOf(reached));
        QCOMPARE(drawer().begun(), begun);
    }

    // A picture drawn ahead is a draw done early for a file as it was then: a
    // file changed since is drawn anew at the step, or passed over when it is gone.
    void aChangedNeighbourIsDrawnAnew_data()
    {
        using Change = std::function<void(const std::string& path, const std::string& elsewhere)>;
        QTest::addColumn<Change>("change");  // null: nothing is done to the file
        QTest::addColumn<QColor>("then");    // on show after the step
        QTest::addColumn<int>("draws");      // begun for the step
        const QColor blue(Qt::blue);
        QTest::newRow("unchanged") << Change() << colourOf(4) << 0;
        QTest::newRow("rewritten in place, the same size")
            << Change([](const std::string& path, const std::string&) { writeFile(path, bitmap(Qt::blue)); }) << blue
            << 1;
        QTest::newRow("another file renamed over it")
            << Change([](const std::string& path, const std::string& elsewhere) {
                   writeFile(elsewhere, bitmap(Qt::blue));
                   QVERIFY(::rename(elsewhere.c_str(), path.c_str()) == 0);
               })
            << blue << 1;
        QTest::newRow("touched") << Change([](const std::string& path, const std::string&) {
            QVERIFY(::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0);
        }) << colourOf(4) << 1;
        QTest::newRow("removed: passed over, the picture stays")
            << Change([](const std::string& path, const std::string&) {
                   QVERIFY(::unlink(path.c_str()) == 0 || errno == ENOENT);
               })
            << colourOf(3) << 0;
    }
    void aChangedNeighbourIsDrawnAnew()
    {
        QFETCH(std::function<void(const std::string&, const std::string&)>, change);
        QFETCH(QColor, then);
        QFETCH(int, draws);
        showRow(rows, 3);
        QVERIFY(quiet());
        const std::string path = rows + "/" + nameOf(4);
        const std::vector<std::int64_t> before = stateOf(path);
        // The file system's clock moves in steps of a few ms: a change made
        // within one may leave the times as they were, so it is made again
        // until the file's state shows it.
        if (change)
            QTRY_VERIFY((change(path, rows + "/new.tmp"), stateOf(path) != before));
        const std::uint64_t begun = drawer().begun();
        take(Down);
        QVERIFY(testsupport::settles(frm->Image1));
        QCOMPARE(frm->File1.ListIndex(), 4);
        QCOMPARE(centre(), then);
        QCOMPARE(drawer().begun() - begun, std::uint64_t(draws));
    }

    // A step to a file that is still being drawn ahead waits for that draw
    // rather than drawing it a second time.
    void aStepWaitsForItsDrawAhead()
    {
        showRow(big, 0);
        QVERIFY(drawer().drawingAhead() > 0);  // the next one, started as the first was shown
        const std::uint64_t begun = drawer().begun();
        take(Down);
        QVERIFY(testsupport::settles(frm->Image1));
        QCOMPARE(centre(), QColor(80, 80, 80));
        QCOMPARE(drawer().begun(), begun);
    }

    // A jump far down the list stops the draw ahead of the file next to where
    // the user was.
    void aJumpStopsWhatIsNoLongerNear()
    {
        showRow(big, 0);
        QVERIFY(drawer().drawingAhead() > 0);
        take(ClickRow + 7);
        QVERIFY(quiet());
        QCOMPARE(drawer().stoppedAhead(), std::uint64_t(1));
        QCOMPARE(centre(), QColor(200, 200, 200));
    }

    // A file that failed to draw ahead is not read ahead again, however often
    // the window around it is planned anew: once what can be drawn ahead is,
    // nothing more runs.
    void aBrokenNeighbourIsTriedOnce()
    {
        const std::string broken = rows + "/" + nameOf(4);
        const QByteArray whole = bitmap(Qt::blue);
        writeFile(broken, whole.left(whole.size() / 2));
        showRow(rows, 3);
        QVERIFY(quiet());
        const std::uint64_t begunAhead = drawer().begunAhead();
        for (int i = 0; i < 3; ++i) {
            take(ClickRow + 3);  // the same row again: a click that plans the window again
            QVERIFY(quiet());
        }
        QCOMPARE(drawer().begunAhead(), begunAhead);
        take(Down);  // and the step onto it draws it, and fails, as ever
        QVERIFY(testsupport::settles(frm->Image1));
        QCOMPARE(centre(), colourOf(3));
    }

    // Two steps at once, as a held key takes them: the file passed on the
    // way, drawn before the one the key reached, is shown meanwhile, and
    // then the one reached.
    void aPassedFileShowsOnTheWay()
    {
        frm->Dir1.Path(way);
        // The two steps as the first picture shows, while its neighbour is being drawn ahead.
        bool stepped = false;
        connect(&image(), &runtime::detail::ImageWidget::settled, this, [&] {
            if (std::exchange(stepped, true))
                return;
            take(Down);
            take(Down);
        });
        std::vector<QColor> passing;
        connect(&image(), &runtime::detail::ImageWidget::showedPassing, this, [&] { passing.push_back(centre()); });
        take(ClickRow + 0);
        QTRY_VERIFY(stepped);
        QCOMPARE(frm->File1.ListIndex(), 2);
        QVERIFY(testsupport::settles(frm->Image1));
        // With room for one draw only, the one asked for stops the draw of the one passed.
        const bool room = runtime::detail::Drawer::drawLimit() > 1;
        QCOMPARE(passing, room ? std::vector<QColor>{QColor(100, 100, 100)} : std::vector<QColor>{});
        QCOMPARE(centre(), QColor(140, 140, 140));
        QCOMPARE(frm->Image1.Picture().data()->name(), way + "/" + nameOf(2));
    }

    // Another folder, another filter or the same folder read again: what was
    // being drawn ahead stops, and nothing more is drawn ahead until a
    // picture of the new list is on show.
    void aNewListStopsDrawingAhead_data()
    {
        using Change = std::function<void(window::frmPic&, const std::string& other)>;
        QTest::addColumn<Change>("change");
        QTest::newRow("another folder") << Change(
            [](window::frmPic& frm, const std::string& other) { frm.Dir1.Path(other); });
        QTest::newRow("another filter") << Change([](window::frmPic& frm, const std::string&) {
            frm.Combo1.ListIndex(1);  // "*.bmp", as a choice from the list
        });
        QTest::newRow("the same folder again")
            << Change([](window::frmPic& frm, const std::string&) { frm.File1.Path(frm.File1.Path()); });
    }
    void aNewListStopsDrawingAhead()
    {
        QFETCH(std::function<void(window::frmPic&, const std::string&)>, change);
        showRow(big, 0);
        QVERIFY(drawer().drawingAhead() > 0);
        change(*frm, rows);
        QTRY_COMPARE(drawer().drawingAhead(), 0);
        QCOMPARE(drawer().stoppedAhead(), std::uint64_t(1));
        const std::uint64_t begunAhead = drawer().begunAhead();
        QCoreApplication::processEvents();
        QCOMPARE(drawer().begunAhead(), begunAhead);
        take(ClickRow + 0);
        QVERIFY(testsupport::settles(frm->Image1));
        QTRY_VERIFY(drawer().begunAhead() > begunAhead);
    }

    // A pipe, a device or a folder named like a picture is never opened
    // ahead: a pipe's writer would be woken by the reader.
    void aPipeIsNeverOpenedAhead()
    {
        const std::string fifo = rows + "/" + nameOf(4);
        QVERIFY(::unlink(fifo.c_str()) == 0);
        QVERIFY(::mkfifo(fifo.c_str(), 0644) == 0);
        std::atomic<bool> opened{false};
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);  // until someone reads
            opened = true;
            if (fd >= 0)
                ::close(fd);
        });
        showRow(rows, 3);
        QVERIFY(quiet());
        QVERIFY(drawer().begunAhead() > 0);
        QVERIFY(!opened);
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // lets the writer go
        writer.join();
        ::close(reader);
        QVERIFY(::unlink(fifo.c_str()) == 0);
    }

    // A held key: the draws ahead never pass their limit, and the picture of
    // the row the key reached is the one on show at the end.
    void aHeldKeyEndsOnItsRow()
    {
        showRow(rows, 0);
        int most = 0, mostThreads = 0;
        for (int i = 0; i < rowCount - 1; ++i) {
            take(Down);
            most = std::max(most, drawer().drawingAhead());
            mostThreads = std::max(mostThreads, testsupport::threadsNamed("lumora-ahead"));
        }
        QVERIFY(testsupport::settles(frm->Image1));
        QCOMPARE(frm->File1.ListIndex(), rowCount - 1);
        QCOMPARE(centre(), colourOf(rowCount - 1));
        QVERIFY2(most <= runtime::detail::Drawer::drawLimit(), qPrintable(QString::number(most)));
        QVERIFY2(mostThreads <= runtime::detail::Drawer::drawLimit(), qPrintable(QString::number(mostThreads)));
    }

    // Closing the window stops what is drawn ahead: no worker is left drawing.
    void closedWhileDrawingAhead()
    {
        showRow(big, 0);
        QVERIFY(drawer().drawingAhead() > 0);
        shown.reset();
        QCOMPARE(testsupport::threadsNamed("lumora-ahead"), 0);
    }
};

QTEST_MAIN(TestAhead)
#include "tst_ahead.moc"
