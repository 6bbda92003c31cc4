/*
 * Builds the whole product in a temporary staging folder first and then moves it to its
 * destination. Installer::run reads the payload strictly in stream order (digest, manifest,
 * entries, icon, end check), adds an uninstaller and a record to the staged tree, and moves it by
 * one rename or entry by entry. The launcher, icon and registry values lie outside that tree and
 * are written afterwards, at the places already listed in the record. The Staging object removes
 * the temporary folder on an early return, and the helpers pass failures up as text that fail()
 * reports with an exit code.
 */
#include "tools/bl-setup-stub/Installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/KnownFolders.h"
#include "platform/RegistryStore.h"
#include "platform/Text.h"
#include "tools/bl-setup-stub/DesktopIntegration.h"
#include "tools/bl-setup-stub/InstallRecord.h"
#include "tools/bl-setup-stub/PayloadReader.h"
#include "tools/bl-setup-stub/Uninstaller.h"

namespace blsetup {
namespace {

namespace fs = std::filesystem;

constexpr char kSetupVersion[] = "6.2.2 (bl-setup)";

// A used-up quota and a file above the size limit count as a full disk too, so WriteError gives
// the same hint for all three.
bool IsDiskFull(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

std::string WriteError(const std::string& path, int error) {
    if (IsDiskFull(error))
        return "not enough disk space to write " + path + " (" + std::strerror(error) + ")";
    return "cannot write " + path + ": " + std::strerror(error);
}

// Writes all of the bytes or fails. write() may take fewer than it was given, so the pointer and
// size move on by what it took: if 4 of 10 bytes are written, the next round offers the last 6.
bool WriteAll(int fd, const char* data, size_t size, const std::string& path, std::string& error) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // write() sets errno only for a negative result, so a result of 0 is reported as a full
        // disk instead of with a stale errno. Stopping here also keeps the loop from spinning
        // without progress.
        if (n <= 0) {
            error = WriteError(path, n < 0 ? errno : ENOSPC);
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A new file with `mode`; fails when anything is already there (never follows a link).
bool WriteNewFile(const std::string& path, uint32_t mode,
                  const std::function<bool(int, std::string&)>& fill, std::string& error) {
    // Only the owner can read the file while it is filled; it gets its real mode after fill
    // succeeded. A failed file is left where it is, because each caller writes into the staging
    // folder, which is removed as a whole.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = WriteError(path, errno);
        return false;
    }
    bool ok = fill(fd, error);
    // fchmod() sets the bits exactly, while a mode given to open() would be reduced by the umask.
    if (ok && ::fchmod(fd, mode) != 0) {
        error = "cannot set the mode of " + path + ": " + std::strerror(errno);
        ok = false;
    }
    // close() stands first in the condition so that the descriptor is closed after a failure as
    // well. Some file systems report a failed write only here, but an earlier error message must
    // not be overwritten.
    if (::close(fd) != 0 && ok) {
        error = WriteError(path, errno);
        ok = false;
    }
    return ok;
}

// The record's entries of an earlier installation in `folder`, when there is one.
std::optional<InstallRecord> EarlierRecord(const std::string& folder) {
    // A missing record and one that Parse rejects are treated alike, as no earlier installation,
    // so the parse error is dropped.
    std::ifstream in(folder + "/" + SetupManifest::kRecordName, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    std::string ignored;
    return InstallRecord::Parse(text.str(), ignored);
}

// A link to an empty folder does not count, and a missing path or a read error gives false. run()
// relies on this, since rename() can replace a folder only when it is empty.
bool IsEmptyFolder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec)) && fs::is_empty(path, ec) && !ec;
}

// SUDO_USER comes first because sudo sets it to the user who called it, while USER is then usually
// root. Unset and empty variables are passed over; with none left, the numeric user id is used,
// such as "1000".
std::string UserName() {
    for (const char* name : {"SUDO_USER", "USER", "LOGNAME"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return std::to_string(::getuid());
}

// A desktop file or icon written whole (temporary file, then renamed), its folders made.
bool PlaceFile(const std::string& path, const std::string& content, std::string& error) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (ec) {
        error = "cannot create the folder of " + path + ": " + ec.message();
        return false;
    }
    if (!platform::WriteFileAtomically(path, content)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// Moves the staged tree into an install folder that already holds files: folders are kept
// (made where missing), files and links replace what has their name.
bool MergeInto(const std::string& staging, const std::string& folder,
               const std::vector<SetupEntry>& entries, std::string& error) {
    // A folder must be listed before its contents. If "lib" is missing in the target, its rename
    // takes "lib/a.so" along, and the later entry "lib/a.so" is no longer in staging and is
    // skipped. If "lib" exists, it stays and "lib/a.so" is renamed by itself.
    for (const SetupEntry& entry : entries) {
        const std::string from = staging + "/" + entry.path;
        const std::string to = folder + "/" + entry.path;
        std::error_code ec;
        // Looks at the name itself, not at what a link points to: a link where a product folder
        // belongs is refused, and a link where a file belongs is replaced without touching its
        // target.
        const fs::file_status there = fs::symlink_status(to, ec);
        if (entry.type == SetupEntry::Type::Directory) {
            if (!fs::exists(there)) {
                if (::rename(from.c_str(), to.c_str()) != 0) {
                    error = "cannot move " + from + " to " + to + ": " + std::strerror(errno);
                    return false;
                }
            } else if (!fs::is_directory(there)) {
                error = to + " is in the way of a folder of the product";
                return false;
            }
            continue;
        }
        if (!fs::exists(fs::symlink_status(from, ec)))
            continue;  // already moved with its folder
        if (fs::is_directory(there)) {
            error = "a folder is in the way of " + to;
            return false;
        }
        if (::rename(from.c_str(), to.c_str()) != 0) {
            error = "cannot move " + from + " to " + to + ": " + std::strerror(errno);
            return false;
        }
    }
    // These two are added by the setup and are not manifest entries, so they are moved separately.
    // Coming last, they leave an earlier version's record in place until all the entries are in.
    for (const char* name : {SetupManifest::kUninstallerName, SetupManifest::kRecordName}) {
        const std::string from = staging + "/" + name;
        const std::string to = folder + "/" + name;
        if (::rename(from.c_str(), to.c_str()) != 0) {
            error = "cannot move " + from + " to " + to + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// Owns the temporary folder and deletes it with its contents when the object goes out of scope. An
// empty path_ means there is nothing to delete, so discard() may follow an earlier discard() or
// release().
class Staging {
public:
    ~Staging() { discard(); }
    // The folder is made beside the target because rename() works only within one file system. For
    // /opt/App the pattern is /opt/.App.setup-XXXXXX; mkdtemp() replaces the six X in place and
    // creates the folder for its owner only. The parent must exist already.
    bool make(const std::string& folder, std::string& error) {
        const fs::path target(folder);
        std::string pattern =
            (target.parent_path() / ("." + target.filename().string() + ".setup-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            error = WriteError(pattern, errno);
            return false;
        }
        path_ = pattern;
        return true;
    }
    void discard() {
        if (!path_.empty()) {
            std::error_code ec;
            fs::remove_all(path_, ec);
            path_.clear();
        }
    }
    // After the folder was renamed into place there is nothing left to discard.
    void release() { path_.clear(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

// Hands the code back so that a caller can report and return in one statement.
int Installer::fail(int code, const std::string& message) {
    std::cerr << "setup: " << message << "\n";
    log_.line("Fatal error: " + message);
    log_.line("Setup exit code: " + std::to_string(code));
    return code;
}

int Installer::run() {
    std::string error;
    // Nothing is written before the payload is known to be whole.
    PayloadReader reader(program_, trailer_);
    if (!reader.verifyDigest(error))
        return fail(kExitCannotStart, error + "; nothing was installed");
    SetupManifest manifest;
    if (!reader.readManifest(manifest, error))
        return fail(kExitCannotStart, error + "; nothing was installed");
    log_.line("Setup version: bl-setup, the package of " + manifest.name + " " + manifest.version +
              " (" + manifest.publisher + ")");
    const std::string language = options_.language.empty() ? "en" : options_.language;
    log_.line("Language: " + language + (options_.language.empty() ? " (no /LANG)" : ""));
    log_.line("Tracking value (/sptrack): " + options_.spTrack);

    std::string folder;
    // An empty result from CheckDir means that the folder was refused, with the reason in error.
    if (options_.dir) {
        folder = SetupOptions::CheckDir(*options_.dir, error);
        if (folder.empty())
            return fail(kExitCannotStart, error);
    } else {
        folder = platform::ProgramFilesFolder() + "/" + manifest.name;
    }
    log_.line("Dest dir: " + folder + "/");

    std::error_code ec;
    const std::string parent = fs::path(folder).parent_path().string();
    // The staging folder is created in this parent, so it must exist first. A parent that is
    // already there is no error.
    fs::create_directories(parent, ec);
    if (ec)
        return fail(kExitInstallFailed, "cannot create the folder " + parent + ": " + ec.message());
    // A link in place of the install folder is refused, even one that points to a folder, because
    // symlink_status() reports the link itself.
    const fs::file_status existing = fs::symlink_status(folder, ec);
    if (fs::exists(existing) && !fs::is_directory(existing))
        return fail(kExitInstallFailed, folder + " exists and is not a folder");

    Staging staging;
    if (!staging.make(folder, error))
        return fail(kExitInstallFailed, error + "; nothing was installed");
    log_.line("Extracting " + std::to_string(manifest.entries.size()) + " entries (" +
              std::to_string(manifest.payloadBytes()) + " bytes) into " + staging.path());

    // The payload, entry by entry; every file checked against its digest as it is written.
    bool damaged = false;
    // The archive can only be read forwards, so files are taken in manifest order. A folder must
    // be listed before what it holds, or creating its contents fails.
    for (const SetupEntry& entry : manifest.entries) {
        const std::string path = staging.path() + "/" + entry.path;
        bool ok = true;
        switch (entry.type) {
            case SetupEntry::Type::Directory:
                // Owner-only for now, whatever the manifest says: a folder recorded without write
                // permission could not be filled by an ordinary user.
                if (::mkdir(path.c_str(), 0700) != 0) {
                    error = WriteError(path, errno);
                    ok = false;
                }
                break;
            case SetupEntry::Type::Link:
                if (::symlink(entry.target.c_str(), path.c_str()) != 0) {
                    error = WriteError(path, errno);
                    ok = false;
                }
                break;
            case SetupEntry::Type::File:
                ok = WriteNewFile(
                    path, entry.mode,
                    [&](int fd, std::string& fillError) {
                        std::string writeError;
                        const bool read = reader.readFile(
                            entry,
                            [&](const char* data, size_t size) {
                                return WriteAll(fd, data, size, path, writeError);
                            },
                            fillError);
                        // readFile() clears its error when the sink failed, so an empty text means
                        // that writing failed and the reason is in writeError. Any other text
                        // comes from reading the payload, which sets damaged and makes the exit
                        // code 1 instead of 4.
                        if (!read && fillError.empty()) {
                            fillError = writeError;
                        } else if (!read) {
                            damaged = true;
                        }
                        return read;
                    },
                    error);
                break;
        }
        if (!ok) {
            return fail(damaged ? kExitCannotStart : kExitInstallFailed,
                        error + "; nothing was installed");
        }
    }
    // The icon follows the entries in the archive, so it has to be read now. It is kept in memory
    // because its place is outside the staged tree and is written only after the move.
    std::string iconBytes;
    if (manifest.icon && !reader.readFile(
                             *manifest.icon,
                             [&](const char* data, size_t size) {
                                 iconBytes.append(data, size);
                                 return true;
                             },
                             error)) {
        return fail(kExitCannotStart, error + "; nothing was installed");
    }
    if (!reader.finish(error))
        return fail(kExitCannotStart, error + "; nothing was installed");
    // Folders get their modes once their contents are in.
    for (auto it = manifest.entries.rbegin(); it != manifest.entries.rend(); ++it) {
        if (it->type == SetupEntry::Type::Directory)
            ::chmod((staging.path() + "/" + it->path).c_str(), it->mode);
    }

    // The uninstaller: this program's own stub, marked as an uninstaller.
    const std::string uninstaller = staging.path() + "/" + SetupManifest::kUninstallerName;
    // Copies only the first stubSize bytes of the running program and puts kUninstallerMagic
    // directly behind them, so the marker ends the file. It is written only after a complete copy.
    const bool uninstallerWritten = WriteNewFile(
        uninstaller, 0755,
        [&](int fd, std::string& fillError) {
            const bool copied =
                program_.feed(0, trailer_.stubSize, [&](const unsigned char* data, size_t size) {
                    return WriteAll(fd, reinterpret_cast<const char*>(data), size, uninstaller,
                                    fillError);
                });
            // WriteAll sets a text when it fails, so an empty one means that the reading failed.
            if (!copied && fillError.empty())
                fillError = "cannot read the setup program";
            return copied &&
                   WriteAll(fd, SetupTrailer::kUninstallerMagic.data(),
                            SetupTrailer::kUninstallerMagic.size(), uninstaller, fillError);
        },
        error);
    if (!uninstallerWritten)
        return fail(kExitInstallFailed, error + "; nothing was installed");

    // The record of everything this installation writes, for the uninstaller.
    InstallRecord record;
    // Filled in before the launcher, icon and registry values exist, so that the record can move
    // together with the tree. Its dir is the final folder, not the staging one.
    record.name = manifest.name;
    record.version = manifest.version;
    record.publisher = manifest.publisher;
    record.dir = folder;
    record.entries = manifest.entries;
    const std::string exePath = folder + "/" + manifest.exe;
    const std::string dataFolder = DesktopIntegration::DataFolder(folder);
    const std::string id = DesktopIntegration::DesktopId(manifest.publisher, manifest.name);
    // Without a data folder both paths stay empty, and the steps after the move skip an empty
    // path. A launcher can be written without an icon, but not the reverse.
    if (!dataFolder.empty()) {
        record.launcher = DesktopIntegration::LauncherPath(dataFolder, id);
        if (manifest.icon) {
            record.icon = DesktopIntegration::IconPath(dataFolder, id, manifest.iconWidth,
                                                       manifest.iconHeight);
        }
    }
    const platform::RegistryStore store = platform::RegistryStore::Default();
    platform::RegKey probe;
    // Opened just to see whether the registry has the 32-bit branch. If so, the first key goes
    // below it: for a product named App,
    // SOFTWARE\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall\{App}_is1. The second key
    // has the same path in both cases.
    const bool wow = store.openKey(platform::RegHive::LocalMachine,
                                   L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion"
                                   L"\\Uninstall",
                                   &probe) == platform::kRegSuccess;
    const std::string uninstallPath = "\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    const std::string innoKey = std::string(wow ? "SOFTWARE\\Wow6432Node" : "SOFTWARE") +
                                uninstallPath + "{" + manifest.name + "}_is1";
    const std::string plainKey = "SOFTWARE" + uninstallPath + manifest.name;
    const std::string uninstallString =
        "\"" + folder + "/" + SetupManifest::kUninstallerName + "\"";
    // Both registry keys get this same list, and the record takes the second key's value names
    // from it, so a value added here is recorded too.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"Inno Setup: Setup Version", kSetupVersion},
        {"Inno Setup: App Path", folder},
        {"InstallLocation", folder + "/"},
        {"Inno Setup: Icon Group", manifest.name},
        {"Inno Setup: User", UserName()},
        {"Inno Setup: Language", language},
        {"Inno Setup CodeFile: sptrack", options_.spTrack},
        {"DisplayName", manifest.name},
        {"DisplayIcon", exePath},
        {"DisplayVersion", manifest.version},
        {"Publisher", manifest.publisher},
        {"InstallDate", SetupLog::Now("%Y%m%d", false)},
        {"UninstallString", uninstallString},
        {"QuietUninstallString", uninstallString + " /SILENT"},
    };
    // The first key is recorded as the setup's as a whole and needs no value names. In the second
    // only the listed values are claimed, so other values there are not the setup's.
    InstallRecord::RegistryKey inno{"HKLM", innoKey, true, {}};
    InstallRecord::RegistryKey plain{"HKLM", plainKey, false, {}};
    for (const auto& value : values)
        plain.values.push_back(value.first);
    record.keys = {inno, plain};
    const std::string recordPath = staging.path() + "/" + SetupManifest::kRecordName;
    const std::string recordText = record.toJson();
    if (!WriteNewFile(
            recordPath, 0644,
            [&](int fd, std::string& fillError) {
                return WriteAll(fd, recordText.data(), recordText.size(), recordPath, fillError);
            },
            error)) {
        return fail(kExitInstallFailed, error + "; nothing was installed");
    }
    ::chmod(staging.path().c_str(), 0755);

    // Into place: a new or empty folder is replaced by the staged one in one rename; a folder
    // that holds files (an earlier version, or files of the user's) gets the staged entries.
    const std::optional<InstallRecord> earlier = EarlierRecord(folder);
    // The earlier record has to be read before this point, because MergeInto() replaces it.
    // IsEmptyFolder() matters for the rename, which fails on a folder that holds anything.
    if (!fs::exists(fs::symlink_status(folder, ec)) || IsEmptyFolder(folder)) {
        if (::rename(staging.path().c_str(), folder.c_str()) != 0) {
            return fail(kExitInstallFailed, "cannot move the product into " + folder + ": " +
                                                std::strerror(errno) + "; nothing was installed");
        }
        staging.release();
    } else {
        log_.line("The folder already holds files: the product's files are moved in one by one.");
        if (!MergeInto(staging.path(), folder, manifest.entries, error)) {
            Uninstaller::Remove(record, log_);
            return fail(kExitInstallFailed, error);
        }
        // Product folders that already existed in the target were not moved, so their emptied
        // copies are still in staging.
        staging.discard();
    }
    log_.line("Files installed into " + folder);

    // The desktop's launcher and icon, then the registry; a failure takes back all of it.
    auto undo = [&](const std::string& why) {
        Uninstaller::Remove(record, log_);
        return fail(kExitInstallFailed, why + "; the installation was taken back");
    };
    // The icon is written before the launcher, whose text is given the icon's path.
    if (!record.icon.empty() && !PlaceFile(record.icon, iconBytes, error))
        return undo(error);
    if (!record.launcher.empty()) {
        const std::string launcher =
            DesktopIntegration::LauncherText(manifest, folder, exePath, record.icon);
        if (!PlaceFile(record.launcher, launcher, error))
            return undo(error);
        log_.line("Launcher written: " + record.launcher);
    }
    for (const std::string& path : {innoKey, plainKey}) {
        platform::RegKey key;
        long status = store.createKey(platform::RegHive::LocalMachine, platform::Widen(path), &key);
        // The status of createKey() starts the loop, so nothing is written into a key that could
        // not be made, and the first failed value ends it. The message below then carries the code
        // of the call that failed.
        for (size_t i = 0; status == platform::kRegSuccess && i < values.size(); ++i) {
            status = store.setValue(key, platform::Widen(values[i].first),
                                    platform::RegValue::String(platform::Widen(values[i].second)));
        }
        if (status != platform::kRegSuccess) {
            return undo("cannot write the registry key HKLM\\" + path + " in " + store.rootDir() +
                        " (error " + std::to_string(status) + ")");
        }
        log_.line("Registry key written: HKLM\\" + path);
    }

    // An earlier version's files that this one no longer has go; folders only when empty.
    if (earlier) {
        // Paths alone decide what stays: with bin, bin/a and bin/b in the earlier record and bin
        // and bin/a in the manifest, only bin/b is left over. A path that changed from a file to a
        // link counts as kept.
        std::set<std::string> kept;
        for (const SetupEntry& entry : manifest.entries)
            kept.insert(entry.path);
        InstallRecord leftovers;
        leftovers.dir = folder;
        for (const SetupEntry& entry : earlier->entries) {
            if (kept.count(entry.path) == 0)
                leftovers.entries.push_back(entry);
        }
        // An unchanged path must not be listed, since the file there has just been written anew.
        if (earlier->launcher != record.launcher)
            leftovers.launcher = earlier->launcher;
        if (earlier->icon != record.icon)
            leftovers.icon = earlier->icon;
        if (!leftovers.entries.empty() || !leftovers.launcher.empty() || !leftovers.icon.empty()) {
            log_.line("Removing what the earlier version had and this one has not.");
            Uninstaller::Remove(leftovers, log_, false);
        }
    }
    log_.line("Installation process succeeded.");
    return kExitSuccess;
}

}  // namespace blsetup
