/*
 * Exercises the download plan from the first header probe to the handing out of segments. A plan
 * probes the address for the package's length, splits it into segments, keeps them in a resume
 * file and gives them to workers in order; generateDownloadTask makes a fresh plan, while
 * loadDownloadTask first tries the stored one. ScriptedPlan answers the probes from tables, so no
 * network is needed, and the resume tests share files left by a simulated interrupted run. The
 * last tests cover the arithmetic by which CDownloader sizes its requests.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ExecutablePath.h"
#include "src/engine/CDownloadTaskManager.h"
#include "src/engine/CDownloader.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int64_t kMiB = 1048576;

// The plan's usage events stay unsent: the tests run as an unattended installer would.
class UnattendedRun : public ::testing::Environment {
public:
    // The settings file is written into the folder that is then reported as the executable's, and
    // before the path is set, so that it is there whenever the settings are looked up.
    void SetUp() override {
        dir_.write("bl_downloader.cfg", "[Settings]\nAutoRun=1\n");
        platform::SetExecutablePathForTesting(dir_.file("bl-downloader"));
    }

private:
    // A member and not a local of SetUp: the folder has to last as long as the tests run.
    bltest::TempDir dir_;
};
// Registered while globals are initialised, before the tests start. GoogleTest owns the object and
// deletes it, so it must not be deleted here; the variable exists only to make the call happen.
const auto* const kUnattended = ::testing::AddGlobalTestEnvironment(new UnattendedRun);

// extra is put in front of Content-Length and has to consist of whole header lines, each with its
// own line end.
std::string Ok(int64_t length, const std::string& extra = "") {
    return "HTTP/1.1 200 OK\r\n" + extra + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}
// Ends with the blank line that closes a header block, so several replies can be joined into one
// text, as curl reports a chain of redirects.
std::string Redirect(const std::string& to) {
    return "HTTP/1.1 302 Found\r\nLocation: " + to + "\r\nContent-Length: 0\r\n\r\n";
}

// A plan whose header probes are answered from a table (url -> code and header text).
class ScriptedPlan : public CDownloadTaskManager {
public:
    // code is the transfer's result, where 0 means that a reply arrived, and not the HTTP status.
    // The status is in the first line of headers, so a 404 has code 0 here.
    struct Reply {
        int code = 0;
        std::string headers;
    };
    ScriptedPlan(const std::string& url, const bltest::TempDir& dir)
        : CDownloadTaskManager(url, dir.file("pkg.exe"), dir.file("pkg.exe.xml")) {}
    // An address without an entry cannot be connected to, so a plan that wanders to an unexpected
    // URL fails instead of passing unnoticed.
    std::map<std::string, Reply> replies;
    // Answers to the GET of the first byte, for servers that refuse HEAD.
    std::map<std::string, Reply> firstByteReplies;
    // Both kinds of probe in the order they were made; a GET carries the prefix "first byte of "
    // to tell it from a HEAD for the same URL.
    std::vector<std::string> probed;

protected:
    int probeHeader(const std::string& url, std::string& headerText) override {
        // Noted before the lookup, so that failed probes are counted as well.
        probed.push_back(url);
        const auto found = replies.find(url);
        if (found == replies.end()) {
            return 7;  // could not connect
        }
        headerText = found->second.headers;
        return found->second.code;
    }
    int probeFirstByte(const std::string& url, std::string& headerText) override {
        probed.push_back("first byte of " + url);
        const auto found = firstByteReplies.find(url);
        if (found == firstByteReplies.end()) {
            return 7;
        }
        headerText = found->second.headers;
        return found->second.code;
    }
    // Removes the wait between attempts; the failure tests make up to 50 probes.
    void pauseAfterFailedProbe() override {}
};

// The number of segments is the length divided by 1 MiB, rounded down but at least 1, and the last
// segment takes the rest. 3 MiB + 5 gives three segments, the last from 2 MiB to the very end, so
// it can be almost 2 MiB long.
TEST(DownloadPlanTest, SegmentsOfOneMebibyteWithTheLastReachingThePackageLength) {
    struct Case {
        int64_t length;
        size_t tasks;
        int64_t lastStart, lastEnd;
    };
    const Case cases[] = {
        {500000, 1, 0, 500000},
        {2 * kMiB, 2, kMiB, 2 * kMiB},
        {3 * kMiB + 5, 3, 2 * kMiB, 3 * kMiB + 5},
        {3 * 1024 * kMiB, 3072, 3071 * kMiB, 3 * 1024 * kMiB},  // beyond 2 GiB
    };
    for (const Case& c : cases) {
        bltest::TempDir dir;
        ScriptedPlan plan("http://h/p.exe", dir);
        plan.replies["http://h/p.exe"] = {0, Ok(c.length)};
        ASSERT_EQ(plan.generateDownloadTask(false, ""), EC_SUCCESS) << c.length;
        ASSERT_EQ(plan.allTasks().size(), c.tasks) << c.length;
        EXPECT_EQ(plan.tasksCount(), static_cast<int>(c.tasks));
        const CDownloadTask* last = plan.downloadTask(c.tasks - 1);
        EXPECT_EQ(last->StartPos, c.lastStart) << c.length;
        EXPECT_EQ(last->EndPos, c.lastEnd) << c.length;
        // Segments before the last end on their final byte, 1048575 for the first, and the next
        // starts one higher. The last one's EndPos is the package length itself, so a single
        // segment ends at the length and not one below.
        EXPECT_EQ(plan.downloadTask(0)->EndPos, c.tasks == 1 ? c.length : kMiB - 1);
        EXPECT_EQ(plan.downloadedBytes(), static_cast<int64_t>(c.tasks));  // untouched: 1 each
    }
}

// The walk takes four probes. From the first text only the first Location counts, and
// Content-Location is not mistaken for one; the second leads straight to the address in back_url;
// the third is resolved against the host that sent it; the fourth gives the length.
TEST(DownloadPlanTest, ProbeFollowsTheFirstLocationAndBackUrl) {
    bltest::TempDir dir;
    ScriptedPlan plan("http://h/start", dir);
    // Two redirects in one header text: the next probe starts from the first target.
    plan.replies["http://h/start"] = {0, Redirect("http://h/one") + Redirect("http://h/two") +
                                             Ok(5, "Content-Location: /nowhere\r\n")};
    plan.replies["http://h/one"] = {0, Redirect("http://cdn.h/go?back_url=https://dl.h/pkg.exe")};
    plan.replies["https://dl.h/pkg.exe"] = {0, Redirect("/files/pkg.exe")};  // relative
    plan.replies["https://dl.h/files/pkg.exe"] = {
        0,
        "HTTP/1.1 200 OK\r\nCF-Cache-Status: HIT\r\nCF-RAY: 0123abcd-LAX\r\nContent-Length: "
        "7\r\n\r\n"};
    int code = -1;
    std::string cdn;
    EXPECT_EQ(plan.getContentLength(code, cdn), 7);
    EXPECT_EQ(code, 0);
    // The CDN text is the part of CF-RAY after the dash, then a slash and the cache status.
    EXPECT_EQ(cdn, "LAX/HIT");
    // The plan's address moves along with the redirects and ends at the one that answered.
    EXPECT_EQ(plan.remotePath(), "https://dl.h/files/pkg.exe");
    // cdn.h is missing from the list: its back_url is used without asking it.
    EXPECT_EQ(plan.probed,
              (std::vector<std::string>{"http://h/start", "http://h/one", "https://dl.h/pkg.exe",
                                        "https://dl.h/files/pkg.exe"}));
}

// A length of 0 stands for "none usable", whether the header is missing, negative, too large for
// 64 bits, followed by letters or part of an error reply. In a 206 the total in Content-Range wins
// over Content-Length, which covers only the part sent: 4294967296 and not 1.
TEST(DownloadPlanTest, LengthAndCdnTextFromTheHeaders) {
    struct Case {
        std::string headers;
        int64_t length;
        std::string cdn;
    };
    const Case cases[] = {
        {"HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-0/4294967296\r\nContent-Length: 1\r\n\r\n",
         4294967296, ""},
        {"HTTP/1.1 200 OK\r\nX-Cache: Hit from cloudfront\r\nContent-Length:   42\r\n\r\n", 42,
         "Hit from cloudfront"},
        {"HTTP/1.1 200 OK\r\nX-Content-Length: 9\r\n\r\n", 0, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", 0, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", 0, ""},
        {"HTTP/1.1 200 OK\r\nCF-Cache-Status: MISS\r\nCF-RAY: abc\r\nContent-Length: 3\r\n\r\n", 3,
         ""},  // a ray without an edge
        {"", 0, ""},
        {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 21\r\n\r\n", 0, ""},
        {"HTTP/1.1 404 Not Found\r\nContent-Range: bytes */100\r\n\r\n", 0, ""},
        // Names in any case, as proxies send them; a name inside a value is no header.
        {"HTTP/1.1 200 OK\r\ncontent-length: 77\r\n\r\n", 77, ""},
        {"http/1.1 206 Partial\r\ncontent-range: bytes 0-0/88\r\n\r\n", 88, ""},
        {"HTTP/1.1 200 OK\r\ncf-cache-status: HIT\r\ncf-ray: 01ab-FRA\r\nCONTENT-LENGTH: 5\r\n\r\n",
         5, "FRA/HIT"},
        {"HTTP/1.1 200 OK\r\nx-cache: Miss\nContent-Length: 6\n\n", 6, "Miss"},
        {"HTTP/1.1 200 OK\r\nAccess-Control-Expose-Headers: Content-Length: 9\r\n\r\n", 0, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n", 0, ""},
    };
    for (const Case& c : cases) {
        bltest::TempDir dir;
        ScriptedPlan plan("http://h/p", dir);
        // No first-byte replies are set, so a GET tried after the 404 or 500 cannot connect and
        // adds no length.
        plan.replies["http://h/p"] = {0, c.headers};
        int code = -1;
        std::string cdn;
        EXPECT_EQ(plan.getContentLength(code, cdn), c.length) << c.headers;
        EXPECT_EQ(cdn, c.cdn) << c.headers;
    }
}

