/*
 * Copies a format text piece by piece and lets snprintf see only a field specification rebuilt
 * from checked parts. A scan at each '%' gathers flags, width, precision and conversion; the first
 * complete floating-point field consumes the value, and a rejected one falls back to plain
 * copying.
 */
#include "src/NumberText.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr int kLimit = 64;

bool isFlag(wchar_t c) {
    return c == L'-' || c == L'+' || c == L' ' || c == L'#' || c == L'0';
}

bool isFloatConversion(wchar_t c) {
    return c == L'f' || c == L'F' || c == L'e' || c == L'E' || c == L'g' || c == L'G';
}

bool isDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// Reads digits at `pos`; false when the number exceeds the limit.
bool readNumber(const std::wstring& text, size_t& pos, int& number) {
    number = 0;
    while (pos < text.size() && isDigit(text[pos])) {
        number = number * 10 + (text[pos] - L'0');
        if (number > kLimit) {
            return false;
        }
        ++pos;
    }
    return true;
}

}  // namespace

std::wstring FormatNumberText(const std::wstring& format, double value) {
    std::wstring out;
    out.reserve(format.size() + 16);
    bool used = false;
    size_t pos = 0;
    while (pos < format.size()) {
        const wchar_t c = format[pos];
        if (c != L'%') {
            out += c;
            ++pos;
            continue;
        }
        if (pos + 1 < format.size() && format[pos + 1] == L'%') {
            out += L'%';
            pos += 2;
            continue;
        }
        // A field: flags, width, precision, conversion.
        size_t end = pos + 1;
        std::string spec = "%";
        // Zeros are taken here as flags, before the width is read: "%0.f%%" with 42.4 is rebuilt
        // as "%0.0f" and gives "42", then "%%" adds the percent sign.
        while (end < format.size() && isFlag(format[end])) {
            spec += static_cast<char>(format[end]);
            ++end;
        }
        int width = 0;
        bool valid = readNumber(format, end, width);
        if (width > 0) {
            spec += std::to_string(width);
        }
        if (valid && end < format.size() && format[end] == L'.') {
            ++end;
            int precision = 0;
            valid = readNumber(format, end, precision);
            // A '.' without digits is written out as precision 0, which is what printf takes it to
            // mean.
            spec += "." + std::to_string(precision);
        }
        if (!used && valid && end < format.size() && isFloatConversion(format[end])) {
            spec += static_cast<char>(format[end]);
            char buffer[2 * kLimit + 400];  // %f of the largest double has 309 digits
            const int written = std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
            if (written > 0) {
                // snprintf returns the full length it needed, even when the output was cut, so the
                // length is capped at what the buffer holds.
                const size_t length = std::min(static_cast<size_t>(written), sizeof buffer - 1);
                out.append(buffer, buffer + length);
            }
            used = true;
            pos = end + 1;
            continue;
        }
        // Not a field we fill: keep the '%' and go on after it.
        out += L'%';
        ++pos;
    }
    return out;
}
