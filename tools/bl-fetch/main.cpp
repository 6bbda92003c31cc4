// bl-fetch: downloads one package with the installer's download engine (segments, resume,
// MD5 check) from the command line. It reads bl_downloader.cfg beside itself like every tool
// (CaBundle: extra trusted roots).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/AllocatorArenas.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/TickClock.h"
#include "src/engine/DownLoadImpl.h"
#include "src/engine/EnumErrorCode.h"

namespace {

// Turns the command line into one download and reports how it went on standard output and through
// the exit code. main sorts the arguments, points the logger at its file, hands the addresses to
// the downloader and waits for its result. Meanwhile the downloader reports to the ProgressPrinter
// it was given, whose bar has to be ended before the result lines are printed. The MD5 comparison
// comes last and runs only after a successful download.
void PrintUsage() {
    std::fprintf(stderr,
                 "Usage: bl-fetch URL [--mirror URL]... FILE [--md5 HEX] [--no-min-size]\n"
                 "                [--log PATH]\n"
                 "       bl-fetch --md5sum FILE\n"
                 "\n"
                 "Downloads URL into FILE over parallel ranged requests. FILE.xml is the resume\n"
                 "file: run the same command again to continue an interrupted download.\n"
                 "  --mirror URL    another address of the same file, used at the same time once\n"
                 "                  it shows the same length and first bytes (repeatable)\n"
                 "  --md5 HEX       check the finished file against this MD5 (lower-case hex),\n"
                 "                  computed while it downloads\n"
                 "  --no-min-size   accept a finished file below 1 MiB\n"
                 "  --log PATH      diagnostic log (default FILE.log)\n"
                 "  --md5sum FILE   print the MD5 of FILE as the download check computes it\n"
                 "Prints the result code and its name; exits 0 only on EC_SUCCESS (and a\n"
                 "matching MD5 when one is given), 1 on a download failure, 2 on an MD5\n"
                 "mismatch, 64 on a usage error.\n");
}

// Progress on the terminal: a bar redrawn in place; otherwise a plain line per 10 %.
class ProgressPrinter : public IDownloadProgressOwner {
public:
    // Whether output goes to a terminal is decided once, here; the start tick is the base of the
    // average speed shown later.
    ProgressPrinter() : terminal_(isatty(STDOUT_FILENO) == 1), start_(platform::GetTickCount()) {}

    void onDownloadProgress(int64_t done, int64_t total, void*) override {
        // Without a known length there is no percentage to show, and the division below would be
        // by zero.
        if (total <= 0) {
            return;
        }
        // Keeps percent at 100 or less; above that, width - filled would go negative and ask for a
        // huge string.
        done = std::min(done, total);
        const int percent = static_cast<int>(done * 100 / total);
        const uint32_t now = platform::GetTickCount();
        if (terminal_) {
            // Redraws at most every 100 ms, but lets the final report through so that the bar ends
            // full. The unsigned subtraction stays right when the tick counter wraps round.
            if (now - lastDraw_ < 100 && done != total) {
                return;
            }
            lastDraw_ = now;
            // Counts at least 1 ms, so a report in the starting tick doesn't divide by zero. The
            // speed is the average since the start, not the current rate.
            const double seconds = std::max<uint32_t>(1, now - start_) / 1000.0;
            const int width = 40;
            // For example, 37 % gives 37 * 40 / 100 = 14 marks and 26 blanks.
            const int filled = percent * width / 100;
            std::printf("\r[%s%s] %3d%%  %.1f/%.1f MiB  %.1f MiB/s ",
                        std::string(filled, '#').c_str(), std::string(width - filled, ' ').c_str(),
                        percent, done / 1048576.0, total / 1048576.0, done / 1048576.0 / seconds);
            std::fflush(stdout);
            drawn_ = true;
        } else if (percent / 10 > lastTenth_) {
            lastTenth_ = percent / 10;
            std::printf("progress %d%% %lld/%lld\n", percent, static_cast<long long>(done),
                        static_cast<long long>(total));
            std::fflush(stdout);
        }
    }

