// The pool of download workers: opens the package file that all of them write into.
#pragma once

#include <memory>
#include <string>

#include "platform/RandomAccessFile.h"
#include "src/CDownloadThread.h"
#include "src/CThreadManager.h"
#include "src/CurlShare.h"

class CDownloadThreadManager : public CThreadManager {
public:
    explicit CDownloadThreadManager(std::string localPath);
    ~CDownloadThreadManager() override;

    // Opens the package file (kept when it exists, created empty otherwise) and starts up to n
    // workers on it; returns how many started, or -1 (logged) when the file cannot be opened.
    // With a warm-up URL, every worker first opens a connection to its server (the length
    // probe may take one of them when it comes late; its own is a spare otherwise).
    int createThreads(int n) override;
    // Before createThreads: the address the download starts from.
    void setWarmUpUrl(std::string url) { warmUpUrl_ = std::move(url); }

    platform::RandomAccessFile* packageFile() const { return packageFile_.get(); }
    // The connections and TLS sessions of the pool's requests (a CURLSH*, may be null); it lives
    // as long as the pool.
    void* curlShare() const { return curlShare_.handle(); }
    // How many connections the share keeps: one per worker and the length probe's.
    long sharedConnections() const { return sharedConnections_; }
    // Gives `first` and the consecutive segments `following` to a free worker, to be fetched in
    // one request; 0 (logged) when none is free.
    int giveRunToAThread(CDownloadTask* first, std::vector<CDownloadTask*> following);
    // The first segment that a server refused for good in this pool (status 0: none).
    const SegmentRefusal& refusal() const { return refusal_; }
    // When nothing is pending: gives the tail of a busy worker's run (at least `minimum`
    // segments that no byte has reached) to a free worker; false when no tail was worth it.
    bool moveATailToAFreeWorker(size_t minimum);
    // The longest wait for a first byte among the last requests of the busy workers and the
    // worker that takes the next task, in seconds.
    double slowestFirstByteSeconds() const;
    // Stops and joins every worker, then closes the package file.
    void closePackageFile();

private:
    std::string localPath_;
    std::string warmUpUrl_;
    long sharedConnections_ = 0;
    // Used by every worker's HTTP tool; the destructor's closePackageFile destroys the workers
    // before it.
    CurlShare curlShare_;
    std::unique_ptr<platform::RandomAccessFile> packageFile_;
    SegmentRefusal refusal_;
    RepeatedLogLines segmentLog_;
};
