// How long the install worker waits for an installer: in slices of a second (tests shorten the
// slices, never their number). The installer times out after 242 slices in which it did not end;
// the count the log reports is the number of slices that passed before the last one.
#pragma once

#include <functional>

class InstallerWait {
public:
    static constexpr int kMaxSlices = 242;

    struct Result {
        bool ended = false;
        int waits = 0;  // " Cmd Finished, nWaitSeconds: " / " Cmd nWaitSeconds timed out: "
    };

    // `waitOneSlice` blocks for at most one slice and answers whether the installer has ended.
    static Result Run(const std::function<bool()>& waitOneSlice);
};
