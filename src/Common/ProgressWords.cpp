/*
 * Turns byte counts, seconds and percents into the sentences of a progress line by filling the
 * templates held in a Texts value. take() fills that value one key at a time, and complete() tells
 * whether every template has arrived. Label() asks complete() first: a language with gaps gets its
 * older sentence, the others get the text of the current stage. For a download, Details() joins
 * the pieces that Size() and Duration() make. The only shared state is the English table, which is
 * built once and then only read.
 */
#include "src/Common/ProgressWords.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "platform/Text.h"
#include "src/Common/LanguageFormat.h"

namespace ProgressWords {
namespace {

// Units go in steps of 1024, so the texts' KB, MB and GB stand for 1024, 1,048,576 and
// 1,073,741,824 bytes.
constexpr double kKiB = 1024.0;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
constexpr wchar_t kSeparator[] = L" · ";

// `value` with `decimals` digits after the language's decimal mark.
std::wstring Number(double value, int decimals, const Texts& texts) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::wstring number = platform::Widen(text);
    const size_t point = number.find(L'.');
    // With 0 decimals there is no point to replace, and an empty mark leaves the point as it is.
    // With a mark of "," the text 12.5 becomes 12,5.
    if (point != std::wstring::npos && !texts.decimalMark.empty()) {
        number.replace(point, 1, texts.decimalMark);
    }
    return number;
}

}  // namespace

bool Texts::take(const std::wstring& key, const std::wstring& text) {
    // Each key is paired with the member it fills. A new text needs a row here and a place in the
    // list of complete(), or its absence goes unnoticed.
    const std::pair<const wchar_t*, std::wstring*> keys[] = {{L"stage_downloading", &downloading},
                                                             {L"stage_checking", &checking},
                                                             {L"stage_installing", &installing},
                                                             {L"progress_size", &sizeOf},
                                                             {L"progress_speed", &speed},
                                                             {L"progress_left", &left},
                                                             {L"size_kb", &kilobytes},
                                                             {L"size_mb", &megabytes},
                                                             {L"size_gb", &gigabytes},
                                                             {L"time_seconds", &seconds},
                                                             {L"time_minutes", &minutes},
                                                             {L"time_hours", &hours},
                                                             {L"decimal_mark", &decimalMark}};
    for (const auto& [name, field] : keys) {
        if (key == name) {
            *field = text;
            // An empty text for a known key also gives true; complete() is what notices it later.
            // A key given twice keeps the later text.
            return true;
        }
    }
    return false;
}

bool Texts::complete() const {
    for (const std::wstring* text :
         {&downloading, &checking, &installing, &sizeOf, &speed, &left, &kilobytes, &megabytes,
          &gigabytes, &seconds, &minutes, &hours, &decimalMark}) {
        if (text->empty()) {
            return false;
        }
    }
    return true;
}

const Texts& English() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference. C++ makes this first call safe between threads.
    static const Texts texts = [] {
        Texts english;
        english.downloading = L"downloading **1**";
        // The two percent templates are filled by WithNumber, the others by WithFields, so the two
        // notations cannot be swapped.
        english.checking = L"checking the package %0.f%%";
        english.installing = L"installing %0.f%%";
        english.sizeOf = L"**1** of **2**";
        english.speed = L"**1**/s";
        english.left = L"**1** left";
        english.kilobytes = L"**1** KB";
        english.megabytes = L"**1** MB";
        english.gigabytes = L"**1** GB";
        english.seconds = L"**1** s";
        english.minutes = L"**1** min **2** s";
        english.hours = L"**1** h **2** min";
        english.decimalMark = L".";
        return english;
    }();
    return texts;
}

std::wstring Size(int64_t bytes, const Texts& texts, bool kilobytes) {
    // A negative count is shown as zero.
    const double value = static_cast<double>(bytes < 0 ? 0 : bytes);
    if (value >= kGiB) {
        return LanguageFormat::WithFields(texts.gigabytes, {Number(value / kGiB, 2, texts)});
    }
    if (kilobytes && value < kMiB) {
        // Rounded down, so that 1,048,575 bytes read 1023 KB and not 1024 KB.
        return LanguageFormat::WithFields(texts.kilobytes,
                                          {Number(std::floor(value / kKiB), 0, texts)});
    }
    return LanguageFormat::WithFields(texts.megabytes, {Number(value / kMiB, 1, texts)});
}

std::wstring Duration(uint32_t seconds, const Texts& texts) {
    if (seconds < 60) {
        return LanguageFormat::WithFields(texts.seconds, {std::to_wstring(seconds)});
    }
    if (seconds < 3600) {
        return LanguageFormat::WithFields(
            texts.minutes, {std::to_wstring(seconds / 60), std::to_wstring(seconds % 60)});
    }
    // The leftover seconds are dropped: 3880 s gives 1 h, and the remaining 280 s give 4 min.
    return LanguageFormat::WithFields(
        texts.hours, {std::to_wstring(seconds / 3600), std::to_wstring(seconds % 3600 / 60)});
}

std::wstring Details(const DownloadMeter::Reading& reading, const Texts& texts) {
    if (reading.total <= 0) {
        return {};
    }
    std::wstring details = LanguageFormat::WithFields(
        texts.sizeOf, {Size(reading.downloaded, texts), Size(reading.total, texts)});
    // Once done, the speed it came at; before, the speed it comes at now.
    const double speed = reading.complete ? reading.averageBytesPerSecond : reading.bytesPerSecond;
    if (speed > 0) {
        // Kilobytes are allowed only for the speed, so a slow download shows 300 KB/s and not 0.3
        // MB/s.
        details += kSeparator + LanguageFormat::WithFields(
                                    texts.speed, {Size(static_cast<int64_t>(speed), texts, true)});
    }
    if (reading.secondsLeft && !reading.complete) {
        details += kSeparator +
                   LanguageFormat::WithFields(texts.left, {Duration(*reading.secondsLeft, texts)});
    }
    return details;
}

std::wstring Label(Stage stage, int percent, const DownloadMeter::Reading* reading,
                   const Texts& texts, const std::wstring& oldSentence) {
    // A single missing text sends all stages to the old sentence, so one run never mixes both
    // styles.
    if (!texts.complete()) {
        return LanguageFormat::WithNumber(oldSentence, percent);
    }
    switch (stage) {
        case Stage::Downloading:
            // The percent is not used in this stage; without a reading, the field is filled with
            // nothing.
            return LanguageFormat::WithFields(
                texts.downloading,
                {reading == nullptr ? std::wstring() : Details(*reading, texts)});
        case Stage::Checking:
            return LanguageFormat::WithNumber(texts.checking, percent);
        case Stage::Installing:
            return LanguageFormat::WithNumber(texts.installing, percent);
    }
    // Reached only with a value outside the enumeration.
    return {};
}

}  // namespace ProgressWords
