// The words of the progress line, in English and in a language whose numbers, units and word
// order differ.
#include "src/Common/ProgressWords.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "platform/Text.h"

namespace {

constexpr int64_t kMiB = 1024 * 1024;

// Builds a full set of texts the way a language file would, one key at a time. **1** and **2**
// mark where values go. take() tells whether a key belongs to the set, so "install_label" must be
// refused. The checks are EXPECTs because an ASSERT cannot be used in a function that returns a
// value.
ProgressWords::Texts Russian() {
    ProgressWords::Texts texts;
    const std::pair<const wchar_t*, const wchar_t*> entries[] = {
        {L"stage_downloading", L"Загрузка… **1**"},
        {L"stage_checking", L"Проверка пакета… %0.f%%"},
        {L"stage_installing", L"Установка… %0.f%%"},
        {L"progress_size", L"**1** из **2**"},
        {L"progress_speed", L"**1**/с"},
        {L"progress_left", L"осталось **1**"},
        {L"size_kb", L"**1** КБ"},
        {L"size_mb", L"**1** МБ"},
        {L"size_gb", L"**1** ГБ"},
        {L"time_seconds", L"**1** с"},
        {L"time_minutes", L"**1** мин **2** с"},
        {L"time_hours", L"**1** ч **2** мин"},
        {L"decimal_mark", L","},
    };
    for (const auto& [key, text] : entries) {
        EXPECT_TRUE(texts.take(key, text)) << platform::Narrow(key);
    }
    EXPECT_FALSE(texts.take(L"install_label", L"x"));
    return texts;
}

// The average is set to half the current speed, so a test can tell which of the two was shown.
DownloadMeter::Reading ReadingOf(int64_t downloaded, int64_t total, double speed,
                                 std::optional<uint32_t> left, bool complete = false) {
    DownloadMeter::Reading reading;
    reading.downloaded = downloaded;
    reading.total = total;
    reading.bytesPerSecond = speed;
    reading.averageBytesPerSecond = speed / 2;
    reading.secondsLeft = left;
    reading.complete = complete;
    return reading;
}

TEST(ProgressWordsTest, SizesSpeedsAndTimesInTheLanguagesWords) {
    const ProgressWords::Texts russian = Russian();
    ASSERT_TRUE(russian.complete());
    struct Case {
        DownloadMeter::Reading reading;
        const wchar_t* english;
        const wchar_t* russian;
    };
    // A total of 0 gives no text at all. 58 MiB plus a fifth shows as 58.2, and 1.5 GiB as 1.50
    // with two decimals. 3725 s is 1 h 2 min 5 s, and the seconds are dropped once there are
    // hours, while 125 s keeps them as 2 min 5 s. 1000 bytes a second is just under 1 KB and shows
    // as 0, so it is cut, not rounded. The finished case has a speed of 4 MiB/s and shows the
    // average, 2.0.
    const Case cases[] = {
        {ReadingOf(0, 0, 0, std::nullopt), L"", L""},
        {ReadingOf(0, 128 * kMiB, 0, std::nullopt), L"0.0 MB of 128.0 MB", L"0,0 МБ из 128,0 МБ"},
        {ReadingOf(58 * kMiB + kMiB / 5, 128 * kMiB, 6.1 * kMiB, 12),
         L"58.2 MB of 128.0 MB · 6.1 MB/s · 12 s left",
         L"58,2 МБ из 128,0 МБ · 6,1 МБ/с · осталось 12 с"},
        // Under a megabyte a second the speed is in kilobytes; gigabytes from 1 GiB on.
        {ReadingOf(kMiB, 3LL * 1024 * kMiB / 2, 300 * 1024, 3725),
         L"1.0 MB of 1.50 GB · 300 KB/s · 1 h 2 min left",
         L"1,0 МБ из 1,50 ГБ · 300 КБ/с · осталось 1 ч 2 мин"},
        {ReadingOf(kMiB, 10 * kMiB, kMiB, 125), L"1.0 MB of 10.0 MB · 1.0 MB/s · 2 min 5 s left",
         L"1,0 МБ из 10,0 МБ · 1,0 МБ/с · осталось 2 мин 5 с"},
        // Stalled: no time is promised.
        {ReadingOf(kMiB, 10 * kMiB, 1000, std::nullopt), L"1.0 MB of 10.0 MB · 0 KB/s",
         L"1,0 МБ из 10,0 МБ · 0 КБ/с"},
        // Done: the speed it came at on average, and no time left.
        {ReadingOf(10 * kMiB, 10 * kMiB, 4 * kMiB, 0, true), L"10.0 MB of 10.0 MB · 2.0 MB/s",
         L"10,0 МБ из 10,0 МБ · 2,0 МБ/с"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::Narrow(c.english));
        EXPECT_EQ(ProgressWords::Details(c.reading, ProgressWords::English()), c.english);
        EXPECT_EQ(ProgressWords::Details(c.reading, russian), c.russian);
    }
}

TEST(ProgressWordsTest, TheLabelNamesTheStage) {
    const ProgressWords::Texts russian = Russian();
    const DownloadMeter::Reading reading = ReadingOf(kMiB, 10 * kMiB, kMiB, 9);
    using ProgressWords::Stage;
    // While downloading, the details of the reading fill the label and the percentage, 8 here,
    // does not appear.
    EXPECT_EQ(ProgressWords::Label(Stage::Downloading, 8, &reading, russian, L"old %0.f%%"),
              L"Загрузка… 1,0 МБ из 10,0 МБ · 1,0 МБ/с · осталось 9 с");
    // Without a reading the placeholder becomes empty, and the space before it stays.
    EXPECT_EQ(ProgressWords::Label(Stage::Downloading, 2, nullptr, russian, L"old %0.f%%"),
              L"Загрузка… ");
    // The other stages ignore the reading and put the percentage into their own text, where %%
    // prints a single percent sign.
    EXPECT_EQ(ProgressWords::Label(Stage::Checking, 84, &reading, russian, L"old %0.f%%"),
              L"Проверка пакета… 84%");
    EXPECT_EQ(ProgressWords::Label(Stage::Installing, 93, &reading, russian, L"old %0.f%%"),
              L"Установка… 93%");
    // A language file without the new texts keeps its own sentence, whatever the stage.
    ProgressWords::Texts partial = russian;
    // One missing text is enough to make the set incomplete, so the caller's fallback format is
    // used with the percentage: 45 gives "old 45%". Only the copy is changed.
    partial.decimalMark.clear();
    EXPECT_EQ(ProgressWords::Label(Stage::Downloading, 45, &reading, partial, L"old %0.f%%"),
              L"old 45%");
}

}  // namespace
