/*
 * Starts desktop programs as detached processes: `xdg-open` for a link, a short shell script for a
 * file. Both methods check their argument first and start nothing when it is unfit; their result
 * tells whether the process was started, not whether anything was shown.
 */
#include "platform/ShellOpen.h"

#include <atomic>

#include "platform/DetachedProcess.h"
#include "platform/Text.h"

namespace platform {
namespace {

// Asks the file manager over D-Bus to select the file; when there is no gdbus or no file
// manager answers within five seconds, opens the folder instead. The values arrive as
// positional parameters, never as part of the script.
constexpr const char* kShowItemsScript =
    "command -v gdbus >/dev/null 2>&1 && timeout 5 gdbus call --session "
    "--dest org.freedesktop.FileManager1 --object-path /org/freedesktop/FileManager1 "
    "--method org.freedesktop.FileManager1.ShowItems \"$1\" \"\" >/dev/null 2>&1 "
    "|| exec xdg-open \"$2\"";

class DesktopShellOpen : public ShellOpen {
public:
    bool OpenUrl(const std::string& url) override {
        if (!IsWebUrl(url)) {
            return false;
        }
        DetachedStart start;
        start.argv = {"xdg-open", url};
        start.searchPath = true;
        start.silent = true;
        start.runAs = FindInvokingUser();
        return StartDetached(start) == 0;
    }

    bool ShowInFileManager(const std::string& path) override {
        if (path.empty() || path.front() != '/') {
            return false;
        }
        const size_t slash = path.find_last_of('/');
        // "/home/a.zip" gives "/home"; for "/a.zip" the slash is at 0 and the cut would leave an
        // empty text, so the root is named.
        const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
        DetachedStart start;
        // After the script, "sh" becomes $0, the one-element list for ShowItems $1 and the folder
        // $2. FileUri escapes quotes, so one in the path cannot end the quoted string.
        start.argv = {"/bin/sh", "-c", kShowItemsScript, "sh", "['" + FileUri(path) + "']", folder};
        start.silent = true;
        start.runAs = FindInvokingUser();
        return StartDetached(start) == 0;
    }
};

std::atomic<ShellOpen*> gFake{nullptr};

}  // namespace

ShellOpen& ShellOpen::Current() {
    static DesktopShellOpen desktop;
    ShellOpen* fake = gFake.load();
    return fake != nullptr ? *fake : desktop;
}

void SetShellOpenForTesting(ShellOpen* fake) {
    gFake.store(fake);
}

bool IsWebUrl(const std::string& url) {
    const std::string lower = ToLowerAscii(url);
    size_t hostStart = 0;
    if (lower.starts_with("http://")) {
        hostStart = 7;
    } else if (lower.starts_with("https://")) {
        hostStart = 8;
    } else {
        return false;
    }
    if (hostStart >= url.size() || url[hostStart] == '/') {
        return false;
    }
    for (const char c : url) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and refused
        // as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

std::string FileUri(const std::string& absolutePath) {
    return "file://" + PercentEncode(absolutePath, "/");
}

}  // namespace platform
