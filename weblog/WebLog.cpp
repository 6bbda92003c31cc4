/*
 * Sends usage statistics over HTTP: JSON reports, GA4 events and user-log records, with the
 * identity they carry. GetUserInfo has to run before AddUserLog, since it settles the service
 * address and fills guid_, without which a record is refused. SoftDataReport and SendGA4Event do
 * not need it and identify the machine from platform facts. lock_ guards the identity, location
 * and service address; it is released before each request, because a request can take seconds and
 * the helpers take the lock themselves. proxy.txt is read again for each POST.
 */
#include "weblog/WebLog.h"

#include <json/json.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <utility>

#include "platform/CalendarTime.h"
#include "platform/JsonText.h"
#include "platform/MachineIdentity.h"
#include "platform/Md5.h"
#include "platform/OsInfo.h"
#include "platform/Text.h"
#include "settings/ServiceSettings.h"
#include "weblog/IdentityStore.h"
#include "weblog/InternetGet.h"

namespace {

constexpr int kGetAttempts = 3;
// These follow a first request, so one location lookup makes at most five.
constexpr int kLocationRetries = 4;
constexpr size_t kMaxProxyWord = 254;
constexpr size_t kProxyFileReadLimit = 64 * 1024;
constexpr const char* kJsonHeader = "Content-Type:application/json; charset=utf-8";

// The steady clock keeps a change of the system time out of the usage time; only the difference
// between two values has a meaning.
uint64_t tickMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

struct GuidBytes {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

GuidBytes newGuid() {
    std::random_device source;
    GuidBytes guid{};
    guid.data1 = source();
    guid.data2 = static_cast<uint16_t>(source());
    // The mask clears the top four bits and the OR puts 4 there, so 0xABCD becomes 0x4BCD. The
    // variant below works the same way on two bits: 0xFF becomes 0xBF.
    guid.data3 = static_cast<uint16_t>((source() & 0x0FFF) | 0x4000);  // version 4
    const uint32_t high = source();
    const uint32_t low = source();
    for (int i = 0; i < 4; ++i) {
        guid.data4[i] = static_cast<uint8_t>(high >> (8 * i));
        guid.data4[4 + i] = static_cast<uint8_t>(low >> (8 * i));
    }
    guid.data4[0] = static_cast<uint8_t>((guid.data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
    return guid;
}

// The format must consume eleven unsigned integers in field order. The longest result in use is
// the dashed form with 36 characters, well inside the buffer.
std::string formatGuid(const char* format) {
    const GuidBytes g = newGuid();
    char text[64];
    std::snprintf(text, sizeof text, format, g.data1, g.data2, g.data3, g.data4[0], g.data4[1],
                  g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
    return text;
}

// The run id, shared by every client of the process.
std::mutex gRunIdLock;
std::string gRunId;

// Created on first use and kept until the process ends, so all reports of one run share a
// session_id. The lock stops two threads from creating different ids.
std::string runId() {
    std::lock_guard<std::mutex> guard(gRunIdLock);
    if (gRunId.empty()) {
        gRunId = formatGuid("%08X%04X%04x%02X%02X%02X%02X%02X%02X%02X%02X");
    }
    return gRunId;
}

// The OS version text: the distribution's name and the processor width.
std::string osVersionText() {
    std::string name;
    std::ifstream release("/etc/os-release");
    std::string line;
    while (std::getline(release, line)) {
        // The prefix is 12 characters long. PRETTY_NAME="Debian 12" yields Debian 12, because a
        // matching pair of quotes is dropped; with a missing file or no such line the name stays
        // empty and the fallback below applies.
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            name = line.substr(12);
            if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') &&
                name.back() == name.front()) {
                name = name.substr(1, name.size() - 2);
            }
            break;
        }
    }
    if (name.empty()) {
        name = "unknown OperatingSystem.";
    }
    const bool wide = platform::MachineName() == "x86_64";
    return name + (wide ? " x64" : " x32");
}

}  // namespace

int64_t WebLog::LocalTimestampMs(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local = platform::LocalCalendarTime(seconds).value_or(std::tm{});
    // The conversion said whether daylight-saving time is in effect; forcing "not in effect"
    // would put every summer timestamp an hour late.
    const int64_t millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    // mktime yields whole seconds, so the milliseconds are added back: second 1700000000 with 123
    // ms left over gives 1700000000123.
    return static_cast<int64_t>(std::mktime(&local)) * 1000 + millis;
}

namespace {

// Pads with zeros to a width of eight, sign included: 10202 gives 00010202 and -5 gives -0000005.
// Longer numbers are not cut.
std::string eightDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08d", value);
    return text;
}

}  // namespace

// The start tick is the zero point of the usage time. The working folder is fixed here, so a later
// change of directory does not move the files looked up in it.
WebLog::WebLog()
    : startTick_(tickMs()), serviceBase_(ServiceSettings::Get(service_keys::kWebLogService)) {
    std::error_code error;
    workingFolder_ = std::filesystem::current_path(error).string();
}

std::string WebLog::workingFile(const char* name) const {
    return workingFolder_ + "/" + name;
}

// " host:8080\nrest" gives "host:8080"; empty or blank text gives an empty string, which the
// callers take as no proxy.
std::string WebLog::ProxyOfText(const std::string& text) {
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) {
        ++start;
    }
    size_t end = start;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) &&
           end - start < kMaxProxyWord) {
        ++end;
    }
    return text.substr(start, end - start);
}

