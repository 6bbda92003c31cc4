// The face of the download engine: SuperDownloadFile downloads one URL into one local file
// (deciding first whether a partial file may be resumed), watches the download, ends it on
// network loss, on a 30-second stall or on too many failures against a CDN, and reports
// progress to its owner; checkMD5 checks a finished file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "src/engine/EnumErrorCode.h"

namespace platform {
class ByteSource;
}

// Whoever wants to hear about progress (the installer window); called on the downloading
// thread. done may exceed total by up to the number of segments.
class IDownloadProgressOwner {
public:
    virtual ~IDownloadProgressOwner() = default;
    virtual void onDownloadProgress(int64_t done, int64_t total, void* reserved) = 0;
};

class CDownLoadImpl {
public:
    static constexpr uint32_t kNoSpeedTimeoutMs = 30000;
    static constexpr int64_t kMinFileSize = 1048576;

    // owner may be null: then no progress is reported.
    explicit CDownLoadImpl(IDownloadProgressOwner* owner) : owner_(owner) {}

    // Returns an EnumErrorCode. cdnReport receives the downloader's CDN report; labelled sends
    // the plan's usage event ("Download" label); checkMinSize makes a finished file below 1 MiB
    // a failure.
    int SuperDownloadFile(const std::wstring& url, const std::wstring& localPath,
                          std::string& cdnReport, bool labelled, bool checkMinSize);

    // 1 when the file's MD5 (lower-case hex) equals expected1 or expected2, else 0. A non-empty
    // tag writes "<tag>###<digest>" to file + ".db". A mismatch deletes the resume file
    // (file + ".xml"), so the next download fetches every byte again. The digest that a
    // download of this process computed for the very same file, unchanged, is used instead of
    // reading the file again.
    static int checkMD5(const std::wstring& file, const std::wstring& expected1,
                        const std::wstring& expected2, const std::wstring& tag);
    // The same check of a file already open at `file`: the digest is of the bytes of `bytes`,
    // whatever the path names by now.
    static int checkMD5(const platform::ByteSource& bytes, const std::wstring& file,
                        const std::wstring& expected1, const std::wstring& expected2,
                        const std::wstring& tag);
    // The MD5 of a file in lower-case hex: of empty input when the file cannot be opened, ""
    // when its bytes cannot all be read.
    static std::string fileMD5(const std::string& path);
    // The MD5 of open bytes; "" when they cannot all be read.
    static std::string fileMD5(const platform::ByteSource& bytes);

    // Workers per download: processors x 8 / 5, at least 4.
    static int workerCount();
    // Tests choose the pool size.
    void setWorkerCount(int workers) { workers_ = workers; }

    // Other addresses of the same file for the next downloads: each serves segments at the same
    // time as the URL given, with workers of its own, once it answers with the package's length
    // and first bytes.
    void setMirrors(std::vector<std::wstring> mirrors) { mirrors_ = std::move(mirrors); }
    // Whether the MD5 of a package is computed while it downloads (on by default), so that
    // checkMD5 of that very file, unchanged, needs no second read.
    void setDigestWhileDownloading(bool on) { digest_ = on; }
    // After SuperDownloadFile: the address (the URL or one of the mirrors, as given) that wrote
    // the most bytes of the package in that call; the URL when none was written.
    const std::wstring& servedMostUrl() const { return servedMost_; }
    // After SuperDownloadFile: the URL and each mirror it used, with the bytes each wrote.
    const std::vector<std::pair<std::wstring, int64_t>>& bytesPerSource() const {
        return bytesPerSource_;
    }

private:
    // The verdict of checkMD5 on a digest of `file`, with its fingerprint and log line.
    static int judgeMD5(const std::wstring& file, const std::string& digest,
                        const std::wstring& expected1, const std::wstring& expected2,
                        const std::wstring& tag);

    IDownloadProgressOwner* owner_;
    int workers_ = 0;
    bool digest_ = true;
    std::vector<std::wstring> mirrors_;
    std::wstring servedMost_;
    std::vector<std::pair<std::wstring, int64_t>> bytesPerSource_;
};
