// What a ranged request of the HTTP tool delivers, and to whom: the body bytes at their offsets in
// the remote file, and every header line of every response. The tool knows its caller only
// through this table; the download worker implements it (the package file and its segments).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class SegmentSink {
public:
    virtual ~SegmentSink() = default;

    // `bytes` of the body that start at byte `offset` of the remote file; returns how many were
    // taken (fewer ends the transfer with error 23). The sink may hold taken bytes back to write
    // them together with the next ones.
    virtual size_t writeAt(int64_t offset, const char* data, size_t bytes) = 0;
    // The transfer is over, whatever its outcome: bytes still held back are written now.
    virtual void finishRequest() = 0;
    // True when the sink ended the running request on purpose: it took every byte it wanted
    // and refused the rest (it went to another worker, or the request had lasted long enough).
    // The transfer's error 23 is then the request's planned end, not a failure.
    virtual bool endedTheRequest() const = 0;
    // One header line (its line end included); false refuses the response and ends the transfer
    // before a byte of its body is written.
    virtual bool acceptHeader(std::string_view line) = 0;
    // A line of the log of segment requests.
    virtual void logSegmentLine(const std::string& line) = 0;
    // The id that the request's log line names (its first segment's).
    virtual int segmentId() const = 0;
    // True when the sink no longer wants the running request (another request took its bytes
    // over): the transfer ends at once, even while it waits for data. Asked from the transfer's
    // own thread; another thread that sets it wakes the transfer (CLibcurlTool::wakeUp).
    virtual bool abandoned() const { return false; }
};
