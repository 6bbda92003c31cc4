/*
 * Holds the install worker's calculations and text building, with no state kept between calls.
 * Both command-line builders quote their folder, then let AppendCommonSwitches add language, log
 * and tracking value; the first value that cannot be placed stops the build, and the result
 * carries its name in place of a line. Length is not checked while building, so a caller has to
 * look at fits() as well as placed(), or at refusal(), which covers both. The remaining functions
 * stand apart: fingerprint comparison, progress, durations, sizes and the report body.
 */
#include "src/Common/InstallFlow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwctype>

#include "platform/Text.h"

namespace InstallFlow {

bool HasControlCharacter(std::wstring_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](wchar_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); });
}

std::optional<std::wstring> QuotedArgument(std::wstring_view value) {
    if (value.find(L'"') != std::wstring_view::npos || HasControlCharacter(value)) {
        return std::nullopt;
    }
    std::wstring quoted = L"\"";
    quoted += value;
    // Backslashes right before the closing mark would escape it: each is written twice.
    size_t trailing = 0;
    while (trailing < value.size() && value[value.size() - 1 - trailing] == L'\\') {
        ++trailing;
    }
    quoted.append(trailing, L'\\');
    quoted += L'"';
    return quoted;
}

namespace {

// A value written as it is: no blank, no quotation mark, no control character.
bool IsBareArgument(std::wstring_view value) {
    // An empty value is refused too: it would leave the switch before it without an argument.
    return !value.empty() && value.find_first_of(L" \t\"") == std::wstring_view::npos &&
           !HasControlCharacter(value);
}

// The switches every installer line shares after its folder: language, log and tracking value.
// False (with `unplaceable` named) when one of them has no safe place.
bool AppendCommonSwitches(CommandLine& result, const std::string& languageCode,
                          const std::wstring& logPath, const std::wstring& trackingValue) {
    const std::wstring language = platform::Widen(languageCode);
    // The code is written without quotation marks, so a blank in it would split it and start
    // another argument.
    if (!IsBareArgument(language)) {
        result.unplaceable = "language code";
        return false;
    }
    result.line += L" /LANG=" + language;
    if (!logPath.empty()) {
        const std::optional<std::wstring> log = QuotedArgument(logPath);
        if (!log) {
            result.unplaceable = "log file";
            return false;
        }
        result.line += L" /LOG=" + *log;
    }
    // Either bare ("null") or a file name that TrackingValue quoted.
    const bool quotedName = trackingValue.size() >= 2 && trackingValue.front() == L'"' &&
                            trackingValue.back() == L'"' &&
                            trackingValue.find(L'"', 1) == trackingValue.size() - 1 &&
                            !HasControlCharacter(trackingValue);
    // A quoted value passes when its first and last characters are its two quotation marks and no
    // third lies between. A lone mark fails both forms and is refused.
    if (!quotedName && !IsBareArgument(trackingValue)) {
        result.unplaceable = "tracking value";
        return false;
    }
    result.line += L" /sptrack " + trackingValue;
    return true;
}

CommandLine Refused(CommandLine result) {
    // Drops the half-built line but keeps the name of the value, so an unplaced result has an
    // empty line.
    result.line.clear();
    return result;
}

}  // namespace

std::string CommandLine::refusal() const {
    // Tested first because a refused line is empty and would therefore pass fits().
    if (!placed()) {
        return "the " + unplaceable + " has no safe place on it";
    }
    if (!fits()) {
        return std::to_string(line.size()) + " characters, more than " +
               std::to_string(kMaxCommandLine - 1);
    }
    return {};
}

CommandLine InstallerCommandLine(const InstallerArguments& arguments) {
    std::wstring dir = arguments.installDir;
    // Trailing separators go first and one "/" is added back, so "/opt/app//" and "/opt/app" both
    // give "/opt/app/". Ending in "/" also means that no backslash stands before the closing mark.
    while (!dir.empty() && (dir.back() == L'/' || dir.back() == L'\\')) {
        dir.pop_back();
    }
    CommandLine result;
    const std::optional<std::wstring> folder = QuotedArgument(dir + L"/");
    if (!folder) {
        result.unplaceable = "install folder";
        return result;
    }
    result.line = L" /VERYSILENT /SP- /NORESTART /DIR=" + *folder;
    if (!AppendCommonSwitches(result, arguments.languageCode, arguments.logPath,
                              arguments.trackingValue)) {
        return Refused(std::move(result));
    }
    return result;
}

CommandLine SubProgramCommandLine(const std::wstring& folder, const std::string& languageCode,
                                  const std::wstring& logPath, const std::wstring& trackingValue) {
    CommandLine result;
    const std::optional<std::wstring> quotedFolder = QuotedArgument(folder);
    // The empty folder needs its own test: QuotedArgument accepts it and would return a bare pair
    // of quotation marks.
    if (!quotedFolder || folder.empty()) {
        result.unplaceable = "sub-program folder";
        return result;
    }
    result.line = L" /VERYSILENT /SP- /NORESTART /DIR=" + *quotedFolder;
    if (!AppendCommonSwitches(result, languageCode, logPath, trackingValue)) {
        return Refused(std::move(result));
    }
    return result;
}

