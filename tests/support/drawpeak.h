// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// The resident size a load and draw takes over idle, measured by the drawpeak
// child (tests/imaging/drawpeak.cpp) in a process of its own, so that what the
// test program took before neither hides nor adds to it.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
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
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed blocks aside (256 MB of them) before it
    // hands them out again: a draw that frees as it goes would be measured as
    // if it held all it ever took.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":quarantine_size_mb=0");
    child.setProcessEnvironment(env);
#endif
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
// an eighth of all the draw touches, and the red zones round each block,
// which for a decoder of many small blocks (libde265's records of a tile's
// blocks) come to as much again.
inline qint64 withSanitizerRoom(qint64 kb)
{
#if defined(__SANITIZE_ADDRESS__)
    return kb + kb / 4 + 4 * 1024;
#else
    return kb;
#endif
}

}
