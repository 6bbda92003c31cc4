// The rich-text markup of skin and language texts: {f n} font, {c #RRGGBB} colour, {a [url]}
// link, {u} underline, {b} bold, {i} italic, {p} paragraph, {n} line break, each closed by
// {/x}. A '{' that does not start a known tag is plain text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ui {

struct MarkupLink {
    std::wstring url;   // the tag's argument; empty for a bare {a}
    std::wstring text;  // the plain text between {a} and {/a}
};

// A stretch of text of one look: a UTF-8 byte range of RichText::utf8 with its style.
struct TextRun {
    std::size_t begin = 0;
    std::size_t end = 0;
    int font = -1;            // {f n}; -1 = the text's own font
    std::uint32_t color = 0;  // {c #..}; 0 = the text's own colour
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int link = -1;  // index of the {a} it belongs to, -1 outside links
};

// A text ready for layout: valid UTF-8 (invalid code points become U+FFFD), {n} and {p} as line
// breaks, and the runs that cover it in order. Unbalanced markup is drawn best effort: a closing
// tag without its opening one is ignored, an unclosed tag lasts to the end.
struct RichText {
    std::string utf8;
    std::vector<TextRun> runs;
    int linkCount = 0;
};

RichText ParseRichText(const std::wstring& markup);
// The same shape for text without markup: one run over all of it.
RichText PlainRichText(const std::wstring& text);

// The links of a text in order of appearance; their index is the "link" notification's wParam.
std::vector<MarkupLink> ParseMarkupLinks(const std::wstring& text);
// The text without tags; {n} and {p} become line breaks.
std::wstring StripMarkup(const std::wstring& text);

}  // namespace ui
