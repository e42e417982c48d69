// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "qt/rows.h"

#include "qt/names.h"

#include <QPixmap>

namespace runtime::detail {

namespace {
#include "folder-closed.xpm"
#include "folder-open.xpm"
}

// Our own folder pictures: the theme's would cost a search of the icon
// folders at start-up and look different on every desktop.
ListRows::ListRows(const DriveFolderFileLists& lists, Of of, QObject* parent)
    : QAbstractListModel(parent), lists_(lists), of_(of)
{
    // Drive and file rows have no picture, so for them both icons stay null and are not read.
    if (of_ == Of::Folders) {
        openIcon_ = QIcon(QPixmap(folder_open_xpm));
        closedIcon_ = QIcon(QPixmap(folder_closed_xpm));
    }
}

// The model keeps no rows of its own: rowCount and data read lists_ on each call. The empty reset
// is what makes a view ask again; it also drops the view's selection and current row.
void ListRows::redraw()
{
    beginResetModel();
    endResetModel();
}

int ListRows::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    switch (of_) {
    case Of::Drives: return int(lists_.driveNames().size());
    case Of::Folders: return int(lists_.folderRows().size());
    case Of::Files: return int(lists_.files().size());
    }
    return 0;
}

QVariant ListRows::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    // The count is taken afresh, so an index from before the list shrank, say row 5 of 3, gives an
    // empty value.
    if (row < 0 || row >= rowCount())
        return {};
    // Folders branch off before the role check below, which would turn away their icon and depth
    // roles.
    if (of_ == Of::Folders)
        return folderData(lists_.folderRows()[size_t(row)], role);
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    return decodeName(of_ == Of::Files ? lists_.files()[size_t(row)] : lists_.driveNames()[size_t(row)]);
}

QVariant ListRows::folderData(const FolderRow& r, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return decodeName(r.label);
    case Qt::DecorationRole: return r.open ? openIcon_ : closedIcon_;
    case depthRole: return r.depth;
    default: return {};
    }
}

}
