/*
 * Counts each line under the lock, then logs outside it.
 */
#include "src/engine/RepeatedLogLines.h"

#include "platform/Log.h"

void RepeatedLogLines::write(const std::string& line) {
    uint64_t count;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A known line never clears the memory, even when it is full.
        if (seen_.size() >= kMaxDistinctLines && seen_.find(line) == seen_.end()) {
            seen_.clear();
        }
        count = ++seen_[line];
    }
    // Powers of two share no bit with their predecessor: 8 & 7 is 0, while 6 & 5 is 4 and stays
    // unwritten.
    if (count == 1) {
        BL_LOG << line;
    } else if ((count & (count - 1)) == 0) {
        BL_LOG << line << " (" << count << " times so far)";
    }
}
