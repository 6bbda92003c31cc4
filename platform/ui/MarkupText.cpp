/*
 * Reads brace markup such as "{b}bold{/b}" in three ways: as a list of links, as plain text, and
 * as UTF-8 text with styled runs. All three walk the string from left to right and let readTag
 * decide whether a brace opens a tag, so they agree on what is markup. ParseRichText also keeps
 * the open styles in a StyleState and copies them into a run each time it adds text.
 */
#include "platform/ui/MarkupText.h"

#include <algorithm>

#include "platform/Text.h"

namespace ui {
namespace {

// One parsed tag: "{a x}" has name 'a' and argument "x", while "{/a}" has closing set and an empty
// argument.
struct Tag {
    bool closing = false;
    wchar_t name = 0;
    std::wstring argument;
    std::size_t end = 0;  // index after the '}'
};

// A tag starting at `pos` ('{'), or false when the brace starts plain text.
bool readTag(const std::wstring& text, std::size_t pos, Tag& tag) {
    const std::size_t close = text.find(L'}', pos);
    if (close == std::wstring::npos) {
        return false;
    }
    std::size_t at = pos + 1;
    tag.closing = at < close && text[at] == L'/';
    if (tag.closing) {
        ++at;
    }
    // Nothing is left for a name, as in "{}" or "{/}", so the braces are plain text.
    if (at >= close) {
        return false;
    }
    tag.name = text[at];
    static const std::wstring kNames = L"fcaubipnsxy";
    if (kNames.find(tag.name) == std::wstring::npos) {
        return false;
    }
    ++at;
    if (at < close && text[at] != L' ') {
        return false;  // "{abc}" is not a tag
    }
    // Skips just the one space after the name; further spaces stay in the argument.
    tag.argument = at < close ? text.substr(at + 1, close - at - 1) : std::wstring();
    tag.end = close + 1;
    return true;
}

}  // namespace

std::vector<MarkupLink> ParseMarkupLinks(const std::wstring& text) {
    std::vector<MarkupLink> links;
    bool inLink = false;
    for (std::size_t pos = 0; pos < text.size();) {
        Tag tag;
        if (text[pos] == L'{' && readTag(text, pos, tag)) {
            if (tag.name == L'a' && !tag.closing) {
                // Each opening tag adds a link even if the last one is still open. ParseRichText
                // numbers links by the same tags in the same order, so a run's link number is also
                // an index into this list.
                links.push_back(MarkupLink{tag.argument, {}});
                inLink = true;
            } else if (tag.name == L'a') {
                inLink = false;
            }
            pos = tag.end;
            continue;
        }
        if (inLink) {
            // Tags inside a link add nothing to its text: "{a x}go {b}on{/b}{/a}" gives "go on".
            links.back().text.push_back(text[pos]);
        }
        ++pos;
    }
    return links;
}

std::wstring StripMarkup(const std::wstring& text) {
    std::wstring plain;
    for (std::size_t pos = 0; pos < text.size();) {
        Tag tag;
        if (text[pos] == L'{' && readTag(text, pos, tag)) {
            // Only the opening form breaks the line; "{/p}" vanishes like the other tags.
            if (!tag.closing && (tag.name == L'n' || tag.name == L'p')) {
                plain.push_back(L'\n');
            }
            pos = tag.end;
            continue;
        }
        plain.push_back(text[pos++]);
    }
    return plain;
}

}  // namespace ui

namespace ui {
namespace {

int parseFontId(const std::wstring& argument) {
    long value = 0;
    std::size_t digits = 0;
    for (wchar_t c : argument) {
        if (c < L'0' || c > L'9') {
            break;
        }
        // Capped at every digit, so a long number cannot overflow: 99999999 ends as 1000000.
        value = std::min(value * 10 + (c - L'0'), 1000000L);
        ++digits;
    }
    // Leading digits count, so "12px" gives 12. Without any the result is -1, the same value a run
    // has when no font tag is open.
    return digits == 0 ? -1 : static_cast<int>(value);
}

std::uint32_t parseTagColor(const std::wstring& argument) {
    std::size_t at = 0;
    while (at < argument.size() && (argument[at] == L' ' || argument[at] == L'#')) {
        ++at;
    }
    std::uint32_t value = 0;
    std::size_t digits = 0;
    // Stops after eight digits; whatever follows them is ignored.
    for (; at < argument.size() && digits < 8; ++at, ++digits) {
        const wchar_t c = argument[at];
        unsigned digit;
        if (c >= L'0' && c <= L'9') {
            digit = static_cast<unsigned>(c - L'0');
        } else if (c >= L'a' && c <= L'f') {
            digit = static_cast<unsigned>(c - L'a' + 10);
        } else if (c >= L'A' && c <= L'F') {
            digit = static_cast<unsigned>(c - L'A' + 10);
        } else {
            break;
        }
        value = (value << 4) | digit;
    }
    // Six digits carry no alpha and become opaque: "#FF8000" gives 0xFFFF8000. Eight are kept as
    // written, and any other count gives 0, the value a run has with no colour tag open.
    if (digits == 6) {
        return value | 0xFF000000u;
    }
    return digits == 8 ? value : 0;
}

// Styles nest: each opening tag pushes, its closing tag pops the latest of its kind.
struct StyleState {
    std::vector<int> fonts;
    std::vector<std::uint32_t> colors;
    // These three are nesting depths, so in "{b}{b}x{/b}y{/b}" the y is still bold.
    int bold = 0;
    int italic = 0;
    int underline = 0;
    // Links do not nest: one closing tag ends the link however many were opened.
    int link = -1;

