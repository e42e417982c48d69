// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// The Qt side of the forms layer: one widget class per control kind.

#include "runtime/controls.h"
#include "runtime/form.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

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

class CheckWidget : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;

protected:
    // The whole rectangle takes the click, not only the indicator and label.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void nextCheckState() override;
};

class OptionWidget : public QRadioButton {
    Q_OBJECT
public:
    using QRadioButton::QRadioButton;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// A button whose face is its back colour with its picture centred on it.
class PictureButton : public QAbstractButton {
    Q_OBJECT
public:
    PictureButton(QWidget* parent, const QColor& face, const QImage& picture);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor face_;
    QImage picture_;
};

// An editable combo box whose list changes only by AddItem and whose Click comes
// only from choosing an item, never from typing.
class ComboWidget : public QComboBox {
    Q_OBJECT
public:
    explicit ComboWidget(QWidget* parent);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

class DriveWidget : public QComboBox {
    Q_OBJECT
public:
    explicit DriveWidget(QWidget* parent);
    void refresh();
    std::string drive() const;
    bool select(const std::string& drive);  // true when it names a listed drive
    void showPopup() override;

signals:
    void changed();  // the user chose another drive

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void fill();
    std::string last_;
    std::vector<std::string> designators_;
    std::vector<std::string> points_;
};

// Rows of raw file names, decoded only for display.
class NameModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setNames(std::vector<std::string> names);
    const std::vector<std::string>& names() const { return names_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<std::string> names_;
};

// A list that moves as a classic list box does: with no current entry, End goes
// to the last one and Page Down a page down, where the stock view goes to the
// first entry on any key.
class ClassicListView : public QListView {
    Q_OBJECT
public:
    using QListView::QListView;
    void keyboardSearch(const QString& search) override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
};

class FileWidget : public ClassicListView {
    Q_OBJECT
public:
    explicit FileWidget(QWidget* parent);
    // Lists `folder`'s files that match `pattern`; throws fs::PathError and keeps
    // the old folder, pattern and rows when the folder cannot be listed.
    void list(const std::string& folder, const std::string& pattern);
    // A new pattern holds even when the folder cannot be listed again: the rows
    // are gone then, and the fs::PathError is thrown.
    void setPattern(const std::string& pattern);
    const std::string& folder() const { return folder_; }
    const std::string& pattern() const { return pattern_; }
    const std::vector<std::string>& names();
    int current() const;
    void setCurrent(int row);

signals:
    void selectionClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void listIfUnlisted();
    NameModel model_;
    bool focusing_ = false;
    std::string folder_;
    std::string pattern_ = "*.*";
    // The process's folder is listed only when first needed: a pattern set before
    // the window shows would list it again.
    bool unlisted_ = true;
};

class DirWidget : public ClassicListView {
    Q_OBJECT
public:
    explicit DirWidget(QWidget* parent);
    const std::string& folder() const { return folder_; }
    const std::vector<std::string>& subfolders() const { return subfolders_; }
    // Lists `folder`; throws fs::PathError and keeps the old folder when it cannot.
    bool open(const std::string& folder);
    // The folder the program starts in, shown also when it cannot be listed.
    void openStart(const std::string& folder);

signals:
    void opened();
    // The user chose a folder that would not open; the list stays where it was.
    void openFailed(const std::string& folder, int errnum);

private:
    bool showFolder(const std::string& folder, std::vector<std::string> subfolders);
    void openRow(const QModelIndex& index);
    std::string folder_;
    std::vector<std::string> subfolders_;
    std::vector<std::string> rowPaths_;
};

class ImageWidget : public QWidget {
    Q_OBJECT
public:
    explicit ImageWidget(QWidget* parent);
    void setPicture(const StdPicture& picture);
    const StdPicture& picture() const { return picture_; }
    void setStretch(bool stretch);
    bool stretch() const { return stretch_; }
    const QImage& shown() const { return shown_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage draw(const StdPicture& picture) const;
    void redrawForScale();
    StdPicture picture_;
    bool stretch_ = false;
    QImage shown_;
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
QString decodeName(const std::string& raw);

}
