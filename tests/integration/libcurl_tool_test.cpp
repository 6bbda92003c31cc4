// The HTTP tool against the simulator: every request kind, redirects, TLS with the test CA,
// refused schemes, and the header check of segment downloads.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/ExecutablePath.h"
#include "platform/NamedMutex.h"
#include "platform/RandomAccessFile.h"
#include "src/engine/CDownloadThread.h"
#include "src/engine/CLibcurlTool.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SimServer.h"
#include "tests/support/TempDir.h"

namespace {

// Expected on segment downloads only: the tests below check that a text GET and a POST send no
// User-Agent header at all.
constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 6.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/62.0.3202.75 Safari/537.36";

// Byte i is (i * 31 + 7) modulo 256: 7, 38, 69, and after 255 at index 8 comes 30. As 31 is odd,
// the values repeat only every 256 bytes, so data written at a slightly wrong offset does not
// compare equal. Zero bytes occur as well, which catches code that treats a body as a C string.
std::string Pattern(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>(i * 31 + 7);
    return text;
}

// Moves on by one character after each hit, so overlapping matches count: "aa" is found twice in
// "aaa".
size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class LibcurlToolTest : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so every test starts with its own simulator,
    // request log and tool. A fatal failure here keeps the test body from running against a
    // simulator that did not start.
    void SetUp() override {
        ASSERT_TRUE(sim.ok());
        sim.useForThisProcess();
        sim.putFile("pkg.bin", content);
    }
    bltest::SimServer sim;
    const std::string content = Pattern(300000);
    CLibcurlTool tool;
};

TEST_F(LibcurlToolTest, TextGetReturnsTheBodyOverHttpsWithTheBundle) {
    std::string body;
    EXPECT_EQ(tool.httpGet(sim.httpsUrl("/files/pkg.bin"), body, true), 0);
    EXPECT_EQ(body, content);  // binary content arrives byte for byte

    // A reply beyond the bound is cut there and the transfer ends as a failure.
    sim.setUpdateMode("huge");
    // 23 is libcurl's write error, which it reports when the receiving callback accepts fewer
    // bytes than it was offered. That is how a bound on the reply size ends a transfer.
    EXPECT_EQ(tool.httpGet(sim.httpUrl("/queryDownloaderV2"), body, false), 23);
    EXPECT_EQ(body.size(), CLibcurlTool::kMaxTextReplyBytes);
    EXPECT_EQ(sim.requests("/files/")[0]["headers"].isMember("User-Agent"), false);
}

TEST_F(LibcurlToolTest, TextGetKeepsWhatArrivedAndLogsOnlyWhenAsked) {
    struct Case {
        bool logErrors;
        int lines;
    };
    for (Case c : {Case{false, 0}, Case{true, 1}}) {
        bltest::LogCapture log;
        std::string body;
        // 18 is libcurl's code for a partial file: the connection closes after 1000 of the 300000
        // bytes. The code and the kept bytes are the same in both rounds; the flag changes only
        // whether a line is logged.
        EXPECT_EQ(tool.httpGet(sim.httpUrl("/files/pkg.bin?sim_drop=1000"), body, c.logErrors), 18);
        EXPECT_EQ(body, content.substr(0, 1000));
        EXPECT_EQ(log.countStartingWith(" 服务器返回文件大小非法"), c.lines);
    }
}

TEST_F(LibcurlToolTest, TlsIsVerifiedAgainstTheSystemStoreWithoutTheBundle) {
    bltest::TempDir other;
    platform::SetExecutablePathForTesting(other.file("bl-downloader"));  // no settings there
    std::string body;
    // 60 means that the server's certificate could not be verified. With the executable path moved
    // to a folder without settings, no bundle is found and the simulator's own CA is unknown to
    // the system store.
    EXPECT_EQ(tool.httpGet(sim.httpsUrl("/files/pkg.bin"), body, false), 60);
    std::string reply;
    EXPECT_EQ(tool.HttpPost(sim.httpsUrl("/files/pkg.bin"), "a=1", reply, nullptr), 60);
    // A CA file given to the POST is trusted.
    EXPECT_EQ(tool.HttpPost(sim.httpsUrl("/x"), "a=1", reply, sim.caPath().c_str()), 0);
}

