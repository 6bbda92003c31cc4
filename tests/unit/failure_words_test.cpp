// What a failed run says on the shell: every failure's label and words, and host names and paths
// made fit to print.
#include "src/Common/FailureWords.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "src/Common/WindowMessages.h"
#include "src/engine/EnumErrorCode.h"

namespace {

TEST(FailureWordsTest, EveryRunFailureHasItsLabelAndWords) {
    namespace m = WindowMessages;
    struct Case {
        ui::UINT message;
        ui::WPARAM wParam;
        const char* label;
        const char* words;
    };
    const Case cases[] = {
        {m::kDownloadFailed, EC_GET_CONTENT_LENGTH_FAIL, "DL012",
         "download: could not connect to dl.kelvo.example:8443, or it did not serve the package "
         "(result 6, DL012)"},
        {m::kDownloadFailed, EC_OPEN_LOCAL_FILE_FAIL, "DL017",
         "download: the package file could not be written in its folder (result 7, DL017)"},
        {m::kDownloadFailed, EC_CREATE_THREADS_FAIL, "DL017",
         "download: the download could not start its threads (result 8, DL017)"},
        {m::kDownloadFailed, EC_NETWORK_NOT_ALIVE, "DL010",
         "download: the network is down (result 9, DL010)"},
        {m::kDownloadFailed, EC_NO_SPEED_TIMEOUT, "DL011",
         "download: no byte came from dl.kelvo.example:8443 for 30 seconds (time-out) (result "
         "10, DL011)"},
        {m::kDownloadFailed, EC_CDN_FAIL, "DL017",
         "download: too many requests to dl.kelvo.example:8443 failed (result 11, DL017)"},
        {m::kDownloadFailed, EC_DOWNLOAD_INCOMPLETE, "DL017",
         "download: the download from dl.kelvo.example:8443 ended before the whole package had "
         "come (result 12, DL017)"},
        {m::kDownloadFailed, EC_TOO_MANY_REDIRECTS, "DL022",
         "download: dl.kelvo.example:8443 redirected too many times (result 13, DL022)"},
        {m::kDownloadFailed, 14, "DL023", "download: no usable package address (result 14, DL023)"},
        {m::kDownloadFailed, EC_FILE_TOO_SMALL, "DL017",
         "download: the file from dl.kelvo.example:8443 is too small to be the package (result "
         "15, DL017)"},
        {m::kDownloadFailed, EC_DISK_FULL, "DL017",
         "download: the volume of the package folder is full (result 16, DL017)"},
        {m::kSignatureInvalid, 14, "DL014",
         "the package could not be verified: its signature is not valid; nothing was run "
         "(DL014)"},
        {m::kSignatureInvalid, 15, "DL015",
         "the package could not be verified: its signature is not valid and its MD5 does not "
         "match; nothing was run (DL015)"},
        {m::kInstallerTimedOut, 16, "DL016", "the installer did not finish in time (DL016)"},
        {m::kInstallerTimedOut, 0, "DL016", "the installer did not finish in time (DL016)"},
        {m::kInstallerTimedOut, 24, "DL024", "the installer could not be started (DL024)"},
        {m::kInstallerTimedOut, 25, "DL025",
         "the installer's command line cannot be built from these values (DL025)"},
        {m::kInstallerTimedOut, 26, "DL026", "the installer reported a failure (DL026)"},
        {m::kNoSpace, 8, "DL008", "not enough disk space (DL008)"},
        {m::kNoSpace, 9, "DL009", "the drive with room cannot take the install folder (DL009)"},
        {m::kProgress, 45, "", ""},
        {m::kInstalled, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.message) + "/" + std::to_string(c.wParam));
        EXPECT_EQ(FailureWords::LabelOf(c.message, c.wParam), c.label);
        EXPECT_EQ(FailureWords::RunFailure(c.message, c.wParam, "dl.kelvo.example:8443"), c.words);
    }
    EXPECT_EQ(FailureWords::RunFailure(m::kDownloadFailed, EC_GET_CONTENT_LENGTH_FAIL, ""),
              "download: could not connect to the server, or it did not serve the package "
              "(result 6, DL012)");
}

TEST(FailureWordsTest, HostsAndPathsAreFitToPrint) {
    const std::pair<const char*, const char*> hosts[] = {
        {"https://dl.kelvo.example/files/a.exe", "dl.kelvo.example"},
        {"http://127.0.0.1:8080/files/a.exe?x=1", "127.0.0.1:8080"},
        {"https://user:secret@cdn.kelvo.example/a.exe", "cdn.kelvo.example"},
        {"https://host.example?q=/x", "host.example"},
        {"https://evil\x1b[31m.example/a", "evil?[31m.example"},
        {"no address", ""},
    };
    for (const auto& [url, host] : hosts) {
        EXPECT_EQ(FailureWords::HostOf(url), host) << url;
    }
    EXPECT_EQ(FailureWords::ShortPath("/home/ann/Desktop/x.log", "/home/ann"), "~/Desktop/x.log");
    EXPECT_EQ(FailureWords::ShortPath("/home/ann/Desktop/x.log", "/home/ann/"), "~/Desktop/x.log");
    EXPECT_EQ(FailureWords::ShortPath("/home/anna/x.log", "/home/ann"), "/home/anna/x.log");
    EXPECT_EQ(FailureWords::ShortPath("/tmp/a\nb.log", "/home/ann"), "/tmp/a?b.log");
    EXPECT_EQ(FailureWords::ShortPath("/x.log", "/"), "/x.log");
    EXPECT_EQ(FailureWords::FolderRefusal(InstallFlow::FolderRefusal::TooLong),
              "it is too long: the installer's command line would pass its limit of 1023 "
              "characters");
    EXPECT_EQ(FailureWords::FolderRefusal(InstallFlow::FolderRefusal::None), "");
}

}  // namespace
