// The English installer texts for the install tests. The first test of a process sets them; every later one
// finds them set, so all tests must share one table.
#pragma once
#include <cstdint>

#include "Base/Os/Linux/Install/Install.h"
#include "Base/Os/Linux/Install/InstallLocal.h"

inline void SetInstallTexts() {
    static const char* const texts[IN_STRINGS] = {
        "Vandrel",
        "&Location",
        "&Folders",
        "Select installation folder",
        "Invalid folder name",
        "Error: unable to create folder.",
        "OK",
        "Cancel",
        "C:\\Program Files",
        "Vandrel Web Site",
        "Vandrel Support Web Site",
        "https://www.example.com/",
        "https://support.example.com/",
        "The location you've chosen to install Vandrel is on a disk that doesn't have enough free space.\n"
        "    Required:  %u MB\n    Available: %u MB\n\nPlease choose an alternate location or free additional disk "
        "space to proceed with installation.",
        "Uninstall Successful",
    };
    static const uint8_t guid[16] = {};
    if (!IInstall::RegistryFolder()[0]) InSetRegistryFolder(texts, guid);
}
