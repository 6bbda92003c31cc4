// What a press of Install asks for, taken from the window when it is pressed: the run reads
// nothing from the window afterwards. One value changes during a run: when the install drive
// has no room the run moves the folder to a drive that has (installPathBox), and says so.
#pragma once

#include <string>

#include "src/CConfigure/CConfigure.h"
#include "src/PackageNaming.h"

struct InstallRequest {
    // The install path box as the user left it, and the product's own folder inside it.
    std::wstring installPathBox;
    std::wstring productFolderName;
    // The UI language and the installer's "/LANG=" code for it.
    int languageIndex = 0;
    std::string languageCode;
    // What the installer's tracking argument carries for this program's file name.
    std::wstring trackingValue;
    // The run was started by Retry.
    bool retrying = false;
    // The finish page's link for the UI language; empty when the product file has none.
    std::wstring finishLink;
    // The product file's rows, for download information that has to fall back to them.
    CConfigure::ProductRows productRows;

    // The folder the product is installed into.
    std::wstring installDir() const {
        return PackageNaming::InstallDir(installPathBox, productFolderName);
    }
};
