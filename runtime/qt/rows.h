// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

// The rows of one of the three lists, as Qt's views draw them.

#include "listmodel.h"

#include <QAbstractListModel>
#include <QIcon>

namespace runtime::detail {

class ListRows : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Of { Drives, Folders, Files };
    ListRows(const DriveFolderFileLists& lists, Of of, QObject* parent);
    // The lists have changed: every row is read again.
    void redraw();
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    static constexpr int depthRole = Qt::UserRole;

private:
    QVariant folderData(const FolderRow& row, int role) const;
    const DriveFolderFileLists& lists_;
    Of of_;
    QIcon openIcon_, closedIcon_;
};

}
