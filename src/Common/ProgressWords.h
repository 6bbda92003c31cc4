// The words of the progress line: the stage of the run ("Downloading…", "Checking the package…",
// "Installing…") and what a download is doing ("58.2 MB of 128.0 MB · 6.1 MB/s · 12 s left"),
// in the texts of a language file's "install_page". The running view's label and the unattended
// mode's progress lines say the same facts; the unattended mode in English.
#pragma once

#include <cstdint>
#include <string>

#include "src/Common/DownloadMeter.h"

namespace ProgressWords {

enum class Stage { Downloading, Checking, Installing };

// The texts of one language. Sentences carry the skin's markup; "**1**", "**2**" are fields.
struct Texts {
    std::wstring downloading;  // "stage_downloading": **1** the download's details
    std::wstring checking;     // "stage_checking": the run's percent as "%0.f%%"
    std::wstring installing;   // "stage_installing": the same
    std::wstring sizeOf;       // "progress_size": "**1** of **2**"
    std::wstring speed;        // "progress_speed": "**1**/s"
    std::wstring left;         // "progress_left": "**1** left"
    std::wstring kilobytes;    // "size_kb": "**1** KB"
    std::wstring megabytes;    // "size_mb"
    std::wstring gigabytes;    // "size_gb"
    std::wstring seconds;      // "time_seconds": "**1** s"
    std::wstring minutes;      // "time_minutes": "**1** min **2** s"
    std::wstring hours;        // "time_hours": "**1** h **2** min"
    std::wstring decimalMark;  // "decimal_mark": "." or ","

    // Keeps the text when `key` is one of the keys above; false for any other key.
    bool take(const std::wstring& key, const std::wstring& text);
    // Every text is there. A language file without them keeps its "install_label" sentence.
    bool complete() const;
};

// The shell's words (English, without markup).
const Texts& English();

// "12.5 MB" from 1 MiB up to 1 GiB, "1.25 GB" above; below 1 MiB "512 KB" when `kilobytes`,
// else "0.5 MB".
std::wstring Size(int64_t bytes, const Texts& texts, bool kilobytes = false);
// "12 s", "2 min 5 s", "1 h 4 min".
std::wstring Duration(uint32_t seconds, const Texts& texts);
// What a download is doing, as far as it is known: "58.2 MB of 128.0 MB · 6.1 MB/s · 12 s left";
// empty while the total is unknown.
std::wstring Details(const DownloadMeter::Reading& reading, const Texts& texts);

// The running view's sentence. Downloading: the stage with the details of `reading` (none when
// null); checking and installing: the stage with the run's percent. A language without these
// texts says `oldSentence` with the percent, as it always did.
std::wstring Label(Stage stage, int percent, const DownloadMeter::Reading* reading,
                   const Texts& texts, const std::wstring& oldSentence);

}  // namespace ProgressWords
