// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "dirscan.h"

#include "errors.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace forms::detail {

namespace {

// Lowers ASCII letters only and leaves other bytes alone, so the bytes of a UTF-8 sequence stay as
// they are and the result does not depend on the locale.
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
    // ASCII, continuation bytes and 0xC0 or 0xC1, which begin no valid sequence, each count as one
    // character.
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
    // A sequence cut off by the end of the name counts byte by byte, so a caller that adds the
    // result to i never passes s.size().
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
    // starW is the place of the last '*' met, npos before the first; starN is where in the name
    // the text after that star is being tried.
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
                   && fold(static_cast<unsigned char>(wild[w]))
                       == fold(static_cast<unsigned char>(name[n]))) {
            ++w;
            ++n;
        } else if (starW != std::string_view::npos) {
            // The last star takes one more character and the rest of the wildcard is tried again.
            // For "aab" against "*ab", 'b' fails on the second 'a', so w returns to 1 and n
            // becomes 1, and "ab" then matches.
            w = starW + 1;
            starN += charLength(name, starN);
            n = starN;
        } else {
            return false;
        }
    }
    // The name is used up, and only stars can stand for nothing: "a*" accepts "a", "a?" does not.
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
// comparing a folded 8-byte prefix first and folding only on a tie.
void sortNames(std::vector<std::string>& names)
{
    struct Entry {
        std::uint64_t prefix;
        std::uint32_t index;
    };
    std::vector<Entry> entries;
    entries.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        // The first byte ends up in the highest bits, so comparing the integers orders names as
        // comparing their folded bytes would: "Ab" gives 0x6162 and six zero bytes, below "b" with
        // 0x62 and seven.
        std::uint64_t prefix = 0;
        // Names hold no NUL, so the zero padding puts a shorter name first, as nameLess does.
        for (std::size_t k = 0; k < 8; ++k)
            prefix = (prefix << 8) | (k < name.size() ? fold(static_cast<unsigned char>(name[k])) : 0u);
        entries.push_back({prefix, static_cast<std::uint32_t>(i)});
    }
    std::sort(entries.begin(), entries.end(), [&names](const Entry& a, const Entry& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        // Reached when the first eight folded bytes agree, as for "picture01" and "picture02";
        // nameLess then decides on the full names.
        return nameLess(names[a.index], names[b.index]);
    });
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    // The strings may move only now: during the sort the comparator still reads them through their
    // indexes.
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
        // Blanks around a piece are dropped, so "*.bmp; *.gif" yields "*.bmp" and "*.gif". An
        // empty pattern yields no wildcard at all and so matches no name.
        const std::string_view wild = trimBlanks(pattern.substr(
            start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
        if (!wild.empty() && f(wild))
            return true;
        if (sep == std::string_view::npos)
            return false;
        // After a trailing ';' start equals pattern.size(), which substr still accepts; the empty
        // piece is skipped and the loop ends.
        start = sep + 1;
    }
}

enum class Want { Files, Folders };

// Follows links; a broken link or a loop fails here, so it counts as a file.
bool statsAsFolder(int dirFd, const char* name)
{
    // The name is resolved against the open folder, so no full path has to be built for it.
    struct stat st {};
    return ::fstatat(dirFd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> scan(const std::string& folder, std::string_view pattern, Want want)
{
    const bool everything = anyWildcard(pattern, [](std::string_view w) { return w == "*.*"; });
    // Closes the folder on return and on a throw alike; closedir is not called for a null pointer.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir)
        throw errorFromErrno(errno, folder);
    // This descriptor belongs to the DIR stream: it is valid while dir lives and must not be
    // closed on its own.
    const int dirFd = ::dirfd(dir.get());

    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is cleared before each call because a failed fstatat on a broken link may have set it.
        errno = 0;
        const dirent* e = ::readdir(dir.get());
        if (!e) {
            if (errno != 0)
                throw errorFromErrno(errno, folder);
            break;
        }
        const char* raw = e->d_name;
        // Drops "." and ".." and, with them, every hidden file and folder.
        if (raw[0] == '.')
            continue;
        const std::string_view name(raw);
        // A link's type says nothing about its target, and some file systems report no type; only
        // these entries cost a stat call.
        const bool typeOpen = e->d_type == DT_LNK || e->d_type == DT_UNKNOWN;

        if (want == Want::Folders) {
            if (e->d_type == DT_DIR || (typeOpen && statsAsFolder(dirFd, raw)))
                names.emplace_back(name);
            continue;
        }
        if (e->d_type == DT_DIR)
            continue;
        // The name is tested before the stat below, so links that do not match cost no system
        // call.
        if (!everything && !matchesPattern(name, pattern))
            continue;
        if (typeOpen && statsAsFolder(dirFd, raw))
            continue;
        names.emplace_back(name);
    }
    sortNames(names);
    return names;
}

}

// "*.*" accepts names without a dot too, such as "README", which matchWildcard alone would refuse.
bool matchesPattern(std::string_view name, std::string_view pattern)
{
    return anyWildcard(pattern, [name](std::string_view wild) {
        return wild == "*.*" || matchWildcard(name, wild);
    });
}

// Orders by folded bytes, then by length, then by raw bytes. The last step gives "A" and "a" a
// fixed order, so only identical names count as equal.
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

std::vector<std::string> listSubfolders(const std::string& folder)
{
    // The empty pattern does no harm here, since scan does not consult it for folders.
    return scan(folder, {}, Want::Folders);
}

std::string childPath(std::string_view folder, std::string_view name)
{
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out.append(folder);
    // "/" and "a" give "/a", "/home" and "a" give "/home/a", and an empty folder gives the bare
    // name.
    if (!out.empty() && out.back() != '/')
        out.push_back('/');
    out.append(name);
    return out;
}

// Makes the path absolute and tidies it as text only: "/a/./b/../c/" becomes "/a/c". Links are not
// followed, and the folder need not exist.
std::string normalFolder(std::string_view path)
{
    std::string full;
    if (path.empty() || path.front() != '/') {
        std::string cwd(PATH_MAX, '\0');
        while (!::getcwd(cwd.data(), cwd.size())) {
            if (errno != ERANGE)
                throw errorFromErrno(errno, std::string(path));
            cwd.resize(cwd.size() * 2);
        }
        // Cuts the buffer at the NUL that getcwd wrote; what follows is padding.
        cwd.resize(std::strlen(cwd.c_str()));
        full = std::move(cwd);
        full.push_back('/');
    }
    full.append(path);

    // The parts are views into full, which must not change from here on.
    std::vector<std::string_view> parts;
    const std::string_view all = full;
    std::size_t i = 0;
    while (i < all.size()) {
        const std::size_t slash = all.find('/', i);
        const std::size_t end = slash == std::string_view::npos ? all.size() : slash;
        const std::string_view part = all.substr(i, end - i);
        if (part == "..") {
            // A ".." at the root is ignored, so "/../a" becomes "/a".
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

}
