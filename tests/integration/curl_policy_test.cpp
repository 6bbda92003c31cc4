// The transfer policy every libcurl handle of the program gets: whom it trusts, which schemes
// it follows, and which proxy it takes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/CurlEasy.h"
#include "tests/support/SimServer.h"

namespace {

// Runs real transfers against a local simulator and compares the CURLcode each one ends with.
// Fetch gets a new handle from MakeCurlEasy for a trust setting and an optional proxy, then adds
// per-request options that touch neither, so the result reflects the policy already on the handle.
// The fixture gives each test its own simulator holding one small file.
size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

CURLcode Fetch(const std::string& url, const platform::CurlTrust& trust,
               const std::optional<std::string>& proxy = std::nullopt) {
    CURLcode made = CURLE_OK;
    const platform::CurlEasyHandle handle = platform::MakeCurlEasy(trust, proxy, &made);
    if (!handle)
        return made;
    curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(handle.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, Discard);
    return curl_easy_perform(handle.get());
}

class CurlPolicyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.ok());
        sim.putFile("a.txt", "text");
    }
    bltest::SimServer sim;
};

TEST_F(CurlPolicyTest, PeerIsVerifiedAgainstTheSystemRootsPlusTheExtraRoots) {
    const std::string url = sim.httpsUrl("/files/a.txt");
    const struct {
        const char* what;
        platform::CurlTrust trust;
        CURLcode expected;
    } cases[] = {
        {"system roots alone", platform::CurlTrust(), CURLE_PEER_FAILED_VERIFICATION},
        {"extra roots", platform::CurlTrust(sim.caPath()), CURLE_OK},
        {"missing extra roots file", platform::CurlTrust(sim.dir() + "/none.pem"),
         CURLE_PEER_FAILED_VERIFICATION},
        {"CA file of the caller", platform::CurlTrust("", sim.caPath()), CURLE_OK},
        // The same files again: the shared stores built above are reused, not rebuilt wrongly.
        {"system roots again", platform::CurlTrust(), CURLE_PEER_FAILED_VERIFICATION},
        {"extra roots again", platform::CurlTrust(sim.caPath()), CURLE_OK},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Fetch(url, c.trust), c.expected) << c.what;
    }
}

TEST_F(CurlPolicyTest, OnlyHttpAndHttpsAreSpokenAlsoAfterARedirect) {
    const platform::CurlTrust trust(sim.caPath());
    EXPECT_EQ(Fetch(sim.httpUrl("/to?url=" + sim.httpsUrl("/files/a.txt")), trust), CURLE_OK);
    // The first hop is allowed HTTP, so the refusal can only come from the redirect's target.
    EXPECT_EQ(Fetch(sim.httpUrl("/to?url=file:///etc/passwd"), trust), CURLE_UNSUPPORTED_PROTOCOL);
    EXPECT_EQ(Fetch("file:///etc/passwd", trust), CURLE_UNSUPPORTED_PROTOCOL);
}

TEST_F(CurlPolicyTest, AnEmptyProxyMeansDirectWhateverTheEnvironmentSays) {
    const platform::CurlTrust trust(sim.caPath());
    const std::string url = sim.httpUrl("/files/a.txt");
    // Port 9 on loopback: nobody listens, so a request through it cannot connect.
    setenv("http_proxy", "http://127.0.0.1:9", 1);
    // With nullopt the environment's proxy applies, so the request goes to the dead port; the
    // empty string on the next call overrides it.
    EXPECT_EQ(Fetch(url, trust), CURLE_COULDNT_CONNECT);
    EXPECT_EQ(Fetch(url, trust, std::string()), CURLE_OK);
    // The variable is process-wide and would reach later tests. The checks above use EXPECT, so a
    // failed one still gets here.
    unsetenv("http_proxy");
    EXPECT_EQ(Fetch(url, trust, std::string("http://127.0.0.1:9")), CURLE_COULDNT_CONNECT);
    EXPECT_EQ(Fetch(url, trust), CURLE_OK);
}

}  // namespace
