// The product rows as hidden controls of a window built from the skin.
#include "platform/ui/CControlUI.h"
#include "platform/ui/CPaintManagerUI.h"
#include "src/CConfigure/CConfigure.h"

// Only the pointer is kept, so the window must outlive the returned function and its copies. A
// null pointer gives no rows, while a control with an empty text still counts as present.
CConfigure::ProductRows CConfigure::RowsOf(ui::CPaintManagerUI* paintManager) {
    return [paintManager](std::wstring_view key) -> std::optional<std::wstring> {
        if (paintManager == nullptr) {
            return std::nullopt;
        }
        ui::CControlUI* row = paintManager->FindControl(std::wstring(key));
        if (row == nullptr) {
            return std::nullopt;
        }
        return row->GetText();
    };
}

void CConfigure::loadProductSettings(ui::CPaintManagerUI* paintManager) {
    loadProductSettings(RowsOf(paintManager));
}
