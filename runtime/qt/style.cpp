// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "qt/style.h"

#include "qt/widgets.h"

#include <QApplication>
#include <QFontDatabase>
#include <QScreen>
#include <QStyleOption>
#include <QWidget>

namespace runtime::detail {

namespace {

// Pixels at 96 DPI to pixels at the DPI the text is set in, as Qt's own styles
// scale theirs (a device pixel ratio leaves both alone).
int scaled(int pixels, const QStyleOption* option, const QWidget* widget)
{
    qreal dpi = 96;
    if (option)
        dpi = option->fontMetrics.fontDpi();
    else if (widget)
        dpi = widget->logicalDpiX();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        dpi = screen->logicalDotsPerInchX();
    return qRound(pixels * dpi / 96);
}

constexpr int indicatorSize = 13;
constexpr int labelSpacing = 4;

}

ClassicStyle::ClassicStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

int ClassicStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        return scaled(indicatorSize, option, widget);
    case PM_CheckBoxLabelSpacing:
    case PM_RadioButtonLabelSpacing:
        return scaled(labelSpacing, option, widget);
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

// Fusion lays out the label from the metrics above but sizes the whole 4 pixels
// wider and 5 taller than that: here it is the indicator, the gap and the caption.
QSize ClassicStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                     const QWidget* widget) const
{
    if (type != CT_CheckBox && type != CT_RadioButton)
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    const bool radio = type == CT_RadioButton;
    const int width = pixelMetric(radio ? PM_ExclusiveIndicatorWidth : PM_IndicatorWidth, option, widget);
    const int height = pixelMetric(radio ? PM_ExclusiveIndicatorHeight : PM_IndicatorHeight, option, widget);
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    const bool labelled = button && (!button->text.isEmpty() || !button->icon.isNull());
    const PixelMetric spacing = radio ? PM_RadioButtonLabelSpacing : PM_CheckBoxLabelSpacing;
    const int gap = labelled ? pixelMetric(spacing, option, widget) : 0;
    return QSize(width + gap + size.width(), qMax(height, size.height()));
}

void installLook()
{
    if (!qobject_cast<ClassicStyle*>(QApplication::style()))
        QApplication::setStyle(new ClassicStyle);
    // Metric-compatible with the face the window's rectangles were measured in;
    // the others are its metric twins, should Liberation be missing.
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    QApplication::setFont(font);
    // The file list sets its own font (Form_Load, the check boxes). What it leaves
    // unset stays the system's, as before: a face it names and the system lacks then
    // falls back to the face it started in, and its rows keep their height.
    // After the line above, which clears every class's font.
    QApplication::setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont),
                          FileWidget::staticMetaObject.className());
}

}
