// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// The file list and the folder list.

#include "qt/rows.h"

#include <QListView>

namespace runtime::detail {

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

// The file list: draws the lists' files and tells them what the user selects.
class FileWidget : public ClassicListView {
    Q_OBJECT
public:
    FileWidget(QWidget* parent, DriveFolderFileLists& lists);
    DriveFolderFileLists& lists() const { return lists_; }
    int current() const;
    void setCurrent(int row);

signals:
    void selectionClicked();
    // The rows were read anew: another folder or pattern, or the same again.
    void listed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void filesChanged();
    DriveFolderFileLists& lists_;
    ListRows* rows_;
    bool focusing_ = false;
};

// The folder list: draws the lists' folders and opens the one the user chooses.
class DirWidget : public ClassicListView {
    Q_OBJECT
public:
    DirWidget(QWidget* parent, DriveFolderFileLists& lists);
    DriveFolderFileLists& lists() const { return lists_; }

signals:
    void opened();
    // The user chose a folder that would not open; the list stays where it was.
    void openFailed(const runtime::detail::ListFailure& failure);

private:
    void foldersChanged();
    void openRow(const QModelIndex& index);
    DriveFolderFileLists& lists_;
    ListRows* rows_;
};

}
