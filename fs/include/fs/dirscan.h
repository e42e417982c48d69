// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fs {

// True when `name` matches one of the ';'-separated wildcards of `pattern`
// ('*' any run, '?' one character), ignoring ASCII case. As users of the
// original platform expect, "*.*" matches every name, with or without a dot.
// Empty wildcards between separators match nothing; an all-empty pattern matches nothing.
bool matchesPattern(std::string_view name, std::string_view pattern);

// Order of the lists: ASCII case-insensitive, then byte order to break ties.
bool nameLess(std::string_view a, std::string_view b);

// Names (raw bytes, never re-encoded) of the entries of `folder` that are not
// folders (nor links to folders) and not hidden (leading '.'), matching `pattern`,
// sorted by nameLess. An entry's type is taken from the listing; only entries that
// match and whose type the listing leaves open (links, unknown) are stat'ed.
// Throws PathError when the folder cannot be listed.
std::vector<std::string> listFiles(const std::string& folder, std::string_view pattern);

// Names of the subfolders of `folder` (folders and links to folders, not hidden),
// sorted by nameLess. Throws PathError when the folder cannot be listed.
std::vector<std::string> listSubfolders(const std::string& folder);

// "/a/b" + "c" -> "/a/b/c"; "/" + "c" -> "/c".
std::string childPath(std::string_view folder, std::string_view name);

// The absolute, lexically normal form of `path` ("." and ".." resolved, no
// trailing '/', repeated '/' folded); relative paths are taken from the process's
// current folder. Symbolic links are left as they are.
std::string normalFolder(std::string_view path);

// True when `path` is a folder or a link to one.
bool isFolder(const std::string& path);

// "/a/b" -> "/a"; "/a" and "/" -> "/". For a normal folder.
std::string parentFolder(std::string_view folder);

// The folder the lists start in: the process's folder or, when that has been
// removed or cannot be listed (no read permission, a path too long to open), the
// nearest ancestor that lists (the root at worst). Looked up once.
const std::string& startFolder();

}
