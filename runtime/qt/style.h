// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include <QProxyStyle>

namespace runtime::detail {

// Fusion with the check box and option button of the desktops the window was laid
// out on: a 13-pixel indicator, a 4-pixel gap, the caption and no padding. Fusion's
// 14-pixel indicator, 6-pixel gap and margins push "Font" past its 41 pixels.
class ClassicStyle : public QProxyStyle {
    Q_OBJECT
public:
    ClassicStyle();
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    // The focus shows however it came, and a drop-down list's face is its Button
    // colour, solid, where Fusion shades it.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

// Sets the application's style and default font. Called before any window is built,
// so that a control that sets its own font (the file list) keeps it.
void installLook();

}
