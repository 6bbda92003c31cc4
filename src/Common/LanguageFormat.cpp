/*
 * Scans a sentence from left to right and copies it into a new string, swapping in values on the
 * way. The number and text fillers share Substitute, which finds the conversion through
 * ReadConversion and hands its parsed parts to a callback that renders the value. Numbers are
 * printed with a format rebuilt by Spec, while text is cut and padded by hand. Field markers have
 * a separate scanner with no printf syntax.
 */
#include "src/Common/LanguageFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <limits>

#include "platform/Text.h"

namespace LanguageFormat {
namespace {

// Flags, width and precision beyond this are not a sentence's business.
constexpr int kMaxWidth = 64;

// A width or precision of -1 means that none was written, which differs from an explicit 0.
struct Conversion {
    size_t end = 0;  // one past the conversion character
    std::string flags;
    int width = -1;
    int precision = -1;
    wchar_t type = 0;
};

// Reads the conversion that starts at the '%' at `start`; false when it is not a plain one.
bool ReadConversion(const std::wstring& text, size_t start, Conversion& out) {
    size_t i = start + 1;
    // wcschr also matches the terminating null of its list, so a null character in the text is
    // excluded separately.
    while (i < text.size() && std::wcschr(L"-+ #0", text[i]) != nullptr && text[i] != 0) {
        out.flags.push_back(static_cast<char>(text[i]));
        ++i;
    }
    auto readNumber = [&](int& value) {
        if (i >= text.size() || !std::iswdigit(text[i])) {
            return;
        }
        value = 0;
        while (i < text.size() && std::iswdigit(text[i])) {
            // Capping at 65 prevents overflow on long digit runs and still leaves a value that the
            // check below rejects.
            value = std::min(value * 10 + (text[i] - L'0'), kMaxWidth + 1);
            ++i;
        }
    };
    readNumber(out.width);
    if (i < text.size() && text[i] == L'.') {
        ++i;
        // A dot without digits means precision 0, so "%.f" prints no decimals.
        out.precision = 0;
        readNumber(out.precision);
    }
    if (i < text.size() && text[i] == L'l') {
        ++i;
    }
    if (i >= text.size() || out.width > kMaxWidth || out.precision > kMaxWidth) {
        return false;
    }
    out.type = text[i];
    out.end = i + 1;
    return true;
}

// Builds the format from checked parts only: "%0.f" has flags "0" and precision 0, and gives
// "%0.0f".
std::string Spec(const Conversion& c, const char* type) {
    std::string spec = "%" + c.flags;
    if (c.width >= 0) {
        spec += std::to_string(c.width);
    }
    if (c.precision >= 0) {
        spec += "." + std::to_string(c.precision);
    }
    return spec + type;
}

// Calls `fill` at most once, so "%d of %d" with 5 becomes "5 of %d".
template <typename Fill>
std::wstring Substitute(const std::wstring& sentence, const wchar_t* types, Fill fill) {
    std::wstring out;
    bool filled = false;
    for (size_t i = 0; i < sentence.size();) {
        if (sentence[i] != L'%') {
            out.push_back(sentence[i++]);
            continue;
        }
        if (i + 1 < sentence.size() && sentence[i + 1] == L'%') {
            out.push_back(L'%');
            i += 2;
            continue;
        }
        Conversion c;
        // `c` is fresh for each attempt because a failed read can leave it partly filled.
        if (!filled && ReadConversion(sentence, i, c) && std::wcschr(types, c.type) != nullptr &&
            c.type != 0) {
            out += fill(c);
            filled = true;
            i = c.end;
            continue;
        }
        // Only the percent sign is copied here; the rest of a rejected conversion follows as
        // ordinary characters.
        out.push_back(sentence[i++]);
    }
    return out;
}

}  // namespace

std::wstring WithNumber(const std::wstring& sentence, double value) {
    return Substitute(sentence, L"diufFeEgG", [value](const Conversion& c) {
        // A double printed whole can take over 300 characters: measure first.
        auto print = [](const std::string& spec, auto number) {
            // The measured length excludes the terminator, hence the extra character that the
            // later resize drops; a negative result gives empty text.
            const int length = std::snprintf(nullptr, 0, spec.c_str(), number);
            std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
            std::snprintf(text.data(), text.size(), spec.c_str(), number);
            text.resize(static_cast<size_t>(std::max(length, 0)));
            return platform::Widen(text);
        };
        if (c.type == L'd' || c.type == L'i' || c.type == L'u') {
            // Out-of-range and undefined values are clamped: converting them is undefined.
            const double limit =
                std::nextafter(static_cast<double>(std::numeric_limits<long>::max()), 0.0);
            // NaN is tested first because clamp would let it through. The cast drops the fraction,
            // so 2.9 becomes 2.
            const long whole =
                std::isnan(value) ? 0 : static_cast<long>(std::clamp(value, -limit, limit));
            // The value is a signed long even for "%u", so -1 prints as "-1".
            return print(Spec(c, "ld"), whole);
        }
        const char type[] = {static_cast<char>(c.type), 0};
        return print(Spec(c, type), value);
    });
}

std::wstring WithText(const std::wstring& sentence, const std::wstring& text) {
    return Substitute(sentence, L"sS", [&text](const Conversion& c) {
        std::wstring padded = text;
        // Precision is a maximum length: "%-5.2s" with "abc" keeps "ab", then pads it with three
        // spaces on the right.
        if (c.precision >= 0 && padded.size() > static_cast<size_t>(c.precision)) {
            padded.resize(c.precision);
        }
        if (c.width > 0 && padded.size() < static_cast<size_t>(c.width)) {
            const std::wstring fill(c.width - padded.size(), L' ');
            padded = c.flags.find('-') != std::string::npos ? padded + fill : fill + padded;
        }
        return padded;
    });
}

std::wstring WithFields(const std::wstring& sentence, const std::vector<std::wstring>& fields) {
    std::wstring out;
    size_t i = 0;
    while (i < sentence.size()) {
        if (sentence.compare(i, 2, L"**") == 0) {
            const size_t digits = i + 2;
            size_t end = digits;
            size_t number = 0;
            // At most three digits are read, so a longer number finds no closing asterisks and
            // stays as written.
            while (end < sentence.size() && end - digits < 3 && sentence[end] >= L'0' &&
                   sentence[end] <= L'9') {
                number = number * 10 + static_cast<size_t>(sentence[end] - L'0');
                ++end;
            }
            if (end > digits && sentence.compare(end, 2, L"**") == 0) {
                // Markers count from 1; rejecting 0 keeps the index below from wrapping around.
                if (number >= 1 && number <= fields.size()) {
                    out += fields[number - 1];
                    i = end + 2;
                    continue;
                }
            }
        }
        // Advancing by one character lets a marker start at the next asterisk: "***1**" gives "*"
        // and the first field.
        out.push_back(sentence[i++]);
    }
    return out;
}

}  // namespace LanguageFormat
