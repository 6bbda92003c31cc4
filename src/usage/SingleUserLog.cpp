/*
 * Collects usage events and delivers them through an IWebLog client, as GA4 parameter strings or
 * as JSON funnel documents. A call with wait set sends on the caller's thread; otherwise the
 * record joins one of two queues, which a single sender thread empties in turn. InitUserLog fills
 * the context that reports draw on, so it belongs before the first report. At the end,
 * WaitThreadForExit lets the queues drain, while the destructor stops the sender after its current
 * request. Auto-run mode starts no sender, and the reporting calls then return -99.
 */
#include "src/usage/SingleUserLog.h"

#include <curl/curl.h>
#include <json/json.h>
#include <openssl/ssl.h>

#include <ctime>

#include "platform/CalendarTime.h"
#include "platform/ExecutablePath.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "settings/LocalSettings.h"
#include "settings/ServiceSettings.h"
#include "src/FuntionImpl.h"
#include "src/tables/LanguageTables.h"
#include "src/tables/UiLocaleNames.h"
#include "src/usage/GaLogFile.h"
#include "weblog/ExportedInterface.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kLockWait = 200ms;
constexpr auto kIdleSleep = 500ms;
// Ten minutes, the longest that WaitThreadForExit holds up the caller while queued records go out.
constexpr auto kExitWait = 600000ms;
// Counts returns to the queue, not sends: a queued record is sent once and put back up to three
// times, so four sends in all, against the three of a waiting call.
constexpr int kMaxPutBacks = 3;
constexpr int kSyncAttempts = 3;
constexpr int kGetUserInfoAttempts = 3;
// The fragment is bounded like the original fixed buffer: at most this many bytes.
constexpr size_t kMaxFragmentBytes = 4095;

// Decides between "PPC" and "SEO" in the cd2 parameter. An id that isn't listed counts as "SEO",
// so a new paid site has to be added here.
bool isPaidTrafficSite(int siteId) {
    switch (siteId) {
        case 2:
        case 8:
        case 74:
        case 84:
        case 206:
        case 293:
        case 305:
        case 338:
            return true;
        default:
            return false;
    }
}

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
void truncateUtf8(std::string& text, size_t limit) {
    if (text.size() <= limit) {
        return;
    }
    size_t end = limit;
    // text[end] is the first byte to be cut. While it is a continuation byte (10xxxxxx), the cut
    // would fall inside a character, so it moves back to that character's lead byte, which is
    // dropped too. With "aé" (61 C3 A9) and limit 2, end goes from 2 to 1 and "a" remains.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    text.resize(end);
}

std::string styledJson(const Json::Value& root) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "\t";
    return Json::writeString(builder, root) + "\n";
}

// A std::string must not be built from a null pointer, so a null argument of the public calls
// becomes an empty text.
std::string textOf(const char* text) {
    return text ? std::string(text) : std::string();
}

}  // namespace

// The first call builds the object, which also starts the sender thread outside auto-run mode. The
// static is destroyed at process exit, so callers must not delete the pointer.
CSingleUserLog* CSingleUserLog::GetInstance() {
    static CSingleUserLog instance(UserLogEnvironment::Default());
    return &instance;
}

// The text between the last underscore and the last dot: "snapword_kelvo_123.exe" gives "123". If
// the last dot stands before that underscore, as in "a.b_c", the rest of the name is taken, here
// "c". A name lacking either character gives an empty id.
std::string CSingleUserLog::CrossEndIdOf(const std::string& fileName) {
    const size_t underscore = fileName.rfind('_');
    const size_t dot = fileName.rfind('.');
    if (underscore == std::string::npos || dot == std::string::npos) {
        return {};
    }
    if (dot < underscore) {
        return fileName.substr(underscore + 1);
    }
    return fileName.substr(underscore + 1, dot - underscore - 1);
}