// After a refused HEAD the total is taken only from the Content-Range of a 206. A 200 shows that
// the server ignored the range, and segments could not be fetched from it, so its Content-Length
// of 5000000 is not used and the result is 0. An unknown total, written as *, gives 0 too.
TEST(DownloadPlanTest, ServerThatRefusesHeadIsAskedForTheFirstByte) {
    struct Case {
        const char* name;
        std::string head;
        ScriptedPlan::Reply firstByte;
        int64_t length;
    };
    const Case cases[] = {
        {"403 for a URL signed for GET",
         "HTTP/1.1 403 Forbidden\r\nContent-Length: 9\r\n\r\n",
         {0, "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-0/5000000\r\n\r\n"},
         5000000},
        {"405",
         "HTTP/1.1 405 Method Not Allowed\r\n\r\n",
         {0, "HTTP/1.1 206 Partial Content\r\ncontent-range: bytes 0-0/42\r\n\r\n"},
         42},
        {"range ignored: 200 is no length",
         "HTTP/1.1 501 Not Implemented\r\n\r\n",
         {23, "HTTP/1.1 200 OK\r\nContent-Length: 5000000\r\n\r\n"},
         0},
        {"unknown total",
         "HTTP/1.1 403 Forbidden\r\n\r\n",
         {0, "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-0/*\r\n\r\n"},
         0},
    };
    for (const Case& c : cases) {
        bltest::TempDir dir;
        ScriptedPlan plan("http://h/p", dir);
        plan.replies["http://h/p"] = {0, c.head};
        plan.firstByteReplies["http://h/p"] = c.firstByte;
        int code = -1;
        std::string cdn;
        EXPECT_EQ(plan.getContentLength(code, cdn), c.length) << c.name;
        // The HEAD probe stays first.
        EXPECT_EQ(plan.probed, (std::vector<std::string>{"http://h/p", "first byte of http://h/p"}))
            << c.name;
    }
    {  // a probe that failed to connect is not repeated as a GET
        bltest::TempDir dir;
        ScriptedPlan plan("http://h/p", dir);
        plan.replies["http://h/p"] = {7, ""};
        int code = -1;
        std::string cdn;
        EXPECT_EQ(plan.getContentLength(code, cdn), 0);
        // Only an HTTP refusal leads to the GET; here there was no reply at all.
        EXPECT_EQ(plan.probed.size(), 1u);
    }
}

