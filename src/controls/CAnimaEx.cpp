/*
 * Runs a banner carousel inside two containers that belong to the window's layout. loadPages
 * replaces the layout's children with one page built from saved data; showPage adds the next page
 * beside it and starts a timer, and DoEvent passes the ticks to slideStep until the old page can
 * be removed. Between slides the container therefore holds a single page. A click on a page goes
 * through PageView to openBanner. Pages count from 0, the owner's banners from 1.
 */
#include "src/controls/CAnimaEx.h"

#include "platform/Files.h"
#include "platform/ShellOpen.h"
#include "platform/Text.h"
#include "platform/ui/CContainerUI.h"
#include "platform/ui/CLabelUI.h"
#include "platform/ui/COptionUI.h"
#include "platform/ui/CPaintManagerUI.h"
#include "platform/ui/CVerticalLayoutUI.h"

namespace {

constexpr int kCaptionHeight = 92;
constexpr int kCaptionInset = 25;
constexpr int kCaptionFontSize = 14;
constexpr std::uint32_t kCaptionColor = 0xFF333333;

}  // namespace

// One page of the carousel. It takes the mouse for its whole area (its caption and filler do
// not), and a press on it followed by a release over the carousel opens its banner. The page
// pressed is the one that counts: during a slide the pictures move under a still pointer.
class CAnimaEx::PageView : public ui::CVerticalLayoutUI {
public:
    // Holds a weak reference because the page sits in the layout's container and can outlive the
    // carousel.
    PageView(std::weak_ptr<CAnimaEx*> carousel, int index)
        : carousel_(std::move(carousel)), index_(index) {}

    void DoEvent(ui::TEventUI& event) override {
        switch (event.Type) {
            case ui::UIEVENT_BUTTONDOWN:
            // The second press of a double click arrives as this event instead of a button-down,
            // so it has to count as a press too.
            case ui::UIEVENT_DBLCLICK:
                pressed_ = IsEnabled();
                return;
            case ui::UIEVENT_BUTTONUP: {
                // The release is tested against the parent's area, not the page's own, which may
                // have slid away from the pointer since the press.
                const bool clicked =
                    pressed_ && parent_ != nullptr && parent_->GetPos().contains(event.ptMouse);
                pressed_ = false;
                // The lock fails once the carousel is gone, and the click is then dropped.
                if (const std::shared_ptr<CAnimaEx*> carousel = carousel_.lock();
                    clicked && carousel) {
                    (*carousel)->openBanner(index_, GetBkImage());
                }
                return;
            }
            default:
                break;
        }
        ui::CVerticalLayoutUI::DoEvent(event);
    }

private:
    std::weak_ptr<CAnimaEx*> carousel_;
    int index_;
    bool pressed_ = false;
};

CAnimaEx::CAnimaEx(ui::CPaintManagerUI* manager, Owner owner)
    : owner_(std::move(owner)), self_(std::make_shared<CAnimaEx*>(this)) {
    // All four callbacks must be set: calling an empty std::function throws, and later code calls
    // them without testing each one.
    hasOwner_ = manager != nullptr && owner_.pageCount && owner_.languageIndex &&
                owner_.bannerInfo && owner_.fontFace;
    if (manager != nullptr) {
        container_ = dynamic_cast<ui::CContainerUI*>(manager->FindControl(L"hor_banner"));
        dots_ = dynamic_cast<ui::CContainerUI*>(manager->FindControl(L"hor_option"));
        // Bound to the manager without a place in the tree, so that its timer reaches it.
        SetManager(manager, nullptr, false);
    }
}

CAnimaEx::~CAnimaEx() {
    KillTimer(kSlideTimerId);
}

std::wstring CAnimaEx::GetClass() const {
    return L"AnimaEx";
}

// Returns an empty string when the banner has no regular file on disk, which tells callers to keep
// the picture they have.
std::wstring CAnimaEx::localPicture(int number) const {
    const std::wstring path = owner_.bannerInfo(number).localPath;
    return platform::IsRegularFile(platform::Narrow(path), platform::Links::Follow)
               ? path
               : std::wstring();
}

