// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "listmodel.h"
#include "tests/support/files.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using runtime::detail::DriveFolderFileLists;
using runtime::detail::DriveSource;
using runtime::detail::ListFailure;

namespace {

// Each case is a tree on disk under a fresh folder "~", the drives besides the
// root ("~/stick" and the like, devices d1, d2, ...), a start folder, then a
// script of intents, one a line: what the user asks of the lists, or a change
// on disk between two of them.
//   open TEXT      open a folder, or a drive as the list names it
//   row LABEL      the user chooses that row of the folder list
//   choose TEXT    choose the drive TEXT names (a designator, or a folder on it)
//   pick N         the user picks row N of the drive list
//   refresh        the drive list looks at the drives again
//   files TEXT     the file list shows that folder
//   pattern P      the file list's pattern
//   select N       the user selects file N
//   plug POINT     a drive at POINT appears;  unplug POINT  it goes
//   rm PATH | lock PATH | mkdir PATH | touch PATH   changes on disk
// In the tree, "dir/" is a folder, "!dir/" makes it unreadable before the lists start.
// Each intent that answers (open, row, choose, pick) adds "yes" or "no" to the
// outcomes, each refusal "drive|folder NAME: ERRNO"; the state at the end is
// summed up on one line.
struct Disk {
    // Declared before root, which is initialised from its path. Its destructor removes the whole
    // tree when the case ends.
    QTemporaryDir tmp;
    std::string root = testsupport::raw(tmp.path());
    // Shared, not copied, between this Disk and the functions source() hands out, so a drive
    // plugged or unplugged after the lists were built is seen the next time they ask.
    std::shared_ptr<std::vector<fs::Mount>> drives = std::make_shared<std::vector<fs::Mount>>();

    // Puts the real folder in place of "~". Text without a "~", such as "/ [root]", "*.gif" or a
    // row label, comes back unchanged, which lets run() pass every argument through here.
    std::string path(const QString& text) const
    {
        return QString(text).replace("~", QString::fromStdString(root)).toStdString();
    }
    // The way back from path(): expected texts can say "~" although the temporary folder has
    // another name on each run.
    QString shown(const std::string& text) const
    {
        return QString::fromStdString(text).replace(QString::fromStdString(root), "~");
    }

    // The device number is the length of the list before the new entry goes in. With the root
    // already at index 0, the first plugged drive becomes /dev/d1, the name the cases expect as
    // "[d1]".
    void plug(const QString& point)
    {
        drives->push_back({path(point), "vfat", "/dev/d" + std::to_string(drives->size())});
    }
    void unplug(const QString& point)
    {
        std::erase_if(*drives, [&](const fs::Mount& m) { return m.point == path(point); });
    }
    // The lambda holds its own reference to the shared vector and returns a copy of its present
    // content at each call.
    DriveSource source() const
    {
        return {[d = drives] { return *d; }};
    }
};

// An errno outside these three comes out as its number, so an unexpected failure can still be read
// in the comparison.
QString errnoName(int errnum)
{
    switch (errnum) {
    case ENOENT: return "ENOENT";
    case EACCES: return "EACCES";
    case ENOTDIR: return "ENOTDIR";
    default: return QString::number(errnum);
    }
}

QString joined(const std::vector<std::string>& names, const Disk& disk)
{
    QStringList out;
    for (const std::string& n : names)
        out << disk.shown(n);
    return out.join(',');
}

// The call with six strings fills %1 to %6 in one pass, and %7 is left for the number. Asking for
// files() here does not make the list read its folder: the first case in folders_data() expects no
// files although the folder has some.
QString summary(const DriveFolderFileLists& lists, const Disk& disk)
{
    return QStringLiteral("drive=%1 folder=%2 subs=%3 files=%4:%5 pattern=%6 selected=%7")
        .arg(disk.shown(lists.drive()), disk.shown(lists.folder()), joined(lists.subfolders(), disk),
             disk.shown(lists.fileFolder()), joined(lists.files(), disk), QString::fromStdString(lists.pattern()))
        .arg(lists.selectedFile());
}

// Searches the rows the lists hold now, not the disk, so a folder removed since they were read is
// still found. The first match wins; -1 means no row has that label.
int rowLabelled(const DriveFolderFileLists& lists, const std::string& label)
{
    const auto& rows = lists.folderRows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].label == label)
            return int(i);
    return -1;
}

