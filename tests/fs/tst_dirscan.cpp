// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "fs/dirscan.h"
#include "fs/error.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace fs;

namespace {

// The functions under test take paths as raw bytes, so each QString path passes through Qt's file
// name encoding first.
std::string nativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// '/' can be in no name, so joining with it keeps every list distinct and readable on failure.
QByteArray joined(const std::vector<std::string>& names)
{
    // An empty list gives an empty result, which is how the data rows spell "nothing listed": they
    // expect QByteArray().
    QByteArray out;
    for (const std::string& name : names) {
        if (!out.isEmpty())
            out += '/';
        out += QByteArray(name.data(), qsizetype(name.size()));
    }
    return out;
}

// Working relative to an open folder with plain byte names lets the fixture hold names Qt could
// not write, such as one with a lone 0xE9 byte. Without O_EXCL an existing file is opened and
// counts as success.
bool touch(int dirFd, const char* name)
{
    const int fd = ::openat(dirFd, name, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    return fd >= 0 && ::close(fd) == 0;
}

// Puts the process back in the folder it was in when the guard was made. It holds a descriptor,
// not a path, so the way back needs no path lookup. If the folder could not be opened, fd_ is -1
// and the destructor does nothing.
class CwdGuard {
public:
    CwdGuard() : fd_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~CwdGuard()
    {
        if (fd_ >= 0) {
            [[maybe_unused]] const int rc = ::fchdir(fd_);
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor a second time, so the guard can be neither copied nor
    // assigned.
    CwdGuard(const CwdGuard&) = delete;
    CwdGuard& operator=(const CwdGuard&) = delete;

private:
    int fd_;
};

}

// Qt Test calls each test slot once for every row its _data slot adds. The listing tests share one
// read-only fixture made in initTestCase; tests that remove, lock or fill folders make temporary
// folders of their own, so the shared listing stays as the rows expect it.
class TestDirScan : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void matchesPattern_data();
    void matchesPattern();
    void nameLess_data();
    void nameLess();

    void listFiles_data();
    void listFiles();
    void listSubfolders();
    void listingErrors_data();
    void listingErrors();
    void hundredThousandFiles();

    void childPath_data();
    void childPath();
    void normalFolder_data();
    void normalFolder();
    void normalFolderOfRelativePath_data();
    void normalFolderOfRelativePath();
    void startFolder_data();
    void startFolder();

private:
    QTemporaryDir fixture_;
    std::string fixturePath_;
};

void TestDirScan::initTestCase()
{
    QVERIFY(fixture_.isValid());
    fixturePath_ = nativePath(fixture_.path());
    const int d = ::open(fixturePath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(d >= 0);

    // Each name stands for one case: mixed case for sorting and matching, a leading dash, a blank,
    // a line break, a byte that is not UTF-8, and a leading dot. Adding a name here changes what
    // the listFiles rows must expect.
    for (const char* name : {"a.bmp", "B.GIF", "c.txt", "Zebra.Bmp", "-dash.bmp", "with space.bmp", "new\nline.gif",
                             "caf\xe9.bmp", ".hidden.bmp"})
        QVERIFY2(touch(d, name), name);
    // A FIFO is expected among the files. Opening one for reading would block while nobody writes,
    // so a lister that opened its entries would hang here.
    QCOMPARE(::mkfifoat(d, "pipe.bmp", 0644), 0);
    // A folder whose name matches a picture wildcard: it must be missing from listFiles and
    // present in listSubfolders.
    QCOMPARE(::mkdirat(d, "x.bmp", 0755), 0);
    QCOMPARE(::mkdirat(d, "Sub", 0755), 0);
    QCOMPARE(::mkdirat(d, ".hiddendir", 0755), 0);
    QCOMPARE(::symlinkat("a.bmp", d, "link.bmp"), 0);
    // Neither this link nor the next leads to anything: following the first gives ENOENT, and the
    // second points to itself and gives ELOOP. Both are still expected as files, so a failed
    // lookup of the target must not drop the name.
    QCOMPARE(::symlinkat("missing.gif", d, "dangling.gif"), 0);
    QCOMPARE(::symlinkat("loop.bmp", d, "loop.bmp"), 0);
    // Links to folders count as folders. This one belongs in listSubfolders and not in listFiles;
    // the hidden one below belongs in neither.
    QCOMPARE(::symlinkat("x.bmp", d, "dirlink.bmp"), 0);
    QCOMPARE(::symlinkat("Sub", d, ".hiddenlink"), 0);
    ::close(d);
}

void TestDirScan::cleanupTestCase()
{
    // Qt cannot name a non-UTF-8 file in a UTF-8 locale, so QTemporaryDir would leave it behind.
    ::unlink((fixturePath_ + "/caf\xe9.bmp").c_str());
}

void TestDirScan::matchesPattern_data()
{
    // Columns are QByteArray rather than QString so that rows can carry bytes that are not valid
    // UTF-8 unchanged.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<bool>("expected");

    QTest::newRow("upper-case name, lower-case wildcard") << QByteArray("A.BMP") << QByteArray("*.bmp") << true;
    QTest::newRow("mixed-case wildcard") << QByteArray("photo.gif") << QByteArray("*.GiF") << true;
    QTest::newRow("second wildcard matches") << QByteArray("x.Gif") << QByteArray("*.bmp;*.gif") << true;
    QTest::newRow("no wildcard matches") << QByteArray("x.png") << QByteArray("*.bmp;*.gif") << false;
    QTest::newRow("extension must end the name") << QByteArray("a.bmpx") << QByteArray("*.bmp") << false;
    QTest::newRow("literal must cover the whole name") << QByteArray("xa.bmp") << QByteArray("a.bmp") << false;
    // The pattern *.* stands for every name, so its dot is not a literal one here: README has none
    // and still matches.
    QTest::newRow("star dot star, name without dot") << QByteArray("README") << QByteArray("*.*") << true;
    QTest::newRow("star dot star after another wildcard") << QByteArray("README") << QByteArray("*.bmp;*.*") << true;
    QTest::newRow("lone star") << QByteArray("anything") << QByteArray("*") << true;
    QTest::newRow("star matches an empty run") << QByteArray("a.bmp") << QByteArray("a*.bmp") << true;
    QTest::newRow("star spans dots") << QByteArray("a.b.c") << QByteArray("*.c") << true;
    QTest::newRow("question mark, one character") << QByteArray("a1.bmp") << QByteArray("a?.bmp") << true;
    QTest::newRow("question mark, not two") << QByteArray("a12.bmp") << QByteArray("a?.bmp") << false;
    QTest::newRow("question mark, not zero") << QByteArray("a.bmp") << QByteArray("a?.bmp") << false;
    QTest::newRow("question mark takes a whole UTF-8 character")
        << QByteArray("caf\xc3\xa9.bmp") << QByteArray("caf?.bmp") << true;
    // 0xE9 would begin a three-byte UTF-8 character, but a dot follows instead of a continuation
    // byte. The question mark must then take that one byte alone and leave the dot for the
    // literal.
    QTest::newRow("question mark takes a non-UTF-8 byte")
        << QByteArray("caf\xe9.bmp") << QByteArray("caf?.bmp") << true;
    // The name has three bytes before the dot but one character, and the two question marks need
    // two characters. A matcher that counted bytes would wrongly say yes.
    QTest::newRow("three-byte character is one, not two")
        << QByteArray("\xe2\x82\xac.bmp") << QByteArray("*??.bmp") << false;
    QTest::newRow("several stars in order")
        << QByteArray("holiday-2024-beach.jpg") << QByteArray("*day*beach*.JPG") << true;
    QTest::newRow("several stars out of order")
        << QByteArray("beach-holiday.jpg") << QByteArray("*day*beach*") << false;
    // The star first takes nothing, "ab" matches, then 'c' meets 'd' and fails. The matcher has to
    // return to the star and let it take "abc" before "abd" fits.
    QTest::newRow("star must back up past a false start") << QByteArray("abcabd") << QByteArray("*abd") << true;
    QTest::newRow("empty parts are skipped") << QByteArray("a.gif") << QByteArray(";;*.gif;") << true;
    QTest::newRow("empty pattern matches nothing") << QByteArray("a.gif") << QByteArray("") << false;
    QTest::newRow("only separators match nothing") << QByteArray("a.gif") << QByteArray(";;") << false;
    // Unless the blanks are trimmed, the second wildcard would ask for a name that starts and ends
    // with a blank.
    QTest::newRow("blanks around a wildcard") << QByteArray("a.gif") << QByteArray("*.bmp; *.gif ") << true;
    // The two names are the capital and small form of the same accented letter, 0xC3 0x89 and 0xC3
    // 0xA9. They stay different because only A to Z are folded.
    QTest::newRow("case folding is ASCII only") << QByteArray("\xc3\x89.bmp") << QByteArray("\xc3\xa9.bmp") << false;
    // A recursive matcher takes exponential time on these; an iterative one is instant.
    QTest::newRow("backtracking, no match") << QByteArray(300, 'a') + 'b' << QByteArray("*a*a*a*a*a*a*a*a*c") << false;
    QTest::newRow("backtracking, match") << QByteArray(300, 'a') + 'b' << QByteArray("*a*a*a*a*a*a*a*a*b") << true;
}

void TestDirScan::matchesPattern()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, pattern);
    QFETCH(bool, expected);
    QCOMPARE(fs::matchesPattern(name.toStdString(), pattern.toStdString()), expected);
}

void TestDirScan::nameLess_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");

