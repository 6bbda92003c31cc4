// The checks before an installation: the product must not be running, the disks must have room,
// the install folder must be creatable and not queued for deletion at the next restart, the
// product's service must be stopped, and the user's region must not be one the product is
// blocked in. The proxy settings are logged for diagnosis.
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

#include "platform/DiskSpace.h"
#include "platform/Files.h"
#include "platform/KnownFolders.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/ProxySettings.h"
#include "platform/RegistryStore.h"
#include "platform/ServiceControl.h"
#include "platform/Text.h"
#include "platform/ui/CControlUI.h"
#include "platform/ui/MessageLoop.h"
#include "settings/LocalSettings.h"
#include "settings/ServiceSettings.h"
#include "src/CConfigure/CConfigure.h"
#include "src/Common/InstallFlow.h"
#include "src/Common/InstallUIMainWnd.h"
#include "src/FuntionImpl.h"
#include "src/GeolocationReply.h"
#include "src/engine/CLibcurlTool.h"
#include "src/messagebox/MessageBoxWnd.h"

namespace {

constexpr wchar_t kInstallPathBox[] = L"install_file_path_edit";
constexpr wchar_t kSessionManagerKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";

// How long the click that starts an installation waits for the product's service to stop. The
// installation goes on afterwards whether it has stopped or not.
constexpr int kServiceStopWaitMs = 30000;

// The bytes needed for `size` bytes `factor` times, without overflowing.
uint64_t timesFactor(int64_t size, uint64_t factor) {
    const auto bytes = static_cast<uint64_t>(size);
    return bytes > std::numeric_limits<uint64_t>::max() / factor
               ? std::numeric_limits<uint64_t>::max()
               : bytes * factor;
}

// A proxy setting as it may be logged: the password of every "user:password@host" is masked.
std::string withoutPassword(std::string text) {
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
        // The user part begins after the scheme's "//", a "scheme=" or a list separator.
        const size_t before = text.find_last_of("/=; ", at);
        const size_t start = before == std::string::npos ? 0 : before + 1;
        const size_t colon = text.find(':', start);
        if (colon != std::string::npos && colon < at) {
            text.replace(colon + 1, at - colon - 1, "***");
            at = colon + 4;
        }
    }
    return text;
}

}  // namespace

bool InstallUIMainWnd::AppIsRunning() {
    const std::vector<platform::ProcessEntry> processes = platform::ListProcesses();
    if (processes.empty()) {
        return false;  // the list cannot be read: the installation does not start
    }
    const std::string productExe = platform::Narrow(config->Process_name);
    for (const auto& process : processes) {
        if (process.exeFileName == productExe) {
            BL_LOG << " " << process.exeFileName << "," << productExe << "ID:" << process.pid;
            installRefusal_ = {MSG_APP_RUNNING, "", L"", InstallFlow::FolderRefusal::None};
            ShowMessageBox(MSG_APP_RUNNING, true);
            return false;
        }
    }
    return true;
}

bool InstallUIMainWnd::checkInstallEnvironment() {
    CSingleUserLog* usage = CSingleUserLog::GetInstance();
    if (config->loadState == 2 && config->loadSource == ConfigSource::Xml) {
        uint64_t free = 0;
        int result = EnoughFreeSpace(true, config->Filesize, free);
        if (result == -2) {
            relocateInstallPath();
            result = EnoughFreeSpace(true, config->Filesize, free);
            if (result == -2) {
                usage->AddGA4Log("Other", "FlowError", "DL008", false);
                usage->AddGA4Log("Other", "NoEnoughSpace",
                                 ("install_" + std::to_string(free)).c_str(), false);
            }
        }
        if (result != 1) {
            failureLabel_ = "DL008";
            installRefusal_ = {MSG_NO_ENOUGH_SPACE, failureLabel_, L"",
                               InstallFlow::FolderRefusal::None};
            showNoSpaceBox();
            return false;
        }
    }

    std::wstring path;
    getInstallDir(path);
    std::string problem;
    InstallFlow::FolderRefusal reason = InstallFlow::FolderRefusal::None;
    std::wstring packageUrl;
    {
        std::lock_guard<std::mutex> guard(config->lock);
        packageUrl = config->Extra_download_url;
    }
    if (FuntionImpl::EndsWithExe(packageUrl)) {
        // The installer's command line is built now from what it will hold, so that a folder too
        // long for it is refused before anything is downloaded or made. A product name from the
        // update service that has no place on it is set aside by the worker: only the folder is
        // judged here.
        const InstallFlow::CommandLine line =
            InstallFlow::InstallerCommandLine(installerArguments(installRequest()));
        if (line.placed() && !line.fits()) {
            problem = "the installer's command line would be " + line.refusal();
            reason = InstallFlow::FolderRefusal::TooLong;
        }
    }
    if (problem.empty()) {
        problem = installFolderProblem(path, &reason);
    }
    if (!problem.empty()) {
        // The box says the path is invalid and which of the reasons it was; the log says more.
        BL_LOG << " [Error]: install folder refused: " << problem << ": " << platform::Narrow(path);
        usage->AddGA4Log("Other", "FlowError", "DL009", false);
        failureLabel_ = "DL009";
        installRefusal_ = {MSG_PATH_ERROR, failureLabel_, path, reason};
        ShowMessageBox(MSG_PATH_ERROR, true);
        return false;
    }

    usage->AddUserLog_funnelEx("Download", "DownloadEnvReady", "", "", false, false);
    if (isPathPendingRename(path)) {
        usage->AddGA4Log("Other", "ProcessNeedRestartSign", "", false);
    }
    std::wstring packageDir;
    std::wstring packageName;
    getPackageBaseDir(packageDir, packageName);
    return true;
}

