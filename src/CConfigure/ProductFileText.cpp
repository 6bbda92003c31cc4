/*
 * Parses a product file's XML to return one row's text, and takes that file out of a zip archive
 * held in memory; each call starts from the bytes again and keeps nothing.
 */
#include "src/CConfigure/ProductFileText.h"

#include <tinyxml2.h>

#include "platform/ZipArchive.h"

namespace ProductFileText {
namespace {

const tinyxml2::XMLElement* FindRow(const tinyxml2::XMLElement* element, std::string_view key) {
    // Each element is tested before its children, and these before its next sibling, so of several
    // rows with the same name the first in document order wins.
    for (; element != nullptr; element = element->NextSiblingElement()) {
        const char* name = element->Attribute("name");
        if (name != nullptr && key == name) {
            return element;
        }
        if (const auto* found = FindRow(element->FirstChildElement(), key)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<std::string> Row(std::string_view productFile, std::string_view key) {
    tinyxml2::XMLDocument document;
    if (document.Parse(productFile.data(), productFile.size()) != tinyxml2::XML_SUCCESS) {
        return std::nullopt;
    }
    const tinyxml2::XMLElement* row = FindRow(document.FirstChildElement(), key);
    if (row == nullptr) {
        return std::nullopt;
    }
    // A row without the attribute gives an empty string, so nullopt is left to mean no such row or
    // no readable XML.
    const char* text = row->Attribute("text");
    return std::string(text != nullptr ? text : "");
}

std::optional<std::string> FromSkinArchive(std::string_view zip) {
    const auto archive = platform::ZipArchive::OpenFromMemory(zip);
    if (!archive) {
        return std::nullopt;
    }
    return archive->ReadItem(kPath);
}

}  // namespace ProductFileText
