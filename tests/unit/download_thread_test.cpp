// ctest-labels: tsan
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src/engine/CDownloadThread.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int64_t kMiB = 1048576;

// A worker whose "server" is a function that feeds the write callback and returns a result code.
class ScriptedWorker : public CDownloadThread {
public:
    using Server = std::function<int(CDownloadTask&, CDownloadThread*)>;
    ScriptedWorker(platform::NamedMutex* lock, platform::RandomAccessFile* file)
        : CDownloadThread(lock, nullptr, file) {}
    ~ScriptedWorker() override { shutdown(); }
    void runOnce(CDownloadTask& task, Server server, std::vector<CDownloadTask*> following = {}) {
        server_ = std::move(server);
        requests_ = 0;
        lastAsked_ = -1;
        setFollowingTasks(std::move(following));
        doTaskInline(task);
    }
    int requests() const { return requests_; }
    int64_t lastAsked() const { return lastAsked_; }

private:
    void doTaskInline(CDownloadTask& task) {
        doTask(&task);  // the thread is not started: run on the test's thread instead
        run();
    }
    int requestSegment(CDownloadTask& task, int64_t last) override {
        ++requests_;
        lastAsked_ = last;
        const int code = server_(task, this);
        finishRequest();  // as the HTTP tool does after every transfer
        return code;
    }
    Server server_;
    int requests_ = 0;
    int64_t lastAsked_ = -1;
};

// Sends bytes [from, from + count) of `content` to the worker's sink in 16 KiB pieces, as the
// HTTP tool does; returns 23 when the sink took fewer bytes than offered, else `endCode`.
int Send(const std::string& content, int64_t from, int64_t count, CDownloadThread* worker,
         int endCode = 0) {
    for (int64_t sent = 0; sent < count;) {
        const size_t piece = static_cast<size_t>(std::min<int64_t>(16384, count - sent));
        std::string chunk = content.substr(from + sent, piece);
        if (worker->writeAt(from + sent, chunk.data(), chunk.size()) != chunk.size()) {
            return 23;
        }
        sent += piece;
    }
    return endCode;
}

struct Fixture {
    bltest::TempDir dir;
    platform::NamedMutex lock{"mutex_for_downloadthread"};
    std::unique_ptr<platform::RandomAccessFile> file =
        platform::RandomAccessFile::OpenOrCreate(dir.file("package.bin"));
    std::string content;

    explicit Fixture(int64_t length) {
        content.resize(static_cast<size_t>(length));
        for (size_t i = 0; i < content.size(); ++i) {
            content[i] = static_cast<char>(i * 31 + 7);
        }
    }
    static void Plan(CDownloadTask& task, int64_t start, int64_t end, int64_t length) {
        task.id = static_cast<int32_t>(start / kMiB + 1);
        task.StartPos = start;
        task.EndPos = end;
        task.DownloadedPos = start;
        task.ContentLength = length;
    }
    // The plan of a package of `length` bytes: 1 MiB segments, the last reaching one byte past
    // the end.
    static std::vector<std::unique_ptr<CDownloadTask>> Segments(int64_t length) {
        std::vector<std::unique_ptr<CDownloadTask>> plan;
        for (int64_t start = 0; start < length; start += kMiB) {
            plan.push_back(std::make_unique<CDownloadTask>());
            Plan(*plan.back(), start, std::min(start + kMiB - 1, length), length);
        }
        return plan;
    }
    // The segments after the first: what a run of the whole plan fetches with it.
    static std::vector<CDownloadTask*> Following(
        const std::vector<std::unique_ptr<CDownloadTask>>& plan) {
        std::vector<CDownloadTask*> following;
        for (size_t i = 1; i < plan.size(); ++i) {
            following.push_back(plan[i].get());
        }
        return following;
    }
    std::string onDisk(int64_t from, int64_t count) const {
        return bltest::ReadFile(dir.file("package.bin")).substr(from, count);
    }
};

