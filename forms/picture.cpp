// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "picture.h"

#include "decode.h"
#include "picturecheck.h"

#include <QFile>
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

// Owns a descriptor while load may still throw, and closes it on the way out. Copying is barred
// because two owners would close the same number twice.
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
    // Leaves -1 behind, so the destructor closes nothing and the caller owns the descriptor.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

const char* qtFormat(Format f)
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

// A reader that hands the file only to the decoder of its sniffed format: left
// alone, Qt lets every installed plugin probe a file its own decoder refuses.
struct Reader {
    // Declared before reader, so it is destroyed after it; reader keeps a pointer to this file as
    // its device.
    QFile file;
    QImageReader reader;
    Reader(int fd, Format format)
    {
        ::lseek(fd, 0, SEEK_SET);
        // The descriptor stays open when the QFile goes, since it belongs to Fd or PictureData and
        // serves later readers. That is also why it is rewound first: an earlier reader may have
        // left the position anywhere.
        file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
        reader.setDevice(&file);
        reader.setFormat(qtFormat(format));
        reader.setAutoDetectImageFormat(false);
        reader.setDecideFormatFromContent(false);
        // Makes read() return the picture upright, while size() and setScaledSize() still work on
        // the stored orientation; hence the transposing wherever rotated() holds.
        reader.setAutoTransform(true);
    }
};

// The Rotate90 bit is also set in Rotate270 and in the mirrored and flipped quarter turns, so this
// one test covers each orientation that swaps width and height.
bool rotated(const QImageReader& r)
{
    return r.transformation() & QImageIOHandler::TransformationRotate90;
}

QSize headerSize(int fd, Format format, const String& name)
{
    if (format == Format::Bmp || format == Format::Gif) {
        const FdSource src(fd);
        try {
            if (format == Format::Gif) {
                const GifInfo gif = readGifInfo(src);
                return {gif.width, gif.height};
            }
            const BmpInfo bmp = readBmpInfo(src);
            // Such a bitmap is later decoded by Qt rather than by decodeBmp, so its whole
            // structure is checked now and a defect is reported at loading.
            if (!bmp.streamable) {
                std::vector<std::uint8_t> bytes(src.size());
                src.read(0, bytes.data(), bytes.size());
                if (const std::string defect = bmpDefect(bytes); !defect.empty())
                    throw invalidPicture(name, defect);
            }
            return {bmp.width, bmp.height};
        } catch (const DecodeError& e) {
            throw invalidPicture(name, e.why);
        }
    }
    Reader r(fd, format);
    QSize size = r.reader.size();
    if (!size.isValid())
        throw invalidPicture(name, r.reader.errorString().toStdString());
    // A photo stored as 4000 x 3000 with a quarter turn is reported as 3000 x 4000.
    return rotated(r.reader) ? size.transposed() : size;
}

StdPicture load(const String& fileName)
{
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0) {
        if (errno == ENOENT)
            throw RuntimeError(err::FileNotFound, "File not found: " + fileName);
        throw errorFromErrno(errno, fileName);
    }
    // Checked before opening, so that a FIFO or a device is normally not opened at all.
    if (!S_ISREG(st.st_mode))
        throw invalidPicture(fileName, "not a regular file");
    // Non-blocking, so that a FIFO or a device swapped in meanwhile cannot hang us.
    Fd fd(::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            throw RuntimeError(err::FileNotFound, "File not found: " + fileName);
        throw errorFromErrno(errno, fileName);
    }
    // The path may name another file by now, so the checks are repeated on the descriptor that
    // will really be read.
    if (::fstat(fd.get(), &st) != 0)
        throw errorFromErrno(errno, fileName);
    if (!S_ISREG(st.st_mode))
        throw invalidPicture(fileName, "not a regular file");
    if (st.st_size == 0)
        throw invalidPicture(fileName, "empty file");

    char head[16] = {};
    // Sixteen bytes are enough for sniffFormat, whose furthest look is "WEBP" at bytes 8 to 11. A
    // shorter file passes only the bytes it has.
    const ssize_t got = ::pread(fd.get(), head, sizeof head, 0);
    Format format;
    if (got <= 0 || !sniffFormat(QByteArray(head, int(got)), format))
        throw invalidPicture(fileName, "not a picture format this program reads");
    const QSize size = headerSize(fd.get(), format, fileName);
    if (size.isEmpty())
        throw invalidPicture(fileName, "no pixels");
    // Widened before multiplying: 50000 x 50000 is 2,500,000,000, too much for a 32-bit int and
    // well over the limit of 268,435,456.
    if (qint64(size.width()) * size.height() > maxPicturePixels)
        throw invalidPicture(fileName, "dimensions too large");
    return StdPicture(std::make_shared<const PictureData>(fd.release(), fileName, format, size));
}

}

