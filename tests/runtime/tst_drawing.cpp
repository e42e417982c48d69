// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel

// The picture area draws on a thread of its own: a write returns at once, the
// old picture stays until the new one is drawn, and only the last of many
// writes is ever shown.

#include "qt/drawncache.h"
#include "qt/widgets.h"
#include "runtime/form.h"
#include "tests/support/files.h"
#include "tests/support/picture.h"
#include "tests/support/threads.h"

#include <QApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <sys/stat.h>
#include <vector>

using namespace runtime;

namespace {

const ControlDef rows[] = {{"Pic", -1, Kind::Image, -1, {0, 0, 1500, 3000}, "", std::nullopt, -1}};
const FormDef def = {"frmDrawing", "Drawing", 1500, 3000, rgb(255, 224, 192), {}, rows};

// A file's state as stat tells it, all of it that a kept draw depends on.
std::vector<std::int64_t> stateOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {std::int64_t(st.st_ino), std::int64_t(st.st_size), st.st_mtim.tv_sec,
            st.st_mtim.tv_nsec,      st.st_ctim.tv_sec,        st.st_ctim.tv_nsec};
}

QImage filled(QColor colour)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The drawing threads of this process, by the name they give themselves (Qt's
// own pool threads come and go on their own schedule).
int drawingThreads() { return testsupport::threadsNamed("lumora-draw"); }

}

class TestDrawing : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    std::unique_ptr<Form> form;
    Image pic;
    detail::ImageWidget* widget = nullptr;

    std::string at(const char* name) const { return testsupport::raw(tmp.filePath(name)); }
    StdPicture picture(const QString& name) const
    {
        return name.isEmpty() ? StdPicture() : LoadPicture(at(qPrintable(name + ".bmp")));
    }
    QColor centre() const { return widget->shown().pixelColor(50, 100); }

