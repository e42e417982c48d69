// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// The runtime's side of a form: its window and its controls, built from the definition.

#include "listmodel.h"
#include "qt/control.h"

#include <functional>
#include <memory>
#include <vector>

namespace runtime::detail {

class FormImpl {
public:
    // `drives` null: this machine's.
    FormImpl(const FormDef& def, const DriveSource* drives);
    QWidget* window() const { return window_.get(); }
    const FormDef& def() const { return def_; }
    const std::vector<ControlImpl*>& rows() const { return rows_; }
    DriveFolderFileLists& lists() const { return *lists_; }
    std::vector<std::function<void()>> load;

private:
    QWidget* create(const ControlDef& row, QWidget* parent);
    void wire(ControlImpl* c);
    void stack();
    void chainTabs();
    void drawAhead();

    FormDef def_;
    std::unique_ptr<DriveFolderFileLists> lists_;
    std::unique_ptr<QWidget> window_;
    std::vector<ControlImpl*> rows_;
};

}
