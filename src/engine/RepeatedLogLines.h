// Keeps a failing server from flooding the log: every request of every worker can write the same
// lines again. The first occurrence of a line is written as it is; repeats are written only at
// the 2nd, 4th, 8th ... occurrence, with the count so far. One instance serves one download.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

class RepeatedLogLines {
public:
    // Distinct lines remembered; beyond that the memory starts afresh.
    static constexpr size_t kMaxDistinctLines = 4096;

    void write(const std::string& line);

private:
    std::mutex lock_;
    std::unordered_map<std::string, uint64_t> seen_;
};