TEST(DownloadThreadTest, FailedSegmentBacksOffAndAFinalRefusalIsReported) {
    Fixture fixture(3 * kMiB);
    ScriptedWorker worker(&fixture.lock, fixture.file.get());
    SegmentRefusal refusal;
    worker.setRefusalReport(&refusal);
    struct Case {
        int status;
        bool final;
    };
    // Statuses that may change on a retry are retried; other 4xx ones end the download.
    const Case cases[] = {{0, false},  {500, false}, {503, false}, {408, false}, {429, false},
                          {403, true}, {404, true},  {416, true},  {400, true}};
    for (const Case& c : cases) {
        refusal.taskId = 0;
        refusal.status = 0;
        CDownloadTask task;
        Fixture::Plan(task, kMiB, 2 * kMiB - 1, 3 * kMiB);
        for (int failures = 1; failures <= 3; ++failures) {
            const auto before = std::chrono::steady_clock::now();
            worker.runOnce(task, [&](CDownloadTask& t, CDownloadThread*) {
                t.lastResponseStatus = c.status;
                return 23;
            });
            EXPECT_EQ(task.status, TASK_FAILED);
            EXPECT_EQ(task.RequestTimes, failures);
            EXPECT_GE(task.retryAt,
                      before + std::chrono::milliseconds(CDownloadThread::RetryDelayMs(failures)))
                << c.status;
        }
        EXPECT_EQ(refusal.status, c.final ? c.status : 0) << c.status;
        EXPECT_EQ(refusal.taskId, c.final ? 2 : 0) << c.status;
    }
    // Growing pauses with a cap.
    const std::pair<int, long long> delays[] = {{1, 100},  {2, 200},  {3, 400},
                                                {6, 3200}, {7, 5000}, {1000, 5000}};
    for (const auto& [failures, delay] : delays) {
        EXPECT_EQ(CDownloadThread::RetryDelayMs(failures), delay) << failures;
    }
}

TEST(DownloadThreadTest, RepeatedSegmentLinesAreSummarised) {
    Fixture fixture(kMiB);
    ScriptedWorker worker(&fixture.lock, fixture.file.get());
    RepeatedLogLines summary;
    worker.setSegmentLog(&summary);
    bltest::LogCapture log;
    for (int i = 0; i < 1000; ++i) {
        worker.logSegmentLine(" HeaderCallback error3: status 500 is not a partial answer");
        worker.logSegmentLine(" Curl Else Error: " + std::to_string(i % 2));
    }
    // Each line at its 1st, 2nd, 4th ... occurrence: 10 of 1000, 9 of 500, 9 of 500.
    EXPECT_EQ(log.messages().size(), 28u);
    EXPECT_EQ(log.countStartingWith(
                  " HeaderCallback error3: status 500 is not a partial answer (512 times so far)"),
              1);
}

TEST(DownloadThreadTest, InnerSegmentMissingOnlyItsLastByteIsNotComplete) {
    Fixture f(2 * kMiB + 10);
    CDownloadTask task;
    Fixture::Plan(task, 0, kMiB - 1, 2 * kMiB + 10);
    ScriptedWorker worker(&f.lock, f.file.get());

    // The connection drops one byte short of the segment's end.
    worker.runOnce(task, [&](CDownloadTask& t, CDownloadThread* w) {
        return Send(f.content, t.DownloadedPos, kMiB - 1, w, 18);
    });
    EXPECT_EQ(task.status, TASK_FAILED);
    EXPECT_EQ(task.RequestTimes, 1);
    EXPECT_FALSE(task.isComplete());
    EXPECT_EQ(task.DownloadedPos, task.EndPos);              // the next byte to write
    EXPECT_EQ(task.storedDownloadedPos(), task.EndPos - 1);  // never stored as complete

    // The next request asks only for the missing byte.
    worker.runOnce(task, [&](CDownloadTask& t, CDownloadThread* w) {
        EXPECT_EQ(t.DownloadedPos, kMiB - 1);
        return Send(f.content, t.DownloadedPos, t.EndPos - t.DownloadedPos + 1, w);
    });
    EXPECT_EQ(task.status, TASK_DONE);
    EXPECT_EQ(task.storedDownloadedPos(), task.EndPos);
    EXPECT_EQ(task.countedBytes(), kMiB);
    EXPECT_EQ(f.onDisk(0, kMiB), f.content.substr(0, kMiB));
}

