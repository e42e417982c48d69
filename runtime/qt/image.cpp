// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "qt/image.h"

#include "imaging/picture.h"

#include <QPainter>

namespace runtime::detail {

ImageWidget::ImageWidget(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    connect(&drawer_, &Drawer::drawn, this, &ImageWidget::onDrawn);
    connect(&drawer_, &Drawer::failed, this, &ImageWidget::onFailed);
}

void ImageWidget::setPicture(const StdPicture& picture)
{
    if (!picture.empty()) {
        request(picture);
        return;
    }
    drawer_.cancel();
    picture_ = wanted_ = {};
    shown_ = {};
    update();
}

void ImageWidget::showPassing(const QImage& image)
{
    if (wanted_.empty() || !stretch_ || image.size() != drawSize())
        return;
    shown_ = image;
    shown_.setDevicePixelRatio(wantedRatio_);
    update();
    emit showedPassing();
}

void ImageWidget::setStretch(bool stretch)
{
    stretch_ = stretch;
    if (!wanted_.empty())
        request(wanted_);
    else if (!picture_.empty())
        request(picture_);
}

// Stretched, the picture is drawn at device pixels, so that painting is a plain
// copy and stays sharp on a high-DPI screen.
void ImageWidget::request(const StdPicture& picture)
{
    wanted_ = picture;
    wantedRatio_ = stretch_ ? devicePixelRatioF() : 1.0;
    drawer_.draw(picture.shared(), stretch_ ? drawSize() : picture.data()->size());
    emit asked();
}

QSize ImageWidget::drawSize() const { return (QSizeF(size()) * devicePixelRatioF()).toSize(); }

void ImageWidget::onDrawn(const QImage& image)
{
    picture_ = wanted_;
    wanted_ = {};
    shown_ = image;
    shown_.setDevicePixelRatio(wantedRatio_);
    update();
    emit settled();
}

// A new picture that cannot be drawn leaves the one on display as it is. When
// it was the picture on display, drawn again for another screen scale, and its
// file is gone or changed meanwhile, the pixels on display are scaled instead.
void ImageWidget::onFailed()
{
    if (wanted_ == picture_)
        scaleShown();
    wanted_ = {};
    update();
    emit settled();
}

void ImageWidget::scaleShown()
{
    if (shown_.isNull())
        return;
    QImage scaled
        = shown_.scaled(stretch_ ? drawSize() : shown_.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Null only when there was no memory for it; the old drawing then stays.
    if (scaled.isNull())
        return;
    scaled.setDevicePixelRatio(stretch_ ? devicePixelRatioF() : 1.0);
    shown_ = std::move(scaled);
}

void ImageWidget::paintEvent(QPaintEvent*)
{
    if (picture_.empty())
        return;
    // Moved to a screen of another scale: drawn again for it, and meanwhile
    // the drawing on display is painted at the area's size.
    if (stretch_ && !qFuzzyCompare(shown_.devicePixelRatio(), devicePixelRatioF()) && wanted_.empty())
        request(picture_);
    QPainter p(this);
    if (stretch_)
        p.drawImage(rect(), shown_);
    else
        p.drawImage(QPoint(0, 0), shown_);
}

}
