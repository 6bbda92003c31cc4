// One sub-program of a toolkit product, as the sub-program service lists it.
#pragma once

#include <cstdint>
#include <string>

struct SubProgramInfo {
    int32_t pid = 0;
    // The sub-program's number in usage-event labels.
    int32_t parent_pid = 0;
    // 1 once the sub-program's package was downloaded.
    int32_t downloaded = 0;
    std::wstring download;
    std::wstring file_size;  // decimal bytes
    std::wstring file_md5;
    std::wstring launch_name;
    std::wstring install_dir;
};