std::string WebLog::proxyFromFile() const {
    std::ifstream in(workingFile("proxy.txt"), std::ios::binary);
    if (!in) {
        return {};
    }
    std::string text(kProxyFileReadLimit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the limit ends the read early; gcount tells how many bytes arrived, and
    // the zero padding after them must go.
    text.resize(static_cast<size_t>(in.gcount()));
    return ProxyOfText(text);
}

// Copies finished escapes and encodes the runs between them. For "a%3db c" the run "a" is encoded,
// "%3d" is copied, runStart moves to 4 and the last run "b c" becomes "b%20c", giving "a%3db%20c".
std::string WebLog::EncodeGa4Fragment(const std::string& fragment) {
    const std::string_view text(fragment);
    std::string encoded;
    encoded.reserve(fragment.size());
    size_t runStart = 0;
    const auto encodeRun = [&](size_t end) {
        encoded += platform::PercentEncode(text.substr(runStart, end - runStart),
                                           "!&'()*=", platform::HexCase::Lower);
    };
    // Written as an addition because size() - 2 would wrap around for a text shorter than two
    // characters.
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        // A value escaped when the fragment was built stays one escape (and one value).
        if (text[i] == '%' && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            encodeRun(i);
            encoded.append(text.substr(i, 3));
            i += 2;
            runStart = i + 1;
        }
    }
    encodeRun(text.size());
    return encoded;
}

// Returns 0 only for status 204. A null or empty fragment gives -2 without a request, a failed
// transfer -3 and any other status -1. The event travels in the URL, so the POST body is empty.
int WebLog::SendGA4Event(const char* fragment) {
    if (!fragment || !*fragment) {
        return -2;
    }
    const platform::MachineFacts facts = platform::GetMachineFacts();
    std::string clientId;
    // The client id is the serial in uppercase hex, without padding, followed directly by the MAC
    // address; without a serial it is the MAC address alone.
    if (facts.volumeSerial) {
        char serial[16];
        std::snprintf(serial, sizeof serial, "%X", *facts.volumeSerial);
        clientId = serial;
    }
    clientId += facts.macAddress;
    const std::string url = ServiceSettings::Get(service_keys::kGa4Collect) +
                            "/g/collect?v=2&cid=" + clientId + EncodeGa4Fragment(fragment);
    if (const std::string proxy = proxyFromFile(); !proxy.empty()) {
        sharedClient_.SetProxy(proxy);
    }
    if (sharedClient_.Post(url, kJsonHeader, "") != 0) {
        return -3;
    }
    return sharedClient_.GetResponseCode() == 204 ? 0 : -1;
}