TEST(DownloadThreadTest, ExtraBytesAreCutAtTheSegmentEndAndTheSegmentCompletesWithoutRequest) {
    Fixture f(3 * kMiB);
    CDownloadTask task;
    Fixture::Plan(task, kMiB, 2 * kMiB - 1, 3 * kMiB);
    ScriptedWorker worker(&f.lock, f.file.get());
    f.file->writeAt(2 * kMiB, "sentinel", 8);

    worker.runOnce(task, [&](CDownloadTask& t, CDownloadThread* w) {
        return Send(f.content, t.DownloadedPos, kMiB + 8, w);  // the server sends too much
    });
    EXPECT_EQ(task.status, TASK_DONE);  // every byte asked for is on disk
    EXPECT_TRUE(task.isComplete());
    EXPECT_EQ(f.onDisk(kMiB, kMiB), f.content.substr(kMiB, kMiB));
    EXPECT_EQ(f.onDisk(2 * kMiB, 8), "sentinel");

    worker.runOnce(task, [&](CDownloadTask&, CDownloadThread*) { return 0; });
    EXPECT_EQ(worker.requests(), 0);
    EXPECT_EQ(task.status, TASK_DONE);
}

// One request for a run of four segments, the package's last among them: each segment counts
// as done as soon as its last byte lands; a request that breaks off fails only the segments it
// did not complete, keeps their bytes on disk, and only the first of them costs a failure.
TEST(DownloadThreadTest, RunOfSegmentsInOneRequest) {
    const int64_t length = 3 * kMiB + 100;
    struct Case {
        const char* name;
        int64_t sent;  // bytes the server sends from the run's first byte to write
        int code;      // how the request ends
        int done;      // segments done afterwards
    };
    const Case cases[] = {
        {"whole run", length - 100, 0, 4},
        {"too much", length - 100 + 5000, 0, 4},
        {"drop inside the second", kMiB - 100 + 300, 18, 1},
        {"drop at a segment end", 2 * kMiB - 100, 18, 2},
        {"nothing", 0, 7, 0},
    };
    for (const Case& c : cases) {
        Fixture f(length + 65536);
        std::vector<std::unique_ptr<CDownloadTask>> plan = Fixture::Segments(length);
        ASSERT_EQ(plan.size(), 4u);
        ASSERT_TRUE(plan.back()->isLastSegment());
        plan[0]->DownloadedPos = 100;  // resumed 100 bytes in
        f.file->writeAt(0, f.content.data(), 100);
        ScriptedWorker worker(&f.lock, f.file.get());
        bool firstDoneEarly = false;
        const auto before = std::chrono::steady_clock::now();
        worker.runOnce(*plan[0],
                       [&](CDownloadTask& t, CDownloadThread* w) {
                           const int64_t head = std::min(c.sent, kMiB - 100);
                           int code = Send(f.content, t.DownloadedPos, head, w);
                           firstDoneEarly = plan[0]->status == TASK_DONE;
                           return code != 0 ? code
                                            : Send(f.content, 100 + head, c.sent - head, w, c.code);
                       },
                       {plan[1].get(), plan[2].get(), plan[3].get()});
        const auto after = std::chrono::steady_clock::now();

        EXPECT_EQ(worker.requests(), 1) << c.name;
        EXPECT_EQ(worker.lastAsked(), length) << c.name;  // one request up to the run's end
        EXPECT_EQ(firstDoneEarly, c.done > 0) << c.name;
        const int64_t landed = 100 + std::min(c.sent, length - 100);
        int done = 0;
        bool firstFailure = true;
        for (const auto& task : plan) {
            EXPECT_EQ(task->DownloadedPos, std::clamp(landed, task->StartPos, task->dataEnd()))
                << c.name << " segment " << task->id;
            if (task->status == TASK_DONE) {
                ++done;
                continue;
            }
            EXPECT_EQ(task->status, TASK_FAILED) << c.name;
            EXPECT_EQ(task->RequestTimes, firstFailure ? 1 : 0) << c.name << " " << task->id;
            if (firstFailure) {
                EXPECT_GE(task->retryAt, before + std::chrono::milliseconds(100)) << c.name;
            } else {
                EXPECT_LE(task->retryAt, after) << c.name;  // back in the queue at once
            }
            firstFailure = false;
        }
        EXPECT_EQ(done, c.done) << c.name;
        EXPECT_EQ(f.onDisk(0, landed), f.content.substr(0, landed)) << c.name;
        EXPECT_LE(f.file->size(), length) << c.name;  // nothing past the package
    }
}

