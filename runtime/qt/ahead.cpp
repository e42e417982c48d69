// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "qt/ahead.h"

#include "imaging/picture.h"
#include "qt/image.h"
#include "qt/lists.h"

#include <algorithm>
#include <cstddef>

namespace runtime::detail {

DrawAhead::DrawAhead(FileWidget& files, ImageWidget& image) : QObject(&image), files_(files), image_(image)
{
    connect(&image, &ImageWidget::asked, this, &DrawAhead::asked);
    connect(&image, &ImageWidget::settled, this, &DrawAhead::shown);
    connect(&files, &FileWidget::listed, this, &DrawAhead::listed);
    connect(&image.drawer(), &Drawer::drawnAhead, this, &DrawAhead::drawnAhead);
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
        plan(image_.wanted().data()->name(), true);
}

void DrawAhead::shown()
{
    shownRow_ = -1;
    passed_.clear();
    if (!image_.picture().empty() && plan(image_.picture().data()->name(), false)) {
        armed_ = true;
        shownRow_ = lastRow_ = files_.lists().selectedFile();
    }
}

void DrawAhead::listed()
{
    armed_ = false;
    shownRow_ = lastRow_ = -1;
    passed_.clear();
    neighbours_.forget();
    image_.drawer().dropAhead();
}

// A step of one row from a file not yet on show passes it; a jump or a turn
// starts the way anew.
void DrawAhead::step(int row)
{
    const int direction = row - lastRow_;
    if (lastRow_ < 0 || (direction != 1 && direction != -1) || direction != passDirection_)
        passed_.clear();
    if (lastRow_ >= 0 && (direction == 1 || direction == -1) && lastRow_ != shownRow_)
        passed_.push_back(lastRow_);
    passDirection_ = direction;
    lastRow_ = row;
}

// The rows a held key went past before they were drawn, in the order it
// passed them: they are shown in that order as their draws end. The first few
// only, which have been drawing longest; the rest have fallen behind the key.
std::vector<int> DrawAhead::passing() const
{
    const auto n = std::min(passed_.size(), size_t(Neighbours::mostAhead));
    return {passed_.begin(), passed_.begin() + std::ptrdiff_t(n)};
}

// A file passed on the way to the one asked for, drawn before it: shown meanwhile.
void DrawAhead::drawnAhead(const std::string& name, const QImage& image)
{
    if (!image_.busy())
        return;
    const std::vector<int> rows = passing();
    for (size_t i = 0; i < rows.size(); ++i)
        if (path(rows[i]) == name) {
            image_.showPassing(image);
            shownRow_ = rows[i];
            passed_.erase(passed_.begin(), passed_.begin() + std::ptrdiff_t(i) + 1);
            return;
        }
}

// Only a picture of the selected entry has neighbours in the list.
bool DrawAhead::plan(const std::string& name, bool stepped)
{
    const DriveFolderFileLists& lists = files_.lists();
    const int row = lists.selectedFile();
    if (row < 0 || row >= int(lists.files().size()) || path(row) != name || !image_.stretch())
        return false;
    if (stepped)
        step(row);
    std::vector<std::string> names, passed;
    for (int r : neighbours_.around(row, int(lists.files().size())))
        names.push_back(path(r));
    for (int r : passing())
        passed.push_back(path(r));
    image_.drawer().drawAhead(std::move(names), std::move(passed), image_.drawSize());
    return true;
}

}
