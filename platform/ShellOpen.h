// Hands things to the desktop: a web link to the user's default browser, a downloaded file to
// the file manager. When the downloader runs as root for a user (sudo, pkexec), both open as
// that user. Tests replace the real desktop with a fake (SetShellOpenForTesting).
#pragma once

#include <string>

namespace platform {

class ShellOpen {
public:
    virtual ~ShellOpen() = default;

    // Opens an http or https URL with the user's default application. Any other text (another
    // scheme, a local path, an empty text) is refused: links come from servers and skins, and
    // opening must never run a program. False when refused or no opener could be started.
    virtual bool OpenUrl(const std::string& url) = 0;
    // Shows the folder of `path` in the file manager with the file selected where the file
    // manager offers that (its D-Bus ShowItems), else opens the folder. False when nothing
    // could be started.
    virtual bool ShowInFileManager(const std::string& path) = 0;

    // The desktop in use: the real one unless a test set its own.
    static ShellOpen& Current();
};

// Replaces the desktop for the whole process; null restores the real one. The fake must outlive
// its use.
void SetShellOpenForTesting(ShellOpen* fake);

// True for "http://..." and "https://..." (scheme in any case) with a host part.
bool IsWebUrl(const std::string& url);

// A file:// URI of an absolute path, every byte outside the unreserved set and '/' escaped.
std::string FileUri(const std::string& absolutePath);

}  // namespace platform
