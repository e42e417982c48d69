// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "qt/combos.h"

#include <QLineEdit>
#include <QWheelEvent>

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

DriveWidget::DriveWidget(QWidget* parent, DriveFolderFileLists& lists)
    : QComboBox(parent), lists_(lists), rows_(new ListRows(lists, ListRows::Of::Drives, this))
{
    setModel(rows_);
    drivesChanged();
    lists_.views().drives = [this] { drivesChanged(); };
    connect(this, &QComboBox::activated, this, [this](int row) {
        if (lists_.pickDrive(row))
            emit changed();
    });
}

void DriveWidget::drivesChanged()
{
    const QSignalBlocker block(this);
    rows_->redraw();
    setCurrentIndex(lists_.chosenDrive());
}

void DriveWidget::showPopup()
{
    // A stick plugged in since the last look shows up when the list drops down.
    lists_.refreshDrives();
    QComboBox::showPopup();
}

void DriveWidget::wheelEvent(QWheelEvent* event) { event->ignore(); }

}
