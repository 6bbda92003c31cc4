// Usage reporting: the one process-wide queue of usage events. Every part of the program that
// reports something calls GetInstance() and one of the Add* operations; a sender thread delivers
// the records to the statistics services through the web statistics client.
#pragma once

#include <map>
#include <string>

// What usage reporting reads from the main window when it builds a funnel payload.
class IUserLogWindow {
public:
    virtual ~IUserLogWindow() = default;
    // The configured product version (the configuration's Software_version).
    virtual std::wstring userLogProductVersion() const = 0;
    // The current UI language index (0..19).
    virtual int userLogLanguageIndex() const = 0;
};

class CSingleUserLog {
public:
    static CSingleUserLog* GetInstance();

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

private:
    CSingleUserLog();
    ~CSingleUserLog();
    CSingleUserLog(const CSingleUserLog&) = delete;
    CSingleUserLog& operator=(const CSingleUserLog&) = delete;
};
