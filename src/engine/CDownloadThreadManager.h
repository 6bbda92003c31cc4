// The pool of download workers: opens the package file that all of them write into.
#pragma once

#include <memory>
#include <string>

#include "platform/RandomAccessFile.h"
#include "src/engine/CDownloadThread.h"
#include "src/engine/CThreadManager.h"
#include "src/engine/CurlShare.h"
#include "src/engine/MirrorSet.h"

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
    // Before createThreads: the download's sources. createThreads then gives each source an
    // equal share of the workers; the first worker of each mirror checks it, the others warm a
    // connection to it.
    void setMirrors(MirrorSet* mirrors) { mirrors_ = mirrors; }

    platform::RandomAccessFile* packageFile() const { return packageFile_.get(); }
    // The connections and TLS sessions of the pool's requests (a CURLSH*, may be null); it lives
    // as long as the pool.
    void* curlShare() const { return curlShare_.handle(); }
    // How many connections the share keeps: one per worker and the length probe's.
    long sharedConnections() const { return sharedConnections_; }
    // A free worker can take a run now (one that checks a mirror cannot).
    bool hasReadyThread();
    // Gives `first` and the consecutive segments `following` to a free worker that is ready, to
    // be fetched in one request from `source` at `url` (empty: the first segment's address); 0
    // (logged) when none is.
    int giveRunToAThread(CDownloadTask* first, std::vector<CDownloadTask*> following,
                         int source = 0, std::string url = std::string());
    // The first segment that a server refused for good in this pool (status 0: none).
    const SegmentRefusal& refusal() const { return refusal_; }
    // The first write that the volume refused for want of room (error 0: none).
    const DiskFullReport& diskFull() const { return diskFull_; }
    // When nothing is pending: gives the tail of a busy worker's run (at least `minimum`
    // segments that no byte has reached) to a free worker, to be fetched from `source` at `url`;
    // false when no tail was worth it.
    bool moveATailToAFreeWorker(size_t minimum, int source = 0, std::string url = std::string());
    // The busy workers' requests per source (`sources` entries).
    std::vector<int> requestsPerSource(int sources) const;
    // Signalled after every write that moved a segment's position.
    platform::AutoResetEvent& moreWritten() { return moreWritten_; }
    // When the last such write happened (steady clock ticks; 0: none yet).
    int64_t lastWriteAt() const { return lastWriteAt_; }
    // The longest wait for a first byte among the last requests of the busy workers and the
    // worker that takes the next task, in seconds.
    double slowestFirstByteSeconds() const;
    // Stops and joins every worker, then closes the package file.
    void closePackageFile();

private:
    std::string localPath_;
    std::string warmUpUrl_;
    MirrorSet* mirrors_ = nullptr;
    long sharedConnections_ = 0;
    // Used by every worker's HTTP tool; the destructor's closePackageFile destroys the workers
    // before it.
    CurlShare curlShare_;
    std::unique_ptr<platform::RandomAccessFile> packageFile_;
    SegmentRefusal refusal_;
    DiskFullReport diskFull_;
    platform::AutoResetEvent moreWritten_;
    std::atomic<int64_t> lastWriteAt_{0};
    RepeatedLogLines segmentLog_;
};
