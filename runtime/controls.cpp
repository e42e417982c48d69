// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "runtime/controls.h"

#include "twips.h"

#include "asruntimeerror.h"
#include "imaging/picture.h"
#include "qt/widgets.h"

#include <QLineEdit>

#include <cmath>

namespace runtime {

using namespace detail;

namespace {

// Text crosses between the runtime's strings and Qt's as UTF-8 in both directions, so bytes that
// are not valid UTF-8 do not survive the trip.
QString qs(const String& s) { return QString::fromStdString(s); }
String ss(const QString& s) { return s.toStdString(); }

// Only builds the error; the caller throws it, so the throw stays visible at the check that
// failed.
RuntimeError invalidValue(const std::string& what)
{
    return RuntimeError(err::InvalidPropertyValue, "Invalid property value: " + what);
}

}

// The properties below reach their widget through here, so a handle with no control behind it ends
// in a run-time error instead of a null dereference.
ControlImpl& Control::self() const
{
    if (!impl_)
        throw RuntimeError(err::ObjectNotSet, "Object variable not set");
    return *impl_;
}

String Control::Name() const { return self().name(); }
int Control::Index() const { return self().index(); }
Kind Control::kind() const { return self().kind(); }
// isHidden() asks about the control's own setting. isVisible() would also be false while a parent
// is hidden, so a control switched on inside a hidden frame would read back as off.
bool Control::Visible() const { return !self().widget()->isHidden(); }
void Control::Visible(bool visible) { self().widget()->setVisible(visible); }
// Unlike Visible, this takes in the parents: a control enabled inside a disabled parent still
// reads as false.
bool Control::Enabled() const { return self().widget()->isEnabled(); }
void Control::Enabled(bool enabled) { self().widget()->setEnabled(enabled); }
void Control::SetFocus() { self().widget()->setFocus(Qt::OtherFocusReason); }

String CommandButton::Caption() const { return ss(self().as<QAbstractButton>().text()); }
void CommandButton::Caption(const String& caption) { self().as<QAbstractButton>().setText(qs(caption)); }

void ComboBox::AddItem(const String& item, std::optional<int> index)
{
    auto& box = self().as<ComboWidget>();
    // Without an index the item goes to the end. An index equal to the count is allowed and means
    // the same: with 3 items, 0 to 3 are accepted, while -1 and 4 throw.
    const int at = index.value_or(box.count());
    if (at < 0 || at > box.count())
        throw invalidValue("index " + std::to_string(at) + " for AddItem");
    // The stock box chooses its first item when it gets one; a combo box here has
    // no choice until the user makes it, and keeps its text.
    const int chosen = box.currentIndex();
    // Taken before the insertion, because both the insertion and setCurrentIndex(-1) can replace
    // what the edit field shows.
    const QString text = box.currentText();
    {
        // Keeps the box's passing change of choice from reaching its listeners as if the user had
        // made it.
        const QSignalBlocker block(&box);
        box.insertItem(at, qs(item));
        // Needed only when nothing was chosen. With a choice in place, Qt moves the current index
        // along with its item: inserting at 0 while item 1 is chosen leaves the same item chosen,
        // now at 2.
        if (chosen < 0) {
            box.setCurrentIndex(-1);
            box.setEditText(text);
        }
    }
}

void ComboBox::Clear() { self().as<ComboWidget>().clear(); }
int ComboBox::ListCount() const { return self().as<ComboWidget>().count(); }

String ComboBox::List(int index) const
{
    auto& box = self().as<ComboWidget>();
    // Reading outside the list gives an empty string, whereas setting ListIndex outside it is an
    // error.
    return index >= 0 && index < box.count() ? ss(box.itemText(index)) : String();
}

int ComboBox::ListIndex() const { return self().as<ComboWidget>().currentIndex(); }

void ComboBox::ListIndex(int index)
{
    auto& box = self().as<ComboWidget>();
    // -1 is a valid value and clears the choice; the upper end is the last item, so an empty box
    // accepts only -1.
    if (index < -1 || index >= box.count())
        throw invalidValue("ListIndex " + std::to_string(index));
    // Setting the index already chosen raises no Click.
    if (index == box.currentIndex())
        return;
    {
        // The box's own signals are held back only for the change itself. The block ends before
        // the single Click below, whose handlers then find the new index in place.
        const QSignalBlocker block(&box);
        box.setCurrentIndex(index);
    }
    emit self().Click();
}

String ComboBox::Text() const { return ss(self().as<ComboWidget>().currentText()); }
void ComboBox::Text(const String& text) { self().as<ComboWidget>().setEditText(qs(text)); }

String CheckBox::Caption() const { return ss(self().as<CheckWidget>().text()); }

int CheckBox::Value() const
{
    switch (self().as<CheckWidget>().checkState()) {
    case Qt::Checked: return Checked;
    case Qt::PartiallyChecked: return Grayed;
    default: return Unchecked;
    }
}

void CheckBox::Value(int value)
{
    // Indexed by the value, so the order matters: 0 is unchecked, 1 checked and 2 partially
    // checked. The range check below must come before the lookup.
    static constexpr Qt::CheckState states[] = {Qt::Unchecked, Qt::Checked, Qt::PartiallyChecked};
    if (value < 0 || value > 2)
        throw invalidValue("check box Value " + std::to_string(value));
    // Click goes out only for a real change, so a handler that sets the value already held does
    // not set itself off again.
    if (value == Value())
        return;
    self().as<CheckWidget>().setCheckState(states[value]);
    emit self().Click();
}

String OptionButton::Caption() const { return ss(self().as<OptionWidget>().text()); }
bool OptionButton::Value() const { return self().as<OptionWidget>().isChecked(); }
// No comparison is made and no Click is emitted here, unlike CheckBox::Value.
void OptionButton::Value(bool on) { self().as<OptionWidget>().setChecked(on); }

namespace {
// The kind must match the control passed in, since it picks the widget type to cast to; any kind
// but the first two is taken as a drive list.
DriveFolderFileLists& listsOf(ControlImpl& c, Kind kind)
{
    switch (kind) {
    case Kind::FileListBox: return c.as<FileWidget>().lists();
    case Kind::DirListBox: return c.as<DirWidget>().lists();
    default: return c.as<DriveWidget>().lists();
    }
}
}

String FileListBox::Path() const { return listsOf(self(), Kind::FileListBox).fileFolder(); }

void FileListBox::Path(const String& folder)
{
    // A failure counts as one about a folder, the default, so a missing one is reported as "Path
    // not found".
    asRuntimeError([&] { listsOf(self(), Kind::FileListBox).listFiles(folder); });
}

String FileListBox::Pattern() const { return listsOf(self(), Kind::FileListBox).pattern(); }

void FileListBox::Pattern(const String& pattern)
{
    asRuntimeError([&] { listsOf(self(), Kind::FileListBox).setPattern(pattern); });
}

String FileListBox::FileName() const
{
    // With no file selected the index is negative and the name is empty.
    const int row = ListIndex();
    return row < 0 ? String() : List(row);
}

int FileListBox::ListCount() const
{
    auto& lists = listsOf(self(), Kind::FileListBox);
    // The files may not have been read yet, so this must come before the count is taken.
    lists.listFilesIfUnlisted();
    return int(lists.files().size());
}

String FileListBox::List(int index) const
{
    auto& lists = listsOf(self(), Kind::FileListBox);
    lists.listFilesIfUnlisted();
    const auto& names = lists.files();
    return index >= 0 && index < int(names.size()) ? names[size_t(index)] : String();
}

int FileListBox::ListIndex() const { return listsOf(self(), Kind::FileListBox).selectedFile(); }

void FileListBox::ListIndex(int index)
{
    // ListCount() reads the files first if need be, so the index is checked against a filled list.
    if (index < -1 || index >= ListCount())
        throw invalidValue("ListIndex " + std::to_string(index));
    self().as<FileWidget>().setCurrent(index);
}

bool FileListBox::FontBold() const { return self().widget()->font().bold(); }

void FileListBox::FontBold(bool bold)
{
    // Works on a copy of the current font, so that the size, face and other attributes stay as
    // they were.
    QFont f = self().widget()->font();
    f.setBold(bold);
    self().widget()->setFont(f);
}

Single FileListBox::FontSize() const { return Single(self().widget()->font().pointSizeF()); }

void FileListBox::FontSize(Single points)
{
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(points > 0 && points <= 2048))
        throw invalidValue("FontSize " + std::to_string(points));
    QFont f = self().widget()->font();
    f.setPointSizeF(points);
    self().widget()->setFont(f);
}

