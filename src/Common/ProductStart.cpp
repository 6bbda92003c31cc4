// Starting the installed product from the finish page: find its executable (and the toolkit's
// sub-program) under the install folder, start it behind the start window or at once, and close
// the downloader. A plain download is shown in the file manager instead.
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/Log.h"
#include "platform/ProgramFile.h"
#include "platform/ShellOpen.h"
#include "platform/Text.h"
#include "src/CConfigure/CConfigure.h"
#include "src/Common/InstallUIMainWnd.h"
#include "src/ContentReplies.h"
#include "src/FuntionImpl.h"
#include "src/NetFrameworkCheck.h"
#include "src/PackageNaming.h"
#include "src/controls/CAlientWnd.h"
#include "src/messagebox/MessageBoxWnd.h"
#include "src/usage/SingleUserLog.h"

namespace {

void Funnel(const char* coreFunction, int step, const std::string& action, bool kitEvent = false) {
    CSingleUserLog::GetInstance()->AddUserLog_funnel("CoreFuncEvent", coreFunction, step,
                                                     "Download", action, "null", false, kitEvent);
}

std::wstring Quoted(const std::wstring& text) {
    return L"\"" + text + L"\"";
}

// The program `name` found in `folder` (a relative folder, "" for the base itself) or below it,
// when it is a regular file inside `base` (which ends with '/') reached through no link; empty
// (logged) otherwise, so that nothing else is started in its place.
std::wstring ProgramInside(const std::wstring& base, const std::wstring& folder,
                           const std::wstring& name) {
    const std::wstring found = FuntionImpl::FindFileInTree(base + folder, name);
    if (found.empty()) {
        return {};
    }
    int error = EINVAL;
    if (found.compare(0, base.size(), base) != 0 ||
        !platform::ProgramFile::OpenInside(platform::Narrow(base),
                                           platform::Narrow(found.substr(base.size())), &error)) {
        BL_LOG << " [Error]: " << platform::Narrow(found)
               << " is not a regular file inside the install folder, not started: "
               << std::strerror(error);
        return {};
    }
    return found;
}

}  // namespace

std::wstring InstallUIMainWnd::getStartExePaths(std::wstring& subPath, int& subId) {
    std::wstring dir;
    getInstallDir(dir);
    std::wstring base = platform::TrimBlanks(dir);
    if (base.empty() || base.back() != L'/') {
        base += L'/';
    }

    const std::optional<SubProgramInfo> sub = subPrograms->only();
    if (hasSubPrograms && sub && config->StartSubProgram != 0 && sub->downloaded != 0) {
        if (content::IsRelativeFolder(platform::Narrow(sub->install_dir)) &&
            content::IsPlainName(platform::Narrow(sub->launch_name))) {
            subPath = ProgramInside(base, sub->install_dir, sub->launch_name);
        }
        subId = sub->parent_pid;
    }
    if (config->loadState != 2) {
        return {};
    }
    // The product's file name comes with the download information: one plain name, found only
    // inside the install folder.
    if (!content::IsPlainName(platform::Narrow(config->Process_name))) {
        BL_LOG << " [Error]: Process_name is not one plain file name, nothing is started";
        return {};
    }
    return ProgramInside(base, L"", config->Process_name);
}

void InstallUIMainWnd::RunStartApp() {
    productStarted = true;
    std::wstring sub;
    int subId = 0;
    const std::wstring main = Quoted(getStartExePaths(sub, subId));
    sub = Quoted(sub);
    BL_LOG << " get main exe: " << platform::Narrow(main)
           << " and sub exe: " << platform::Narrow(sub);

    CSingleUserLog* usage = CSingleUserLog::GetInstance();
    const int gifDuration = config->Gif_duration;
    usage->AddGA4Log("Download", "9.StartWindow", std::to_string(gifDuration).c_str(),
                     gifDuration == 0);
    Funnel("Starting", 2, "StartWindow");
    if (subId != 0) {
        usage->AddGA4Log("Download", "9.StartWindowIsChToolKit", std::to_string(subId).c_str(),
                         false);
        Funnel("Starting", 3, "StartWindow_" + std::to_string(subId), true);
    }
    Funnel("Starting", 0, "CoreFuncEnd");

    bool started = false;
    if (gifDuration != 0) {
        ShowWindow(false);
        CAlientWnd::StartRequest request;
        request.adminFlag = config->admin_flag;
        request.mainCommand = main;
        request.subCommand = sub;
        request.title = config->Software_name;
        request.gifDuration = gifDuration;
        request.languageIndex = languageIndex;
        request.onStartFailed = [languageIndex = languageIndex](ui::HWND startWindow) {
            MessageBoxWnd::Show(MSG_CLICK_SHORTCUT, languageIndex, startWindow);
        };
        // Without a start window (its skin cannot be built) the product still starts, below.
        started = (new CAlientWnd(std::move(request)))->showModal(GetHWND()) != -1;
    }
    if (!started) {
        if (FuntionImpl::StartTargetMainExe(main, config->admin_flag, sub) == -1) {
            usage->AddGA4Log("Other", "FlowError", "DL019", false);
            ShowMessageBox(MSG_CLICK_SHORTCUT, true);
        }
    }
    PostMessage(ui::WM_CLOSE, 0);
}

void InstallUIMainWnd::onStartApp() {
    std::wstring dir;
    getInstallDir(dir);
    if (FuntionImpl::EndsWithExe(config->Extra_download_url)) {
        if (FuntionImpl::WillShowNetFrameCheck(dir)) {
            config->Gif_duration = 0;
        }
        CSingleUserLog::GetInstance()->AddGA4Log("Download", "7.ProgramLaunch", "",
                                                 config->Gif_duration == 0);
        Funnel("Starting", 0, "CoreFuncStart");
        Funnel("Starting", 1, "ProgramLaunch");
        RunStartApp();
        return;
    }
    const std::wstring package = PackageNaming::JoinPath(packageBaseDir, getPackageFileName(true));
    platform::ShellOpen::Current().ShowInFileManager(platform::Narrow(package));
}
