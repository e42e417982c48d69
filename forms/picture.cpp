// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "picture.h"

#include "picturecheck.h"

#include "widgets.h"

#include <QBuffer>
#include <QImageReader>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace forms {

using namespace detail;

namespace {

RuntimeError invalidPicture(const String& file, const std::string& why)
{
    return RuntimeError(err::InvalidPicture, "Invalid picture: " + file + " (" + why + ")");
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

QByteArray readAll(int fd, qint64 size, const String& file)
{
    QByteArray bytes(size, Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw errorFromErrno(errno, file);
        if (n == 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    return bytes;
}

}

namespace detail {

const char* sniffFormat(const QByteArray& head)
{
    const auto starts = [&](const char* magic, qsizetype at = 0) {
        return head.mid(at).startsWith(QByteArray(magic));
    };
    if (starts("BM"))
        return "bmp";
    if (starts("GIF87a") || starts("GIF89a"))
        return "gif";
    if (starts("\x89PNG\r\n\x1a\n"))
        return "png";
    if (starts("\xff\xd8\xff"))
        return "jpeg";
    if (starts("RIFF") && starts("WEBP", 8))
        return "webp";
    if (starts("II*") || (starts("MM") && head.size() > 3 && head[2] == 0 && head[3] == 42))
        return "tiff";
    if (head.size() >= 4 && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0)
        return "ico";
    return nullptr;
}

}

namespace {

StdPicture load(const String& fileName)
{
    if (fileName.empty())
        return {};
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0) {
        if (errno == ENOENT)
            throw RuntimeError(err::FileNotFound, "File not found: " + fileName);
        throw errorFromErrno(errno, fileName);
    }
    if (!S_ISREG(st.st_mode))
        throw invalidPicture(fileName, "not a regular file");
    // Non-blocking, so that a FIFO or a device named like a picture cannot hang us.
    const Fd fd(::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            throw RuntimeError(err::FileNotFound, "File not found: " + fileName);
        throw errorFromErrno(errno, fileName);
    }
    // Checked again on the open file: the name may have changed hands meanwhile.
    if (::fstat(fd.get(), &st) != 0)
        throw errorFromErrno(errno, fileName);
    if (!S_ISREG(st.st_mode))
        throw invalidPicture(fileName, "not a regular file");
    if (st.st_size == 0)
        throw invalidPicture(fileName, "empty file");
    if (st.st_size > maxPictureFileBytes)
        throw invalidPicture(fileName, "file too large");

    QByteArray bytes = readAll(fd.get(), st.st_size, fileName);
    const char* format = sniffFormat(bytes.left(16));
    if (!format)
        throw invalidPicture(fileName, "not a picture format this program reads");
    const std::span<const std::uint8_t> file(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                             size_t(bytes.size()));
    const std::string defect = qstrcmp(format, "bmp") == 0 ? bmpDefect(file)
        : qstrcmp(format, "gif") == 0                     ? gifDefect(file)
                                                          : std::string();
    if (!defect.empty())
        throw invalidPicture(fileName, defect);

    // Our own size check below stands in for the stock limit, which refuses a
    // 48-megapixel photo; this keeps the stock guard at the same bound.
    QImageReader::setAllocationLimit(int(maxPicturePixels * 4 / (1024 * 1024)));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Only the decoder of the sniffed format may see the file: no probing by others.
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > maxPicturePixels)
        throw invalidPicture(fileName, "dimensions too large");

    auto data = std::make_shared<PictureData>();
    if (!reader.read(&data->image) || data->image.isNull())
        throw invalidPicture(fileName, reader.errorString().toStdString());
    return StdPicture(std::move(data));
}

}

StdPicture LoadPicture(const String& fileName)
{
    try {
        return load(fileName);
    } catch (const std::bad_alloc&) {
        throw RuntimeError(err::OutOfMemory, "Out of memory: " + fileName);
    }
}

int StdPicture::Width() const { return d_ ? d_->image.width() : 0; }
int StdPicture::Height() const { return d_ ? d_->image.height() : 0; }

}
