// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// The picture area.

#include "qt/drawer.h"
#include "runtime/runtime.h"

#include <QImage>
#include <QWidget>

namespace runtime::detail {

// Shows a picture drawn off the GUI thread: a new picture replaces the one on
// display once it is drawn, and one that cannot be drawn leaves that as it is.
class ImageWidget : public QWidget {
    Q_OBJECT
public:
    explicit ImageWidget(QWidget* parent);
    // Starts drawing `picture` and returns; an empty picture clears the area at once.
    void setPicture(const StdPicture& picture);
    // While the picture asked for is being drawn, the drawing of a file passed
    // on the way to it is shown, at the size asked for. The picture on
    // display, as handlers see it, stays what it was.
    void showPassing(const QImage& image);
    // The picture on display.
    const StdPicture& picture() const { return picture_; }
    // The picture being drawn to replace it; empty when none is.
    const StdPicture& wanted() const { return wanted_; }
    // The size a picture is drawn to: the area's in device pixels when stretched.
    QSize drawSize() const;
    void setStretch(bool stretch);
    bool stretch() const { return stretch_; }
    const QImage& shown() const { return shown_; }
    // A draw asked for has not finished yet.
    bool busy() const { return drawer_.busy(); }
    const Drawer& drawer() const { return drawer_; }
    Drawer& drawer() { return drawer_; }

signals:
    // A picture is being drawn: wanted() is the one.
    void asked();
    // The last draw asked for has finished, shown or not.
    void settled();
    // A file passed on the way is on show.
    void showedPassing();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void request(const StdPicture& picture);
    void onDrawn(const QImage& image);
    void onFailed();
    void scaleShown();
    StdPicture picture_;  // on display
    StdPicture wanted_;   // being drawn
    qreal wantedRatio_ = 1;
    bool stretch_ = false;
    QImage shown_;
    Drawer drawer_;
};

}
