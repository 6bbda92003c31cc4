// Windows-style command lines as the process helpers split them. Whatever the line, the
// arguments it splits into, quoted again by the usual rule, split into the same arguments: a
// command line the program builds reaches the started program as the argument list it meant.
// An installer's command line with the input as its folder and log file either refuses them or
// hands them to the installer exactly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CommandLine.h"
#include "platform/Text.h"
#include "src/Common/InstallFlow.h"

namespace {

// The quoting that SplitArguments undoes: a quoted argument, backslashes before a quote (and
// before the closing quote) doubled, a quote as backslash-quote.
std::wstring Quoted(const std::vector<std::wstring>& arguments) {
    std::wstring line;
    for (const std::wstring& argument : arguments) {
        if (!line.empty()) {
            line += L' ';
        }
        line += L'"';
        size_t backslashes = 0;
        for (wchar_t c : argument) {
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
            backslashes = 0;
            line += c;
        }
        line.append(backslashes * 2, L'\\');
        line += L'"';
    }
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring line =
        platform::Widen(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const std::wstring& argument : platform::CommandLineToArgv(line)) {
        if (argument.size() > line.size()) {
            __builtin_trap();  // an argument cannot be longer than its line
        }
    }
    const std::vector<std::wstring> arguments = platform::SplitArguments(line);
    if (platform::SplitArguments(Quoted(arguments)) != arguments) {
        __builtin_trap();
    }

    InstallFlow::InstallerArguments installer;
    installer.installDir = line;
    installer.languageCode = "en";
    installer.logPath = line;
    installer.trackingValue = L"null";
    const InstallFlow::CommandLine built = InstallFlow::InstallerCommandLine(installer);
    if (built.placed()) {
        std::wstring folder = line;
        while (!folder.empty() && (folder.back() == L'/' || folder.back() == L'\\')) {
            folder.pop_back();
        }
        const std::vector<std::wstring> received = platform::SplitArguments(built.line);
        const size_t expected = line.empty() ? 7 : 8;  // no /LOG= without a log file
        if (received.size() != expected || received[3] != L"/DIR=" + folder + L"/" ||
            (!line.empty() && received[5] != L"/LOG=" + line)) {
            __builtin_trap();
        }
    }
    return 0;
}