// The system's roots come from the bundle file and the folder of hashed names that the
// environment (or OpenSSL's defaults) names, each read only when a chain needs it.
TEST_F(LibcurlToolTest, SystemRootsComeFromTheBundleFileOrTheHashedFolder) {
    bltest::TempDir other;
    platform::SetExecutablePathForTesting(other.file("bl-downloader"));  // no CaBundle there
    // The guards close the file and free the certificate even when an assertion below leaves the
    // test early; for a null pointer unique_ptr does not call its deleter.
    std::unique_ptr<FILE, decltype(&std::fclose)> pem(std::fopen(sim.caPath().c_str(), "r"),
                                                      &std::fclose);
    ASSERT_NE(pem, nullptr);
    std::unique_ptr<X509, decltype(&X509_free)> ca(
        PEM_read_X509(pem.get(), nullptr, nullptr, nullptr), &X509_free);
    ASSERT_NE(ca, nullptr);
    char hashed[16];
    // OpenSSL finds a root in a certificate folder by its file name: eight hex digits of the
    // subject name hash, a dot and a counter starting at 0. That takes 10 characters and the
    // terminator, which fits the 16 bytes.
    std::snprintf(hashed, sizeof hashed, "%08lx.0", X509_subject_name_hash(ca.get()));
    std::filesystem::create_directory(other.file("hashed"));
    std::filesystem::copy_file(sim.caPath(), other.file("hashed/") + hashed);
    std::filesystem::create_directory(other.file("empty"));
    const std::string missing = other.file("missing.pem");

    struct Case {
        std::string file;
        std::string folder;
        int code;
    };
    const Case cases[] = {
        {sim.caPath(), other.file("empty"), 0},  // the bundle file, read on the first miss
        {missing, other.file("hashed"), 0},      // a root found by its hashed name
        {missing, other.file("empty"), 60},      // neither knows the simulator's root
        {"/etc/ssl/certs/ca-certificates.crt", other.file("empty"), 60},
    };
    const char* savedFile = std::getenv("SSL_CERT_FILE");
    const char* savedFolder = std::getenv("SSL_CERT_DIR");
    // Copied before the loop, because setenv may invalidate the text that getenv returned.
    // Afterwards the two pointers serve only to tell whether a variable was set at all.
    const std::string oldFile = savedFile != nullptr ? savedFile : "";
    const std::string oldFolder = savedFolder != nullptr ? savedFolder : "";
    for (const Case& c : cases) {
        setenv("SSL_CERT_FILE", c.file.c_str(), 1);
        setenv("SSL_CERT_DIR", c.folder.c_str(), 1);
        for (int round = 0; round < 2; ++round) {  // the second one with what the first read
            CLibcurlTool fresh;  // a new connection: the roots are consulted again
            std::string body;
            EXPECT_EQ(fresh.httpGet(sim.httpsUrl("/files/pkg.bin"), body, false), c.code)
                << c.file << " " << c.folder;
        }
    }
    // Puts a variable back, or removes it when it was not set before. An empty value would not be
    // the same as no value, and later tests in this process read the same environment.
    savedFile != nullptr ? setenv("SSL_CERT_FILE", oldFile.c_str(), 1) : unsetenv("SSL_CERT_FILE");
    savedFolder != nullptr ? setenv("SSL_CERT_DIR", oldFolder.c_str(), 1)
                           : unsetenv("SSL_CERT_DIR");
}

TEST_F(LibcurlToolTest, HeaderProbeCollectsEveryHeaderBlockOfTheRedirectChain) {
    std::string headers;
    long status = 0;
    EXPECT_EQ(
        tool.GetHeader(sim.httpsUrl("/redirect/2/files/pkg.bin?sim_cf=LAX/HIT"), headers, status),
        0);
    EXPECT_EQ(status, 200);
    // Two redirects and the final answer make three status lines and two Location lines. The
    // checks after this start at the last status line, so a header from a redirect block cannot
    // satisfy them.
    EXPECT_EQ(Count(headers, "HTTP/1.1 "), 3u);
    EXPECT_EQ(Count(headers, "Location: "), 2u);
    size_t last = headers.rfind("HTTP/1.1 ");
    EXPECT_EQ(headers.compare(last, 15, "HTTP/1.1 200 OK"), 0);
    EXPECT_NE(headers.find("Content-Length: 300000\r\n", last), std::string::npos);
    EXPECT_NE(headers.find("CF-RAY: 7d3c9a1b2e4f5a6b-LAX\r\n", last), std::string::npos);
    EXPECT_EQ(sim.requests("/files/")[0]["method"].asString(), "HEAD");
}

