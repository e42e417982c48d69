// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include "runtime/controls.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace runtime {

// An XPM image as the compiler sees an .xpm file.
using Xpm = const char* const*;

enum class ButtonStyle { Standard, Graphical };

struct TwipsRect {
    int left = 0, top = 0, width = 0, height = 0;
};

// One control of a window definition.
struct ControlDef {
    std::string_view name;
    int index = -1;  // member of a control array, or -1
    Kind kind = Kind::Frame;
    int container = -1;        // row of the frame that holds it, or -1 for the window
    TwipsRect rect;            // from the container's top-left corner
    std::string_view caption;  // caption, or a combo box's text
    std::optional<Color> back;
    int tabIndex = -1;  // -1 for a control outside the tab order
    int value = 0;      // initial check box or option button Value (option: nonzero is on)
    ButtonStyle style = ButtonStyle::Standard;
    Xpm picture = nullptr;
    std::string_view accessibleName;  // for controls without a caption
};

// A window and its controls, the topmost of each container first.
struct FormDef {
    std::string_view name;
    std::string_view caption;
    int clientWidth = 0, clientHeight = 0;  // twips
    Color back = 0;
    std::span<const Xpm> icons;
    std::span<const ControlDef> controls;
};

namespace detail {
class FormImpl;
struct DriveSource;
}

// A window built from its definition. Not shown until Show.
class Form {
public:
    // `drives`, where a test gives its own, lists the drive list's drives; by
    // default they are this machine's.
    explicit Form(const FormDef& def, const detail::DriveSource* drives = nullptr);
    // Virtual: the runtime owns the startup window as a Form, and a program's
    // window is a class derived from it with controls of its own.
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    String Caption() const;
    void Show();
    bool Visible() const;

    // The control of definition row `row`, as the handle type of its kind.
    template <class T>
    T control(int row) const
    {
        return T(checked(row, kindOf<T>()));
    }
    template <class T>
    ControlArray<T> array(std::string_view name) const;

    // Connects a handler to an event of a control or of the form itself (Load).
    void bind(const Control& control, Event event, std::function<void()> handler);
    void bindLoad(std::function<void()> handler);
    void raiseLoad();

    detail::FormImpl& impl() const { return *impl_; }

private:
    template <class T>
    static constexpr Kind kindOf();
    detail::ControlImpl* checked(int row, Kind kind) const;
    std::vector<detail::ControlImpl*> membersOf(std::string_view name, Kind kind) const;

    std::unique_ptr<detail::FormImpl> impl_;
};

template <class T>
constexpr Kind Form::kindOf()
{
    if constexpr (std::is_same_v<T, CommandButton>)
        return Kind::CommandButton;
    else if constexpr (std::is_same_v<T, ComboBox>)
        return Kind::ComboBox;
    else if constexpr (std::is_same_v<T, Frame>)
        return Kind::Frame;
    else if constexpr (std::is_same_v<T, OptionButton>)
        return Kind::OptionButton;
    else if constexpr (std::is_same_v<T, CheckBox>)
        return Kind::CheckBox;
    else if constexpr (std::is_same_v<T, FileListBox>)
        return Kind::FileListBox;
    else if constexpr (std::is_same_v<T, DirListBox>)
        return Kind::DirListBox;
    else if constexpr (std::is_same_v<T, DriveListBox>)
        return Kind::DriveListBox;
    else if constexpr (std::is_same_v<T, Image>)
        return Kind::Image;
    else
        static_assert(sizeof(T) == 0, "not a control type");
}

template <class T>
ControlArray<T> Form::array(std::string_view name) const
{
    std::vector<T> members;
    for (detail::ControlImpl* impl : membersOf(name, kindOf<T>()))
        members.emplace_back(impl);
    return ControlArray<T>(std::move(members));
}

// What the program hands the runtime at start.
struct Project {
    std::string_view title;  // shown in boxes and reports
    std::string_view name;   // the program's name for the desktop
    std::string_view version;
    std::string_view organization;
    std::string_view locale;           // e.g. "en_US"
    std::string_view desktopFileName;  // the desktop entry's name, without ".desktop"
    // Builds the startup form with its controls and bindings.
    std::function<std::unique_ptr<Form>()> startup;
};

// Creates the startup form, raises its Load, shows it and runs the events until
// the program ends; never returns.
[[noreturn]] void Start(const char* programPath, const Project& project);

// The runtime's set-up of a QApplication that exists already (Start does it; tests
// that build forms call it themselves).
void prepare(const Project& project);

}