// True when a case takes read permission away, either in its tree or in its script. Such a case
// proves nothing when run as root, so runCase() skips it then.
bool locks(const QStringList& tree, const QStringList& script)
{
    return std::any_of(tree.begin(), tree.end(), [](const QString& s) { return s.startsWith('!'); })
        || std::any_of(script.begin(), script.end(), [](const QString& s) { return s.startsWith("lock "); });
}

}

// Most cases are table rows: folders, drives and files each fill the same columns, and runCase()
// builds the disk, constructs the lists, plays the script through run(), then compares the
// outcomes and the final state. Only the test of the view callbacks drives the lists directly.
class TestListModel : public QObject {
    Q_OBJECT

    // Runs one intent; what it answers goes to `outcomes`.
    void run(DriveFolderFileLists& lists, Disk& disk, const QString& line, QStringList& outcomes)
    {
        // Only the first space splits the line, so "open ~/stick [d1]" gives the verb "open" and
        // the argument "~/stick [d1]" whole. A bare "refresh" gives an empty argument.
        const QString verb = line.section(' ', 0, 0);
        const QString arg = line.section(' ', 1);
        const std::string target = disk.path(arg);
        const auto answer = [&](bool yes) { outcomes << (yes ? "yes" : "no"); };
        // A refusal is an outcome like any other, and the script goes on after it. The exception
        // leaves before answer() is entered, so a refused intent adds its failure text and no
        // "yes" or "no".
        try {
            if (verb == "open")
                answer(lists.open(target));
            else if (verb == "row")
                answer(lists.openFolderRow(rowLabelled(lists, target)));
            else if (verb == "choose")
                answer(lists.chooseDrive(target));
            else if (verb == "pick")
                answer(lists.pickDrive(arg.toInt()));
            else if (verb == "refresh")
                lists.refreshDrives();
            else if (verb == "files")
                lists.listFiles(target);
            else if (verb == "pattern")
                lists.setPattern(target);
            else if (verb == "select")
                lists.selectFile(arg.toInt());
            else if (verb == "plug")
                disk.plug(arg);
            else if (verb == "unplug")
                disk.unplug(arg);
            else if (verb == "rm")
                QVERIFY(QDir(QString::fromStdString(target)).removeRecursively());
            else if (verb == "lock")
                QCOMPARE(::chmod(target.c_str(), 0311), 0);
            else if (verb == "mkdir")
                QVERIFY(QDir().mkpath(QString::fromStdString(target)));
            else if (verb == "touch")
                testsupport::writeFile(target, "x");
            else
                QFAIL(qPrintable("no such intent: " + line));
        } catch (const ListFailure& f) {
            outcomes << QStringLiteral("%1 %2: %3")
                            .arg(f.of() == ListFailure::Of::Drive ? "drive" : "folder", disk.shown(f.name()),
                                 errnoName(f.errnum()));
        }
    }

    // The order matters: tree, permissions and drives must be in place before the lists are
    // constructed, because the start folder's rows are read then.
    void runCase()
    {
        QFETCH(QStringList, tree);
        QFETCH(QStringList, drives);
        QFETCH(QString, start);
        QFETCH(QStringList, script);
        QFETCH(QStringList, outcomes);
        QFETCH(QString, state);
        if (locks(tree, script) && ::geteuid() == 0)
            QSKIP("root lists every folder whatever its permissions");
        Disk disk;
        QVERIFY(disk.tmp.isValid());
        std::vector<std::string> locked;
        // Declared after disk, so it runs before the temporary folder is removed, and on every
        // early return too. It holds locked by reference and so covers paths added later; a chmod
        // on a path that has since gone fails without effect.
        const auto unlock = qScopeGuard([&] {
            for (const std::string& p : locked)
                ::chmod(p.c_str(), 0755);
        });
        // Entries are taken in order. "!dir/" changes permissions but creates nothing, so the
        // folder must come from an earlier entry, as "locked/inner/" does for "!locked/". A plain
        // file gets its parent folders first.
        for (const QString& entry : tree) {
            if (entry.startsWith('!')) {
                locked.push_back(disk.path("~/" + entry.mid(1)));
                // 0311 takes the read bit away and keeps search: the folder cannot be listed, yet
                // paths below it can still be reached.
                QCOMPARE(::chmod(locked.back().c_str(), 0311), 0);
            } else if (entry.endsWith('/'))
                QVERIFY(QDir().mkpath(QString::fromStdString(disk.path("~/" + entry))));
            else if (QDir().mkpath(QFileInfo(QString::fromStdString(disk.path("~/" + entry))).path()))
                testsupport::writeFile(disk.path("~/" + entry), "x");
        }
        // Goes in before the plugged drives, which count their device numbers from it.
        disk.drives->push_back({"/", "ext4", "/dev/root"});
        for (const QString& point : drives)
            disk.plug(point);
        // Noted before the script starts, so the permissions come back even if the script stops
        // half way. For a folder not locked by then, the guard merely sets 0755.
        for (const QString& line : script)
            if (line.startsWith("lock "))
                locked.push_back(disk.path(line.section(' ', 1)));

        DriveFolderFileLists lists(disk.source(), disk.path(start));
        QStringList got;
        for (const QString& line : script) {
            run(lists, disk, line, got);
            // A failed QVERIFY or QCOMPARE inside run() returns from run() only; without this
            // check the rest of the script would play on a disk in the wrong state.
            if (QTest::currentTestFailed())
                return;
        }
        QCOMPARE(got, outcomes);
        QCOMPARE(summary(lists, disk), state);
    }

