// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "listmodel.h"
#include "qt/widgets.h"
#include "runtime/form.h"
#include "tests/support/files.h"
#include "tests/support/input.h"
#include "tests/support/picture.h"

#include <QComboBox>
#include <QFile>
#include <QListView>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace runtime;

namespace {

// A small window with one control of each kind, two of them arrays in a frame.
const ControlDef rows[] = {
    {"Files", -1, Kind::FileListBox, -1, {0, 0, 3000, 3000}, "", rgb(255, 255, 255), 0},
    {"Dirs", -1, Kind::DirListBox, -1, {3000, 0, 3000, 3000}, "", rgb(255, 255, 192), 1},
    {"Drives", -1, Kind::DriveListBox, -1, {0, 3000, 3000, 315}, "", rgb(255, 255, 192), 2},
    {"Box", -1, Kind::Frame, -1, {0, 3400, 6000, 600}, "", rgb(255, 224, 192), 3},
    {"Opt", 1, Kind::OptionButton, 3, {1500, 100, 1200, 300}, "Second", rgb(255, 224, 192), 5},
    {"Opt", 0, Kind::OptionButton, 3, {100, 100, 1200, 300}, "First", rgb(255, 224, 192), 4, 1},
    {"Chk", 0, Kind::CheckBox, 3, {3000, 100, 1200, 300}, "Check", rgb(255, 224, 192), 6},
    {"Pic", -1, Kind::Image, -1, {6000, 0, 1500, 3000}, "", std::nullopt, -1},
    {"Combo", -1, Kind::ComboBox, -1, {6000, 3000, 1500, 315}, "Pick", rgb(255, 255, 255), 7},
};
// The geometry is in units of which fifteen make a pixel: the 1500 by 3000 image comes out as 100
// by 200 pixels in imageStretchesToItsRectangle, so the form itself is 500 by 300. Changing a
// rectangle here shifts the numbers that test compares with.
const FormDef def = {"frmTest", "Test", 7500, 4500, rgb(255, 224, 192), {}, rows};

// These are positions in rows, so the two must keep the same order. The 3 in the Opt and Chk rows
// is rBox, the frame that holds them, and Opt 1 stands before Opt 0 in both places on purpose of
// the array test below.
enum { rFiles, rDirs, rDrives, rBox, rOpt1, rOpt0, rChk, rPic, rCombo };

void touch(const QString& path, const QByteArray& bytes = "x") { testsupport::writeFile(path, bytes); }

using testsupport::raw;

}

