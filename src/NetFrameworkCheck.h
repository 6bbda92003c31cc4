// Whether the installed product needs a newer .NET Framework 4 than the machine has. The product
// names its requirement in "NetFrameCheck.db" in its install folder; the machine's version is in
// the registry. The answer decides whether the start window is skipped when the product starts.
#pragma once

#include <array>
#include <string>

#include "platform/RegistryStore.h"

namespace FuntionImpl {

// True when the required version is higher than the machine's; false when the product names no
// requirement.
bool WillShowNetFrameCheck(std::wstring installDir);
bool WillShowNetFrameCheck(const std::wstring& installDir, const platform::RegistryStore& store);

// The version after "NetFrameworkVersion=" in the [Settings] part of installDir's
// NetFrameCheck.db; empty when the file or the line is missing.
std::wstring readNeededNetFramework(const std::wstring& installDir);

// The "Version" value of HKLM "SOFTWARE\Microsoft\NET Framework Setup\NDP\v4\Client"; empty when
// the key or the value is missing.
std::wstring getLocalNetFramework();
std::wstring getLocalNetFramework(const platform::RegistryStore& store);

// Up to four dot-separated numbers, each read like atoi (leading digits; anything else ends the
// number); missing parts are 0 and parts after the fourth are ignored.
void parseVersion(const std::wstring& text, std::array<int, 4>& parts);

}  // namespace FuntionImpl
