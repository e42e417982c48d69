// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "imaging/picture.h"

#include "imaging/decode.h"
#include "imaging/ico.h"
#include "imaging/jpeg.h"
#include "imaging/picturecheck.h"
#include "imaging/webp.h"
#include "imaging/png.h"
#include "imaging/tiff.h"

#include "fs/error.h"
#include "fs/fd.h"

#include <QFile>
#include <QImageReader>

#include <cerrno>
#include <new>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imaging {

namespace {

using fs::Fd;

InvalidPicture invalidPicture(const std::string& file, const std::string& why)
{
    return InvalidPicture(file, why);
}

fs::PathError cannotOpen(int error, const std::string& file)
{
    return fs::PathError(error, file);
}

// Opens a picture file and tells what it is now.
Fd openPicture(const std::string& fileName, struct stat& st)
{
    // Non-blocking, so that a FIFO or a device swapped in meanwhile cannot hang us.
    Fd fd(::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        throw cannotOpen(errno, fileName);
    if (::fstat(fd.get(), &st) != 0)
        throw fs::PathError(errno, fileName);
    return fd;
}

FileIdentity identityOf(const struct stat& st)
{
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_size),
            std::int64_t(st.st_mtim.tv_sec), std::int64_t(st.st_mtim.tv_nsec)};
}

// Qt gives a null image where it could not allocate one.
QImage allocated(QImage image)
{
    if (image.isNull())
        throw std::bad_alloc();
    return image;
}

// A reader that hands the file only to the decoder of its sniffed format: left
// alone, Qt lets every installed plugin probe a file its own decoder refuses.
struct Reader {
    QFile file;
    QImageReader reader;
    Reader(int fd, Format format)
    {
        // The loader checks each picture's size against maxPicturePixels itself;
        // the stock limit would refuse a 48-megapixel photo.
        QImageReader::setAllocationLimit(int(maxPicturePixels * 4 / (1024 * 1024)));
        ::lseek(fd, 0, SEEK_SET);
        file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
        reader.setDevice(&file);
        reader.setFormat(formatName(format));
        reader.setAutoDetectImageFormat(false);
        reader.setDecideFormatFromContent(false);
        // Every format is turned upright in one place, after it is reduced.
        reader.setAutoTransform(false);
    }
};

PictureHeader bmpHeader(const ByteSource& src, const std::string& name)
{
    BmpInfo bmp = readBmpInfo(src);
    // Only what goes to Qt's reader (the rarer depths) needs the check: the row
    // decoder, run-length codes included, refuses a file cut short itself.
    if (!bmp.streamable) {
        if (const std::string defect = bmpDefect(src); !defect.empty())
            throw invalidPicture(name, defect);
        // Qt reads these whole and converts them: kept small, they stay within
        // the memory a draw may take.
        if (std::int64_t(bmp.width) * bmp.height > maxWholeBmpPixels)
            throw invalidPicture(name, "too large for a bitmap of this kind");
    }
    const QSize size(bmp.width, bmp.height);
    return {size, QImageIOHandler::TransformationNone, std::move(bmp)};
}

PictureHeader readHeader(int fd, Format format, const std::string& name)
{
    const FdSource src(fd);
    try {
        switch (format) {
        case Format::Bmp:
            return bmpHeader(src, name);
        case Format::Gif: {
            const GifInfo gif = readGifInfo(src);
            return {{gif.width, gif.height}};
        }
        case Format::Jpeg: {
            const JpegInfo jpeg = readJpegInfo(src);
            const QSize stored(jpeg.width, jpeg.height);
            return {jpeg.turn & QImageIOHandler::TransformationRotate90 ? stored.transposed() : stored, jpeg.turn};
        }
        case Format::Png: {
            const PngInfo png = readPngInfo(src);
            return {{png.width, png.height}};
        }
        case Format::Tiff: {
            const TiffInfo tiff = readTiffInfo(src);
            const QSize stored(tiff.width, tiff.height);
            return {tiff.turn & QImageIOHandler::TransformationRotate90 ? stored.transposed() : stored, tiff.turn};
        }
        case Format::Webp: {
            const WebpInfo webp = readWebpInfo(src);
            return {{webp.width, webp.height}};
        }
        case Format::Ico: {
            std::vector<IcoImage> images = readIcoImages(src);
            const IcoImage& largest = largestIcoImage(images);
            return {{largest.width, largest.height}, QImageIOHandler::TransformationNone, std::nullopt, std::move(images)};
        }
        }
    } catch (const DecodeError& e) {
        throw invalidPicture(name, e.why);
    }
    throw invalidPicture(name, "not a picture format this program reads");
}

}

