// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "qt/lists.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>

#include <algorithm>

namespace runtime::detail {

QModelIndex ClassicListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const int rows = model()->rowCount(rootIndex());
    if (currentIndex().isValid() || rows == 0)
        return QListView::moveCursor(action, modifiers);
    const int rowHeight = std::max(1, sizeHintForRow(0));
    const int page = std::max(1, viewport()->height() / rowHeight);
    switch (action) {
    case MoveEnd: return model()->index(rows - 1, 0, rootIndex());
    case MovePageDown: return model()->index(std::min(page, rows) - 1, 0, rootIndex());
    default: return model()->index(0, 0, rootIndex());
    }
}

void ClassicListView::keyboardSearch(const QString& search)
{
    // Each letter goes to the next entry that starts with it, wrapping round;
    // the stock view would gather letters typed quickly into one word.
    if (search.isEmpty())
        return;
    const QString letter = search.right(1);
    const int rows = model()->rowCount(rootIndex());
    const int from = currentIndex().isValid() ? currentIndex().row() + 1 : 0;
    for (int k = 0; k < rows; ++k) {
        const QModelIndex i = model()->index((from + k) % rows, 0, rootIndex());
        if (i.data().toString().startsWith(letter, Qt::CaseInsensitive)) {
            setCurrentIndex(i);
            return;
        }
    }
}

void ClassicListView::paintEvent(QPaintEvent* event)
{
    QListView::paintEvent(event);
    if (!hasFocus() || currentIndex().isValid())
        return;
    // The stock view shows the focus only on a current entry; without one, a
    // focused list would look like any other.
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.backgroundColor = palette().color(QPalette::Base);
    const QModelIndex first = model()->index(0, 0, rootIndex());
    focus.rect = first.isValid() ? visualRect(first) : QRect(0, 0, viewport()->width(), fontMetrics().height() + 2);
    QPainter p(viewport());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
}

FileWidget::FileWidget(QWidget* parent, DriveFolderFileLists& lists)
    : ClassicListView(parent), lists_(lists), rows_(new ListRows(lists, ListRows::Of::Files, this))
{
    setModel(rows_);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
    // Every change of the selection is a click: also a plain click that selects
    // again the entry a Ctrl+click has just cleared, where the current row stays.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        lists_.selectFile(current());
        emit selectionClicked();
    });
    lists_.views().files = [this] { filesChanged(); };
}

void FileWidget::filesChanged()
{
    rows_->redraw();
    // The view keeps its offset over a reset: new rows would start out of sight.
    scrollToTop();
    emit listed();
}

void FileWidget::showEvent(QShowEvent* event)
{
    lists_.listFilesIfUnlisted();
    QListView::showEvent(event);
}

int FileWidget::current() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() && selectionModel()->isSelected(i) ? i.row() : -1;
}

void FileWidget::setCurrent(int row)
{
    if (row < 0) {
        clearSelection();
        setCurrentIndex({});
        return;
    }
    lists_.listFilesIfUnlisted();
    setCurrentIndex(rows_->index(row));
}

void FileWidget::mousePressEvent(QMouseEvent* event)
{
    const int before = current();
    QListView::mousePressEvent(event);
    // A click on the entry already selected is a click too, though nothing changes;
    // with Ctrl it clears the selection on release, which clicks then.
    const QModelIndex hit = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && !(event->modifiers() & Qt::ControlModifier) && hit.isValid()
        && hit.row() == before && current() == before)
        emit selectionClicked();
}

void FileWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A press soon after another on the same spot comes as a double-click, which
    // the stock view takes for its first row even when a key has moved the
    // selection away meanwhile: a press on an entry not selected selects it.
    const QModelIndex hit = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && hit.isValid() && hit.row() != current()) {
        QMouseEvent press(QEvent::MouseButtonPress, event->position(), event->scenePosition(), event->globalPosition(),
                          event->button(), event->buttons(), event->modifiers());
        mousePressEvent(&press);
        return;
    }
    QListView::mouseDoubleClickEvent(event);
}

void FileWidget::focusInEvent(QFocusEvent* event)
{
    // The stock view makes the first row current when the focus comes in; that
    // is no choice of the user's, so it neither selects nor clicks.
    const bool hadCurrent = currentIndex().isValid();
    focusing_ = true;
    QListView::focusInEvent(event);
    if (!hadCurrent && currentIndex().isValid() && current() < 0)
        selectionModel()->clearCurrentIndex();
    focusing_ = false;
}

void FileWidget::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QListView::currentChanged(current, previous);
    // A move of the current row (Ctrl+arrows included) selects it, which clicks.
    if (current.isValid() && !focusing_)
        selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
}

namespace {

// Indents each row by its depth in the folder tree. In a deep folder the tree
// moves left as a whole, so that the open folder and its subfolders stay in the
// left third of the list, readable; the outer ancestors then share the left edge.
class DepthDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void setDeepest(int depth) { deepest_ = depth; }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        constexpr int step = 10;
        const int excess = std::max(0, deepest_ * step - option.rect.width() / 3);
        QStyleOptionViewItem o = option;
        o.rect.setLeft(o.rect.left() + std::max(0, index.data(ListRows::depthRole).toInt() * step - excess));
        QStyledItemDelegate::paint(p, o, index);
    }

private:
    int deepest_ = 0;
};

}

DirWidget::DirWidget(QWidget* parent, DriveFolderFileLists& lists)
    : ClassicListView(parent), lists_(lists), rows_(new ListRows(lists, ListRows::Of::Folders, this))
{
    setModel(rows_);
    setItemDelegate(new DepthDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QAbstractItemView::activated, this, &DirWidget::openRow);
    lists_.views().folders = [this] { foldersChanged(); };
    foldersChanged();
}

void DirWidget::foldersChanged()
{
    rows_->redraw();
    const int depth = lists_.folderRows()[size_t(lists_.openRow())].depth;
    static_cast<DepthDelegate*>(itemDelegate())->setDeepest(lists_.subfolders().empty() ? depth : depth + 1);
    setCurrentIndex(rows_->index(lists_.openRow()));
}

void DirWidget::openRow(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    try {
        if (lists_.openFolderRow(index.row()))
            emit opened();
    } catch (const ListFailure& failure) {
        // What to tell the user is not the list's to decide.
        emit openFailed(failure);
    }
}

}