String FileListBox::FontName() const { return ss(self().widget()->font().family()); }

void FileListBox::FontName(const String& face)
{
    QFont f = self().widget()->font();
    f.setFamilies({qs(face)});
    self().widget()->setFont(f);
}

Color FileListBox::BackColor() const { return fromQColor(self().widget()->palette().color(QPalette::Base)); }

void FileListBox::BackColor(Color color)
{
    QWidget* w = self().widget();
    QPalette p = w->palette();
    // Base is the colour behind the rows, and the role the getter reads; the rest of the palette
    // is kept.
    p.setColor(QPalette::Base, toQColor(color));
    w->setPalette(p);
}

// The widget's height is in whole pixels, so the value read back can differ slightly from the one
// set.
Single FileListBox::Height() const { return Single(self().widget()->height() * twipsPerPixel); }

void FileListBox::Height(Single twips)
{
    if (!(twips >= 0 && twips <= 1e6f))
        throw invalidValue("Height " + std::to_string(twips));
    QWidget* w = self().widget();
    // Fixes both the minimum and the maximum, so a layout cannot stretch or shrink the list
    // afterwards.
    w->setFixedHeight(twipsToPixels(twips));
}

String DirListBox::Path() const { return listsOf(self(), Kind::DirListBox).folder(); }