void CAnimaEx::loadPages() {
    if (!hasOwner_ || container_ == nullptr) {
        return;
    }
    const int wanted = owner_.pageCount();
    pageWidth_ = kPageWidth;
    pageHeight_ = kPageHeight;
    pages_.clear();
    // Stops at the smaller of the two counts: 5 wanted pages with 3 children in the layout give 3.
    for (int i = 0; i < wanted && i < container_->GetCount(); ++i) {
        ui::CControlUI* child = container_->GetItemAt(i);
        Page page;
        // Picture and caption are saved before RemoveAll empties the container. The layout's
        // picture is the fallback when the owner has no local file.
        page.image = child->GetBkImage();
        if (auto* box = dynamic_cast<ui::CContainerUI*>(child); box != nullptr && box->GetCount()) {
            page.caption = box->GetItemAt(0)->GetText();
        }
        if (const std::wstring picture = localPicture(i + 1); !picture.empty()) {
            page.image = picture;
        }
        pages_.push_back(std::move(page));
    }
    container_->RemoveAll();
    // With no pages started_ stays unset, so the next showPage tries to load again.
    if (!pages_.empty()) {
        currentPage_ = 0;
        container_->Add(makePageView(0));
        started_ = true;
    }
}

// Builds a fresh view from pages_, which must hold index. The picture is set at this moment; later
// changes to pages_ show only in views built afterwards.
ui::CControlUI* CAnimaEx::makePageView(int index) {
    auto* view = new PageView(self_, index);
    view->SetFixedWidth(pageWidth_);
    view->SetFixedHeight(pageHeight_);
    view->SetBkImage(pages_[index].image);

    auto* caption = new ui::CLabelUI();
    caption->SetName(L"animatext");
    caption->SetText(pages_[index].caption);
    caption->SetFixedWidth(kPageWidth);
    caption->SetFixedHeight(kCaptionHeight);
    caption->SetTextPadding(ui::RECT{kCaptionInset, 0, kCaptionInset, 0});
    if (ui::CPaintManagerUI* manager = GetManager()) {
        caption->SetFont(
            manager->GetFontIndex(owner_.fontFace(owner_.languageIndex()), kCaptionFontSize));
    }
    caption->SetTextColor(kCaptionColor);
    caption->SetTextStyle(ui::DT_CENTER | ui::DT_VCENTER | ui::DT_WORDBREAK);
    caption->SetMouseEnabled(false);
    view->Add(caption);
    auto* filler = new ui::CControlUI();
    filler->SetMouseEnabled(false);
    view->Add(filler);
    return view;
}

void CAnimaEx::openBanner(int index, const std::wstring& shownImage) {
    if (!hasOwner_ || index < 0 || index >= pageCount() || shownImage.empty()) {
        return;
    }
    const BannerInfo banner = owner_.bannerInfo(index + 1);
    // The owner may have replaced the banner since this page was built. Opening the link only when
    // the pictures match keeps a click from leading to a banner the user did not see.
    if (banner.localPath != shownImage) {
        return;
    }
    // The link was checked when the banner was stored; it is checked again where it is opened.
    const std::string url = platform::Narrow(banner.jumpUrl);
    if (!platform::IsWebUrl(url)) {
        return;
    }
    platform::ShellOpen::Current().OpenUrl(url);
}