// A free worker takes over the second half of what a request has not reached yet: the request
// ends where its kept segments end, with no failure and no byte written into the given-up ones.
TEST(DownloadThreadTest, TailOfARunIsGivenUpToAnotherWorker) {
    const int64_t length = 8 * kMiB;
    Fixture f(length);
    std::vector<std::unique_ptr<CDownloadTask>> plan = Fixture::Segments(length);
    for (const auto& task : plan) {
        task->status = TASK_RUNNING;
    }
    const std::vector<CDownloadTask*> following = Fixture::Following(plan);
    ScriptedWorker worker(&f.lock, f.file.get());
    std::vector<CDownloadTask*> tail;
    std::vector<CDownloadTask*> tooShort;
    int code = -1;
    worker.runOnce(
        *plan[0],
        [&](CDownloadTask&, CDownloadThread* w) {
            Send(f.content, 0, kMiB + 10, w);  // into the second segment
            // Past the next segment, 3..7 have not been reached: the last three go.
            tail = worker.giveUpTail(2);
            tooShort = worker.giveUpTail(2);  // 1 left past the next one: too little
            code = Send(f.content, kMiB + 10, length - kMiB - 10, w);
            return code;
        },
        following);
    ASSERT_EQ(tail.size(), 3u);
    EXPECT_EQ(tail.front(), plan[5].get());
    EXPECT_TRUE(tooShort.empty());
    EXPECT_EQ(code, 23);                    // the request ends at the cut
    EXPECT_TRUE(worker.endedTheRequest());  // on purpose: nothing failed
    for (size_t i = 0; i < plan.size(); ++i) {
        const bool kept = i < 5;
        EXPECT_EQ(plan[i]->status, kept ? TASK_DONE : TASK_RUNNING) << i;
        EXPECT_EQ(plan[i]->RequestTimes, 0) << i;
        EXPECT_EQ(plan[i]->DownloadedPos, kept ? plan[i]->EndPos + 1 : plan[i]->StartPos) << i;
    }
    EXPECT_EQ(f.onDisk(0, 5 * kMiB), f.content.substr(0, 5 * kMiB));
}

// A request that has lasted too long ends at the next segment boundary: the segments it did not
// reach go back to the queue at no cost and nothing is written into them.
TEST(DownloadThreadTest, RequestThatLastsTooLongEndsAtASegmentBoundary) {
    const int64_t length = 4 * kMiB;
    Fixture f(length);
    std::vector<std::unique_ptr<CDownloadTask>> plan = Fixture::Segments(length);
    const std::vector<CDownloadTask*> following = Fixture::Following(plan);
    ScriptedWorker worker(&f.lock, f.file.get());
    worker.setRunEndsAfter(std::chrono::milliseconds(50));
    int code = -1;
    worker.runOnce(
        *plan[0],
        [&](CDownloadTask&, CDownloadThread* w) {
            Send(f.content, 0, kMiB / 2, w);
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            code = Send(f.content, kMiB / 2, length - kMiB / 2, w);
            return code;
        },
        following);
    const auto after = std::chrono::steady_clock::now();
    EXPECT_EQ(code, 23);  // the transfer ends at the end of the first segment
    EXPECT_TRUE(worker.endedTheRequest());
    EXPECT_EQ(plan[0]->status, TASK_DONE);
    for (size_t i = 1; i < plan.size(); ++i) {
        EXPECT_EQ(plan[i]->status, TASK_FAILED) << i;
        EXPECT_EQ(plan[i]->RequestTimes, 0) << i;
        EXPECT_LE(plan[i]->retryAt, after) << i;
        EXPECT_EQ(plan[i]->DownloadedPos, plan[i]->StartPos) << i;
    }
    EXPECT_EQ(f.onDisk(0, kMiB), f.content.substr(0, kMiB));
}

// A run whose first segment is already complete fetches nothing: the others go back to the
// queue at no cost.
TEST(DownloadThreadTest, RunBehindACompleteSegmentGoesBackWithoutARequest) {
    Fixture f(3 * kMiB);
    CDownloadTask first;
    CDownloadTask second;
    Fixture::Plan(first, 0, kMiB - 1, 3 * kMiB);
    Fixture::Plan(second, kMiB, 2 * kMiB - 1, 3 * kMiB);
    first.DownloadedPos = kMiB;
    ScriptedWorker worker(&f.lock, f.file.get());
    worker.runOnce(first, [&](CDownloadTask&, CDownloadThread*) { return 0; }, {&second});
    EXPECT_EQ(worker.requests(), 0);
    EXPECT_EQ(first.status, TASK_DONE);
    EXPECT_EQ(second.status, TASK_FAILED);
    EXPECT_EQ(second.RequestTimes, 0);
    EXPECT_LE(second.retryAt, std::chrono::steady_clock::now());
}

