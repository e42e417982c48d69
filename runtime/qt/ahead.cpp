// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "qt/ahead.h"

#include "imaging/picture.h"
#include "qt/image.h"
#include "qt/lists.h"

namespace runtime::detail {

DrawAhead::DrawAhead(FileWidget& files, ImageWidget& image) : QObject(&image), files_(files), image_(image)
{
    connect(&image, &ImageWidget::asked, this, &DrawAhead::asked);
    connect(&image, &ImageWidget::settled, this, &DrawAhead::shown);
    connect(&files, &FileWidget::listed, this, &DrawAhead::listed);
}

// Joined as the file list's handler joins them, so that a step asks for the
// very name that was drawn ahead.
std::string DrawAhead::path(int row) const
{
    const DriveFolderFileLists& lists = files_.lists();
    return lists.fileFolder() + "/" + lists.files()[size_t(row)];
}

void DrawAhead::asked()
{
    if (armed_)
        plan(image_.wanted().data()->name());
}

void DrawAhead::shown()
{
    if (!image_.picture().empty() && plan(image_.picture().data()->name()))
        armed_ = true;
}

void DrawAhead::listed()
{
    armed_ = false;
    neighbours_.forget();
    image_.drawer().dropAhead();
}

// Only a picture of the selected entry has neighbours in the list.
bool DrawAhead::plan(const std::string& name)
{
    const DriveFolderFileLists& lists = files_.lists();
    const int row = lists.selectedFile();
    if (row < 0 || row >= int(lists.files().size()) || path(row) != name || !image_.stretch())
        return false;
    std::vector<std::string> names;
    for (int r : neighbours_.around(row, int(lists.files().size())))
        names.push_back(path(r));
    image_.drawer().drawAhead(std::move(names), image_.drawSize());
    return true;
}

}