// The hash is cached after the first success. An empty UUID is not cached, so the next call asks
// for it again. It takes lock_, so the caller must not hold it.
std::string WebLog::machineUid() {
    std::lock_guard<std::mutex> guard(lock_);
    if (machineUid_.empty()) {
        const std::string uuid = platform::GetMachineFacts().systemVolumeUuid;
        if (!uuid.empty()) {
            machineUid_ = platform::Md5Hex(uuid);
        }
    }
    return machineUid_;
}

std::string WebLog::BuildReportDocument(const std::string& payload, const std::string& uid,
                                        const std::string& sessionId, const std::string& osVersion,
                                        int64_t timestampMs) {
    // A payload that does not parse, or is not an object, counts as an empty one: the report is
    // still built, from the fallbacks.
    Json::Value input(Json::objectValue);
    if (std::optional<Json::Value> parsed = platform::ParseJsonText(payload);
        parsed && parsed->isObject()) {
        input = std::move(*parsed);
    }
    const auto from = [&input](const char* key, const Json::Value& fallback) {
        // The isMember test comes first because operator[] on a non-const value would insert a
        // missing key as null. A key present with a null value stays null and does not get the
        // fallback.
        return input.isMember(key) ? input[key] : fallback;
    };
    const Json::Value empty("");
    const Json::Value zero(0);
    const Json::Value null;

    Json::Value common(Json::objectValue);
    common["uid"] = uid;
    common["session_id"] = sessionId;
    common["pid"] = from("pid", zero);
    for (const char* key : {"brand", "model", "channel"}) {
        common[key] = from(key, empty);
    }
    common["is_new"] = from("is_new", zero);
    common["mac"] = "";
    common["os"] = "Win";
    common["os_version"] = osVersion;
    for (const char* key : {"product", "product_version", "email", "phone"}) {
        common[key] = from(key, empty);
    }
    // Unlike the fields above, these fall back to null, so the collector can tell "not given" from
    // an empty text or 0.
    for (const char* key :
         {"is_vip", "is_login", "user_id", "cross_end_id", "source_type", "rnclid"}) {
        common[key] = from(key, null);
    }
    for (const char* key : {"tools_version", "tools_lang", "kit_type"}) {
        common[key] = from(key, empty);
    }

    Json::Value document(Json::objectValue);
    document["common"] = common;
    // "start" exists only when the payload has an entry, whereas "actions" is always written, as
    // null if absent.
    if (input.isMember("entry")) {
        document["start"]["entry"] = input["entry"];
    }
    document["actions"] = from("actions", null);
    // monitor_type switches the whole monitor block on; without it the other monitor_ keys of the
    // payload are ignored.
    if (input.isMember("monitor_type")) {
        Json::Value monitor(Json::objectValue);
        monitor["monitor_type"] = input["monitor_type"];
        monitor["guid"] = from("monitor_guid", null);
        Json::Value param(Json::objectValue);
        param["start_time"] = from("monitor_start_time", Json::Value(Json::Int64(0)));
        param["error_time"] = from("monitor_error_time", Json::Value(Json::Int64(0)));
        param["line_id"] = from("monitor_line_id", zero);
        param["error_code"] = from("monitor_error_code", empty);
        param["total_memory"] = from("monitor_total_memory", empty);
        param["remain_memory"] = from("monitor_remain_memory", empty);
        param["ext"]["parent_pid"] = from("monitor_main_pid", zero);
        param["ext"]["pid"] = from("monitor_sub_pid", zero);
        param["ext"]["ext_others"] = from("monitor_ext1", empty);
        param["user_ext"] = from("monitor_user_ext", empty);
        monitor["param"] = param;
        document["monitor"] = monitor;
    }
    document["ts"] = Json::Int64(timestampMs);

    Json::StreamWriterBuilder writer;
    writer["indentation"] = "\t";
    return Json::writeString(writer, document) + "\n";
}

