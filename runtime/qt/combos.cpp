// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "qt/combos.h"

#include "fs/dirscan.h"
#include "fs/drives.h"
#include "fs/mounts.h"
#include "qt/names.h"

#include <QLineEdit>
#include <QWheelEvent>

#include <sys/stat.h>

namespace runtime::detail {

ComboWidget::ComboWidget(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // Inline completion would choose an item from typed text.
    setCompleter(nullptr);
    // When its text field finishes editing (Enter, Tab, a click elsewhere, another
    // window taking the focus) the stock box picks the item equal to the typed text
    // and emits activated; typing must never choose a filter. Choosing from the
    // list goes through the popup's own signals and stays.
    disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
}

void ComboWidget::wheelEvent(QWheelEvent* event)
{
    // Scrolling over the closed box would change the filter by accident.
    event->ignore();
}

DriveWidget::DriveWidget(QWidget* parent) : QComboBox(parent)
{
    fill();
    select(fs::designatorOf(fs::currentDrive()));
    connect(this, &QComboBox::activated, this, [this] {
        if (drive() != last_) {
            last_ = drive();
            emit changed();
        }
    });
}

void DriveWidget::fill()
{
    designators_.clear();
    points_.clear();
    QStringList labels;
    for (const fs::Mount& m : fs::drives()) {
        designators_.push_back(fs::designatorOf(m));
        points_.push_back(m.point);
        labels << decodeName(designators_.back());
    }
    const QSignalBlocker block(this);
    clear();
    addItems(labels);
}

void DriveWidget::refresh()
{
    const std::string chosen = drive();
    fs::refreshDrives();
    fill();
    if (!select(chosen))
        setCurrentIndex(0);
}

std::string DriveWidget::drive() const
{
    const int i = currentIndex();
    return i >= 0 && i < int(designators_.size()) ? designators_[size_t(i)] : std::string();
}

bool DriveWidget::select(const std::string& drive)
{
    std::string point;
    if (const fs::Mount* named = fs::driveByDesignator(drive)) {
        point = named->point;
    } else {
        // Any folder names the drive it lies on; a name that is no folder names none.
        const std::string folder = fs::normalFolder(drive);
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
        point = fs::driveOf(fs::drives(), folder).point;
    }
    for (size_t i = 0; i < designators_.size(); ++i) {
        if (points_[i] == point) {
            const QSignalBlocker block(this);
            setCurrentIndex(int(i));
            last_ = designators_[i];
            return true;
        }
    }
    return false;
}

void DriveWidget::showPopup()
{
    // A stick plugged in since the last look shows up when the list drops down.
    refresh();
    QComboBox::showPopup();
}

void DriveWidget::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

}
