// Creation and start-up of the main window: the configuration record, the controls, the package
// base folder, the run stamp and the diagnostic log.
#include "src/Common/InstallUIMainWnd.h"

#include <algorithm>
#include <cwchar>

#include "platform/FileVersion.h"
#include "platform/KnownFolders.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/TickClock.h"
#include "platform/ui/CComboUI.h"
#include "platform/ui/CContainerUI.h"
#include "platform/ui/CControlUI.h"
#include "settings/LocalSettings.h"
#include "src/CConfigure/CConfigure.h"
#include "src/Common/WindowMessages.h"
#include "src/Common/WindowRunEvents.h"
#include "src/FuntionImpl.h"
#include "src/PackageNaming.h"
#include "src/SignatureCheck.h"
#include "src/controls/CAnimaEx.h"
#include "src/controls/CustomControls.h"
#include "src/messagebox/MessageBoxWnd.h"
#include "src/tables/UiLocaleNames.h"
#include "src/usage/DiagnosticLog.h"

namespace {

// Function-local static, so the name is constructed on first use whatever the order of static
// initialisation. It is empty until SetWindowClassName stores something, and GetWindowClassName
// treats empty as "use the default". No lock guards it.
std::wstring& WindowClassName() {
    static std::wstring name;
    return name;
}

constexpr ui::UINT kIconResourceId = 143;

// Configuration records are never deleted: threads that outlive the window may still read
// them. Keeping them listed here keeps them reachable until the process ends.
void KeepForProcessLifetime(CConfigure* record) {
    static std::mutex lock;
    // The vector is allocated and never freed, so no static destructor tears it down at exit while
    // a thread may still be reading a record it lists.
    static auto* records = new std::vector<CConfigure*>();
    std::lock_guard<std::mutex> guard(lock);
    records->push_back(record);
}

// The same for a closed window whose background threads still run.
void KeepWindowForProcessLifetime(InstallUIMainWnd* window) {
    static std::mutex lock;
    static auto* windows = new std::vector<InstallUIMainWnd*>();
    std::lock_guard<std::mutex> guard(lock);
    // Nothing ever takes a window out of this list again; once added, it and its members, the
    // thread objects and mutexes included, stay valid until the process ends.
    windows->push_back(window);
}

}  // namespace

int InstallUIMainWnd::baseWindowHeight = 571;

InstallUIMainWnd::InstallUIMainWnd() = default;

// Only the animator is released here. The configuration record is left alone because
// KeepForProcessLifetime holds it for threads that may still read it.
InstallUIMainWnd::~InstallUIMainWnd() {
    delete bannerAnimator;
}

// Static, so the name can be set before a window object exists; it has to be in place before the
// window is created to have an effect on it.
void InstallUIMainWnd::SetWindowClassName(const std::wstring& name) {
    WindowClassName() = name;
}

std::wstring InstallUIMainWnd::GetWindowClassName() const {
    return WindowClassName().empty() ? std::wstring(L"BL_UI_Frame") : WindowClassName();
}

// Ends the object's life, so the window must be allocated with new and nobody may use the pointer
// after its final message unless background work kept it alive. The base class is served first
// because the object may be gone afterwards.
void InstallUIMainWnd::OnFinalMessage(ui::HWND hwnd) {
    WindowImplBase::OnFinalMessage(hwnd);
    if (backgroundWorkRunning()) {
        // A worker or query still running reads this object until it ends; the process ends
        // without waiting for it, as it ends without joining it.
        KeepWindowForProcessLifetime(this);
        return;
    }
    delete this;
}

ui::CControlUI* InstallUIMainWnd::CreateControl(const std::wstring& className) {
    return CreateCustomControl(className);
}

// The record exists only from InitWindow on, so a caller that asks earlier gets an empty version
// instead of a null dereference.
std::wstring InstallUIMainWnd::userLogProductVersion() const {
    return config == nullptr ? std::wstring() : config->Software_version;
}

std::wstring InstallUIMainWnd::productRow(const std::wstring& key) {
    std::wstring text;
    // The lambda writes to a local by reference, so this relies on onUiThread not returning while
    // the task can still run. If the window has closed the task is dropped and the text stays
    // empty.
    onUiThread([&] {
        if (ui::CControlUI* row = paintManager_.FindControl(key)) {
            text = row->GetText();
        }
    });
    return text;
}

void InstallUIMainWnd::postToWindow(ui::UINT message, ui::WPARAM wParam) {
    // Posting queues the message and returns without waiting for the UI thread, so a background
    // thread cannot block here on a busy window.
    ui::PostMessage(windowHandle_, message, wParam, 0);
}

void InstallUIMainWnd::setUrlInUse(const std::wstring& url) {
    std::lock_guard<std::mutex> guard(urlLock_);
    urlInUse_ = url;
}

