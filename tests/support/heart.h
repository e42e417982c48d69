// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// The heart icon as it must look, written down here on its own so that the icon files are
// checked against the drawing and not against the images they were made from.

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

namespace heart {

// One row: the red and the dark grey columns as "a-b,c" lists; the rest is see-through.
struct Row {
    int y;
    const char* red;
    const char* grey;
};

inline constexpr Row rows32[] = {
    {1, "6-10,20-24", ""},      {2, "4-12,18-26", ""},  {3, "3-13,17-27", ""},  {4, "2-14,16-28", ""},
    {5, "2-14,16-28", "15,29"}, {6, "1-29", ""},        {7, "1-29", "30"},      {8, "1-29", "30"},
    {9, "1-29", "30"},          {10, "1-29", "30"},     {11, "2-28", "29-30"},  {12, "2-28", "29"},
    {13, "3-27", "28-29"},      {14, "4-26", "27-28"},  {15, "5-25", "26-27"},  {16, "6-24", "25-26"},
    {17, "7-23", "24-25"},      {18, "7-23", "24"},     {19, "8-22", "23-24"},  {20, "9-21", "22-23"},
    {21, "9-21", "22"},         {22, "10-20", "21-22"}, {23, "11-19", "20-21"}, {24, "12-18", "19-20"},
    {25, "12-18", "19"},        {26, "13-17", "18-19"}, {27, "14-16", "17-18"}, {28, "15", "16-17"},
    {29, "15", "16"},           {30, "", "16"},
};

inline constexpr Row rows16[] = {
    {0, "3-5,10-12", ""}, {1, "2-6,9-13", ""}, {2, "1-14", ""},   {3, "1-14", "15"}, {4, "1-14", "15"},
    {5, "1-14", "15"},    {6, "2-13", "14"},   {7, "3-12", "13"}, {8, "4-11", "12"}, {9, "4-11", "12"},
    {10, "5-10", "11"},   {11, "6-9", "10"},   {12, "6-9", ""},   {13, "7-8", "9"},  {14, "", "8"},
};

// Pixel classes as one letter each, so a mismatch prints as a readable picture.
inline constexpr char red = 'r', grey = 'g', clear = '.', other = '?';

inline void paint(QString& line, const char* ranges, char what)
{
    for (const QString& part : QString::fromLatin1(ranges).split(',', Qt::SkipEmptyParts)) {
        const QStringList ends = part.split('-');
        for (int x = ends.first().toInt(); x <= ends.last().toInt(); ++x)
            line[x] = QLatin1Char(what);
    }
}

// The expected picture of the given size (32 or 16), one string per row.
inline QStringList expected(int size)
{
    QStringList lines(size, QString(size, QLatin1Char(clear)));
    const auto fill = [&](const auto& table) {
        for (const Row& row : table) {
            paint(lines[row.y], row.red, red);
            paint(lines[row.y], row.grey, grey);
        }
    };
    if (size == 32)
        fill(rows32);
    else if (size == 16)
        fill(rows16);
    else
        return {};
    return lines;
}

// The class of a decoded pixel: exact colours, and see-through only when fully so.
inline char classify(QColor c)
{
    if (c.alpha() == 0)
        return clear;
    if (c.alpha() != 255)
        return other;
    if (c.rgb() == qRgb(255, 0, 0))
        return red;
    if (c.rgb() == qRgb(128, 128, 128))
        return grey;
    return other;
}

}