TEST(DownloadThreadTest, ResumedSegmentContinuesAfterTheWrittenBytes) {
    Fixture f(kMiB / 2);
    CDownloadTask task;
    Fixture::Plan(task, 0, kMiB / 2, kMiB / 2);  // the only segment: EndPos is the length
    ScriptedWorker worker(&f.lock, f.file.get());

    worker.runOnce(task, [&](CDownloadTask& t, CDownloadThread* w) {
        return Send(f.content, t.DownloadedPos, 300000, w, 28);  // times out after 300000 bytes
    });
    EXPECT_EQ(task.DownloadedPos, 300000);
    worker.runOnce(task, [&](CDownloadTask& t, CDownloadThread* w) {
        EXPECT_EQ(t.DownloadedPos, 300000);
        return Send(f.content, t.DownloadedPos, kMiB / 2 - 300000, w);
    });
    EXPECT_EQ(task.status, TASK_DONE);
    EXPECT_EQ(task.DownloadedPos, task.EndPos);
    EXPECT_EQ(bltest::ReadFile(f.dir.file("package.bin")), f.content);
}

TEST(DownloadThreadTest, StoredPositionsRoundTrip) {
    struct Case {
        int64_t start, end, length, stored, memory;
        bool complete;
    };
    const Case cases[] = {
        {0, kMiB - 1, 3 * kMiB, kMiB - 1, kMiB, true},             // inner, complete
        {0, kMiB - 1, 3 * kMiB, kMiB - 2, kMiB - 2, false},        // inner, two bytes missing
        {0, kMiB - 1, 3 * kMiB, 0, 0, false},                      // untouched
        {2 * kMiB, 3 * kMiB, 3 * kMiB, 3 * kMiB, 3 * kMiB, true},  // last segment
        {3 * kMiB * 1024, 3 * kMiB * 1024 + kMiB - 1, 4 * kMiB * 1024, 3 * kMiB * 1024 + 5,
         3 * kMiB * 1024 + 5, false},  // beyond 2 GiB
    };
    for (const Case& c : cases) {
        CDownloadTask task;
        Fixture::Plan(task, c.start, c.end, c.length);
        task.setStoredDownloadedPos(c.stored);
        EXPECT_EQ(task.DownloadedPos, c.memory) << c.stored;
        EXPECT_EQ(task.isComplete(), c.complete) << c.stored;
        EXPECT_EQ(task.storedDownloadedPos(), c.stored) << c.stored;
    }
}

// The HTTP tool names the offset of every piece of body; a piece for another place than where
// the run writes next lands nowhere and ends the request as a failure.
TEST(DownloadThreadTest, BodyForAnotherOffsetThanTheWritePositionLandsNowhere) {
    const int64_t length = 2 * kMiB;
    Fixture f(length);
    std::vector<std::unique_ptr<CDownloadTask>> plan = Fixture::Segments(length);
    ScriptedWorker worker(&f.lock, f.file.get());
    int code = -1;
    worker.runOnce(*plan[0], [&](CDownloadTask&, CDownloadThread* w) {
        code = Send(f.content, 4096, 16384, w);
        return code;
    });
    EXPECT_EQ(code, 23);
    EXPECT_FALSE(worker.endedTheRequest());  // a failure, logged as one
    EXPECT_EQ(plan[0]->DownloadedPos, 0);
    EXPECT_EQ(plan[0]->status, TASK_FAILED);
    EXPECT_EQ(plan[0]->RequestTimes, 1);
    EXPECT_EQ(f.file->size(), 0);
}