std::wstring InstallUIMainWnd::getUrlInUse() {
    std::lock_guard<std::mutex> guard(urlLock_);
    // The copy is made while the lock is held; handing out a reference would let another thread
    // change the string during the read.
    return urlInUse_;
}

void InstallUIMainWnd::setIpCountryCode(const std::wstring& code) {
    // The country code shares the URL's mutex. It is not recursive, so none of these accessors may
    // be called with urlLock_ already held.
    std::lock_guard<std::mutex> guard(urlLock_);
    ipCountryCode_ = code;
}

std::wstring InstallUIMainWnd::getIpCountryCode() {
    std::lock_guard<std::mutex> guard(urlLock_);
    return ipCountryCode_;
}

// Probes the numbered pictures from 1 upwards and stops at the first gap: with 1.png, 2.png and
// 4.png in the skin the result is 2, and 4.png is not counted. No picture at all gives 0.
int InstallUIMainWnd::countBannerImages() const {
    int count = 0;
    for (;;) {
        const std::wstring name = L"skin/anima/" + std::to_wstring(count + 1) + L".png";
        if (!ui::CPaintManagerUI::HasResourceFile(name)) {
            return count;
        }
        ++count;
    }
}

// Reads bannerCount and dereferences config, so InitWindow calls it after both are set. A control
// missing from the skin is skipped.
void InstallUIMainWnd::bindControls() {
    if (auto* dots = dynamic_cast<ui::CContainerUI*>(paintManager_.FindControl(L"hor_option"))) {
        // Runs backwards so that a removal does not shift the items still to be visited. With 5
        // dots and 3 pictures, indexes 4 and 3 go and 0 to 2 remain.
        for (int i = dots->GetCount() - 1; i >= std::max(bannerCount, 0); --i) {
            dots->RemoveAt(i);
        }
    }
    auto* languages = dynamic_cast<ui::CComboUI*>(paintManager_.FindControl(L"language_combox"));
    // An empty list in the configuration means no restriction: every language of the skin stays in
    // the box.
    if (languages != nullptr && !config->languages.empty()) {
        for (int i = languages->GetCount() - 1; i >= 0; --i) {
            const std::string code = platform::Narrow(languages->GetItemAt(i)->GetUserData());
            // The item's user data is compared exactly, so a code that differs only in case from
            // the configured one counts as not offered.
            if (std::find(config->languages.begin(), config->languages.end(), code) ==
                config->languages.end()) {
                languages->RemoveAt(i);
            }
        }
    }
    if (auto* extra = paintManager_.FindControl(L"extra_text")) {
        extra->SetText(L"");
    }
}

// Needs packageBaseDir, so it must run after getPackageBaseDir; log output that belongs in this
// run's file has to come later still.
void InstallUIMainWnd::configureDiagnosticLog() {
    logPath_ = DiagnosticLog::LogPath(packageBaseDir, getPackageFileName(false));
    DiagnosticLog::Configure(logPath_);
}

