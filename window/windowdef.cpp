// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "window/windowdef.h"

namespace window {

namespace {
#include "heart16.xpm"
#include "heart32.xpm"
#include "uparrow.xpm"

// Holds the main window's fixed data: its pictures, one table row for each control, and the form
// definition that joins them. frmPic hands frmPicDef to its base class and then picks controls by
// Row number, so the table must keep the order of that enum: rowOption1_1 is 4, and entry 4 is
// Option1 with index 1. The container column uses the same numbers, with -1 for controls outside
// both frames, such as Check1 index 3. A surplus row fails to compile, but a missing one leaves a
// value-initialized entry at the end. The definitions stand in order of use, since frmPicDef takes
// both icons and controlDefs.
const std::array<runtime::Xpm, 2> icons = {heart32_xpm, heart16_xpm};
}

using runtime::ButtonStyle;
using runtime::Kind;

// clang-format off
const std::array<runtime::ControlDef, rowCount> controlDefs = {{
//   name        index kind                 container   left  top   width height caption           back         tab value style                  picture      spoken name
    {"Command2", -1, Kind::CommandButton, -1,         {2400, 1200,  615,  495}, "",               orange,      13, 0, ButtonStyle::Graphical, uparrow_xpm, "Previous file"},
    {"Command1", -1, Kind::CommandButton, -1,         {7320, 4200, 1215,  495}, "EXIT",           orange,      12, 0, ButtonStyle::Standard,  nullptr,     ""},
    {"Combo1",   -1, Kind::ComboBox,      -1,         {3120,  120, 2415,  315}, "Select Filter!", white,       11, 0, ButtonStyle::Standard,  nullptr,     "Filter"},
    {"Frame2",   -1, Kind::Frame,         -1,         {4560, 4080, 2535,  615}, "",               peach,        8, 0, ButtonStyle::Standard,  nullptr,     "Layout"},
    {"Option1",   1, Kind::OptionButton,  rowFrame2,  {1440,  240,  855,  255}, "Classic",        peach,       10, 0, ButtonStyle::Standard,  nullptr,     ""},
    {"Option1",   0, Kind::OptionButton,  rowFrame2,  { 120,  240, 1335,  255}, "Advanced",       peach,        9, 1, ButtonStyle::Standard,  nullptr,     ""},
    {"Check1",    3, Kind::CheckBox,      -1,         {3240, 4225,  975,  315}, "FontSize",       peach,        7, 0, ButtonStyle::Standard,  nullptr,     ""},
    {"Frame1",   -1, Kind::Frame,         -1,         { 240, 4080, 2895,  615}, "",               peach,        3, 0, ButtonStyle::Standard,  nullptr,     "Display options"},
    {"Check1",    2, Kind::CheckBox,      rowFrame1,  {2160,  120,  615,  375}, "Font",           peach,        6, 0, ButtonStyle::Standard,  nullptr,     ""},
    {"Check1",    1, Kind::CheckBox,      rowFrame1,  { 840,  120, 1335,  375}, "BackGround",     peach,        5, 0, ButtonStyle::Standard,  nullptr,     ""},
    {"Check1",    0, Kind::CheckBox,      rowFrame1,  { 120,  120, 1335,  375}, "Bold",           peach,        4, 0, ButtonStyle::Standard,  nullptr,     ""},
    {"File1",    -1, Kind::FileListBox,   -1,         {3120,  480, 2415, 3405}, "",               white,        2, 0, ButtonStyle::Standard,  nullptr,     "Files"},
    {"Dir1",     -1, Kind::DirListBox,    -1,         { 240,  480, 2055, 3465}, "",               lightYellow,  1, 0, ButtonStyle::Standard,  nullptr,     "Folders"},
    {"Drive1",   -1, Kind::DriveListBox,  -1,         { 240,  120, 2055,  315}, "",               lightYellow,  0, 0, ButtonStyle::Standard,  nullptr,     "Drive"},
    {"Image1",   -1, Kind::Image,         -1,         {5760,  120, 2775, 3735}, "",               std::nullopt, -1, 0, ButtonStyle::Standard, nullptr,     "Picture"},
}};
// clang-format on

const runtime::FormDef frmPicDef = {
    "frmPic", "Lumora 1.0 By Orvandel", 8655, 4785, peach, icons, controlDefs,
};

// Gives code outside this source the same picture the Command2 row uses, since uparrow_xpm sits in
// the unnamed namespace and cannot be named elsewhere.
runtime::Xpm upArrowPicture() { return uparrow_xpm; }
// Returns the array by value in the order frmPicDef receives it, so element 0 is the 32 x 32 heart
// and element 1 the 16 x 16 one.
std::array<runtime::Xpm, 2> heartIcons() { return icons; }

}
