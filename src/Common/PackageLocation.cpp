// Where the downloaded package is stored and what it is called, the install folder, and the
// product's values in the registry store.
#include <filesystem>
#include <system_error>

#include "platform/KnownFolders.h"
#include "platform/Log.h"
#include "platform/PrivateFolder.h"
#include "platform/RegistryStore.h"
#include "platform/Text.h"
#include "platform/ui/CControlUI.h"
#include "src/CConfigure/CConfigure.h"
#include "src/Common/InstallUIMainWnd.h"
#include "src/FuntionImpl.h"
#include "src/PackageNaming.h"
#include "src/ProductRegistry.h"

namespace {

bool CreateFolder(const std::wstring& dir) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(platform::Narrow(dir)), error);
    return !error && std::filesystem::is_directory(platform::Narrow(dir), error);
}

ProductRegistry Registry() {
    return ProductRegistry(platform::RegistryStore::Default());
}

}  // namespace

std::wstring InstallUIMainWnd::getPackageFolderName() {
    return PackageNaming::FolderName(packageUrlRow_, productNameRow_);
}

bool InstallUIMainWnd::getDownloadDir(std::wstring& dir) {
    std::lock_guard<std::mutex> guard(urlLock_);
    if (!downloadDir_.empty() && platform::EnsurePrivateFolder(platform::Narrow(downloadDir_))) {
        dir = downloadDir_ + L"/";
        return true;
    }
    // The usual folder in the shared temporary folder is used only when it is this user's own
    // private folder; anyone could have made it first, or put a link there. Then the package
    // goes to a folder of the same name in the user's own cache, the same on every run, so a
    // download resumes there and no copies pile up; only when even that cannot be had does each
    // run take a fresh folder.
    const std::wstring folderName = getPackageFolderName();
    const std::wstring usual =
        PackageNaming::JoinPath(platform::Widen(platform::TempFolder()), folderName);
    std::string chosen = platform::Narrow(usual);
    if (!platform::EnsurePrivateFolder(chosen)) {
        std::string why;
        const std::string packages = platform::UserPrivateFolder("packages", &why);
        const std::string stable =
            packages.empty()
                ? std::string()
                : platform::Narrow(PackageNaming::JoinPath(platform::Widen(packages), folderName));
        if (!stable.empty() && platform::EnsurePrivateFolder(stable)) {
            BL_LOG << " [Error]: package folder " << chosen
                   << " is not a private folder of this user, using " << stable;
            chosen = stable;
        } else {
            BL_LOG << " [Error]: package folder " << chosen
                   << " is not a private folder of this user, and "
                   << (stable.empty() ? why : stable + " is not one either")
                   << ": using a fresh one";
            chosen = platform::MakeFreshPrivateFolder(chosen + "-");
            if (chosen.empty()) {
                dir = usual + L"/";
                return false;
            }
        }
    }
    downloadDir_ = platform::Widen(chosen);
    dir = downloadDir_ + L"/";
    return true;
}

std::wstring InstallUIMainWnd::getPackageFileName(bool useVersion) {
    return PackageNaming::FileName(packageUrlRow_,
                                   useVersion ? config->Software_version : startStamp);
}

bool InstallUIMainWnd::getPackageBaseDir(std::wstring& dir, std::wstring& name) {
    name = config->Software_name;
    if (FuntionImpl::EndsWithExe(config->Extra_download_url)) {
        // The installer's folder in the shared temporary folder: the same private folder the
        // package is downloaded to, so the log never lands behind a planted link either.
        std::wstring folder;
        getDownloadDir(folder);
        dir = folder.substr(0, folder.size() - 1);
        return true;
    }
    dir =
        PackageNaming::JoinPath(platform::Widen(platform::DesktopFolder()), getPackageFolderName());
    CreateFolder(dir);
    return true;
}

void InstallUIMainWnd::getInstallDir(std::wstring& dir) {
    std::wstring box;
    onUiThread([&] {
        if (auto* edit = paintManager_.FindControl(L"install_file_path_edit")) {
            box = edit->GetText();
        }
    });
    dir = PackageNaming::InstallDir(box, productFolderName);
}

void InstallUIMainWnd::setInstallPathBox(const std::wstring& text) {
    if (auto* edit = paintManager_.FindControl(L"install_file_path_edit")) {
        edit->SetText(text);
    }
}

void InstallUIMainWnd::clearAppData() {
    std::wstring dir;
    getDownloadDir(dir);
    const std::string package = platform::Narrow(dir + getPackageFileName(true));
    std::error_code ignored;
    std::filesystem::remove(package, ignored);
    std::filesystem::remove(package + ".xml", ignored);
}

bool InstallUIMainWnd::readUninstallValue(const std::wstring& name, std::wstring& text) {
    return Registry().readUninstallValue(config->Software_name, name, text);
}

bool InstallUIMainWnd::writeUninstallValue(const std::wstring& name, const std::wstring& text) {
    return Registry().writeUninstallValue(config->Software_name, name, text);
}

bool InstallUIMainWnd::countRequestFailure() {
    return Registry().countRequestFailure(config->Software_name);
}

bool InstallUIMainWnd::isForbidCdn() {
    return Registry().isForbidCdn(config->Software_name);
}

bool InstallUIMainWnd::setInstalledLanguage() {
    return setInstalledLanguage(languageIndex);
}

bool InstallUIMainWnd::setInstalledLanguage(int index) {
    return Registry().setInstalledLanguage(config->Downloader_id, index, config->Software_name);
}

std::string InstallUIMainWnd::installerLanguageCodes(int index) const {
    return PackageNaming::InstallerLanguageCode(index, config->Downloader_id);
}