    TextRun run() const {
        TextRun r;
        r.font = fonts.empty() ? -1 : fonts.back();
        r.color = colors.empty() ? 0 : colors.back();
        r.bold = bold > 0;
        r.italic = italic > 0;
        r.underline = underline > 0;
        r.link = link;
        return r;
    }
};

bool sameStyle(const TextRun& a, const TextRun& b) {
    return a.font == b.font && a.color == b.color && a.bold == b.bold && a.italic == b.italic &&
           a.underline == b.underline && a.link == b.link;
}

void appendText(RichText& rich, const StyleState& state, const std::wstring& text, std::size_t from,
                std::size_t to) {
    // Adjacent tags have no text between them and must not leave an empty run.
    if (from >= to) {
        return;
    }
    TextRun run = state.run();
    // begin and end are byte offsets into utf8, not character positions, with end just past the
    // last byte.
    run.begin = rich.utf8.size();
    // The text library stops at a NUL; one inside a skin text shows as a replacement character.
    for (const char c : platform::WideToUtf8(std::wstring_view(text).substr(from, to - from))) {
        if (c == '\0') {
            rich.utf8 += "\xEF\xBF\xBD";
        } else {
            rich.utf8.push_back(c);
        }
    }
    // Measured after the loop, since UTF-8 conversion and the three-byte replacement character
    // change the length.
    run.end = rich.utf8.size();
    // Text that continues in the same style extends the last run: "a{b}{/b}b" gives one run over
    // bytes 0 to 2.
    if (!rich.runs.empty() && rich.runs.back().end == run.begin &&
        sameStyle(rich.runs.back(), run)) {
        rich.runs.back().end = run.end;
    } else {
        rich.runs.push_back(run);
    }
}

}  // namespace

RichText ParseRichText(const std::wstring& markup) {
    RichText rich;
    StyleState state;
    std::size_t textStart = 0;
    static const std::wstring kBreak = L"\n";
    for (std::size_t pos = 0; pos < markup.size();) {
        Tag tag;
        if (markup[pos] != L'{' || !readTag(markup, pos, tag)) {
            // A brace that opens no tag stays in the pending text, because textStart does not
            // move.
            ++pos;
            continue;
        }
        // The text before the tag has to be added before the switch changes the state, or it would
        // take on the new style.
        appendText(rich, state, markup, textStart, pos);
        pos = tag.end;
        textStart = pos;
        switch (tag.name) {
            case L'f':
                if (!tag.closing) {
                    state.fonts.push_back(parseFontId(tag.argument));
                } else if (!state.fonts.empty()) {
                    // A closing tag with nothing open is ignored; popping an empty vector would be
                    // undefined.
                    state.fonts.pop_back();
                }
                break;
            case L'c':
                if (!tag.closing) {
                    state.colors.push_back(parseTagColor(tag.argument));
                } else if (!state.colors.empty()) {
                    state.colors.pop_back();
                }
                break;
            case L'b':
                state.bold = tag.closing ? std::max(0, state.bold - 1) : state.bold + 1;
                break;
            case L'i':
                state.italic = tag.closing ? std::max(0, state.italic - 1) : state.italic + 1;
                break;
            case L'u':
                state.underline =
                    tag.closing ? std::max(0, state.underline - 1) : state.underline + 1;
                break;
            case L'a':
                // The first link gets number 0, and linkCount ends as the number of opening tags.
                state.link = tag.closing ? -1 : rich.linkCount++;
                break;
            case L'n':
            case L'p':
                if (!tag.closing) {
                    // The line break takes the current style, so it can join the run before it.
                    appendText(rich, state, kBreak, 0, 1);
                }
                break;
            default:
                break;  // {s}, {x}, {y}: no effect on the drawn text
        }
    }
    // Adds what follows the last tag; styles left open last to the end of the text.
    appendText(rich, state, markup, textStart, markup.size());
    return rich;
}

RichText PlainRichText(const std::wstring& text) {
    RichText rich;
    // No tags are read here, so braces show as typed and the default style covers the whole text.
    appendText(rich, StyleState{}, text, 0, text.size());
    return rich;
}

}  // namespace ui
