// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "qt/buttons.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <qdrawutil.h>

namespace runtime::detail {

namespace {

// Return, or Enter on the keypad, with no modifier but the keypad's own.
bool isEnter(const QKeyEvent* event)
{
    const bool key = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    return key && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// The stock button clicks on Enter only as a dialog's default; here the focused
// button clicks at once, and the key goes no further.
bool clickOnEnter(QAbstractButton* button, QKeyEvent* event)
{
    if (!isEnter(event) || event->isAutoRepeat())
        return false;
    event->accept();
    button->click();
    return true;
}

}

void CheckWidget::nextCheckState()
{
    // A click toggles between unchecked and checked; grayed is set only by code.
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

CommandWidget::CommandWidget(const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    setAutoDefault(false);
    setDefault(false);
}

void CommandWidget::keyPressEvent(QKeyEvent* event)
{
    if (!clickOnEnter(this, event))
        QPushButton::keyPressEvent(event);
}

void PictureButton::keyPressEvent(QKeyEvent* event)
{
    if (!clickOnEnter(this, event))
        QAbstractButton::keyPressEvent(event);
}

PictureButton::PictureButton(QWidget* parent, const QColor& face, const QImage& picture)
    : QAbstractButton(parent), face_(face), picture_(picture)
{
    setFocusPolicy(Qt::StrongFocus);
}

QSize PictureButton::sizeHint() const { return picture_.size() + QSize(8, 8); }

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
