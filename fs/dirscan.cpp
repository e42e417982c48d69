// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "fs/dirscan.h"

#include "fs/error.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <vector>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace fs {

namespace {

inline unsigned char fold(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// One character for '?' and '*': a whole UTF-8 sequence when the bytes form one,
// otherwise a single byte, so names in other encodings still match byte by byte.
inline std::size_t charLength(std::string_view s, std::size_t i)
{
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len;
    if (b < 0xC2)
        return 1;
    if (b < 0xE0)
        len = 2;
    else if (b < 0xF0)
        len = 3;
    else if (b < 0xF5)
        len = 4;
    else
        return 1;
    if (i + len > s.size())
        return 1;
    for (std::size_t k = 1; k < len; ++k) {
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 1;
    }
    return len;
}

// Greedy matching that only ever backs up to the last '*': O(name * wildcard) at worst.
bool matchWildcard(std::string_view name, std::string_view wild)
{
    std::size_t n = 0;
    std::size_t w = 0;
    std::size_t starW = std::string_view::npos;
    std::size_t starN = 0;
    while (n < name.size()) {
        if (w < wild.size() && wild[w] == '*') {
            starW = w++;
            starN = n;
        } else if (w < wild.size() && wild[w] == '?') {
            ++w;
            n += charLength(name, n);
        } else if (w < wild.size()
                   && fold(static_cast<unsigned char>(wild[w])) == fold(static_cast<unsigned char>(name[n]))) {
            ++w;
            ++n;
        } else if (starW != std::string_view::npos) {
            w = starW + 1;
            starN += charLength(name, starN);
            n = starN;
        } else {
            return false;
        }
    }
    while (w < wild.size() && wild[w] == '*')
        ++w;
    return w == wild.size();
}

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Sorting 50,000+ names by folding bytes inside every comparison is twice as slow as
// comparing folded 16-byte prefixes first and folding only on a tie.
void sortNames(std::vector<std::string>& names)
{
    struct Entry {
        std::uint64_t head, tail;  // folded bytes 0-7 and 8-15
        std::uint32_t index;
    };
    std::vector<Entry> entries;
    entries.reserve(names.size());
    const auto key = [](const std::string& name, std::size_t from) {
        std::uint64_t k = 0;
        // Names hold no NUL, so the zero padding puts a shorter name first, as nameLess does.
        for (std::size_t i = from; i < from + 8; ++i)
            k = (k << 8) | (i < name.size() ? fold(static_cast<unsigned char>(name[i])) : 0u);
        return k;
    };
    for (std::size_t i = 0; i < names.size(); ++i)
        entries.push_back({key(names[i], 0), key(names[i], 8), static_cast<std::uint32_t>(i)});
    std::sort(entries.begin(), entries.end(), [&names](const Entry& a, const Entry& b) {
        if (a.head != b.head)
            return a.head < b.head;
        if (a.tail != b.tail)
            return a.tail < b.tail;
        return nameLess(names[a.index], names[b.index]);
    });
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (const Entry& e : entries)
        sorted.push_back(std::move(names[e.index]));
    names.swap(sorted);
}

// Calls `f` with each non-empty wildcard of `pattern` until it returns true.
template <typename F>
bool anyWildcard(std::string_view pattern, F f)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t sep = pattern.find(';', start);
        const std::string_view wild
            = trimBlanks(pattern.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
        if (!wild.empty() && f(wild))
            return true;
        if (sep == std::string_view::npos)
            return false;
        start = sep + 1;
    }
}

// A pattern split once per listing rather than once per name; the common
// "*.ext" form is a plain suffix test.
class CompiledPattern {
public:
    explicit CompiledPattern(std::string_view pattern)
    {
        anyWildcard(pattern, [this](std::string_view w) {
            if (w == "*.*")
                everything_ = true;
            const bool suffix = w.size() > 1 && w[0] == '*' && w.find_first_of("*?", 1) == std::string_view::npos;
            (suffix ? suffixes_ : others_).emplace_back(suffix ? w.substr(1) : w);
            return false;
        });
    }
    bool matches(std::string_view name) const
    {
        if (everything_)
            return true;
        for (const std::string& s : suffixes_)
            if (name.size() >= s.size() && equalFolded(name.substr(name.size() - s.size()), s))
                return true;
        for (const std::string& w : others_)
            if (matchWildcard(name, w))
                return true;
        return false;
    }

private:
    static bool equalFolded(std::string_view a, std::string_view b)
    {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }
    bool everything_ = false;
    std::vector<std::string> suffixes_, others_;
};

enum class Want { Files, Folders };

// Follows links; a broken link or a loop fails here, so it counts as a file.
bool statsAsFolder(int dirFd, const char* name)
{
    struct stat st {};
    return ::fstatat(dirFd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// One large getdents64 buffer: the kernel's cost per call, not per entry, is
// what a folder of 100,000 names feels with readdir's small one.
class DirEntries {
public:
    explicit DirEntries(const std::string& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), folder_(folder)
    {
        if (fd_ < 0)
            throw PathError(errno, folder);
    }
    ~DirEntries() { ::close(fd_); }
    DirEntries(const DirEntries&) = delete;
    DirEntries& operator=(const DirEntries&) = delete;
    int fd() const { return fd_; }

    // The next entry, or nullptr at the end.
    const dirent64* next()
    {
        if (at_ >= end_) {
            const long got = ::syscall(SYS_getdents64, fd_, buffer_.data(), buffer_.size());
            if (got < 0)
                throw PathError(errno, folder_);
            if (got == 0)
                return nullptr;
            at_ = 0;
            end_ = std::size_t(got);
        }
        const auto* e = reinterpret_cast<const dirent64*>(buffer_.data() + at_);
        at_ += e->d_reclen;
        return e;
    }

private:
    int fd_;
    const std::string& folder_;
    std::vector<char> buffer_ = std::vector<char>(std::size_t(1) << 18);
    std::size_t at_ = 0, end_ = 0;
};

std::vector<std::string> scan(const std::string& folder, std::string_view pattern, Want want)
{
    const CompiledPattern wanted(pattern);
    DirEntries dir(folder);
    std::vector<std::string> names;
    while (const dirent64* e = dir.next()) {
        const char* raw = e->d_name;
        if (raw[0] == '.')
            continue;
        const std::string_view name(raw);
        const bool typeOpen = e->d_type == DT_LNK || e->d_type == DT_UNKNOWN;

        if (want == Want::Folders) {
            if (e->d_type == DT_DIR || (typeOpen && statsAsFolder(dir.fd(), raw)))
                names.emplace_back(name);
            continue;
        }
        if (e->d_type == DT_DIR)
            continue;
        if (!wanted.matches(name))
            continue;
        if (typeOpen && statsAsFolder(dir.fd(), raw))
            continue;
        names.emplace_back(name);
    }
    sortNames(names);
    return names;
}

}

bool matchesPattern(std::string_view name, std::string_view pattern) { return CompiledPattern(pattern).matches(name); }

bool nameLess(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = fold(static_cast<unsigned char>(a[i]));
        const unsigned char y = fold(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

std::vector<std::string> listFiles(const std::string& folder, std::string_view pattern)
{
    return scan(folder, pattern, Want::Files);
}

std::vector<std::string> listSubfolders(const std::string& folder) { return scan(folder, {}, Want::Folders); }

std::string childPath(std::string_view folder, std::string_view name)
{
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out.append(folder);
    if (!out.empty() && out.back() != '/')
        out.push_back('/');
    out.append(name);
    return out;
}

std::string normalFolder(std::string_view path)
{
    std::string full;
    if (path.empty() || path.front() != '/') {
        std::string cwd(PATH_MAX, '\0');
        while (!::getcwd(cwd.data(), cwd.size())) {
            if (errno != ERANGE)
                throw PathError(errno, std::string(path));
            cwd.resize(cwd.size() * 2);
        }
        cwd.resize(std::strlen(cwd.c_str()));
        full = std::move(cwd);
        full.push_back('/');
    }
    full.append(path);

    std::vector<std::string_view> parts;
    const std::string_view all = full;
    std::size_t i = 0;
    while (i < all.size()) {
        const std::size_t slash = all.find('/', i);
        const std::size_t end = slash == std::string_view::npos ? all.size() : slash;
        const std::string_view part = all.substr(i, end - i);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = end + 1;
    }

    if (parts.empty())
        return "/";
    std::string out;
    out.reserve(full.size());
    for (const std::string_view part : parts) {
        out.push_back('/');
        out.append(part);
    }
    return out;
}

namespace {

// The kernel's name of the process's folder: readable also where getcwd gives
// up, as for a removed folder, which it marks " (deleted)".
std::string kernelCwd()
{
    std::string link(PATH_MAX, '\0');
    for (;;) {
        const ssize_t got = ::readlink("/proc/self/cwd", link.data(), link.size());
        if (got < 0)
            return {};
        if (std::size_t(got) < link.size()) {
            link.resize(std::size_t(got));
            return link;
        }
        link.resize(link.size() * 2);
    }
}

bool opensAsFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

std::string processFolder()
{
    try {
        return normalFolder(".");
    } catch (const PathError&) {
        // getcwd fails for a folder that was removed, or one whose parents cannot be read.
    }
    std::string cwd = kernelCwd();
    constexpr std::string_view removedMark = " (deleted)";
    if (cwd.size() > removedMark.size() && cwd.ends_with(removedMark))
        cwd.resize(cwd.size() - removedMark.size());
    if (cwd.empty() || cwd.front() != '/')
        return "/";
    return normalFolder(cwd);
}

// The lists would show nothing of a folder they cannot read, and say nothing
// about it until the user acts: they start where there is something to show.
std::string nearestListable(std::string folder)
{
    while (folder != "/" && !opensAsFolder(folder))
        folder = parentFolder(folder);
    return folder;
}

}

bool isFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string parentFolder(std::string_view folder)
{
    const std::size_t slash = folder.rfind('/');
    return slash == 0 || slash == std::string_view::npos ? std::string("/") : std::string(folder.substr(0, slash));
}

const std::string& startFolder()
{
    static const std::string folder = nearestListable(processFolder());
    return folder;
}

}