    // Ends the line that the redrawn bar leaves open; does nothing when no bar was drawn.
    void finish() {
        if (drawn_) {
            std::printf("\n");
        }
    }

private:
    bool terminal_;
    uint32_t start_;
    uint32_t lastDraw_ = 0;
    // Starts below zero so that the first report prints even at 0 %. A jump from 9 % to 35 % then
    // prints one line, since the tenth goes from 0 to 3.
    int lastTenth_ = -1;
    bool drawn_ = false;
};

void ConfigureLog(const std::string& path) {
    el::Configurations config;
    config.setToDefault();
    config.setGlobally(el::ConfigurationType::Format, "%datetime--[Thread](%thread) %msg");
    // Keeps diagnostics out of the progress and result lines.
    config.setGlobally(el::ConfigurationType::ToStandardOutput, "false");
    config.setGlobally(el::ConfigurationType::ToFile, "true");
    config.setGlobally(el::ConfigurationType::Filename, path);
    el::Loggers::reconfigureLogger("default", config);
}

}  // namespace

int main(int argc, char** argv) {
    platform::ShareAllocatorArenas();
    std::string url;
    std::vector<std::wstring> mirrors;
    std::string file;
    std::string md5;
    std::string logPath;
    bool checkMinSize = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintUsage();
            return 0;
        }
        // Accepted only as the sole option with its file; in other combinations it falls through
        // to the usage error.
        if (arg == "--md5sum" && i + 1 < argc && argc == 3) {
            std::printf("%s  %s\n", CDownLoadImpl::fileMD5(argv[i + 1]).c_str(), argv[i + 1]);
            return 0;
        }
        // An option missing its value fails this kind of test and ends in the dash branch below,
        // as a usage error.
        if (arg == "--md5" && i + 1 < argc) {
            md5 = argv[++i];
        } else if (arg == "--mirror" && i + 1 < argc) {
            mirrors.push_back(platform::Widen(argv[++i]));
        } else if (arg == "--log" && i + 1 < argc) {
            logPath = argv[++i];
        } else if (arg == "--no-min-size") {
            checkMinSize = false;
        } else if (!arg.empty() && arg[0] == '-') {
            PrintUsage();
            return 64;
        } else if (url.empty()) {
            // Bare arguments fill URL first, then FILE; a third one is a usage error. Options may
            // stand anywhere between them.
            url = arg;
        } else if (file.empty()) {
            file = arg;
        } else {
            PrintUsage();
            return 64;
        }
    }
    if (url.empty() || file.empty()) {
        PrintUsage();
        return 64;
    }
    ConfigureLog(logPath.empty() ? file + ".log" : logPath);

    ProgressPrinter progress;
    CDownLoadImpl downloader(&progress);
    downloader.setMirrors(mirrors);
    // Without a check nothing needs the digest: the download then costs no hashing.
    downloader.setDigestWhileDownloading(!md5.empty());
    std::string cdnReport;
    const int result = downloader.SuperDownloadFile(platform::Widen(url), platform::Widen(file),
                                                    cdnReport, false, checkMinSize);
    progress.finish();
    std::printf("result %d %s\n", result, EnumErrorCodeName(result));
    if (!cdnReport.empty()) {
        std::printf("cdn %s\n", cdnReport.c_str());
    }
    // Printed before the result is examined, so a failed download also shows what each source
    // delivered.
    if (!mirrors.empty()) {
        for (const auto& [address, bytes] : downloader.bytesPerSource()) {
            std::printf("source %lld bytes %s\n", static_cast<long long>(bytes),
                        platform::Narrow(address).c_str());
        }
        std::printf("served most %s\n", platform::Narrow(downloader.servedMostUrl()).c_str());
    }
    if (result != EC_SUCCESS) {
        return 1;
    }
    if (!md5.empty()) {
        const std::wstring expected = platform::Widen(md5);
        // Only a return value of exactly 1 counts as a match.
        const bool match =
            CDownLoadImpl::checkMD5(platform::Widen(file), expected, expected, std::wstring()) == 1;
        if (match) {
            std::printf("md5 match\n");
        } else {
            std::printf("md5 MISMATCH: %s\n", CDownLoadImpl::fileMD5(file).c_str());
        }
        if (!match) {
            return 2;
        }
    }
    return 0;
}
