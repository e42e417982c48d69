// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// The runtime's side of a form: its window and its controls, built from the definition.

#include "qt/control.h"

#include <functional>
#include <memory>
#include <vector>

namespace runtime::detail {

class FormImpl {
public:
    explicit FormImpl(const FormDef& def);
    QWidget* window() const { return window_.get(); }
    const FormDef& def() const { return def_; }
    const std::vector<ControlImpl*>& rows() const { return rows_; }
    std::vector<std::function<void()>> load;

private:
    QWidget* create(const ControlDef& row, QWidget* parent);
    void wire(ControlImpl* c);
    void stack();
    void chainTabs();

    FormDef def_;
    std::unique_ptr<QWidget> window_;
    std::vector<ControlImpl*> rows_;
};

}