void CAnimaEx::showPage(int index) {
    if (!started_) {
        loadPages();
    }
    const int count = static_cast<int>(pages_.size());
    // A request during a slide is dropped, not queued. With fewer than two pages there is nothing
    // to slide to.
    if (moving_ || count < 2 || index == currentPage_ || container_ == nullptr) {
        return;
    }
    moving_ = true;
    enableDots(false);
    firstStep_ = true;
    // Direction is taken before the index wraps. With 3 pages, going from 2 to 3 moves left and
    // lands on page 0; going from 0 to -1 moves right and lands on page 2.
    direction_ = currentPage_ < index ? -1 : 1;
    // Adding count before the second remainder handles negatives, as C++ gives -1 % 3 = -1: (-1 +
    // 3) % 3 = 2.
    index = ((index % count) + count) % count;
    // A left slide needs the new page after the old one, a right slide before it. slideStep relies
    // on this order when it removes the old page.
    if (direction_ < 0) {
        container_->Add(makePageView(index));
    } else {
        container_->AddAt(makePageView(index), 0);
    }
    remaining_ = container_->GetWidth();
    step_ = remaining_ / kSlideSteps;
    moved_ = 0;
    targetPage_ = index;
    // Lay the pages side by side now; each step then moves them from there.
    container_->SetPos(container_->GetPos());
    SetTimer(kSlideTimerId, kSlidePeriodMs);
}

// Moves the pages by one tick. With width 100 and step 30, remaining_ goes 70, 40, 10, 0 and the
// last step shrinks to 10. A left slide shifts by -30, -60, -90, -100; a right slide by -70, -40,
// -10, 0.
void CAnimaEx::slideStep() {
    if (step_ < remaining_) {
        remaining_ -= step_;
    } else {
        step_ = remaining_;
        remaining_ = 0;
    }
    moved_ += step_ * direction_;
    // A slide to the right starts with the new page just off the left edge.
    int shift = moved_ - (direction_ > 0 ? pageWidth_ : 0);
    if (container_->IsMirrored()) {
        shift = -shift;  // the pages lie side by side from the right: the slide runs mirrored
    }
    // Lays the pages out afresh, undoing the previous tick's shift. That is why the shift holds
    // the whole distance so far and not just one step.
    container_->SetPos(container_->GetPos());
    for (int i = 0; i < container_->GetCount(); ++i) {
        ui::CControlUI* child = container_->GetItemAt(i);
        ui::RECT rc = child->GetPos();
        rc.left += shift;
        rc.right += shift;
        child->SetPos(rc);
    }
    firstStep_ = false;
    container_->Invalidate();

    if (remaining_ > 0) {
        return;
    }
    KillTimer(kSlideTimerId);
    // The old page is second after a right slide and first after a left one. This must happen
    // before direction_ is cleared.
    container_->RemoveAt(direction_ > 0 ? 1 : 0);
    moving_ = false;
    enableDots(true);
    direction_ = 0;
    currentPage_ = targetPage_;
    selectDot(currentPage_);
    container_->NeedUpdate();
}

// Updates the saved data only; the page on screen keeps its picture and caption until it is built
// again. A missing local file leaves the earlier picture in place.
void CAnimaEx::refreshImages() {
    for (int i = 0; i < static_cast<int>(pages_.size()); ++i) {
        if (const std::wstring picture = localPicture(i + 1); !picture.empty()) {
            pages_[i].image = picture;
        }
        pages_[i].caption.clear();
    }
}

void CAnimaEx::enableDots(bool enable) {
    if (dots_ == nullptr) {
        return;
    }
    dots_->SetEnabled(enable);
    // The dots are switched one by one as well as through their container, so each carries the
    // state itself.
    for (int i = 0; i < dots_->GetCount(); ++i) {
        dots_->GetItemAt(i)->SetEnabled(enable);
    }
}

void CAnimaEx::selectDot(int index) {
    if (dots_ == nullptr) {
        return;
    }
    for (int i = 0; i < dots_->GetCount(); ++i) {
        // Children that are not option controls, such as spacers, are skipped but still use up an
        // index.
        if (auto* dot = dynamic_cast<ui::COptionUI*>(dots_->GetItemAt(i))) {
            dot->Selected(i == index, false);
        }
    }
}

void CAnimaEx::DoEvent(ui::TEventUI& event) {
    if (event.Type == ui::UIEVENT_TIMER && event.wParam == kSlideTimerId) {
        if (moving_ && container_ != nullptr) {
            slideStep();
        } else {
            // A tick that arrives with no slide running stops the timer, so it does not keep
            // firing for nothing.
            KillTimer(kSlideTimerId);
        }
        return;
    }
    ui::CControlUI::DoEvent(event);
}
