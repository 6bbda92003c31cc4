// Number fields in texts of the skin's language files ("Space available : %.1fGB",
// "...%0.f%% completed"). The format comes from the skin, so it is never handed to printf as a
// whole: only its first floating-point field takes the value, "%%" is a percent sign, and every
// other '%' sequence stays as written.
#pragma once

#include <string>

// The text with its first field of the form %[flags][width][.precision](f|F|e|E|g|G) replaced by
// `value`. Width and precision are limited to 64.
std::wstring FormatNumberText(const std::wstring& format, double value);