    // In every row the first name must sort before the second. Plain byte order would fail this
    // one, since 'B' is 66 and 'a' is 97.
    QTest::newRow("case ignored before bytes") << QByteArray("apple") << QByteArray("Banana");
    // With case ignored the two are equal, so the bytes decide: 'A' is 65 and 'a' is 97. Without
    // such a tie-break the order of these names in a list would be left open.
    QTest::newRow("upper case first on a tie") << QByteArray("Apple") << QByteArray("apple");
    QTest::newRow("shorter prefix first") << QByteArray("pic") << QByteArray("PIC1");
    // Catches a comparison of plain char where char is signed: 0xE9 would then be -23 and sort
    // before 'z'.
    QTest::newRow("bytes above 127 after ASCII") << QByteArray("zebra") << QByteArray("\xe9t\xe9");
    QTest::newRow("tie broken beyond the first bytes") << QByteArray("longname-A.bmp") << QByteArray("longname-a.bmp");
}

void TestDirScan::nameLess()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    // Checks the pair both ways and a name against itself. A sort needs a strict order: if a name
    // were less than itself, or two names each less than the other, std::sort would have undefined
    // behaviour.
    QVERIFY(fs::nameLess(first.toStdString(), second.toStdString()));
    QVERIFY(!fs::nameLess(second.toStdString(), first.toStdString()));
    QVERIFY(!fs::nameLess(first.toStdString(), first.toStdString()));
}

