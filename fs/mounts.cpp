// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "fs/mounts.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace fs {

namespace {

// mountinfo writes space, tab, newline and backslash as a backslash and three octal digits.
std::string decodeField(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        const auto isOct = [](char d) { return d >= '0' && d <= '7'; };
        // A backslash without three octal digits after it, as at the end of the field, is copied
        // as it stands.
        if (c == '\\' && i + 3 < field.size() && isOct(field[i + 1]) && isOct(field[i + 2]) && isOct(field[i + 3])) {
            // For "\040" this gives 0 * 64 + 4 * 8 + 0 = 32, a space.
            const int v = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            // Three octal digits reach 511, more than a byte holds; such a sequence is kept as
            // plain text.
            if (v <= 0xff) {
                out.push_back(static_cast<char>(v));
                i += 3;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

// The fields are views into the text of `line`, so they must not outlive it. Runs of spaces count
// as one separator, so no field is empty.
std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Kernel file systems with no disk behind them; some name a /dev path as their source.
bool isPseudoFs(std::string_view fstype)
{
    static constexpr std::array<std::string_view, 27> pseudo = {
        "aufs",     "autofs",   "binfmt_misc", "bpf",        "cgroup",    "cgroup2",  "configfs", "debugfs", "devpts",
        "devtmpfs", "efivarfs", "fusectl",     "hugetlbfs",  "mqueue",    "nfsd",     "nsfs",     "overlay", "proc",
        "pstore",   "ramfs",    "rpc_pipefs",  "securityfs", "selinuxfs", "squashfs", "sysfs",    "tmpfs",   "tracefs",
    };
    return std::find(pseudo.begin(), pseudo.end(), fstype) != pseudo.end();
}

// The order of the tests matters: the root passes whatever its type or source, and fuseblk passes
// before the source is looked at.
bool isDrive(const Mount& m)
{
    if (m.point == "/")
        return true;
    if (m.fstype == "fuseblk")
        return true;
    if (isPseudoFs(m.fstype))
        return false;
    return startsWith(m.source, "/dev/") && !startsWith(m.source, "/dev/loop");
}

}

std::vector<Mount> parseMountInfo(std::string_view mountinfo)
{
    // A later mount on the same point hides the earlier ones, whatever they are.
    std::map<std::string, Mount> byPoint;
    std::size_t pos = 0;
    while (pos < mountinfo.size()) {
        std::size_t end = mountinfo.find('\n', pos);
        if (end == std::string_view::npos)
            end = mountinfo.size();
        const std::string_view line = mountinfo.substr(pos, end - pos);
        pos = end + 1;

        const std::vector<std::string_view> f = splitFields(line);
        // id parent major:minor root point options [optional...] - fstype source superoptions
        if (f.size() < 9)
            continue;
        // The optional fields number zero or more, so the "-" is searched for from index 6, its
        // place when there are none; with one, such as "shared:1", it is at 7.
        std::size_t dash = 6;
        while (dash < f.size() && f[dash] != "-")
            ++dash;
        // Also catches a line without a "-", where `dash` has run to the end of the fields.
        if (dash + 2 >= f.size())
            continue;
        Mount m{decodeField(f[4]), decodeField(f[dash + 1]), decodeField(f[dash + 2])};
        if (m.point.empty() || m.point.front() != '/')
            continue;
        std::string point = m.point;
        // Mounts are filtered only after the whole text is read: a tmpfs mounted over a disk's
        // point must first replace the disk here, so that neither is listed.
        byPoint.insert_or_assign(std::move(point), std::move(m));
    }

    std::vector<Mount> drives;
    drives.reserve(byPoint.size() + 1);
    const auto root = byPoint.find("/");
    // Without a root line, as with empty text, a root with no type or source stands in, so the
    // result has at least one entry.
    drives.push_back(root != byPoint.end() ? root->second : Mount{"/", {}, {}});
    // std::map already orders the rest by point.
    for (auto& [point, m] : byPoint) {
        if (point != "/" && isDrive(m))
            drives.push_back(std::move(m));
    }
    return drives;
}

std::vector<Mount> listDrives()
{
    std::string text;
    // If this fails, the text stays empty and the list comes down to the root alone.
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buf[16384];
        for (;;) {
            // One read may return only part of the text, so reading goes on until the end or an
            // error other than an interruption; what came before an error is still parsed.
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                text.append(buf, static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;
            }
        }
        ::close(fd);
    }

    std::vector<Mount> drives = parseMountInfo(text);
    const auto unusable = [](const Mount& m) {
        // The root is kept unchecked, which keeps the list from ever being empty.
        if (m.point == "/")
            return false;
        struct stat st {};
        if (::stat(m.point.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return true;
        // Listing a folder takes read permission, and reaching its entries takes search
        // permission.
        return ::access(m.point.c_str(), R_OK | X_OK) != 0;
    };
    drives.erase(std::remove_if(drives.begin(), drives.end(), unusable), drives.end());
    return drives;
}

const Mount& driveOf(const std::vector<Mount>& drives, std::string_view folder)
{
    // Callers may hand a list without the root; the root still holds every folder.
    static const Mount fallbackRoot{"/", {}, {}};
    const Mount* best = nullptr;
    for (const Mount& m : drives) {
        const std::string_view p = m.point;
        bool contains;
        if (p == "/") {
            contains = true;
        } else {
            std::string_view q = p;
            while (q.size() > 1 && q.back() == '/')
                q.remove_suffix(1);
            // The character after the match must be a slash, or "/media/stick" would claim
            // "/media/stick2".
            contains = startsWith(folder, q) && (folder.size() == q.size() || folder[q.size()] == '/');
        }
        if (contains && (!best || p.size() > best->point.size()))
            best = &m;
    }
    // The result refers into `drives`, so it is valid only while that vector lives unchanged; the
    // fallback lasts as long as the program.
    return best ? *best : fallbackRoot;
}

}
