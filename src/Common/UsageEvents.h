// Short forms of the usage events the window and the install worker send: none waits for
// delivery.
#pragma once

#include <string>

#include "src/usage/SingleUserLog.h"

namespace UsageEvents {

inline void Send(const char* category, const char* action, const std::string& label) {
    CSingleUserLog::GetInstance()->AddGA4Log(category, action, label.c_str(), false);
}

// A step of a core function of the download funnel.
inline void FunnelStep(const char* coreFunction, int step, const char* action,
                       bool kitEvent = false) {
    CSingleUserLog::GetInstance()->AddUserLog_funnel("CoreFuncEvent", coreFunction, step,
                                                     "Download", action, "null", false, kitEvent);
}

// A funnel event with one extra member.
inline void FunnelEx(const char* category, const char* action, const std::string& key,
                     const std::string& value) {
    CSingleUserLog::GetInstance()->AddUserLog_funnelEx(category, action, key, value, false, false);
}

// "Retry" for a run started by the retry button, else "First".
inline const char* RunLabel(bool retrying) {
    return retrying ? "Retry" : "First";
}

}  // namespace UsageEvents
