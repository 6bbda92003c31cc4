/*
 * Removes an installed product by following the record kept in its folder. The run method derives
 * that folder from the program's own path, reads and checks the record, asks for consent unless
 * silent, and only then calls Remove. Remove works from the outside in: launcher and icon,
 * registry keys, files and folders, and last the uninstaller itself. It carries on after a failure
 * and gathers the results in one flag, which becomes the exit code. An item that is already
 * missing counts as removed, so a partly deleted product can still be uninstalled.
 */
#include "tools/bl-setup-stub/Uninstaller.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/RegistryStore.h"
#include "platform/Text.h"
#include "tools/bl-setup-stub/Installer.h"

namespace blsetup {
namespace {

namespace fs = std::filesystem;

// Removes a file or link that is still of the kind that was installed; true when it is gone.
bool RemoveNonFolder(const std::string& path, SetupEntry::Type type, SetupLog& log) {
    struct stat info {};
    // lstat looks at the link itself. With stat, a link put in place of an installed file would
    // pass as a regular file.
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT;
    const bool sameKind =
        type == SetupEntry::Type::Link ? S_ISLNK(info.st_mode) : S_ISREG(info.st_mode);
    if (!sameKind) {
        log.line("Kept " + path + ": it is no longer what the setup installed there");
        return false;
    }
    if (::unlink(path.c_str()) != 0) {
        log.line("Cannot remove " + path + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

// Removes a folder only when it is empty; true when it is gone or was never there.
bool RemoveEmptyFolder(const std::string& path, SetupLog& log, bool& keptWithFiles) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode)) {
        log.line("Kept " + path + ": it is no longer a folder");
        return false;
    }
    // rmdir is itself the test for emptiness, so no file can slip in between a check and the
    // removal.
    if (::rmdir(path.c_str()) == 0)
        return true;
    // POSIX allows either error for a folder that is not empty. Keeping such a folder is the
    // intended outcome, hence true.
    if (errno == ENOTEMPTY || errno == EEXIST) {
        log.line("Kept the folder " + path + ": it holds files the setup did not install");
        keptWithFiles = true;
        return true;
    }
    log.line("Cannot remove " + path + ": " + std::strerror(errno));
    return false;
}

// A key recorded as whole is deleted directly. Otherwise the recorded values go first, and the key
// follows only when no value or subkey remains in it.
bool RemoveRegistry(const InstallRecord::RegistryKey& recorded, SetupLog& log) {
    const platform::RegistryStore store = platform::RegistryStore::Default();
    const platform::RegHive hive =
        recorded.hive == "HKCU" ? platform::RegHive::CurrentUser : platform::RegHive::LocalMachine;
    const std::wstring path = platform::Widen(recorded.path);
    platform::RegKey key;
    if (store.openKey(hive, path, &key) != platform::kRegSuccess)
        return true;
    if (!recorded.whole) {
        for (const std::string& value : recorded.values)
            store.deleteValue(key, platform::Widen(value));
        // The key goes too unless something else keeps values or keys in it.
        std::vector<std::wstring> keys;
        std::vector<std::pair<std::wstring, platform::RegValue>> values;
        // A listing that fails keeps the key too, since it is then not known to be empty.
        if (store.enumKeys(key, &keys) != platform::kRegSuccess ||
            store.enumValues(key, &values) != platform::kRegSuccess || !keys.empty() ||
            !values.empty()) {
            log.line("Registry key kept (it holds other values): " + recorded.hive + "\\" +
                     recorded.path);
            return true;
        }
    }
    const long status = store.deleteKey(hive, path);
    // A key that has vanished since it was opened is as good as deleted.
    if (status != platform::kRegSuccess && status != platform::kRegNotFound) {
        log.line("Cannot remove the registry key " + recorded.hive + "\\" + recorded.path +
                 " (error " + std::to_string(status) + ")");
        return false;
    }
    log.line("Registry key removed: " + recorded.hive + "\\" + recorded.path);
    return true;
}

// Resolves links and dots so that two spellings of one folder compare equal. When that fails the
// path is used as given.
std::string Canonical(const std::string& path) {
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(path, ec);
    return ec ? path : canonical.string();
}

// Reports on the terminal and in the log, then hands the code back so that a caller can return it
// in the same statement.
int Refuse(SetupLog& log, int code, const std::string& message) {
    std::cerr << "uninstall: " << message << "\n";
    log.line("Fatal error: " + message);
    log.line("Uninstall exit code: " + std::to_string(code));
    return code;
}

}  // namespace

bool Uninstaller::Remove(const InstallRecord& record, SetupLog& log, bool withSelf) {
    bool complete = true;
    bool keptWithFiles = false;
    // These two lie at paths of their own rather than under record.dir. An empty path is skipped.
    for (const std::string& path : {record.launcher, record.icon}) {
        if (!path.empty() && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
            log.line("Cannot remove " + path + ": " + std::strerror(errno));
            complete = false;
        }
    }
    // The call stands to the left of && so that it still runs once complete is false. The loops
    // below keep the same order for the same reason.
    for (const InstallRecord::RegistryKey& key : record.keys)
        complete = RemoveRegistry(key, log) && complete;
    // Goes backwards so that a folder recorded before its contents is reached after them: with
    // "lib" followed by "lib/a.so", the file goes first and rmdir then finds "lib" empty.
    for (auto it = record.entries.rbegin(); it != record.entries.rend(); ++it) {
        const std::string path = record.dir + "/" + it->path;
        complete =
            (it->type == SetupEntry::Type::Directory ? RemoveEmptyFolder(path, log, keptWithFiles)
                                                     : RemoveNonFolder(path, it->type, log)) &&
            complete;
    }
    if (withSelf) {
        // Both files lie in the install folder, so they must go before it can be empty. Linux lets
        // a running program's file be unlinked.
        for (const char* name : {SetupManifest::kRecordName, SetupManifest::kUninstallerName}) {
            complete =
                RemoveNonFolder(record.dir + "/" + name, SetupEntry::Type::File, log) && complete;
        }
        complete = RemoveEmptyFolder(record.dir, log, keptWithFiles) && complete;
    }
    return complete;
}

int Uninstaller::run(const std::string& selfPath) {
    // Taken from the resolved path, so starting the program through a link still leads to the real
    // folder.
    const std::string dir = fs::path(Canonical(selfPath)).parent_path().string();
    const std::string recordPath = dir + "/" + SetupManifest::kRecordName;
    std::ifstream in(recordPath, std::ios::binary);
    if (!in)
        return Refuse(log_, kExitCannotStart, "no installation record at " + recordPath);
    std::ostringstream text;
    text << in.rdbuf();
    std::string error;
    std::optional<InstallRecord> record = InstallRecord::Parse(text.str(), error);
    if (!record)
        return Refuse(log_, kExitCannotStart, error + " (" + recordPath + ")");
    // The record is only honoured for the folder it lies in.
    if (Canonical(record->dir) != dir) {
        // Without this check, a record copied to another folder would make Remove delete files in
        // the folder it names.
        return Refuse(log_, kExitCannotStart,
                      "the installation record is for " + record->dir + ", not for " + dir);
    }
    log_.line("Uninstalling " + record->name + " " + record->version + " from " + dir);
    if (!options_.silent) {
        // Both are needed: the question goes to standard error and the answer comes from standard
        // input.
        if (!::isatty(STDIN_FILENO) || !::isatty(STDERR_FILENO)) {
            return Refuse(log_, kExitNotConfirmed,
                          "no terminal to confirm on: run it with /VERYSILENT to remove " +
                              record->name + " without a question");
        }
        std::cerr << "Remove " << record->name << " " << record->version << " from " << dir
                  << "? [y/N] " << std::flush;
        std::string answer;
        // At end of input the answer stays empty, which counts as a no.
        std::getline(std::cin, answer);
        if (answer != "y" && answer != "Y" && answer != "yes") {
            return Refuse(log_, kExitNotConfirmed, "not confirmed: nothing was removed");
        }
    }
    // The record was parsed into memory beforehand, so Remove can delete its file along with the
    // rest. What is removed before a failure is not put back.
    const bool complete = Remove(*record, log_);
    if (!complete) {
        return Refuse(log_, kExitInstallFailed,
                      "some of " + record->name + " could not be removed (see the log)");
    }
    log_.line("Uninstall process succeeded.");
    std::cout << record->name << " was removed.\n";
    return kExitSuccess;
}

}  // namespace blsetup
