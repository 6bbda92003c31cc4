// The MD5 of a package computed while it downloads, so that its check costs nothing after the
// last byte. A thread of its own reads back (from the page cache) the part of the package file
// that is written without a gap from its start, as far as it reaches, and waits for more;
// segments that land out of order are read once the gap before them closes, and a resumed
// package's bytes on disk are read the same way, in the background. The result equals a fresh
// read of the file: a byte counts as written only after its write returned, and no written byte
// is written again.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/AutoResetEvent.h"
#include "platform/RandomAccessFile.h"

class PrefixDigest {
public:
    // `writtenPrefix` tells how far `file` is written without a gap from its start (taking the
    // locks it needs); `moreWritten` is signalled after writes. Both outlive this object.
    PrefixDigest(const platform::RandomAccessFile& file, int64_t length,
                 std::function<int64_t()> writtenPrefix, platform::AutoResetEvent& moreWritten);
    // Stops the thread.
    ~PrefixDigest();
    PrefixDigest(const PrefixDigest&) = delete;
    PrefixDigest& operator=(const PrefixDigest&) = delete;

    // Waits until the whole file is digested; the MD5 in lower-case hex, or empty when a read
    // failed (the file then has to be read afresh) or stop() came first.
    std::string waitForDigest();
    // Ends the work (a download that did not finish); idempotent.
    void stop();
    // Bytes digested so far.
    int64_t digested() const { return digested_; }
    // When the digest was complete (the clock's epoch before).
    std::chrono::steady_clock::time_point doneAt() const;

private:
    void work();

    const platform::RandomAccessFile& file_;
    const int64_t length_;
    std::function<int64_t()> writtenPrefix_;
    platform::AutoResetEvent& moreWritten_;
    std::atomic<bool> stopping_{false};
    std::atomic<int64_t> digested_{0};

    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool finished_ = false;
    std::string digest_;
    std::chrono::steady_clock::time_point doneAt_{};
    std::thread thread_;
};