    // The names and types must match the QFETCH lines in runCase(), and each row streams its
    // values in this order.
    static void columns()
    {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QStringList>("drives");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("outcomes");
        QTest::addColumn<QString>("state");
    }

private slots:
    void folders_data()
    {
        columns();
        const QStringList pics = {"pics/sub/", "pics/other/", "pics/a.bmp", "pics/b.gif", "pics/.hidden.bmp"};
        // "files=~/pics:" ends without names although a.bmp and b.gif are there: nothing has asked
        // for the files yet.
        QTest::newRow("start: its subfolders, its files unread until needed")
            << pics << QStringList{} << "~/pics" << QStringList{} << QStringList{}
            << "drive=/ [root] folder=~/pics subs=other,sub files=~/pics: pattern=*.* selected=-1";
        QTest::newRow("a start folder that cannot be read still shows, without rows below it")
            << QStringList{"locked/inner/", "!locked/"} << QStringList{} << "~/locked" << QStringList{"open ~/locked"}
            << QStringList{"folder ~/locked: EACCES"}
            << "drive=/ [root] folder=~/locked subs= files=~/locked: pattern=*.* selected=-1";
        // The second spelling resolves to the folder already open, hence "no". The file list stays
        // at "~", since opening a folder does not move it.
        QTest::newRow("open a subfolder, then the same one by another spelling")
            << pics << QStringList{} << "~" << QStringList{"open ~/pics/sub", "open ~/pics/sub/../sub/"}
            << QStringList{"yes", "no"} << "drive=/ [root] folder=~/pics/sub subs= files=~: pattern=*.* selected=-1";
        QTest::newRow("a folder that is not there: nothing moves")
            << pics << QStringList{} << "~/pics" << QStringList{"open ~/nowhere"}
            << QStringList{"folder ~/nowhere: ENOENT"}
            << "drive=/ [root] folder=~/pics subs=other,sub files=~/pics: pattern=*.* selected=-1";
        // The row is still in the list, but opening it fails. The refusal also makes the list read
        // ~/pics again, which leaves "other" alone.
        QTest::newRow("a chosen row removed meanwhile: the open folder as it is now")
            << pics << QStringList{} << "~/pics" << QStringList{"rm ~/pics/sub", "row sub"}
            << QStringList{"folder ~/pics/sub: ENOENT"}
            << "drive=/ [root] folder=~/pics subs=other files=~/pics: pattern=*.* selected=-1";
        // Here ~/pics cannot be read again either, so the rows from the last good reading remain,
        // "sub" included.
        QTest::newRow("a chosen row when the open folder has gone too: its rows stay")
            << pics << QStringList{} << "~/pics" << QStringList{"rm ~/pics", "row sub"}
            << QStringList{"folder ~/pics/sub: ENOENT"}
            << "drive=/ [root] folder=~/pics subs=other,sub files=~/pics: pattern=*.* selected=-1";
        QTest::newRow("an ancestor's row opens it")
            << pics << QStringList{} << "~/pics/sub" << QStringList{"row pics"} << QStringList{"yes"}
            << "drive=/ [root] folder=~/pics subs=other,sub files=~/pics/sub: pattern=*.* selected=-1";
    }
    void folders() { runCase(); }

