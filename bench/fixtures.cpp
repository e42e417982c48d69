// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "fixtures.h"

#include "tests/support/gifwriter.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace fixtures {

namespace {

QTemporaryDir& dir()
{
    static QTemporaryDir d;
    return d;
}

// Smooth gradients with some grain: compresses like a photo, not like a flat fill.
QImage photo(int w, int h, quint32 seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int grain = int(rng.bounded(24));
            line[x] = qRgb((x * 255 / w + grain) & 255, (y * 255 / h + grain) & 255, ((x + y) * 128 / (w + h) + grain) & 255);
        }
    }
    return img;
}

void save(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

}

std::string root() { return QFile::encodeName(dir().path()).toStdString(); }

std::string bigFolder()
{
    const QString path = dir().filePath("big");
    if (QDir(path).exists())
        return QFile::encodeName(path).toStdString();
    QDir().mkpath(path);
    const char* suffixes[] = {".bmp", ".GIF", ".Bmp", ".gif", ".txt", ".png", ".JPG", ".doc"};
    for (int i = 0; i < 100000; ++i) {
        const QByteArray name = QFile::encodeName(path) + "/file" + QByteArray::number(i * 7919 % 100003) + suffixes[i % 8];
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY, 0644);
        ::close(fd);
    }
    return QFile::encodeName(path).toStdString();
}

std::string picture(const std::string& kind, int w, int h)
{
    const QString name = QString("%1-%2x%3.%4").arg(QString::fromStdString(kind)).arg(w).arg(h)
                             .arg(kind.rfind("bmp", 0) == 0 ? "bmp" : QString::fromStdString(kind));
    const QString path = dir().filePath(name);
    if (!QFile::exists(path)) {
        const QImage img = photo(w, h, quint32(w * 31 + h));
        if (kind == "bmp24")
            img.convertToFormat(QImage::Format_RGB888).save(path, "BMP");
        else if (kind == "bmp8")
            img.convertToFormat(QImage::Format_Indexed8).save(path, "BMP");
        else if (kind == "gif")
            save(path, testsupport::gifBytes(img.convertToFormat(QImage::Format_Indexed8)));
        else if (kind == "jpeg")
            img.save(path, "JPEG", 90);
        else if (kind == "png")
            img.save(path, "PNG");
    }
    return QFile::encodeName(path).toStdString();
}

std::string jpegFolder(int count, int w, int h)
{
    const QString path = dir().filePath(QString("walk-%1").arg(count));
    if (!QDir(path).exists()) {
        QDir().mkpath(path);
        std::vector<QString> seeds;
        for (int i = 0; i < 4; ++i) {
            seeds.push_back(dir().filePath(QString("seed%1.jpg").arg(i)));
            photo(w, h, quint32(1000 + i)).save(seeds.back(), "JPEG", 90);
        }
        for (int i = 0; i < count; ++i) {
            const QString name = path + QString("/p%1.jpg").arg(i, 4, 10, QChar('0'));
            ::link(QFile::encodeName(seeds[size_t(i) % seeds.size()]).constData(), QFile::encodeName(name).constData());
        }
    }
    return QFile::encodeName(path).toStdString();
}

}
