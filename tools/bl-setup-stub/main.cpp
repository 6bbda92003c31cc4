// bl-setup-stub: the program at the head of every setup program that bl-pack makes. It finds
// its payload at the end of its own file (through /proc/self/exe, so it also runs when started
// from an open descriptor), installs the product with the installer command line the downloader
// gives, and as the installed unins000 removes it again. See Installer.h and Uninstaller.h.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/ExecutablePath.h"
#include "platform/FileByteSource.h"
#include "tools/bl-setup-stub/Installer.h"
#include "tools/bl-setup-stub/SetupLog.h"
#include "tools/bl-setup-stub/SetupOptions.h"
#include "tools/bl-setup-stub/SetupTrailer.h"
#include "tools/bl-setup-stub/Uninstaller.h"

int main(int argc, char** argv) {
    // A file-size limit ends a write with EFBIG instead of the process: it is a full disk to us.
    std::signal(SIGXFSZ, SIG_IGN);
    blsetup::SetupOptions options;
    std::string error;
    if (!blsetup::SetupOptions::Parse(argc, argv, options, error)) {
        std::cerr << "setup: " << error << "\n";
        return blsetup::kExitCannotStart;
    }
    blsetup::SetupLog log;
    if (options.logPath) {
        std::string path = *options.logPath;
        if (path.empty()) {
            const char* temp = std::getenv("TMPDIR");
            path = std::string(temp != nullptr && *temp == '/' ? temp : "/tmp") + "/Setup Log " +
                   blsetup::SetupLog::Now("%Y-%m-%d %H%M%S", false) + ".txt";
        }
        if (!log.open(path))
            std::cerr << "setup: cannot write the log " << path << "\n";
    }
    const platform::FileByteSource self("/proc/self/exe");
    log.line("Original Setup EXE filename: " + platform::ExecutablePath());
    log.line("Setup command line: " + blsetup::JoinArguments(argc, argv, 1));
    for (const std::string& arg : options.ignored)
        log.line("Ignored an unknown switch: " + arg);

    uint64_t dataSize = 0;
    blsetup::SetupTrailer::Found found;
    if (!self.isOpen()) {
        found.problem = "cannot read its own program file";
    } else if (blsetup::SignedDataSize(self, dataSize, found.problem)) {
        found = blsetup::SetupTrailer::Find(self, dataSize);
    }
    int code = blsetup::kExitCannotStart;
    switch (found.kind) {
        case blsetup::SetupTrailer::Kind::Setup:
            code = blsetup::Installer(self, found.trailer, options, log).run();
            break;
        case blsetup::SetupTrailer::Kind::Uninstaller:
            code = blsetup::Uninstaller(options, log).run(platform::ExecutablePath());
            break;
        case blsetup::SetupTrailer::Kind::Neither:
            std::cerr << "setup: this setup program is damaged (" << found.problem
                      << "); nothing was installed\n";
            log.line("Fatal error: the setup program is damaged: " + found.problem);
            break;
    }
    log.close();
    return code;
}
