/*
 * Turns a skin image attribute into an ImageAttribute. A value without '=' is taken whole as the
 * file name; otherwise the pairs from ParseAttributeList are applied in turn, a later pair of the
 * same name replacing an earlier one, and numbers are limited as they are stored.
 */
#include "platform/ui/ImageAttribute.h"

#include <algorithm>

#include "platform/ui/AttributeParser.h"

namespace ui {

namespace {

// Offsets far beyond any window; keeps arithmetic on them within range.
constexpr int kMaxOffset = 100000;

RECT boundedRect(const RECT& rc) {
    // Each edge is limited on its own, so left may still exceed right afterwards.
    const auto bound = [](int v) { return std::clamp(v, -kMaxOffset, kMaxOffset); };
    return RECT{bound(rc.left), bound(rc.top), bound(rc.right), bound(rc.bottom)};
}

}  // namespace

ImageAttribute ParseImageAttribute(const std::wstring& value) {
    ImageAttribute image;
    if (value.find(L'=') == std::wstring::npos) {
        image.file = value;
        return image;
    }
    for (const auto& [name, text] : ParseAttributeList(value)) {
        if (name == L"file" || name == L"res") {
            image.file = text;
        } else if (name == L"dest") {
            image.dest = boundedRect(ParseRect(text));
        } else if (name == L"source") {
            image.source = boundedRect(ParseRect(text));
        } else if (name == L"corner") {
            const RECT rc = boundedRect(ParseRect(text));
            // Edge widths cannot be negative: a parsed -3,4,5,6 is stored as 0,4,5,6.
            image.corner = RECT{std::max(0, rc.left), std::max(0, rc.top), std::max(0, rc.right),
                                std::max(0, rc.bottom)};
        } else if (name == L"fade") {
            // 300 is stored as 255 and -5 as 0.
            image.fade = std::clamp(ParseInt(text), 0, 255);
        } else if (name == L"hole") {
            image.hole = ParseBool(text);
        } else if (name == L"xtiled") {
            image.xtiled = ParseBool(text);
        } else if (name == L"ytiled") {
            image.ytiled = ParseBool(text);
        } else if (name == L"mirror") {
            image.mirror = ParseBool(text);
        }
    }
    return image;
}

}  // namespace ui
