// The plan of a package download: 1 MiB segments (CDownloadTask) of one remote file, and the
// resume file beside the package that lets an interrupted download continue where its segments
// stopped. The length probe learns the package length and final address (following Location
// and back_url= itself) and notes which CDN edge answered.
//
// The scheduler thread of the owning downloader is the only one that adds, hands out, counts
// and saves; workers change a handed-out segment's DownloadedPos under the pool's lock, which
// the caller of downloadedBytes() and taskFileText() must hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/engine/CDownloadTask.h"
#include "src/engine/CTaskManager.h"
#include "src/engine/EnumErrorCode.h"

class CDownloadTaskManager : public CTaskManager {
public:
    static constexpr int64_t kSegmentSize = 1048576;

    CDownloadTaskManager(std::string remotePath, std::string localPath, std::string taskFilePath);
    ~CDownloadTaskManager() override;

    // A fresh plan from a fresh length probe (up to five). The flag is carried through from the
    // downloader and has no effect; a non-empty label sends the plan's usage event.
    EnumErrorCode generateDownloadTask(bool isCdn, const std::string& label);
    // Reuses the resume file when it is valid for the remote file and the package file on disk
    // is the one it describes, else makes a fresh plan. Segments of a reused plan are fetched
    // from this run's address.
    EnumErrorCode loadDownloadTask(bool isCdn, const std::string& label);

    // The lowest pending segment whose back-off after a failure has passed; null when none.
    CTask* getNextTask() override;
    // Hands out up to `count` pending segments that follow `first` in the package without a
    // gap, each untouched and past its back-off, to be fetched in the same request as `first`.
    std::vector<CDownloadTask*> handOutRunAfter(const CDownloadTask& first, size_t count);

    // The package length (0 when none was learned). code receives the CURLcode of the last
    // probe, cdn the CDN text of the last probe that showed one. The remote path becomes the
    // resolved address.
    int64_t getContentLength(int& code, std::string& cdn);

    // The resume file's document for the current state.
    std::string taskFileText() const;
    // Writes the resume file atomically; returns 1 (a failure only leaves the old file).
    int saveTaskFile();
    int saveTaskFile(const std::string& text);
    // Reads the resume file into the plan; false when it does not parse or has no root.
    bool readTaskFile();
    // 1 valid, 2 the remote length changed, 3 the segments do not tile the package.
    int validatePlan();

    // Sum of every segment's DownloadedPos - StartPos + 1 (a complete plan: ContentLength + 1).
    int64_t downloadedBytes() const;
    int32_t totalRequestFailures() const;
    int64_t addDownloadTime(int32_t milliseconds);
    // Clears the tasks and sets ContentLength and DownloadTime to 0.
    void resetPlan();

    CDownloadTask* downloadTask(size_t index) const {
        return static_cast<CDownloadTask*>(allTasks()[index].get());
    }
    const std::string& remotePath() const { return remotePath_; }
    const std::string& localPath() const { return localPath_; }
    const std::string& taskFilePath() const { return taskFilePath_; }
    // The length probe uses the connections and TLS sessions of `share` (a CURLSH*, may be
    // null; it must outlive the probes), which keeps `connections` open: the probe's connection
    // stays for the segment requests, and the probe may use one that a worker opened.
    void setCurlShare(void* share, long connections) {
        curlShare_ = share;
        shareConnections_ = connections;
    }
    // The CDN text the plan's probe saw.
    const std::string& planCdnText() const { return planCdnText_; }

    int64_t ContentLength = 0;
    int64_t DownloadTime = 0;

protected:
    // The package file on disk is the one the loaded plan describes (a regular file of its
    // length); a package removed or replaced under its resume file is not.
    bool packageMatchesPlan() const;
    // The loaded plan names the same remote file (by its name) as this run's address.
    bool planIsForThisRemoteFile() const;

    // One header probe of `url` (at most 2000 bytes of header text, redirects followed);
    // returns its CURLcode.
    virtual int probeHeader(const std::string& url, std::string& headerText);
    // The probe for servers that refuse HEAD: the header text of a GET of the first byte.
    virtual int probeFirstByte(const std::string& url, std::string& headerText);
    // The pause between two failed probes of a fresh plan.
    virtual void pauseAfterFailedProbe();

private:
    std::string remotePath_;
    std::string localPath_;
    std::string taskFilePath_;
    std::string planCdnText_;
    void* curlShare_ = nullptr;  // CURLSH*
    long shareConnections_ = 0;
};
