// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "qt/form.h"

#include "twips.h"

#include "asruntimeerror.h"
#include "qt/accessible.h"
#include "qt/ahead.h"
#include "qt/widgets.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFrame>
#include <QLineEdit>

#include <algorithm>
#include <cmath>

namespace runtime::detail {

namespace {

QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QRect pixels(const TwipsRect& r)
{
    return QRect(twipsToPixels(r.left), twipsToPixels(r.top), twipsToPixels(r.width), twipsToPixels(r.height));
}

void paint(QWidget* w, QPalette::ColorRole role, Color c)
{
    QPalette p = w->palette();
    p.setColor(role, toQColor(c));
    w->setPalette(p);
}

class FormWindow : public QWidget {
public:
    FormWindow() : QWidget(nullptr, windowFlags()) {}

    // Title, system menu and close only: without CustomizeWindowHint the window
    // manager is still offered minimise.
    static Qt::WindowFlags windowFlags()
    {
        return Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint;
    }
};

}

FormImpl::FormImpl(const FormDef& def, const DriveSource* drives)
    : def_(def), lists_(std::make_unique<DriveFolderFileLists>(drives ? *drives : machineDrives())),
      window_(std::make_unique<FormWindow>())
{
    installAccessibility();
    QWidget* w = window_.get();
    w->setObjectName(text(def.name));
    w->setWindowTitle(text(def.caption));
    w->setFixedSize(twipsToPixels(def.clientWidth), twipsToPixels(def.clientHeight));
    paint(w, QPalette::Window, def.back);
    w->setAutoFillBackground(true);
    QIcon icon;
    for (Xpm xpm : def.icons)
        icon.addPixmap(QPixmap::fromImage(imageFromXpm(xpm)));
    w->setWindowIcon(icon);
    // Every box of the program carries the window's icon, also one that comes
    // up while no window of ours is active and so has no parent to take it from.
    QApplication::setWindowIcon(icon);

    rows_.resize(def.controls.size(), nullptr);
    // Frames first, so that their members have a parent to go into.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < def.controls.size(); ++i) {
            const ControlDef& row = def.controls[i];
            if ((row.container < 0) != (pass == 0))
                continue;
            QWidget* parent = row.container < 0 ? w : rows_[size_t(row.container)]->widget();
            rows_[i] = new ControlImpl(create(row, parent), row);
            wire(rows_[i]);
        }
    }
    for (size_t i = 0; i < rows_.size(); ++i) {
        QWidget* cw = rows_[i]->widget();
        const ControlDef& row = def.controls[i];
        const QString caption = text(row.caption);
        const QString spoken = text(row.accessibleName);
        cw->setObjectName(text(row.name) + (row.index >= 0 ? QStringLiteral("(%1)").arg(row.index) : QString()));
        cw->setAccessibleName(spoken.isEmpty() ? caption : spoken);
        cw->setGeometry(pixels(row.rect));
    }
    stack();
    chainTabs();
    drawAhead();
}

// The file list's neighbours are drawn ahead into the picture area, where the
// form has both.
void FormImpl::drawAhead()
{
    FileWidget* files = nullptr;
    ImageWidget* image = nullptr;
    for (ControlImpl* c : rows_) {
        if (c->kind() == Kind::FileListBox && !files)
            files = static_cast<FileWidget*>(c->widget());
        else if (c->kind() == Kind::Image && !image)
            image = static_cast<ImageWidget*>(c->widget());
    }
    if (files && image)
        new DrawAhead(*files, *image);  // the picture area owns it
}