TEST_F(LibcurlToolTest, HeaderProbeKeepsTheFirst2000Bytes) {
    std::string full;
    std::string cut;
    long status = 0;
    const std::string url = sim.httpUrl("/files/pkg.bin?sim_pad_headers=3000");
    ASSERT_EQ(tool.httpGet(url, 0, 100000, 1, full, status), 0);
    // Without more than 2000 bytes of headers the comparison below would pass without any cut
    // taking place.
    ASSERT_GT(full.size(), 2000u);
    EXPECT_EQ(tool.GetHeader(url, cut, status), 0);
    EXPECT_EQ(cut, full.substr(0, 2000));

    // Any other mode fetches the body, cut the same way.
    EXPECT_EQ(tool.httpGet(sim.httpUrl("/files/pkg.bin"), 100, 150, 0, cut, status), 0);
    EXPECT_EQ(cut, content.substr(0, 50));
}

TEST_F(LibcurlToolTest, RedirectLoopAndFailuresStillReportWhatArrived) {
    std::string headers;
    long status = 0;
    // 47 is libcurl's code for too many redirects. The status and the headers are filled in all
    // the same, so a caller can see the last 302.
    EXPECT_EQ(tool.GetHeader(sim.httpUrl("/loop/x"), headers, status), 47);
    EXPECT_EQ(status, 302);
    EXPECT_EQ(headers.rfind("HTTP/1.1 302", 0), 0u);

    // An HTTP error is not a transfer error: the call returns 0, and only the status tells that
    // the file is missing.
    EXPECT_EQ(tool.GetHeader(sim.httpUrl("/files/missing"), headers, status), 0);
    EXPECT_EQ(status, 404);
}

TEST_F(LibcurlToolTest, OnlyHttpAndHttpsAreFetchedOrFollowed) {
    std::string body;
    long status = 0;
    const std::string toFile = sim.httpUrl("/to?url=file:///etc/passwd");
    // 1 is libcurl's code for an unsupported protocol. The scheme must be refused both for the
    // address passed in and for the target of a redirect, since a server chooses the latter;
    // "root:" in the body would show that the local file had been read.
    EXPECT_EQ(tool.httpGet(toFile, body, false), 1);
    EXPECT_EQ(body.find("root:"), std::string::npos);
    EXPECT_EQ(tool.GetHeader(toFile, body, status), 1);
    EXPECT_EQ(tool.httpGet("file:///etc/passwd", body, false), 1);
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(tool.httpGet(sim.httpUrl("/to?url=ftp://127.0.0.1/x"), body, false), 1);
}

TEST_F(LibcurlToolTest, PostSendsAFormAndReturnsTheReply) {
    std::string reply;
    EXPECT_EQ(tool.HttpPost(sim.httpsUrl("/echo"), "a=1&b=two", reply, nullptr), 0);
    EXPECT_EQ(reply, "POST a=1&b=two");
    Json::Value request = sim.requests("/echo")[0];
    EXPECT_EQ(request["method"].asString(), "POST");
    EXPECT_EQ(request["body"].asString(), "a=1&b=two");
    EXPECT_EQ(request["headers"]["Content-Type"].asString(), "application/x-www-form-urlencoded");
    EXPECT_FALSE(request["headers"].isMember("User-Agent"));

    // A reply beyond the bound ends the transfer; no more than the bound is kept.
    std::filesystem::create_directories(sim.dir() + "/stats");
    // The folder has to exist first, as a stream does not create it. The temporary stream is
    // closed at the end of this statement, so the 5 MiB reply is completely on disk before the
    // POST asks for it.
    std::ofstream(sim.dir() + "/stats/funnel", std::ios::binary)
        << "body:" << std::string(5 * 1024 * 1024, 'r');
    reply.clear();
    EXPECT_EQ(tool.HttpPost(sim.httpUrl("/collect"), "{}", reply, nullptr), 23);
    EXPECT_LE(reply.size(), CLibcurlTool::kMaxTextReplyBytes);
}

TEST_F(LibcurlToolTest, WithoutAHandleEveryRequestFailsWithoutTouchingTheNetwork) {
    bltest::LogCapture log;
    CLibcurlTool broken = CLibcurlTool::WithoutHandleForTesting();
    std::string text;
    long status = 0;
    // 2 is libcurl's code for a failed initialisation. The download call below passes no worker,
    // so the handle must be checked before the worker is used.
    EXPECT_EQ(broken.httpGet(sim.httpUrl("/files/pkg.bin"), text, true), 2);
    EXPECT_EQ(broken.GetHeader(sim.httpUrl("/files/pkg.bin"), text, status), 2);
    EXPECT_EQ(broken.httpDownloadContent(sim.httpUrl("/files/pkg.bin"), 0, 9, 10, nullptr), 2);
    EXPECT_EQ(log.countStartingWith(" curl easy init fail !!!"), 3);
    EXPECT_EQ(sim.requests().size(), 0u);
}

