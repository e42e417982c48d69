// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "decode.h"
#include "runtime.h"

#include <QImage>
#include <QImageIOHandler>
#include <QSize>

#include <cstdint>
#include <optional>
#include <string>

class QByteArray;

namespace forms::detail {

// Past these no real picture goes; a header that claims more is refused before
// any memory is taken for it.
inline constexpr std::int64_t maxPicturePixels = std::int64_t(1) << 28;

enum class Format { Bmp, Gif, Png, Jpeg, Webp, Tiff, Ico };

// The format of a picture from its first bytes; false when it is none we read.
bool sniffFormat(const QByteArray& head, Format& format);

// A picture as LoadPicture returns it: the open file and what its header says.
// It is drawn at the size a control asks for, straight from the file, so the
// whole picture is never held in memory.
// What a picture's header tells, read once when the picture is loaded.
struct PictureHeader {
    QSize size;  // upright
    QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone;  // EXIF orientation
    std::optional<BmpInfo> bmp;  // a bitmap's layout and palette
};

class PictureData {
public:
    PictureData(int fd, std::string name, Format format, PictureHeader header);
    ~PictureData();
    PictureData(const PictureData&) = delete;
    PictureData& operator=(const PictureData&) = delete;

    QSize size() const { return header_.size; }  // upright, in pixels
    // The picture scaled to `target` (smoothly, width and height independently);
    // throws RuntimeError when the file's data turns out to be bad.
    QImage render(QSize target) const;
    // The picture at its own size.
    QImage render() const { return render(header_.size); }

private:
    QImage decodeWhole() const;
    QImage jpegReduced(QSize reduced) const;
    QImage reduce(QSize reduced) const;
    int fd_;
    std::string name_;
    Format format_;
    PictureHeader header_;
};

}