QWidget* FormImpl::create(const ControlDef& row, QWidget* parent)
{
    const QString caption = text(row.caption);
    QWidget* w = nullptr;
    switch (row.kind) {
    case Kind::CommandButton:
        if (row.style == ButtonStyle::Graphical) {
            auto* b
                = new PictureButton(parent, toQColor(row.back.value_or(rgb(192, 192, 192))), imageFromXpm(row.picture));
            w = b;
        } else {
            w = new CommandWidget(caption, parent);
        }
        break;
    case Kind::ComboBox: {
        auto* c = new ComboWidget(parent);
        c->setEditText(caption);
        w = c;
        break;
    }
    case Kind::Frame: {
        auto* f = new QFrame(parent);
        f->setFrameStyle(QFrame::Box | QFrame::Sunken);
        f->setFocusPolicy(Qt::NoFocus);
        w = f;
        break;
    }
    case Kind::OptionButton: {
        auto* o = new OptionWidget(caption, parent);
        o->setChecked(row.value != 0);
        w = o;
        break;
    }
    case Kind::CheckBox: {
        auto* c = new CheckWidget(caption, parent);
        c->setTristate(true);
        c->setCheckState(row.value == 1 ? Qt::Checked : row.value == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
        w = c;
        break;
    }
    case Kind::FileListBox: {
        w = new FileWidget(parent, *lists_);
        break;
    }
    case Kind::DirListBox: {
        w = new DirWidget(parent, *lists_);
        break;
    }
    case Kind::DriveListBox: {
        w = new DriveWidget(parent, *lists_);
        break;
    }
    case Kind::Image: {
        auto* i = new ImageWidget(parent);
        i->setStretch(true);
        w = i;
        break;
    }
    case Kind::Window: break;
    }
    if (row.back) {
        const bool list = row.kind == Kind::FileListBox || row.kind == Kind::DirListBox || row.kind == Kind::ComboBox
            || row.kind == Kind::DriveListBox;
        if (list) {
            paint(w, QPalette::Base, *row.back);
            // A closed drop-down list shows its face, which the style draws in Button;
            // its rows come from its view, which the box gives a menu's palette.
            if (row.kind == Kind::DriveListBox) {
                paint(w, QPalette::Button, *row.back);
                QAbstractItemView* rows = static_cast<QComboBox*>(w)->view();
                paint(rows, QPalette::Base, *row.back);
                paint(rows, QPalette::Window, *row.back);
            }
        } else if (row.kind != Kind::CommandButton) {
            paint(w, QPalette::Window, *row.back);
            // Buttons fill from Button by default; boxes and options show the Window colour.
            w->setBackgroundRole(QPalette::Window);
            w->setAutoFillBackground(true);
        }
    }
    return w;
}

// Turns each widget's own signals into the runtime's events of its control.
void FormImpl::wire(ControlImpl* c)
{
    QWidget* w = c->widget();
    const auto click = [c] { emit c->Click(); };
    const auto change = [c] { emit c->Change(); };
    switch (c->kind()) {
    case Kind::CommandButton:
    case Kind::CheckBox: QObject::connect(static_cast<QAbstractButton*>(w), &QAbstractButton::clicked, c, click); break;
    case Kind::OptionButton:
        QObject::connect(static_cast<QAbstractButton*>(w), &QAbstractButton::toggled, c, [c](bool on) {
            if (on)
                emit c->Click();
        });
        break;
    case Kind::ComboBox: {
        auto* box = static_cast<ComboWidget*>(w);
        QObject::connect(box, &QComboBox::activated, c, click);
        QObject::connect(box->lineEdit(), &QLineEdit::textEdited, c, change);
        break;
    }
    case Kind::FileListBox:
        QObject::connect(static_cast<FileWidget*>(w), &FileWidget::selectionClicked, c, click);
        break;
    case Kind::DirListBox:
        QObject::connect(static_cast<DirWidget*>(w), &DirWidget::opened, c, change);
        // A folder the user chose that will not open is no reason to end the
        // program: the runtime says so, and the list stays where it was.
        QObject::connect(static_cast<DirWidget*>(w), &DirWidget::openFailed, c,
                         [](const ListFailure& failure) { MsgBox(cannotOpen(failure), mb::Exclamation); });
        break;
    case Kind::DriveListBox: QObject::connect(static_cast<DriveWidget*>(w), &DriveWidget::changed, c, change); break;
    case Kind::Frame:
    case Kind::Image:
    case Kind::Window: break;
    }
}

void FormImpl::stack()
{
    // The definition lists each container's controls topmost first.
    for (auto it = rows_.rbegin(); it != rows_.rend(); ++it)
        (*it)->widget()->raise();
}

void FormImpl::chainTabs()
{
    std::vector<std::pair<int, QWidget*>> order;
    for (size_t i = 0; i < rows_.size(); ++i) {
        QWidget* w = rows_[i]->widget();
        if (def_.controls[i].tabIndex >= 0 && w->focusPolicy() != Qt::NoFocus)
            order.emplace_back(def_.controls[i].tabIndex, w);
        else
            w->setFocusPolicy(Qt::NoFocus);
    }
    std::sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1].second, order[i].second);
    if (!order.empty())
        order.front().second->setFocus();
}

}
