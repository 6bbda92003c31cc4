// A plain control that draws the result badge of the finish page: a tick on "logo_install_ok",
// a cross on "logo_install_fail", in the control's border colour over its normal look.
#pragma once

#include "platform/ui/CControlUI.h"

class CControlExUI : public ui::CControlUI {
public:
    std::wstring GetClass() const override;
    void* GetInterface(const std::wstring& name) override;
    void DoPaint(ui::Canvas& canvas, const ui::RECT& paintRect) override;
};
