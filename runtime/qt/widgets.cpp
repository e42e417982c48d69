// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "qt/widgets.h"

#include "fs/dirscan.h"
#include "fs/error.h"
#include "fs/drives.h"
#include "fs/mounts.h"
#include "imaging/picture.h"

#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>
#include <QWheelEvent>
#include <qdrawutil.h>

#include <sys/stat.h>

namespace runtime::detail {

ControlImpl::ControlImpl(QWidget* widget, const ControlDef& def)
    : QObject(widget), widget_(widget), kind_(def.kind), name_(def.name), index_(def.index)
{
}

QColor toQColor(Color c) { return QColor(red(c), green(c), blue(c)); }
Color fromQColor(const QColor& c) { return rgb(c.red(), c.green(), c.blue()); }

QImage imageFromXpm(Xpm xpm)
{
    return xpm ? QImage(xpm) : QImage();
}

namespace {

// The length of the well-formed UTF-8 sequence at s[i], or 0 where there is none
// (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF, cut short).
std::size_t utf8Sequence(std::string_view s, std::size_t i)
{
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = at(i);
    if (b < 0x80)
        return 1;
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + len > s.size() || at(i + 1) < lo || at(i + 1) > hi)
        return 0;
    for (std::size_t k = 2; k < len; ++k)
        if ((at(i + k) & 0xC0) != 0x80)
            return 0;
    return len;
}

}

QString decodeName(const std::string& raw)
{
    // Each byte that is not UTF-8 shows as \xFF, so that names that differ only
    // there look different; the name itself stays raw for opening.
    QString out;
    out.reserve(qsizetype(raw.size()));
    std::size_t run = 0;  // start of the well-formed stretch not yet copied
    const auto flush = [&](std::size_t end) {
        out += QString::fromUtf8(raw.data() + run, qsizetype(end - run));
    };
    for (std::size_t i = 0; i < raw.size();) {
        if (const std::size_t len = utf8Sequence(raw, i)) {
            i += len;
            continue;
        }
        flush(i);
        out += QStringLiteral("\\x") + QString::number(static_cast<unsigned char>(raw[i]), 16).toUpper().rightJustified(2, u'0');
        run = ++i;
    }
    flush(raw.size());
    return out;
}

void CheckWidget::nextCheckState()
{
    // A click toggles between unchecked and checked; grayed is set only by code.
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

PictureButton::PictureButton(QWidget* parent, const QColor& face, const QImage& picture)
    : QAbstractButton(parent), face_(face), picture_(picture)
{
    setFocusPolicy(Qt::StrongFocus);
}

QSize PictureButton::sizeHint() const
{
    return picture_.size() + QSize(8, 8);
}

void PictureButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool down = isDown() || isChecked();
    const QBrush fill(face_);
    qDrawWinButton(&p, rect(), palette(), down, &fill);
    const int shift = down ? 1 : 0;
    const QPoint at((width() - picture_.width()) / 2 + shift, (height() - picture_.height()) / 2 + shift);
    p.drawImage(at, picture_);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

ComboWidget::ComboWidget(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // Inline completion would choose an item from typed text.
    setCompleter(nullptr);
    // When its text field finishes editing (Enter, Tab, a click elsewhere, another
    // window taking the focus) the stock box picks the item equal to the typed text
    // and emits activated; typing must never choose a filter. Choosing from the
    // list goes through the popup's own signals and stays.
    disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
}

void ComboWidget::wheelEvent(QWheelEvent* event)
{
    // Scrolling over the closed box would change the filter by accident.
    event->ignore();
}

DriveWidget::DriveWidget(QWidget* parent) : QComboBox(parent)
{
    fill();
    select(fs::designatorOf(fs::currentDrive()));
    connect(this, &QComboBox::activated, this, [this] {
        if (drive() != last_) {
            last_ = drive();
            emit changed();
        }
    });
}

void DriveWidget::fill()
{
    designators_.clear();
    points_.clear();
    QStringList labels;
    for (const fs::Mount& m : fs::drives()) {
        designators_.push_back(fs::designatorOf(m));
        points_.push_back(m.point);
        labels << decodeName(designators_.back());
    }
    const QSignalBlocker block(this);
    clear();
    addItems(labels);
}

void DriveWidget::refresh()
{
    const std::string chosen = drive();
    fs::refreshDrives();
    fill();
    if (!select(chosen))
        setCurrentIndex(0);
}

std::string DriveWidget::drive() const
{
    const int i = currentIndex();
    return i >= 0 && i < int(designators_.size()) ? designators_[size_t(i)] : std::string();
}

bool DriveWidget::select(const std::string& drive)
{
    std::string point;
    if (const fs::Mount* named = fs::driveByDesignator(drive)) {
        point = named->point;
    } else {
        // Any folder names the drive it lies on; a name that is no folder names none.
        const std::string folder = fs::normalFolder(drive);
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
        point = fs::driveOf(fs::drives(), folder).point;
    }
    for (size_t i = 0; i < designators_.size(); ++i) {
        if (points_[i] == point) {
            const QSignalBlocker block(this);
            setCurrentIndex(int(i));
            last_ = designators_[i];
            return true;
        }
    }
    return false;
}

void DriveWidget::showPopup()
{
    // A stick plugged in since the last look shows up when the list drops down.
    refresh();
    QComboBox::showPopup();
}

void DriveWidget::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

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

#include "resources/folder-closed.xpm"
#include "resources/folder-open.xpm"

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
        // Back on the open folder; what to tell the user is not the list's to decide.
        setCurrentIndex(model()->index(int(rowPaths_.size() - subfolders_.size()) - 1, 0));
        emit openFailed(target, e.code().value());
    }
}

ImageWidget::ImageWidget(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void ImageWidget::setPicture(const StdPicture& picture)
{
    // Drawn first and swapped in only when that worked: a bad file leaves the
    // picture on display as it was.
    QImage drawn = draw(picture);
    picture_ = picture;
    shown_ = std::move(drawn);
    update();
}

void ImageWidget::setStretch(bool stretch)
{
    stretch_ = stretch;
    shown_ = draw(picture_);
    update();
}

QImage ImageWidget::draw(const StdPicture& picture) const
{
    if (picture.empty())
        return {};
    if (!stretch_)
        return picture.data()->render();
    // Drawn at device pixels, so painting is a plain copy and stays sharp on a
    // high-DPI screen.
    const qreal dpr = devicePixelRatioF();
    QImage image = picture.data()->render((QSizeF(size()) * dpr).toSize());
    image.setDevicePixelRatio(dpr);
    return image;
}

// On a change of screen scale the picture is drawn again from its file, but
// only from the file that was loaded: when that is gone or changed, the pixels
// on display are scaled to the new size instead.
void ImageWidget::redrawForScale()
{
    try {
        shown_ = draw(picture_);
        return;
    } catch (const std::exception&) {
        // Gone, changed or no memory for a new drawing: scale the one on display.
    }
    const qreal dpr = devicePixelRatioF();
    QImage scaled = shown_.scaled((QSizeF(size()) * dpr).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Null only when there was no memory for it; the old drawing then stays.
    if (scaled.isNull())
        return;
    scaled.setDevicePixelRatio(dpr);
    shown_ = std::move(scaled);
}

void ImageWidget::paintEvent(QPaintEvent*)
{
    if (picture_.empty())
        return;
    if (stretch_ && !qFuzzyCompare(shown_.devicePixelRatio(), devicePixelRatioF()))
        redrawForScale();
    QPainter p(this);
    p.drawImage(QPoint(0, 0), shown_);
}

}
