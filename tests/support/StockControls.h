// The program's own control classes built as their stock bases, which have the same geometry and
// text attributes: lets a test lay out the shipped skin without the program's controls. Header
// only: the tests that use it link the toolkit.
#pragma once

#include <string>

#include "platform/ui/CControlUI.h"
#include "platform/ui/COptionUI.h"
#include "platform/ui/CProgressUI.h"

namespace bltest {

// The stock stand-in for `className`, or nullptr for a class that is not the program's own.
inline ui::CControlUI* CreateStockStandIn(const std::wstring& className) {
    if (className == L"OptionEx") {
        return new ui::COptionUI();
    }
    if (className == L"ProgressEx") {
        return new ui::CProgressUI();
    }
    if (className == L"ControlEx") {
        return new ui::CControlUI();
    }
    return nullptr;
}

}  // namespace bltest