TEST(DownloadPlanTest, ProbeFailuresGiveTheirResultCodes) {
    {  // five failed probes
        bltest::TempDir dir;
        bltest::LogCapture log;
        ScriptedPlan plan("http://h/p", dir);
        plan.replies["http://h/p"] = {28, ""};
        EXPECT_EQ(plan.generateDownloadTask(false, "Download"), EC_GET_CONTENT_LENGTH_FAIL);
        // The log line holds the result code of each of the five attempts, joined by slashes.
        EXPECT_EQ(log.countStartingWith(
                      " GetSize: Download, error:28/error:28/error:28/error:28/error:28"),
                  1);
        EXPECT_TRUE(plan.allTasks().empty());
        // A failed plan leaves no resume file behind for the next run to load.
        EXPECT_FALSE(std::filesystem::exists(dir.file("pkg.exe.xml")));
    }
    {  // a redirect loop: every probe ends in CURLE_TOO_MANY_REDIRECTS
        bltest::TempDir dir;
        ScriptedPlan plan("http://h/a", dir);
        // The transfer's own code decides the result: 47 is reported as too many redirects, while
        // the same endless Location with code 0, in the next block, counts as a missing length.
        plan.replies["http://h/a"] = {47, Redirect("http://h/a")};
        EXPECT_EQ(plan.generateDownloadTask(false, ""), EC_TOO_MANY_REDIRECTS);
        // Five attempts of ten probes each.
        EXPECT_EQ(plan.probed.size(), 50u);
    }
    {  // a Location without a redirect ends after ten probes instead of looping forever
        bltest::TempDir dir;
        ScriptedPlan plan("http://h/a", dir);
        plan.replies["http://h/a"] = {0, "HTTP/1.1 200 OK\r\nLocation: http://h/a\r\n\r\n"};
        EXPECT_EQ(plan.generateDownloadTask(false, ""), EC_GET_CONTENT_LENGTH_FAIL);
        EXPECT_EQ(plan.probed.size(), 50u);
    }
    {  // a Location to anything but http or https is refused
        bltest::TempDir dir;
        ScriptedPlan plan("http://h/a", dir);
        plan.replies["http://h/a"] = {0, Redirect("file:///etc/passwd")};
        int code = 0;
        std::string cdn;
        // Called directly, this is a single attempt, so one probe means that the Location was not
        // followed. The plan's address stays what it was.
        EXPECT_EQ(plan.getContentLength(code, cdn), 0);
        EXPECT_EQ(plan.probed.size(), 1u);
        EXPECT_EQ(plan.remotePath(), "http://h/a");
    }
}

