// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// The filter box and the drive list.

#include <QComboBox>

#include <string>
#include <vector>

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

class DriveWidget : public QComboBox {
    Q_OBJECT
public:
    explicit DriveWidget(QWidget* parent);
    void refresh();
    std::string drive() const;
    bool select(const std::string& drive);  // true when it names a listed drive
    void showPopup() override;

signals:
    void changed();  // the user chose another drive

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void fill();
    std::string last_;
    std::vector<std::string> designators_;
    std::vector<std::string> points_;
};

}
