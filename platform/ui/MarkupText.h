// The rich-text markup of skin and language texts: {f n} font, {c #RRGGBB} colour, {a [url]}
// link, {u} underline, {b} bold, {i} italic, {p} paragraph, {n} line break, each closed by
// {/x}. A '{' that does not start a known tag is plain text.
#pragma once

#include <string>
#include <vector>

namespace ui {

struct MarkupLink {
    std::wstring url;   // the tag's argument; empty for a bare {a}
    std::wstring text;  // the plain text between {a} and {/a}
};

// The links of a text in order of appearance; their index is the "link" notification's wParam.
std::vector<MarkupLink> ParseMarkupLinks(const std::wstring& text);
// The text without tags; {n} and {p} become line breaks.
std::wstring StripMarkup(const std::wstring& text);

}  // namespace ui
