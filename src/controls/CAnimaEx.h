// The banner carousel of the running view. It takes the banner pages the skin puts into
// "hor_banner" (a picture and a caption each), shows one page at a time and slides to another in
// 15 steps of 20 ms; the dots in "hor_option" follow the page on screen and are disabled during
// a slide. Pictures the content service delivered replace the skin's, and a click on such a
// picture opens its banner's jump URL in the user's browser. The carousel is a control outside
// the layout that only receives its own timer; its pages take the clicks.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/CControlUI.h"
#include "src/CConfigure/BannerInfo.h"

namespace ui {
class CContainerUI;
}

class CAnimaEx : public ui::CControlUI {
public:
    static constexpr ui::UINT kSlideTimerId = 6375;
    static constexpr ui::UINT kSlidePeriodMs = 20;
    static constexpr int kSlideSteps = 15;
    static constexpr int kPageWidth = 650;
    static constexpr int kPageHeight = 300;

    // What the carousel reads from its window.
    struct Owner {
        std::function<int()> pageCount;
        std::function<int()> languageIndex;
        // The banner record of slot `number` (1-based).
        std::function<BannerInfo(int number)> bannerInfo;
        // The skin font face of a UI language.
        std::function<std::wstring(int languageIndex)> fontFace;
    };

    // Binds to the window's "hor_banner" and "hor_option"; without a manager or a complete
    // owner the carousel shows nothing.
    CAnimaEx(ui::CPaintManagerUI* manager, Owner owner);
    ~CAnimaEx() override;

    std::wstring GetClass() const override;

    void loadPages();
    void showPage(int index);
    void nextPage() { showPage(currentPage_ + 1); }
    void refreshImages();
    bool isMoving() const { return moving_; }
    // A click on page `index` while it shows `shownImage`: opens the jump URL of the banner whose
    // downloaded picture that is, when the URL is a web address. A skin picture leads nowhere.
    void openBanner(int index, const std::wstring& shownImage);

    int currentPage() const { return currentPage_; }
    int pageCount() const { return static_cast<int>(pages_.size()); }
    const std::wstring& pageImage(int index) const { return pages_.at(index).image; }
    const std::wstring& pageCaption(int index) const { return pages_.at(index).caption; }

    void DoEvent(ui::TEventUI& event) override;

private:
    class PageView;

    struct Page {
        std::wstring image;
        std::wstring caption;
    };

    ui::CControlUI* makePageView(int index);
    // The downloaded picture of banner slot `number` when it is on disk, else empty.
    std::wstring localPicture(int number) const;
    void enableDots(bool enable);
    void selectDot(int index);
    void slideStep();

    Owner owner_;
    bool hasOwner_ = false;
    ui::CContainerUI* container_ = nullptr;
    ui::CContainerUI* dots_ = nullptr;
    bool started_ = false;
    int currentPage_ = 0;
    int targetPage_ = 0;
    std::vector<Page> pages_;
    int pageWidth_ = kPageWidth;
    int pageHeight_ = kPageHeight;
    bool moving_ = false;
    bool firstStep_ = false;
    int direction_ = 0;
    int remaining_ = 0;
    int step_ = 0;
    // Pixels moved so far in this slide; children are placed from the layout plus this.
    int moved_ = 0;
    // The page views live in the window's tree and may outlive the carousel; they reach it
    // through this only while it exists.
    std::shared_ptr<CAnimaEx*> self_;
};