CSingleUserLog::CSingleUserLog(UserLogEnvironment environment)
    : env_(std::move(environment)), crossEndId_(CrossEndIdOf(env_.executableFileName)) {
    // Only the first underscore separates, so "English_United Kingdom" gives the language
    // "English" and the country "United Kingdom".
    const size_t split = env_.localeName.find('_');
    if (split == std::string::npos) {
        systemLanguage_ = "Unknown";
        systemCountry_ = "Unknown";
    } else {
        systemLanguage_ = env_.localeName.substr(0, split);
        systemCountry_ = env_.localeName.substr(split + 1);
    }
    if (env_.createClient) {
        client_ = env_.createClient();
    }
    ga4Lock_ = platform::NamedEvent::Create("UserLogGA4Mutex", true);
    funnelLock_ = platform::NamedEvent::Create("UserLogFunnelMutex", true);
    // The libraries the sender uses register their own clean-up at process exit when they are
    // first initialised. Initialising them here, before this object is complete, orders that
    // clean-up after this object's destruction, which stops the sender first.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    OPENSSL_init_ssl(0, nullptr);
    // The thread starts as the last step because it uses the client and both queue locks at once.
    if (!env_.autoRun()) {
        sender_ = std::thread([this] { senderThread(); });
    }
}

CSingleUserLog::~CSingleUserLog() {
    {
        std::lock_guard<std::mutex> guard(wakeLock_);
        // Both flags are needed: the sender's idle wait watches exitRequested_, and stopNow_ makes
        // it leave even though records are still queued.
        exitRequested_ = true;
        stopNow_ = true;
    }
    wakeUp_.notify_all();
    // The sender stops after the request it is making; records still queued are dropped.
    joinSender();
    // This has to follow the join, as the sender calls the client without holding a lock.
    if (client_ && env_.destroyClient) {
        env_.destroyClient(client_);
    }
    client_ = nullptr;
}

// Stores what later reports say about the run. The window pointer is kept as it is and not owned;
// funnel reports call it, so the window must outlive them or be replaced by another InitUserLog
// call.
void CSingleUserLog::InitUserLog(int downloaderId, int siteId, int languageId,
                                 const std::string& productName, const std::string& packageUrl,
                                 bool isToolkit, const std::wstring& workingFolder, int mainPid,
                                 const IUserLogWindow* window) {
    // The check stores today's date as it runs, so a second InitUserLog on the same day gets
    // false. Without a working folder the run doesn't count as new. The file is handled before
    // contextLock_ is taken, so reports on other threads don't wait for the disk.
    bool newToday = false;
    if (!workingFolder.empty()) {
        newToday =
            GaLogFile(platform::Narrow(workingFolder) + "/galog.json").CheckNewToday(env_.today());
    }
    std::lock_guard<std::mutex> guard(contextLock_);
    context_.downloaderId = downloaderId;
    context_.siteId = siteId;
    context_.languageId = languageId;
    context_.productName = productName;
    context_.packageUrl = packageUrl;
    context_.isToolkit = isToolkit;
    context_.workingFolder = workingFolder;
    context_.mainPid = mainPid;
    context_.window = window;
    context_.newToday = newToday;
}

// Hands out a copy, so a report works from one consistent set of values and holds no lock while it
// is built.
CSingleUserLog::Context CSingleUserLog::context() const {
    std::lock_guard<std::mutex> guard(contextLock_);
    return context_;
}

int CSingleUserLog::AddGA4Log(const char* category, const char* action, const char* label,
                              bool wait) {
    if (env_.autoRun()) {
        return -99;
    }
    // The order of the arguments changes here: AddUserLog takes the action first and the category
    // last.
    return AddUserLog(0, action, wait, 0, nullptr, label, category);
}

// Mirrors certain GA4 events as funnel steps. An error action opens its sequence with
// "CoreFuncStart" the first time and then adds a numbered step with the label as its action;
// "CrashRate"/"Close" ends the sequences that were opened. It calls AddUserLog_funnel and not
// AddUserLog, so it can't call itself again.
void CSingleUserLog::reportFlowError(const std::string& action, const std::string& label,
                                     const std::string& category) {
    const bool kitError = action == "FlowErrorIsChToolKitErrorCode";
    if (kitError || action == "FlowError") {
        const std::string sequence = kitError ? "FlowIsChToolKitError" : "FlowError";
        bool opening = false;
        int step = 0;
        {
            std::lock_guard<std::mutex> guard(contextLock_);
            // Each of the two error kinds has its own flag and counter. Both change under one hold
            // of the lock, so two threads reporting at once can't both open the sequence or get
            // the same step number.
            bool& open = kitError ? kitErrorOpen_ : flowErrorOpen_;
            int& counter = kitError ? kitErrorStep_ : flowErrorStep_;
            opening = !open;
            open = true;
            step = counter++;
        }
        // The funnel calls come after the lock is released, because building their payload takes
        // contextLock_ again through context().
        if (opening) {
            AddUserLog_funnel("CoreFuncEvent", sequence, 0, "Download", "CoreFuncStart", "null",
                              false, false);
        }
        AddUserLog_funnel("CoreFuncEvent", sequence, step, "Download", label, "null", false,
                          kitError);
        return;
    }
    if (category == "CrashRate" && action == "Close") {
        bool flowOpen = false;
        bool kitOpen = false;
        {
            std::lock_guard<std::mutex> guard(contextLock_);
            flowOpen = flowErrorOpen_;
            kitOpen = kitErrorOpen_;
        }
        if (flowOpen) {
            AddUserLog_funnel("CoreFuncEvent", "FlowError", 0, "Download", "CoreFuncEnd", "null",
                              false, false);
        }
        if (kitOpen) {
            AddUserLog_funnel("CoreFuncEvent", "FlowIsChToolKitError", 0, "Download", "CoreFuncEnd",
                              "null", false, false);
        }
    }
}