void TestDirScan::listFiles_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArray>("expected");

    // The expected text is in the form joined() builds, so it checks the order as well as the
    // names. Case is ignored, which puts B.GIF between a.bmp and the names in c, and Zebra.Bmp
    // last.
    QTest::newRow("pictures: files, FIFO, links to files, broken and looping links")
        << QByteArray("*.bmp;*.gif")
        << QByteArray("-dash.bmp/a.bmp/B.GIF/caf\xe9.bmp/dangling.gif/link.bmp/loop.bmp/"
                      "new\nline.gif/pipe.bmp/with space.bmp/Zebra.Bmp");
    QTest::newRow("everything but folders and hidden names")
        << QByteArray("*.*")
        << QByteArray("-dash.bmp/a.bmp/B.GIF/c.txt/caf\xe9.bmp/dangling.gif/link.bmp/loop.bmp/"
                      "new\nline.gif/pipe.bmp/with space.bmp/Zebra.Bmp");
    QTest::newRow("a folder named like a picture is no file") << QByteArray("x.bmp") << QByteArray();
    QTest::newRow("a link to a folder is no file") << QByteArray("dirlink.*") << QByteArray();
    // Even a pattern that spells out the leading dot does not bring a hidden name into the list.
    QTest::newRow("hidden names are left out") << QByteArray(".hidden*") << QByteArray();
    QTest::newRow("nothing matches") << QByteArray("*.png") << QByteArray();
}