    void drives_data()
    {
        columns();
        // The stick is an ordinary folder in the same tree; only its entry in the drive list makes
        // it a drive. In these cases open moves the folder and leaves the chosen drive alone,
        // while choose and pick do the reverse.
        const QStringList tree = {"pics/", "stick/deep/er/", "stick/top.bmp"};
        const QString onStick = "drive=~/stick [d1] folder=";
        QTest::newRow("a drive opens at its top the first time")
            << tree << QStringList{"~/stick"} << "~/pics" << QStringList{"open ~/stick [d1]"} << QStringList{"yes"}
            << "drive=/ [root] folder=~/stick subs=deep files=~/pics: pattern=*.* selected=-1";
        // Each drive keeps its own last folder. ~/stick/deep/er lies below "/" as well but counts
        // for the stick only, so opening the root drive at the end goes back to ~/pics.
        QTest::newRow("and at the folder last open on it after that")
            << tree << QStringList{"~/stick"} << "~/pics"
            << QStringList{"open ~/stick/deep/er", "open ~/pics", "open ~/stick [d1]", "open / [root]"}
            << QStringList{"yes", "yes", "yes", "yes"}
            << "drive=/ [root] folder=~/pics subs= files=~/pics: pattern=*.* selected=-1";
        // Both deep/er and deep are gone, so the search climbs two steps to ~/stick, now without
        // subfolders.
        QTest::newRow("its folder removed: the nearest above that lists, the top here")
            << tree << QStringList{"~/stick"} << "~/pics"
            << QStringList{"open ~/stick/deep/er", "open ~/pics", "rm ~/stick/deep", "open ~/stick [d1]"}
            << QStringList{"yes", "yes", "yes"}
            << "drive=/ [root] folder=~/stick subs= files=~/pics: pattern=*.* selected=-1";
        // The folder er can no longer be listed, but its parent can, and still shows it as a row.
        QTest::newRow("its folder made unreadable: the one above")
            << tree << QStringList{"~/stick"} << "~/pics"
            << QStringList{"open ~/stick/deep/er", "open ~/pics", "lock ~/stick/deep/er", "open ~/stick [d1]"}
            << QStringList{"yes", "yes", "yes"}
            << "drive=/ [root] folder=~/stick/deep subs=er files=~/pics: pattern=*.* selected=-1";
        // The climb ends at the drive's own top and does not go on into the root drive. The
        // refusal therefore names the drive, not the remembered folder.
        QTest::newRow("only a drive whose top cannot be read is not ready; nothing moves")
            << tree << QStringList{"~/stick"} << "~/pics"
            << QStringList{"open ~/stick/deep", "open ~/pics", "rm ~/stick", "open ~/stick [d1]"}
            << QStringList{"yes", "yes", "drive ~/stick [d1]: ENOENT"}
            << "drive=/ [root] folder=~/pics subs= files=~/pics: pattern=*.* selected=-1";
        // An unknown name answers "no" without a failure, and the stick chosen before it stays.
        QTest::newRow("chosen by its name or by any folder on it; a name that is none is refused")
            << tree << QStringList{"~/stick"} << "~/pics"
            << QStringList{"choose ~/stick/deep", "choose / [root]", "choose ~/stick [d1]", "choose ~/nowhere",
                           "choose /nowhere [sdq9]"}
            << QStringList{"yes", "yes", "yes", "no", "no"}
            << onStick + "~/pics subs= files=~/pics: pattern=*.* selected=-1";
        // Root is chosen at the start, so pick 0 is no change. Pick 1 moves to the stick and its
        // repeat does not; choosing ~/pics goes back to root, which makes the last pick 1 a change
        // again.
        QTest::newRow("a pick is a change only when it is another drive than the last chosen")
            << tree << QStringList{"~/stick"} << "~/pics"
            << QStringList{"pick 0", "pick 1", "pick 1", "choose ~/pics", "pick 1"}
            << QStringList{"no", "yes", "no", "yes", "yes"}
            << onStick + "~/pics subs= files=~/pics: pattern=*.* selected=-1";
        // The first choose comes before the refresh, while the lists still hold the old drives,
        // and so answers "no".
        QTest::newRow("a drive plugged in shows on refresh; the chosen one stays")
            << tree << QStringList{} << "~/pics"
            << QStringList{"plug ~/stick", "choose ~/stick [d1]", "refresh", "choose ~/stick [d1]"}
            << QStringList{"no", "yes"} << onStick + "~/pics subs= files=~/pics: pattern=*.* selected=-1";
        // After the refresh the list shows the root drive, but it does not count as chosen: pick 0
        // answers "yes", where the same pick on a fresh list answers "no".
        QTest::newRow("the chosen drive gone on refresh: the first, still to be picked again")
            << tree << QStringList{"~/stick"} << "~/pics"
            << QStringList{"choose ~/stick", "unplug ~/stick", "refresh", "pick 0"} << QStringList{"yes", "yes"}
            << "drive=/ [root] folder=~/pics subs= files=~/pics: pattern=*.* selected=-1";
    }
    void drives() { runCase(); }

