// The publisher pin as a product file writes it: SHA-256 key digests separated by ";".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/PublisherPin.h"

namespace {

const std::string kA(64, 'a');
const std::string kB = std::string(32, '0') + std::string(32, 'F');

TEST(PublisherPinTest, ReadsDigestListsAndRefusesEverythingElse) {
    const std::string lowerB = std::string(32, '0') + std::string(32, 'f');
    const struct {
        std::string text;
        bool valid;
        std::vector<std::string> keys;  // empty for a valid pin: any signer
    } cases[] = {
        {"", true, {}},
        {" \t\r\n", true, {}},
        {kA, true, {kA}},
        {kB, true, {lowerB}},
        {kA + ";" + kB, true, {kA, lowerB}},
        {"  " + kA + " ;\t" + kB + "\n", true, {kA, lowerB}},
        // Anything that is not such a list names nobody, so a typo never widens trust.
        {kA + ";", false, {}},
        {";", false, {}},
        {kA + ";;" + kB, false, {}},
        {kA + "," + kB, false, {}},
        {kA.substr(1), false, {}},
        {kA + "a", false, {}},
        {"sha256:" + kA, false, {}},
        {std::string(63, 'a') + "g", false, {}},
        {"CN=Maker", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const platform::PublisherPin pin = platform::PublisherPin::Parse(c.text);
        EXPECT_EQ(pin.isValid(), c.valid);
        EXPECT_EQ(pin.error().empty(), c.valid);
        EXPECT_EQ(pin.keys(), c.keys);
        EXPECT_EQ(pin.acceptsAnySigner(), c.valid && c.keys.empty());
        // A broken pin accepts no key at all, not even one it spells out.
        EXPECT_EQ(pin.accepts(kA), c.valid && (c.keys.empty() || c.keys.front() == kA));
    }
}

TEST(PublisherPinTest, AcceptsTheNamedKeysInEitherCaseAndNoOther) {
    const platform::PublisherPin pin = platform::PublisherPin::Parse(kA + ";" + kB);
    EXPECT_TRUE(pin.accepts(kA));
    EXPECT_TRUE(pin.accepts(std::string(64, 'A')));
    EXPECT_TRUE(pin.accepts(kB));
    EXPECT_FALSE(pin.accepts(std::string(64, 'b')));
    EXPECT_FALSE(pin.accepts(""));  // a signer whose key could not be read
    EXPECT_TRUE(platform::PublisherPin().accepts(""));
}

}  // namespace
