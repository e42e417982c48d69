// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "app/startup.h"
#include "browse/browse.h"
#include "listmodel.h"
#include "qt/widgets.h"
#include "tests/support/appwindow.h"
#include "tests/support/files.h"
#include "tests/support/gifwriter.h"
#include "tests/support/input.h"
#include "tests/support/picture.h"
#include "window/frmpic.h"

#include <QBuffer>
#include <QFile>
#include <QListView>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using runtime::StdPicture;

namespace {

// Rows above h / 2 get the top colour and the rest the bottom one: with the default height of 30,
// rows 0 to 14 and 15 to 29. Passing one colour twice gives a plain picture that a test can
// recognise from a single pixel.
QByteArray pictureBytes(QColor top, QColor bottom, const char* format, int w = 40, int h = 30)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, (y < h / 2 ? top : bottom).rgb());
    return testsupport::encoded(img, format);
}

using testsupport::raw;
using testsupport::writeFile;

// Reads the names in list order, so comparing the result checks both which files are listed and
// how they are sorted.
QStringList listed(const runtime::FileListBox& files)
{
    QStringList names;
    for (int i = 0; i < files.ListCount(); ++i)
        names << QString::fromStdString(files.List(i));
    return names;
}

// A pixel of the picture area once its last draw has finished; a draw that
// never finishes gives a colour no test expects.
QRgb imagePixel(const window::frmPic& frm, int x, int y)
{
    if (!testsupport::settles(frm.Image1))
        return qRgba(1, 2, 3, 4);
    // The coordinates are those of the picture area on screen, not of the file: grab() renders the
    // widget, with the picture already scaled into it.
    return frm.Image1.impl()->widget()->grab().toImage().pixel(x, y);
}

// Records every message box and end of program instead of showing or ending.
struct Watch {
    // Both counters stand before the guard, so they are built before the callbacks that write to
    // them and destroyed after those are gone. The callbacks hold `this`, so a Watch has to stay
    // where it was made.
    std::vector<std::string> boxes;
    int ends = 0;
    runtime::ServicesOverride guard{{
        [this](const runtime::String& prompt, int, const runtime::String&) {
            // Only the prompt is kept. Returning OK at once lets the code that raised the box run
            // on as if the user had dismissed it.
            boxes.push_back(prompt);
            return runtime::mb::OK;
        },
        [this](int) { ++ends; },
        [](const runtime::String&) {},
    }};
};

// A file that cannot be shown, made at a path by `make`, which says what the
// test does next.
struct BadFile {
    // Select picks the file's row; RemoveAfterListing deletes the file once the list holds its
    // name and then picks the row; NotListed checks only that the file has no row.
    enum Then { Select, RemoveAfterListing, NotListed };
    // A plain function pointer in a struct gives the test data a column type of its own, and the
    // file is made inside the test, in that row's own temporary folder.
    Then (*make)(const std::string& path);
};

// QVERIFY2 returns without a value, so it cannot stand in the makers below, which return a Then.
// Here a failure is recorded and ends only this function; the maker still returns, and its caller
// must ask whether the test has failed.
void succeeded(bool ok, const std::string& what) { QVERIFY2(ok, what.c_str()); }

// Blue, while the good picture in failuresKeepThePicture is red, so a bad file that was drawn
// after all would show in the pixel check.
QByteArray blueBitmap() { return pictureBytes(Qt::blue, Qt::blue, "bmp", 64, 64); }
BadFile::Then text(const std::string& path)
{
    writeFile(path, "just some text");
    return BadFile::Select;
}
BadFile::Then bitmapCutAfterHeader(const std::string& path)
{
    // 54 bytes are the 14 byte file header and the 40 byte info header, so the file announces a 64
    // x 64 picture and holds no pixel of it.
    writeFile(path, blueBitmap().left(54));
    return BadFile::Select;
}
BadFile::Then bitmapCutInRows(const std::string& path)
{
    const QByteArray bmp = blueBitmap();
    // Half the bytes keep the headers and part of the rows, so the data runs out after decoding
    // has begun.
    writeFile(path, bmp.left(bmp.size() / 2));
    return BadFile::Select;
}
BadFile::Then gifCutInFrame(const std::string& path)
{
    const QByteArray gif = pictureBytes(Qt::blue, Qt::blue, "gif", 64, 64);
    writeFile(path, gif.left(gif.size() * 2 / 3));
    return BadFile::Select;
}
BadFile::Then empty(const std::string& path)
{
    writeFile(path, "");
    return BadFile::Select;
}
BadFile::Then fifo(const std::string& path)
{
    succeeded(::mkfifo(path.c_str(), 0644) == 0, path);
    return BadFile::Select;
}
BadFile::Then folderNamedLikeAPicture(const std::string& path)
{
    succeeded(::mkdir(path.c_str(), 0755) == 0, path);
    return BadFile::NotListed;  // a folder is not in the file list
}
BadFile::Then removedAfterListing(const std::string& path)
{
    writeFile(path, blueBitmap());
    return BadFile::RemoveAfterListing;
}
BadFile::Then linkToNowhere(const std::string& path)
{
    // symlink() does not need its target to exist. The relative target is looked up beside the
    // link, where no such file is made.
    succeeded(::symlink("nowhere.bmp", path.c_str()) == 0, path);
    return BadFile::Select;
}
BadFile::Then linkToItself(const std::string& path)
{
    // The link's target is its own full path, so following it never reaches a file and the system
    // reports an error.
    succeeded(::symlink(path.c_str(), path.c_str()) == 0, path);
    return BadFile::Select;
}
BadFile::Then bitmapClaimingHugeSize(const std::string& path)
{
    // The width of a BMP is stored at byte 18 and the height at byte 22, each in 4 bytes, hence
    // the qint32. Only these two change: the header then claims 3,600,000,000 pixels, over 14 GB
    // at 4 bytes each, while the data is still that of 64 x 64.
    QByteArray huge = blueBitmap();
    const qint32 side = 60000;
    memcpy(huge.data() + 18, &side, 4);
    memcpy(huge.data() + 22, &side, 4);
    writeFile(path, huge);
    return BadFile::Select;
}

