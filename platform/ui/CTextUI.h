// A multi-line rich text whose {a} links can be clicked: a click on a link sends "link" with the
// link's index in wParam. Links are hit where the renderer lays them out.
#pragma once

#include <optional>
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
    // Hit areas of the links as last drawn (or laid out): (link index, rectangle) pairs.
    const std::vector<std::pair<int, RECT>>& GetLinkAreas();
    // The first area of a link, for a pointer to go to; nullopt when it is not on screen.
    std::optional<RECT> GetLinkArea(int index);

    // With links it is a tab stop: Tab goes from link to link, Return opens the focused one,
    // and the focus mark surrounds that link.
    bool IsTabStop() const override { return IsKeyboardEnabled() && !links_.empty(); }
    bool TabWithin(bool forward) override;
    void FocusEntered(bool forward) override;
    std::vector<RECT> FocusMarkAreas() override;
    int GetFocusedLink() const { return focusedLink_; }

    void DoEvent(TEventUI& event) override;
    void PaintText(Canvas& canvas) override;

private:
    std::vector<MarkupLink> links_;
    std::vector<std::pair<int, RECT>> linkAreas_;
    RECT areasPos_{-1, -1, -1, -1};  // where the control was when the areas were computed
    bool areasValid_ = false;
    bool areasMirrored_ = false;  // the window's direction when the areas were computed
    int pressedLink_ = -1;
    int focusedLink_ = 0;
};

}  // namespace ui
