// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "imaging/cancel.h"
#include "imaging/error.h"

#include <QImage>
#include <QImageIOHandler>
#include <QSize>

#include <cstdint>
#include <memory>
#include <string>

namespace imaging {

struct FormatRow;
struct PictureHeader;

// Past these no real picture goes; a header that claims more is refused before
// any memory is taken for it.
inline constexpr std::int64_t maxPicturePixels = std::int64_t(1) << 28;

// Tells one state of a file from another: a file replaced (another inode) or
// written to since (another size or modification time) is no longer the same.
// The time its inode last changed (ctime) moves with those and with whatever
// else is done to it, a touch or a chmod too.
struct FileIdentity {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0, seconds = 0, nanoseconds = 0;  // the modification time
    std::int64_t changeSeconds = 0, changeNanoseconds = 0;
    // The same file, with the same content as far as its size and times tell.
    bool sameContent(const FileIdentity& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && seconds == o.seconds
            && nanoseconds == o.nanoseconds;
    }
    // Nothing at all done to it since.
    bool operator==(const FileIdentity&) const = default;
};

// A picture as loadPicture returns it: the file's name and identity and what
// its header says, with no file held open. It is drawn at the size a control
// asks for, straight from the file (opened for the draw and closed after it),
// so the whole picture is never held in memory and a shown picture does not
// keep its drive busy.
class PictureData {
public:
    PictureData(std::string name, const FormatRow& format, std::shared_ptr<const PictureHeader> header,
                FileIdentity file);

    const std::string& name() const { return name_; }
    QSize size() const;              // upright, in pixels
    const char* formatName() const;  // as Qt's readers know it: "bmp", "jpeg"...
    // The file's state as loadPicture found it.
    const FileIdentity& file() const { return file_; }
    // The picture scaled to `target` (smoothly, width and height independently).
    // Throws fs::PathError when the file cannot be opened, InvalidPicture when it
    // is no longer the file that was loaded or its data turns out to be bad, and
    // std::bad_alloc when the memory for the draw cannot be had, and Cancelled
    // as soon as `cancel` says the draw is no longer wanted.
    QImage render(QSize target, const Cancel& cancel = {}) const;
    // The picture at its own size.
    QImage render() const { return render(size()); }

private:
    std::string name_;
    const FormatRow* format_;
    std::shared_ptr<const PictureHeader> header_;
    FileIdentity file_;
};

// Opens a picture file, checks it and reads its header, and closes it again.
// Throws fs::PathError, InvalidPicture or std::bad_alloc.
std::shared_ptr<const PictureData> loadPicture(const std::string& fileName);

}