// Starts each test with the files of an interrupted run: segment 0 finished, segment 1 part-way,
// segment 2 stored while running. The tests change these files and load them into a new plan.
class ResumeFileTest : public ::testing::Test {
protected:
    bltest::TempDir dir;
    // Three segments, the last 5 bytes longer. The number appears as 3145733 in the texts that the
    // tests compare and replace.
    const int64_t length = 3 * kMiB + 5;

    void SetUp() override {
        ScriptedPlan plan("http://h/p", dir);
        plan.replies["http://h/p"] = {0, Ok(length)};
        ASSERT_EQ(plan.generateDownloadTask(false, ""), EC_SUCCESS);
        // One past the segment's EndPos of 1048575; the stored text shows it held back to 1048575.
        plan.downloadTask(0)->DownloadedPos = kMiB;  // complete
        plan.downloadTask(0)->status = TASK_DONE;
        plan.downloadTask(1)->DownloadedPos = kMiB + 300000;
        plan.downloadTask(1)->RequestTimes = 4;
        plan.downloadTask(2)->status = TASK_RUNNING;
        plan.DownloadTime = 1234;
        // The plan goes out of scope after this, so later plans can learn of its state only from
        // the file.
        plan.saveTaskFile();
        // The package the plan describes (its full length from the start, as the engine makes it).
        dir.write("pkg.exe", "");
        // Only the size is set; the bytes do not matter, since the plan is checked against the
        // package's length and kind.
        std::filesystem::resize_file(dir.file("pkg.exe"), static_cast<uintmax_t>(length));
    }
    std::string stored() const { return bltest::ReadFile(dir.file("pkg.exe.xml")); }
    void store(const std::string& text) const { dir.write("pkg.exe.xml", text); }
    // Changes the first occurrence only, so a tag that every segment has is changed in segment 0
    // alone. from has to be present: otherwise find gives npos and string::replace throws.
    static void replace(std::string& text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
    }
};

