// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// The file list and the folder list.

#include <QAbstractListModel>
#include <QListView>

#include <string>
#include <vector>

namespace runtime::detail {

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
    // With the focus and no current entry, the focus frame stands on the first row.
    void paintEvent(QPaintEvent* event) override;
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
    // Lists `folder` or, when it cannot, the nearest folder above it up to `top`
    // that can; throws `top`'s fs::PathError when none can.
    bool openNearest(const std::string& folder, const std::string& top);
    // The folder the program starts in, shown also when it cannot be listed.
    void openStart(const std::string& folder);

signals:
    void opened();
    // The user chose a folder that would not open; the list stays where it was.
    void openFailed(const std::string& folder, int errnum);

private:
    bool showFolder(const std::string& folder, std::vector<std::string> subfolders);
    void showAgain();
    void openRow(const QModelIndex& index);
    std::string folder_;
    std::vector<std::string> subfolders_;
    std::vector<std::string> rowPaths_;
};

}
