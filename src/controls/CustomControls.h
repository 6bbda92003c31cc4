// The program's own skin controls, made known to the toolkit's control factory at process start
// under their class names, so that the skin elements "ControlEx", "OptionEx" and "ProgressEx"
// create them in every window.
#pragma once

#include <string>

namespace ui {
class CControlUI;
}

// Registers CControlExUI, COptionExUI and CProgressExUI; calling it again changes nothing.
void RegisterCustomControls();

// A new custom control for a skin element or class name ("OptionEx", "COptionExUI", ...), or
// nullptr for any other name.
ui::CControlUI* CreateCustomControl(const std::wstring& name);