// Pieces are held back and written together; a position never counts a held byte, so a plan
// saved at any moment counts only bytes on disk.
TEST(DownloadThreadTest, HeldPiecesLandTogetherAndCountOnlyOnceWritten) {
    const int64_t length = 2 * kMiB;
    const int64_t piece = 16384;
    const int64_t full = static_cast<int64_t>(CDownloadThread::kHeldBytes);
    Fixture f(length);
    std::vector<std::unique_ptr<CDownloadTask>> plan = Fixture::Segments(length);
    ScriptedWorker worker(&f.lock, f.file.get());
    struct Seen {
        int64_t position;
        int64_t fileSize;
    };
    std::vector<Seen> seen;
    auto look = [&] { seen.push_back({plan[0]->DownloadedPos, f.file->size()}); };
    worker.runOnce(*plan[0], [&](CDownloadTask&, CDownloadThread* w) {
        EXPECT_EQ(Send(f.content, 0, piece, w), 0);
        look();  // held
        EXPECT_EQ(Send(f.content, piece, full - piece, w), 0);
        look();  // the buffer filled up: written at once
        EXPECT_EQ(Send(f.content, full, 1000, w), 0);
        std::this_thread::sleep_for(CDownloadThread::kHeldFor + std::chrono::milliseconds(20));
        EXPECT_EQ(Send(f.content, full + 1000, 1000, w), 0);
        look();  // the first of them waited long enough: both written
        EXPECT_EQ(Send(f.content, full + 2000, 500, w), 0);
        look();  // held when the connection drops
        return 18;
    });
    ASSERT_EQ(seen.size(), 4u);
    const Seen expected[] = {
        {0, 0}, {full, full}, {full + 2000, full + 2000}, {full + 2000, full + 2000}};
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].position, expected[i].position) << i;
        EXPECT_EQ(seen[i].fileSize, expected[i].fileSize) << i;
    }
    // The request's end writes what was held; the segment fails with the bytes that arrived.
    EXPECT_EQ(plan[0]->DownloadedPos, full + 2500);
    EXPECT_EQ(f.onDisk(0, full + 2500), f.content.substr(0, full + 2500));
    EXPECT_EQ(plan[0]->status, TASK_FAILED);
    EXPECT_EQ(plan[0]->RequestTimes, 1);
}

// A disk that takes only part of the held bytes: the position counts exactly what was written,
// the request ends as a failure, and the segment is retried from there.
TEST(DownloadThreadTest, WriteThatFailsHalfwayCountsOnlyTheWrittenBytes) {
    const int64_t length = 2 * kMiB;
    const int64_t limit = 40000;  // the file may not grow beyond this
    Fixture f(length);
    std::vector<std::unique_ptr<CDownloadTask>> plan = Fixture::Segments(length);
    ScriptedWorker worker(&f.lock, f.file.get());
    bltest::LogCapture log;
    int code = -1;
    {
        struct sigaction ignore {};
        struct sigaction before {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &before);
        rlimit kept{};
        getrlimit(RLIMIT_FSIZE, &kept);
        rlimit small = kept;
        small.rlim_cur = limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        worker.runOnce(*plan[0], [&](CDownloadTask&, CDownloadThread* w) {
            code = Send(f.content, 0, kMiB, w);
            return code;
        });
        setrlimit(RLIMIT_FSIZE, &kept);
        sigaction(SIGXFSZ, &before, nullptr);
    }
    EXPECT_EQ(code, 23);
    EXPECT_FALSE(worker.endedTheRequest());
    EXPECT_EQ(plan[0]->DownloadedPos, limit);
    EXPECT_EQ(f.file->size(), limit);
    EXPECT_EQ(f.onDisk(0, limit), f.content.substr(0, limit));
    EXPECT_EQ(plan[0]->status, TASK_FAILED);
    EXPECT_EQ(plan[0]->RequestTimes, 1);
    EXPECT_EQ(log.countStartingWith(" Thread: 1 Write Error."), 1);
}

// A volume that takes `room` bytes in all and then refuses writes with `error`.
class VolumeWithRoom : public platform::WriteRoom {
public:
    VolumeWithRoom(int64_t room, int error) : room_(room), error_(error) {
        platform::SetWriteRoomForTesting(this);
    }
    ~VolumeWithRoom() override { platform::SetWriteRoomForTesting(nullptr); }
    size_t admit(const std::string&, int64_t, size_t bytes, int& error) override {
        const int64_t left = std::max<int64_t>(0, room_ - used_);
        const size_t taken = static_cast<size_t>(std::min<int64_t>(left, bytes));
        used_ += static_cast<int64_t>(taken);
        if (taken < bytes) {
            error = error_;
        }
        return taken;
    }

private:
    int64_t room_;
    int error_;
    std::atomic<int64_t> used_{0};
};