TEST_F(ResumeFileTest, FormatKeepsElementOrderAndOneElementPerLine) {
    // Searching backwards from position 0 can only match at the start, so this compares the
    // beginning of the file exactly, with indentation and order.
    const std::string text = stored();
    EXPECT_EQ(text.rfind("<TaskInfo>\n    <TasksCount>3</TasksCount>\n"
                         "    <ContentLength>3145733</ContentLength>\n"
                         "    <DownloadTime>1234</DownloadTime>\n    <Task>\n"
                         "        <StartPos>0</StartPos>\n        <EndPos>1048575</EndPos>\n"
                         "        <DownloadedPos>1048575</DownloadedPos>\n"
                         "        <RemotePath>http://h/p</RemotePath>\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("        <TaskStatus>1</TaskStatus>\n        <TaskId>1</TaskId>\n"
                        "        <RequestTimes>0</RequestTimes>\n    </Task>\n"),
              std::string::npos);
    EXPECT_NE(text.find("<RequestTimes>4</RequestTimes>"), std::string::npos);
    // Written through a temporary file that is renamed over the target: none is left behind
    // (beside the resume file there is only the package).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              2);
}

// Finished and partial work is kept, while everything that belongs to the old run, such as request
// counts and the running state, is dropped.
TEST_F(ResumeFileTest, ValidFileIsResumed) {
    bltest::LogCapture log;
    ScriptedPlan plan("http://h/p", dir);
    plan.replies["http://h/p"] = {0, Ok(length)};
    ASSERT_EQ(plan.loadDownloadTask(false, ""), EC_SUCCESS);
    EXPECT_EQ(log.countStartingWith(" Load tasks from file success!"), 1);
    ASSERT_EQ(plan.allTasks().size(), 3u);
    EXPECT_EQ(plan.DownloadTime, 1234);
    EXPECT_EQ(plan.downloadTask(0)->status, TASK_DONE);
    EXPECT_TRUE(plan.downloadTask(0)->isComplete());
    // The bytes already fetched in segment 1 are not asked for again.
    EXPECT_EQ(plan.downloadTask(1)->DownloadedPos, kMiB + 300000);
    EXPECT_EQ(plan.downloadTask(1)->RequestTimes, 0);   // counts start afresh
    EXPECT_EQ(plan.downloadTask(2)->status, TASK_NEW);  // stored while running
    // The finished segment counts as handed out, so the queue holds just the two that still need
    // bytes.
    EXPECT_EQ(plan.handedOutTasks().size(), 1u);
    EXPECT_EQ(plan.pendingTasks().size(), 2u);
}