const char* const pictureNames[] = {"a.bmp", "b.gif", "c.BMP"};

}

// Each test drives a real window over real files: it changes a list by property, by handler or by
// key, waits with settles() for the picture to finish drawing, and then compares lists, picture
// and recorded boxes. The folder tree under `pics` is made once and shared, so tests must leave it
// unchanged; the window is new for every test and data row. Tests that need their own drives close
// that window with cleanup() and open another with openWindow(&source).
class TestBrowse : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    // Set once in initTestCase(). Several tests count on the exact names, order and colours in
    // these folders, so other files belong in a folder of their own.
    std::string pics, sub;
    std::unique_ptr<testsupport::AppWindow> shown;
    // Points into the window that `shown` owns, so it is valid only between openWindow() and
    // cleanup() and must be read again after a reopening.
    window::frmPic* frm = nullptr;

    // Without a source the window is given a null drive list pointer. A failing QVERIFY here
    // returns only from this helper; the calling test goes on with the failure recorded.
    void openWindow(const runtime::detail::DriveSource* drives = nullptr)
    {
        shown = std::make_unique<testsupport::AppWindow>(drives);
        frm = &shown->frm;
        // Focus, key presses and grabs in the tests need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(shown->window()));
    }

private slots:
    void initTestCase()
    {
        // Done once, ahead of the first window, since Qt Test runs initTestCase() before the first
        // init().
        runtime::prepare(app::project());
        QVERIFY(tmp.isValid());
        pics = raw(tmp.path()) + "/pics";
        sub = pics + "/sub";
        QVERIFY(QDir().mkpath(QString::fromStdString(sub)));
        writeFile(pics + "/a.bmp", pictureBytes(Qt::red, Qt::red, "bmp"));
        writeFile(pics + "/b.gif", pictureBytes(Qt::green, Qt::green, "gif"));
        // The upper-case ending checks that the filters ignore case. d.png and notes.txt match
        // none of the picture filters, so they show up only under the filter for every file.
        writeFile(pics + "/c.BMP", pictureBytes(Qt::blue, Qt::blue, "bmp"));
        writeFile(pics + "/d.png", pictureBytes(Qt::yellow, Qt::yellow, "png"));
        writeFile(pics + "/notes.txt", "not a picture");
        writeFile(sub + "/e.bmp", pictureBytes(Qt::cyan, Qt::cyan, "bmp"));
    }

    // Qt Test calls this before each test function and each data row, and cleanup() after it, so
    // no selection, filter or folder carries over.
    void init() { openWindow(); }
    void cleanup() { shown.reset(); }

    void navigationChain()
    {
        // Both folders lie on the same drive, so moving between them must leave the drive list as
        // it was.
        const std::string driveBefore = frm->Drive1.Drive();
        // Setting the folder is enough for the file list to follow; nothing here touches File1
        // directly.
        frm->Dir1.Path(pics);
        QCOMPARE(frm->File1.Path(), frm->Dir1.Path());
        QCOMPARE(listed(frm->File1), (QStringList{"a.bmp", "b.gif", "c.BMP"}));
        frm->Dir1.Path(sub);
        QCOMPARE(frm->File1.Path(), sub);
        QCOMPARE(listed(frm->File1), QStringList{"e.bmp"});
        QCOMPARE(frm->Drive1.Drive(), driveBefore);

        // Choosing the drive again opens its current folder: the one last open on it.
        frm->Dir1.Path(pics);
        // The handler is called directly because the drive itself does not change here.
        browse::Drive1_Change(*frm);
        QCOMPARE(frm->Dir1.Path(), pics);
        QCOMPARE(frm->File1.Path(), pics);
    }

    void filterItems_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<QStringList>("expected");
        // The number is the row in Combo1, and the names are in the order the file list must show
        // them.
        QTest::newRow("bitmaps and GIFs") << 0 << QStringList{"a.bmp", "b.gif", "c.BMP"};
        QTest::newRow("bitmaps, any case") << 1 << QStringList{"a.bmp", "c.BMP"};
        QTest::newRow("GIFs") << 2 << QStringList{"b.gif"};
        QTest::newRow("every file") << 3 << QStringList{"a.bmp", "b.gif", "c.BMP", "d.png", "notes.txt"};
    }
    void filterItems()
    {
        QFETCH(int, item);
        QFETCH(QStringList, expected);
        frm->Dir1.Path(pics);
        frm->Combo1.ListIndex(item);  // as a choice from the list: raises Click
        QCOMPARE(frm->File1.Pattern(), frm->Combo1.List(item));
        QCOMPARE(listed(frm->File1), expected);
        QCOMPARE(frm->File1.Path(), pics);
    }

    void filterSurvivesFolderChanges()
    {
        frm->Dir1.Path(pics);
        frm->Combo1.ListIndex(2);
        frm->Dir1.Path(sub);
        // The folder holds only e.bmp, so the list is empty if the GIF filter is still in force; a
        // filter that had been reset would list it.
        QCOMPARE(listed(frm->File1), QStringList{});
        frm->Dir1.Path(pics);
        QCOMPARE(frm->File1.Pattern(), std::string("*.gif"));
        QCOMPARE(listed(frm->File1), QStringList{"b.gif"});
    }

    // The file is 8 x 300 and the area 185 x 249. Keeping the proportions would make the picture
    // about 7 pixels wide, so finding its colours at both x = 1 and x = 183 proves that it was
    // stretched.
    void pictureIsShownStretched()
    {
        QTemporaryDir d;
        // Tall and narrow: red over blue, stretched sideways to fill the area.
        writeFile(raw(d.path()) + "/tall.bmp", pictureBytes(Qt::red, Qt::blue, "bmp", 8, 300));
        frm->Dir1.Path(raw(d.path()));
        frm->File1.ListIndex(0);
        QVERIFY(testsupport::settles(frm->Image1));
        QWidget* area = frm->Image1.impl()->widget();
        QCOMPARE(area->size(), QSize(185, 249));
        const QImage shown = area->grab().toImage();
        QCOMPARE(shown.size(), QSize(185, 249));
        // The colours meet at half the height, about y = 124. The probes at y = 100 and y = 150
        // keep well clear of that line, where smooth scaling may blend red and blue.
        for (const QPoint p : {QPoint(1, 1), QPoint(183, 1), QPoint(92, 100)})
            QCOMPARE(QColor(shown.pixel(p)), QColor(Qt::red));
        for (const QPoint p : {QPoint(1, 247), QPoint(183, 247), QPoint(92, 150)})
            QCOMPARE(QColor(shown.pixel(p)), QColor(Qt::blue));
    }

    void pictureIsSmoothlyScaled()
    {
        // One-pixel stripes, black and white: a smooth downscale gives grey, a
        // nearest-neighbour one gives black and white speckle.
        QImage stripes(1850, 2490, QImage::Format_RGB32);
        // The picture is exactly ten times the area's 185 x 249 in each direction, so one pixel on
        // screen covers five black and five white columns, which average to about 128.
        for (int y = 0; y < stripes.height(); ++y)
            for (int x = 0; x < stripes.width(); ++x)
                stripes.setPixel(x, y, (x % 2) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        QTemporaryDir d;
        QVERIFY(stripes.save(d.filePath("stripes.bmp")));
        frm->Dir1.Path(raw(d.path()));
        frm->File1.ListIndex(0);
        QVERIFY(testsupport::settles(frm->Image1));
        const QImage shown = frm->Image1.impl()->widget()->grab().toImage();
        // A difference below 24 accepts greys from 105 to 151. Black and white are off by 128 and
        // 127, so an unscaled sample fails at whichever point it falls.
        for (const QPoint p : {QPoint(10, 10), QPoint(11, 10), QPoint(100, 200)})
            QVERIFY2(qAbs(qGray(shown.pixel(p)) - 128) < 24, "grey, not speckle");
    }

    void failuresKeepThePicture_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<BadFile>("make");
        QTest::newRow("not a picture, named .bmp") << "text.bmp" << BadFile(text);
        QTest::newRow("BMP cut after its header") << "cut.bmp" << BadFile(bitmapCutAfterHeader);
        QTest::newRow("BMP cut in its rows") << "half.bmp" << BadFile(bitmapCutInRows);
        QTest::newRow("GIF cut in its first frame") << "cut.gif" << BadFile(gifCutInFrame);
        QTest::newRow("empty file") << "empty.gif" << BadFile(empty);
        QTest::newRow("FIFO") << "fifo.bmp" << BadFile(fifo);
        QTest::newRow("folder named like a picture") << "folder.bmp" << BadFile(folderNamedLikeAPicture);
        QTest::newRow("removed after the list was filled") << "gone.bmp" << BadFile(removedAfterListing);
        QTest::newRow("link to nowhere") << "dangling.bmp" << BadFile(linkToNowhere);
        QTest::newRow("link to itself") << "self.bmp" << BadFile(linkToItself);
        QTest::newRow("header claims 60000 x 60000") << "huge.bmp" << BadFile(bitmapClaimingHugeSize);
    }
    void failuresKeepThePicture()
    {
        QFETCH(QString, name);
        QFETCH(BadFile, make);
        QTemporaryDir d;
        const std::string folder = raw(d.path());
        const std::string path = folder + "/" + name.toStdString();
        // The leading digit sorts this file before all the names in the data rows, so the good
        // picture is row 0 and the bad file row 1.
        writeFile(folder + "/0good.bmp", pictureBytes(Qt::red, Qt::red, "bmp"));
        const BadFile::Then then = make.make(path);
        // A maker that could not create its file has recorded a failure without ending this test,
        // so the test stops here instead of judging a file that is not there.
        if (QTest::currentTestFailed())
            return;
        Watch watch;
        frm->Combo1.ListIndex(3);
        frm->Dir1.Path(folder);
        frm->File1.ListIndex(0);
        QVERIFY(testsupport::settles(frm->Image1));
        // This is the picture that must survive. It has to be a real one, or the comparison
        // further down would also hold between two empty pictures.
        const StdPicture good = frm->Image1.Picture();
        QVERIFY(!good.empty());
        // The list was filled when the folder opened, so it still names the file after the unlink
        // and the row can be picked.
        if (then == BadFile::RemoveAfterListing)
            QCOMPARE(::unlink(path.c_str()), 0);
        if (then == BadFile::NotListed) {
            // The one row is 0good.bmp, so the folder was left out although its name ends in .bmp.
            QCOMPARE(frm->File1.ListCount(), 1);
            return;
        }
        const int row = 1;
        QCOMPARE(frm->File1.List(row), name.toStdString());
        // A FIFO opened for reading would block here; the test's timeout would report that.
        frm->File1.ListIndex(row);
        QVERIFY(testsupport::settles(frm->Image1));
        // Loading a file again gives a picture that is not equal to the earlier one, as
        // everyClickLoadsAnew shows, so equality means that the picture was neither replaced nor
        // reloaded.
        QVERIFY(frm->Image1.Picture() == good);
        // The selection does move to the bad file; only the picture stays behind.
        QCOMPARE(frm->File1.ListIndex(), row);
        // The property could be right while the area was wiped, so a pixel near the middle of the
        // drawn area is checked as well.
        QCOMPARE(QColor(imagePixel(*frm, 90, 120)), QColor(Qt::red));
        QVERIFY(watch.boxes.empty());
        QCOMPARE(watch.ends, 0);
    }

    void everyClickLoadsAnew()
    {
        frm->Dir1.Path(pics);
        frm->File1.ListIndex(0);
        QVERIFY(testsupport::settles(frm->Image1));
        const StdPicture first = frm->Image1.Picture();
        // The selected row stays the same, so the handler is called directly to stand for a second
        // click on it.
        browse::File1_Click(*frm);
        QVERIFY(testsupport::settles(frm->Image1));
        // The same file gives an unequal picture of equal width: equality tells one loading from
        // another and does not compare the contents.
        QVERIFY(!(frm->Image1.Picture() == first));
        QCOMPARE(frm->Image1.Picture().Width(), first.Width());
    }

    void upArrow_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("after");
        // -1 stands for no selected row. The up arrow must not turn that into a selection, nor
        // move above row 0.
        QTest::newRow("nothing selected") << -1 << -1;
        QTest::newRow("first file") << 0 << 0;
        QTest::newRow("second file") << 1 << 0;
        QTest::newRow("third file") << 2 << 1;
    }
    void upArrow()
    {
        QFETCH(int, start);
        QFETCH(int, after);
        frm->Dir1.Path(pics);
        if (start >= 0)
            frm->File1.ListIndex(start);
        // The picture must be at rest before it is taken as the reference, or a load still under
        // way could be mistaken for an effect of the button.
        QVERIFY(testsupport::settles(frm->Image1));
        const StdPicture before = frm->Image1.Picture();
        testsupport::click(frm->Command2.impl()->widget());
        QVERIFY(testsupport::settles(frm->Image1));
        QCOMPARE(frm->File1.ListIndex(), after);
        // With no row above to go to, the button must not even load the current file again, which
        // would give an unequal picture.
        if (after == start) {
            QVERIFY(frm->Image1.Picture() == before);
            return;
        }
        // The colours follow the rows of `pics`: a.bmp red, b.gif green, c.BMP blue. Starting at
        // row 2, one press ends at row 1 and shows green.
        const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
        QCOMPARE(QColor(imagePixel(*frm, 90, 120)), colours[after]);
    }

    void upArrowWalksToTheFirstAndStops()
    {
        frm->Dir1.Path(pics);
        frm->File1.ListIndex(2);
        QVERIFY(testsupport::settles(frm->Image1));
        std::vector<int> seen;
        // Four presses from row 2 are two more than it takes to reach the top: the rows seen are
        // 1, 0, 0, 0. The presses follow one another without waiting, and imagePixel() waits for
        // the last draw.
        for (int i = 0; i < 4; ++i) {
            browse::Command2_Click(*frm);
            seen.push_back(frm->File1.ListIndex());
        }
        QCOMPARE(seen, (std::vector<int>{1, 0, 0, 0}));
        QCOMPARE(QColor(imagePixel(*frm, 90, 120)), QColor(Qt::red));
    }

    // After notes.txt is picked, the selected row is 4 while the picture is still that of row 0.
    // The up arrow must count from the selection, so it goes to row 3.
    void upArrowFromAFileThatIsNoPicture()
    {
        frm->Dir1.Path(pics);
        frm->Combo1.ListIndex(3);
        frm->File1.ListIndex(0);  // a.bmp, red
        frm->File1.ListIndex(4);  // notes.txt: nothing changes
        QCOMPARE(QColor(imagePixel(*frm, 90, 120)), QColor(Qt::red));
        browse::Command2_Click(*frm);  // d.png, yellow
        QCOMPARE(frm->File1.ListIndex(), 3);
        QCOMPARE(QColor(imagePixel(*frm, 90, 120)), QColor(Qt::yellow));
    }

    void namesOfEveryKind_data()
    {
        // The names travel as bytes and not as QString, since a name that is not valid UTF-8 would
        // not survive the conversion.
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("spaces") << QByteArray("my holiday photo.bmp");
        QTest::newRow("newline") << QByteArray("two\nlines.bmp");
        QTest::newRow("leading dash") << QByteArray("-rf.bmp");
        QTest::newRow("non-Latin letters") << QByteArray("\xd7\xaa\xd7\x9e\xd7\x95\xd7\xa0\xd7\x94.bmp");
        QTest::newRow("not valid UTF-8") << QByteArray("caf\xe9.bmp");
        // 251 letters and the 4 bytes of ".bmp" make 255, the longest file name that common Linux
        // file systems accept.
        QTest::newRow("255 bytes long") << QByteArray(251, 'x') + ".bmp";
        QTest::newRow("backslash is an ordinary character") << QByteArray("a\\b.bmp");
    }
    void namesOfEveryKind()
    {
        QFETCH(QByteArray, name);
        QTemporaryDir d;
        const std::string folder = raw(d.path());
        const std::string path = folder + "/" + name.toStdString();
        writeFile(path, pictureBytes(Qt::magenta, Qt::magenta, "bmp"));
        frm->Dir1.Path(folder);
        QCOMPARE(frm->File1.ListCount(), 1);
        frm->File1.ListIndex(0);
        QVERIFY(testsupport::settles(frm->Image1));
        // Compared byte for byte with the name given to the system, so any re-encoding on the way
        // through the list would fail here even if the picture still loaded.
        QCOMPARE(frm->File1.FileName(), name.toStdString());
        QCOMPARE(QColor(imagePixel(*frm, 90, 120)), QColor(Qt::magenta));
        ::unlink(path.c_str());  // QTemporaryDir cannot remove a name that is not UTF-8
    }

    // The root is the one folder whose path already ends in a slash, so building a file path from
    // folder and name is a case of its own.
    void rootFolderJoin()
    {
        if (::access("/", W_OK) != 0)
            QSKIP("needs a writable root folder");
        // The process number keeps runs that happen at the same time from using the same file.
        const std::string name = "lumora-root-join-" + std::to_string(::getpid()) + ".bmp";
        writeFile("/" + name, pictureBytes(Qt::darkGreen, Qt::darkGreen, "bmp"));
        frm->Dir1.Path("/");
        QCOMPARE(frm->Dir1.Path(), std::string("/"));
        // The root folder holds other entries that depend on the machine, so the row is searched
        // for by name. It stays -1, no selection, if the file is not listed.
        int row = -1;
        for (int i = 0; i < frm->File1.ListCount(); ++i)
            if (frm->File1.List(i) == name)
                row = i;
        frm->File1.ListIndex(row);
        QVERIFY(testsupport::settles(frm->Image1));
        ::unlink(("/" + name).c_str());
        // Checked only after the unlink, because a failing QVERIFY returns at once and would leave
        // the file in the root folder.
        QVERIFY(row >= 0);
        QCOMPARE(QColor(imagePixel(*frm, 90, 120)), QColor(Qt::darkGreen));
    }

    void folderRemovedBeforeItOpens()
    {
        QTemporaryDir d;
        const std::string folder = raw(d.path());
        QVERIFY(QDir().mkpath(d.filePath("doomed")));
        frm->Dir1.Path(folder);
        Watch watch;
        auto* view = static_cast<QListView*>(frm->Dir1.impl()->widget());
        // The view shows the open folder and those above it first and its subfolders after them,
        // so the last row is the only subfolder.
        const QModelIndex doomed = view->model()->index(view->model()->rowCount() - 1, 0);
        QCOMPARE(doomed.data().toString(), QStringLiteral("doomed"));
        // Removed behind the program's back, after the list was read, so the row still offers a
        // folder that no longer exists.
        QVERIFY(QDir(d.filePath("doomed")).removeRecursively());
        // Key presses reach the list only when the window is active and the list has the focus.
        QVERIFY(QTest::qWaitForWindowActive(shown->window()));
        view->setFocus();
        view->setCurrentIndex(doomed);
        testsupport::press(view, Qt::Key_Return);
        QCOMPARE(watch.boxes.size(), size_t(1));
        // The one box must name the folder that was asked for and give the system's reason, while
        // both lists stay on the folder that was open.
        QVERIFY(watch.boxes[0].find(folder + "/doomed") != std::string::npos);
        QVERIFY(watch.boxes[0].find("No such file or directory") != std::string::npos);
        QCOMPARE(watch.ends, 0);
        QCOMPARE(frm->Dir1.Path(), folder);
        QCOMPARE(frm->File1.Path(), folder);
        // The list shows the folder as it is now, without the one that went away.
        QCOMPARE(frm->Dir1.ListCount(), 0);
        // ListCount() counts subfolders only, so it is 0 while the view still has rows. The last
        // one is now the open folder itself, shown by the part after the final slash: "/tmp/x"
        // would show as "x".
        QCOMPARE(view->model()->index(view->model()->rowCount() - 1, 0).data().toString(),
                 QString::fromStdString(folder.substr(folder.rfind('/') + 1)));
    }

    void refilledListShowsItsFirstRows_data()
    {
        QTest::addColumn<bool>("newFolder");  // else a new filter
        QTest::newRow("another filter") << false;
        QTest::newRow("another folder") << true;
    }
    void refilledListShowsItsFirstRows()
    {
        QFETCH(bool, newFolder);
        QTemporaryDir d;
        const std::string many = raw(d.path()) + "/many", other = raw(d.path()) + "/other";
        QVERIFY(QDir().mkpath(QString::fromStdString(many)) && QDir().mkpath(QString::fromStdString(other)));
        for (int i = 0; i < 30; ++i) {
            // No file is selected in this test, so the contents are never needed. Numbers from 10
            // to 39 all have two digits, which keeps the sorted order equal to the numeric one.
            writeFile(many + "/m" + std::to_string(10 + i) + ".bmp", "a name is enough");
            writeFile(other + "/o" + std::to_string(10 + i) + ".bmp", "a name is enough");
        }
        frm->Dir1.Path(many);
        auto* view = static_cast<QListView*>(frm->File1.impl()->widget());
        QVERIFY(QTest::qWaitForWindowActive(shown->window()));
        view->setFocus();
        testsupport::press(view, Qt::Key_End);
        // The list must really have scrolled before it is refilled, or finding row 0 at the top
        // afterwards would prove nothing.
        QTRY_VERIFY(view->indexAt(QPoint(2, 2)).row() > 0);
        // Either way the new list again has 30 rows, so an old scroll position would still fit it
        // and would not be corrected by a shorter list.
        if (newFolder)
            frm->Dir1.Path(other);
        else
            frm->Combo1.ListIndex(1);  // "*.bmp", as a choice from the list
        QCOMPARE(view->indexAt(QPoint(2, 2)).row(), 0);
    }

    void boxesCarryTheWindowIcon()
    {
        // A box that comes up while no window of ours is active has no parent.
        QMessageBox box(QMessageBox::Warning, "Lumora", "a box", QMessageBox::Ok);
        // Rendered at one fixed size, the two icons can be compared as images. The check for null
        // matters because two missing icons would also be equal.
        const QImage want = shown->window()->windowIcon().pixmap(16, 16).toImage();
        QVERIFY(!want.isNull());
        QCOMPARE(box.windowIcon().pixmap(16, 16).toImage(), want);
    }

    void folderLinkLoop()
    {
        // "self" leads back to its own folder: each opening goes one level deeper,
        // until the system refuses the path; the program says so and goes on.
        QTemporaryDir d;
        const std::string folder = raw(d.path());
        QCOMPARE(::symlink(".", (folder + "/self").c_str()), 0);
        QCOMPARE(::symlink("loop.bmp", (folder + "/loop.bmp").c_str()), 0);
        Watch watch;
        auto* view = static_cast<QListView*>(frm->Dir1.impl()->widget());
        frm->Dir1.Path(folder);
        QCOMPARE(listed(frm->File1), QStringList{"loop.bmp"});  // a link to itself is no folder
        frm->File1.ListIndex(0);
        QVERIFY(testsupport::settles(frm->Image1));
        QVERIFY(frm->Image1.Picture().empty());
        QVERIFY(QTest::qWaitForWindowActive(shown->window()));
        view->setFocus();
        // Each round adds "/self" to the path. Linux refuses a path after 40 symbolic links, so
        // 100 rounds are ample, and the limit keeps the test finite if no box ever comes.
        for (int depth = 0; depth < 100 && watch.boxes.empty(); ++depth) {
            // Each opening adds a row for the folder just entered, so the last row, "self", has to
            // be looked up again every time.
            view->setCurrentIndex(view->model()->index(view->model()->rowCount() - 1, 0));
            testsupport::press(view, Qt::Key_Return);
            // This holds on the refused attempt too: the file list must not run ahead of the
            // folder list.
            QCOMPARE(frm->File1.Path(), frm->Dir1.Path());
        }
        QCOMPARE(watch.boxes.size(), size_t(1));
        QVERIFY2(watch.boxes[0].find("cannot be opened") != std::string::npos, watch.boxes[0].c_str());
        QCOMPARE(watch.ends, 0);
    }

    void filterOnAFolderThatWentAway_data()
    {
        QTest::addColumn<bool>("removed");  // else made unreadable
        QTest::newRow("folder removed") << true;
        QTest::newRow("folder made unreadable") << false;
    }
    void filterOnAFolderThatWentAway()
    {
        QFETCH(bool, removed);
        // Permissions do not stop root from listing a folder, so the unreadable case cannot be
        // produced there.
        if (!removed && ::geteuid() == 0)
            QSKIP("root lists every folder whatever its permissions");
        QTemporaryDir d;
        const std::string folder = raw(d.path()) + "/shown";
        QVERIFY(QDir().mkpath(QString::fromStdString(folder)));
        writeFile(folder + "/a.bmp", pictureBytes(Qt::red, Qt::red, "bmp"));
        frm->Dir1.Path(folder);
        frm->File1.ListIndex(0);
        QVERIFY(testsupport::settles(frm->Image1));
        QCOMPARE(frm->File1.ListCount(), 1);
        if (removed)
            QVERIFY(QDir(QString::fromStdString(folder)).removeRecursively());
        else
            QCOMPARE(::chmod(folder.c_str(), 0311), 0);
        // Mode 0311 takes away the right to list the folder, which removing it needs. The guard is
        // declared after the temporary folder, so it runs first and the folder can be cleaned up;
        // if the folder is already gone, the chmod simply has no effect.
        const auto restore = qScopeGuard([&] { ::chmod(folder.c_str(), 0755); });

        Watch watch;
        frm->Combo1.ListIndex(2);  // "*.gif", as a choice from the list

        QCOMPARE(watch.ends, 0);
        QCOMPARE(watch.boxes.size(), size_t(1));
        // Only the beginning is compared, because the system's reason after the colon differs
        // between a removed and an unreadable folder.
        QVERIFY2(watch.boxes[0].starts_with("The folder \"" + folder + "\" cannot be opened: "),
                 watch.boxes[0].c_str());
        // The new filter stays chosen although the folder could not be read: the list is empty and
        // not left showing names that belong to the old filter.
        QCOMPARE(frm->File1.Pattern(), std::string("*.gif"));
        QCOMPARE(frm->Combo1.ListIndex(), 2);
        QCOMPARE(frm->File1.ListCount(), 0);
        QCOMPARE(frm->File1.ListIndex(), -1);
        QCOMPARE(QColor(imagePixel(*frm, 90, 120)), QColor(Qt::red));  // the picture stays
    }

    void listsAgreeAfterAFailedDriveChange()
    {
        // The stick's folder lists for the folder list, then is gone when the
        // file list reads it: all three lists go back to the folder and drive
        // that were open.
        static std::string stick;
        // The variable is static so that the lambda below can use it without a capture, and so
        // that the path still exists when cleanup() closes the window after the test has returned.
        stick = raw(tmp.path()) + "/stick2";
        QVERIFY(QDir().mkpath(QString::fromStdString(stick)));
        const runtime::detail::DriveSource source{[] {
            return std::vector<fs::Mount>{{"/", "ext4", "/dev/root"}, {stick, "vfat", "/dev/sdy1"}};
        }};
        // init() has already opened a window with the usual drives; it is closed first because the
        // drive source is handed over when a window is made.
        cleanup();
        openWindow(&source);
        frm->Dir1.Path(pics);
        const std::string home = frm->Drive1.Drive();
        Watch watch;
        // The moment between the two reads: the folder list is on the stick, the
        // file list not yet, and the stick is pulled out.
        // The lists themselves raise no event: the handler below runs as the change would run it.
        auto& lists = shown->form->impl().lists();
        // Brings only the folder and drive lists to the stick. A drive's entry is its mount path
        // and the device name without "/dev/", so "/dev/sdy1" gives "[sdy1]".
        QVERIFY(lists.open(stick));
        QVERIFY(lists.chooseDrive(stick + " [sdy1]"));
        QVERIFY(QDir(QString::fromStdString(stick)).removeRecursively());
        // The handler now finds the folder list on a folder that has gone. It must report this
        // once and put back all three lists, not just the file list that failed.
        browse::Dir1_Change(*frm);

        QCOMPARE(watch.boxes.size(), size_t(1));
        QCOMPARE(watch.ends, 0);
        QCOMPARE(frm->Dir1.Path(), pics);
        QCOMPARE(frm->File1.Path(), pics);
        QCOMPARE(frm->Drive1.Drive(), home);
    }

    // The drives of the tests below: the root and a stick at `stick`.
    static std::string& stick()
    {
        // rootAndStick() is a static function without access to the test object, so the path is
        // kept here. Each test sets it before opening its window, since the source reads it to
        // build the drive list.
        static std::string folder;
        return folder;
    }
    static std::vector<fs::Mount> rootAndStick()
    {
        return {{"/", "ext4", "/dev/root"}, {stick(), "vfat", "/dev/sdx1"}};
    }
    std::string stickDrive() const { return stick() + " [sdx1]"; }

    void driveWhoseFolderWentAway_data()
    {
        QTest::addColumn<bool>("removed");  // else made unreadable
        QTest::newRow("its folder removed: the drive's top") << true;
        QTest::newRow("its folder made unreadable: the one above") << false;
    }
    // The stick remembers "deep/er" as its current folder. Removing "deep" takes both levels away,
    // so choosing the stick again must end at its top; making only "er" unreadable leaves "deep"
    // as the nearest folder that opens.
    void driveWhoseFolderWentAway()
    {
        QFETCH(bool, removed);
        if (!removed && ::geteuid() == 0)
            QSKIP("root lists every folder whatever its permissions");
        stick() = raw(tmp.path()) + "/stick3";
        const std::string deep = stick() + "/deep", deeper = deep + "/er";
        QVERIFY(QDir().mkpath(QString::fromStdString(deeper)));
        const auto restore = qScopeGuard([&] { ::chmod(deeper.c_str(), 0755); });
        const runtime::detail::DriveSource source{rootAndStick};
        cleanup();
        openWindow(&source);
        const std::string home = frm->Drive1.Drive();
        // The order matters: the folder is opened while the stick is chosen, and going home leaves
        // it as the folder to return to.
        frm->Drive1.Drive(stickDrive());
        frm->Dir1.Path(deeper);  // the stick's current folder
        frm->Drive1.Drive(home);
        if (removed)
            QVERIFY(QDir(QString::fromStdString(deep)).removeRecursively());
        else
            QCOMPARE(::chmod(deeper.c_str(), 0311), 0);

        Watch watch;
        frm->Drive1.Drive(stickDrive());
        // Falling back to a higher folder counts as success, so no box may appear and the stick
        // must stay chosen.
        QCOMPARE(watch.boxes, std::vector<std::string>{});
        QCOMPARE(watch.ends, 0);
        QCOMPARE(frm->Drive1.Drive(), stickDrive());
        QCOMPARE(frm->Dir1.Path(), removed ? stick() : deep);
        QCOMPARE(frm->File1.Path(), frm->Dir1.Path());
    }

    void oneFailedDriveChangeOneBox_data()
    {
        QTest::addColumn<bool>("removed");  // the open folder, else made unreadable
        QTest::newRow("the open folder removed") << true;
        QTest::newRow("the open folder made unreadable") << false;
    }
    void oneFailedDriveChangeOneBox()
    {
        // Going back to the drive that was open after the stick failed must not
        // fail again on that drive's folder, which has gone meanwhile.
        QFETCH(bool, removed);
        if (!removed && ::geteuid() == 0)
            QSKIP("root lists every folder whatever its permissions");
        stick() = raw(tmp.path()) + "/stick4";
        QVERIFY(QDir().mkpath(QString::fromStdString(stick())));
        QTemporaryDir d;
        const std::string open = raw(d.path()) + "/open";
        QVERIFY(QDir().mkpath(QString::fromStdString(open)));
        // Set up before the chmod so that the rights come back even if a check in between ends the
        // test.
        const auto restore = qScopeGuard([&] { ::chmod(open.c_str(), 0755); });
        const runtime::detail::DriveSource source{rootAndStick};
        cleanup();
        openWindow(&source);
        frm->Dir1.Path(open);
        QVERIFY(QDir(QString::fromStdString(stick())).removeRecursively());  // pulled out
        if (removed)
            QVERIFY(QDir(QString::fromStdString(open)).removeRecursively());
        else
            QCOMPARE(::chmod(open.c_str(), 0311), 0);

        Watch watch;
        frm->Drive1.Drive(stickDrive());
        // Two things fail here, the stick and the way back to the open folder, but only the stick
        // was asked for, so the one box must be about the drive.
        QCOMPARE(watch.boxes.size(), size_t(1));
        QVERIFY2(watch.boxes[0].starts_with("The drive \"" + stickDrive() + "\" is not ready: "),
                 watch.boxes[0].c_str());
        QCOMPARE(watch.ends, 0);
    }

    void driveThatIsNotReady()
    {
        static std::string stick;
        stick = raw(tmp.path()) + "/stick";
        QVERIFY(QDir().mkpath(QString::fromStdString(stick)));
        const runtime::detail::DriveSource source{[] {
            return std::vector<fs::Mount>{{"/", "ext4", "/dev/root"}, {stick, "vfat", "/dev/sdz1"}};
        }};
        cleanup();
        openWindow(&source);
        frm->Dir1.Path(pics);
        const std::string home = frm->Drive1.Drive();
        // The label is made from the mount "/" and the device "/dev/root". The exact text matters,
        // since the drive is compared with it after the failure.
        QCOMPARE(home, std::string("/ [root]"));
        // The stick is pulled out after the list was filled.
        QVERIFY(QDir(QString::fromStdString(stick)).removeRecursively());
        Watch watch;
        frm->Drive1.Drive(stick + " [sdz1]");
        QCOMPARE(watch.boxes.size(), size_t(1));
        // The whole message is fixed here, with the system's reason and the closing full stop; a
        // change in wording has to be made in this test as well.
        QCOMPARE(watch.boxes[0], "The drive \"" + stick + " [sdz1]\" is not ready: No such file or directory.");
        QCOMPARE(watch.ends, 0);
        // The failed choice must not stay visible: the drive list returns to the earlier drive,
        // and the folder and file lists never leave `pics`.
        QCOMPARE(frm->Drive1.Drive(), home);
        QCOMPARE(frm->Dir1.Path(), pics);
        QCOMPARE(frm->File1.Path(), pics);
    }
};

QTEST_MAIN(TestBrowse)
#include "tst_browse.moc"
