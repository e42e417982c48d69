// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "imaging/picture.h"

#include "formats.h"

#include "fs/error.h"
#include "fs/fd.h"

#include <QTransform>

#include <cerrno>
#include <new>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imaging {

namespace {

using fs::Fd;

InvalidPicture invalidPicture(const std::string& file, const std::string& why) { return InvalidPicture(file, why); }

fs::PathError cannotOpen(int error, const std::string& file) { return fs::PathError(error, file); }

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
    return {std::uint64_t(st.st_dev),        std::uint64_t(st.st_ino),         std::int64_t(st.st_size),
            std::int64_t(st.st_mtim.tv_sec), std::int64_t(st.st_mtim.tv_nsec), std::int64_t(st.st_ctim.tv_sec),
            std::int64_t(st.st_ctim.tv_nsec)};
}

// Qt gives a null image where it could not allocate one.
QImage allocated(QImage image)
{
    if (image.isNull())
        throw std::bad_alloc();
    return image;
}

PictureHeader readHeader(int fd, const FormatRow& format, const std::string& name)
{
    const FdSource src(fd);
    try {
        return format.header(src);
    } catch (const DecodeError& e) {
        throw invalidPicture(name, e.why);
    }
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

    char head[formatHeadBytes] = {};
    const ssize_t got = ::pread(fd.get(), head, sizeof head, 0);
    const FormatRow* format = got > 0 ? formatOf(QByteArray(head, int(got))) : nullptr;
    if (!format)
        throw invalidPicture(fileName, "not a picture format this program reads");
    auto header = std::make_shared<const PictureHeader>(readHeader(fd.get(), *format, fileName));
    if (header->size.isEmpty())
        throw invalidPicture(fileName, "no pixels");
    if (qint64(header->size.width()) * header->size.height() > maxPicturePixels)
        throw invalidPicture(fileName, "dimensions too large");
    // The file is closed here; each draw opens it again.
    return std::make_shared<const PictureData>(fileName, *format, std::move(header), identityOf(st));
}

PictureData::PictureData(std::string name, const FormatRow& format, std::shared_ptr<const PictureHeader> header,
                         FileIdentity file)
    : name_(std::move(name)), format_(&format), header_(std::move(header)), file_(file)
{
}

QSize PictureData::size() const { return header_->size; }

const char* PictureData::formatName() const { return format_->name; }

namespace {

// A picture drawn as stored, turned upright by its orientation.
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

}

QImage PictureData::render(QSize target, const Cancel& cancel) const
{
    if (target.isEmpty())
        return {};
    struct stat st {};
    const Fd fd = openPicture(name_, st);
    // Another file put in its place, or this one written to since, may be
    // anything at all: its header was never checked.
    if (!identityOf(st).sameContent(file_))
        throw invalidPicture(name_, "the file has changed since it was loaded");
    try {
        // Drawn as stored, at the target turned the same way, then turned upright.
        const bool quarter = header_->turn & QImageIOHandler::TransformationRotate90;
        DrawTarget to(quarter ? target.transposed() : target, cancel);
        format_->draw(FdSource(fd.get()), *header_, to);
        QImage image = upright(allocated(to.result()), header_->turn);
        // Only a picture smaller than the target in some direction is enlarged here.
        if (image.size() != target)
            image = allocated(image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        return image;
    } catch (const DecodeError& e) {
        throw invalidPicture(name_, e.why);
    }
}

}
