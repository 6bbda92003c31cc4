/*
 * Spreads the requests for one package over several addresses and keeps a state for each under one
 * mutex. fetchCheck downloads a mirror's start and leaves it Fetched or Rejected; judgeChecks
 * later compares it with the package and makes it Usable, and only then can choose hand it out.
 * noteRequestEnd and judgeRates drop sources through dropLocked, which spares the last usable one.
 * The byte counters are atomics outside the mutex, so noteBytes does not wait for it.
 */
#include "src/engine/MirrorSet.h"

#include <algorithm>

#include "platform/Log.h"
#include "src/engine/CLibcurlTool.h"
#include "src/engine/ResponseHeaders.h"

namespace {

// Collects the answer to a mirror's check: its first bytes and the length it names.
class CheckSink : public SegmentSink {
public:
    CheckSink(size_t wanted, std::function<bool()> giveUp)
        : wanted_(wanted), giveUp_(std::move(giveUp)) {}
    bool abandoned() const override { return giveUp_ && giveUp_(); }
    // Accepts only bytes that continue what is held, and no more than wanted_ in total. With 65536
    // wanted and 60000 held, a piece of 16384 is cut to 5536, and later calls return 0.
    size_t writeAt(int64_t offset, const char* data, size_t bytes) override {
        if (offset != static_cast<int64_t>(bytes_.size()) || bytes_.size() >= wanted_) {
            return 0;
        }
        const size_t taken = std::min(bytes, wanted_ - bytes_.size());
        bytes_.append(data, taken);
        return taken;
    }
    void finishRequest() override {}
    bool endedTheRequest() const override { return bytes_.size() >= wanted_; }
    // Returns true for every line, so no header ends the request. Without a readable Content-Range
    // length_ stays -1, and fetchCheck rejects the mirror.
    bool acceptHeader(std::string_view line) override {
        if (const auto value = ResponseHeaders::Value(line, "Content-Range")) {
            if (const auto range = ResponseHeaders::ParseContentRange(*value)) {
                length_ = range->total;
            }
        }
        return true;
    }
    void logSegmentLine(const std::string& line) override { BL_LOG << line; }
    int segmentId() const override { return 0; }

    const std::string& bytes() const { return bytes_; }
    int64_t length() const { return length_; }

private:
    size_t wanted_;
    std::function<bool()> giveUp_;
    std::string bytes_;
    int64_t length_ = -1;
};

}  // namespace

// The three containers share one index: two mirrors give three entries. Their sizes do not change
// afterwards, so size() needs no lock.
MirrorSet::MirrorSet(std::vector<std::string> mirrors)
    : sources_(mirrors.size() + 1),
      bytes_(std::make_unique<std::atomic<int64_t>[]>(mirrors.size() + 1)) {
    urls_.push_back(std::string());
    for (std::string& mirror : mirrors) {
        urls_.push_back(std::move(mirror));
    }
    // The mirrors are measured against the package, so the plan's address needs no check and can
    // serve at once.
    sources_[0].state = State::Usable;
    for (int i = 0; i < size(); ++i) {
        bytes_[i] = 0;
    }
}

std::string MirrorSet::url(int source) const {
    std::lock_guard<std::mutex> guard(lock_);
    return source >= 0 && source < size() ? urls_[source] : std::string();
}

void MirrorSet::setPlanUrl(const std::string& url) {
    std::lock_guard<std::mutex> guard(lock_);
    urls_[0] = url;
}

std::string MirrorSet::requestUrl(int source, const std::string& planAddress) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (source <= 0 || source >= size() || sources_[source].requestUrl.empty()) {
        return planAddress;
    }
    return sources_[source].requestUrl;
}

MirrorSet::State MirrorSet::state(int source) const {
    std::lock_guard<std::mutex> guard(lock_);
    return source >= 0 && source < size() ? sources_[source].state : State::Rejected;
}

int MirrorSet::usableCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(std::count_if(sources_.begin(), sources_.end(), [](const Source& s) {
        return s.state == State::Usable;
    }));
}

int MirrorSet::uncheckedCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(std::count_if(sources_.begin(), sources_.end(), [](const Source& s) {
        return s.state == State::Unchecked || s.state == State::Fetched;
    }));
}

// The request runs without lock_, so other threads can use the set meanwhile; the lock is held
// again only to store the answer. `source` indexes sources_ directly and must be in range.
void MirrorSet::fetchCheck(int source, CLibcurlTool& tool, std::function<bool()> giveUp) {
    const std::string address = url(source);
    CheckSink sink(static_cast<size_t>(kCheckBytes), std::move(giveUp));
    // The package's length is not known yet: a check accepts any total and judges it later.
    const int code = tool.httpDownloadContent(address, 0, kCheckBytes - 1, 0, &sink);
    // Code 23 is libcurl's write error, which a sink causes by refusing bytes past its limit; with
    // all the wanted bytes held, that still counts as a full answer.
    const bool complete = code == 0 || (code == 23 && sink.endedTheRequest());
    std::lock_guard<std::mutex> guard(lock_);
    Source& mirror = sources_[source];
    if (mirror.state != State::Unchecked) {
        return;
    }
    // A package shorter than the check's range answers with all it has.
    if (!complete || sink.length() <= 0 ||
        static_cast<int64_t>(sink.bytes().size()) != std::min(sink.length(), kCheckBytes)) {
        // A wrong byte count also ends here: a package of 10000 bytes must yield 10000, one of 5
        // MiB must yield 65536.
        mirror.state = State::Rejected;
        BL_LOG << " Mirror " << source << " not used: its check failed (" << code << ")";
        return;
    }
    mirror.checkBytes = sink.bytes();
    mirror.checkLength = sink.length();
    mirror.requestUrl = tool.lastEffectiveUrl().empty() ? address : tool.lastEffectiveUrl();
    mirror.state = State::Fetched;
}