private slots:
    void initTestCase()
    {
        // Noise, big enough that its draw is still running when the next write comes.
        QImage big(3000, 2000, QImage::Format_RGB32);
        for (int y = 0; y < big.height(); ++y)
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(big.scanLine(y)), big.width());
        QVERIFY(big.save(tmp.filePath("big.bmp")));
        for (const auto& [name, colour] : {std::pair{"red", Qt::red}, {"green", Qt::green}}) {
            QImage small(40, 30, QImage::Format_RGB32);
            small.fill(colour);
            QVERIFY(small.save(tmp.filePath(QString(name) + ".bmp")));
        }
    }
    void init()
    {
        form = std::make_unique<Form>(def);
        form->Show();
        QVERIFY(QTest::qWaitForWindowExposed(form->impl().window()));
        pic = form->control<Image>(0);
        pic.Stretch(true);
        widget = &testsupport::imageWidget(pic);
    }
    void cleanup() { form.reset(); }

    void aWriteReturnsBeforeTheDraw()
    {
        pic.Picture(picture("red"));
        QVERIFY(testsupport::settles(*widget));
        QSignalSpy settled(widget, &detail::ImageWidget::settled);
        pic.Picture(picture("green"));
        // Only the event loop brings the result: the write itself drew nothing.
        QCOMPARE(settled.count(), 0);
        QVERIFY(widget->busy());
        QCOMPARE(centre(), QColor(Qt::red));
        QVERIFY(settled.wait());
        QCOMPARE(centre(), QColor(Qt::green));
        QCOMPARE(widget->shown().size(), QSize(100, 200));
    }

    void onlyTheLastWriteIsShown_data()
    {
        QTest::addColumn<QStringList>("writes");  // "" clears the area
        QTest::newRow("big, then small") << QStringList{"big", "red"};
        QTest::newRow("small, big, small") << QStringList{"red", "big", "green"};
        QTest::newRow("a held key: forty big, then small") << (QStringList(40, "big") << "green");
        QTest::newRow("cleared while drawing, then small") << QStringList{"big", "", "red"};
    }
    void onlyTheLastWriteIsShown()
    {
        QFETCH(QStringList, writes);
        std::vector<StdPicture> pictures;
        for (const QString& name : writes)
            pictures.push_back(picture(name));
        QSignalSpy settled(widget, &detail::ImageWidget::settled);
        const std::uint64_t begunBefore = widget->drawer().begun();
        for (const StdPicture& p : pictures)
            pic.Picture(p);
        QVERIFY(testsupport::settles(*widget));
        QCOMPARE(settled.count(), 1);
        QVERIFY(pic.Picture() == pictures.back());
        QCOMPARE(centre(), writes.last() == "red" ? QColor(Qt::red) : QColor(Qt::green));
        // Writes in a row replace the one waiting: however slow the machine,
        // far fewer draws begin than were asked for (a queue would begin them all).
        const std::uint64_t begun = widget->drawer().begun() - begunBefore;
        QVERIFY2(writes.size() < 10 || begun <= std::uint64_t(writes.size()) / 4, qPrintable(QString::number(begun)));
    }

    void aClearedAreaStaysClear()
    {
        pic.Picture(picture("big"));
        pic.Picture(StdPicture());
        QVERIFY(!widget->busy());
        QVERIFY(pic.Picture().empty());
        // The drawing thread takes one more draw after the superseded one,
        // so once that is shown the big one's result has been dropped.
        QSignalSpy settled(widget, &detail::ImageWidget::settled);
        pic.Picture(picture("red"));
        QVERIFY(testsupport::settles(*widget));
        QCOMPARE(settled.count(), 1);
        QCOMPARE(centre(), QColor(Qt::red));
    }

    // A file drawn again at the same size, nothing done to it since, is shown
    // without a draw; whatever is done to it, it is drawn anew.
    void aDrawAskedForAgainIsKept_data()
    {
        using Change = std::function<void(const QString& path, const QString& elsewhere)>;
        QTest::addColumn<Change>("change");  // null: nothing is done to the file
        QTest::addColumn<QColor>("shown");
        QTest::newRow("loaded again, unchanged") << Change() << QColor(Qt::red);
        QTest::newRow("rewritten in place, the same size")
            << Change([](const QString& path, const QString&) { QVERIFY(filled(Qt::blue).save(path, "BMP")); })
            << QColor(Qt::blue);
        QTest::newRow("another file renamed over it") << Change([](const QString& path, const QString& elsewhere) {
            QVERIFY(filled(Qt::blue).save(elsewhere, "BMP"));
            QVERIFY(::rename(QFile::encodeName(elsewhere).constData(), QFile::encodeName(path).constData()) == 0);
        }) << QColor(Qt::blue);
        QTest::newRow("only its permissions changed") << Change([](const QString& path, const QString&) {
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        }) << QColor(Qt::red);
    }
    void aDrawAskedForAgainIsKept()
    {
        QFETCH(std::function<void(const QString&, const QString&)>, change);
        QFETCH(QColor, shown);
        const QString path = tmp.filePath("kept.bmp"), elsewhere = tmp.filePath("kept-new.bmp");
        QVERIFY(filled(Qt::red).save(path, "BMP"));
        pic.Picture(LoadPicture(testsupport::raw(path)));
        QVERIFY(testsupport::settles(*widget));
        pic.Picture(picture("green"));
        QVERIFY(testsupport::settles(*widget));
        const std::vector<std::int64_t> before = stateOf(path);
        // The file system's clock moves in steps of a few ms: a change made
        // within one may leave the times as they were, so it is made again
        // until the file's state shows it.
        if (change)
            QTRY_VERIFY((change(path, elsewhere), stateOf(path) != before));
        const std::uint64_t begun = widget->drawer().begun();
        pic.Picture(LoadPicture(testsupport::raw(path)));
        QVERIFY(testsupport::settles(*widget));
        QCOMPARE(centre(), shown);
        QCOMPARE(widget->drawer().begun() - begun, std::uint64_t(change ? 1 : 0));
    }

    // Closing the window in the middle of a draw stops the draw: the worker
    // it ran on goes back to waiting.
    void closedWhileDrawing()
    {
        QCOMPARE(drawingThreads(), 0);
        pic.Picture(picture("big"));
        QVERIFY(widget->busy());
        QTRY_COMPARE(widget->drawer().begun(), std::uint64_t(1));
        form.reset();
        QCOMPARE(drawingThreads(), 0);  // the draw has ended when the form is gone
    }

    // Past its budget the pictures least recently used go first.
    void keptPicturesHoldToTheirBudget()
    {
        const QImage image = filled(Qt::red);  // 40 x 30 x 4 bytes
        const auto key = [](int inode, QSize target = {40, 30}) {
            imaging::FileIdentity file;
            file.inode = std::uint64_t(inode);
            return detail::DrawKey{file, target};
        };
        detail::DrawnCache kept(std::size_t(image.sizeInBytes()) * 3);
        kept.keep(key(1), image);
        kept.keep(key(2), image);
        kept.keep(key(3), image);
        QVERIFY(kept.find(key(1)));  // now the most recently used
        kept.keep(key(4), image);
        QVERIFY(!kept.find(key(2)));
        QVERIFY(kept.find(key(1)) && kept.find(key(3)) && kept.find(key(4)));
        QVERIFY(!kept.find(key(1, {41, 30})));
        QCOMPARE(kept.bytes(), std::size_t(image.sizeInBytes()) * 3);
        kept.keep(key(5), QImage(100, 100, QImage::Format_RGB32));  // more than the whole budget
        QVERIFY(!kept.find(key(5)));
        QCOMPARE(kept.bytes(), std::size_t(image.sizeInBytes()) * 3);
    }
};

QTEST_MAIN(TestDrawing)
#include "tst_drawing.moc"
