/*
 * Downloads a package with a CDownloader and watches it from the calling thread until it completes
 * or a failure rule ends it, then judges the file by its MD5. SuperDownloadFile first discards a
 * local file of the wrong length, starts the scheduler and loops over progress snapshots. On
 * success it records the digest computed during the download, which checkMD5 later uses instead of
 * reading the file again. A failed check removes the resume plan, so the next SuperDownloadFile
 * cannot take the bad bytes as complete.
 */
#include "src/engine/DownLoadImpl.h"

#include <openssl/evp.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/ByteSource.h"
#include "platform/FileByteSource.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Md5.h"
#include "platform/NetworkStatus.h"
#include "platform/Text.h"
#include "platform/TickClock.h"
#include "src/FuntionImpl.h"
#include "src/engine/CDownloader.h"
#include "src/engine/RecordedDigests.h"
#include "src/usage/SingleUserLog.h"

namespace {

constexpr long long kSchedulerWaitMs = 180000;
// How long one pass of the watch loop may block waiting for news from the scheduler.
constexpr long long kWatchPassMs = 100;

// Links are not followed: a link planted at the package's name is not the package.
bool FileExists(const std::string& path) {
    return platform::PathExists(path, platform::Links::DoNotFollow);
}

int64_t FileSize(const std::string& path) {
    return platform::RegularFileSize(path, platform::Links::DoNotFollow);
}

// "%.1fMB/s" of the average speed, computed as the installer always has: integer bytes per
// millisecond, times 1000, in MiB per second truncated to two decimals.
std::string AverageSpeedText(int64_t downloaded, int64_t elapsedMs) {
    // Both steps cut digits: 52428800 bytes in 3000 ms give 17476 bytes per ms, then 16.666 MiB/s
    // cut to 16.66, printed as "16.7MB/s". Under one byte per millisecond prints "0.0MB/s".
    const int64_t bytesPerMs = elapsedMs > 0 ? downloaded / elapsedMs : 0;
    const double mibPerSecond =
        std::trunc(static_cast<double>(bytesPerMs * 1000) / 1048576.0 * 100) / 100;
    char text[64];
    std::snprintf(text, sizeof text, "%.1fMB/s", mibPerSecond);
    return text;
}

}  // namespace

int CDownLoadImpl::workerCount() {
    const unsigned processors = std::thread::hardware_concurrency();
    // Eight workers for every five processors, rounded down, and at least four: 8 processors give
    // 12, 2 give 4. The processor count may be reported as 0, which also gives 4.
    return std::max(4, static_cast<int>(processors * 8 / 5));
}

