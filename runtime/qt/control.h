// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// The runtime's side of a control and of a form, and the conversions they share.

#include "runtime/controls.h"
#include "runtime/form.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace runtime::detail {

// The event source and identity of one control; a child of its widget.
class ControlImpl : public QObject {
    Q_OBJECT
public:
    ControlImpl(QWidget* widget, const ControlDef& def);
    QWidget* widget() const { return widget_; }
    Kind kind() const { return kind_; }
    const std::string& name() const { return name_; }
    int index() const { return index_; }
    template <class W>
    W& as() const { return *static_cast<W*>(widget_); }

signals:
    void Click();
    void Change();

private:
    QWidget* widget_;
    Kind kind_;
    std::string name_;
    int index_;
};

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

QColor toQColor(Color c);
Color fromQColor(const QColor& c);
QImage imageFromXpm(Xpm xpm);

}
