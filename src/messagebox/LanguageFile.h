// One language file of the skin ("language/language_english.xml" ...), built with the dialog
// builder into a control tree of its own, outside every window. Its pages ("install_page" for
// the window, "message_page" for the message boxes) are lists of labels whose name is the key and
// whose text is the text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ui {
class CControlUI;
}

class LanguageFile {
public:
    using Entries = std::vector<std::pair<std::wstring, std::wstring>>;

    // Builds the language file of a UI language index; nothing is loaded for an index outside
    // the twenty languages or a file that is missing or cannot be built.
    explicit LanguageFile(int languageIndex);
    ~LanguageFile();
    LanguageFile(const LanguageFile&) = delete;
    LanguageFile& operator=(const LanguageFile&) = delete;

    bool IsLoaded() const { return root_ != nullptr; }
    // The (key, text) pairs of the page in document order; nullopt when there is no such page.
    std::optional<Entries> Page(const std::wstring& pageName) const;

    // The text of the first entry with the key; empty when there is none.
    static std::wstring TextOf(const Entries& entries, const std::wstring& key);

private:
    std::unique_ptr<ui::CControlUI> root_;
};
