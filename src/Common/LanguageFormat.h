// Fills the number, text or field placeholders of a language-file sentence ("%0.f", "%.1f", "%s",
// "**1**").
// The sentences come from the skin, which can be replaced, so they are never handed to printf
// as a format: only the first conversion of the expected kind is filled, "%%" becomes "%", and
// anything else stays as written.
#pragma once

#include <string>
#include <vector>

namespace LanguageFormat {

// Fills the first numeric conversion (d, i, u, f, F, e, E, g, G) with `value`.
std::wstring WithNumber(const std::wstring& sentence, double value);
// Fills the first "%s" (or "%ls", "%S") with `text`.
std::wstring WithText(const std::wstring& sentence, const std::wstring& text);
// Replaces each marker "**1**", "**2**", ... with the field at its position; a marker without a
// field stays. Inserted fields are never searched for markers again.
std::wstring WithFields(const std::wstring& sentence, const std::vector<std::wstring>& fields);

}  // namespace LanguageFormat
