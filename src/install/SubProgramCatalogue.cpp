/*
 * Holds the list behind one mutex and hands out copies, so no caller keeps a reference into the
 * vector while another thread changes it. append wakes the threads in waitForEntries; the other
 * calls return without waiting for entries.
 */
#include "src/install/SubProgramCatalogue.h"

void SubProgramCatalogue::clear() {
    std::lock_guard<std::mutex> guard(lock_);
    entries_.clear();
}

void SubProgramCatalogue::append(const std::vector<Entry>& entries) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // New entries go to the end, so indexes already in use stay valid until clear().
        entries_.insert(entries_.end(), entries.begin(), entries.end());
    }
    // Notified after the lock is released, so a woken thread does not run straight into it.
    changed_.notify_all();
}

bool SubProgramCatalogue::waitForEntries(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> guard(lock_);
    // The condition is tested before the first wait and after each wake-up: a filled list returns
    // at once, and a spurious wake-up goes on waiting.
    return changed_.wait_for(guard, limit, [this] { return !entries_.empty(); });
}

size_t SubProgramCatalogue::size() const {
    std::lock_guard<std::mutex> guard(lock_);
    return entries_.size();
}

bool SubProgramCatalogue::empty() const {
    std::lock_guard<std::mutex> guard(lock_);
    return entries_.empty();
}

std::optional<SubProgramCatalogue::Entry> SubProgramCatalogue::at(size_t index) const {
    std::lock_guard<std::mutex> guard(lock_);
    // Checked under the same lock as the read, since the list may have been cleared after the
    // caller asked for its size.
    if (index >= entries_.size()) {
        return std::nullopt;
    }
    return entries_[index];
}

std::vector<SubProgramCatalogue::Entry> SubProgramCatalogue::entries() const {
    std::lock_guard<std::mutex> guard(lock_);
    return entries_;
}

std::optional<SubProgramInfo> SubProgramCatalogue::only() const {
    std::lock_guard<std::mutex> guard(lock_);
    if (entries_.size() != 1) {
        return std::nullopt;
    }
    return entries_.front().info;
}

std::vector<std::wstring> SubProgramCatalogue::paths() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::wstring> paths;
    paths.reserve(entries_.size());
    for (const Entry& entry : entries_) {
        paths.push_back(entry.path);
    }
    return paths;
}

void SubProgramCatalogue::markDownloaded(size_t index) {
    std::lock_guard<std::mutex> guard(lock_);
    if (index < entries_.size()) {
        entries_[index].info.downloaded = 1;
    }
}