// Each case alters one thing in a valid file. One bad value rejects the whole plan, not just its
// segment, and loading still succeeds because a fresh plan takes its place.
TEST_F(ResumeFileTest, InvalidFilesAreReplacedByAFreshPlan) {
    const std::string good = stored();
    std::vector<std::pair<std::string, std::string>> cases;
    std::string text = good;
    replace(text, "<ContentLength>3145733", "<ContentLength>3145734");
    cases.push_back({"length changed", text});
    text = good;
    // Segment 0 ends at 1048575, so a start of 1048577 would leave one byte that no segment
    // fetches.
    replace(text, "<StartPos>1048576", "<StartPos>1048577");
    cases.push_back({"second task starts at 1048577", text});
    cases.push_back({"truncated", good.substr(0, good.size() / 2)});
    cases.push_back({"empty", ""});
    // The length is given because the text begins with a zero byte, at which a C string would end.
    cases.push_back({"not xml", std::string("\x00\xff garbage", 10)});
    text = good;
    // Segment 1 ends at 2097151.
    replace(text, "<DownloadedPos>1348576", "<DownloadedPos>9999999");
    cases.push_back({"position outside its segment", text});
    text = good;
    replace(text, "<DownloadedPos>1348576", "<DownloadedPos>12x");
    cases.push_back({"not a number", text});
    text = good;
    // Cuts the last task out whole; 8 is the length of its closing tag and the line end.
    // TasksCount still says 3, which no longer fits.
    const size_t third = text.rfind("    <Task>");
    text.erase(third, text.find("</Task>", third) + 8 - third);
    cases.push_back({"a task missing", text});
    text = good;
    replace(text, "<RemotePath>http://h/p</RemotePath>", "<RemotePath>http://other/q</RemotePath>");
    cases.push_back({"another remote file", text});
    text = good;
    // Host and query may differ, as with a download address that was signed anew, as long as the
    // path is still /p. The case above changes the path to /q and is rejected.
    replace(text, "<RemotePath>http://h/p</RemotePath>",
            "<RemotePath>http://expired/p?sig=1</RemotePath>");
    cases.push_back({"another address (still valid)", text});

    for (const auto& [name, content] : cases) {
        store(content);
        bltest::LogCapture log;
        ScriptedPlan plan("http://h/p", dir);
        plan.replies["http://h/p"] = {0, Ok(length)};
        ASSERT_EQ(plan.loadDownloadTask(false, ""), EC_SUCCESS) << name;
        // Both outcomes return EC_SUCCESS, so the log line is what tells a fresh plan from a
        // resumed one.
        const bool fresh = log.countStartingWith(" taskinfo file error") == 1;
        EXPECT_EQ(fresh, name != "another address (still valid)") << name;
        ASSERT_EQ(plan.allTasks().size(), 3u) << name;
        // Every segment is fetched from this run's address, whatever the file stored.
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(plan.downloadTask(i)->RemotePath, "http://h/p") << name;
        }
        if (fresh) {
            // Three untouched segments, counted as 1 each: none of the stored progress is taken
            // over.
            EXPECT_EQ(plan.downloadedBytes(), 3) << name;
            EXPECT_EQ(plan.DownloadTime, 0) << name;
        }
    }
}

// Stored positions say which bytes of the package are already there. If the package was removed,
// resized or swapped, skipping those bytes would leave holes or foreign data in it, so the plan
// starts anew.
TEST_F(ResumeFileTest, PlanIsTrustedOnlyTogetherWithItsPackage) {
    const std::string package = dir.file("pkg.exe");
    const std::string victim = dir.file("victim");
    // Has exactly the expected length, so the link to it can be rejected only for being a link.
    dir.write("victim", std::string(static_cast<size_t>(length), 'v'));
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"removed", [&] { std::filesystem::remove(package); }},
        {"shorter", [&] { std::filesystem::resize_file(package, kMiB); }},
        {"longer", [&] { std::filesystem::resize_file(package, length + 1); }},
        {"a link of the right length",
         [&] {
             // create_symlink fails if the name is taken.
             std::filesystem::remove(package);
             std::filesystem::create_symlink(victim, package);
         }},
    };
    const std::string good = stored();
    for (const Case& c : cases) {
        // Both files are restored for each case, since the case before changed the package and
        // made a fresh plan.
        store(good);
        std::filesystem::remove(package);
        dir.write("pkg.exe", "");
        std::filesystem::resize_file(package, static_cast<uintmax_t>(length));
        c.change();
        bltest::LogCapture log;
        ScriptedPlan plan("http://h/p", dir);
        plan.replies["http://h/p"] = {0, Ok(length)};
        ASSERT_EQ(plan.loadDownloadTask(false, ""), EC_SUCCESS) << c.name;
        EXPECT_EQ(log.countStartingWith(" taskinfo file error"), 1) << c.name;
        EXPECT_EQ(plan.downloadedBytes(), 3) << c.name;  // nothing counts as downloaded
    }
    // A resume file that is a link is not read either.
    std::filesystem::remove(package);
    dir.write("pkg.exe", "");
    // The package is valid again, so the rejection below can come only from the linked resume
    // file, whose target holds a good plan.
    std::filesystem::resize_file(package, static_cast<uintmax_t>(length));
    dir.write("elsewhere.xml", good);
    std::filesystem::remove(dir.file("pkg.exe.xml"));
    std::filesystem::create_symlink(dir.file("elsewhere.xml"), dir.file("pkg.exe.xml"));
    bltest::LogCapture log;
    ScriptedPlan plan("http://h/p", dir);
    plan.replies["http://h/p"] = {0, Ok(length)};
    ASSERT_EQ(plan.loadDownloadTask(false, ""), EC_SUCCESS);
    EXPECT_EQ(log.countStartingWith(" taskinfo file error"), 1);
}

