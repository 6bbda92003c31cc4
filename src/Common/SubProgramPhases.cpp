// The sub-programs of a toolkit product inside the install worker: downloaded after the main
// package (three tries each), checked after it (MD5 and code signature), installed after the main
// installer. A sub-program never decides the run; one whose signature does not verify is never
// started. The catalogue is read one copied entry at a time.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "src/Common/InstallFlow.h"
#include "src/Common/InstallUIMainWnd.h"
#include "src/Common/UsageEvents.h"
#include "src/ContentReplies.h"
#include "src/FuntionImpl.h"
#include "src/PackageNaming.h"
#include "src/SignatureCheck.h"
#include "src/engine/DownLoadImpl.h"

using UsageEvents::FunnelStep;
using UsageEvents::Send;

namespace {

// The most time spent waiting for the list. If nothing has been published by then, the count is 0,
// the loop does not run and the download phase returns 0.
constexpr int kListWaitSeconds = 10;
// The log texts of the download loop spell this number out as "/3", so a change here has to be
// made there too.
constexpr int kTries = 3;
// A sub-program installer is waited for as long as the main installer.
constexpr int kInstallerWaitSlices = 242;

// Meant for failed downloads only: whatever is not one of the three named codes ends as DL017, and
// EC_SUCCESS would as well.
const char* FailureLabel(int result) {
    switch (result) {
        case EC_NETWORK_NOT_ALIVE:
            return "DL010";
        case EC_NO_SPEED_TIMEOUT:
            return "DL011";
        case EC_GET_CONTENT_LENGTH_FAIL:
            return "DL012";
        default:
            return "DL017";
    }
}

// The wait's result as the system's wait reports it: 0 ended, 258 still running when the time
// was up, -1 the wait itself failed.
int WaitResultCode(platform::ChildProcess::WaitResult wait) {
    switch (wait) {
        case platform::ChildProcess::WaitResult::Exited:
            return 0;
        case platform::ChildProcess::WaitResult::TimedOut:
            return 258;
        case platform::ChildProcess::WaitResult::Failed:
            break;
    }
    return -1;
}

// Reads the leading digits only: "1048576" gives 1048576 and "12 KB" gives 12. When there is no
// number at all, strtoull leaves end at the start of the text and the size counts as 0.
uint64_t SizeOf(const std::wstring& text) {
    const std::string narrow = platform::Narrow(text);
    char* end = nullptr;
    const unsigned long long value = std::strtoull(narrow.c_str(), &end, 10);
    return end != narrow.c_str() ? static_cast<uint64_t>(value) : 0;
}

}  // namespace

