// The naming rules of the downloaded package and the install folder: the package folder and file
// names derived from the product file's package URL row, the install folder taken from the path
// box, and the installer's language codes.
#pragma once

#include <string>
#include <string_view>

class PackageNaming {
public:
    // The text between the URL's last '/' and the first '.' after it; `productName` when the URL
    // has no '/' or no '.' after its last one.
    static std::wstring FolderName(std::wstring_view packageUrl, std::wstring_view productName);

    // The URL's last path piece without its extension, "_", the suffix (a version or a run
    // stamp) and ".exe" for an installer URL (FuntionImpl::EndsWithExe), else ".apk".
    static std::wstring FileName(std::wstring_view packageUrl, std::wstring_view suffix);

    // `base` and `name` joined by one '/'.
    static std::wstring JoinPath(std::wstring_view base, std::wstring_view name);

    // The install folder from the path box: both separators read as '/', and the product folder
    // appended unless the text already names it somewhere.
    static std::wstring InstallDir(std::wstring_view pathBox, std::wstring_view productFolder);

    // The installer's "/LANG=" code of a UI language index; some downloaders spell Japanese "jp".
    static std::string InstallerLanguageCode(int languageIndex, int downloaderId);
};