// The position outranks the stored status: 1048574 is one short of the segment's end, so the
// segment goes back to the queue although the file calls it done.
TEST_F(ResumeFileTest, DoneTaskWhosePositionIsIncompleteIsFetchedAgain) {
    std::string text = stored();
    replace(text, "<DownloadedPos>1048575", "<DownloadedPos>1048574");
    store(text);
    ScriptedPlan plan("http://h/p", dir);
    plan.replies["http://h/p"] = {0, Ok(length)};
    ASSERT_EQ(plan.loadDownloadTask(false, ""), EC_SUCCESS);
    EXPECT_EQ(plan.downloadTask(0)->status, TASK_NEW);
    EXPECT_TRUE(plan.handedOutTasks().empty());
}

}  // namespace

namespace {

// Segments are handed out lowest first, also after failed ones joined the back of the queue; a
// run takes only the untouched segments that follow without a gap and are past their back-off.
TEST(DownloadPlanTest, HandsOutLowestFirstAndRunsOfFollowingUntouchedSegments) {
    // 10 MiB + 7 gives ten segments, named below by their index 0 to 9.
    bltest::TempDir dir;
    ScriptedPlan plan("http://h/p.exe", dir);
    plan.replies["http://h/p.exe"] = {0, Ok(10 * kMiB + 7)};
    ASSERT_EQ(plan.generateDownloadTask(false, ""), EC_SUCCESS);
    ASSERT_EQ(plan.allTasks().size(), 10u);
    // Starts are whole multiples of 1 MiB, so the division gives the segment's index.
    auto startOf = [](const CTask* task) {
        return static_cast<const CDownloadTask*>(task)->StartPos / kMiB;
    };
    auto startsOf = [](const std::vector<CDownloadTask*>& run) {
        std::vector<int64_t> starts;
        for (const CDownloadTask* task : run) {
            starts.push_back(task->StartPos / kMiB);
        }
        return starts;
    };

    auto* first = static_cast<CDownloadTask*>(plan.getNextTask());
    EXPECT_EQ(startOf(first), 0);
    // The limit counts the segments after the first, so this worker now holds 0, 1 and 2.
    EXPECT_EQ(startsOf(plan.handOutRunAfter(*first, 2)), (std::vector<int64_t>{1, 2}));
    // Segment 0 and 2 fail and go back behind 3..9; segment 4 was resumed part-way, 6 waits.
    first->status = TASK_FAILED;
    plan.downloadTask(2)->status = TASK_FAILED;
    plan.downloadTask(1)->status = TASK_DONE;
    // Moves only failed segments back; 1 is done and stays out. The queue is now 3 to 9 followed
    // by 0 and 2, so taking its front would give 3.
    plan.requeueFailedTasks();
    // A segment with some bytes can still be handed out first, but does not join a run begun by
    // another.
    plan.downloadTask(4)->DownloadedPos += 10;
    // Until this time the segment is passed over by getNextTask and also ends a run that reaches
    // it.
    plan.downloadTask(6)->retryAt = std::chrono::steady_clock::now() + std::chrono::hours(1);

    auto* next = static_cast<CDownloadTask*>(plan.getNextTask());
    EXPECT_EQ(startOf(next), 0);
    EXPECT_TRUE(plan.handOutRunAfter(*next, 5).empty());  // 1 is done: a gap
    next = static_cast<CDownloadTask*>(plan.getNextTask());
    EXPECT_EQ(startOf(next), 2);
    EXPECT_EQ(startsOf(plan.handOutRunAfter(*next, 5)), (std::vector<int64_t>{3}));  // 4 is partial
    next = static_cast<CDownloadTask*>(plan.getNextTask());
    // 4 is partial and starts a run itself; only the segments that follow have to be untouched.
    EXPECT_EQ(startOf(next), 4);
    EXPECT_EQ(startsOf(plan.handOutRunAfter(*next, 5)), (std::vector<int64_t>{5}));  // 6 waits
    // 5 went with 4 and 6 is waiting, so 7 is the lowest left.
    next = static_cast<CDownloadTask*>(plan.getNextTask());
    EXPECT_EQ(startOf(next), 7);
    EXPECT_EQ(startsOf(plan.handOutRunAfter(*next, 5)), (std::vector<int64_t>{8, 9}));  // the end
    // A null result does not mean that the download is finished: a worker has to ask again later.
    EXPECT_EQ(plan.getNextTask(), nullptr);  // only 6, in its back-off
}

// A request covers about five seconds of one connection's rate, but no more than an equal share of
// what is left, no more than the cap and at least one segment. At 2 MiB/s per worker that is 10
// segments; with 12 left for 4 workers the share of 3 wins, and with 2 left the share rounds down
// to 0 and becomes 1.
TEST(DownloadPlanTest, SegmentsPerRequestFollowTheMeasuredRate) {
    struct Case {
        double bytesPerSecond;
        int workers;
        size_t unfinished;
        size_t segments;
        // Off unless a row sets it. With it, 256 segments for 4 workers give a share of 64 and so
        // 32. For 50 the share is 12 and its half 6, raised to 8; for 20 the whole share of 5 is
        // already below 8 and is used as it is.
        bool digesting = false;
    };
    const double mib = static_cast<double>(kMiB);
    const Case cases[] = {
        {0, 4, 100, 25},                                        // nothing measured: the share
        {0, 4, 1000, CDownloader::kMaxRunSegments},             // ... at most the cap
        {0.1 * mib, 4, 100, 1},                                 // slow: one segment per request
        {4 * 16 * mib, 4, 1000, CDownloader::kMaxRunSegments},  // capped
        {4 * 2 * mib, 4, 1000, 10},                             // 2 MiB/s per connection: 5 s each
        {4 * 2 * mib, 4, 12, 3},  // the end is shared among the workers
        {4 * 2 * mib, 4, 2, 1},
        // Digested while downloading: half a share, down to 8 segments, then the share.
        {4 * 16 * mib, 4, 1000, CDownloader::kMaxRunSegments, true},
        {4 * 16 * mib, 4, 256, 32, true},
        {4 * 16 * mib, 4, 50, 8, true},
        {4 * 16 * mib, 4, 20, 5, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            CDownloader::SegmentsPerRequest(c.bytesPerSecond, c.workers, c.unfinished, c.digesting),
            c.segments)
            << c.bytesPerSecond << " " << c.unfinished << " " << c.digesting;
    }
}

// A free worker takes over a tail only when the running request would need longer for it than a
// new request waits for its first byte.
TEST(DownloadPlanTest, TailWorthMovingOutlastsTheWaitForAFirstByte) {
    // The result is the number of segments that one connection loads during the wait, plus one: 30
    // MiB/s for 0.1 s is 3 MiB, so 4 segments, and for 0.2 s it is 6 MiB, so 7. An unknown rate or
    // wait, or a small product, gives the minimum.
    struct Case {
        double bytesPerSecond;
        double firstByteSeconds;
        size_t segments;
    };
    const double mib = static_cast<double>(kMiB);
    const Case cases[] = {
        {0, 0.1, CDownloader::kMinTailSegments},              // nothing measured yet
        {4 * 30 * mib, 0, CDownloader::kMinTailSegments},     // no request answered yet
        {4 * 16 * mib, 0.05, CDownloader::kMinTailSegments},  // 0.8 MiB during the wait
        {4 * 30 * mib, 0.1, 4},                               // 3 MiB during the wait
        {4 * 30 * mib, 0.2, 7},                               // a new connection: two round trips
    };
    for (const Case& c : cases) {
        // The rates are totals over all connections, and the 4 is the number of workers they are
        // divided by.
        EXPECT_EQ(CDownloader::TailSegmentsWorthMoving(c.bytesPerSecond, 4, c.firstByteSeconds),
                  c.segments)
            << c.bytesPerSecond << " " << c.firstByteSeconds;
    }
}

}  // namespace
