/*
 * Turns layout XML into a tree of controls. Both entry points reset the per-build state, then hand
 * the text to buildDocument, which parses it and passes elements to buildElement; that recurses
 * into children, and through include back into buildDocument one level deeper. Window attributes,
 * fonts and class defaults go to the manager along the way, so a default must stand before the
 * controls it is meant for. Problems are gathered in error_ while the build carries on with what
 * it can still use.
 */
#include "platform/ui/CDialogBuilder.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstring>

#include "platform/Text.h"
#include "platform/ui/AttributeParser.h"
#include "platform/ui/CContainerUI.h"
#include "platform/ui/CControlFactory.h"
#include "platform/ui/CPaintManagerUI.h"

namespace ui {
namespace {

std::wstring wide(const char* text) {
    // A missing attribute arrives as null and becomes an empty string, so callers test only for
    // empty.
    return platform::Widen(text != nullptr ? text : "");
}

std::wstring attribute(const tinyxml2::XMLElement* element, const char* name) {
    return wide(element->Attribute(name));
}

bool isResourceElement(const char* name) {
    return std::strcmp(name, "Font") == 0 || std::strcmp(name, "Default") == 0 ||
           std::strcmp(name, "Image") == 0 || std::strcmp(name, "Style") == 0;
}

CContainerUI* asContainer(CControlUI* control) {
    // GetInterface hands back a void pointer, so the cast is right only if the control answered
    // "Container" with a CContainerUI pointer. Null means that the control takes no children.
    return control == nullptr ? nullptr
                              : static_cast<CContainerUI*>(control->GetInterface(L"Container"));
}

}  // namespace

CControlUI* CDialogBuilder::Create(const std::wstring& xml, const std::wstring&,
                                   IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                                   CControlUI* parent) {
    // Errors and the include count belong to one build; without the reset, a reused builder would
    // carry them over into the next layout.
    error_.clear();
    includedDocuments_ = 0;
    callback_ = callback;
    manager_ = manager;
    // Trimming serves only to choose the case: "  <Window/>" is parsed as text, while "main.xml"
    // is loaded as a resource file.
    const std::wstring trimmed = platform::TrimBlanks(xml);
    if (!trimmed.empty() && trimmed.front() == L'<') {
        return buildDocument(platform::Narrow(xml), L"(text)", 0, parent);
    }
    const std::optional<std::string> content = CPaintManagerUI::LoadResourceFile(xml);
    if (!content) {
        addError(L"skin file not found: " + xml);
        return nullptr;
    }
    return buildDocument(*content, xml, 0, parent);
}

CControlUI* CDialogBuilder::CreateFromText(std::string_view xmlUtf8,
                                           IDialogBuilderCallback* callback,
                                           CPaintManagerUI* manager, CControlUI* parent) {
    error_.clear();
    includedDocuments_ = 0;
    callback_ = callback;
    manager_ = manager;
    return buildDocument(xmlUtf8, L"(text)", 0, parent);
}

void CDialogBuilder::addError(const std::wstring& text) {
    if (!error_.empty()) {
        error_ += L"; ";
    }
    error_ += text;
}

CControlUI* CDialogBuilder::buildDocument(std::string_view xmlUtf8, const std::wstring& source,
                                          int depth, CControlUI* parent) {
    // The document owns the nodes and their strings, which die when this method returns; names and
    // values are therefore widened into strings of their own before they are passed on.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(xmlUtf8.data(), xmlUtf8.size()) != tinyxml2::XML_SUCCESS) {
        addError(L"malformed layout " + source + L": " + wide(document.ErrorStr()));
        return nullptr;
    }
    const tinyxml2::XMLElement* root = document.RootElement();
    if (root == nullptr) {
        addError(L"empty layout " + source);
        return nullptr;
    }
    const bool isWindow = std::strcmp(root->Name(), "Window") == 0;
    // Any other root is itself the element to build, so a file can consist of a single control
    // without a wrapper.
    if (!isWindow && std::strcmp(root->Name(), "Global") != 0) {
        return buildElement(root, parent, depth);
    }
    // Only the outermost layout may set window attributes; an included <Window> serves just as a
    // wrapper for its children.
    if (isWindow && depth == 0) {
        applyWindowElement(root);
    }
    CControlUI* result = nullptr;
    for (const tinyxml2::XMLElement* child = root->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        // Without a parent there is nowhere to attach a second root, so it is refused before it is
        // built. Resource elements still pass, since they make no control. With a parent, every
        // child is built into it.
        if (parent == nullptr && result != nullptr && !isResourceElement(child->Name()) &&
            std::strcmp(child->Name(), "Include") != 0) {
            addError(L"a layout has one root control; skipped " + wide(child->Name()));
            continue;
        }
        if (parent == nullptr && result != nullptr && std::strcmp(child->Name(), "Include") == 0) {
            // Includes after the root control still bring fonts and defaults, but no second root.
            CControlUI* extra = buildElement(child, nullptr, depth);
            if (extra != nullptr) {
                addError(L"a layout has one root control; skipped an included control");
                // Nothing else holds this control, because it was built without a parent.
                delete extra;
            }
            continue;
        }
        CControlUI* made = buildElement(child, parent, depth);
        // The first control made is the one returned; with a parent, later ones are reachable only
        // through that parent.
        if (result == nullptr) {
            result = made;
        }
    }
    return result;
}