// Returns the client's own error if the transfer fails, otherwise the status minus 200: 200 gives
// 0 and 503 gives 303. A null json is reported like an empty payload.
int WebLog::SoftDataReport(const char* json) {
    const std::string document =
        BuildReportDocument(json ? json : "", machineUid(), runId(), osVersionText(),
                            LocalTimestampMs(std::chrono::system_clock::now()));
    std::string url;
    // A file named "test" that can be opened in the working folder sends the report to the test
    // collector, which also has a different path.
    if (std::ifstream(workingFile("test"))) {
        url = ServiceSettings::Get(service_keys::kFunnelCollectorTest) + "/collector";
    } else {
        url = ServiceSettings::Get(service_keys::kFunnelCollector) + "/collect";
    }
    CurlHttpClient client;
    if (const std::string proxy = proxyFromFile(); !proxy.empty()) {
        client.SetProxy(proxy);
    }
    const int result = client.Post(url, kJsonHeader, document);
    if (result != 0) {
        return result;
    }
    return static_cast<int>(client.GetResponseCode()) - 200;
}

// Retries only failed requests; the first answer with status 200 settles the address, whether
// usable or not. If all three attempts fail, serviceBase_ keeps its previous value.
void WebLog::resolveServiceBase() {
    const std::string url =
        ServiceSettings::Get(service_keys::kServiceAddress) + "/downloads/service/softwarelog.txt";
    for (int attempt = 0; attempt < kGetAttempts; ++attempt) {
        std::string body;
        if (weblog::InternetGet(url, body) != 0) {
            continue;
        }
        // Only a plain http(s) address is taken; anything else (an error page, an empty
        // reply) keeps the built-in default.
        std::string base = platform::TrimBlanks(body);
        while (!base.empty() && base.back() == '/') {
            base.pop_back();
        }
        const bool address = (base.rfind("http://", 0) == 0 || base.rfind("https://", 0) == 0) &&
                             base.find_first_of(" \t\r\n") == std::string::npos;
        std::lock_guard<std::mutex> guard(lock_);
        serviceBase_ = address ? base : ServiceSettings::Get(service_keys::kWebLogService);
        return;
    }
}

