// Builds a control tree from a skin layout: a file of the skin resources, or the XML text
// itself when it starts with '<'. A <Window> root sets the paint manager's window attributes
// (size, caption, mininfo, ...), fonts (<Font>) and default attributes (<Default>) and holds the
// root control. <Include source="file" [count="n"]> inserts another layout where it stands.
// Elements are created by the control factory, then by the callback for the program's classes;
// an unknown element is skipped with its children and reported by GetLastErrorText.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/UiDefs.h"

namespace tinyxml2 {
class XMLElement;
}

namespace ui {

class CContainerUI;
class CPaintManagerUI;

class IDialogBuilderCallback {
public:
    virtual ~IDialogBuilderCallback() = default;
    virtual CControlUI* CreateControl(const std::wstring& className) = 0;
};

class CDialogBuilder {
public:
    // Nested includes beyond this depth are refused (an include cycle ends here).
    static constexpr int kMaxIncludeDepth = 16;
    static constexpr int kMaxIncludeCount = 100;
    // Included documents per build, all levels together: repeated includes cannot multiply
    // without bound.
    static constexpr int kMaxIncludedDocuments = 1000;

    // The root control (owned by the caller, or added to `parent`), or nullptr when the layout is
    // missing or unreadable or holds no control.
    CControlUI* Create(const std::wstring& xml, const std::wstring& type = L"",
                       IDialogBuilderCallback* callback = nullptr,
                       CPaintManagerUI* manager = nullptr, CControlUI* parent = nullptr);
    CControlUI* CreateFromText(std::string_view xmlUtf8, IDialogBuilderCallback* callback = nullptr,
                               CPaintManagerUI* manager = nullptr, CControlUI* parent = nullptr);

    // Why the last build failed or what it skipped; empty when all went well.
    const std::wstring& GetLastErrorText() const { return error_; }

private:
    CControlUI* buildDocument(std::string_view xmlUtf8, const std::wstring& source, int depth,
                              CControlUI* parent);
    // Builds the element (and its subtree) into `parent`; returns the control made, if any.
    CControlUI* buildElement(const tinyxml2::XMLElement* element, CControlUI* parent, int depth);
    void applyWindowElement(const tinyxml2::XMLElement* element);
    void applyResourceElement(const tinyxml2::XMLElement* element);
    CControlUI* include(const tinyxml2::XMLElement* element, CControlUI* parent, int depth);
    void addError(const std::wstring& text);

    IDialogBuilderCallback* callback_ = nullptr;
    CPaintManagerUI* manager_ = nullptr;
    std::wstring error_;
    int includedDocuments_ = 0;
};

}  // namespace ui