std::string InstallUIMainWnd::installFolderProblem(const std::wstring& path,
                                                   InstallFlow::FolderRefusal* reason) {
    const auto refuse = [reason](InstallFlow::FolderRefusal why, const char* words) {
        if (reason != nullptr) {
            *reason = why;
        }
        return std::string(words);
    };
    if (path.empty()) {
        return refuse(InstallFlow::FolderRefusal::Unwritable, "no folder given");
    }
    // Checked before anything is made: such a folder is never created.
    if (!InstallFlow::QuotedArgument(path)) {
        return refuse(InstallFlow::FolderRefusal::Unquotable,
                      "a quotation mark or a control character in it");
    }
    const std::string folder = platform::Narrow(path);
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    if (!std::filesystem::is_directory(folder, ignored)) {
        return refuse(InstallFlow::FolderRefusal::Unwritable, "it cannot be made");
    }
    if (!platform::CanCreateFileIn(folder)) {
        return refuse(InstallFlow::FolderRefusal::Unwritable, "this user cannot write in it");
    }
    if (reason != nullptr) {
        *reason = InstallFlow::FolderRefusal::None;
    }
    return {};
}

int InstallUIMainWnd::EnoughFreeSpace(bool checkTemp, int64_t size, uint64_t& free) {
    std::wstring installDir;
    getInstallDir(installDir);
    return EnoughFreeSpace(checkTemp, size, free, installDir);
}

int InstallUIMainWnd::EnoughFreeSpace(bool checkTemp, int64_t size, uint64_t& free,
                                      const std::wstring& installDir) {
    // No size, or one that cannot be a size, never fails.
    if (size <= 0) {
        return 1;
    }
    platform::DiskSpace& disks = platform::DiskSpace::Current();
    std::optional<platform::VolumeSpace> tempVolume;
    if (checkTemp) {
        tempVolume = disks.volumeOf(platform::TempFolder());
        if (tempVolume && tempVolume->freeBytes &&
            static_cast<uint64_t>(size) >= *tempVolume->freeBytes) {
            const uint64_t available = *tempVolume->freeBytes;
            free = available;
            lastSpaceFree_ = available;
            lastSpaceNeeded_ = static_cast<uint64_t>(size);
            BL_LOG << " PC space not enough1: " << available << "<=" << size;
            CSingleUserLog* usage = CSingleUserLog::GetInstance();
            usage->AddGA4Log("Other", "FlowError", "DL008", false);
            usage->AddGA4Log("Other", "NoEnoughSpace",
                             ("download_" + std::to_string(available)).c_str(), false);
            return -1;
        }
    }

    const std::optional<platform::VolumeSpace> installVolume =
        disks.volumeOf(platform::Narrow(installDir));
    // The package and the installed product on one drive need room for both.
    const uint64_t factor =
        tempVolume && installVolume && tempVolume->id == installVolume->id ? 3 : 2;
    const uint64_t needed = timesFactor(size, factor);
    if (installVolume && installVolume->freeBytes && needed >= *installVolume->freeBytes) {
        const uint64_t available = *installVolume->freeBytes;
        free = available;
        lastSpaceFree_ = available;
        lastSpaceNeeded_ = needed;
        BL_LOG << " PC space not enough2: " << available << "<=" << needed;
        return -2;
    }
    return 1;
}

