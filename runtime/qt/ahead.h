// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// The file list's neighbours of the picture on show, drawn before the user steps to them.

#include "neighbours.h"

#include <QObject>

#include <string>
#include <vector>

class QImage;

namespace runtime::detail {

class FileWidget;
class ImageWidget;

// Once a picture of the file list's selected entry is on show, the entries
// next to it are drawn ahead at the picture area's size, and again with every
// step. A new list (another folder, filter or drive) stops them, and nothing is
// drawn ahead of it until one of its pictures is on show. While a key is held,
// the files it passed before they were drawn are shown as their draws end, on
// the way to the one asked for.
class DrawAhead : public QObject {
    Q_OBJECT
public:
    DrawAhead(FileWidget& files, ImageWidget& image);

private:
    void asked();
    void shown();
    void listed();
    void drawnAhead(const std::string& name, const QImage& image);
    bool plan(const std::string& name, bool stepped);
    void step(int row);
    std::vector<int> passing() const;
    std::string path(int row) const;

    FileWidget& files_;
    ImageWidget& image_;
    Neighbours neighbours_;
    bool armed_ = false;  // a picture of this list has been on show
    int shownRow_ = -1;   // of the drawing on show, when it is one of the list's
    int lastRow_ = -1;    // asked for last
    int passDirection_ = 0;
    std::vector<int> passed_;  // stepped off before they were on show, in turn
};

}