// Each test builds its own Form from def, so no control state passes from one to the next; only
// the temporary folders are shared. Tests write through the control's own interface and reach the
// Qt widget through impl()->widget() when they need to act as the user.
class TestControls : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    // The path of tmp as plain bytes, set in initTestCase before any test reads it. It is a
    // std::string so that names that are not valid UTF-8 can be appended to it unchanged.
    std::string root;

    // Forty entries: a00..a19, then b00..b19, as files in "many" and folders in "deep".
    QTemporaryDir keysTmp;
    // Runs for every data row of listKeys but fills the folders only once: the presence of "many"
    // tells later calls that the work is done.
    void makeManyEntries()
    {
        QDir top(keysTmp.path());
        if (top.exists("many"))
            return;
        QVERIFY(top.mkpath("many") && top.mkpath("deep"));
        for (char letter : {'a', 'b'})
            for (int i = 0; i < 20; ++i) {
                // The number is padded to two digits, so 7 under the letter b gives "b07" and
                // sorting by name is also sorting by number.
                const QString name = QStringLiteral("%1%2").arg(letter).arg(i, 2, 10, QLatin1Char('0'));
                touch(keysTmp.path() + "/many/" + name + ".bmp");
                QVERIFY(top.mkpath("deep/" + name));
            }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        root = raw(tmp.path());
        QVERIFY(QDir(tmp.path()).mkpath("pics/sub"));
        QVERIFY(QDir(tmp.path()).mkpath("pics/other"));
        // The expected lists of fileListPathAndPattern and the row numbers in fileListClick rest
        // on exactly these names. Sorted and without the hidden one they are a.GIF, b.bmp, c.png,
        // d.txt, as rows 0 to 3.
        for (const char* n : {"b.bmp", "a.GIF", "c.png", "d.txt", ".hidden.bmp"})
            touch(tmp.path() + "/pics/" + n);
    }

    void fileListPathAndPattern_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("two wildcards, mixed case") << "*.bmp;*.gif" << QStringList{"a.GIF", "b.bmp"};
        QTest::newRow("every file, hidden left out") << "*.*" << QStringList{"a.GIF", "b.bmp", "c.png", "d.txt"};
        QTest::newRow("nothing matches") << "*.jpg" << QStringList{};
    }
    // Whatever the pattern lets through, a freshly filled list has nothing selected: ListIndex is
    // -1 and FileName is empty, also when no file matches.
    void fileListPathAndPattern()
    {
        QFETCH(QString, pattern);
        QFETCH(QStringList, expected);
        Form form(def);
        auto files = form.control<FileListBox>(rFiles);
        files.Pattern(pattern.toStdString());
        files.Path(root + "/pics");
        QCOMPARE(files.Path(), root + "/pics");
        QStringList got;
        for (int i = 0; i < files.ListCount(); ++i)
            got << QString::fromStdString(files.List(i));
        QCOMPARE(got, expected);
        QCOMPARE(files.ListIndex(), -1);
        QCOMPARE(files.FileName(), std::string());
    }

    // The vector seen grows through the whole test and is compared in full after each step, so a
    // Click too many or too few shows at the step that caused it.
    void fileListClick()
    {
        Form form(def);
        auto files = form.control<FileListBox>(rFiles);
        files.Path(root + "/pics");
        std::vector<std::string> seen;
        form.bind(files, Event::Click, [&] { seen.push_back(files.FileName()); });
        auto* view = static_cast<QListView*>(files.impl()->widget());
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(form.impl().window()));
        // The focus coming in is no choice: the stock view would make row 0 current.
        QTRY_VERIFY(view->hasFocus());
        QVERIFY(seen.empty());
        QCOMPARE(files.ListIndex(), -1);

        // A write of ListIndex raises Click before it returns.
        files.ListIndex(1);
        // Row 1 of a.GIF, b.bmp, c.png, d.txt is b.bmp. No event loop runs between the write and
        // this line, so the handler must have been called inside the write.
        QCOMPARE(seen, (std::vector<std::string>{"b.bmp"}));

        // Keyboard moves are changes of selection.
        view->setFocus();
        // Up goes from row 1 to row 0, a.GIF, and End to row 3, d.txt: two moves, two Clicks.
        testsupport::press(view, Qt::Key_Up);
        testsupport::press(view, Qt::Key_End);
        QCOMPARE(seen, (std::vector<std::string>{"b.bmp", "a.GIF", "d.txt"}));

        // A mouse click raises Click once, on a new entry and on the entry already selected.
        const QPoint first = view->visualRect(view->model()->index(0, 0)).center();
        // The first click moves from d.txt to a.GIF. The second changes no selection, so a handler
        // that relied on selection changes alone would miss it.
        testsupport::click(view->viewport(), first);
        testsupport::click(view->viewport(), first);
        QCOMPARE(seen, (std::vector<std::string>{"b.bmp", "a.GIF", "d.txt", "a.GIF", "a.GIF"}));

        // A new folder clears the selection without a Click.
        files.Path(root);
        // The root folder holds only folders at this point, so the list is now empty and the write
        // of index 7 below has no row to choose.
        QCOMPARE(files.ListIndex(), -1);
        QCOMPARE(seen.size(), size_t(5));
        QVERIFY_THROWS_EXCEPTION(RuntimeError, files.ListIndex(7));
    }

    // Where keys leave the current entry: the file list starts with none, as
    // after Tab into it; the folder list on its open folder.
    void listKeys_data()
    {
        QTest::addColumn<bool>("fileList");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("where");
        using K = QList<int>;
        // Both lists must answer the keys alike, so each case is added twice, with the list's name
        // in the row's title to keep the titles distinct.
        for (const bool files : {true, false}) {
            const char* list = files ? "file list" : "folder list";
            QTest::addRow("%s: End goes to the last", list) << files << K{Qt::Key_End} << "last";
            QTest::addRow("%s: Home to the first", list) << files << K{Qt::Key_Home} << "first";
            QTest::addRow("%s: End, then Home", list) << files << K{Qt::Key_End, Qt::Key_Home} << "first";
            QTest::addRow("%s: Page Down goes a page", list) << files << K{Qt::Key_PageDown} << "a page down";
            QTest::addRow("%s: End, then Page Up", list)
                << files << K{Qt::Key_End, Qt::Key_PageUp} << "a page above the last";
            // A value of "where" that is none of the four phrases is the start of an entry's name.
            // A fixed row number would not do for both lists, as the folder list has the ancestors
            // and the open folder above its entries.
            QTest::addRow("%s: a letter, the first entry with it", list) << files << K{Qt::Key_B} << "b00";
            // The repeated letter steps on from b00 to b01; it is not read as a search for "bb",
            // which no entry starts with.
            QTest::addRow("%s: the letter again, the next one", list) << files << K{Qt::Key_B, Qt::Key_B} << "b01";
        }
    }
    void listKeys()
    {
        QFETCH(bool, fileList);
        QFETCH(QList<int>, keys);
        QFETCH(QString, where);
        makeManyEntries();

        Form form(def);
        auto files = form.control<FileListBox>(rFiles);
        auto dirs = form.control<DirListBox>(rDirs);
        const std::string many = raw(keysTmp.path()) + "/many", deep = raw(keysTmp.path()) + "/deep";
        files.Path(many);
        dirs.Path(deep);
        int clicks = 0;
        form.bind(files, Event::Click, [&] { ++clicks; });
        form.Show();
        // Key presses need keyboard focus, and that comes only with an active window; being
        // exposed is not enough.
        QVERIFY(QTest::qWaitForWindowActive(form.impl().window()));
        auto* view = static_cast<QListView*>((fileList ? files.impl() : dirs.impl())->widget());
        // Files comes first in the tab order and Dirs second, so focus starts in the file list and
        // a single Tab reaches the folder list.
        QTRY_VERIFY(files.impl()->widget()->hasFocus());
        if (!fileList)
            testsupport::press(view, Qt::Key_Tab);
        QTRY_VERIFY(view->hasFocus());
        QCOMPARE(view->currentIndex().isValid(), !fileList);

        const QAbstractItemModel* m = view->model();
        const int rows = m->rowCount();
        // The file list has no current entry yet, so its page is counted from row 0. The folder
        // list starts on its open folder, which stands below all its ancestors.
        const int start = fileList ? 0 : view->currentIndex().row();
        // Integer division counts only the rows that fit whole; a row cut off at the bottom edge
        // is not in it.
        const int page = view->viewport()->height() / view->sizeHintForRow(0);
        // The page checks mean something only if a page is more than one row and less than half
        // the list. Otherwise Page Down could look like a single step, or stop at the end of the
        // list and pass as End.
        QVERIFY2(page > 1 && page < rows / 2, qPrintable(QStringLiteral("%1 rows, %2 a page").arg(rows).arg(page)));
        for (const int key : keys) {
            const int before = clicks;
            testsupport::press(view, Qt::Key(key));
            if (fileList)
                QCOMPARE(clicks, before + 1);  // each move is one Click
        }

        const int got = view->currentIndex().row();
        // The prefix match is needed because the file list shows "b00.bmp" and the folder list
        // "b00". With no match, value(0) gives an invalid index whose row is -1, so the comparison
        // fails instead of reading past an empty list.
        const auto rowOf = [m](const QString& name) {
            return m->match(m->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchStartsWith).value(0).row();
        };
        if (where == "last")
            QCOMPARE(got, rows - 1);
        else if (where == "first")
            QCOMPARE(got, 0);
        else if (where == "a page down")
            QVERIFY2(got >= start + page - 1 && got <= start + page, qPrintable(QString::number(got)));
        else if (where == "a page above the last")
            QVERIFY2(got >= rows - 1 - page && got <= rows - page, qPrintable(QString::number(got)));
        else
            QCOMPARE(got, rowOf(where));
        if (fileList)
            QCOMPARE(files.ListIndex(), got);
        else
            QCOMPARE(dirs.Path(), deep);  // moving only points; Enter opens
    }

    void fileListReselectAfterCtrlClick()
    {
        // Ctrl+click clears the selection but leaves the row current; a plain
        // click on it then selects it again, which is a change like any other.
        Form form(def);
        auto files = form.control<FileListBox>(rFiles);
        files.Path(root + "/pics");
        std::vector<int> seen;
        form.bind(files, Event::Click, [&] { seen.push_back(files.ListIndex()); });
        form.Show();
        QVERIFY(QTest::qWaitForWindowActive(form.impl().window()));
        auto* view = static_cast<QListView*>(files.impl()->widget());
        const QPoint first = view->visualRect(view->model()->index(0, 0)).center();

        testsupport::click(view->viewport(), first);
        testsupport::click(view->viewport(), first, Qt::ControlModifier);
        testsupport::click(view->viewport(), first);
        // Clearing the selection is a Click too, and the handler reads ListIndex as -1 at that
        // moment. The last 0 is the case at stake: the current row never changed, only its
        // selection did.
        QCOMPARE(seen, (std::vector<int>{0, -1, 0}));
        QCOMPARE(files.FileName(), std::string("a.GIF"));
    }

    // Runs after the last test, wherever it stands in the class. It removes the file made by
    // fileListKeepsRawNames by its raw bytes, so that tmp can then delete the rest of its tree. If
    // that test did not get as far as making the file, unlink merely fails.
    void cleanupTestCase()
    {
        // Qt cannot remove a name that is not valid UTF-8.
        ::unlink((root + "/latin1/caf\xe9.bmp").c_str());
    }

    void fileListKeepsRawNames()
    {
        // Not valid UTF-8: the name must come back byte for byte.
        const std::string folder = root + "/latin1";
        QVERIFY(QDir().mkpath(QString::fromStdString(folder)));
        // The byte E9 opens a three-byte sequence in UTF-8, but a dot follows, so the name cannot
        // be decoded. The dot also ends the hex escape in the literal; a hex digit there would be
        // taken into it.
        const std::string name = "caf\xe9.bmp";
        // The file is made with open() because touch() takes a QString, which would not carry the
        // lone E9 byte through to the file system.
        const int fd = ::open((folder + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        Form form(def);
        auto files = form.control<FileListBox>(rFiles);
        files.Pattern("*.bmp");
        files.Path(folder);
        QCOMPARE(files.ListCount(), 1);
        files.ListIndex(0);
        QCOMPARE(files.FileName(), name);
    }

    // Each byte that is not part of valid UTF-8 is shown as \x and two hex digits, and the rest of
    // the name is left as it is.
    void namesShownByteForByte_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Latin-1 letter") << QByteArray("caf\xe9.bmp") << "caf\\xE9.bmp";
        QTest::newRow("FF FE") << QByteArray("\xff\xfe.bmp") << "\\xFF\\xFE.bmp";
        // With one replacement character for each bad byte, this name and the one before would
        // look the same on screen.
        QTest::newRow("FE FF, told apart") << QByteArray("\xfe\xff.bmp") << "\\xFE\\xFF.bmp";
        // C0 AF is a two-byte spelling of "/", which UTF-8 forbids; a lax decoder would show a
        // path separator inside a name.
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf.bmp") << "\\xC0\\xAF.bmp";
        QTest::newRow("surrogate half") << QByteArray("\xed\xa0\x80.gif") << "\\xED\\xA0\\x80.gif";
        // E2 82 starts a three-byte sequence that the dot breaks off. Both bytes are escaped,
        // while the "a" before and the ".bmp" after stay readable.
        QTest::newRow("sequence cut short") << QByteArray("a\xe2\x82.bmp") << "a\\xE2\\x82.bmp";
        QTest::newRow("valid UTF-8 as it is") << QByteArray("\xd7\xaa\xd7\x9e\xf0\x9f\x99\x82.bmp")
                                              << QString::fromUtf8("\xd7\xaa\xd7\x9e\xf0\x9f\x99\x82.bmp");
    }
    void namesShownByteForByte()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        QTemporaryDir d;
        const std::string folder = raw(d.path()), file = folder + "/" + name.toStdString();
        const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        // Locals are destroyed in reverse order, so this guard removes the file before d tries to
        // delete its folder, which Qt could not do with such a name inside. It also runs when a
        // failed comparison returns early.
        const auto remove = qScopeGuard([&] { ::unlink(file.c_str()); });
        Form form(def);
        auto files = form.control<FileListBox>(rFiles);
        files.Pattern("*.*");
        files.Path(folder);
        auto* view = static_cast<QListView*>(files.impl()->widget());
        // The folder holds this one file, so row 0 is the name under test.
        QCOMPARE(view->model()->index(0, 0).data().toString(), shown);
        files.ListIndex(0);
        QCOMPARE(files.FileName(), name.toStdString());  // opened by its own bytes
    }

    void deepFolderStaysReadable()
    {
        // Thirty levels down the open folder's row would be indented past the
        // list's right edge; it must still show its name.
        QTemporaryDir d;
        std::string folder = raw(d.path());
        for (int i = 0; i < 30; ++i)
            folder += "/level" + std::to_string(i);
        // The child gives the open folder one entry, so the last row is "child" and the open
        // folder's own row is right above it.
        QVERIFY(QDir().mkpath(QString::fromStdString(folder + "/child")));
        Form form(def);
        auto dirs = form.control<DirListBox>(rDirs);
        dirs.Path(folder);
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(form.impl().window()));
        auto* view = static_cast<QListView*>(dirs.impl()->widget());
        const int rows = view->model()->rowCount();
        // With more than thirty rows the end of the list may be out of view; scrolling there
        // brings both rows examined below into the grabbed picture.
        view->scrollTo(view->model()->index(rows - 1, 0));
        const QImage shot = view->viewport()->grab().toImage();
        const QColor base = view->palette().color(QPalette::Base);
        // Ink in the left half of a row: its icon or text is in sight.
        const auto inkInLeftHalf = [&](int row) {
            // Clipping to the picture keeps pixel() within range. A row scrolled out of view gives
            // an empty rectangle, so the loops do not run and the answer is false.
            const QRect r = view->visualRect(view->model()->index(row, 0)) & shot.rect();
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x < r.left() + r.width() / 2; ++x)
                    if (QColor(shot.pixel(x, y)) != base)
                        return true;
            return false;
        };
        QCOMPARE(view->model()->index(rows - 1, 0).data().toString(), QStringLiteral("child"));
        QVERIFY(inkInLeftHalf(view->currentIndex().row()));
        QVERIFY(inkInLeftHalf(rows - 1));
    }

    void fileListHundredThousand()
    {
        // This "many" is in tmp and apart from the forty-entry one in keysTmp, so neither test
        // sees the other's files.
        const std::string folder = root + "/many";
        QVERIFY(QDir().mkpath(QString::fromStdString(folder)));
        for (int i = 0; i < 100000; ++i) {
            char name[32];
            // Six padded digits make name order equal to number order, so row 99999 must be
            // p099999.bmp. The leading slash joins the name to the folder, and the 12 characters
            // fit the buffer with room to spare.
            std::snprintf(name, sizeof name, "/p%06d.bmp", i);
            const int fd = ::open((folder + name).c_str(), O_CREAT | O_WRONLY, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        Form form(def);
        auto files = form.control<FileListBox>(rFiles);
        files.Pattern("*.bmp");
        files.Path(folder);
        QCOMPARE(files.ListCount(), 100000);
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(form.impl().window()));
        files.ListIndex(99999);
        QCOMPARE(files.FileName(), std::string("p099999.bmp"));
        auto* view = static_cast<QListView*>(files.impl()->widget());
        // With uniform sizes the view measures one row and multiplies, instead of asking for the
        // size of all hundred thousand.
        QVERIFY(view->uniformItemSizes());
        // Writing ListIndex must also scroll the entry into view; for the last row that means the
        // scroll bar is at its end.
        QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
        QVERIFY(view->children().size() < 50);  // a model, not one widget per row
    }

    void dirListChange()
    {
        Form form(def);
        auto dirs = form.control<DirListBox>(rDirs);
        std::vector<std::string> changes;
        form.bind(dirs, Event::Change, [&] { changes.push_back(dirs.Path()); });

        dirs.Path(root + "/pics");
        QCOMPARE(changes, (std::vector<std::string>{root + "/pics"}));
        // ListCount and List cover only the subfolders of the open folder, not the ancestor rows
        // that the view shows above them. List gives whole paths, sorted by name.
        QCOMPARE(dirs.ListCount(), 2);
        QCOMPARE(dirs.List(0), root + "/pics/other");
        QCOMPARE(dirs.List(1), root + "/pics/sub");

        dirs.Path(root + "/pics/");  // the same folder: no Change
        QCOMPARE(changes.size(), size_t(1));

        // A failed write must leave everything as it was: the old path still open and no Change
        // raised.
        QVERIFY_THROWS_EXCEPTION(RuntimeError, dirs.Path(root + "/no such folder"));
        QCOMPARE(dirs.Path(), root + "/pics");
        QCOMPARE(changes.size(), size_t(1));
    }

    void dirListOpensByKeyboardAndMouse()
    {
        Form form(def);
        auto dirs = form.control<DirListBox>(rDirs);
        dirs.Path(root + "/pics");
        std::vector<std::string> changes;
        form.bind(dirs, Event::Change, [&] { changes.push_back(dirs.Path()); });
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(form.impl().window()));
        auto* view = static_cast<QListView*>(dirs.impl()->widget());
        const int rows = view->model()->rowCount();
        const QString last = view->model()->index(rows - 1, 0).data().toString();
        QCOMPARE(last, QStringLiteral("sub"));

        QVERIFY(QTest::qWaitForWindowActive(form.impl().window()));
        view->setFocus();
        // Moving the current row opens nothing; Return does, and the list of changes is compared
        // only after it.
        view->setCurrentIndex(view->model()->index(rows - 1, 0));
        testsupport::press(view, Qt::Key_Return);
        QCOMPARE(changes, (std::vector<std::string>{root + "/pics/sub"}));

        // The ancestors stand above the open folder: a double-click on one opens it.
        const QModelIndex parentRow = view->model()->index(view->model()->rowCount() - 2, 0);
        // The folder "sub" has no subfolders, so once opened it is the last row itself and its
        // parent "pics" is the row before it.
        QCOMPARE(parentRow.data().toString(), QStringLiteral("pics"));
        const QPoint at = view->visualRect(parentRow).center();
        testsupport::click(view->viewport(), at);
        QCOMPARE(changes.size(), size_t(1));  // a single click only points at it
        testsupport::doubleClick(view->viewport(), at);
        QCOMPARE(changes.back(), root + "/pics");
        QCOMPARE(view->model()->index(0, 0).data().toString(), QStringLiteral("/"));
    }

    void unknownDriveIsUnavailable()
    {
        // Which drive a name or folder chooses is the lists' own (tst_listmodel);
        // here, the error a name that is none gives.
        Form form(def);
        auto drive = form.control<DriveListBox>(rDrives);
        QVERIFY(drive.ListCount() >= 1);
        // The drive chosen at the start is kept to prove, at the end, that the refused name did
        // not change it.
        const std::string designator = drive.Drive();
        QVERIFY(!designator.empty());
        try {
            drive.Drive("/no such drive [sdq9]");
            QFAIL("an unknown drive was chosen");
        } catch (const RuntimeError& e) {
            QCOMPARE(e.number(), err::DeviceUnavailable);
        }
        QCOMPARE(drive.Drive(), designator);
    }

    void driveListByKeyboardAndNewSticks()
    {
        // The lambda in the drive source captures nothing, so it can reach only static variables.
        // Being static they outlive a run, which is why both are assigned again before use.
        static std::string stick;
        stick = root + "/stick";
        QVERIFY(QDir().mkpath(QString::fromStdString(stick)));
        static bool plugged = false;
        plugged = false;
        const detail::DriveSource source{[] {
            std::vector<fs::Mount> d{{"/", "ext4", "/dev/root"}};
            if (plugged)
                d.push_back({stick, "vfat", "/dev/sdz1"});
            return d;
        }};
        // The form is given the address of source, so source is declared before it and is
        // destroyed after it.
        Form form(def, &source);
        auto drive = form.control<DriveListBox>(rDrives);
        QCOMPARE(drive.ListCount(), 1);

        // A stick plugged in meanwhile shows when the list drops down.
        plugged = true;
        auto* box = static_cast<QComboBox*>(drive.impl()->widget());
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(form.impl().window()));
        // The list was read with one mount when the form was built. Dropping it down reads the
        // mounts again, so the count goes from 1 to 2 without any call on the control.
        box->showPopup();
        QCOMPARE(drive.ListCount(), 2);
        box->hidePopup();

        // Choosing it from the keyboard is a change of drive.
        std::vector<std::string> changes;
        form.bind(drive, Event::Change, [&] { changes.push_back(drive.Drive()); });
        QVERIFY(QTest::qWaitForWindowActive(form.impl().window()));
        box->setFocus();
        testsupport::press(box, Qt::Key_Down);
        // The designator is the mount folder followed by the last part of the device's path in
        // brackets: /dev/sdz1 gives "[sdz1]".
        QCOMPARE(changes, std::vector<std::string>{stick + " [sdz1]"});
        testsupport::press(box, Qt::Key_Down);  // already the last: no change
        QCOMPARE(changes.size(), size_t(1));
    }

    void checkBoxValue()
    {
        Form form(def);
        auto chk = form.control<CheckBox>(rChk);
        int clicks = 0;
        form.bind(chk, Event::Click, [&] { ++clicks; });
        QCOMPARE(chk.Value(), 0);
        // Value is 0, 1 or 2 for off, on and grayed. A write that changes it raises one Click and
        // a write of the same value none, so the count is still 1 after the second write.
        chk.Value(2);
        QCOMPARE(chk.Value(), 2);
        QCOMPARE(clicks, 1);
        chk.Value(2);
        QCOMPARE(clicks, 1);
        auto* w = static_cast<QAbstractButton*>(chk.impl()->widget());
        w->click();  // a user's click turns a grayed box on, not to unchecked-then-grayed
        QCOMPARE(chk.Value(), 1);
        w->click();
        QCOMPARE(chk.Value(), 0);
        // One Click from the first write of 2 and one from each of the two user clicks.
        QCOMPARE(clicks, 3);
        QVERIFY_THROWS_EXCEPTION(RuntimeError, chk.Value(3));
    }

    void optionButtonsAreOneGroup()
    {
        Form form(def);
        auto opts = form.array<OptionButton>("Opt");
        QCOMPARE(opts.Count(), 2);
        // Item goes by the member's Index and not by its place in the table, where Opt 1 comes
        // first. Member 0 starts on because its row ends in the extra 1.
        QVERIFY(opts.Item(0).Value());
        QVERIFY(!opts.Item(1).Value());
        std::vector<int> clicks;
        // The index is copied into each handler, since the loop variable is gone by the time a
        // Click arrives; only the vector is held by reference.
        for (const auto& o : opts.members())
            form.bind(o, Event::Click, [&clicks, i = o.Index()] { clicks.push_back(i); });
        opts.Item(1).Value(true);
        QVERIFY(!opts.Item(0).Value());
        // Only the button that turns on raises Click. Member 0 was turned off by the same write
        // and stays silent, or the list would have a second entry.
        QCOMPARE(clicks, std::vector<int>{1});
        static_cast<QAbstractButton*>(opts.Item(0).impl()->widget())->click();
        QVERIFY(opts.Item(0).Value());
        QVERIFY(!opts.Item(1).Value());
        QCOMPARE(clicks, (std::vector<int>{1, 0}));
        try {
            opts.Item(2);
            QFAIL("no member 2");
        } catch (const RuntimeError& e) {
            QCOMPARE(e.number(), err::NoSuchArrayElement);
        }
    }

    void frameHidesItsMembersKeepingState()
    {
        Form form(def);
        // The form must be shown first: isVisible is false for each widget of a window that is not
        // on screen, and the last visibility check could not pass.
        form.Show();
        auto box = form.control<Frame>(rBox);
        auto chk = form.control<CheckBox>(rChk);
        chk.Value(1);
        box.Visible(false);
        QVERIFY(!chk.impl()->widget()->isVisible());
        QCOMPARE(chk.Value(), 1);
        box.Visible(true);
        QVERIFY(chk.impl()->widget()->isVisible());
        QCOMPARE(chk.Value(), 1);
    }

    void comboBox()
    {
        Form form(def);
        auto combo = form.control<ComboBox>(rCombo);
        int clicks = 0;
        form.bind(combo, Event::Click, [&] { ++clicks; });
        combo.AddItem("one");
        combo.AddItem("three");
        combo.AddItem("two", 1);
        // The item "two" was inserted at index 1, before "three", so the order is one, two, three.
        // Without an index an item goes to the end.
        QCOMPARE(combo.ListCount(), 3);
        QCOMPARE(combo.List(1), std::string("two"));
        QCOMPARE(combo.List(-1), std::string());
        QCOMPARE(combo.ListIndex(), -1);
        QCOMPARE(combo.Text(), std::string("Pick"));
        // Adding items selects nothing, so the text is still the "Pick" of the table and no Click
        // has been raised.
        QCOMPARE(clicks, 0);
        combo.ListIndex(2);
        QCOMPARE(clicks, 1);
        QCOMPARE(combo.Text(), std::string("three"));
        QVERIFY_THROWS_EXCEPTION(RuntimeError, combo.AddItem("x", 9));
    }

    void imageStretchesToItsRectangle()
    {
        Form form(def);
        auto pic = form.control<Image>(rPic);
        QVERIFY(pic.Stretch());
        QTemporaryDir d;
        // A tall picture: red top half, blue bottom half.
        QImage tall(10, 400, QImage::Format_RGB32);
        tall.fill(Qt::red);
        // Rows 200 to 399 of 400 turn blue, so after shrinking to 200 pixels high the border lies
        // at y = 100.
        for (int y = 200; y < 400; ++y)
            for (int x = 0; x < 10; ++x)
                tall.setPixel(x, y, qRgb(0, 0, 255));
        QVERIFY(tall.save(d.filePath("tall.png")));
        pic.Picture(LoadPicture(raw(d.filePath("tall.png"))));
        // The picture is drawn after the write returns, so the widget may be looked at only once
        // it has settled.
        QVERIFY(testsupport::settles(pic));
        QWidget* w = pic.impl()->widget();
        QCOMPARE(w->size(), QSize(100, 200));
        const QImage shown = w->grab().toImage();
        QCOMPARE(shown.size(), QSize(100, 200));
        QCOMPARE(QColor(shown.pixel(1, 1)), QColor(Qt::red));
        // The samples lie near the corners and on both sides of the border, at 98 and 101 rather
        // than 99 and 100, where scaling may mix the colours. A picture that kept its proportions
        // would leave the sides unfilled and fail here.
        QCOMPARE(QColor(shown.pixel(98, 98)), QColor(Qt::red));
        QCOMPARE(QColor(shown.pixel(1, 101)), QColor(Qt::blue));
        QCOMPARE(QColor(shown.pixel(98, 198)), QColor(Qt::blue));
        // Width is that of the picture itself, 10, and not the 100 pixels it is stretched to.
        QCOMPARE(pic.Picture().Width(), 10);

        pic.Picture(StdPicture());  // an empty picture clears the area
        QVERIFY(pic.Picture().empty());
    }
};

// Slots run in the order they are declared, with initTestCase first and cleanupTestCase last, and
// a test with a _data partner runs once for each row.
QTEST_MAIN(TestControls)
#include "tst_controls.moc"
