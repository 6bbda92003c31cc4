#include "src/NetFrameworkCheck.h"

#include <fstream>

#include "platform/Log.h"
#include "platform/Text.h"

namespace FuntionImpl {
namespace {

constexpr wchar_t kClientKey[] = L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Client";
// Lines are read into a buffer of this many characters, terminator included.
constexpr size_t kLineLimit = 1024;
// The value is read into a buffer of this many bytes, terminator included.
constexpr size_t kValueBytes = 260;

// The next line without its line break; a longer line keeps its first kLineLimit - 1 characters
// and the rest of it is skipped, so it never reads as lines of its own.
bool NextLine(std::istream& in, std::wstring& line) {
    std::string bytes;
    bool any = false;
    char c = 0;
    // A UTF-8 character takes at most four bytes.
    const size_t byteLimit = (kLineLimit - 1) * 4;
    while (in.get(c)) {
        any = true;
        if (c == '\n') {
            break;
        }
        if (bytes.size() < byteLimit) {
            bytes.push_back(c);
        }
    }
    if (!any) {
        return false;
    }
    if (!bytes.empty() && bytes.back() == '\r') {
        bytes.pop_back();
    }
    line = platform::Utf8ToWide(bytes);
    if (line.size() > kLineLimit - 1) {
        line.resize(kLineLimit - 1);
    }
    return true;
}

}  // namespace

void parseVersion(const std::wstring& text, std::array<int, 4>& parts) {
    parts = {0, 0, 0, 0};
    size_t start = 0;
    for (size_t index = 0; index < parts.size(); ++index) {
        const size_t dot = text.find(L'.', start);
        parts[index] = platform::LeadingInt32(text.substr(start, dot - start));
        if (dot == std::wstring::npos) {
            break;
        }
        start = dot + 1;
    }
}

std::wstring readNeededNetFramework(const std::wstring& installDir) {
    std::ifstream in(platform::Narrow(installDir) + "/NetFrameCheck.db", std::ios::binary);
    if (!in) {
        return {};
    }
    bool inSettings = false;
    bool first = true;
    std::wstring line;
    while (NextLine(in, line)) {
        if (first && !line.empty() && line.front() == L'\xFEFF') {
            line.erase(0, 1);  // the UTF-8 text may start with a byte-order mark
        }
        first = false;
        if (line.size() < 3) {
            continue;
        }
        if (line.find(L"[Text]") != std::wstring::npos) {
            break;
        }
        if (line.find(L"[Settings]") != std::wstring::npos) {
            inSettings = true;
            continue;
        }
        if (!inSettings) {
            continue;
        }
        const size_t equals = line.find(L'=');
        if (equals != std::wstring::npos && equals > 0 &&
            line.compare(0, equals, L"NetFrameworkVersion") == 0) {
            return line.substr(equals + 1);
        }
    }
    return {};
}

std::wstring getLocalNetFramework(const platform::RegistryStore& store) {
    platform::RegKey key;
    std::wstring version;
    if (store.openKey(platform::RegHive::LocalMachine, kClientKey, &key) != platform::kRegSuccess ||
        store.queryString(key, L"Version", &version) != platform::kRegSuccess) {
        return {};
    }
    // A value that does not fit the buffer (two bytes per character) is not read.
    if ((version.size() + 1) * 2 > kValueBytes) {
        return {};
    }
    return version;
}

std::wstring getLocalNetFramework() {
    return getLocalNetFramework(platform::RegistryStore::Default());
}

bool WillShowNetFrameCheck(const std::wstring& installDir, const platform::RegistryStore& store) {
    const std::wstring needed = readNeededNetFramework(installDir);
    if (needed.empty()) {
        return false;
    }
    const std::wstring local = getLocalNetFramework(store);
    BL_LOG << " LocalNetFrame: " << platform::Narrow(local)
           << ", NeedNetFrame: " << platform::Narrow(needed);
    std::array<int, 4> localParts{};
    std::array<int, 4> neededParts{};
    parseVersion(local, localParts);
    parseVersion(needed, neededParts);
    for (size_t i = 0; i < localParts.size(); ++i) {
        if (localParts[i] != neededParts[i]) {
            return localParts[i] < neededParts[i];
        }
    }
    return false;
}

bool WillShowNetFrameCheck(std::wstring installDir) {
    return WillShowNetFrameCheck(installDir, platform::RegistryStore::Default());
}

}  // namespace FuntionImpl