    void files_data()
    {
        columns();
        const QStringList tree
            = {"pics/a.bmp", "pics/b.gif", "pics/c.BMP", "pics/notes.txt", "pics/sub/e.bmp", "pics/.h.bmp"};
        // Setting the pattern is what makes the list read its folder. Matching ignores case, so
        // c.BMP is in; notes.txt matches neither part, and the hidden .h.bmp is left out.
        QTest::newRow("read on first need, under the pattern of the time")
            << tree << QStringList{} << "~/pics" << QStringList{"pattern *.bmp;*.gif"} << QStringList{}
            << "drive=/ [root] folder=~/pics subs=sub files=~/pics:a.bmp,b.gif,c.BMP pattern=*.bmp;*.gif selected=-1";
        // Under *.gif, file 0 is b.gif. The next folder holds only e.bmp, which the kept pattern
        // shuts out, so there are no rows and nothing is selected.
        QTest::newRow("another folder keeps the pattern; the selection goes")
            << tree << QStringList{} << "~"
            << QStringList{"files ~/pics", "pattern *.gif", "select 0", "files ~/pics/sub/"} << QStringList{}
            << "drive=/ [root] folder=~ subs=pics files=~/pics/sub: pattern=*.gif selected=-1";
        QTest::newRow("a folder that will not list keeps the old folder, rows and selection")
            << tree << QStringList{} << "~" << QStringList{"files ~/pics", "select 1", "files ~/nowhere"}
            << QStringList{"folder ~/nowhere: ENOENT"}
            << "drive=/ [root] folder=~ subs=pics files=~/pics:a.bmp,b.gif,c.BMP,notes.txt pattern=*.* selected=1";
        // The refusal comes after the new pattern is taken: *.gif stays, while the old rows and
        // the selection are dropped.
        QTest::newRow("a pattern on a folder that went away holds, with no rows")
            << tree << QStringList{} << "~" << QStringList{"files ~/pics", "select 0", "rm ~/pics", "pattern *.gif"}
            << QStringList{"folder ~/pics: ENOENT"}
            << "drive=/ [root] folder=~ subs=pics files=~/pics: pattern=*.gif selected=-1";
        // The four files are rows 0 to 3, so 4 is the first index past the end.
        QTest::newRow("a selection beyond the rows is none")
            << tree << QStringList{} << "~" << QStringList{"files ~/pics", "select 4"} << QStringList{}
            << "drive=/ [root] folder=~ subs=pics files=~/pics:a.bmp,b.gif,c.BMP,notes.txt pattern=*.* selected=-1";
    }
    void files() { runCase(); }

    void viewsHearOfEachChange()
    {
        // A view that missed a change would draw rows that are no longer there.
        Disk disk;
        QVERIFY(QDir().mkpath(QString::fromStdString(disk.root + "/pics/sub")));
        disk.drives->push_back({"/", "ext4", "/dev/root"});
        DriveFolderFileLists lists(disk.source(), disk.root);
        int drives = 0, folders = 0, files = 0;
        // Set after construction, so the first reading of the start folder is not counted. The
        // order is drives, folders, files.
        lists.views() = {[&] { ++drives; }, [&] { ++folders; }, [&] { ++files; }};
        lists.open(disk.root + "/pics");
        QCOMPARE(folders, 1);
        lists.listFiles(disk.root + "/pics");
        lists.setPattern("*.gif");
        // One call for the new folder and one for the new pattern.
        QCOMPARE(files, 2);
        QVERIFY_THROWS_EXCEPTION(ListFailure, lists.listFiles(disk.root + "/nowhere"));
        // The refused folder changed nothing, so the file view is not called.
        QCOMPARE(files, 2);
        lists.refreshDrives();
        // A refresh tells the view even though the drives are the same as before.
        QCOMPARE(drives, 1);
        QVERIFY(QDir(QString::fromStdString(disk.root + "/pics/sub")).removeRecursively());
        // Subfolders come after the ancestors in the rows, and sub is the only one, so the last
        // row is the folder just removed.
        QVERIFY_THROWS_EXCEPTION(ListFailure, lists.openFolderRow(int(lists.folderRows().size()) - 1));
        // The open was refused, but the rows were read again without sub, and the folder view must
        // hear of that.
        QCOMPARE(folders, 2);
        QCOMPARE(lists.subfolders().size(), size_t(0));
    }
};

QTEST_MAIN(TestListModel)
#include "tst_listmodel.moc"
