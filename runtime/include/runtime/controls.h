// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "runtime/errors.h"
#include "runtime/runtime.h"
#include "runtime/types.h"

#include <optional>
#include <string>
#include <vector>

namespace runtime {

// Naming: the runtime's own API is in PascalCase, as the handlers use it (Path,
// ListIndex, LoadPicture); plumbing that handlers never call is in camelCase.

namespace detail {
class ControlImpl;
}

enum class Kind {
    Window,
    CommandButton,
    ComboBox,
    Frame,
    OptionButton,
    CheckBox,
    FileListBox,
    DirListBox,
    DriveListBox,
    Image,
};

enum class Event { Load, Change, Click };

// A handle to a control of a form. Copies refer to the same control, which the
// form owns; a handle outlives nothing.
class Control {
public:
    Control() = default;
    explicit Control(detail::ControlImpl* impl) : impl_(impl) {}

    String Name() const;
    int Index() const;  // member of a control array, or -1
    Kind kind() const;

    bool Visible() const;
    void Visible(bool visible);
    bool Enabled() const;
    void Enabled(bool enabled);
    void SetFocus();

    detail::ControlImpl* impl() const noexcept { return impl_; }

protected:
    detail::ControlImpl& self() const;

private:
    detail::ControlImpl* impl_ = nullptr;
};

class CommandButton : public Control {
public:
    using Control::Control;
    String Caption() const;
    void Caption(const String& caption);
};

class ComboBox : public Control {
public:
    using Control::Control;
    void AddItem(const String& item, std::optional<int> index = std::nullopt);
    void Clear();
    int ListCount() const;
    String List(int index) const;  // "" outside the list, as the runtime gives for -1
    int ListIndex() const;
    void ListIndex(int index);  // raises Click when it changes the choice
    String Text() const;        // the text field
    void Text(const String& text);
};

class Frame : public Control {
public:
    using Control::Control;
};

class CheckBox : public Control {
public:
    using Control::Control;
    static constexpr int Unchecked = 0, Checked = 1, Grayed = 2;
    String Caption() const;
    int Value() const;
    void Value(int value);  // 0, 1 or 2; raises Click when it changes
};

class OptionButton : public Control {
public:
    using Control::Control;
    String Caption() const;
    bool Value() const;
    void Value(bool on);  // True turns the others of its container off and raises Click
};

class FileListBox : public Control {
public:
    using Control::Control;
    String Path() const;
    void Path(const String& folder);  // lists the folder's files that match Pattern
    String Pattern() const;
    void Pattern(const String& pattern);  // ';'-separated wildcards; refills the list
    String FileName() const;              // selected file's bare name, "" for none
    int ListCount() const;
    String List(int index) const;
    int ListIndex() const;      // -1 for none
    void ListIndex(int index);  // selects; raises Click before returning
    bool FontBold() const;
    void FontBold(bool bold);
    Single FontSize() const;
    void FontSize(Single points);
    String FontName() const;
    void FontName(const String& face);  // missing faces are left to the system's font matching
    Color BackColor() const;
    void BackColor(Color color);
    Single Height() const;  // twips
    void Height(Single twips);
};

class DirListBox : public Control {
public:
    using Control::Control;
    String Path() const;
    // Opens a folder, or the current folder of a drive given as DriveListBox::Drive
    // yields it; raises Change before returning when the folder changes.
    void Path(const String& folder);
    int ListCount() const;         // subfolders of the open folder
    String List(int index) const;  // full path of subfolder index
};

class DriveListBox : public Control {
public:
    using Control::Control;
    // The chosen drive, as "<mount point> [<device>]"; DirListBox::Path takes it.
    String Drive() const;
    void Drive(const String& drive);  // a drive as Drive yields it, or any folder on it
    int ListCount() const;
    String List(int index) const;
};

class Image : public Control {
public:
    using Control::Control;
    StdPicture Picture() const;
    void Picture(const StdPicture& picture);
    bool Stretch() const;
    void Stretch(bool stretch);
};

// Members of a control array by index.
template <class T>
class ControlArray {
public:
    ControlArray() = default;
    explicit ControlArray(std::vector<T> members) : members_(std::move(members)) {}

    T Item(int index) const
    {
        for (const T& m : members_)
            if (m.Index() == index)
                return m;
        throw RuntimeError(err::NoSuchArrayElement,
                           "Control array element '" + std::to_string(index) + "' doesn't exist");
    }
    int Count() const { return int(members_.size()); }
    const std::vector<T>& members() const { return members_; }

private:
    std::vector<T> members_;
};

}
