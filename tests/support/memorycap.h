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

// Whether a cap on the address space measures the decoders: not under
// ThreadSanitizer, which maps memory of its own for each thread a decoder
// starts (PNG's inflating thread, TIFF's workers).
inline bool addressSpaceMeasured()
{
#ifdef __SANITIZE_THREAD__
    return false;
#else
    return true;
#endif
}

// Runs `work` in a child process whose address space may grow by at most
// `headroom` bytes; true when the work succeeded there. A thread the work
// starts takes its stack (8 MB) of that, and no arena of its own for malloc
// (64 MB), which the cap leaves glibc unable to make.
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
