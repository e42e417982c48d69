// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// The picture area.

#include "runtime/runtime.h"

#include <QImage>
#include <QWidget>

namespace runtime::detail {

class ImageWidget : public QWidget {
    Q_OBJECT
public:
    explicit ImageWidget(QWidget* parent);
    void setPicture(const StdPicture& picture);
    const StdPicture& picture() const { return picture_; }
    void setStretch(bool stretch);
    bool stretch() const { return stretch_; }
    const QImage& shown() const { return shown_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage draw(const StdPicture& picture) const;
    void redrawForScale();
    StdPicture picture_;
    bool stretch_ = false;
    QImage shown_;
};

}