// The return value does not tell codes apart; only the log line does. Codes without a text of
// their own, here 0 and 60, share the line that ends in the number.
TEST(FigureErrorTest, LogsOneLinePerCodeAndAlwaysReturnsOne) {
    const std::pair<int, std::string> cases[] = {
        {0, " Curl Else Error: 0"},
        {1, " ProtoControl Unsupport!"},
        {4, " libcurl InitFailed，Please Try again!"},
        {18, " 服务器返回文件大小非法"},
        {28, " Curl Time out"},
        {33, " 请求的数据范围错误"},
        {60, " Curl Else Error: 60"},
    };
    for (const auto& [code, text] : cases) {
        bltest::LogCapture log;
        EXPECT_EQ(CLibcurlTool::figureError(code), 1);
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_EQ(log.messages()[0], text);
    }
}

// A worker whose current segment is `task`, writing into a package file of its own.
struct SegmentFixture {
    bltest::TempDir dir;
    platform::NamedMutex lock{"mutex_for_downloadthread"};
    std::unique_ptr<platform::RandomAccessFile> file =
        platform::RandomAccessFile::OpenOrCreate(dir.file("package.bin"));
    CDownloadTask task;
    std::unique_ptr<CDownloadThread> worker =
        std::make_unique<CDownloadThread>(&lock, nullptr, file.get());

    // Both ends belong to the segment, so 1000 to 1999 is 1000 bytes. DownloadedPos begins at the
    // start, as nothing has arrived yet.
    SegmentFixture(int64_t start, int64_t end, int64_t length) {
        task.id = 1;
        task.StartPos = start;
        task.EndPos = end;
        task.DownloadedPos = start;
        task.ContentLength = length;
        worker->doTask(&task);
    }
    std::string onDisk() const { return bltest::ReadFile(dir.file("package.bin")); }
};

TEST_F(LibcurlToolTest, SegmentDownloadWritesTheRangeAndSendsTheUserAgent) {
    SegmentFixture segment(1000, 1999, 300000);
    bltest::LogCapture log;
    EXPECT_EQ(tool.httpDownloadContent(sim.httpsUrl("/backurl/files/pkg.bin"), 1000, 1999, 300000,
                                       segment.worker.get()),
              0);
    // DownloadedPos is the next position to fill, one past the inclusive end. Bytes land in the
    // file at their offset in the package, which is why the comparison skips the first 1000.
    EXPECT_EQ(segment.task.DownloadedPos, 2000);
    EXPECT_EQ(segment.onDisk().substr(1000), content.substr(1000, 1000));
    EXPECT_EQ(log.countStartingWith(" Request Range: (1, 999) 1000-1999"), 1);
    Json::Value request = sim.requests("/files/")[0];
    EXPECT_EQ(request["headers"]["User-Agent"].asString(), kUserAgent);
    EXPECT_EQ(request["headers"]["Range"].asString(), "bytes=1000-1999");
}

