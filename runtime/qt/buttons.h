// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// Check boxes, option buttons and the picture-style command button.

#include <QAbstractButton>
#include <QCheckBox>
#include <QColor>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>

namespace runtime::detail {

class CheckWidget : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;

protected:
    // The whole rectangle takes the click, not only the indicator and label.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void nextCheckState() override;
};

class OptionWidget : public QRadioButton {
    Q_OBJECT
public:
    using QRadioButton::QRadioButton;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// A command button: Enter and Return click it while it has the focus, as Space
// does, though it is no default button of the window.
class CommandWidget : public QPushButton {
    Q_OBJECT
public:
    CommandWidget(const QString& caption, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// A button whose face is its back colour with its picture centred on it; it takes
// Enter as CommandWidget does.
class PictureButton : public QAbstractButton {
    Q_OBJECT
public:
    PictureButton(QWidget* parent, const QColor& face, const QImage& picture);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QColor face_;
    QImage picture_;
};

}
