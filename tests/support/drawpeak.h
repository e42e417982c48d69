// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// The resident size a load and draw takes over idle, measured by the drawpeak
// child (tests/imaging/drawpeak.cpp) in a process of its own, so that what the
// test program took before neither hides nor adds to it.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

struct DrawPeak {
    QString error;  // empty when the child measured
    qint64 kb = 0;
    bool shown = false;  // drawn, not refused
};

inline DrawPeak measureDrawPeak(const QString& program, const QString& path, int width = 185, int height = 249)
{
    DrawPeak peak;
    QProcess child;
    child.start(program, {path, QString::number(width), QString::number(height)});
    if (!child.waitForFinished(60000)) {
        peak.error = "the child did not end";
        return peak;
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        peak.error = QString::fromLocal8Bit(child.readAllStandardError());
        return peak;
    }
    const QList<QByteArray> said = child.readAllStandardOutput().trimmed().split(' ');
    if (said.size() < 3 || said[0] != "peak-kb") {
        peak.error = "the child said no peak";
        return peak;
    }
    peak.kb = said[1].toLongLong();
    peak.shown = said[2] == "shown";
    return peak;
}

// What a sanitizer adds to a draw's resident size: AddressSanitizer's shadow,
// an eighth of all the draw touches, and the red zones round each block.
inline qint64 withSanitizerRoom(qint64 kb)
{
#if defined(__SANITIZE_ADDRESS__)
    return kb + kb / 8 + 4 * 1024;
#else
    return kb;
#endif
}

}
