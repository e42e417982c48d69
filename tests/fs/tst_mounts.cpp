// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "fs/mounts.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <set>
#include <string>
#include <vector>

using fs::Mount;

namespace {

// The length goes along with the pointer, so a NUL byte inside s does not cut the copy short.
QByteArray bytes(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

// One "[point|fstype|source]" per mount; QByteArray's failure output escapes odd bytes.
QByteArray describe(const std::vector<Mount>& mounts)
{
    // Entries stand in the order of the vector, so comparing two descriptions checks order and
    // count as well as the fields. Empty fields still show: a root with neither type nor source
    // gives "[/||]".
    QByteArray out;
    for (const Mount& m : mounts)
        out += '[' + bytes(m.point) + '|' + bytes(m.fstype) + '|' + bytes(m.source) + ']';
    return out;
}

// A line as the kernel writes it in /proc/self/mountinfo.
QByteArray line(int id, const char* point, const char* fstype, const char* source, const char* optional = "shared:1")
{
    // The id doubles as the minor device number: line(2, "/proc", "proc", "proc") gives "2 1 8:2 /
    // /proc rw,relatime shared:1 - proc proc rw". Nothing is escaped here, so a caller writes a
    // space in a point as \040 itself. An empty optional adds no second space before the dash.
    return QByteArray::number(id) + " 1 8:" + QByteArray::number(id) + " / " + point + " rw,relatime " + optional
        + (*optional ? " " : "") + "- " + fstype + ' ' + source + " rw\n";
}

}

// Each _data slot fills the table for the slot of the same name, which Qt Test then runs once per
// row. The parser and the drive lookup are tested on fixed input; only listDrives is held against
// the mounts of the machine running the test.
class TestMounts : public QObject {
    Q_OBJECT

private slots:
    void parseMountInfo_data();
    void parseMountInfo();
    void driveOf_data();
    void driveOf();
    void driveOfWithoutRootInTheList();
    void listDrivesKeepsListableFolders();
};

void TestMounts::parseMountInfo_data()
{
    // QFETCH looks the columns up by these names and types, so both must match those in
    // parseMountInfo().
    QTest::addColumn<QByteArray>("mountinfo");
    QTest::addColumn<QByteArray>("expected");

    // The snap has a source under /dev like the disks and must still go, while udev, tmpfs and the
    // rest name no device path at all.
    QTest::newRow("desktop: disks kept, pseudo file systems and snaps left out")
        << line(1, "/", "ext4", "/dev/sda2") + line(2, "/proc", "proc", "proc") + line(3, "/sys", "sysfs", "sysfs")
            + line(4, "/dev", "devtmpfs", "udev") + line(5, "/dev/pts", "devpts", "devpts")
            + line(6, "/run", "tmpfs", "tmpfs") + line(7, "/sys/fs/cgroup", "cgroup2", "cgroup2")
            + line(8, "/boot/efi", "vfat", "/dev/sda1") + line(9, "/home", "ext4", "/dev/sda3")
            + line(10, "/snap/core/123", "squashfs", "/dev/loop3")
        << QByteArray("[/|ext4|/dev/sda2][/boot/efi|vfat|/dev/sda1][/home|ext4|/dev/sda3]");
    // "\\040" in the source is the four characters \040 in the text, an octal escape. The expected
    // order is by byte value, so the capital M of "My Stick" comes before "back" and "tab".
    QTest::newRow("escaped space, tab, newline and backslash are decoded")
        << line(1, "/", "ext4", "/dev/sda2") + line(2, "/media/user/My\\040Stick", "vfat", "/dev/sdb1")
            + line(3, "/media/user/tab\\011and\\012newline", "ext4", "/dev/sdc1")
            + line(4, "/media/user/back\\134slash", "exfat", "/dev/sdd1")
        << QByteArray("[/|ext4|/dev/sda2][/media/user/My Stick|vfat|/dev/sdb1]"
                      "[/media/user/back\\slash|exfat|/dev/sdd1]"
                      "[/media/user/tab\tand\nnewline|ext4|/dev/sdc1]");
    // The ext4 image on /dev/loop12p1 shows that the source decides, with a longer number and a
    // partition suffix too. A device mapper source is no loop device and stays.
    QTest::newRow("loop devices are images, whatever their file system") << line(1, "/", "ext4", "/dev/nvme0n1p2")
            + line(2, "/mnt/image", "ext4", "/dev/loop12p1") + line(3, "/snap/firefox/1", "squashfs", "/dev/loop0")
            + line(4, "/mnt/crypt", "ext4",
                   "/dev/mapper/vg-data") << QByteArray("[/|ext4|/dev/nvme0n1p2][/mnt/crypt|ext4|/dev/mapper/vg-data]");
    // "//host/share" begins with a slash, so a leading slash alone must not make a source count as
    // a device.
    QTest::newRow("network shares are not drives") << line(1, "/", "ext4", "/dev/sda2")
            + line(2, "/mnt/nfs", "nfs4", "server:/export") + line(3, "/mnt/smb", "cifs", "//host/share")
                                                   << QByteArray("[/|ext4|/dev/sda2]");
    // The type has to match as a whole: fuse.portal also begins with "fuse" but is left out.
    QTest::newRow("fuseblk is a drive even without a /dev source")
        << line(1, "/", "ext4", "/dev/sda2") + line(2, "/media/win", "fuseblk", "WinDisk")
            + line(3, "/run/user/1000/doc", "fuse.portal", "portal")
        << QByteArray("[/|ext4|/dev/sda2][/media/win|fuseblk|WinDisk]");
    // Both overlays have the same type and source, so only the point "/" saves the first.
    // /etc/hosts stays although it is usually a single file: the parser looks at text alone, and
    // dropping what is not a folder is left to listDrives.
    QTest::newRow("container: overlay root kept, other overlays left out") << line(1, "/", "overlay", "overlay")
            + line(2, "/var/lib/x/merged", "overlay", "overlay") + line(3, "/etc/hosts", "ext4", "/dev/vda")
            + line(4, "/dev/shm", "tmpfs", "shm") << QByteArray("[/|overlay|overlay][/etc/hosts|ext4|/dev/vda]");
    // On /mnt/x the later mount is a tmpfs, which is no drive itself but still hides the ext4
    // below it. Hiding must therefore be settled before the file systems are filtered; the other
    // way round, /dev/sdd1 would turn up as a drive.
    QTest::newRow("a later mount on the same point hides the earlier one") << line(1, "/", "ext4", "/dev/sda2")
            + line(2, "/media/disk", "ext4", "/dev/sdb1") + line(3, "/media/disk", "vfat", "/dev/sdc1")
            + line(4, "/mnt/x", "ext4", "/dev/sdd1")
            + line(5, "/mnt/x", "tmpfs", "tmpfs") << QByteArray("[/|ext4|/dev/sda2][/media/disk|vfat|/dev/sdc1]");
    QTest::newRow("a later root hides the earlier root")
        << line(1, "/", "ext4", "/dev/sda2") + line(2, "/", "overlay", "overlay") << QByteArray("[/|overlay|overlay]");
    // With none, one or three fields before the lone "-", the type has no fixed column and must be
    // found from the dash.
    QTest::newRow("any number of optional fields")
        << line(1, "/", "ext4", "/dev/sda2", "") + line(2, "/a", "ext4", "/dev/sdb1", "")
            + line(3, "/b", "ext4", "/dev/sdc1", "shared:7 master:2 propagate_from:3")
        << QByteArray("[/|ext4|/dev/sda2][/a|ext4|/dev/sdb1][/b|ext4|/dev/sdc1]");
    QTest::newRow("root first, then by point")
        << line(1, "/zeta", "ext4", "/dev/sdb1") + line(2, "/alpha", "ext4", "/dev/sdc1")
            + line(3, "/", "btrfs", "/dev/sda2") + line(4, "/alpha/inner", "ext4", "/dev/sdd1")
        << QByteArray("[/|btrfs|/dev/sda2][/alpha|ext4|/dev/sdc1][/alpha/inner|ext4|/dev/sdd1]"
                      "[/zeta|ext4|/dev/sdb1]");
    // The root that is added has an empty type and source, since no line tells them.
    QTest::newRow("no root line: the root is still there")
        << line(1, "/home", "ext4", "/dev/sda3") << QByteArray("[/||][/home|ext4|/dev/sda3]");
    // Even no mounts at all give one entry, so the result is never an empty list here.
    QTest::newRow("empty text") << QByteArray() << QByteArray("[/||]");
    // The third line has enough fields to look real but lacks the "-" separator. chopped(1) takes
    // the newline off the last line, which must be read all the same.
    QTest::newRow("malformed lines skipped, last line without newline")
        << QByteArray("garbage\n\n1 2 3 4 /nodash opts x y z\n") + line(1, "/", "ext4", "/dev/sda2")
            + line(2, "/data", "xfs", "/dev/sdb1").chopped(1)
        << QByteArray("[/|ext4|/dev/sda2][/data|xfs|/dev/sdb1]");
}

void TestMounts::parseMountInfo()
{
    QFETCH(QByteArray, mountinfo);
    QFETCH(QByteArray, expected);
    QCOMPARE(describe(fs::parseMountInfo(mountinfo.toStdString())), expected);
}

void TestMounts::driveOf_data()
{
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("the root") << QByteArray("/") << QByteArray("/");
    QTest::newRow("folder on no other drive") << QByteArray("/usr/share") << QByteArray("/");
    QTest::newRow("a mount point itself") << QByteArray("/media/st") << QByteArray("/media/st");
    // "/media/st" is a prefix of this text too, but the next character is "i", not a slash, so it
    // does not contain the folder.
    QTest::newRow("deep inside a mount") << QByteArray("/media/stick/photos/2024") << QByteArray("/media/stick");
    // Both "/media/stick" and "/media/st" begin this name, yet neither ends at a slash in it,
    // which leaves the root.
    QTest::newRow("longer name is not inside") << QByteArray("/media/stick2") << QByteArray("/");
    QTest::newRow("shorter name is not inside") << QByteArray("/media/stic") << QByteArray("/");
    QTest::newRow("name prefix of a top-level mount") << QByteArray("/homework") << QByteArray("/");
    // "/", "/media/stick" and "/media/stick/inner" all contain this folder; the longest is the
    // drive it lies on.
    QTest::newRow("nested mount wins") << QByteArray("/media/stick/inner/x") << QByteArray("/media/stick/inner");
    // The answer is the point as the list has it, without the slash of the question.
    QTest::newRow("trailing slash") << QByteArray("/media/stick/") << QByteArray("/media/stick");
}

void TestMounts::driveOf()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, expected);
    // Out of order on purpose: the longest match wins, not the first or last.
    const std::vector<Mount> drives = {
        {"/media/stick/inner", "vfat", "/dev/sdd1"}, {"/media/stick", "vfat", "/dev/sdb1"}, {"/", "ext4", "/dev/sda2"},
        {"/media/st", "ext4", "/dev/sdc1"},          {"/home", "ext4", "/dev/sda3"},
    };
    QCOMPARE(bytes(fs::driveOf(drives, folder.toStdString()).point), expected);
}