void TestDirScan::listFiles()
{
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArray, expected);
    QCOMPARE(joined(fs::listFiles(fixturePath_, pattern.toStdString())), expected);
}

void TestDirScan::listSubfolders()
{
    // The order ignores case here too: by bytes, Sub would come first. The links to files, the
    // broken and looping links and both hidden folders are absent.
    QCOMPARE(joined(fs::listSubfolders(fixturePath_)), QByteArray("dirlink.bmp/Sub/x.bmp"));
}

void TestDirScan::listingErrors_data()
{
    // The kind picks how listingErrors prepares its target; errnum is the code the exception must
    // then carry.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("errnum");

    QTest::newRow("removed folder") << "removed" << ENOENT;
    QTest::newRow("regular file") << "file" << ENOTDIR;
    QTest::newRow("folder without read permission") << "unreadable" << EACCES;
}

void TestDirScan::listingErrors()
{
    QFETCH(QString, kind);
    QFETCH(int, errnum);

    if (kind == "unreadable" && ::geteuid() == 0)
        QSKIP("root lists every folder whatever its permissions");

    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    const std::string path = nativePath(parent.path()) + "/target";
    if (kind == "removed") {
        QCOMPARE(::mkdir(path.c_str(), 0755), 0);
        QCOMPARE(::rmdir(path.c_str()), 0);
    } else if (kind == "file") {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    } else {
        QCOMPARE(::mkdir(path.c_str(), 0755), 0);
        // Mode 0300 leaves the owner the right to write and enter but not to read, so opening the
        // folder for listing fails with EACCES.
        QCOMPARE(::chmod(path.c_str(), 0300), 0);
    }
    // Lets QTemporaryDir remove the folder again, however the test ends.
    const auto restore = qScopeGuard([&path] { ::chmod(path.c_str(), 0755); });

    // Both listing functions must report the failure alike, by throwing with the system's error
    // number and the path exactly as it was passed in. Returning an empty list instead reaches
    // QFAIL.
    for (int which = 0; which < 2; ++which) {
        try {
            if (which == 0)
                fs::listFiles(path, "*.*");
            else
                fs::listSubfolders(path);
            QFAIL(which == 0 ? "listFiles did not throw" : "listSubfolders did not throw");
        } catch (const fs::PathError& e) {
            QCOMPARE(e.code().value(), errnum);
            QCOMPARE(e.path(), path);
        }
    }
}

