// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// Reads a file in Debian's control-file form, as the package's copyright file is written:
// paragraphs set apart by empty lines, "Name: value" fields, continuation lines indented, " ." an
// empty line of text. Kept independent of how the build writes the file, so the two are
// checked against each other.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

using Paragraph = QMap<QString, QString>;  // field name -> value, continuation lines joined by \n

inline QList<Paragraph> readDeb822(const QString& text)
{
    QList<Paragraph> out;
    Paragraph para;
    QString field;
    for (const QString& line : text.split('\n')) {
        if (line.trimmed().isEmpty()) {
            if (!para.isEmpty())
                out << para;
            para.clear();
            field.clear();
        } else if (line.startsWith(' ') || line.startsWith('\t')) {
            const QString more = line.trimmed();
            para[field] += '\n' + (more == "." ? QString() : more);
        } else {
            field = line.section(':', 0, 0).trimmed();
            para.insert(field, line.section(':', 1).trimmed());
        }
    }
    if (!para.isEmpty())
        out << para;
    return out;
}