// Works through the catalogue in order and marks each finished download there, which is how the
// two later phases learn of it. The returned sum is built from the listed file sizes, not from
// bytes received. A sub-program that fails all its tries is left unmarked, and the loop goes on to
// the next.
uint64_t InstallUIMainWnd::downloadSubPrograms() {
    // The list is published whole: once its first entry is there, all of them are.
    subPrograms->waitForEntries(std::chrono::seconds(kListWaitSeconds));
    const size_t count = subPrograms->size();
    uint64_t bytes = 0;
    for (size_t i = 0; i < count; ++i) {
        // Counted once per sub-program and outside the try loop, so a retry keeps its number.
        ++downloadIndex;
        // One copy serves all tries. markDownloaded changes the catalogue and not this copy, so
        // later phases must read the entry again.
        const std::optional<SubProgramCatalogue::Entry> entry = subPrograms->at(i);
        for (int attempt = 0; attempt < kTries; ++attempt) {
            BL_LOG << " SubProgram Info: " << i << "/" << count << ", " << attempt << "/3";
            if (!entry) {
                BL_LOG << " SubProgram no url: " << i << "/" << count << ", " << attempt << "/3";
                continue;
            }
            // The copy cannot change between tries, so an entry without a URL or a target path
            // only logs its three lines and never reaches the downloader.
            if (entry->info.download.empty() || entry->path.empty()) {
                BL_LOG << " SubProgram url no length: " << i << "/" << count << ", " << attempt
                       << "/3";
                continue;
            }
            const std::string id = std::to_string(entry->info.parent_pid);
            // Two funnel steps belong to each sub-program: the first one (i = 0) reports 4 and 5,
            // the second (i = 1) reports 6 and 7. The other phases use the same stride with their
            // own offsets.
            const int step = 2 * static_cast<int>(i);
            Send("Download", "3.DownloadingIsChToolKit", id);
            FunnelStep("Downloading", step + 4, ("Downloading_" + id).c_str(), true);
            bytes += SizeOf(entry->info.file_size);
            // Built anew for each try, so the object carries nothing over from a failed one.
            CDownLoadImpl downloader(this);
            std::string cdnReport;
            const int result = downloader.SuperDownloadFile(entry->info.download, entry->path,
                                                            cdnReport, false, true);
            // Sent before the result is looked at, so failed tries are reported too.
            if (!cdnReport.empty()) {
                Send("Other", "CDNInfor", cdnReport);
            }
            if (result == EC_SUCCESS) {
                subPrograms->markDownloaded(i);
                Send("Download", "4.DownFinshIsChToolKit", id);
                FunnelStep("Downloading", step + 5, ("DownFinsh_" + id).c_str(), true);
                break;
            }
            Send("Other", "DownErrorIsChToolKitErrorCode", "error" + std::to_string(result));
            Send("Other", "FlowErrorIsChToolKitErrorCode", FailureLabel(result));
            BL_LOG << " SubProgram Download Fail: " << result << ", " << i << "/" << count << ", "
                   << attempt << "/3";
        }
    }
    return bytes;
}

// The result has one slot per catalogue entry, in the same order, and a slot is null when that
// sub-program must not run. With three entries of which the second was not downloaded, and the
// others verified, it is {file, null, file}. installSubPrograms relies on this matching of
// indexes.
std::vector<std::unique_ptr<platform::ProgramFile>> InstallUIMainWnd::checkSubPrograms() {
    std::vector<std::unique_ptr<platform::ProgramFile>> verified;
    for (size_t i = 0;; ++i) {
        const std::optional<SubProgramCatalogue::Entry> entry = subPrograms->at(i);
        if (!entry) {
            break;
        }
        // The empty slot is added before any continue; adding it later would shift all following
        // files to the wrong entry.
        verified.emplace_back();
        if (entry->info.downloaded == 0) {
            continue;
        }
        const std::string id = std::to_string(entry->info.parent_pid);
        const int step = 2 * static_cast<int>(i);
        Send("Download", "Md5CheckStartIsChToolKit", id);
        FunnelStep("Md5Check", step + 3, ("Md5CheckStart_" + id).c_str(), true);
        // Checked through the open file that will run, as the main package is.
        int openError = 0;
        std::unique_ptr<platform::ProgramFile> file =
            platform::ProgramFile::Open(platform::Narrow(entry->path), &openError);
        if (!file) {
            BL_LOG << " [Error]: sub-program cannot be opened: " << std::strerror(openError);
        }
        // Both checks begin with the file pointer, so a file that could not be opened fails them
        // without being touched. The MD5 result goes into the log; the signature result alone
        // decides whether the slot is filled.
        const bool md5ok = file && CDownLoadImpl::checkMD5(file->bytes(), entry->path,
                                                           entry->info.file_md5, L"", L"") == 1;
        const bool signatureOk =
            file && FuntionImpl::VerifyEmbeddedSignature(file->bytes(), entry->path.c_str());
        BL_LOG << " SubProgram check: " << id << ", md5 " << (md5ok ? 1 : 0) << ", signature "
               << (signatureOk ? 1 : 0);
        if (signatureOk) {
            verified.back() = std::move(file);
        }
        Send("Download", "Md5CheckFinshIsChToolKit", id);
        FunnelStep("Md5Check", step + 4, ("Md5CheckFinsh_" + id).c_str(), true);
    }
    return verified;
}

