/*
 * Splits command lines in one pass from left to right, with a single quoted flag deciding whether
 * a blank ends the argument. The program name has its own simpler loop, because backslashes in it
 * are plain path characters; the shared splitter then goes on from where that loop stopped.
 */
#include "platform/CommandLine.h"

namespace platform {
namespace {

bool isBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

// Appends the arguments of `text` from `position` on.
void splitFrom(std::wstring_view text, size_t position, std::vector<std::wstring>& arguments) {
    while (true) {
        while (position < text.size() && isBlank(text[position])) {
            ++position;
        }
        if (position >= text.size()) {
            return;
        }
        std::wstring argument;
        bool quoted = false;
        while (position < text.size() && (quoted || !isBlank(text[position]))) {
            const wchar_t c = text[position];
            if (c == L'\\') {
                size_t backslashes = 0;
                while (position < text.size() && text[position] == L'\\') {
                    ++backslashes;
                    ++position;
                }
                // Backslashes are halved only in front of a quote. Three of them and a quote give
                // one backslash and a literal quote; two and a quote give one backslash, and the
                // quote then opens or closes a quoted part.
                if (position < text.size() && text[position] == L'"') {
                    argument.append(backslashes / 2, L'\\');
                    if (backslashes % 2 == 1) {
                        argument.push_back(L'"');
                        ++position;
                    }
                    // With an even count the quote is handled as a quote below.
                } else {
                    argument.append(backslashes, L'\\');
                }
                continue;
            }
            if (c == L'"') {
                // Applies only inside a quoted part, so "a""b" gives a"b, while a lone "" opens
                // and closes at once.
                if (quoted && position + 1 < text.size() && text[position + 1] == L'"') {
                    argument.push_back(L'"');
                    position += 2;
                    continue;
                }
                quoted = !quoted;
                ++position;
                continue;
            }
            argument.push_back(c);
            ++position;
        }
        // Pushed even when empty, so that "" on the command line still arrives as an argument.
        arguments.push_back(std::move(argument));
    }
}

}  // namespace

std::vector<std::wstring> CommandLineToArgv(std::wstring_view commandLine) {
    std::vector<std::wstring> arguments;
    if (commandLine.empty()) {
        return arguments;
    }
    std::wstring program;
    size_t position = 0;
    bool quoted = false;
    // A line that starts with a blank stops this loop at once and gives an empty program name,
    // which keeps the first real argument at index 1.
    while (position < commandLine.size() && (quoted || !isBlank(commandLine[position]))) {
        if (commandLine[position] == L'"') {
            quoted = !quoted;
        } else {
            program.push_back(commandLine[position]);
        }
        ++position;
    }
    arguments.push_back(std::move(program));
    splitFrom(commandLine, position, arguments);
    return arguments;
}

std::vector<std::wstring> SplitArguments(std::wstring_view parameters) {
    std::vector<std::wstring> arguments;
    splitFrom(parameters, 0, arguments);
    return arguments;
}

}  // namespace platform