// Each answer fails on its headers: another total size, a 200 that ignores the range, an error
// page, and a range beginning at 10 instead of 0. Refusing a header makes libcurl end with 23
// before any body byte is delivered, so both the position and the file stay untouched.
TEST_F(LibcurlToolTest, SegmentAnswersThatWouldWriteWrongBytesAreRefusedBeforeWriting) {
    struct Case {
        std::string query;
        int code;
        const char* logLine;
    };
    const Case cases[] = {
        {"sim_total=299999", 23,
         " HeaderCallback error1: 300000 != Content-Range: bytes 0-999/299999"},
        {"sim_ignore_range=1", 23, " HeaderCallback error3: status 200"},
        {"sim_status=404", 23, " HeaderCallback error3: status 404"},
        {"sim_shift=10", 23, " HeaderCallback error4: asked from 0, got Content-Range: bytes 10-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        SegmentFixture segment(0, 999, 300000);
        bltest::LogCapture log;
        EXPECT_EQ(tool.httpDownloadContent(sim.httpUrl("/files/pkg.bin?" + c.query), 0, 999, 300000,
                                           segment.worker.get()),
                  c.code);
        EXPECT_EQ(segment.task.DownloadedPos, 0);
        EXPECT_EQ(segment.onDisk().size(), 0u);
        EXPECT_EQ(log.countStartingWith(c.logLine), 1);
    }
}

TEST_F(LibcurlToolTest, DroppedSegmentKeepsTheBytesThatArrived) {
    SegmentFixture segment(0, 99999, 300000);
    EXPECT_EQ(tool.httpDownloadContent(sim.httpUrl("/files/pkg.bin?sim_drop=5000"), 0, 99999,
                                       300000, segment.worker.get()),
              18);
    // The position and the file must agree after a broken transfer: 5000 bytes are on disk and
    // 5000 is the next one wanted.
    EXPECT_EQ(segment.task.DownloadedPos, 5000);
    EXPECT_EQ(segment.onDisk(), content.substr(0, 5000));
}

TEST_F(LibcurlToolTest, SegmentCdnTextIsKeptOnlyWhenItDiffersFromThePlan) {
    // Header names in lower case, as proxies send them, are the same headers.
    for (const std::string lower : {"", "&sim_lower_headers=1"}) {
        // The simulator reports LAX/HIT each time. A plan with the same text leaves segmentCdnText
        // empty, while a plan of FRA/HIT gets the differing text recorded.
        for (const auto& [plan, expected] :
             {std::pair<std::string, std::string>{"LAX/HIT", ""}, {"FRA/HIT", "LAX/HIT"}}) {
            SegmentFixture segment(0, 99, 300000);
            segment.task.planCdnText = plan;
            EXPECT_EQ(tool.httpDownloadContent(sim.httpUrl("/files/pkg.bin?sim_cf=LAX/HIT" + lower),
                                               0, 99, 300000, segment.worker.get()),
                      0);
            EXPECT_EQ(segment.task.segmentCdnText, expected) << plan << lower;
            EXPECT_EQ(segment.onDisk(), content.substr(0, 100)) << lower;
        }
    }
}

TEST(HeaderCallbackTest, ChecksContentRangeAtTheStartOfALineOnly) {
    bltest::TempDir dir;
    platform::NamedMutex lock("mutex_for_downloadthread");
    // Only header lines are passed in, so the worker needs no package file.
    CDownloadThread worker(&lock, nullptr, nullptr);
    CDownloadTask task;
    worker.doTask(&task);
    struct Case {
        int64_t contentLength;
        std::string line;
        bool accepted;
    };
    // With a known length, the total after the slash must be present and match exactly: a missing
    // total, "*" and "1000x" are all refused. The field name counts in any letter case but only at
    // the start of the line, so the X-Note line passes despite its total of 5. A length of 0
    // switches the comparison off.
    const Case cases[] = {
        {1000, "Content-Range: bytes 0-99/1000\r\n", true},
        {1000, "Content-Range: bytes 0-99/999\r\n", false},
        {1000, "Content-Range: bytes 0-99\r\n", false},
        {1000, "Content-Range: bytes 0-99/*\r\n", false},
        {1000, "content-range: bytes 0-99/1000\r\n", true},
        {1000, "content-range: bytes 0-99/999\r\n", false},
        {1000, "CONTENT-RANGE:bytes 0-99/999\n", false},
        {1000, "Content-Range: bytes 0-99/1000x\r\n", false},
        {1000, "Access-Control-Expose-Headers: Content-Range\r\n", true},
        {1000, "X-Note: Content-Range: bytes 0-1/5\r\n", true},
        {0, "Content-Range: bytes 0-99/5\r\n", true},
        {0, "CF-RAY: 0123abcd-LAX\r\n", true},
    };
    for (const Case& c : cases) {
        task.ContentLength = c.contentLength;
        // The callback takes a writable buffer, and the cases are const, so each line is copied.
        // Returning the full size accepts a line; 0 makes libcurl abort the transfer.
        std::string line = c.line;
        EXPECT_EQ(HeaderCallback(line.data(), 1, line.size(), &worker),
                  c.accepted ? line.size() : 0)
            << c.line;
    }
    EXPECT_TRUE(task.segmentCdnText.empty());  // ContentLength 0 left the CF-RAY line alone

    task.ContentLength = 1000;
    for (std::string line : {"cf-cache-status: HIT\r\n", "cf-ray: 0123abcd-LAX\r\n"}) {
        EXPECT_EQ(HeaderCallback(line.data(), 1, line.size(), &worker), line.size());
    }
    // The text is put together from two headers whatever their order: the part of cf-ray after the
    // dash, then the cache status. The task has no planned text here, so the result differs from
    // the plan and is kept.
    EXPECT_EQ(task.segmentCdnText, "LAX/HIT");
}

}  // namespace