void DirListBox::Path(const String& folder)
{
    // The result of open() passes through asRuntimeError and decides whether Change goes out; if
    // open() throws, no Change is emitted.
    if (asRuntimeError([&] { return listsOf(self(), Kind::DirListBox).open(folder); }))
        emit self().Change();
}

int DirListBox::ListCount() const { return int(listsOf(self(), Kind::DirListBox).subfolders().size()); }

String DirListBox::List(int index) const
{
    const auto& lists = listsOf(self(), Kind::DirListBox);
    const auto& rows = lists.folderRows();
    // Subfolders follow the open folder's row. With openRow() at 2 and 5 rows, index 0 is row 3,
    // index 1 is row 4, and index 2 gives an empty string. A negative index is refused below, as
    // -1 would land on the open folder itself.
    const int row = lists.openRow() + 1 + index;
    return index >= 0 && row < int(rows.size()) ? rows[size_t(row)].path : String();
}

String DriveListBox::Drive() const { return listsOf(self(), Kind::DriveListBox).drive(); }

void DriveListBox::Drive(const String& drive)
{
    auto& lists = listsOf(self(), Kind::DriveListBox);
    // A copy, to compare with once the choice has been made.
    const String before = lists.drive();
    // A drive that is not found gets a second try after the list is refreshed, so one that has
    // appeared since the last refresh can still be chosen.
    if (!lists.chooseDrive(drive)) {
        lists.refreshDrives();
        if (!lists.chooseDrive(drive))
            throw RuntimeError(err::DeviceUnavailable, "Device unavailable: " + drive);
    }
    // Choosing the drive already current raises no Change.
    if (lists.drive() != before)
        emit self().Change();
}

int DriveListBox::ListCount() const { return int(listsOf(self(), Kind::DriveListBox).driveNames().size()); }

String DriveListBox::List(int index) const
{
    const auto& names = listsOf(self(), Kind::DriveListBox).driveNames();
    return index >= 0 && index < int(names.size()) ? names[size_t(index)] : String();
}

StdPicture Image::Picture() const { return self().as<ImageWidget>().picture(); }
void Image::Picture(const StdPicture& picture)
{
    auto& image = self().as<ImageWidget>();
    // A picture too big for the memory left is one more picture that cannot be
    // shown, not the end of the program.
    asRuntimeError([&] { image.setPicture(picture); }, About::Picture,
                   picture.empty() ? String() : picture.data()->name());
}
bool Image::Stretch() const { return self().as<ImageWidget>().stretch(); }
void Image::Stretch(bool stretch)
{
    auto& image = self().as<ImageWidget>();
    // No picture name is passed, so running out of memory here reads just "Out of memory".
    asRuntimeError([&] { image.setStretch(stretch); }, About::Picture);
}

}
