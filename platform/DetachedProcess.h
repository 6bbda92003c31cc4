// Programs started to run on their own: the installed product, the browser, the file manager.
// They are not children of the downloader (no zombie is left when they end, and they live on
// when the downloader exits), run in a session of their own, and may be started as another user.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/InvokingUser.h"

namespace platform {

struct DetachedStart {
    // argv[0] is the program: a path (no search of PATH) unless `searchPath` is set.
    std::vector<std::string> argv;
    bool searchPath = false;
    // Empty: the current folder.
    std::string workingDir;
    // Standard input, output and error go to /dev/null: helpers whose chatter means nothing to
    // the user (a desktop opener that lists the browsers it did not find).
    bool silent = false;
    // Runs the program as this user: its groups, uid, HOME, USER, LOGNAME, SHELL and session
    // bus; the rest of the environment is kept.
    std::optional<InvokingUser> runAs;
};

// Starts the program and returns 0 once it runs (its exec succeeded), else the errno value of
// the step that failed (ENOENT for a missing program, EACCES for one that may not run, ...).
int StartDetached(const DetachedStart& start);

}  // namespace platform