void MirrorSet::recordCheckForTesting(int source, std::string bytes, int64_t length,
                                      std::string url) {
    std::lock_guard<std::mutex> guard(lock_);
    Source& mirror = sources_[source];
    mirror.checkBytes = std::move(bytes);
    mirror.checkLength = length;
    mirror.requestUrl = std::move(url);
    mirror.state = State::Fetched;
}

// The length is compared first, as that needs no disk read; the package's start is then read at
// most once for all mirrors. packageStart runs with lock_ held, so it must not call a method here
// that locks: the mutex is not recursive.
std::vector<int> MirrorSet::judgeChecks(
    int64_t length, const std::function<std::optional<std::string>(size_t)>& packageStart) {
    std::vector<int> joined;
    const size_t count = static_cast<size_t>(std::min(length, kCheckBytes));
    std::optional<std::string> start;
    bool startRead = false;
    std::lock_guard<std::mutex> guard(lock_);
    for (int i = 1; i < size(); ++i) {
        Source& mirror = sources_[i];
        if (mirror.state != State::Fetched) {
            continue;
        }
        if (mirror.checkLength != length) {
            mirror.state = State::Rejected;
            BL_LOG << " Mirror " << i << " not used: length " << mirror.checkLength
                   << " != " << length;
            continue;
        }
        if (!startRead) {
            start = packageStart(count);
            startRead = true;
        }
        if (!start) {
            continue;  // the package's first bytes are not on disk yet
        }
        if (*start != mirror.checkBytes) {
            mirror.state = State::Rejected;
            BL_LOG << " Mirror " << i << " not used: its first bytes differ";
            continue;
        }
        mirror.state = State::Usable;
        mirror.checkBytes.clear();
        joined.push_back(i);
        BL_LOG << " Mirror " << i << " joins: " << urls_[i];
    }
    return joined;
}

// A source missing from inFlight counts as idle. With perSource 4 and three usable sources, {3, 1,
// 1} gives 1, since the strict comparison keeps the first of equals, and {4, 4, 4} gives -1.
int MirrorSet::choose(const std::vector<int>& inFlight, int perSource) const {
    std::lock_guard<std::mutex> guard(lock_);
    int best = -1;
    int bestBusy = 0;
    for (int i = 0; i < size(); ++i) {
        const int busy = i < static_cast<int>(inFlight.size()) ? inFlight[i] : 0;
        if (sources_[i].state != State::Usable || busy >= perSource) {
            continue;
        }
        if (best < 0 || busy < bestBusy) {
            best = i;
            bestBusy = busy;
        }
    }
    return best;
}

void MirrorSet::noteBytes(int source, int64_t bytes) {
    if (source >= 0 && source < size()) {
        bytes_[source] += bytes;
    }
}

int64_t MirrorSet::bytesFrom(int source) const {
    return source >= 0 && source < size() ? bytes_[source].load() : 0;
}

int MirrorSet::servedMost() const {
    int most = 0;
    for (int i = 1; i < size(); ++i) {
        if (bytes_[i] > bytes_[most]) {
            most = i;
        }
    }
    return most;
}

// The count includes `source` itself, so below 2 means it is the last one. It is taken here and
// not through usableCount(), which would lock the held mutex again.
bool MirrorSet::dropLocked(int source, const char* why) {
    const int usable =
        static_cast<int>(std::count_if(sources_.begin(), sources_.end(),
                                       [](const Source& s) { return s.state == State::Usable; }));
    if (sources_[source].state != State::Usable || usable < 2) {
        return false;
    }
    sources_[source].state = State::Dropped;
    BL_LOG << " Source " << source << " dropped: " << why;
    return true;
}

// One success clears the count: fail, success, fail, fail drops the source on the fourth call. A
// last usable source goes on counting, so after two failures in a row the next one drops it as
// soon as another source is usable.
bool MirrorSet::noteRequestEnd(int source, bool failed, bool finalRefusal) {
    if (source < 0 || source >= size()) {
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    Source& s = sources_[source];
    if (!failed) {
        s.failures = 0;
        return false;
    }
    ++s.failures;
    if (finalRefusal) {
        return dropLocked(source, "refused for good");
    }
    return s.failures >= kFailuresToDrop && dropLocked(source, "failed again");
}

std::vector<int> MirrorSet::judgeRates(const std::vector<int>& inFlight, double seconds) {
    std::vector<int> dropped;
    std::lock_guard<std::mutex> guard(lock_);
    double best = 0;
    std::vector<double> rates(sources_.size(), -1);
    for (int i = 0; i < size(); ++i) {
        Source& s = sources_[i];
        if (s.state != State::Usable) {
            continue;
        }
        if (s.bytesAtRateStart < 0) {
            s.bytesAtRateStart = bytes_[i];
        }
        s.connectionSeconds += (i < static_cast<int>(inFlight.size()) ? inFlight[i] : 0) * seconds;
        if (s.connectionSeconds >= kRateSeconds) {
            rates[i] = (bytes_[i] - s.bytesAtRateStart) / s.connectionSeconds;
            best = std::max(best, rates[i]);
        }
    }
    for (int i = 0; i < size(); ++i) {
        // The best source cannot meet this test, so a lone measured source stays.
        if (rates[i] >= 0 && rates[i] < best * kSlowShare && dropLocked(i, "much slower")) {
            dropped.push_back(i);
        }
    }
    return dropped;
}