int InstallUIMainWnd::relocateInstallPath() {
    // The box belongs to the UI thread: it is read and written there, and a worker waits until
    // the new path is in the box, because its next space check reads the box.
    const ui::HWND hwnd = GetHWND();
    ui::MessageLoop& loop = ui::MessageLoop::Instance();
    std::wstring path;
    bool open = false;
    loop.RunOnUiThread([&] {
        if (ui::CWindowWnd::FromHandle(hwnd) != this) {
            return;  // the window has closed meanwhile
        }
        if (ui::CControlUI* box = paintManager_.FindControl(kInstallPathBox)) {
            path = box->GetText();
            open = true;
        }
    });
    if (!open) {
        return 1;
    }
    FuntionImpl::PickInstallDrive(path);
    loop.RunOnUiThread([&] {
        if (ui::CWindowWnd::FromHandle(hwnd) != this) {
            return;
        }
        if (ui::CControlUI* box = paintManager_.FindControl(kInstallPathBox)) {
            box->SetText(path);
        }
    });
    return 1;
}

bool InstallUIMainWnd::isPathPendingRename(const std::wstring& path) {
    if (path.empty()) {
        return false;
    }
    const platform::RegistryStore store = platform::RegistryStore::Default();
    platform::RegKey key;
    platform::RegValue value;
    if (store.openKey(platform::RegHive::LocalMachine, kSessionManagerKey, &key) !=
            platform::kRegSuccess ||
        store.queryValue(key, L"PendingFileRenameOperations", &value) != platform::kRegSuccess) {
        return false;
    }
    const std::wstring folder = path.back() == L'/' ? path : path + L"/";
    const std::vector<std::wstring> entries = value.type == platform::RegType::MultiString
                                                  ? value.strings
                                                  : std::vector<std::wstring>{value.text};
    for (const auto& entry : entries) {
        if (entry.find(folder) != std::wstring::npos) {
            return true;
        }
    }
    return false;
}

int InstallUIMainWnd::stopProductService() {
    std::string name;
    if (config->Software_id == 6) {
        name = "BrightloomWinAdService";
    } else if (config->Software_id == 105) {
        name = "BrightloomDataRecoveryService";
    } else {
        return 0;
    }
    platform::ServiceControl& services = platform::ServiceControl::Current();
    if (!services.managerAvailable()) {
        return 1;
    }
    if (!services.serviceExists(name)) {
        return 2;
    }
    const std::optional<platform::ServiceState> state = services.queryState(name);
    if (!state) {
        return 3;
    }
    if (*state == platform::ServiceState::Running) {
        switch (services.stopAndWait(name, kServiceStopWaitMs)) {
            case platform::ServiceControl::StopResult::Refused:
                return 4;
            case platform::ServiceControl::StopResult::Pending:
                BL_LOG << " [Error]: service " << name << " has not stopped after "
                       << kServiceStopWaitMs << " ms";
                break;
            case platform::ServiceControl::StopResult::Stopped:
                break;
        }
    }
    return 0;
}

bool InstallUIMainWnd::IsNotSupport(bool force) {
    if (isSkipLimit()) {
        return false;
    }
    if (!force && (config == nullptr || config->forbidCountries.empty())) {
        return false;
    }
    if (getIpCountryCode().empty()) {
        const std::string url = ServiceSettings::Get(service_keys::kGeoJsonService) + "/json/";
        std::string response;
        int code = 0;
        {
            CLibcurlTool http;
            code = http.httpGet(url, response, false);
        }
        BL_LOG << "Get IP address ret: " << code << "  content: " << response;
        if (response.empty() || code != 0) {
            return false;
        }
        if (const std::optional<std::wstring> country = CountryCodeOfGeolocationReply(response)) {
            BL_LOG << "IP address parse success";
            setIpCountryCode(*country);
            BL_LOG << "current country code : " << platform::Narrow(*country);
        } else {
            BL_LOG << "IP address parse fail";
        }
    }
    const std::wstring ipCountry = getIpCountryCode();
    const bool ipForbidden =
        config != nullptr && !ipCountry.empty() && config->isForbiddenCountry(ipCountry);
    const std::wstring region = config != nullptr ? config->GetSystemRegion() : std::wstring();
    const bool regionForbidden = !region.empty() && config->isForbiddenCountry(region);
    BL_LOG << " Limit result is : " << ipForbidden << ", " << regionForbidden;
    return ipForbidden || regionForbidden;
}

int InstallUIMainWnd::GetIEProxyConfig() {
    const platform::ProxyConfig proxy = platform::ProxyConfigFromEnvironment();
    // The environment always answers; there is no error to report.
    BL_LOG << " Get proxy: " << 1 << ", " << 0;
    int last = 0;
    if (!proxy.autoConfigUrl.empty()) {
        BL_LOG << " Proxy info1: " << withoutPassword(proxy.autoConfigUrl);
        last = 1;
    }
    if (!proxy.proxy.empty()) {
        BL_LOG << " Proxy info2: " << withoutPassword(proxy.proxy);
        last = 2;
    }
    if (!proxy.bypass.empty()) {
        BL_LOG << " Proxy info3: " << proxy.bypass;
        last = 3;
    }
    return last;
}