void CDialogBuilder::applyWindowElement(const tinyxml2::XMLElement* element) {
    if (manager_ == nullptr) {
        return;
    }
    for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
        manager_->SetWindowAttribute(wide(a->Name()), wide(a->Value()));
    }
}

void CDialogBuilder::applyResourceElement(const tinyxml2::XMLElement* element) {
    if (manager_ == nullptr) {
        return;
    }
    if (std::strcmp(element->Name(), "Font") == 0) {
        const std::wstring id = attribute(element, "id");
        const std::wstring size = attribute(element, "size");
        // A font without an id is passed as -1, and one without a size gets 12.
        manager_->AddFont(id.empty() ? -1 : ParseInt(id), attribute(element, "name"),
                          size.empty() ? 12 : ParseInt(size), ParseBool(attribute(element, "bold")),
                          ParseBool(attribute(element, "underline")),
                          ParseBool(attribute(element, "italic")),
                          ParseBool(attribute(element, "default")));
    } else if (std::strcmp(element->Name(), "Default") == 0) {
        const std::wstring name = attribute(element, "name");
        if (!name.empty()) {
            manager_->AddDefaultAttributeList(name, attribute(element, "value"));
        }
    }
    // <Image> and <Style> only preload or name things the renderer resolves on its own.
}

CControlUI* CDialogBuilder::include(const tinyxml2::XMLElement* element, CControlUI* parent,
                                    int depth) {
    const std::wstring source = attribute(element, "source");
    if (source.empty()) {
        addError(L"include without source");
        return nullptr;
    }
    // An include at depth 15 opens its file at depth 16, which is still allowed; one at depth 16
    // would need 17 and is refused.
    if (depth + 1 > kMaxIncludeDepth) {
        addError(L"includes nested too deep at " + source);
        return nullptr;
    }
    const std::wstring countText = attribute(element, "count");
    // No count means one copy. Numbers are forced into range: 500 becomes 100, and -3 becomes 0,
    // which inserts nothing.
    const int count = countText.empty() ? 1 : std::clamp(ParseInt(countText), 0, kMaxIncludeCount);
    const std::optional<std::string> content = CPaintManagerUI::LoadResourceFile(source);
    if (!content) {
        addError(L"included file not found: " + source);
        return nullptr;
    }
    CControlUI* last = nullptr;
    for (int i = 0; i < count; ++i) {
        // The counter runs across all levels of the build. A file included 100 times that itself
        // includes another 100 times would ask for over 10,000 documents, but stops at 1000.
        if (++includedDocuments_ > kMaxIncludedDocuments) {
            addError(L"too many included documents at " + source);
            break;
        }
        // The text is loaded once but parsed anew for each copy, so each gets its own controls.
        CControlUI* made = buildDocument(*content, source, depth + 1, parent);
        if (parent == nullptr && last != nullptr && made != nullptr) {
            delete made;  // without a parent only one copy can be returned
            continue;
        }
        if (made != nullptr) {
            last = made;
        }
    }
    return last;
}

CControlUI* CDialogBuilder::buildElement(const tinyxml2::XMLElement* element, CControlUI* parent,
                                         int depth) {
    const char* name = element->Name();
    if (std::strcmp(name, "Include") == 0) {
        return include(element, parent, depth);
    }
    if (isResourceElement(name)) {
        applyResourceElement(element);
        return nullptr;
    }
    CContainerUI* parentContainer = asContainer(parent);
    // Checked before creation, so no control is made that could not be attached.
    if (parent != nullptr && parentContainer == nullptr) {
        addError(L"control " + wide(name) + L" inside a control that holds none");
        return nullptr;
    }
    const std::wstring className = wide(name);
    CControlUI* control = CControlFactory::GetInstance()->CreateControl(className);
    // The callback is asked only for names the factory does not make, so it cannot replace a
    // factory class.
    if (control == nullptr && callback_ != nullptr) {
        control = callback_->CreateControl(className);
    }
    if (control == nullptr) {
        addError(L"unknown control class " + className);
        return nullptr;
    }
    if (manager_ != nullptr) {
        // Defaults go first, so that the element's own attributes are applied after them and have
        // the last word.
        const std::wstring defaults = manager_->GetDefaultAttributeList(className);
        if (!defaults.empty()) {
            control->ApplyAttributeList(defaults);
        }
    }
    for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
        control->SetAttribute(wide(a->Name()), wide(a->Value()));
    }
    CContainerUI* container = asContainer(control);
    for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        // Fonts and defaults are accepted even inside a control that holds no children, as they
        // need no container. An <Include> there is skipped like a control.
        if (container == nullptr && !isResourceElement(child->Name())) {
            addError(L"control " + wide(child->Name()) + L" inside " + className +
                     L", which holds none");
            continue;
        }
        // The result can be dropped: a child built with a parent adds itself to it.
        buildElement(child, control, depth);
    }
    if (parentContainer != nullptr) {
        // Added last, when its attributes are set and its own subtree is complete, so the tree
        // grows from the leaves up.
        parentContainer->Add(control);
    }
    return control;
}

}  // namespace ui