std::shared_ptr<const PictureData> loadPicture(const std::string& fileName)
{
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0)
        throw cannotOpen(errno, fileName);
    if (!S_ISREG(st.st_mode))
        throw invalidPicture(fileName, "not a regular file");
    const Fd fd = openPicture(fileName, st);
    if (!S_ISREG(st.st_mode))
        throw invalidPicture(fileName, "not a regular file");
    if (st.st_size == 0)
        throw invalidPicture(fileName, "empty file");

    char head[16] = {};
    const ssize_t got = ::pread(fd.get(), head, sizeof head, 0);
    Format format;
    if (got <= 0 || !sniffFormat(QByteArray(head, int(got)), format))
        throw invalidPicture(fileName, "not a picture format this program reads");
    PictureHeader header = readHeader(fd.get(), format, fileName);
    if (header.size.isEmpty())
        throw invalidPicture(fileName, "no pixels");
    if (qint64(header.size.width()) * header.size.height() > maxPicturePixels)
        throw invalidPicture(fileName, "dimensions too large");
    // The file is closed here; each draw opens it again.
    return std::make_shared<const PictureData>(fileName, format, std::move(header), identityOf(st));
}

const char* formatName(Format f)
{
    switch (f) {
    case Format::Bmp: return "bmp";
    case Format::Gif: return "gif";
    case Format::Png: return "png";
    case Format::Jpeg: return "jpeg";
    case Format::Webp: return "webp";
    case Format::Tiff: return "tiff";
    case Format::Ico: return "ico";
    }
    return "";
}

bool sniffFormat(const QByteArray& head, Format& format)
{
    const auto starts = [&](const char* magic, qsizetype at = 0) { return head.mid(at).startsWith(QByteArray(magic)); };
    if (starts("BM"))
        format = Format::Bmp;
    else if (starts("GIF87a") || starts("GIF89a"))
        format = Format::Gif;
    else if (starts("\x89PNG\r\n\x1a\n"))
        format = Format::Png;
    else if (starts("\xff\xd8\xff"))
        format = Format::Jpeg;
    else if (starts("RIFF") && starts("WEBP", 8))
        format = Format::Webp;
    else if (head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4)))
        format = Format::Tiff;
    else if (head.startsWith(QByteArray("\0\0\1\0", 4)))
        format = Format::Ico;
    else
        return false;
    return true;
}

PictureData::PictureData(std::string name, Format format, PictureHeader header, FileIdentity file)
    : name_(std::move(name)), format_(format), header_(std::move(header)), file_(file)
{
}

QImage PictureData::decodeWhole(int fd) const
{
    Reader r(fd, format_);
    QImage image;
    if (r.reader.read(&image) && !image.isNull())
        return image;
    // Qt's readers report a picture they found no memory for as bad data too;
    // either way this one cannot be shown.
    throw invalidPicture(name_, r.reader.errorString().toStdString());
}

