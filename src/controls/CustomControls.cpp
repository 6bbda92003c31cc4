/*
 * Offers the same three classes in two ways: as creators registered with the toolkit's factory,
 * and through a direct lookup by name.
 */
#include "src/controls/CustomControls.h"

#include "platform/ui/CControlFactory.h"
#include "src/controls/CControlExUI.h"
#include "src/controls/COptionExUI.h"
#include "src/controls/CProgressExUI.h"

void RegisterCustomControls() {
    ui::CControlFactory* factory = ui::CControlFactory::GetInstance();
    factory->RegistControl(L"CProgressExUI", [] { return new CProgressExUI(); });
    factory->RegistControl(L"COptionExUI", [] { return new COptionExUI(); });
    factory->RegistControl(L"CControlExUI", [] { return new CControlExUI(); });
}

ui::CControlUI* CreateCustomControl(const std::wstring& name) {
    // Names are compared exactly, including case. Each match makes a new object with plain new, so
    // the caller has to see to its lifetime.
    if (name == L"ControlEx" || name == L"CControlExUI") {
        return new CControlExUI();
    }
    if (name == L"OptionEx" || name == L"COptionExUI") {
        return new COptionExUI();
    }
    if (name == L"ProgressEx" || name == L"CProgressExUI") {
        return new CProgressExUI();
    }
    return nullptr;
}
