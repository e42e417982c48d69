// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "qt/style.h"

#include "qt/widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QPainter>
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

// Fusion's focus frame, a rounded rectangle one pixel wide, in the text colour.
void drawFocusOnHighlight(const QStyleOptionFocusRect& focus, QPainter* painter)
{
    QColor pen = focus.palette.color(QPalette::HighlightedText);
    pen.setAlpha(192);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->translate(0.5, 0.5);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(focus.rect.adjusted(0, 0, -1, -1)), 1, 1);
    painter->restore();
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
    case PM_ExclusiveIndicatorHeight: return scaled(indicatorSize, option, widget);
    case PM_CheckBoxLabelSpacing:
    case PM_RadioButtonLabelSpacing: return scaled(labelSpacing, option, widget);
    default: return QProxyStyle::pixelMetric(metric, option, widget);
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

void ClassicStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    // Fusion draws a focus frame, and a focused button's ring, only after a key
    // has moved the focus; the window's first focus is set in code and a click
    // moves it too. Here the focus shows from the first paint on, however it came.
    QStyleOptionFocusRect focusRect;
    QStyleOptionButton button;
    const QStyleOption* shown = option;
    if (option && (option->state & State_HasFocus) && !(option->state & State_KeyboardFocusChange)) {
        if (const auto* f = qstyleoption_cast<const QStyleOptionFocusRect*>(option);
            f && element == PE_FrameFocusRect) {
            focusRect = *f;
            focusRect.state |= State_KeyboardFocusChange;
            shown = &focusRect;
        } else if (const auto* b = qstyleoption_cast<const QStyleOptionButton*>(option);
                   b && element == PE_PanelButtonCommand) {
            button = *b;
            button.state |= State_KeyboardFocusChange;
            shown = &button;
        }
    }
    // On a highlighted row Fusion's frame, a faint shade of the highlight, is lost
    // in it: there it is drawn in the row's text colour.
    if (const auto* f = qstyleoption_cast<const QStyleOptionFocusRect*>(shown);
        f && element == PE_FrameFocusRect && (f->state & State_Selected)) {
        drawFocusOnHighlight(*f, painter);
        return;
    }
    QProxyStyle::drawPrimitive(element, shown, painter, widget);
    const auto* box = qobject_cast<const QComboBox*>(widget);
    if (element != PE_PanelButtonCommand || !box || box->isEditable())
        return;
    // Fusion's outline, its inner line and its focus ring stay; the gradient
    // inside them gives way to the plain colour the list below it shows.
    painter->fillRect(option->rect.adjusted(2, 2, -2, -2), option->palette.button());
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