namespace {

// A picture decoded as stored, turned upright by its EXIF orientation.
QImage upright(QImage image, QImageIOHandler::Transformations turn)
{
    using T = QImageIOHandler;
    if (turn == T::TransformationNone)
        return image;
    if (turn == T::TransformationRotate270)
        return allocated(image.transformed(QTransform().rotate(270)));
    image = allocated(image.mirrored(turn & T::TransformationMirror, turn & T::TransformationFlip));
    return turn & T::TransformationRotate90 ? allocated(image.transformed(QTransform().rotate(90))) : image;
}

// A picture Qt decoded whole, box-filtered to `reduced`.
QImage boxed(QImage image, QSize reduced, const Cancel& cancel)
{
    if (image.size() == reduced)
        return image;
    if (image.format() != QImage::Format_RGB32)
        image = allocated(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    BoxScaler scaler(image.width(), image.height(), reduced, cancel);
    for (int y = 0; y < image.height(); ++y)
        scaler.addRow(y, reinterpret_cast<const std::uint32_t*>(image.constScanLine(y)), 0, image.width());
    return scaler.result();
}

}

// The picture box-filtered to `reduced` (upright, nowhere larger than it).
QImage PictureData::reduce(int fd, QSize reduced, const Cancel& cancel) const
{
    const bool quarter = header_.turn & QImageIOHandler::TransformationRotate90;
    const QSize stored = quarter ? size().transposed() : size();
    return upright(reduceStored(fd, stored, quarter ? reduced.transposed() : reduced, cancel), header_.turn);
}

// The picture as stored (before its EXIF turn), `stored` in size, box-filtered
// to `reduced`.
QImage PictureData::reduceStored(int fd, QSize stored, QSize reduced, const Cancel& cancel) const
{
    const FdSource src(fd);
    switch (format_) {
    case Format::Bmp:
        if (!header_.bmp->streamable)
            break;
        {
            BoxScaler scaler(stored.width(), stored.height(), reduced, cancel);
            decodeBmp(src, *header_.bmp, scaler);
            return scaler.result();
        }
    case Format::Gif: {
        BoxScaler scaler(stored.width(), stored.height(), reduced, cancel);
        decodeGif(src, scaler);
        return scaler.result();
    }
    // Never to Qt's reader, which fills what a damaged file lacks with grey.
    case Format::Jpeg:
        return decodeJpegReduced(src, reduced, cancel);
    case Format::Png: {
        BoxScaler scaler(stored.width(), stored.height(), reduced, cancel);
        decodePng(src, scaler);
        return scaler.result();
    }
    case Format::Tiff: {
        BoxScaler scaler(stored.width(), stored.height(), reduced, cancel);
        decodeTiff(src, scaler, cancel);
        return scaler.result();
    }
    // Decoded and scaled by libwebp: Qt's reader holds the whole canvas.
    case Format::Webp:
        return decodeWebpReduced(src, reduced, cancel);
    // Drawn from the image that suits the target, by reduceIcon.
    case Format::Ico:
        break;
    }
    return boxed(decodeWhole(fd), reduced, cancel);
}

// An icon drawn from the image that best covers `target`, box-filtered to
// it where it is larger. A bitmap image is read whole: it is 256 x 256 at most.
QImage PictureData::reduceIcon(int fd, QSize target, const Cancel& cancel) const
{
    const IcoImage& image = bestIcoImage(header_.ico, target);
    const QSize stored(image.width, image.height), reduced = reducedSize(stored, target);
    const FdSource src(fd);
    if (!image.png)
        return boxed(decodeIcoBitmap(src, image), reduced, cancel);
    BoxScaler scaler(stored.width(), stored.height(), reduced, cancel);
    decodeIcoPng(src, image, scaler);
    return scaler.result();
}

QImage PictureData::render(QSize target, const Cancel& cancel) const
{
    if (target.isEmpty())
        return {};
    struct stat st {};
    const Fd fd = openPicture(name_, st);
    // Another file put in its place, or this one written to since, may be
    // anything at all: its header was never checked.
    if (identityOf(st) != file_)
        throw invalidPicture(name_, "the file has changed since it was loaded");
    try {
        QImage image = format_ == Format::Ico ? reduceIcon(fd.get(), target, cancel)
                                              : reduce(fd.get(), reducedSize(size(), target), cancel);
        // Only a picture smaller than the target in some direction is enlarged here.
        if (image.size() != target)
            image = allocated(image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        return image;
    } catch (const DecodeError& e) {
        throw invalidPicture(name_, e.why);
    }
}

}
