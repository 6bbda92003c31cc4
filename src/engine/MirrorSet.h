// The addresses one package is fetched from at the same time: the plan's own address (source 0)
// and mirrors that serve the same file. A mirror joins only after a check shows the package's
// length and the package's first bytes; until then, and when its check differs, no segment is
// asked of it. A source that keeps failing, refuses for good, or is much slower per connection
// than another gets no more requests, as long as another source can serve; the last one left
// is never dropped (its failures are retried as always).
//
// The check request runs on a worker's thread, the bytes of each source are counted by the
// workers that write them, and everything else is the scheduler's; all of it is thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CLibcurlTool;

class MirrorSet {
public:
    // How many bytes from the package's start a mirror's check compares.
    static constexpr int64_t kCheckBytes = 64 * 1024;
    // Consecutive failed requests after which a source is dropped.
    static constexpr int kFailuresToDrop = 2;
    // A source whose connections bring in less than this share of the best source's is much
    // slower; rates are compared once both were measured for kRateSeconds of connection time.
    static constexpr double kSlowShare = 0.25;
    static constexpr double kRateSeconds = 1.0;

    enum class State {
        Unchecked,  // a mirror whose check has not answered yet
        Fetched,    // its check answered; the scheduler compares it with the package
        Usable,
        Rejected,  // another length or other first bytes, or no check answer: never used
        Dropped,   // failed, refused or much slower: no more requests in this download
    };

    // Source 0 is the plan's address; `mirrors` are sources 1, 2, ... as the caller named them.
    explicit MirrorSet(std::vector<std::string> mirrors);

    // Sources, the plan's address included.
    int size() const { return static_cast<int>(urls_.size()); }
    // The address a source was named by (source 0: empty until setPlanUrl).
    std::string url(int source) const;
    void setPlanUrl(const std::string& url);
    // The address a request to `source` goes to: the plan's resolved address for source 0, the
    // mirror's address after the redirects of its check for the others.
    std::string requestUrl(int source, const std::string& planAddress) const;
    State state(int source) const;
    bool usable(int source) const { return state(source) == State::Usable; }
    int usableCount() const;
    // Mirrors whose check is not judged yet.
    int uncheckedCount() const;

    // The check of mirror `source` (on a worker's thread): asks for the first kCheckBytes and
    // keeps what the answer shows (its bytes, the length its Content-Range names, its final
    // address). A failed request rejects the mirror. `giveUp` (asked while it waits, after
    // tool.wakeUp()) ends it early.
    void fetchCheck(int source, CLibcurlTool& tool, std::function<bool()> giveUp);
    // What fetchCheck keeps from an answer, for tests without a server.
    void recordCheckForTesting(int source, std::string bytes, int64_t length, std::string url);
    // The scheduler compares every fetched check with the package: `length`, and its first
    // bytes as `packageStart(count)` reads them (nullopt while they are not on disk yet).
    // Returns the sources that became usable.
    std::vector<int> judgeChecks(
        int64_t length, const std::function<std::optional<std::string>(size_t)>& packageStart);

    // The source for the next request: the usable one with the fewest of `inFlight` requests,
    // the lowest on a tie, with fewer than `perSource` in flight; -1 when none has room.
    int choose(const std::vector<int>& inFlight, int perSource) const;

    // `bytes` of the package were written from `source` (any thread).
    void noteBytes(int source, int64_t bytes);
    int64_t bytesFrom(int source) const;
    // The source that has written the most bytes in this download (0 when none wrote any).
    int servedMost() const;

    // A request to `source` ended: `failed` when it left segments incomplete, `finalRefusal` when
    // its answer will not change on a retry. Returns true when the source was dropped for it.
    bool noteRequestEnd(int source, bool failed, bool finalRefusal);
    // The scheduler's pass: `inFlight` requests per source for the `seconds` since the last
    // pass. Returns the sources dropped as much slower.
    std::vector<int> judgeRates(const std::vector<int>& inFlight, double seconds);

private:
    struct Source {
        State state = State::Unchecked;
        std::string requestUrl;
        std::string checkBytes;
        int64_t checkLength = -1;
        int failures = 0;  // consecutive
        double connectionSeconds = 0;
        int64_t bytesAtRateStart = -1;
    };
    // Drops `source` unless it is the last usable one; under lock_.
    bool dropLocked(int source, const char* why);

    std::vector<std::string> urls_;
    mutable std::mutex lock_;
    std::vector<Source> sources_;
    std::unique_ptr<std::atomic<int64_t>[]> bytes_;
};
