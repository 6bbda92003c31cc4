/*
 * Polls slice by slice until the installer ends or the slices run out.
 */
#include "src/Common/InstallerWait.h"

InstallerWait::Result InstallerWait::Run(const std::function<bool()>& waitOneSlice) {
    Result result;
    for (;;) {
        if (waitOneSlice()) {
            result.ended = true;
            return result;
        }
        // With 242 slices, the last failed one returns waits at 241.
        if (result.waits >= kMaxSlices - 1) {
            return result;
        }
        ++result.waits;
    }
}
