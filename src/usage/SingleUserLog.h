// Usage reporting: the one process-wide queue of usage events. Every part of the program that
// reports something calls GetInstance() and one of the Add* operations; a sender thread delivers
// the records to the statistics services through the web statistics client, so that emitters
// never wait on the network unless they ask to.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/NamedEvent.h"
#include "weblog/IWebLog.h"

// What usage reporting reads from the main window when it builds a funnel payload.
namespace Json {
class Value;
}

class IUserLogWindow {
public:
    virtual ~IUserLogWindow() = default;
    // The configured product version (the configuration's Software_version).
    virtual std::wstring userLogProductVersion() const = 0;
    // The current UI language index (0..19).
    virtual int userLogLanguageIndex() const = 0;
};

// A local calendar date.
struct UserLogDate {
    int year = 0;
    int month = 0;
    int day = 0;
};

// Everything the queue takes from the system. GetInstance() uses Default(); tests build their
// own queue with fakes.
struct UserLogEnvironment {
    std::string toolsVersion;        // file version of the executable, "%d.%d.%d.%d" or ""
    std::string executableFileName;  // source of the cross-end id
    std::string osLabel;             // OS name followed by " 64bit" or " 32bit"
    std::string localeName;          // system locale name, Language_Country
    std::function<bool()> autoRun;
    std::function<UserLogDate()> today;
    std::function<std::string(int siteId, const std::string& packageUrl)> packageChannel;
    std::function<std::string(int languageIndex)> languageCode;
    std::function<std::string()> ga4MeasurementId;
    std::function<IWebLog*()> createClient;
    std::function<void(IWebLog*)> destroyClient;

    static UserLogEnvironment Default();
};

// One pending report. Funnel records carry the JSON payload; GA4 records the event triple.
struct UserLogItem {
    std::string payload;
    std::string action;
    std::string label;
    std::string category;
    int retries = 0;
    // Kept as given by AddUserLog; never sent.
    int reserved1 = 0;
    int reserved2 = 0;
    std::string reserved3;
};

class CSingleUserLog {
public:
    static CSingleUserLog* GetInstance();

    // The process-wide instance is made by GetInstance(); tests make private ones.
    explicit CSingleUserLog(UserLogEnvironment environment);
    ~CSingleUserLog();
    CSingleUserLog(const CSingleUserLog&) = delete;
    CSingleUserLog& operator=(const CSingleUserLog&) = delete;

    void InitUserLog(int downloaderId, int siteId, int languageId, const std::string& productName,
                     const std::string& packageUrl, bool isToolkit,
                     const std::wstring& workingFolder, int mainPid, const IUserLogWindow* window);

    // GA4 event (category, action, label). 0 queued or sent, -99 AutoRun, -1 no client (wait),
    // otherwise the client's failure result of a synchronous send.
    int AddGA4Log(const char* category, const char* action, const char* label, bool wait);
    int AddUserLog(int reserved1, const char* action, bool wait, int reserved2,
                   const char* reserved3, const char* label, const char* category);

    // Funnel events: one step of a core function, or an event with extra members.
    int AddUserLog_funnel(std::string eventType, std::string coreFuncName, int funcStep,
                          std::string category, std::string action, std::string label, bool wait,
                          bool kitEvent);
    int AddUserLog_funnelEx(std::string category, std::string action,
                            const std::map<std::string, std::string>& extras, bool wait,
                            bool kitEvent);
    int AddUserLog_funnelEx(std::string category, std::string action, std::string key,
                            std::string value, bool wait, bool kitEvent);

    // Raises the exit request and waits up to ten minutes for the sender to drain the queues.
    bool WaitThreadForExit();

    // The GA4 query fragment of an event with the current report context; every value in it is
    // escaped with Ga4Value.
    std::string BuildGa4Fragment(const std::string& category, const std::string& action,
                                 const std::string& label) const;
    // `value` with '%', '&' and '=' percent-encoded.
    static std::string Ga4Value(const std::string& value);

    // The cross-end id of an executable file name: the text between its last '_' and its last
    // '.' (everything after the '_' when the '.' comes first); empty without both.
    static std::string CrossEndIdOf(const std::string& fileName);

private:
    struct Context {
        int downloaderId = 0;
        int siteId = 0;
        int languageId = 0;
        std::string productName;
        std::string packageUrl;
        bool isToolkit = false;
        std::wstring workingFolder;
        int mainPid = 0;
        const IUserLogWindow* window = nullptr;
        bool newToday = false;
    };

    Context context() const;
    std::string funnelPayload(const std::string& eventType, const std::string& coreFuncName,
                              int funcStep, const std::string& category, const std::string& action,
                              const std::string& label, bool kitEvent) const;
    std::string funnelExPayload(const std::string& category, const std::string& action,
                                const std::map<std::string, std::string>& extras,
                                bool kitEvent) const;
    // The whole funnel document around one "actions" object.
    std::string funnelDocument(const Json::Value& actions, bool kitEvent) const;
    int sendFunnel(std::string payload, const std::string& category, const std::string& action,
                   bool wait);
    int sendGa4(const std::string& category, const std::string& action, const std::string& label);
    void reportFlowError(const std::string& action, const std::string& label,
                         const std::string& category);
    bool append(std::deque<UserLogItem>& queue, platform::NamedEvent& lock, UserLogItem item);
    bool takeFront(std::deque<UserLogItem>& queue, platform::NamedEvent& lock, UserLogItem& item);
    void recordVersionOnce() const;
    void senderThread();
    void wake();
    void joinSender();
    bool stopping();

    const UserLogEnvironment env_;
    const std::string crossEndId_;
    std::string systemLanguage_;
    std::string systemCountry_;
    IWebLog* client_ = nullptr;

    mutable std::mutex contextLock_;
    Context context_;
    mutable bool firstFunnelPending_ = true;
    bool flowErrorOpen_ = false;
    bool kitErrorOpen_ = false;
    int flowErrorStep_ = 1;
    int kitErrorStep_ = 1;

    std::shared_ptr<platform::NamedEvent> ga4Lock_;
    std::shared_ptr<platform::NamedEvent> funnelLock_;
    std::deque<UserLogItem> ga4Queue_;
    std::deque<UserLogItem> funnelQueue_;
    std::atomic<int> pending_{0};

    std::mutex wakeLock_;
    std::condition_variable wakeUp_;
    bool exitRequested_ = false;
    bool stopNow_ = false;
    bool senderDone_ = false;
    std::mutex joinLock_;
    std::thread sender_;
};
