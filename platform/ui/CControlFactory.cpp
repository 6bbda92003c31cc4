/*
 * Turns a skin element name into a new control by looking up a creator function in one
 * mutex-guarded map. The single instance fills the map with the stock controls as it is built, and
 * later registrations add entries or replace them.
 */
#include "platform/ui/CControlFactory.h"

#include "platform/ui/CButtonUI.h"
#include "platform/ui/CCheckBoxUI.h"
#include "platform/ui/CComboUI.h"
#include "platform/ui/CContainerUI.h"
#include "platform/ui/CEditUI.h"
#include "platform/ui/CHorizontalLayoutUI.h"
#include "platform/ui/CLabelUI.h"
#include "platform/ui/CListLabelElementUI.h"
#include "platform/ui/COptionUI.h"
#include "platform/ui/CProgressUI.h"
#include "platform/ui/CRichEditUI.h"
#include "platform/ui/CTabLayoutUI.h"
#include "platform/ui/CTextUI.h"
#include "platform/ui/CVerticalLayoutUI.h"

namespace ui {

CControlFactory* CControlFactory::GetInstance() {
    static CControlFactory* factory = new CControlFactory();  // used until the process ends
    return factory;
}

// Takes no lock: this runs while the static in GetInstance is initialised, before another thread
// can have the pointer.
CControlFactory::CControlFactory() {
    creators_[L"Control"] = [] { return new CControlUI; };
    creators_[L"Container"] = [] { return new CContainerUI; };
    creators_[L"VerticalLayout"] = [] { return new CVerticalLayoutUI; };
    creators_[L"HorizontalLayout"] = [] { return new CHorizontalLayoutUI; };
    creators_[L"TabLayout"] = [] { return new CTabLayoutUI; };
    creators_[L"Label"] = [] { return new CLabelUI; };
    creators_[L"Text"] = [] { return new CTextUI; };
    creators_[L"Button"] = [] { return new CButtonUI; };
    creators_[L"Option"] = [] { return new COptionUI; };
    creators_[L"CheckBox"] = [] { return new CCheckBoxUI; };
    creators_[L"Combo"] = [] { return new CComboUI; };
    creators_[L"ListLabelElement"] = [] { return new CListLabelElementUI; };
    creators_[L"Edit"] = [] { return new CEditUI; };
    creators_[L"RichEdit"] = [] { return new CRichEditUI; };
    creators_[L"Progress"] = [] { return new CProgressUI; };
}

// A name already present is overwritten, so registering "Button" replaces the stock button for
// later calls.
void CControlFactory::RegistControl(const std::wstring& className, Creator creator) {
    std::lock_guard<std::mutex> guard(lock_);
    creators_[className] = std::move(creator);
}

CControlUI* CControlFactory::CreateControl(const std::wstring& name) const {
    Creator creator;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = creators_.find(name);
        if (found == creators_.end()) {
            // Tried only after the exact name: with "CButtonUI" registered, "Button" still gives
            // the stock control.
            found = creators_.find(L"C" + name + L"UI");
        }
        if (found == creators_.end()) {
            return nullptr;
        }
        // The copy stays valid if another thread replaces the entry, and running it unlocked lets
        // a creator call the factory without deadlocking.
        creator = found->second;
    }
    return creator();
}

}  // namespace ui
