// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "qt/image.h"

#include "imaging/picture.h"

#include <QPainter>

namespace runtime::detail {

ImageWidget::ImageWidget(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void ImageWidget::setPicture(const StdPicture& picture)
{
    // Drawn first and swapped in only when that worked: a bad file leaves the
    // picture on display as it was.
    QImage drawn = draw(picture);
    picture_ = picture;
    shown_ = std::move(drawn);
    update();
}

void ImageWidget::setStretch(bool stretch)
{
    stretch_ = stretch;
    shown_ = draw(picture_);
    update();
}

QImage ImageWidget::draw(const StdPicture& picture) const
{
    if (picture.empty())
        return {};
    if (!stretch_)
        return picture.data()->render();
    // Drawn at device pixels, so painting is a plain copy and stays sharp on a
    // high-DPI screen.
    const qreal dpr = devicePixelRatioF();
    QImage image = picture.data()->render((QSizeF(size()) * dpr).toSize());
    image.setDevicePixelRatio(dpr);
    return image;
}

// On a change of screen scale the picture is drawn again from its file, but
// only from the file that was loaded: when that is gone or changed, the pixels
// on display are scaled to the new size instead.
void ImageWidget::redrawForScale()
{
    try {
        shown_ = draw(picture_);
        return;
    } catch (const std::exception&) {
        // Gone, changed or no memory for a new drawing: scale the one on display.
    }
    const qreal dpr = devicePixelRatioF();
    QImage scaled = shown_.scaled((QSizeF(size()) * dpr).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Null only when there was no memory for it; the old drawing then stays.
    if (scaled.isNull())
        return;
    scaled.setDevicePixelRatio(dpr);
    shown_ = std::move(scaled);
}

void ImageWidget::paintEvent(QPaintEvent*)
{
    if (picture_.empty())
        return;
    if (stretch_ && !qFuzzyCompare(shown_.devicePixelRatio(), devicePixelRatioF()))
        redrawForScale();
    QPainter p(this);
    p.drawImage(QPoint(0, 0), shown_);
}

}
