// The web statistics client: funnel reports, GA4 events, the user identity and the web-log
// records, each a synchronous request on the caller's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "weblog/CurlHttpClient.h"
#include "weblog/IWebLog.h"

class WebLog : public IWebLog {
public:
    WebLog();
    ~WebLog() override = default;
    WebLog(const WebLog&) = delete;
    WebLog& operator=(const WebLog&) = delete;

    int GetUserInfo(const char** guid, const char** userId) override;
    int SoftDataReport(const char* json) override;
    int SendGA4Event(const char* fragment) override;
    int AddUserLog(int opId, int result, const char* resultData, int softwareId, int languageId,
                   int siteId, const char* curVersion, const char* regEmail, int activityId,
                   int versionId) override;

    // The pure rules, exposed for tests.
    // GA4 percent-encoding: letters, digits and ! & ' ( ) * - . = _ ~ pass, every other byte
    // becomes "%" and two lowercase hex digits; an escape already made ("%" and two hex digits,
    // how the fragment's builder writes '&', '=' and '%' inside a value) passes as it is.
    static std::string EncodeGa4Fragment(const std::string& fragment);
    // The collector's request document for a funnel payload.
    static std::string BuildReportDocument(const std::string& payload, const std::string& uid,
                                           const std::string& sessionId,
                                           const std::string& osVersion, int64_t timestampMs);
    // The funnel document's "ts": the local date and time of `now` back through the standard
    // local-time conversion, in milliseconds.
    static int64_t LocalTimestampMs(std::chrono::system_clock::time_point now);
    // The first whitespace-separated word of a proxy file's text, at most 254 characters.
    static std::string ProxyOfText(const std::string& text);
    // The location of a CSV geolocation reply: the second field is the country, the sixth the
    // city, the text after the last comma the public IP. False when the reply does not contain
    // "success" or has fewer than six fields.
    static bool ParseLocationCsv(const std::string& text, std::string& country, std::string& city,
                                 std::string& publicIp);

private:
    std::string workingFile(const char* name) const;
    std::string proxyFromFile() const;
    void resolveServiceBase();
    int queryIdentity();
    void lookUpLocation();
    std::string machineUid();

    std::mutex lock_;
    std::string guid_;
    std::string userId_;
    std::string publicIp_;
    std::string country_;
    std::string city_;
    uint32_t useTime_ = 0;
    uint64_t startTick_ = 0;
    std::string serviceBase_;
    CurlHttpClient sharedClient_;
    std::string workingFolder_;
    std::string machineUid_;
};
