// Installation: install values, the user's data folder, administrator rights, installing and uninstalling.
// FIXME: the install values (registry stand-in), the task lists and installing are not built yet: the values
// read as absent unless a test sets the install path, and the calls that would change the installation are
// recorded in the call log only.
#pragma once
#include <cstdint>

constexpr unsigned IN_STRINGS = 15;

// Once at start-up: the fifteen installer texts (text 0 is the localized game name) and the game's GUID.
void InSetRegistryFolder(const char* const* texts, const uint8_t* guid);
// 1 when "Path" holds a valid install path; else 0 and an empty dst.
unsigned InGetInstallPath(unsigned chars, char16_t* dst);
int InGetTerritory();  // -1 when absent
void InSetTerritory(int territory);
// The personal folder joined with the localized game name; empty without a personal folder.
void InGetUserDataPath(char16_t* userDataPath, unsigned chars);
unsigned InCheckAdminRights();  // 1 when the program may install
void InUninstall();
void InRunElevatedIfRequested();

// The install path that InGetInstallPath answers; empty for none.
void InSetInstallPathForTest(const char16_t* path);
