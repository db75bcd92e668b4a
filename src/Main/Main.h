// The client's spine: start-up on the main thread, the executive's run until quit, and the shutdown.
#pragma once
#include <cstdint>

constexpr unsigned MAIN_EMAIL_CHARS = 256;
constexpr unsigned MAIN_PASSWORD_CHARS = 256;
constexpr unsigned MAIN_CHARACTER_CHARS = 20;

// What start-up hands the interactive context; the UI reads the client's copy. As create data it is a
// little-endian record of MAIN_STARTUP_INFO_BYTES in field order.
struct MainStartupInfo {
    uint32_t flags; // none is set at start-up
    uint32_t soundEax;
    uint32_t soundOptimizeStereo;
    char16_t email[MAIN_EMAIL_CHARS];
    uint32_t resetChord; // Alt, Ctrl and Shift were all held at start-up
    uint32_t postProcess;
    uint32_t soundGlobalFocus;
    uint32_t soundHardware3d;
    uint32_t soundSoftware3d;
    char16_t password[MAIN_PASSWORD_CHARS];
    char16_t character[MAIN_CHARACTER_CHARS];
    uint32_t reflections;
    uint32_t shadowQuality;
    uint32_t terrainQuality;
    uint32_t textureLod;
    uint32_t noLod;
    uint32_t volMaster;
    uint32_t volMusic;
    uint32_t volBackground;
    uint32_t volDialog;
    uint32_t volEffect;
    uint32_t volUi;
    uint32_t soundQuality;
};
constexpr unsigned MAIN_STARTUP_INFO_BYTES = 1144;

// The entry function's body: start-up, the executive until quit, shutdown. Returns the exit code.
int WinMainBody();