int CDownLoadImpl::SuperDownloadFile(const std::wstring& wideUrl, const std::wstring& widePath,
                                     std::string& cdnReport, bool labelled, bool checkMinSize) {
    const std::string url = platform::Narrow(wideUrl);
    const std::string localPath = platform::Narrow(widePath);
    const std::string resumePath = localPath + ".xml";
    const bool isCdn = FuntionImpl::IsCdnUrl(url);
    // Dropped before the file can change, because checkMD5 would otherwise judge the new bytes by
    // an earlier download's digest.
    RecordedDigests::Forget(localPath);
    servedMost_ = wideUrl;
    bytesPerSource_.clear();
    std::vector<std::string> mirrors;
    for (const std::wstring& mirror : mirrors_) {
        // Empty entries and the main address are left out; a mirror listed twice stays twice.
        if (!mirror.empty() && mirror != wideUrl) {
            mirrors.push_back(platform::Narrow(mirror));
        }
    }

    if (FileExists(localPath)) {
        CDownloadTaskManager probe(url, localPath, resumePath);
        int code = 0;
        std::string cdn;
        const int64_t length = probe.getContentLength(code, cdn);
        // A probe that learned nothing says nothing about the file: a network failure must not
        // throw away a partial download that the next attempt could resume.
        if (length > 0 && FileSize(localPath) != length) {
            // The resume plan goes with the file, since it describes bytes that no longer exist. A
            // file of the expected length is kept together with its plan.
            std::remove(localPath.c_str());
            if (FileExists(resumePath)) {
                std::remove(resumePath.c_str());
            }
        }
    }

    auto downloader = std::make_unique<CDownloader>(
        url, localPath, resumePath, workers_ > 0 ? workers_ : workerCount(), mirrors);
    downloader->setDigestWhileDownloading(digest_);
    // Which address served the most; taken before reset.
    const auto noteSources = [&] {
        const MirrorSet& sources = downloader->mirrors();
        bytesPerSource_.clear();
        for (int i = 0; i < sources.size(); ++i) {
            // Source 0 is the main address and is reported exactly as the caller wrote it; the
            // others are converted back from the downloader's list.
            bytesPerSource_.emplace_back(i == 0 ? wideUrl : platform::Widen(sources.url(i)),
                                         sources.bytesFrom(i));
        }
        // Only an index above 0 names a mirror; anything else falls back to the main address.
        const int most = sources.servedMost();
        servedMost_ = most > 0 ? platform::Widen(sources.url(most)) : wideUrl;
    };
    // Ends the download: stop, wait (bounded) for the scheduler, take the report, reset.
    const auto finish = [&](int result) {
        downloader->stop();
        downloader->waitForScheduler(kSchedulerWaitMs);
        cdnReport = downloader->cdnReport();
        noteSources();
        downloader->reset();
        return result;
    };

    const EnumErrorCode init = downloader->downloadInit(isCdn, labelled ? "Download" : "");
    if (init != EC_SUCCESS) {
        // The common ending also serves a failed init, so the report and the source counts are
        // filled in although start() was not reached.
        return finish(init);
    }
    downloader->start();
    CSingleUserLog::GetInstance()->AddUserLog_funnelEx(
        "Download", "SliceDownloading", std::map<std::string, std::string>(), false, false);

    const int64_t length = downloader->contentLength();
    int64_t lastCount = 0;
    uint32_t lastProgressTick = platform::GetTickCount();
    for (;;) {
        // One snapshot serves the whole pass, so the count, tick, failures and version tested
        // below belong together.
        const DownloadInfo info = downloader->downloadInfo();
        if (!platform::IsNetworkAlive()) {
            BL_LOG << "network is  no  alive";
            return finish(EC_NETWORK_NOT_ALIVE);
        }
        if (downloader->diskFullError() != 0) {
            BL_LOG << " [Error]: "
                   << "no room left for the package: " << localPath;
            return finish(EC_DISK_FULL);
        }
        // The timeout runs from the tick of the last growth, not from the start of the download.
        // The unsigned subtraction survives the wrap of the 32-bit tick: from 0xFFFFFF00 to
        // 0x00000100 is 512 ms. Read as signed, a snapshot slightly older than the starting tick
        // gives a small negative number instead of a huge wait.
        if (info.downloaded > lastCount) {
            lastCount = info.downloaded;
            lastProgressTick = info.tick;
        } else if (info.downloaded == lastCount &&
                   static_cast<int32_t>(info.tick - lastProgressTick) >=
                       static_cast<int32_t>(kNoSpeedTimeoutMs)) {
            BL_LOG << "too long no speed:";
            return finish(EC_NO_SPEED_TIMEOUT);
        }
        // The allowance grows with the plan: with 10 tasks, 30 failed requests are tolerated and
        // the 31st ends the download. Other addresses have no such limit here.
        if (isCdn && info.requestFailures > 3 * downloader->tasksCount()) {
            BL_LOG << " ---cdn fail:" << info.requestFailures << " > 3 * "
                   << downloader->tasksCount();
            return finish(EC_CDN_FAIL);
        }
        // The downloader came to its end without finish() being called, either complete or having
        // given up; the code below finds out which.
        if (downloader->state() == DOWNLOADER_STOPPING) {
            downloader->waitForScheduler(kSchedulerWaitMs);
            cdnReport = downloader->cdnReport();
            noteSources();
            // Read again after the wait, because the snapshot from the top of the pass may miss
            // the last bytes.
            const DownloadInfo last = downloader->downloadInfo();
            // This flag, the disk state and the digest are all read before reset() below.
            const bool started = downloader->started();
            const bool diskFull = downloader->diskFullError() != 0;
            std::string digest;
            // The digest is asked for only when every byte is counted; otherwise it stays empty.
            if (!diskFull && last.downloaded >= length) {
                digest = downloader->packageDigest();
                const auto lastWrite = downloader->lastWriteAt();
                // A zero time point means that no write was noted, so there is no interval to log.
                if (!digest.empty() && lastWrite.time_since_epoch().count() != 0) {
                    BL_LOG << " Package MD5 known "
                           << std::chrono::duration_cast<std::chrono::milliseconds>(
                                  downloader->digestDoneAt() - lastWrite)
                                  .count()
                           << " ms after its last byte";
                }
            }
            downloader->reset();
            // A full disk is reported ahead of the missing bytes it causes, so the caller gets the
            // cause.
            if (diskFull) {
                return EC_DISK_FULL;
            }
            if (last.downloaded < length) {
                return EC_DOWNLOAD_INCOMPLETE;
            }
            // Kept for the package check, now that the file is closed.
            RecordedDigests::Record(localPath, digest);
            // Measured on the file itself after reset, not taken from the byte counter.
            if (checkMinSize && FileSize(localPath) < kMinFileSize) {
                return EC_FILE_TOO_SMALL;
            }
            if (started) {
                // The last bytes may have landed after the last pass of this loop: the owner
                // sees the download complete before it hears of the result.
                if (owner_ != nullptr) {
                    owner_->onDownloadProgress(last.downloaded, length, nullptr);
                }
                const std::string speed = AverageSpeedText(last.downloaded, last.elapsed);
                BL_LOG << " Average speed: " << speed;
                CSingleUserLog::GetInstance()->AddGA4Log("DownloadSpeed", isCdn ? "CDN" : "Server",
                                                         speed.c_str(), false);
                return EC_SUCCESS;
            }
            if (owner_ != nullptr) {
                // Not started: the owner is shown the full length at once, and no average speed is
                // logged.
                owner_->onDownloadProgress(length, length, nullptr);
            }
            return EC_SUCCESS;
        }
        // Version 0: the scheduler has not counted anything yet.
        if (owner_ != nullptr && info.version > 0) {
            owner_->onDownloadProgress(info.downloaded, length, nullptr);
        }
        // Passing the snapshot's version lets the wait end on newer progress. The 100 ms limit
        // keeps the network, disk and timeout checks running when nothing arrives.
        downloader->waitForProgress(info.version, kWatchPassMs);
    }
}