int CSingleUserLog::AddUserLog(int reserved1, const char* action, bool wait, int reserved2,
                               const char* reserved3, const char* label, const char* category) {
    // Must precede reportFlowError, so that auto-run mode doesn't advance the error sequences
    // either.
    if (env_.autoRun()) {
        return -99;
    }
    UserLogItem item;
    item.action = textOf(action);
    item.label = textOf(label);
    item.category = textOf(category);
    item.reserved1 = reserved1;
    item.reserved2 = reserved2;
    item.reserved3 = textOf(reserved3);

    reportFlowError(item.action, item.label, item.category);

    if (!wait) {
        // The queue holds only the three texts; the fragment is built when the sender gets to the
        // record and so uses the context of that moment. The 0 returned means handed over, not
        // delivered.
        append(ga4Queue_, *ga4Lock_, std::move(item));
        return 0;
    }
    if (!client_) {
        return -1;
    }
    int result = 0;
    // The attempts follow each other without a pause on the caller's thread, and the result of the
    // last one is returned.
    for (int attempt = 0; attempt < kSyncAttempts; ++attempt) {
        result = sendGa4(item.category, item.action, item.label);
        if (result == 0) {
            return 0;
        }
    }
    BL_LOG << "send ga4 fail, bWait = true, retry is max, retcode = " << result << ", "
           << item.category << "###" << item.action;
    return result;
}

