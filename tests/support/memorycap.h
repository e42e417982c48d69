// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// Work run in a child process whose address space may grow only so far: the
// measure of a decoder's memory that tests hold to a bound.

#include <QByteArray>
#include <QFile>

#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

inline quint64 vmSize()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').first().toULongLong() * 1024;
    return 0;
}

// Runs `work` in a child process whose address space may grow by at most
// `headroom` bytes; true when the work succeeded there. The work must start
// no threads: a thread's stack and malloc arena alone take much of a cap.
inline bool succeedsWithin(quint64 headroom, const std::function<bool()>& work)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const quint64 now = vmSize();
        const rlimit cap{rlim_t(now + headroom), rlim_t(now + headroom)};
        bool ok = now > 0 && ::setrlimit(RLIMIT_AS, &cap) == 0;
        try {
            ok = ok && work();
        } catch (...) {
            ok = false;
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}
