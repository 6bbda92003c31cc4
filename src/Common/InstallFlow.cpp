#include "src/Common/InstallFlow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwctype>

#include "platform/Text.h"

namespace InstallFlow {

std::wstring InstallerCommandLine(const InstallerArguments& arguments) {
    std::wstring dir = arguments.installDir;
    while (!dir.empty() && (dir.back() == L'/' || dir.back() == L'\\')) {
        dir.pop_back();
    }
    std::wstring line = L" /VERYSILENT /SP- /NORESTART /DIR=\"" + dir + L"/\"";
    line += L" /LANG=" + platform::Widen(arguments.languageCode);
    if (!arguments.tempFolder.empty()) {
        line += L" /LOG=\"" + arguments.tempFolder + arguments.logFileName + L"\"";
    }
    line += L" /sptrack " + arguments.trackingValue;
    return line;
}

std::wstring SubProgramCommandLine(const std::wstring& folder, const std::string& languageCode,
                                   const std::wstring& logPath, const std::wstring& trackingValue) {
    return L" /VERYSILENT /SP- /NORESTART /DIR=\"" + folder + L"\" /LANG=" +
           platform::Widen(languageCode) + L" /LOG=\"" + logPath + L"\" /sptrack " + trackingValue;
}

std::wstring InstallerLogFileName(std::wstring_view productName, const std::tm& when) {
    wchar_t stamp[32];
    std::swprintf(stamp, std::size(stamp), L"%.4d%.2d%.2d%.2d%.2d%.2d", when.tm_year + 1900,
                  when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
    return std::wstring(productName) + L"_Setup_" + stamp + L".log";
}

std::wstring TrackingValue(bool useSpTrack, std::string_view ownFileName) {
    if (useSpTrack && ownFileName.find('_') != std::string_view::npos) {
        return L"\"" + platform::Widen(std::string(ownFileName)) + L"\"";
    }
    return L"null";
}

bool FingerprintIsStale(std::string_view line, std::wstring_view version, std::wstring_view md5,
                        std::wstring_view md5Extra) {
    std::wstring versionPart;
    std::wstring digestPart;
    const size_t separator = line.find("###");
    if (separator != std::string_view::npos) {
        versionPart = platform::Widen(std::string(line.substr(0, separator)));
        digestPart = platform::Widen(std::string(line.substr(separator + 3)));
    }
    if (versionPart != version) {
        return true;
    }
    std::transform(digestPart.begin(), digestPart.end(), digestPart.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return digestPart != md5 && digestPart != md5Extra;
}

ProgressSpan ProgressSpanFor(bool hasSubPrograms, int downloadIndex, size_t subProgramCount) {
    if (!hasSubPrograms) {
        return {};
    }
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
    const float percent =
        static_cast<float>(downloaded) / static_cast<float>(total) * static_cast<float>(span.span) +
        static_cast<float>(span.base);
    if (!(percent > 0)) {
        return 0;
    }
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
    return end != text && *end == '\0' && value >= 1 && value <= 1000 ? static_cast<int>(value)
                                                                      : 1000;
}

std::wstring SizeText(uint64_t bytes) {
    constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
    char text[64];
    if (static_cast<double>(bytes) >= kGiB) {
        std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / kGiB);
    } else {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    }
    return platform::Widen(text);
}

std::string TwoDecimals(double value) {
    const double truncated = std::trunc(value * 100.0) / 100.0;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", truncated);
    return text;
}

std::string ExceptionReportBody(int downloaderId, std::string_view code,
                                std::string_view requestUrl, std::string_view packageUrl) {
    return "pid=" + std::to_string(downloaderId) + "&type=2&exception_code=" + std::string(code) +
           "&other=" + platform::PercentEncode(requestUrl) + "," +
           platform::PercentEncode(packageUrl);
}

}  // namespace InstallFlow