void TestDirScan::hundredThousandFiles()
{
    QTemporaryDir big;
    QVERIFY(big.isValid());
    const std::string path = nativePath(big.path());
    const int d = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(d >= 0);

    // Every other name matches, in changing case; zero-padded numbers make creation order
    // the sorted order. Hard links to a few hidden seeds are quicker to make than new files.
    static const char* const kinds[] = {"bmp", "txt", "GIF", "png", "Bmp", "jpeg", "gIf", "bmp.txt"};
    std::vector<std::string> expected;
    expected.reserve(50000);
    char seed[32] = ".seed0";
    QVERIFY(touch(d, seed));
    char name[32];
    // Even numbers take bmp, GIF, Bmp or gIf from the table and match; odd ones take txt, png,
    // jpeg or bmp.txt and do not. That makes 50000 matches, the last being number 99998, whose
    // remainder by 8 is 6, hence gIf.
    for (int i = 0; i < 100000; ++i) {
        std::snprintf(name, sizeof name, "Img%06d.%s", i, kinds[i % 8]);
        // A file system limits how many links one file may have. When the seed is full, linkat
        // fails with EMLINK, a new seed is made and the same name is linked to it; another error
        // fails the test. Seeds begin with a dot, so they stay out of the listing.
        if (::linkat(d, seed, d, name, 0) != 0) {
            QCOMPARE(errno, EMLINK);
            std::snprintf(seed, sizeof seed, ".seed%d", i);
            QVERIFY(touch(d, seed));
            QCOMPARE(::linkat(d, seed, d, name, 0), 0);
        }
        if (i % 2 == 0)
            expected.emplace_back(name);
    }
    ::close(d);

    QElapsedTimer timer;
    timer.start();
    const std::vector<std::string> names = fs::listFiles(path, "*.bmp;*.gif");
    // The time is only reported, with no limit set on it, so a slow machine does not fail the
    // test.
    qInfo("listed %zu of 100000 names in %lld ms", names.size(), timer.elapsed());

    // The size goes first because front() and back() need a list that is not empty. These three
    // also print the values that differ, which the comparison of the whole lists below does not.
    QCOMPARE(names.size(), std::size_t(50000));
    QCOMPARE(names.front(), std::string("Img000000.bmp"));
    QCOMPARE(names.back(), std::string("Img099998.gIf"));
    QVERIFY(names == expected);
}

void TestDirScan::childPath_data()
{
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("expected");

    // Exactly one slash must stand between folder and name, whether or not the folder already ends
    // in one, as the root does.
    QTest::newRow("folder") << QByteArray("/a/b") << QByteArray("c") << QByteArray("/a/b/c");
    QTest::newRow("root") << QByteArray("/") << QByteArray("c") << QByteArray("/c");
    QTest::newRow("folder with trailing slash") << QByteArray("/a/b/") << QByteArray("c d") << QByteArray("/a/b/c d");
}

void TestDirScan::childPath()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(fs::childPath(folder.toStdString(), name.toStdString())), expected);
}

void TestDirScan::normalFolder_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("root") << QByteArray("/") << QByteArray("/");
    QTest::newRow("parent of root") << QByteArray("/..") << QByteArray("/");
    // A dot-dot at the root stays at the root, so both of them vanish and x is left directly below
    // it.
    QTest::newRow("above root several times") << QByteArray("/../../x") << QByteArray("/x");
    QTest::newRow("dot and dot-dot") << QByteArray("/a/./b/../c") << QByteArray("/a/c");
    QTest::newRow("repeated and trailing slashes") << QByteArray("//a///b//") << QByteArray("/a/b");
    QTest::newRow("ends in dot-dot") << QByteArray("/a/b/..") << QByteArray("/a");
    // Only the exact parts "." and ".." have a meaning; "..b", ".c" and "..." are ordinary names
    // and must survive.
    QTest::newRow("names that start with dots") << QByteArray("/a/..b/.c/...") << QByteArray("/a/..b/.c/...");
    QTest::newRow("non-UTF-8 bytes kept") << QByteArray("/caf\xe9/./x") << QByteArray("/caf\xe9/x");
}

void TestDirScan::normalFolder()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(fs::normalFolder(path.toStdString())), expected);
}

