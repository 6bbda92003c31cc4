// The user's region, as the region restriction and the sub-program query decide with it.
#pragma once

#include <string>

// The user's two-letter region code (ISO 3166-1, e.g. L"JP"), empty when the system names none.
// Logs " System Region info is : " and the code.
std::wstring GetSystemRegion();
