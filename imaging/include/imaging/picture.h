// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "imaging/cancel.h"
#include "imaging/decode.h"
#include "imaging/error.h"
#include "imaging/ico.h"

#include <QImage>
#include <QImageIOHandler>
#include <QSize>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QByteArray;

namespace imaging {

// Past these no real picture goes; a header that claims more is refused before
// any memory is taken for it.
inline constexpr std::int64_t maxPicturePixels = std::int64_t(1) << 28;
// The bitmap layouts our row decoder leaves to Qt's reader (2 bits a pixel and
// the like) are read whole; 2048 x 2048 of them take 16 MB as 32-bit pixels.
inline constexpr std::int64_t maxWholeBmpPixels = std::int64_t(1) << 22;

enum class Format { Bmp, Gif, Png, Jpeg, Webp, Tiff, Ico };

// The format of a picture from its first bytes; false when it is none we read.
bool sniffFormat(const QByteArray& head, Format& format);
// The format's name as Qt's readers know it: "bmp", "jpeg"...
const char* formatName(Format format);

// What a picture's header tells, read once when the picture is loaded.
struct PictureHeader {
    QSize size;  // upright
    QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone;  // EXIF orientation
    std::optional<BmpInfo> bmp;  // a bitmap's layout and palette
    std::vector<IcoImage> ico;   // an icon's images, each checked; `size` is the largest's
};

// Tells one state of a file from another: a file replaced (another inode) or
// written to since (another size or modification time) is no longer the same.
struct FileIdentity {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0, seconds = 0, nanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

// A picture as loadPicture returns it: the file's name and identity and what
// its header says, with no file held open. It is drawn at the size a control
// asks for, straight from the file (opened for the draw and closed after it),
// so the whole picture is never held in memory and a shown picture does not
// keep its drive busy.
class PictureData {
public:
    PictureData(std::string name, Format format, PictureHeader header, FileIdentity file);

    const std::string& name() const { return name_; }
    QSize size() const { return header_.size; }  // upright, in pixels
    // The picture scaled to `target` (smoothly, width and height independently).
    // Throws fs::PathError when the file cannot be opened, InvalidPicture when it
    // is no longer the file that was loaded or its data turns out to be bad, and
    // std::bad_alloc when the memory for the draw cannot be had, and Cancelled
    // as soon as `cancel` says the draw is no longer wanted.
    QImage render(QSize target, const Cancel& cancel = {}) const;
    // The picture at its own size.
    QImage render() const { return render(header_.size); }

private:
    QImage decodeWhole(int fd) const;
    QImage reduce(int fd, QSize reduced, const Cancel& cancel) const;
    QImage reduceStored(int fd, QSize stored, QSize reduced, const Cancel& cancel) const;
    QImage reduceIcon(int fd, QSize target, const Cancel& cancel) const;
    std::string name_;
    Format format_;
    PictureHeader header_;
    FileIdentity file_;
};

// Opens a picture file, checks it and reads its header, and closes it again.
// Throws fs::PathError, InvalidPicture or std::bad_alloc.
std::shared_ptr<const PictureData> loadPicture(const std::string& fileName);

}