std::string CDownLoadImpl::fileMD5(const std::string& path) {
    return fileMD5(platform::FileByteSource(path));
}

std::string CDownLoadImpl::fileMD5(const platform::ByteSource& bytes) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr);
    // The source hands over its bytes piece by piece, so the file need not fit in memory; an
    // update that fails returns false to the source.
    const bool whole = bytes.feed(0, bytes.size(), [&context](const unsigned char* data, size_t n) {
        return EVP_DigestUpdate(context.get(), data, n) == 1;
    });
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(context.get(), digest, &size);
    // An incomplete read gives an empty string, not the digest of the part that was read. A whole
    // one gives 32 lower-case hex digits.
    return whole ? platform::LowerHex(digest, size) : std::string();
}

// Judges by path alone: a digest recorded by the download is used when there is one, otherwise the
// file is opened and read in full.
int CDownLoadImpl::checkMD5(const std::wstring& file, const std::wstring& expected1,
                            const std::wstring& expected2, const std::wstring& tag) {
    const std::string path = platform::Narrow(file);
    const std::optional<std::string> recorded = RecordedDigests::Lookup(path);
    if (recorded) {
        BL_LOG << " MD5 of file " << path << " taken from its download";
    }
    return judgeMD5(file, recorded ? *recorded : fileMD5(path), expected1, expected2, tag);
}

int CDownLoadImpl::checkMD5(const platform::ByteSource& bytes, const std::wstring& file,
                            const std::wstring& expected1, const std::wstring& expected2,
                            const std::wstring& tag) {
    // An open file that is the very file the download digested, unchanged, needs no read.
    const std::string path = platform::Narrow(file);
    // Only a file source can be compared with the recorded file; for any other kind the cast gives
    // null and the bytes are hashed.
    const auto* open = dynamic_cast<const platform::FileByteSource*>(&bytes);
    const std::optional<std::string> recorded =
        open != nullptr ? RecordedDigests::Lookup(path, *open) : std::nullopt;
    if (recorded) {
        BL_LOG << " MD5 of file " << path << " taken from its download";
    }
    return judgeMD5(file, recorded ? *recorded : fileMD5(bytes), expected1, expected2, tag);
}

int CDownLoadImpl::judgeMD5(const std::wstring& file, const std::string& digest,
                            const std::wstring& expected1, const std::wstring& expected2,
                            const std::wstring& tag) {
    const std::string path = platform::Narrow(file);
    if (!tag.empty()) {
        // Written before the verdict, so the note exists after a failed check too. It holds the
        // tag, "###" and the digest.
        platform::WriteFileAtomically(path + ".db", platform::Narrow(tag) + "###" + digest);
    }
    const std::wstring wideDigest = platform::Widen(digest);
    // Matching either expected value is enough. The comparison is exact and the digest is in lower
    // case, so an expected value in capitals does not match.
    const int result = (wideDigest == expected1 || wideDigest == expected2) ? 1 : 0;
    BL_LOG << " MD5 of file " << path << " is " << digest << ", result " << result;
    // std::remove returns 0 only when a plan was really deleted, so the line is not logged when
    // there was none. The package file itself stays.
    if (result == 0 && std::remove((path + ".xml").c_str()) == 0) {
        // The plan says every byte is there, but they are wrong: the next attempt must download
        // them again instead of resuming the complete plan.
        BL_LOG << " plan dropped after the failed check: " << path << ".xml";
    }
    return result;
}
