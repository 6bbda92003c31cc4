// The folders the program puts things in, as the user's system names them.
#pragma once

#include <string>

namespace platform {

// $TMPDIR when it names an absolute folder, else /tmp; always with a trailing '/'.
std::string TempFolder();

// The user's desktop: XDG_DESKTOP_DIR of $XDG_CONFIG_HOME/user-dirs.dirs (default
// ~/.config/user-dirs.dirs) with $HOME expanded, else ~/Desktop. No trailing '/'; empty when no
// home folder is known.
std::string DesktopFolder();

// Where programs are installed: /opt for root, ~/.local/opt for other users. No trailing '/'.
std::string ProgramFilesFolder();

// $HOME, or the password database's entry of the user; empty when neither is known.
std::string HomeFolder();

// The user's cache folder: $XDG_CACHE_HOME when it names an absolute folder, else ~/.cache. No
// trailing '/'; empty when no home folder is known.
std::string CacheFolder();

}  // namespace platform
