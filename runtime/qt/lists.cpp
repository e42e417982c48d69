// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "qt/lists.h"

#include "fs/dirscan.h"
#include "fs/drives.h"
#include "fs/error.h"
#include "qt/names.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>

#include <algorithm>

namespace runtime::detail {

void NameModel::setNames(std::vector<std::string> names)
{
    beginResetModel();
    names_ = std::move(names);
    endResetModel();
}

int NameModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(names_.size());
}

QVariant NameModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    if (index.row() < 0 || index.row() >= int(names_.size()))
        return {};
    return decodeName(names_[size_t(index.row())]);
}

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
    focus.rect = first.isValid() ? visualRect(first)
                                 : QRect(0, 0, viewport()->width(), fontMetrics().height() + 2);
    QPainter p(viewport());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
}

FileWidget::FileWidget(QWidget* parent) : ClassicListView(parent), folder_(fs::startFolder())
{
    setModel(&model_);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
    // Every change of the selection is a click: also a plain click that selects
    // again the entry a Ctrl+click has just cleared, where the current row stays.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &FileWidget::selectionClicked);
}

void FileWidget::list(const std::string& folder, const std::string& pattern)
{
    std::vector<std::string> names = fs::listFiles(folder, pattern);
    folder_ = folder;
    pattern_ = pattern;
    unlisted_ = false;
    model_.setNames(std::move(names));
    // The view keeps its offset over a reset: new rows would start out of sight.
    scrollToTop();
}

void FileWidget::setPattern(const std::string& pattern)
{
    try {
        list(folder_, pattern);
    } catch (const fs::PathError&) {
        pattern_ = pattern;
        unlisted_ = false;
        model_.setNames({});
        throw;
    }
}

void FileWidget::listIfUnlisted()
{
    if (!unlisted_)
        return;
    unlisted_ = false;
    try {
        model_.setNames(fs::listFiles(folder_, pattern_));
    } catch (const fs::PathError&) {
        // The process's folder may not be listable; the list stays empty then.
    }
}

const std::vector<std::string>& FileWidget::names()
{
    listIfUnlisted();
    return model_.names();
}

void FileWidget::showEvent(QShowEvent* event)
{
    listIfUnlisted();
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
    listIfUnlisted();
    setCurrentIndex(model_.index(row));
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
        QMouseEvent press(QEvent::MouseButtonPress, event->position(), event->scenePosition(),
                          event->globalPosition(), event->button(), event->buttons(), event->modifiers());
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
        o.rect.setLeft(o.rect.left() + std::max(0, index.data(Qt::UserRole).toInt() * step - excess));
        QStyledItemDelegate::paint(p, o, index);
    }

private:
    int deepest_ = 0;
};

#include "folder-closed.xpm"
#include "folder-open.xpm"

class DirModel : public QAbstractListModel {
public:
    struct Row {
        QString label;
        int depth;
        bool open;
    };
    // Our own folder pictures: the theme's would cost a search of the icon
    // folders at start-up and look different on every desktop.
    explicit DirModel(QObject* parent)
        : QAbstractListModel(parent), openIcon_(QPixmap(folder_open_xpm)), closedIcon_(QPixmap(folder_closed_xpm))
    {
    }
    void setRows(std::vector<Row> rows)
    {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (index.row() < 0 || index.row() >= int(rows_.size()))
            return {};
        const Row& r = rows_[size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return r.label;
        case Qt::DecorationRole:
            return r.open ? openIcon_ : closedIcon_;
        case Qt::UserRole:
            return r.depth;
        default:
            return {};
        }
    }

private:
    std::vector<Row> rows_;
    QIcon openIcon_, closedIcon_;
};

}

DirWidget::DirWidget(QWidget* parent) : ClassicListView(parent)
{
    setModel(new DirModel(this));
    setItemDelegate(new DepthDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QAbstractItemView::activated, this, &DirWidget::openRow);
}

bool DirWidget::open(const std::string& folder)
{
    return showFolder(folder, fs::listSubfolders(folder));
}

bool DirWidget::openNearest(const std::string& folder, const std::string& top)
{
    for (std::string at = folder;; at = fs::parentFolder(at)) {
        try {
            return open(at);
        } catch (const fs::PathError&) {
            if (at == top || at == "/")
                throw;
        }
    }
}

void DirWidget::openStart(const std::string& folder)
{
    std::vector<std::string> subs;
    try {
        subs = fs::listSubfolders(folder);
    } catch (const fs::PathError&) {
        // Entered but not readable, or too long a path to open: its own row and
        // its parents' still show, so the user can go up from there.
    }
    showFolder(folder, std::move(subs));
}

bool DirWidget::showFolder(const std::string& folder, std::vector<std::string> subs)
{
    const bool changed = folder != folder_;
    folder_ = folder;
    subfolders_ = std::move(subs);
    fs::noteCurrentFolder(folder_);

    std::vector<DirModel::Row> rows;
    rowPaths_.clear();
    rows.push_back({QStringLiteral("/"), 0, true});
    rowPaths_.push_back("/");
    std::string sofar;
    int depth = 0;
    for (size_t start = 1; start < folder_.size();) {
        const size_t end = std::min(folder_.find('/', start), folder_.size());
        sofar += '/';
        sofar.append(folder_, start, end - start);
        rows.push_back({decodeName(folder_.substr(start, end - start)), ++depth, true});
        rowPaths_.push_back(sofar);
        start = end + 1;
    }
    const int openRow = int(rows.size()) - 1;
    for (const std::string& name : subfolders_) {
        rows.push_back({decodeName(name), depth + 1, false});
        rowPaths_.push_back(fs::childPath(folder_, name));
    }
    static_cast<DirModel*>(model())->setRows(std::move(rows));
    static_cast<DepthDelegate*>(itemDelegate())->setDeepest(subfolders_.empty() ? depth : depth + 1);
    setCurrentIndex(model()->index(openRow, 0));
    if (changed)
        emit opened();
    return changed;
}

void DirWidget::openRow(const QModelIndex& index)
{
    if (!index.isValid() || index.row() >= int(rowPaths_.size()))
        return;
    const std::string target = rowPaths_[size_t(index.row())];
    try {
        open(target);
    } catch (const fs::PathError& e) {
        // Back on the open folder, as it is now: the folder that failed may have
        // been removed. What to tell the user is not the list's to decide.
        showAgain();
        emit openFailed(target, e.code().value());
    }
}

void DirWidget::showAgain()
{
    try {
        showFolder(folder_, fs::listSubfolders(folder_));
    } catch (const fs::PathError&) {
        // The open folder itself is gone: its rows stay until the user moves.
        setCurrentIndex(model()->index(int(rowPaths_.size() - subfolders_.size()) - 1, 0));
    }
}

}
