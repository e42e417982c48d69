// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "qt/control.h"

namespace runtime::detail {

// Ties a control's identity to the widget that owns and deletes it, and converts colours and XPM
// data for Qt.
ControlImpl::ControlImpl(QWidget* widget, const ControlDef& def)
    : QObject(widget), widget_(widget), kind_(def.kind), name_(def.name), index_(def.index)
{
}

QColor toQColor(Color c) { return QColor(red(c), green(c), blue(c)); }
// The alpha of the Qt colour is dropped.
Color fromQColor(const QColor& c) { return rgb(c.red(), c.green(), c.blue()); }

QImage imageFromXpm(Xpm xpm) { return xpm ? QImage(xpm) : QImage(); }

}
