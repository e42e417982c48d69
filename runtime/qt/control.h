// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// The runtime's side of a control, and the conversions the widgets share.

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
    W& as() const
    {
        return *static_cast<W*>(widget_);
    }

signals:
    void Click();
    void Change();

private:
    QWidget* widget_;
    Kind kind_;
    std::string name_;
    int index_;
};

QColor toQColor(Color c);
Color fromQColor(const QColor& c);
QImage imageFromXpm(Xpm xpm);

}
