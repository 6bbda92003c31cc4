// Windows-style command lines split into arguments, so that a command line built for an
// installer or a product reaches the started program as the same argument list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The arguments of a whole command line, program name first. The program name ends at the first
// blank outside double quotes, and its quotes are dropped without any escape rule. Every later
// argument follows the argument rules of SplitArguments. An empty line gives no arguments.
std::vector<std::wstring> CommandLineToArgv(std::wstring_view commandLine);

// Arguments without a program name. Blanks (space, tab) outside quotes separate arguments; a
// double quote opens or closes a quoted part; inside a quoted part two double quotes give one
// literal quote; 2n backslashes before a quote give n backslashes and the quote acts as above,
// 2n+1 backslashes before a quote give n backslashes and a literal quote; backslashes elsewhere
// are literal. A quote left open runs to the end of the line.
std::vector<std::wstring> SplitArguments(std::wstring_view parameters);

}  // namespace platform
