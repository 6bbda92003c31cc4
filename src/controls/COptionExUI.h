// An option with two details of the skin: the settings toggle "install_setting" carries a
// chevron pointing up while the settings are shown and down otherwise, and an unselected banner
// dot (group "image_play_option") is a pill 5 pixels narrower on each side.
#pragma once

#include "platform/ui/COptionUI.h"

class COptionExUI : public ui::COptionUI {
public:
    std::wstring GetClass() const override;
    void* GetInterface(const std::wstring& name) override;
    void DoPaint(ui::Canvas& canvas, const ui::RECT& paintRect) override;
    void PaintBkColor(ui::Canvas& canvas) override;
};