std::wstring InstallerLogFileName(std::wstring_view productName, const std::tm& when) {
    wchar_t stamp[32];
    // tm_year counts from 1900 and tm_mon from 0, so a tm_mon of 2 is written "03". The fixed
    // widths make names of one product sort by time.
    std::swprintf(stamp, std::size(stamp), L"%.4d%.2d%.2d%.2d%.2d%.2d", when.tm_year + 1900,
                  when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
    return std::wstring(productName) + L"_Setup_" + stamp + L".log";
}

std::wstring TrackingValue(bool useSpTrack, std::string_view ownFileName) {
    if (useSpTrack && ownFileName.find('_') != std::string_view::npos) {
        if (std::optional<std::wstring> quoted =
                QuotedArgument(platform::Widen(std::string(ownFileName)))) {
            return *quoted;
        }
    }
    // Reached in three cases: tracking off, no "_" in the name, or a name that QuotedArgument
    // refused.
    return L"null";
}

bool FingerprintIsStale(std::string_view line, std::wstring_view version, std::wstring_view md5,
                        std::wstring_view md5Extra) {
    std::wstring versionPart;
    std::wstring digestPart;
    const size_t separator = line.find("###");
    // Without the separator both parts stay empty, so the line counts as stale against an expected
    // version that is not empty.
    if (separator != std::string_view::npos) {
        versionPart = platform::Widen(std::string(line.substr(0, separator)));
        digestPart = platform::Widen(std::string(line.substr(separator + 3)));
    }
    if (versionPart != version) {
        return true;
    }
    // Just the digest from the file is lowered. The expected digests have to arrive in lower case,
    // or a good package would count as stale; matching either one is enough.
    std::transform(digestPart.begin(), digestPart.end(), digestPart.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return digestPart != md5 && digestPart != md5Extra;
}

ProgressSpan ProgressSpanFor(bool hasSubPrograms, int downloadIndex, size_t subProgramCount) {
    if (!hasSubPrograms) {
        return {};
    }
    // With sub-programs the main package fills 0 to 40 and the rest share 40 to 80: one gets 40 to
    // 80, two get 40 to 60 and 60 to 80. Other combinations fall back to the full 0 to 80.
    if (downloadIndex == 0) {
        return {0, 40};
    }
    if (downloadIndex == 1 && subProgramCount == 1) {
        return {40, 40};
    }
    if (downloadIndex == 1 && subProgramCount == 2) {
        return {40, 20};
    }
    if (downloadIndex == 2 && subProgramCount == 2) {
        return {60, 20};
    }
    return {};
}

int ProgressPercent(int64_t downloaded, int64_t total, ProgressSpan span) {
    if (total <= 0) {
        return 0;
    }
    // Half of a download with base 40 and span 20 gives 0.5 * 20 + 40 = 50.
    const float percent =
        static_cast<float>(downloaded) / static_cast<float>(total) * static_cast<float>(span.span) +
        static_cast<float>(span.base);
    if (!(percent > 0)) {
        return 0;
    }
    // The cap keeps the float within int's range before the cast. It is 1000, not 100, so a count
    // above the total can still return more than 100.
    return static_cast<int>(std::min(percent, 1000.0f));
}

std::string DurationBucket(int64_t seconds) {
    char text[48];
    if (seconds <= 0) {
        std::snprintf(text, sizeof text, "%ds", 0);
        return text;
    }
    int64_t low = 0;
    int64_t high = 0;
    // Multiples of ten close a bucket instead of opening one: 21 to 29 take the first branch and
    // 30 the second, and each gives "[21~30s]".
    if (seconds % 10 != 0) {
        low = seconds / 10 * 10 + 1;
        high = seconds / 10 * 10 + 10;
    } else {
        low = seconds - 9;
        high = seconds;
    }
    std::snprintf(text, sizeof text, "[%lld~%llds]", static_cast<long long>(low),
                  static_cast<long long>(high));
    return text;
}

int InstallerWaitSliceMs() {
    const char* text = std::getenv("BL_INSTALLER_WAIT_SLICE_MS");
    if (text == nullptr) {
        return 1000;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The whole text must be a number in range. No digits, a trailing unit as in "250ms", 0 or
    // 1001 all fall back to 1000.
    return end != text && *end == '\0' && value >= 1 && value <= 1000 ? static_cast<int>(value)
                                                                      : 1000;
}

std::wstring SizeText(uint64_t bytes) {
    constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
    char text[64];
    // Units are powers of 1024: 1610612736 bytes print as "1.50 GB" and 13107200 as "12.5 MB".
    if (static_cast<double>(bytes) >= kGiB) {
        std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / kGiB);
    } else {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    }
    return platform::Widen(text);
}

std::string TwoDecimals(double value) {
    // Cut before printing, because "%.2f" rounds: 12.349 would come out as "12.35" instead of
    // "12.34".
    const double truncated = std::trunc(value * 100.0) / 100.0;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", truncated);
    return text;
}

std::string ExceptionReportBody(int downloaderId, std::string_view code,
                                std::string_view requestUrl, std::string_view packageUrl) {
    // The code is inserted as it stands, so it must not contain "&"; the comma between the two
    // encoded addresses keeps them in the single field "other".
    return "pid=" + std::to_string(downloaderId) + "&type=2&exception_code=" + std::string(code) +
           "&other=" + platform::PercentEncode(requestUrl) + "," +
           platform::PercentEncode(packageUrl);
}

}  // namespace InstallFlow