// A write refused for want of room is reported to the pool, which ends the download; other
// write errors are retried as before. Either way the position counts only what was written.
TEST(DownloadThreadTest, FullVolumeIsReportedAndCountsOnlyTheWrittenBytes) {
    const int64_t room = 100000;
    const struct {
        int error;
        bool reported;
    } cases[] = {{ENOSPC, true}, {EDQUOT, true}, {EIO, false}};
    for (const auto& c : cases) {
        Fixture f(2 * kMiB);
        std::vector<std::unique_ptr<CDownloadTask>> plan = Fixture::Segments(2 * kMiB);
        ScriptedWorker worker(&f.lock, f.file.get());
        DiskFullReport report;
        worker.setDiskFullReport(&report);
        VolumeWithRoom volume(room, c.error);
        worker.runOnce(*plan[0], [&](CDownloadTask&, CDownloadThread* w) {
            return Send(f.content, 0, kMiB, w);
        });
        EXPECT_EQ(report.error, c.reported ? c.error : 0) << c.error;
        EXPECT_EQ(report.taskId, c.reported ? 1 : 0) << c.error;
        EXPECT_EQ(plan[0]->DownloadedPos, room) << c.error;
        EXPECT_EQ(plan[0]->status, TASK_FAILED) << c.error;
        EXPECT_EQ(f.onDisk(0, room), f.content.substr(0, room)) << c.error;
    }
}

// A stalled request loses its unfinished segments to another: the one being written goes at
// its written position (bytes held back are dropped and fetched again), the request writes
// nothing more and ends without a failure of its own.
TEST(DownloadThreadTest, TakenOverRequestWritesNothingMoreAndFailsNothing) {
    const int64_t length = 4 * kMiB;
    Fixture f(length);
    std::vector<std::unique_ptr<CDownloadTask>> plan = Fixture::Segments(length);
    for (const auto& task : plan) {
        task->status = TASK_RUNNING;
    }
    ScriptedWorker worker(&f.lock, f.file.get());
    std::vector<CDownloadTask*> taken;
    CDownloadThread::RequestProgress during;
    int code = -1;
    worker.runOnce(
        *plan[0],
        [&](CDownloadTask&, CDownloadThread* w) {
            Send(f.content, 0, kMiB + 300000, w);  // into the second segment, some bytes held
            during = worker.requestProgress();
            taken = worker.takeOverRun();
            EXPECT_TRUE(worker.takeOverRun().empty());  // once
            EXPECT_TRUE(w->abandoned());
            code = Send(f.content, kMiB + 300000, 200000, w);  // the connection comes back
            return code;
        },
        {plan[1].get(), plan[2].get(), plan[3].get()});
    EXPECT_TRUE(during.inTransfer);
    EXPECT_EQ(during.bytes, kMiB + 300000);
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken.front(), plan[1].get());
    EXPECT_EQ(code, 23);  // refused: the request ends there
    EXPECT_FALSE(worker.requestProgress().inTransfer);
    EXPECT_EQ(plan[0]->status, TASK_DONE);
    const int64_t written = kMiB + 4 * 65536;  // whole 64 KiB pieces; the rest was held
    EXPECT_EQ(plan[1]->DownloadedPos, written);
    EXPECT_EQ(f.file->size(), written);
    EXPECT_EQ(f.onDisk(0, written), f.content.substr(0, written));
    for (size_t i = 1; i < plan.size(); ++i) {
        EXPECT_EQ(plan[i]->status, TASK_RUNNING) << i;  // still handed out, to another
        EXPECT_EQ(plan[i]->RequestTimes, 0) << i;
    }

    // The new owner goes on from the written position.
    ScriptedWorker other(&f.lock, f.file.get());
    other.runOnce(*plan[1],
                  [&](CDownloadTask& t, CDownloadThread* w) {
                      return Send(f.content, t.DownloadedPos, length - t.DownloadedPos, w);
                  },
                  {plan[2].get(), plan[3].get()});
    EXPECT_EQ(bltest::ReadFile(f.dir.file("package.bin")), f.content);
}

TEST(DownloadThreadTest, WritesLandAtOffsetsBeyondFourGiB) {
    Fixture f(16);
    const int64_t length = 5 * 1024 * kMiB;
    CDownloadTask task;
    Fixture::Plan(task, length - kMiB - 16, length, length);
    task.DownloadedPos = length - 16;
    ScriptedWorker worker(&f.lock, f.file.get());
    worker.runOnce(task, [&](CDownloadTask&, CDownloadThread* w) {
        return w->writeAt(length - 16, f.content.data(), 16) == 16 ? 0 : 23;
    });
    EXPECT_EQ(task.status, TASK_DONE);
    EXPECT_EQ(f.file->size(), length);
}

}  // namespace
