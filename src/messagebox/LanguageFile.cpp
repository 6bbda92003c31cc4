/*
 * Builds the control tree once in the constructor; Page then finds a container by name and copies
 * its items into pairs, which stay usable after the object is gone.
 */
#include "src/messagebox/LanguageFile.h"

#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/ui/CContainerUI.h"
#include "platform/ui/CControlUI.h"
#include "platform/ui/CDialogBuilder.h"
#include "src/tables/UiLanguages.h"

LanguageFile::LanguageFile(int languageIndex) {
    const std::wstring path = languageFilePath(languageIndex);
    // With no path root_ stays null, which IsLoaded and Page treat as nothing loaded.
    if (path.empty()) {
        return;
    }
    ui::CDialogBuilder builder;
    root_.reset(builder.Create(path, L"xml"));
    if (root_ == nullptr) {
        BL_LOG << " [Error]: language file " << platform::Narrow(path)
               << " not built: " << platform::Narrow(builder.GetLastErrorText());
    }
}

// Defined here because the header only declares CControlUI, and unique_ptr needs the complete type
// to delete it.
LanguageFile::~LanguageFile() = default;

std::optional<LanguageFile::Entries> LanguageFile::Page(const std::wstring& pageName) const {
    if (root_ == nullptr) {
        return std::nullopt;
    }
    ui::CControlUI* found =
        root_->FindControl([&](ui::CControlUI* control) { return control->GetName() == pageName; });
    // The cast of a null pointer is null, so the test below covers both a missing page and a
    // control that is no container.
    auto* page = dynamic_cast<ui::CContainerUI*>(found);
    if (page == nullptr) {
        return std::nullopt;
    }
    Entries entries;
    entries.reserve(static_cast<size_t>(page->GetCount()));
    for (int i = 0; i < page->GetCount(); ++i) {
        const ui::CControlUI* item = page->GetItemAt(i);
        entries.emplace_back(item->GetName(), item->GetText());
    }
    return entries;
}

std::wstring LanguageFile::TextOf(const Entries& entries, const std::wstring& key) {
    for (const auto& [name, text] : entries) {
        if (name == key) {
            // When a key occurs twice, the earlier entry wins.
            return text;
        }
    }
    return {};
}
