// A download worker: fetches the rest of its current segment with a ranged request of its own
// HTTP tool and writes the body at the segment's offsets into the package file that all workers
// of the pool share. Every write and every change of a segment's DownloadedPos happens under
// the pool's lock.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/RandomAccessFile.h"
#include "src/CDownloadTask.h"
#include "src/CLibcurlTool.h"
#include "src/CThread.h"

class CDownloadThread : public CThread {
public:
    CDownloadThread(platform::NamedMutex* poolLock, platform::AutoResetEvent* finishedSignal,
                    platform::RandomAccessFile* packageFile);
    ~CDownloadThread() override;

    CDownloadTask* currentDownloadTask() const {
        return static_cast<CDownloadTask*>(currentTask());
    }

    // Writes a piece of the response body at the current segment's write position, never past
    // the segment's last byte; returns how many bytes were written.
    size_t writeSegmentData(const char* data, size_t bytes);

protected:
    // Marks the current task done when it already is; otherwise requests the rest of it and
    // marks it done or failed (one more RequestTimes). Returns 1.
    int run() override;
    // The ranged request for the rest of `task`; returns a libcurl result code (0 is success).
    virtual int requestSegment(CDownloadTask& task);

private:
    platform::RandomAccessFile* packageFile_;
    std::unique_ptr<CLibcurlTool> curl_;
};

// Write callback of segment requests (libcurl's signature; `thread` is the CDownloadThread).
size_t downloadFunc(void* data, size_t size, size_t count, void* thread);
