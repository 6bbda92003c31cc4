/*
 * Streams a file or any other byte source as an HTTP answer while acting out a FaultPlan.
 * ServeFile wraps an open file in a Reader and hands it to Serve, which settles headers, status
 * and byte range before any body is sent. The body follows later: the server calls WriteBody again
 * and again with a shared BodyState, and each call sends one piece, waits first if a fault asks
 * for it, or returns false to break the connection. Rates and deaths that span several requests
 * are kept in the shared LinkModel.
 */
#include "tools/bl-sim/FileResponder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <memory>
#include <vector>

#include "tools/bl-sim/LinkModel.h"

namespace blsim {
namespace {

// Upper bound of one piece and the size of the read buffer; the faults below may only shrink a
// piece, never enlarge it.
constexpr size_t kChunk = 64 * 1024;

// Sole owner of a descriptor. Copying is deleted because two owners would close the same number
// twice.
struct FileHandle {
    explicit FileHandle(int descriptor) : fd(descriptor) {}
    ~FileHandle() {
        if (fd >= 0)
            close(fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int fd;
};

bool ParseOffset(std::string_view text, long long& out) {
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && ptr == text.data() + text.size() && !text.empty() && out >= 0;
}

// None leads to a 200 with the whole body, Satisfiable to a 206, Unsatisfiable to a 416.
// ParseRange sets first and last for Satisfiable alone.
enum class RangeResult { None, Satisfiable, Unsatisfiable };

// One "bytes=a-b", "bytes=a-" or "bytes=-n"; of several ranges the first one counts.
RangeResult ParseRange(const std::string& header, long long size, long long& first,
                       long long& last) {
    if (header.empty())
        return RangeResult::None;
    std::string_view text = header;
    if (text.rfind("bytes=", 0) != 0)
        return RangeResult::None;
    text.remove_prefix(6);
    text = text.substr(0, text.find(','));
    size_t dash = text.find('-');
    if (dash == std::string_view::npos)
        return RangeResult::None;
    std::string_view a = text.substr(0, dash);
    std::string_view b = text.substr(dash + 1);
    long long x = 0;
    long long y = 0;
    // Suffix form, counted from the end: with size 1000, "bytes=-200" gives 800 to 999, and
    // "bytes=-5000" is cut to 0 to 999.
    if (a.empty()) {
        if (!ParseOffset(b, y) || y == 0 || size == 0)
            return RangeResult::Unsatisfiable;
        first = std::max(0LL, size - y);
        last = size - 1;
        return RangeResult::Satisfiable;
    }
    if (!ParseOffset(a, x))
        return RangeResult::None;
    // Tested before the end is looked at, so "bytes=2000-5" on 1000 bytes is a 416, while
    // "bytes=20-5" is ignored as malformed. On an empty source any start lands here.
    if (x >= size)
        return RangeResult::Unsatisfiable;
    if (b.empty()) {
        y = size - 1;
    } else if (!ParseOffset(b, y) || y < x) {
        return RangeResult::None;
    }
    first = x;
    last = std::min(y, size - 1);
    return RangeResult::Satisfiable;
}

// What the body needs after Serve has returned. The plan is a copy for that reason; stop is only
// borrowed and must outlive the transfer.
struct BodyState {
    FileResponder::Reader reader;
    long long start = 0;
    FaultPlan plan;
    StopSignal* stop = nullptr;
    std::string connection;
    bool stalled = false;
    std::chrono::steady_clock::time_point began;
    std::vector<char> buffer = std::vector<char>(kChunk);
};

// Produces the body piece by piece; returning false makes the server close the connection,
// which is how a dropped connection is played.
bool WriteBody(BodyState& state, size_t offset, size_t length, httplib::DataSink& sink) {
    const FaultPlan& plan = state.plan;
    // Fault positions count from the start of this body, not of the file: for a range from byte
    // 1000, drop=10 breaks off after file byte 1009.
    auto at = static_cast<long long>(offset);
    size_t chunk = std::min(length, kChunk);
    // The last piece is trimmed so the cut falls exactly on N. With drop=100000 and full reads,
    // pieces of 65536 and 34464 bytes go out and the third call closes.
    if (plan.dropAfter >= 0) {
        if (at >= plan.dropAfter)
            return false;
        chunk = std::min<size_t>(chunk, static_cast<size_t>(plan.dropAfter - at));
    }
    // Until the stall is due, pieces are shortened to end at stall_at; the flag then keeps the
    // pause from repeating on later calls.
    if (plan.stallMs > 0 && !state.stalled) {
        if (at >= plan.stallAt) {
            state.stalled = true;
            if (!state.stop->sleepFor(std::chrono::milliseconds(plan.stallMs)))
                return false;
        } else {
            chunk = std::min<size_t>(chunk, static_cast<size_t>(plan.stallAt - at));
        }
    }
    if (plan.rate > 0) {
        // Paced against the start of this body: a slow link, not a burst and a pause.
        chunk = std::min<size_t>(chunk, static_cast<size_t>(std::max(1LL, plan.rate / 20)));
        // With rate=100000 a piece is at most 5000 bytes, and the one at offset 50000 is due 500
        // ms after the start. Time lost in a stall counts too, so later pieces go out without
        // waiting until the schedule is caught up.
        auto due = state.began + std::chrono::microseconds(at * 1000000 / plan.rate);
        auto now = std::chrono::steady_clock::now();
        if (due > now &&
            !state.stop->sleepFor(std::chrono::ceil<std::chrono::milliseconds>(due - now))) {
            return false;
        }
    }
    if (plan.connRate > 0) {
        chunk = std::min<size_t>(chunk, static_cast<size_t>(std::max(1LL, plan.connRate / 50)));
        if (!LinkModel::Shared().pace(state.connection, static_cast<long long>(chunk),
                                      plan.connRate, *state.stop)) {
            return false;
        }
    }
    // Without a link name the plan's key serves as one, so only requests with the same path and
    // faults share the link.
    const std::string link = plan.link.empty() ? plan.key : plan.link;
    if (plan.linkRate > 0) {
        chunk = std::min<size_t>(chunk, static_cast<size_t>(std::max(1LL, plan.linkRate / 100)));
        if (!LinkModel::Shared().paceLink(link, static_cast<long long>(chunk), plan.linkRate,
                                          *state.stop)) {
            return false;
        }
    }
    // Checked after the waits, since the simulator may stop or the link die meanwhile. Unlike
    // drop, die_after does not trim the piece.
    if (state.stop->stopped() || LinkModel::Shared().dead(link, plan.dieAfter))
        return false;  // a dead server's connections break off
    long long got = state.reader(state.buffer.data(), chunk, state.start + at);
    if (got <= 0)
        return false;  // the source shrank or failed: cut the answer short
    LinkModel::Shared().noteSent(link, got);
    return sink.write(state.buffer.data(), static_cast<size_t>(got));
}

}  // namespace

void FileResponder::ServeFile(SimContext& context, const httplib::Request& request,
                              httplib::Response& response, const std::string& path,
                              const FaultPlan& plan, const std::string& contentType) {
    // Shared because the Reader is a copyable std::function and FileHandle cannot be copied; the
    // file closes when the last copy of the Reader goes. A missing file gives 404 before any fault
    // is considered.
    auto file = std::make_shared<FileHandle>(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (file->fd < 0 || fstat(file->fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        response.status = 404;
        response.set_content("not found\n", "text/plain");
        return;
    }
    // pread takes its own offset, so no file position has to be kept between pieces. A read
    // interrupted by a signal is repeated; other errors return -1, which ends the body.
    Reader reader = [file](char* buffer, size_t size, long long offset) -> long long {
        for (;;) {
            ssize_t got = pread(file->fd, buffer, size, static_cast<off_t>(offset));
            if (got >= 0 || errno != EINTR)
                return got;
        }
    };
    Serve(context, request, response, static_cast<long long>(info.st_size), std::move(reader), plan,
          contentType);
}

void FileResponder::Serve(SimContext& context, const httplib::Request& request,
                          httplib::Response& response, long long size, Reader reader,
                          const FaultPlan& plan, const std::string& contentType) {
    // Comes first so that simulated statuses and the 416 carry these headers as well.
    plan.addHeaders(response);
    const int status =
        request.method == "HEAD" && plan.headStatus != 0 ? plan.headStatus : plan.status;
    if (status != 0) {
        response.status = status;
        response.set_content("simulated status " + std::to_string(status) + "\n", "text/plain");
        return;
    }
    response.set_header(plan.headerName("Accept-Ranges"), "bytes");
    long long first = 0;
    long long last = size - 1;
    RangeResult range = plan.ignoreRange
                            ? RangeResult::None
                            : ParseRange(request.get_header_value("Range"), size, first, last);
    if (range == RangeResult::Unsatisfiable) {
        response.status = 416;
        response.set_header("Content-Range", "bytes */" + std::to_string(size));
        response.set_content("range not satisfiable\n", "text/plain");
        return;
    }
    // Alters only the total announced in Content-Range; the range check and the bytes sent still
    // use the real size.
    long long total = plan.total >= 0 ? plan.total : size;
    // With size 1000 and shift=50, a request for 100-199 gets 150-249, and 900-999 gets the
    // shorter 950-999 because both ends stop at the last byte.
    if (range == RangeResult::Satisfiable && plan.shift > 0) {
        // Another range than the one asked for, described honestly.
        first = std::min(first + plan.shift, size - 1);
        last = std::min(last + plan.shift, size - 1);
    }
    if (range == RangeResult::Satisfiable) {
        response.status = 206;
        response.set_header(plan.headerName("Content-Range"), "bytes " + std::to_string(first) +
                                                                  "-" + std::to_string(last) + "/" +
                                                                  std::to_string(total));
    } else {
        response.status = 200;
        first = 0;
    }
    long long length = size == 0 ? 0 : last - first + 1;
    if (length == 0) {
        response.set_content("", contentType);
        return;
    }
    // The provider runs after this function has returned, so it holds the state by shared pointer.
    // The full length is announced up front, which lets a client notice a body that breaks off
    // early.
    auto state = std::make_shared<BodyState>();
    state->reader = std::move(reader);
    state->start = first;
    state->plan = plan;
    state->stop = context.stop;
    state->connection = LinkModel::ConnectionKey(request);
    state->began = std::chrono::steady_clock::now();
    response.set_content_provider(
        static_cast<size_t>(length), contentType.c_str(),
        [state](size_t offset, size_t remaining, httplib::DataSink& sink) {
            return WriteBody(*state, offset, remaining, sink);
        });
}

}  // namespace blsim