void InstallUIMainWnd::InitWindow() {
    initTick = platform::GetTickCount();
    windowHandle_ = GetHWND();
    runEvents_ = std::make_shared<WindowRunEvents>(windowHandle_);
    workerStarted = false;
    useSpTrack = true;
    retrying = false;
    bannerCount = countBannerImages();
    packageSize = 0;

    // Registered for the process lifetime straight away, before any thread that reads it can
    // start. The steps below take their values from it once loadProductSettings has filled it.
    config = new CConfigure();
    KeepForProcessLifetime(config);
    config->loadProductSettings(&paintManager_);
    packageUrlRow_ = productRow(L"Extra_download_url");
    productNameRow_ = productRow(L"Software_name");
    // Every box of the run carries the product's name as its title.
    MessageBoxWnd::SetProductName(config->Software_name);
    bindControls();

    finishLanguageIndex = -1;
    startStamp = DiagnosticLog::CurrentRunStamp();

    defaultInstallPath =
        PackageNaming::JoinPath(platform::Widen(platform::ProgramFilesFolder()), L"Kelvo");
    // Fills both members through its reference parameters; the path box and the diagnostic log
    // below depend on them.
    getPackageBaseDir(packageBaseDir, productFolderName);
    // The box shows the folder the product lands in, its own folder included.
    if (auto* edit = paintManager_.FindControl(L"install_file_path_edit")) {
        edit->SetText(PackageNaming::InstallDir(defaultInstallPath, productFolderName));
    }

    configureDiagnosticLog();

    // Emptied before the sub-program thread starts; done later, it could wipe entries that thread
    // had already added.
    subPrograms->clear();
    hasSubPrograms = config->IsToolkit != 0;

    // When the region is supported the download information is asked for at once, so that it
    // is there when Install is pressed; the sub-program list and the privacy links too.
    const bool supported = !IsNotSupport(false);
    if (supported) {
        // The jobs capture this and may run at once, so the configuration, the cached rows and the
        // folders have to be set before this point. OnFinalMessage keeps the window alive if one
        // of them outlasts it.
        startBackgroundThread(
            infoThread_, [this] { AsyncGetCbsInfoThreadFunc(this); }, "download-info");
        startBackgroundThread(
            subProgramThread_, [this] { GetSubProgramInfoThreadFunc(this); }, "sub-program");
        startBackgroundThread(
            privacyThread_, [this] { GetCbsPrivacy(this); }, "privacy");
    }

    bannerPeriod = 3000;

    int screenWidth = 0;
    int screenHeight = 0;
    // One call yields the scale and, through the pointers, the screen size, which serves both the
    // log header and the machine report.
    const double screenScale = FuntionImpl::GetDisplayScale(&screenWidth, &screenHeight);
    DiagnosticLog::HeaderFacts facts;
    facts.fileVersion = platform::OwnFileVersion();
    facts.is64Bit = FuntionImpl::IsWow64();
    facts.processId = static_cast<long>(platform::CurrentProcessId());
    facts.screenWidth = screenWidth;
    facts.screenHeight = screenHeight;
    facts.screenScale = screenScale;
    facts.downloaderId = config->Downloader_id;
    facts.siteId = config->Site_id;
    facts.languageId = config->Language_id;
    DiagnosticLog::WriteHeader(facts);
    // Whose packages this product runs: the product file's publishers, for every check.
    FuntionImpl::SetProductPublishers(config->Publisher_key_sha256);

    CSingleUserLog* usage = CSingleUserLog::GetInstance();
    // Has to precede the events below, which carry its identifiers. The window passes itself as
    // the source of the product version and language index.
    usage->InitUserLog(config->Downloader_id, config->Site_id, config->Language_id,
                       platform::Narrow(config->Software_name),
                       platform::Narrow(config->Extra_download_url), hasSubPrograms, packageBaseDir,
                       config->MainPid, this);
    usage->AddGA4Log("CrashRate", "Start", "", false);
    usage->AddUserLog_funnel("Keypoint", "null", 0, "CorePublicModule", "Start", "null", false,
                             false);
    // In an unsupported region only the two start events above are sent; the machine report, the
    // launch funnel and the show time are left out.
    if (supported) {
        reportMachineOnce(screenWidth, screenHeight);
        usage->AddGA4Log("Download", "1.Launch", "", false);
        for (const auto& [step, action] :
             {std::pair<int, const char*>{0, "CoreFuncStart"}, {1, "Launch"}, {0, "CoreFuncEnd"}}) {
            usage->AddUserLog_funnel("CoreFuncEvent", "BeforeDownload", step, "Download", action,
                                     "null", false, false);
        }
    }

    SetIcon(kIconResourceId);
    chooseInitialLanguage();

    BindNotify(ui::DUI_MSGTYPE_SELECTCHANGED, [this](ui::TNotifyUI& msg) { onOptionChanged(msg); });
    BindNotify(ui::DUI_MSGTYPE_ITEMSELECT, [this](ui::TNotifyUI& msg) { onLanguageSelected(msg); });

    if (supported) {
        // Unsigned subtraction stays right when the tick counter wraps: a start at 0xFFFFFF00 and
        // a reading of 0x100 give 0x200, which is 512 ms.
        const uint32_t shown = platform::GetTickCount() - initTick;
        usage->AddGA4Log("Other", "ClickToShowTime", std::to_string(shown).c_str(), false);
    }
    if (isAutoRun()) {
        // An automatic run is started from a timer message after 2 seconds, not from here, so
        // InitWindow finishes first.
        ui::SetTimer(GetHWND(), WindowMessages::kAutoInstallTimer, 2000);
    }
}

void InstallUIMainWnd::reportMachineOnce(int width, int height) {
    static const wchar_t kMarkerKey[] = L"SOFTWARE\\Brightloom\\Downloader2.5.0";
    // Any non-empty marker value counts as already reported. It sits under the local machine hive,
    // so one user's report covers the other users too.
    if (!FuntionImpl::ReadRegString(platform::RegHive::LocalMachine, kMarkerKey, L"GA_PC")
             .empty()) {
        return;
    }
    CSingleUserLog* usage = CSingleUserLog::GetInstance();
    const std::string os =
        FuntionImpl::GetOSName() + (FuntionImpl::IsWow64() ? " 64bit" : " 32bit");
    usage->AddGA4Log("PC", "SysOS", os.c_str(), false);
    usage->AddGA4Log("PC", "SysLanguage", getUiLocaleName().c_str(), false);
    const std::string resolution = std::to_string(width) + "*" + std::to_string(height);
    usage->AddGA4Log("PC", "SysScreenResolution", resolution.c_str(), false);
    // Set after the events are handed over, so a start interrupted in between reports again
    // instead of never. The result of the write is not used: where the key cannot be written, the
    // next start sends the description once more.
    FuntionImpl::WriteRegString(platform::RegHive::LocalMachine, kMarkerKey, L"GA_PC", L"1");
}
