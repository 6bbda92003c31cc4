/*
 * Works out where a product's launcher and icon belong, composes the launcher's text and
 * recognises such paths later. DataFolder and DesktopId supply the two parts that LauncherPath and
 * IconPath join, and the icon's path then goes into LauncherText. The code creates and removes no
 * files; besides its arguments it depends only on the user id, the home folder and XDG_DATA_HOME.
 * The path builders, the characters DesktopId emits and the patterns of the two Is...Path checks
 * must change together, or written paths would no longer be recognised.
 */
#include "tools/bl-setup-stub/DesktopIntegration.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "platform/KnownFolders.h"

namespace blsetup {
namespace {

// Compares text by whole folder names: "/home/ab" is not below "/home/a", because a slash is added
// before the prefix test. The folder itself counts as below, and an empty folder contains nothing.
// Links and ".." are not resolved.
bool IsBelow(const std::string& path, const std::string& folder) {
    if (folder.empty())
        return false;
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return path == base || path.rfind(base + "/", 0) == 0;
}

// A string value of a desktop entry: backslashes doubled, line breaks written as escapes.
std::string EntryValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// One quoted argument of an Exec line, then escaped as a string value; '%' doubled because
// the launcher would expand field codes.
std::string ExecArgument(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) {
        // Inside double quotes these four characters need a backslash. EntryValue then doubles
        // that backslash, so a "$" in the path ends up as two backslashes and "$", and a single
        // backslash as four.
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted.push_back('\\');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    std::string out;
    for (char c : EntryValue(quoted)) {
        out.push_back(c);
        if (c == '%')
            out.push_back('%');
    }
    return out;
}

}  // namespace

std::string DesktopIntegration::DataFolder(const std::string& installDir) {
    const std::string home = platform::HomeFolder();
    // Being root is not enough for the system folder: an install inside root's own home stays with
    // that user. With no known home IsBelow is false, so root gets the system folder.
    if (::geteuid() == 0 && !IsBelow(installDir, home))
        return "/usr/local/share";
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored and the default below the home folder is used instead.
    if (data != nullptr && data[0] == '/')
        return data;
    return home.empty() ? "" : home + "/.local/share";
}

std::string DesktopIntegration::DesktopId(const std::string& publisher, const std::string& name) {
    std::string id;
    // A separator is only remembered here and written when the next letter or digit arrives. That
    // turns a run into one '-' and leaves none at the start or for trailing characters.
    bool dash = false;
    for (char c : publisher + " " + name) {
        const auto u = static_cast<unsigned char>(c);
        // Limiting this to ASCII keeps the id within a-z, 0-9 and '-', which the path checks below
        // accept, whatever the locale calls a letter.
        if (std::isalnum(u) && u < 0x80) {
            if (dash && !id.empty())
                id.push_back('-');
            dash = false;
            id.push_back(static_cast<char>(std::tolower(u)));
        } else {
            dash = true;
        }
    }
    // A publisher and name without any ASCII letter or digit would give a file with no name, so a
    // fixed id stands in. The cut keeps the file name short.
    return id.empty() ? "product" : id.substr(0, 120);
}

std::string DesktopIntegration::LauncherPath(const std::string& dataFolder, const std::string& id) {
    return dataFolder + "/applications/" + id + ".desktop";
}

std::string DesktopIntegration::IconPath(const std::string& dataFolder, const std::string& id,
                                         uint32_t width, uint32_t height) {
    return dataFolder + "/icons/hicolor/" + std::to_string(width) + "x" + std::to_string(height) +
           "/apps/" + id + ".png";
}

std::string DesktopIntegration::LauncherText(const SetupManifest& manifest,
                                             const std::string& installDir,
                                             const std::string& exePath,
                                             const std::string& iconPath) {
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=" + EntryValue(manifest.name) + "\n";
    text += "Comment=" +
            EntryValue(manifest.name + " " + manifest.version + ", " + manifest.publisher) + "\n";
    // Exec is split into arguments by the launcher and needs quoting as well; the other values
    // need only the string escapes.
    text += "Exec=" + ExecArgument(exePath) + "\n";
    text += "Path=" + EntryValue(installDir) + "\n";
    if (!iconPath.empty())
        text += "Icon=" + EntryValue(iconPath) + "\n";
    text += "Terminal=false\nCategories=Utility;\n";
    return text;
}

bool DesktopIntegration::IsLauncherPath(const std::string& path) {
    // At least one folder must precede "applications". Since ".+" would also match "..", parent
    // steps are refused separately below.
    static const std::regex shape("^/.+/applications/[a-z0-9-]+\\.desktop$");
    return path.find("/../") == std::string::npos && std::regex_match(path, shape);
}

bool DesktopIntegration::IsIconPath(const std::string& path) {
    static const std::regex shape("^/.+/icons/hicolor/[0-9]+x[0-9]+/apps/[a-z0-9-]+\\.png$");
    return path.find("/../") == std::string::npos && std::regex_match(path, shape);
}

}  // namespace blsetup
