// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// The file list's neighbours of the picture on show, drawn before the user steps to them.

#include "neighbours.h"

#include <QObject>

#include <string>

namespace runtime::detail {

class FileWidget;
class ImageWidget;

// Once a picture of the file list's selected entry is on show, the entries
// next to it are drawn ahead at the picture area's size, and again with every
// step. A new list (another folder, filter or drive) stops them, and nothing is
// drawn ahead of it until one of its pictures is on show.
class DrawAhead : public QObject {
    Q_OBJECT
public:
    DrawAhead(FileWidget& files, ImageWidget& image);

private:
    void asked();
    void shown();
    void listed();
    bool plan(const std::string& name);
    std::string path(int row) const;

    FileWidget& files_;
    ImageWidget& image_;
    Neighbours neighbours_;
    bool armed_ = false;  // a picture of this list has been on show
};

}
