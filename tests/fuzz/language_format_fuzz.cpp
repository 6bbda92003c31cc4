// Language texts with number, text and position fields: any text fills without reading beyond its
// one value.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Text.h"
#include "src/Common/LanguageFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring sentence =
        platform::Widen(std::string(reinterpret_cast<const char*>(data), size));
    LanguageFormat::WithNumber(sentence, 1234.5678);
    LanguageFormat::WithNumber(sentence, -1e308);
    LanguageFormat::WithText(sentence, L"2.3M");
    LanguageFormat::WithFields(sentence, {L"**1**", L"DL014"});
    return 0;
}
