// The install worker's rules that need no window: the installer's command line, the package
// fingerprint check, progress spans, duration buckets and the exception report's body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace InstallFlow {

// The installer's command line is held to the size of the buffer it was made for; a longer one
// is refused, never cut.
inline constexpr size_t kMaxCommandLine = 1024;

struct InstallerArguments {
    std::wstring installDir;     // the folder the product goes to
    std::string languageCode;    // the installer's "/LANG=" code
    std::wstring logPath;        // the installer's log file; empty: no "/LOG="
    std::wstring trackingValue;  // quoted downloader file name, or "null"
};

// An installer's command line, or the value that has no safe place in it.
struct CommandLine {
    std::wstring line;        // empty when a value cannot be placed
    std::string unplaceable;  // which value: "install folder", "log file", "language code", ...
    bool placed() const { return unplaceable.empty(); }
    // The line fits the buffer it was made for.
    bool fits() const { return line.size() < kMaxCommandLine; }
    // Why the line cannot be used, for the log; empty when it can.
    std::string refusal() const;
};

// Why an install folder cannot take the product: a quotation mark or a control character in it
// (no installer command line carries those), a folder that cannot be made or written, or one so
// long that the installer's command line would pass its limit.
enum class FolderRefusal { None, Unquotable, Unwritable, TooLong };

// A value between quotation marks, written so that the command-line rules give back exactly the
// value (backslashes before the closing mark are doubled). nullopt for a value that holds a
// quotation mark or a control character: no quoting carries those through every installer's
// parser, so such a value is refused, never cut or changed.
std::optional<std::wstring> QuotedArgument(std::wstring_view value);
// True when the text holds a control character (U+0000-U+001F, U+007F-U+009F).
bool HasControlCharacter(std::wstring_view text);

// " /VERYSILENT /SP- /NORESTART /DIR="<dir>/" /LANG=<code> /LOG="<log>" /sptrack <value>".
// The folder always ends with exactly one separator, so the installer sees "/DIR=<folder>/".
CommandLine InstallerCommandLine(const InstallerArguments& arguments);

// A sub-program installer's line: " /VERYSILENT /SP- /NORESTART /DIR="<folder>" /LANG=<code>
// /LOG="<log>" /sptrack <value>", the folder without a trailing separator.
CommandLine SubProgramCommandLine(const std::wstring& folder, const std::string& languageCode,
                                  const std::wstring& logPath, const std::wstring& trackingValue);

// "<product>_Setup_YYYYMMDDhhmmss.log" of the local time `when`.
std::wstring InstallerLogFileName(std::wstring_view productName, const std::tm& when);

// The "/sptrack" value: the downloader's file name in quotes when it carries a campaign ("_")
// and tracking is on, else "null". A name that cannot be placed in quotes (a quotation mark or a
// control character in it) carries no campaign the installer could read: "null" too.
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
