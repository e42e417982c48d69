// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "formats.h"

#include <new>

namespace imaging {

namespace {

// In the order their signatures are tried; none is a prefix of another's,
// but AVIF's brands are looked for before the other HEIF brands. JPEG XL's
// are its bare code stream's and its container's.
const FormatRow* const table[] = {&bmpFormat,  &gifFormat, &pngFormat, &jpegFormat, &webpFormat,
                                  &tiffFormat, &icoFormat, &jxlFormat, &avifFormat, &heifFormat};

}

const FormatRow* formatOf(const QByteArray& head)
{
    for (const FormatRow* row : table)
        if (row->begins(head))
            return row;
    return nullptr;
}

PictureHeader turnedHeader(int width, int height, QImageIOHandler::Transformations turn)
{
    const QSize stored(width, height);
    return {turn & QImageIOHandler::TransformationRotate90 ? stored.transposed() : stored, turn, {}};
}

BoxScaler& DrawTarget::feed(int width, int height)
{
    whole_ = QImage();
    scaler_ = std::make_unique<BoxScaler>(width, height, reducedSize({width, height}, target_), cancel_);
    return *scaler_;
}

void DrawTarget::feed(const QImage& whole)
{
    const QImage argb = whole.format() == QImage::Format_RGB32 || whole.format() == QImage::Format_ARGB32_Premultiplied
        ? whole
        : whole.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Qt gives a null image where it could not allocate one.
    if (argb.isNull())
        throw std::bad_alloc();
    if (reducedSize(argb.size(), target_) == argb.size()) {
        scaler_.reset();
        whole_ = argb;
        return;
    }
    BoxScaler& scaler = feed(argb.width(), argb.height());
    for (int y = 0; y < argb.height(); ++y)
        scaler.addRow(y, reinterpret_cast<const std::uint32_t*>(argb.constScanLine(y)), 0, argb.width());
}

QImage DrawTarget::result() const { return scaler_ ? scaler_->result() : whole_; }

}