// Expects the vector from checkSubPrograms, unchanged in order. The installers run one after
// another, each waited for before the next starts, and a problem with one is logged and skips only
// that one.
void InstallUIMainWnd::installSubPrograms(
    const std::vector<std::unique_ptr<platform::ProgramFile>>& verified,
    const std::wstring& installDir, const std::string& languageCode,
    const std::wstring& trackingValue) {
    const int sliceMs = InstallFlow::InstallerWaitSliceMs();
    for (size_t i = 0; i < verified.size(); ++i) {
        const std::optional<SubProgramCatalogue::Entry> entry = subPrograms->at(i);
        if (!verified[i] || !entry || entry->info.downloaded == 0) {
            continue;
        }
        // Tested before the join, because the folder name comes from the list and the joined path
        // has to stay below installDir.
        if (!content::IsRelativeFolder(platform::Narrow(entry->info.install_dir))) {
            BL_LOG << " [Error]: sub-program folder leaves the install folder, skipped";
            continue;
        }
        const std::wstring folder = PackageNaming::JoinPath(installDir, entry->info.install_dir);
        const InstallFlow::CommandLine commandLine = InstallFlow::SubProgramCommandLine(
            folder, languageCode, entry->path + L".install.log", trackingValue);
        if (const std::string refusal = commandLine.refusal(); !refusal.empty()) {
            BL_LOG << " [Error]: sub-program installer command line cannot be built, skipped: "
                   << refusal;
            continue;
        }
        const std::string id = std::to_string(entry->info.parent_pid);
        const int step = 2 * static_cast<int>(i);
        Send("Download", "5.ProgramInstallIsChToolKit", id);
        FunnelStep("Installing", step + 3, ("ProgramInstall_" + id).c_str(), true);
        const platform::ProgramFile& program = *verified[i];
        BL_LOG << " [Download File Path]: " << program.path();
        BL_LOG << " [Start Install CmdLine]: " << platform::Narrow(commandLine.line);
        // Done only here, after all the skips above, so a package that is passed over is not made
        // runnable by this phase.
        program.makeRunnableByOwnerOnly();
        int startError = 0;
        const std::unique_ptr<platform::ChildProcess> installer =
            platform::ChildProcess::Start(program, commandLine.line, {}, &startError);
        if (!installer) {
            BL_LOG << " [Error]: sub-program installer cannot be started, skipped: "
                   << std::strerror(startError);
            continue;
        }
        // Starting from TimedOut lets the loop begin. It stops at once on Exited or Failed,
        // otherwise after 242 slices; with slices of 1000 ms that would be 242 seconds.
        platform::ChildProcess::WaitResult wait = platform::ChildProcess::WaitResult::TimedOut;
        for (int slice = 0;
             slice < kInstallerWaitSlices && wait == platform::ChildProcess::WaitResult::TimedOut;
             ++slice) {
            wait = installer->wait(sliceMs);
        }
        // Covers a failed wait as well as a timeout, since in both cases the installer may still
        // be running.
        if (wait != platform::ChildProcess::WaitResult::Exited) {
            BL_LOG << " [Error]: sub-program installer did not end in time, asked to end";
            installer->terminate();
        }
        BL_LOG << " Install finish: " << WaitResultCode(wait);
        if (wait == platform::ChildProcess::WaitResult::Exited) {
            BL_LOG << " SubProgram installer exit code: " << installer->exitCode();
        }
        // Sent after a terminated installer too: the event says that the wait is over, not that
        // the installation succeeded.
        Send("Download", "6.ProgramFinshIsChToolKit", id);
        FunnelStep("Installing", step + 4, ("ProgramFinsh_" + id).c_str(), true);
    }
}
