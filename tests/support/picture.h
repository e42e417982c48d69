// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "qt/image.h"
#include "runtime/controls.h"

#include <QTest>

namespace testsupport {

inline runtime::detail::ImageWidget& imageWidget(const runtime::Image& image)
{
    return *qobject_cast<runtime::detail::ImageWidget*>(image.impl()->widget());
}

// Pictures are drawn on a thread of their own: true once the last draw asked
// of the area has finished, shown or not.
[[nodiscard]] inline bool settles(const runtime::detail::ImageWidget& widget, int timeoutMs = 30000)
{
    return QTest::qWaitFor([&] { return !widget.busy(); }, timeoutMs);
}
[[nodiscard]] inline bool settles(const runtime::Image& image, int timeoutMs = 30000)
{
    return settles(imageWidget(image), timeoutMs);
}

}
