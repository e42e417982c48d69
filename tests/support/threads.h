// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include <QDir>
#include <QFile>

namespace testsupport {

// The threads of this process that name themselves `name` now, as the kernel
// tells it (the workers name themselves after what they do).
inline int threadsNamed(const char* name)
{
    int n = 0;
    const QDir tasks("/proc/self/task");
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + "/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++n;
    }
    return n;
}

}
