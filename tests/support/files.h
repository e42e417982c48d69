// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// Files for fixtures, by raw path: names that are not UTF-8 work too.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

// A path as the file system's own bytes.
inline std::string raw(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Writes `bytes` to `path`, made anew or (with other flags) added to; fails the test when it cannot.
inline void writeFile(const std::string& path, const QByteArray& bytes, int flags = O_CREAT | O_TRUNC)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0644);
    QVERIFY2(fd >= 0, path.c_str());
    QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    QCOMPARE(::close(fd), 0);
}

inline void writeFile(const QString& path, const QByteArray& bytes) { writeFile(raw(path), bytes); }

}
