// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// The filter box and the drive list.

#include "qt/rows.h"

#include <QComboBox>

namespace runtime::detail {

// An editable combo box whose list changes only by AddItem and whose Click comes
// only from choosing an item, never from typing.
class ComboWidget : public QComboBox {
    Q_OBJECT
public:
    explicit ComboWidget(QWidget* parent);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// The drive list: draws the lists' drives and tells them which the user picks.
class DriveWidget : public QComboBox {
    Q_OBJECT
public:
    DriveWidget(QWidget* parent, DriveFolderFileLists& lists);
    DriveFolderFileLists& lists() const { return lists_; }
    void showPopup() override;

signals:
    void changed();  // the user chose another drive

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void drivesChanged();
    DriveFolderFileLists& lists_;
    ListRows* rows_;
};

}
