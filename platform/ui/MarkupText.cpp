#include "platform/ui/MarkupText.h"

namespace ui {
namespace {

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
                links.push_back(MarkupLink{tag.argument, {}});
                inLink = true;
            } else if (tag.name == L'a') {
                inLink = false;
            }
            pos = tag.end;
            continue;
        }
        if (inLink) {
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
