// The sub-programs of a toolkit product this run knows of: filled once by the sub-program query,
// read by the install run while it downloads, checks and installs them, and by the finish page.
// Any thread; every call takes the catalogue's lock for a moment and never holds it while the
// caller waits, downloads or installs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/Common/SubProgramInfo.h"

class SubProgramCatalogue {
public:
    // One accepted sub-program and the path its package is downloaded to.
    struct Entry {
        SubProgramInfo info;
        std::wstring path;
    };

    // Forgets every entry.
    void clear();
    // Publishes `entries` together: a reader that sees the first of them sees all of them.
    // Wakes whoever waits for the list.
    void append(const std::vector<Entry>& entries);
    // Waits up to `limit` for the first entry; true once there is one.
    bool waitForEntries(std::chrono::milliseconds limit);

    size_t size() const;
    bool empty() const;
    // A copy of entry `index`; none past the end.
    std::optional<Entry> at(size_t index) const;
    // A copy of every entry.
    std::vector<Entry> entries() const;
    // The single entry when there is exactly one.
    std::optional<SubProgramInfo> only() const;
    // The package paths of every entry.
    std::vector<std::wstring> paths() const;
    // Records that entry `index` has been downloaded.
    void markDownloaded(size_t index);

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Entry> entries_;
};
