// A multi-line rich text whose {a} links can be clicked: a click on a link sends "link" with the
// link's index in wParam. The renderer reports where each link was drawn (SetLinkAreas).
#pragma once

#include <vector>

#include "platform/ui/CLabelUI.h"
#include "platform/ui/MarkupText.h"

namespace ui {

class CTextUI : public CLabelUI {
public:
    CTextUI();
    std::wstring GetClass() const override;
    void* GetInterface(const std::wstring& name) override;

    void SetText(const std::wstring& text) override;
    int GetLinkCount() const { return static_cast<int>(links_.size()); }
    // The link's address ({a address}); empty when it has none or the index is outside.
    std::wstring GetLinkContent(int index) const;
    // Sends "link" for the link; false when there is no such link or the control is disabled.
    bool ActivateLink(int index);
    // Hit areas of the links as drawn: (link index, rectangle) pairs.
    void SetLinkAreas(std::vector<std::pair<int, RECT>> areas) { linkAreas_ = std::move(areas); }

    void DoEvent(TEventUI& event) override;

private:
    std::vector<MarkupLink> links_;
    std::vector<std::pair<int, RECT>> linkAreas_;
    int pressedLink_ = -1;
};

}  // namespace ui