void TestDirScan::normalFolderOfRelativePath_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("suffix");

    QTest::newRow("empty is the current folder") << QByteArray("") << QByteArray("");
    QTest::newRow("dot is the current folder") << QByteArray(".") << QByteArray("");
    QTest::newRow("child") << QByteArray("sub/") << QByteArray("/sub");
    // The temporary folder is empty, so neither sub nor other exists. The result must therefore
    // come from the text of the path, without looking up sub on disk.
    QTest::newRow("sibling through dot-dot") << QByteArray("sub/../other") << QByteArray("/other");
}

void TestDirScan::normalFolderOfRelativePath()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, suffix);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Declared after dir, so it is destroyed first: the process leaves the temporary folder before
    // that folder is removed.
    const CwdGuard restore;
    QCOMPARE(::chdir(nativePath(dir.path()).c_str()), 0);
    // The expected value starts from what getcwd reports and not from dir.path(), since the two
    // differ when the temporary path runs through a symbolic link.
    char cwd[PATH_MAX];
    QVERIFY(::getcwd(cwd, sizeof cwd));

    QCOMPARE(QByteArray::fromStdString(fs::normalFolder(path.toStdString())), QByteArray(cwd) + suffix);
}

namespace {

// startFolder() of a child process that starts in `folder` after `removeFirst`
// has removed these folders (innermost first), as a user who is not root when
// `ordinaryUser`; "" when the child failed.
std::string startFolderOfChild(const std::string& folder, const std::vector<std::string>& removeFirst,
                               bool ordinaryUser)
{
    // The work is done in a child because it changes the current folder, may delete it and may
    // give up root's rights, which the test process could not take back. The pipe carries the
    // answer to the parent.
    int out[2];
    if (::pipe(out) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        // Relative steps, so that a path longer than PATH_MAX can be entered.
        bool entered = ::chdir("/") == 0;
        // Enters one part at a time, starting after the leading slash, so the path must be
        // absolute. For "/tmp/x", at is 1 and end is 4, giving "tmp"; then at is 5 and end is 6,
        // giving "x"; at becomes 7 and the loop stops.
        for (std::size_t at = 1; entered && at < folder.size();) {
            const std::size_t end = std::min(folder.find('/', at), folder.size());
            entered = ::chdir(folder.substr(at, end - at).c_str()) == 0;
            at = end + 1;
        }
        // The child already stands in the innermost of these folders and stays there once it is
        // gone, which is the state startFolder() has to cope with. rmdir takes only empty folders,
        // hence innermost first, and it runs before any change of user.
        for (const std::string& gone : removeFirst)
            entered = entered && ::rmdir(gone.c_str()) == 0;
        // Root lists every folder: the child takes the rights of nobody.
        if (ordinaryUser && ::geteuid() == 0)
            entered = entered && ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
        // The child leaves through _exit, which skips the exit handlers and output buffers it
        // inherited from the test process. Status 2 means the setup failed, 3 that the answer was
        // not fully written.
        if (!entered)
            ::_exit(2);
        const std::string& got = fs::startFolder();
        const bool written = ::write(out[1], got.data(), got.size()) == ssize_t(got.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(out[1]);
    // The parent has closed its own writing end, so read returns 0 once the child has exited.
    // Reading before waitpid keeps the child from blocking on a full pipe.
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        got.append(buf, std::size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Text from a child that did not exit with 0 is dropped, so a failed setup shows up as a
    // mismatch with the expected folder.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? got : std::string();
}

}

void TestDirScan::startFolder_data()
{
    QTest::addColumn<QString>("enter");       // below the fixture
    QTest::addColumn<QStringList>("remove");  // below the fixture, innermost first
    QTest::addColumn<QString>("expected");    // below the fixture; "" for the deepest that opens
    QTest::addColumn<QString>("locked");      // below the fixture: made mode 0311, entered but not listed
    QTest::newRow("a folder that is there") << "start/here" << QStringList{} << "start/here"
                                            << "";
    QTest::newRow("removed: its parent") << "start/gone" << QStringList{"start/gone"} << "start"
                                         << "";
    QTest::newRow("removed with its parent: the grandparent")
        << "start/old/gone" << QStringList{"start/old/gone", "start/old"} << "start"
        << "";
    QTest::newRow("cannot be listed: its parent") << "start/locked" << QStringList{} << "start"
                                                  << "start/locked";
    // Mode 0311 on the outer folder still lets a user pass through it, so the inner one can be
    // opened and listed by its full path.
    QTest::newRow("one that lists, inside one that cannot: itself")
        << "start/locked/in" << QStringList{} << "start/locked/in"
        << "start/locked";
    // 24 parts of 200 letters, each with its slash, after "start" make 5 + 24 * 201 = 4829
    // characters, beyond the 4096 of PATH_MAX on Linux, while each single name stays under the
    // usual limit of 255.
    QString deep = "start";
    for (int i = 0; i < 24; ++i)
        deep += '/' + QString(200, QChar('a' + i));
    QTest::newRow("longer than PATH_MAX: the deepest that opens") << deep << QStringList{} << ""
                                                                  << "";
}

void TestDirScan::startFolder()
{
    QFETCH(QString, enter);
    QFETCH(QStringList, remove);
    QFETCH(QString, expected);
    QFETCH(QString, locked);

    QTemporaryDir base;
    QVERIFY(base.isValid());
    const std::string root = nativePath(base.path());
    // The ordinary user the locked rows run as must reach the fixture.
    QCOMPARE(::chmod(root.c_str(), 0755), 0);
    // mkdir one level at a time, relative, since the whole path may be too long for one call.
    {
        // The guard's block ends before the child is started, so the test process is back in its
        // own folder by then.
        CwdGuard back;
        QCOMPARE(::chdir(root.c_str()), 0);
        for (const QString& part : enter.split('/')) {
            const QByteArray name = QFile::encodeName(part);
            QVERIFY(::mkdir(name.constData(), 0755) == 0 || errno == EEXIST);
            QCOMPARE(::chdir(name.constData()), 0);
        }
    }
    // The child removes these once it is inside.
    std::vector<std::string> gone;
    for (const QString& r : remove)
        gone.push_back(root + "/" + nativePath(r));
    const std::string lockedPath = locked.isEmpty() ? std::string() : root + "/" + nativePath(locked);
    if (!locked.isEmpty())
        QCOMPARE(::chmod(lockedPath.c_str(), 0311), 0);
    // Restores the mode before base is destroyed, so that QTemporaryDir can list the folder and
    // remove what is in it. It also runs when a check below fails and returns early.
    const auto unlock = qScopeGuard([&] {
        if (!lockedPath.empty())
            ::chmod(lockedPath.c_str(), 0755);
    });
    // A locked row needs a user who is not root, since root could list the folder and the step up
    // to its parent would not happen.
    const std::string got = startFolderOfChild(root + "/" + nativePath(enter), gone, !locked.isEmpty());
    // With no expected folder given, the path entered is cut back part by part. If root has 20
    // characters, the whole has 4850; four cuts of 201 leave 4046, the first length below 4096.
    std::string want = root + "/" + nativePath(expected.isEmpty() ? enter : expected);
    if (expected.isEmpty()) {
        // A path opens when it fits PATH_MAX with its terminating zero.
        while (want.size() >= PATH_MAX)
            want.resize(want.rfind('/'));
    }
    QCOMPARE(QString::fromStdString(got), QString::fromStdString(want));
    // Only the row with the 24 long names gets here. The command is given the short path of start
    // and walks down from there itself.
    if (enter.size() > PATH_MAX) {
        // QTemporaryDir cannot remove what it cannot name in one path.
        QCOMPARE(std::system(("rm -rf -- '" + root + "/start'").c_str()), 0);
    }
}

// No application object is created: the slots work with plain file calls and Qt classes that need
// no event loop.
QTEST_APPLESS_MAIN(TestDirScan)
#include "tst_dirscan.moc"
