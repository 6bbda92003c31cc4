// The install worker's rules that need no window: the installer's command line, the package
// fingerprint check, progress spans, duration buckets and the exception report's body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace InstallFlow {

// The installer's command line is held to the size of the buffer it was made for; a longer one
// is refused, never cut.
inline constexpr size_t kMaxCommandLine = 1024;

struct InstallerArguments {
    std::wstring installDir;     // the folder the product goes to
    std::string languageCode;    // the installer's "/LANG=" code
    std::wstring tempFolder;     // with its trailing separator; empty: no "/LOG="
    std::wstring logFileName;    // "<name>_Setup_<stamp>.log"
    std::wstring trackingValue;  // quoted downloader file name, or "null"
};

// " /VERYSILENT /SP- /NORESTART /DIR="<dir>/" /LANG=<code> /LOG="<temp><log>" /sptrack <value>".
// The folder always ends with exactly one separator, so the installer sees "/DIR=<folder>/".
std::wstring InstallerCommandLine(const InstallerArguments& arguments);

// A sub-program installer's line: " /VERYSILENT /SP- /NORESTART /DIR="<folder>" /LANG=<code>
// /LOG="<log>" /sptrack <value>", the folder without a trailing separator.
std::wstring SubProgramCommandLine(const std::wstring& folder, const std::string& languageCode,
                                   const std::wstring& logPath, const std::wstring& trackingValue);

// "<product>_Setup_YYYYMMDDhhmmss.log" of the local time `when`.
std::wstring InstallerLogFileName(std::wstring_view productName, const std::tm& when);

// The "/sptrack" value: the downloader's file name in quotes when it carries a campaign ("_")
// and tracking is on, else "null".
std::wstring TrackingValue(bool useSpTrack, std::string_view ownFileName);

// The first line of a fingerprint file ("<version>###<md5>") against the expected version and
// digests: true when the package it describes must not be reused.
bool FingerprintIsStale(std::string_view line, std::wstring_view version, std::wstring_view md5,
                        std::wstring_view md5Extra);

// The share of the progress bar one download fills.
struct ProgressSpan {
    int base = 0;
    int span = 80;
};
ProgressSpan ProgressSpanFor(bool hasSubPrograms, int downloadIndex, size_t subProgramCount);
// downloaded / total of the span, above its base, truncated; 0 for a total of 0 or less.
int ProgressPercent(int64_t downloaded, int64_t total, ProgressSpan span);

// "0s" for 0 seconds, else the ten-second bucket "[a~bs]" that holds n (1-10, 11-20, ...).
std::string DurationBucket(int64_t seconds);

// How long one of an installer's waits is: a second. Tests of the time-out shorten it with
// BL_INSTALLER_WAIT_SLICE_MS (1 to 1000); the number of waits stays.
int InstallerWaitSliceMs();

// A byte count for people: "1.25 GB" from one GiB up, else "12.5 MB".
std::wstring SizeText(uint64_t bytes);

// Seconds truncated to two decimals, as the log prints them ("12.34").
std::string TwoDecimals(double value);

// The exception service's form body. `code` is the exception code with its configuration
// number already appended where it has one; the two addresses are percent-encoded, so a
// package address from a reply cannot add fields to the form.
std::string ExceptionReportBody(int downloaderId, std::string_view code,
                                std::string_view requestUrl, std::string_view packageUrl);

}  // namespace InstallFlow
