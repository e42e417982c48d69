// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "qt/buttons.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <qdrawutil.h>

namespace runtime::detail {

void CheckWidget::nextCheckState()
{
    // A click toggles between unchecked and checked; grayed is set only by code.
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

PictureButton::PictureButton(QWidget* parent, const QColor& face, const QImage& picture)
    : QAbstractButton(parent), face_(face), picture_(picture)
{
    setFocusPolicy(Qt::StrongFocus);
}

QSize PictureButton::sizeHint() const
{
    return picture_.size() + QSize(8, 8);
}

void PictureButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool down = isDown() || isChecked();
    const QBrush fill(face_);
    qDrawWinButton(&p, rect(), palette(), down, &fill);
    const int shift = down ? 1 : 0;
    const QPoint at((width() - picture_.width()) / 2 + shift, (height() - picture_.height()) / 2 + shift);
    p.drawImage(at, picture_);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

}
