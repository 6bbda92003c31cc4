// One segment of a package download: bytes StartPos..EndPos of the remote file, written at the
// same offsets into the local package file. For the last segment EndPos is the package length
// itself (one past its last byte), so the ranged request reaches past the end and the server
// answers with the real last byte.
//
// DownloadedPos is the next byte to write. In memory an inner segment is complete only when its
// byte at EndPos is on disk (DownloadedPos = EndPos + 1); the resume file keeps its own form, in
// which DownloadedPos = EndPos marks a complete segment (see storedDownloadedPos).
// DownloadedPos is changed only under the pool's lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "src/engine/CTask.h"

class CDownloadTask : public CTask {
public:
    std::string RemotePath;
    std::string LocalPath;
    // Edge and cache status seen by the length probe when the plan was made (not stored).
    std::string planCdnText;
    // Edge/status seen while fetching this segment when it differed from the plan (not stored).
    std::string segmentCdnText;
    int64_t StartPos = 0;
    int64_t EndPos = 0;
    int64_t DownloadedPos = 0;
    int64_t ContentLength = 0;
    // Failed fetch attempts in this run; the worker adds, the scheduler sums.
    std::atomic<int32_t> RequestTimes{0};
    // HTTP status of the last answer to a request for this segment (0: none arrived); the
    // worker writes it, the scheduler reads it after the run.
    std::atomic<int> lastResponseStatus{0};
    // A failed segment is not asked for again before this time (the scheduler's back-off).
    std::chrono::steady_clock::time_point retryAt{};

    bool isLastSegment() const { return EndPos >= ContentLength; }
    // One past the last byte of the package that this segment holds.
    int64_t dataEnd() const { return isLastSegment() ? ContentLength : EndPos + 1; }
    bool isComplete() const { return DownloadedPos >= dataEnd(); }

    // DownloadedPos as the resume file writes it: EndPos exactly when complete; an inner segment
    // that misses only its last byte is written one byte earlier so it is not taken for complete.
    int64_t storedDownloadedPos() const;
    // Sets DownloadedPos from its resume-file form.
    void setStoredDownloadedPos(int64_t stored);
    // This segment's share of the progress count: DownloadedPos - StartPos + 1 in the resume
    // file's terms (a complete plan sums to ContentLength + 1, an untouched segment counts 1).
    int64_t countedBytes() const { return storedDownloadedPos() - StartPos + 1; }
};
