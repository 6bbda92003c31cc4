// The product's values in the registry store that the installer reads and writes on the
// product's behalf: the failed-download counter in the product's uninstall key and the UI
// language the installed product starts in.
#pragma once

#include <string>

#include "platform/RegistryStore.h"

class ProductRegistry {
public:
    explicit ProductRegistry(platform::RegistryStore store);

    // HKLM uninstall key of the product: "SoftWare\Microsoft\Windows\CurrentVersion\Uninstall\"
    // followed by the product name.
    static std::wstring UninstallKeyPath(const std::wstring& softwareName);

    // False when the key or the value is missing, or the value with its terminating zero does
    // not fit 260 bytes of UTF-16.
    bool readUninstallValue(const std::wstring& softwareName, const std::wstring& name,
                            std::wstring& text) const;
    bool writeUninstallValue(const std::wstring& softwareName, const std::wstring& name,
                             const std::wstring& text) const;

    // Adds one to "RequestTooMuchTimes" (a missing, unreadable or non-positive count restarts
    // at 1); true when written.
    bool countRequestFailure(const std::wstring& softwareName) const;
    // True once "RequestTooMuchTimes" reads 4 or more.
    bool isForbidCdn(const std::wstring& softwareName) const;

    // Records the UI language for the installed product where that product reads it; true when
    // the value was written.
    bool setInstalledLanguage(int downloaderId, int languageIndex,
                              const std::wstring& softwareName) const;

private:
    bool writeString(platform::RegHive hive, const std::wstring& keyPath, const std::wstring& name,
                     const std::wstring& text) const;

    platform::RegistryStore store_;
};
