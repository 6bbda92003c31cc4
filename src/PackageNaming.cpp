/*
 * Builds names and paths by plain text operations on the package URL and the path box, without
 * touching the disk. The functions keep no state, and InstallDir relies on JoinPath for its
 * separator.
 */
#include "src/PackageNaming.h"

#include <algorithm>

#include "src/FuntionImpl.h"

std::wstring PackageNaming::FolderName(std::wstring_view packageUrl,
                                       std::wstring_view productName) {
    const size_t slash = packageUrl.rfind(L'/');
    if (slash != std::wstring_view::npos) {
        // The search starts after the last '/', so dots in the host name don't count. The first
        // dot ends the name here, while FileName cuts at the last: ".../app_1.2.exe" gives the
        // folder "app_1" but the file "app_1.2_<suffix>.exe".
        const size_t dot = packageUrl.find(L'.', slash + 1);
        if (dot != std::wstring_view::npos) {
            return std::wstring(packageUrl.substr(slash + 1, dot - slash - 1));
        }
    }
    return std::wstring(productName);
}

std::wstring PackageNaming::FileName(std::wstring_view packageUrl, std::wstring_view suffix) {
    std::wstring_view base = packageUrl;
    const size_t slash = base.rfind(L'/');
    if (slash != std::wstring_view::npos) {
        base.remove_prefix(slash + 1);
    }
    const size_t dot = base.rfind(L'.');
    if (dot != std::wstring_view::npos) {
        base = base.substr(0, dot);
    }
    std::wstring name(base);
    name += L'_';
    name += suffix;
    // The whole URL is tested, case-sensitively, so one ending in ".EXE" or carrying a query after
    // ".exe" gets ".apk".
    name += FuntionImpl::EndsWithExe(packageUrl) ? L".exe" : L".apk";
    return name;
}

std::wstring PackageNaming::JoinPath(std::wstring_view base, std::wstring_view name) {
    std::wstring path(base);
    // An empty base also gets the slash, so the result is then a path from the root.
    if (path.empty() || path.back() != L'/') {
        path += L'/';
    }
    path += name;
    return path;
}

std::wstring PackageNaming::InstallDir(std::wstring_view pathBox, std::wstring_view productFolder) {
    std::wstring dir(pathBox);
    std::replace(dir.begin(), dir.end(), L'\\', L'/');
    // This is a substring match at any depth: with the folder "Foo", "D:\Apps" becomes
    // "D:/Apps/Foo", but "D:/Foo/data" and "D:/Foobar" stay as they are. An empty product folder
    // matches too and adds nothing.
    if (dir.find(productFolder) == std::wstring::npos) {
        dir = JoinPath(dir, productFolder);
    }
    return dir;
}

std::string PackageNaming::InstallerLanguageCode(int languageIndex, int downloaderId) {
    // The position in this table is the UI language index, so the order must not change; a new
    // entry also needs the bound of 20 below raised.
    static const char* const kCodes[] = {"en", "ja", "zhcn", "es",   "de", "fr", "ru",
                                         "pt", "ar", "it",   "zhtw", "ko", "nl", "id",
                                         "tr", "hi", "th",   "my",   "se", "cz"};
    // Index 1 is settled before the table is used, since its code depends on the downloader: 117
    // gives "jp", an unlisted id "ja".
    if (languageIndex == 1) {
        static constexpr int kJpDownloaders[] = {117, 118, 119, 120, 122, 123, 124, 125};
        const bool jp = std::find(std::begin(kJpDownloaders), std::end(kJpDownloaders),
                                  downloaderId) != std::end(kJpDownloaders);
        return jp ? "jp" : "ja";
    }
    if (languageIndex < 0 || languageIndex >= 20) {
        return "en";
    }
    return kCodes[languageIndex];
}