// A folder that no entry contains falls back to "/", even when the list has no root or is empty,
// so a caller gets a usable point either way.
void TestMounts::driveOfWithoutRootInTheList()
{
    const std::vector<Mount> drives = {{"/media/stick", "vfat", "/dev/sdb1"}};
    QCOMPARE(fs::driveOf(drives, "/media/stick/a").point, std::string("/media/stick"));
    QCOMPARE(fs::driveOf(drives, "/usr").point, std::string("/"));
    QCOMPARE(fs::driveOf({}, "/usr").point, std::string("/"));
}

void TestMounts::listDrivesKeepsListableFolders()
{
    QFile file("/proc/self/mountinfo");
    if (!file.open(QIODevice::ReadOnly))
        QSKIP("no /proc/self/mountinfo here");
    // The expected list comes from the same parser, so this test checks what listDrives leaves
    // out, not the parsing.
    const std::vector<Mount> parsed = fs::parseMountInfo(file.readAll().toStdString());

    // Mount points that are single files (bind mounts) or unlistable folders must go.
    std::vector<Mount> expected;
    for (const Mount& m : parsed) {
        const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(m.point)));
        // The root stays without a look at its permissions. Any other folder needs read permission
        // to list its names and execute permission to enter it.
        if (m.point == "/" || (info.isDir() && info.isReadable() && info.isExecutable()))
            expected.push_back(m);
    }

    const std::vector<Mount> drives = fs::listDrives();
    // QVERIFY returns from the test when it fails, so front() is not reached on an empty vector.
    QVERIFY(!drives.empty());
    QCOMPARE(drives.front().point, std::string("/"));
    QCOMPARE(describe(drives), describe(expected));
}

QTEST_APPLESS_MAIN(TestMounts)
#include "tst_mounts.moc"