namespace detail {

bool sniffFormat(const QByteArray& head, Format& format)
{
    // The magic is read as a C string that ends at its first NUL, so the TIFF and ICO marks, which
    // contain NULs, are compared with an explicit length instead. An offset past the end gives an
    // empty array and no match.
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

PictureData::PictureData(int fd, std::string name, Format format, QSize size)
    : fd_(fd), name_(std::move(name)), format_(format), size_(size)
{
}

// The descriptor stays open for the object's whole life, because each render reads the file again.
PictureData::~PictureData() { ::close(fd_); }

QImage PictureData::decodeWhole(QSize scaledTo) const
{
    Reader r(fd_, format_);
    // scaledTo is an upright size, but Qt scales before it turns: for 300 x 400 upright, a picture
    // stored with a quarter turn is asked for at 400 x 300.
    if (scaledTo.isValid())
        r.reader.setScaledSize(rotated(r.reader) ? scaledTo.transposed() : scaledTo);
    QImage image;
    if (!r.reader.read(&image) || image.isNull())
        throw invalidPicture(name_, r.reader.errorString().toStdString());
    return image;
}

QImage PictureData::render(QSize target) const
{
    if (target.isEmpty())
        return {};
    try {
        // The work has two steps: the picture is first brought to this reduced size, and a smooth
        // scaling at the end covers what is left to the target.
        const QSize reduced = reducedSize(size_, target);
        QImage image;
        // These formats are decoded straight into the scaler, without a full-size QImage in
        // between; the others go through Qt.
        if (format_ == Format::Gif || (format_ == Format::Bmp && readBmpInfo(FdSource(fd_)).streamable)) {
            const FdSource src(fd_);
            BoxScaler scaler(size_.width(), size_.height(), reduced);
            if (format_ == Format::Gif)
                decodeGif(src, scaler);
            else
                decodeBmp(src, readBmpInfo(src), scaler);
            image = scaler.result();
        } else {
            // JPEG decodes at a reduced scale itself when asked for a smaller size.
            const bool scalesItself = format_ == Format::Jpeg && reduced != size_;
            image = decodeWhole(scalesItself ? reduced : QSize());
            // Also catches a JPEG that did not come back at exactly the size asked for.
            if (image.size() != reduced) {
                // The rows are handed on as 32-bit pixels below, so whatever format Qt returned is
                // converted first.
                const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
                BoxScaler scaler(source.width(), source.height(), reduced);
                for (int y = 0; y < source.height(); ++y)
                    scaler.addRow(y, reinterpret_cast<const std::uint32_t*>(source.constScanLine(y)), 0, source.width());
                image = scaler.result();
            }
        }
        if (image.size() != target)
            image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return image;
    } catch (const DecodeError& e) {
        // A DecodeError carries only the reason; here it gains the file name and becomes the
        // RuntimeError that callers expect. Errors from decodeWhole already have that form and
        // pass through.
        throw invalidPicture(name_, e.why);
    }
}

}

StdPicture LoadPicture(const String& fileName)
{
    // An empty name is no error: it gives a picture without data, whose Width and Height are 0.
    if (fileName.empty())
        return {};
    try {
        return load(fileName);
    } catch (const std::bad_alloc&) {
        // Running out of memory while loading reaches the caller as a RuntimeError too, so one
        // catch is enough there.
        throw RuntimeError(err::OutOfMemory, "Out of memory: " + fileName);
    }
}

int StdPicture::Width() const { return d_ ? d_->size().width() : 0; }
int StdPicture::Height() const { return d_ ? d_->size().height() : 0; }

}