// A value inside the fragment: the characters that would end it or start another parameter
// are written percent-encoded (the fragment's encoding keeps such escapes as they are), so a
// value from a server can never add a parameter.
std::string CSingleUserLog::Ga4Value(const std::string& value) {
    std::string escaped;
    escaped.reserve(value.size());
    for (char c : value) {
        // The percent sign is escaped as well, or a value that contains the text "%26" would look
        // like an escaped "&". It becomes "%2526", and "a=b" becomes "a%3db".
        if (c == '%') {
            escaped += "%25";
        } else if (c == '&') {
            escaped += "%26";
        } else if (c == '=') {
            escaped += "%3d";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string CSingleUserLog::BuildGa4Fragment(const std::string& category, const std::string& action,
                                             const std::string& label) const {
    const Context ctx = context();
    const std::string& version = env_.toolsVersion;
    std::string custom;
    custom += "&ep.cd1=" + Ga4Value(version);
    custom += "&ep.cd2=" + std::string(isPaidTrafficSite(ctx.siteId) ? "PPC" : "SEO");
    custom +=
        "&ep.cd3=" + Ga4Value(env_.packageChannel ? env_.packageChannel(ctx.siteId, ctx.packageUrl)
                                                  : std::string());
    custom += "&ep.cd4=" + Ga4Value(ctx.productName);
    custom += "&ep.cd5=" + Ga4Value(systemCountry_);
    custom += "&ep.cd6=" + Ga4Value(systemLanguage_);
    custom += "&ep.cd7=" + Ga4Value(env_.osLabel);
    // Counts the other way round from kit_type in the funnel document: a toolkit is 0 here and 1
    // there.
    custom += "&ep.cd8=" + std::to_string(ctx.isToolkit ? 0 : 1);

    std::string fragment = "&tid=" + Ga4Value(env_.ga4MeasurementId ? env_.ga4MeasurementId() : "");
    fragment += "&ep.bl_productname=Downloader&ep.bl_productversion=" + Ga4Value(version);
    fragment += "&ep.bl_category=" + Ga4Value(category);
    fragment += "&ep.bl_action=" + Ga4Value(action);
    fragment += "&ep.bl_label=" + Ga4Value(label);
    fragment += "&en=" + Ga4Value(action);
    // The custom parameters go last because the limit cuts from the end: with an overlong label
    // they are lost first, while the measurement id at the front stays.
    fragment += custom;
    truncateUtf8(fragment, kMaxFragmentBytes);
    return fragment;
}

int CSingleUserLog::sendGa4(const std::string& category, const std::string& action,
                            const std::string& label) {
    if (env_.autoRun()) {
        return -99;
    }
    if (!client_) {
        return -1;
    }
    return client_->SendGA4Event(BuildGa4Fragment(category, action, label).c_str());
}

// Writes the version to "galog.json" at most once per object. The flag is tested and cleared under
// one hold of the lock, so of several threads only one goes on to the file, and it does so after
// the lock is released. The first funnel report uses up the flag even if there is no folder yet.
void CSingleUserLog::recordVersionOnce() const {
    std::wstring folder;
    {
        std::lock_guard<std::mutex> guard(contextLock_);
        if (!firstFunnelPending_) {
            return;
        }
        firstFunnelPending_ = false;
        folder = context_.workingFolder;
    }
    // Before InitUserLog there is no working folder, and so no file to keep the version in.
    if (!folder.empty()) {
        GaLogFile(platform::Narrow(folder) + "/galog.json").RecordVersion(env_.toolsVersion);
    }
}

namespace {

// The members that both kinds of funnel report share. The id taken from the program's file name is
// sent twice, as "cross_end_id" and as "rnclid".
Json::Value commonMembers(bool newToday, const std::string& product,
                          const std::string& productVersion, const std::string& crossEndId,
                          const std::string& toolsVersion, const std::string& toolsLang,
                          int kitType, int mainPid) {
    Json::Value root(Json::objectValue);
    root["is_new"] = newToday ? 1 : 0;
    root["brand"] = "PC";
    root["model"] = "PC";
    root["product"] = product;
    root["product_version"] = productVersion;
    root["email"] = "";
    root["phone"] = "";
    root["cross_end_id"] = crossEndId;
    root["rnclid"] = crossEndId;
    root["source_type"] = "downloader";
    root["tools_version"] = toolsVersion;
    root["tools_lang"] = toolsLang;
    root["kit_type"] = kitType;
    root["pid"] = mainPid;
    return root;
}

}  // namespace

std::string CSingleUserLog::funnelDocument(const Json::Value& actions, bool kitEvent) const {
    const Context ctx = context();
    recordVersionOnce();
    // Product version and language code come from the window and stay empty without one. A kit
    // event sets kit_type to 2 whatever the context says; otherwise it is 1 for a toolkit and 0
    // for the rest.
    Json::Value root = commonMembers(
        ctx.newToday, ctx.productName,
        ctx.window ? platform::Narrow(ctx.window->userLogProductVersion()) : std::string(),
        crossEndId_, env_.toolsVersion,
        ctx.window && env_.languageCode ? env_.languageCode(ctx.window->userLogLanguageIndex())
                                        : std::string(),
        kitEvent ? 2 : (ctx.isToolkit ? 1 : 0), ctx.mainPid);
    root["actions"] = actions;
    return styledJson(root);
}

std::string CSingleUserLog::funnelPayload(const std::string& eventType,
                                          const std::string& coreFuncName, int funcStep,
                                          const std::string& category, const std::string& action,
                                          const std::string& label, bool kitEvent) const {
    Json::Value actions(Json::objectValue);
    actions["event_category"] = category;
    actions["event_action"] = action;
    actions["event_label"] = label;
    // The step number means something only within a named sequence, so both members are left out
    // when the name is empty.
    if (!coreFuncName.empty()) {
        actions["core_func_name"] = coreFuncName;
        actions["func_step"] = funcStep;
    }
    actions["event_type"] = eventType.empty() ? std::string("event") : eventType;

    return funnelDocument(actions, kitEvent);
}

std::string CSingleUserLog::funnelExPayload(const std::string& category, const std::string& action,
                                            const std::map<std::string, std::string>& extras,
                                            bool kitEvent) const {
    Json::Value actions(Json::objectValue);
    actions["event_type"] = "event";
    actions["event_category"] = category;
    actions["event_action"] = action;
    // The extras are written after the fixed members, so an extra named "event_action", for
    // example, replaces the value set above. An empty key is skipped.
    for (const auto& [key, value] : extras) {
        if (!key.empty()) {
            actions[key] = value;
        }
    }
    return funnelDocument(actions, kitEvent);
}

int CSingleUserLog::AddUserLog_funnel(std::string eventType, std::string coreFuncName, int funcStep,
                                      std::string category, std::string action, std::string label,
                                      bool wait, bool kitEvent) {
    if (env_.autoRun()) {
        return -99;
    }
    // The document is completed here, on the caller's thread, even for a queued report. Unlike a
    // GA4 record it therefore keeps the context of the call, and the sender never touches the
    // window.
    return sendFunnel(
        funnelPayload(eventType, coreFuncName, funcStep, category, action, label, kitEvent),
        category, action, wait);
}

int CSingleUserLog::AddUserLog_funnelEx(std::string category, std::string action,
                                        const std::map<std::string, std::string>& extras, bool wait,
                                        bool kitEvent) {
    if (env_.autoRun()) {
        return -99;
    }
    return sendFunnel(funnelExPayload(category, action, extras, kitEvent), category, action, wait);
}

int CSingleUserLog::AddUserLog_funnelEx(std::string category, std::string action, std::string key,
                                        std::string value, bool wait, bool kitEvent) {
    // An empty key is dropped later by funnelExPayload, so the report then goes out without an
    // extra member.
    return AddUserLog_funnelEx(std::move(category), std::move(action), {{key, value}}, wait,
                               kitEvent);
}

int CSingleUserLog::sendFunnel(std::string payload, const std::string& category,
                               const std::string& action, bool wait) {
    if (!wait) {
        UserLogItem item;
        item.payload = std::move(payload);
        append(funnelQueue_, *funnelLock_, std::move(item));
        return 0;
    }
    if (!client_) {
        return -1;
    }
    int result = 0;
    for (int attempt = 0; attempt < kSyncAttempts; ++attempt) {
        result = client_->SoftDataReport(payload.c_str());
        if (result == 0) {
            return 0;
        }
    }
    BL_LOG << "send funnel fail, bWait = true, retry is max, retcode = " << result << ", "
           << category << "###" << action;
    return result;
}

bool CSingleUserLog::append(std::deque<UserLogItem>& queue, platform::NamedEvent& lock,
                            UserLogItem item) {
    {
        platform::NamedEventLock held(lock, kLockWait);
        if (!held.taken()) {
            return false;  // the record is dropped, as with any lock time-out
        }
        queue.push_back(std::move(item));
        // Counts the records of both queues together. It changes while the queue's lock is held,
        // so it can't be lowered for a record before it was raised for it.
        pending_.fetch_add(1);
    }
    // The queue's lock is already released at this point, so the woken sender needn't wait for it.
    wake();
    return true;
}

bool CSingleUserLog::takeFront(std::deque<UserLogItem>& queue, platform::NamedEvent& lock,
                               UserLogItem& item) {
    platform::NamedEventLock held(lock, kLockWait);
    // A time-out looks the same as an empty queue to the caller. The record then stays counted in
    // pending_, so the sender tries again on its next turn without sleeping.
    if (!held.taken() || queue.empty()) {
        return false;
    }
    item = std::move(queue.front());
    queue.pop_front();
    pending_.fetch_sub(1);
    return true;
}

// Taking and releasing wakeLock_ closes a gap: without it the notification could fall between the
// sender's look at pending_ and the start of its wait, and the record would lie there until the
// idle time ran out.
void CSingleUserLog::wake() {
    { std::lock_guard<std::mutex> guard(wakeLock_); }
    wakeUp_.notify_all();
}

bool CSingleUserLog::stopping() {
    std::lock_guard<std::mutex> guard(wakeLock_);
    return stopNow_;
}

void CSingleUserLog::senderThread() {
    // Asks for the user's ids before any queued record is sent, up to three times, and is content
    // with either of them. The stop flag is checked before each try, so the destructor waits for
    // one call at most.
    for (int attempt = 0; client_ && attempt < kGetUserInfoAttempts && !stopping(); ++attempt) {
        const char* guid = nullptr;
        const char* userId = nullptr;
        client_->GetUserInfo(&guid, &userId);
        if (guid || userId) {
            break;
        }
    }
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(wakeLock_);
            // Checked before the count, so a stop takes effect with records still queued. A plain
            // exit request ends the loop only once pending_ is 0.
            if (stopNow_) {
                break;
            }
            if (pending_.load() == 0) {
                if (exitRequested_) {
                    break;
                }
                wakeUp_.wait_for(lock, kIdleSleep,
                                 [this] { return exitRequested_ || pending_.load() > 0; });
                continue;
            }
        }

        UserLogItem item;
        // takeFront stands first in the condition on purpose: without a client the records are
        // still removed, so pending_ can reach 0 and the exit wait can end. Each turn handles at
        // most one record from each queue, so a long queue can't hold up the other.
        if (takeFront(ga4Queue_, *ga4Lock_, item) && client_) {
            const int result = sendGa4(item.category, item.action, item.label);
            if (result != 0) {
                // A failed record goes to the back of its queue, behind newer ones. The return
                // happens before this thread looks at pending_ again, so an exit request also
                // waits for the repeats.
                if (item.retries < kMaxPutBacks) {
                    ++item.retries;
                    // A copy is queued because the log line below still reads item.
                    UserLogItem again = item;
                    append(ga4Queue_, *ga4Lock_, std::move(again));
                }
                if (item.retries == kMaxPutBacks) {
                    BL_LOG << "send ga4 fail in ga4 queue, retry is max, retcode = " << result
                           << ", " << item.category << "###" << item.action;
                }
            }
        }

        UserLogItem funnel;
        if (takeFront(funnelQueue_, *funnelLock_, funnel) && client_) {
            const int result = client_->SoftDataReport(funnel.payload.c_str());
            if (result != 0) {
                if (funnel.retries < kMaxPutBacks) {
                    ++funnel.retries;
                    UserLogItem again = funnel;
                    append(funnelQueue_, *funnelLock_, std::move(again));
                }
                if (funnel.retries == kMaxPutBacks) {
                    BL_LOG << "send funnel fail in funnel queue, retry is max, retcode = " << result
                           << ", " << funnel.category << "###" << funnel.action;
                }
            }
        }
    }
    {
        std::lock_guard<std::mutex> guard(wakeLock_);
        // Set under wakeLock_, so WaitThreadForExit can't miss the change between its test and its
        // wait.
        senderDone_ = true;
    }
    wakeUp_.notify_all();
}

// Both WaitThreadForExit and the destructor come here. joinLock_ and the joinable test let the
// thread be joined just once; a later call does nothing.
void CSingleUserLog::joinSender() {
    std::lock_guard<std::mutex> guard(joinLock_);
    if (sender_.joinable()) {
        sender_.join();
    }
}

bool CSingleUserLog::WaitThreadForExit() {
    BL_LOG << "CSingleUserLog WaitThreadForExit";
    std::unique_lock<std::mutex> lock(wakeLock_);
    exitRequested_ = true;
    wakeUp_.notify_all();
    // No thread to wait for: auto-run mode started none, or an earlier call has joined it.
    if (!sender_.joinable()) {
        return true;
    }
    // The wait releases wakeLock_, which the sender needs in order to finish. If the time runs
    // out, the thread is left running for the destructor to stop and join, and the result is true
    // all the same.
    const bool ended = wakeUp_.wait_for(lock, kExitWait, [this] { return senderDone_; });
    lock.unlock();
    if (ended) {
        joinSender();
    }
    return true;
}

// Connects the log to the real program. The file name, version, OS label and locale are read once
// here, while the functions are asked at each use, so the auto-run state and the measurement id
// are looked up anew for each report that needs them.
UserLogEnvironment UserLogEnvironment::Default() {
    UserLogEnvironment env;
    env.executableFileName = platform::ExecutableFileName();
    env.toolsVersion = FuntionImpl::GetFileVersion(platform::Widen(platform::ExecutablePath()));
    env.osLabel = FuntionImpl::GetOSName() + (FuntionImpl::IsWow64() ? " 64bit" : " 32bit");
    env.packageChannel = [](int siteId, const std::string& packageUrl) {
        return FuntionImpl::GetPackageChannel(siteId, packageUrl);
    };
    env.localeName = getUiLocaleName();
    env.languageCode = [](int index) { return languageCodeOf(index); };
    env.autoRun = [] { return isAutoRun(); };
    env.today = [] {
        const std::time_t now = std::time(nullptr);
        // If the local time isn't available, the zeroed tm gives year 1900, month 1, day 0, which
        // matches no real date in the file.
        const std::tm local = platform::LocalCalendarTime(now).value_or(std::tm{});
        return UserLogDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    };
    env.ga4MeasurementId = [] { return ServiceSettings::Get(service_keys::kGa4MeasurementId); };
    env.createClient = [] { return CreateExportObj(); };
    env.destroyClient = [](IWebLog* client) { DestroyExportObj(client); };
    return env;
}