// Call without holding lock_, which is taken below and is not recursive. Any failure leaves the
// stored location as it was, and the three fields change together under one lock.
void WebLog::lookUpLocation() {
    const std::string url = ServiceSettings::Get(service_keys::kGeoCsvService) + "/csv";
    std::string text;
    if (weblog::InternetGet(url, text) != 0) {
        return;
    }
    // Only a reply lacking "success" is asked for again; a failed request ends the lookup at once.
    for (int retry = 0; retry < kLocationRetries && text.find("success") == std::string::npos;
         ++retry) {
        if (weblog::InternetGet(url, text) != 0) {
            return;
        }
    }
    std::string country;
    std::string city;
    std::string ip;
    if (!ParseLocationCsv(text, country, city, ip)) {
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    country_ = country;
    city_ = city;
    publicIp_ = ip;
}

bool WebLog::ParseLocationCsv(const std::string& text, std::string& country, std::string& city,
                              std::string& publicIp) {
    if (text.find("success") == std::string::npos) {
        return false;
    }
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // After the last comma the length is npos - start, which still exceeds what remains, so
        // substr returns the rest of the text.
        fields.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    if (fields.size() < 6) {
        return false;
    }
    country = platform::TrimBlanks(fields[1]);
    city = platform::TrimBlanks(fields[5]);
    publicIp = platform::TrimBlanks(fields.back());
    return true;
}

// Returns 0 when the service names a user, -1 when nothing complete is stored or the reply is
// empty, and -2 when every attempt fails. GetUserInfo registers the default user only on -1, so an
// unreachable service does not overwrite the stored identity.
int WebLog::queryIdentity() {
    const weblog::StoredIdentity stored = weblog::ReadStoredIdentity();
    if (!stored.guid || !stored.userId) {
        std::lock_guard<std::mutex> guard(lock_);
        guid_.clear();
        userId_.clear();
        return -1;
    }
    std::string base;
    {
        std::lock_guard<std::mutex> guard(lock_);
        base = serviceBase_;
    }
    const std::string url = base + "/QueryUser?guid=" + platform::PercentEncode(*stored.guid);
    for (int attempt = 0; attempt < kGetAttempts; ++attempt) {
        std::string reply;
        if (weblog::InternetGet(url, reply) != 0) {
            continue;
        }
        std::lock_guard<std::mutex> guard(lock_);
        // The stored GUID is adopted even when the reply is empty, so the machine keeps it when
        // the default user is written.
        guid_ = *stored.guid;
        if (!reply.empty()) {
            userId_ = reply;
            return 0;
        }
        userId_ = *stored.userId;
        return -1;
    }
    return -2;
}

// The returned pointers refer to the object's own strings and hold only until guid_ or userId_
// next changes, so callers should copy the text. Either argument may be null. The result is 0 even
// if the service could not be reached.
int WebLog::GetUserInfo(const char** guid, const char** userId) {
    resolveServiceBase();
    if (queryIdentity() == -1) {
        bool needLocation = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Only a machine without a stored identity gets a new GUID here.
            if (guid_.empty()) {
                guid_ = formatGuid("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X");
            }
            needLocation = publicIp_.empty() || country_.empty();
        }
        // The flag carries the decision out of the locked block, since lookUpLocation locks the
        // same mutex and would deadlock inside it.
        if (needLocation) {
            lookUpLocation();
        }
        std::string newGuid;
        {
            std::lock_guard<std::mutex> guard(lock_);
            userId_ = "1001";
            newGuid = guid_;
        }
        weblog::WriteStoredIdentity(newGuid, "1001");
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (guid) {
        *guid = guid_.c_str();
    }
    if (userId) {
        *userId = userId_.c_str();
    }
    return 0;
}

// Returns 0 only if the service answers 200 with a non-empty body. A zero opId or softwareId, or a
// missing guid_, gives -1 before any request.
int WebLog::AddUserLog(int opId, int result, const char* resultData, int softwareId, int languageId,
                       int siteId, const char* curVersion, const char* regEmail, int activityId,
                       int versionId) {
    // This operation stores the whole seconds since construction, 95500 ms counting as 95. It runs
    // ahead of the checks, so the time is kept even if the record is refused, and later records
    // carry it too.
    if (opId == 10202) {
        std::lock_guard<std::mutex> guard(lock_);
        useTime_ = static_cast<uint32_t>((tickMs() - startTick_) / 1000);
    }
    if (opId == 0) {
        return -1;
    }
    bool needLocation = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (softwareId == 0 || guid_.empty()) {
            return -1;
        }
        needLocation = publicIp_.empty() || country_.empty();
    }
    if (needLocation) {
        lookUpLocation();
    }
    std::string url;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto text = [](const char* value) {
            return platform::PercentEncode(value ? value : "");
        };
        url = serviceBase_ + "/AddUserLog?USER_ID=" + platform::PercentEncode(userId_);
        url += "&OP_ID=" + eightDigits(opId);
        url += "&SoftWareID=" + eightDigits(softwareId);
        url += "&RegEmail=" + text(regEmail);
        // Zero means no time was recorded yet and is sent as an empty value.
        url += "&UseTime=" + (useTime_ != 0 ? std::to_string(useTime_) : std::string());
        url += "&Location=" + platform::PercentEncode(country_);
        url += "&City=" + platform::PercentEncode(city_);
        url += "&OutIP=" + platform::PercentEncode(publicIp_);
        url += "&LanguageId=" + eightDigits(languageId);
        url += "&Result=" + eightDigits(result);
        url += "&ResultData=" + text(resultData);
        url += "&SiteID=" + eightDigits(siteId);
        url += "&CurVersion=" + text(curVersion);
        url += "&ActivityID=" + eightDigits(activityId);
        url += "&VersionID=" + eightDigits(versionId);
    }
    std::string body;
    return weblog::InternetGet(url, body) == 0 && !body.empty() ? 0 : -1;
}
