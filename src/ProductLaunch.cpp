// Starting the installed product: directly with the downloader's rights, or without them (as the
// user the downloader runs for when it runs as root through sudo or pkexec).
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/CommandLine.h"
#include "platform/DetachedProcess.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/ProgramFile.h"
#include "platform/Text.h"
#include "src/FuntionImpl.h"
#include "src/usage/SingleUserLog.h"

namespace FuntionImpl {
namespace {

constexpr auto kSubProgramPause = std::chrono::milliseconds(2000);
// A sub command of two quotation marks names no sub-program; anything longer than this does.
constexpr size_t kShortestSubCommand = 6;

void ReportStartError(int code) {
    CSingleUserLog::GetInstance()->AddGA4Log("Other", "StartWindowError",
                                             std::to_string(code).c_str(), false);
}

// Starts the program of a quoted command line in its own folder; 0 or the errno value. Only a
// regular file is started, never one through a link in its place. It is started by its path, so
// that a launcher script finds itself and its folder as a script expects to.
int StartCommand(const std::wstring& command, bool asInvokingUser) {
    const std::vector<std::wstring> arguments = platform::CommandLineToArgv(command);
    platform::DetachedStart start;
    for (const auto& argument : arguments) {
        start.argv.push_back(platform::Narrow(argument));
    }
    if (start.argv.empty() || start.argv.front().empty()) {
        return ENOENT;
    }
    int error = 0;
    if (!platform::ProgramFile::Open(start.argv.front(), &error)) {
        return error;
    }
    start.workingDir = platform::Narrow(StartFolderOf(command));
    if (asInvokingUser) {
        start.runAs = platform::FindInvokingUser();
    }
    return platform::StartDetached(start);
}

}  // namespace

std::wstring StartFolderOf(const std::wstring& command) {
    const size_t slash = command.find_last_of(L'/');
    if (slash == std::wstring::npos || slash < 1) {
        return {};
    }
    return command.substr(1, slash);
}

int StartTargetMainExe(std::wstring mainCommand, int adminFlag, std::wstring subCommand) {
    BL_LOG << " [StartTargetMainExe]: " << adminFlag << ", " << platform::Narrow(mainCommand)
           << ", " << platform::Narrow(subCommand);
    const bool hasSubProgram = subCommand.size() > kShortestSubCommand;

    if (adminFlag != 0) {
        const int error = StartCommand(mainCommand, false);
        if (error != 0) {
            BL_LOG << "CreateProcess failed3 (" << error << ")";
            ReportStartError(error);
            return -1;
        }
        if (hasSubProgram) {
            std::this_thread::sleep_for(kSubProgramPause);
            StartCommand(subCommand, false);
        }
        return 0;
    }

    const std::wstring path =
        mainCommand.size() >= 2 ? mainCommand.substr(1, mainCommand.size() - 2) : std::wstring();
    if (!platform::PathExists(platform::Narrow(path), platform::Links::Follow)) {
        BL_LOG << " CreateProcess failed1 (" << 2 << ")";
        ReportStartError(2);
        return -1;
    }
    const int error = StartCommand(mainCommand, true);
    if (error != 0) {
        BL_LOG << " CreateProcess failed2 (" << error << ")";
        ReportStartError(error);
        return -1;
    }
    if (hasSubProgram) {
        std::this_thread::sleep_for(kSubProgramPause);
        StartCommand(subCommand, true);
    }
    return 0;
}

}  // namespace FuntionImpl
