// Interim entry point: the queue, the sender thread and the statistics client are not built
// yet, so nothing is delivered and every add reports "no web statistics client" (-1).
#include "src/SingleUserLog.h"

CSingleUserLog::CSingleUserLog() = default;
CSingleUserLog::~CSingleUserLog() = default;

CSingleUserLog* CSingleUserLog::GetInstance() {
    // A function-local static is constructed once even when several threads make the first call
    // together, which matters because events are also reported from worker threads.
    static CSingleUserLog instance;
    return &instance;
}

// Keeps none of its arguments, so the window pointer is not held after the call.
void CSingleUserLog::InitUserLog(int, int, int, const std::string&, const std::string&, bool,
                                 const std::wstring&, int, const IUserLogWindow*) {}

int CSingleUserLog::AddGA4Log(const char* category, const char* action, const char* label,
                              bool wait) {
    // The order changes here: AddUserLog takes label and category last, and the zeros and nullptr
    // fill its reserved parameters.
    return AddUserLog(0, action, wait, 0, nullptr, label, category);
}

int CSingleUserLog::AddUserLog(int, const char*, bool, int, const char*, const char*, const char*) {
    return -1;
}

int CSingleUserLog::AddUserLog_funnel(std::string, std::string, int, std::string, std::string,
                                      std::string, bool, bool) {
    return -1;
}

int CSingleUserLog::AddUserLog_funnelEx(std::string, std::string,
                                        const std::map<std::string, std::string>&, bool, bool) {
    return -1;
}

// Wraps the pair in a one-entry map and forwards; the five-argument call selects the map overload,
// so this does not recurse.
int CSingleUserLog::AddUserLog_funnelEx(std::string category, std::string action, std::string key,
                                        std::string value, bool wait, bool kitEvent) {
    return AddUserLog_funnelEx(std::move(category), std::move(action), {{key, value}}, wait,
                               kitEvent);
}

// With no queue to drain, it reports success at once.
bool CSingleUserLog::WaitThreadForExit() { return true; }
