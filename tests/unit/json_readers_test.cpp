// Every reader of JSON from outside the program answers a reply it cannot take (malformed, or
// nested past the reader's limit, which the library reports by throwing) with "no value".
#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/JsonText.h"
#include "src/GeolocationReply.h"
#include "src/usage/GaLogFile.h"
#include "tests/support/TempDir.h"
#include "weblog/WebLog.h"

namespace {

std::string nestedArrays(int depth, const std::string& inner = "") {
    return std::string(static_cast<size_t>(depth), '[') + inner +
           std::string(static_cast<size_t>(depth), ']');
}

// The reply that ended the program: a member whose value opens a thousand arrays.
std::string fuzzFinding() {
    return bltest::ReadFile(std::string(BL_SOURCE_DIR) +
                            "/tests/fuzz/corpus/geolocation_reply_fuzz/regression-nested-arrays");
}

// Each reader, turned into "did it take the text's value?": true when the text's members were
// used, false when the reader fell back to its "no value" outcome.
struct Reader {
    const char* name;
    std::function<bool(const std::string&)> tookValue;
};

std::vector<Reader> readers() {
    return {
        {"ParseJsonText",
         [](const std::string& text) { return platform::ParseJsonText(text).has_value(); }},
        {"geolocation reply",
         [](const std::string& text) { return CountryCodeOfGeolocationReply(text).has_value(); }},
        {"report document",
         [](const std::string& text) {
             Json::Value document;
             std::string errors;
             const std::string out = WebLog::BuildReportDocument(text, "uid", "run", "os", 0);
             std::istringstream in(out);
             EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &document, &errors));
             return document["common"]["pid"] != 0;
         }},
        {"galog.json",
         [](const std::string& text) {
             bltest::TempDir dir;
             const std::string path = dir.write("galog.json", text);
             // A file that reads as empty is a new day; a readable one of today is not.
             return !GaLogFile(path).CheckNewToday(UserLogDate{2026, 12, 15});
         }},
    };
}

}  // namespace

TEST(JsonReadersTest, NestedOrMalformedRepliesReadAsNoValueAtEveryReader) {
    const std::string wellFormedToday =
        R"({"countryCode": "CA", "pid": 7, "year": 2026, "month": 12, "day": 15, "deep": )" +
        nestedArrays(platform::kJsonNestingLimit - 1) + "}";
    const struct {
        const char* what;
        std::string text;
        bool taken;
    } cases[] = {
        {"well formed, nested to the limit", wellFormedToday, true},
        {"one level past the limit",
         R"({"countryCode": "CA", "pid": 7, "year": 2026, "month": 12, "day": 15, "deep": )" +
             nestedArrays(platform::kJsonNestingLimit) + "}",
         false},
        {"the fuzzer's reply", fuzzFinding(), false},
        {"a thousand nested arrays", R"({"countryCode": )" + nestedArrays(1000) + "}", false},
        {"deep objects", std::string(100000, '{'), false},
        {"deep arrays, unclosed", std::string(100000, '['), false},
        {"truncated", R"({"countryCode": "CA", "pid": 7)", false},
        {"empty", "", false},
    };
    for (const Reader& reader : readers()) {
        for (const auto& c : cases) {
            EXPECT_EQ(reader.tookValue(c.text), c.taken) << reader.name << ": " << c.what;
        }
    }
}
