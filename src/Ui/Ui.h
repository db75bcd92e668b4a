// The game UI shell: the interface's start-up and shutdown (graphics device, frames, fonts, text styles,
// languages, sound settings), the root frame, and the small services the whole interface calls. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Sound/Snd.h"

constexpr unsigned MAIN_EMAIL_CHARS = 256;
constexpr unsigned MAIN_PASSWORD_CHARS = 256;
constexpr unsigned MAIN_CHARACTER_CHARS = 20;

// What start-up hands the interactive context, made by the start-up and read by the interface, which keeps a copy
// from UiInitialize on. As create data it is a little-endian record of MAIN_STARTUP_INFO_BYTES in field order.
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

// The screen the "Game" frame shows, derived from its children; never stored.
enum : unsigned {
    UI_STATE_ACCOUNT_EDIT = 0,
    UI_STATE_PREGAME_LOGIN = 1,
    UI_STATE_PREGAME_CHAR_SELECT = 2,
    UI_STATE_PREGAME_CHAR_CREATE_PREPARE = 3,
    UI_STATE_CHAR_CREATE = 4,
    UI_STATE_PREGAME = 5,
    UI_STATE_STORE = 6,
    UI_STATE_LOADING = 7,
    UI_STATE_GAME = 8,
    UI_STATE_GAME_LEAVING = 9,
    UI_STATE_NONE = 10,
};

// The crash reporter's sender address: the start-up lends its setter before UiInitialize, which checks it; the
// account's address becomes the sender whenever the interface learns it.
void UiSetBugReportSenderProc(void (*setSender)(const char16_t* address));
// What the controls below the interface ask of it and of the preferences, which the start-up lends them.
class IUiCtlShell;
class IGmCtlShell;
IUiCtlShell* UiLendCtlShell();
IGmCtlShell* UiLendGmCtlShell();
// Starts the interface: false when it failed, after telling the user and queuing the context's quit.
bool UiInitialize(const MainStartupInfo* startupInfo);
// After the sound device started: the root frame, which builds the rest of the interface. Without a display (echo
// set) each text that comes to show on the screen goes to standard error as one line when it appears.
void UiCreateRoot(bool echo = false);
// Undoes UiInitialize; does nothing when the interface never started.
void UiShutdown();
// The interface's copy of the start-up record, from UiInitialize on.
const MainStartupInfo* UiGetStartupData();
// 0: the upper bound; the focus handlers pass 60 while the window has no focus.
void UiSetFrameRateLimit(unsigned fps);
unsigned UiGetState();
// A sound of the interface (fire and forget: null); with once, none while the file already plays.
HSound UiPlaySound(const char16_t* sound, bool once);
// UiPlaySound of the sound file of that id, fire and forget.
void UiPlaySoundFile(uint32_t fileId);

// The account's unlock features by unlock type (below ACCOUNT_UNLOCK_TYPES): the uses left and the name text.
constexpr unsigned ACCOUNT_UNLOCK_TYPES = 5;
// Also called UiAccountFeatureTotal.
uint32_t UiAccountFeatureCount(unsigned unlockType);
uint32_t UiAccountFeatureGetName(unsigned unlockType);
// The unlock type an account feature counts for; ACCOUNT_UNLOCK_TYPES for a feature of none.
// Also called UiAccountFeatureTypeOfUnlock.
unsigned UiAccountFeatureGetUnlockType(unsigned feature);

// The name text of a region code; 100298 (no text) for a code without one.
// Also called UiRegionTextId.
uint32_t UiGetRegionTextId(int32_t regionCode);

// Sliders of the option pages run 1 to 101.
unsigned UiFractionToSlider(float fraction);
float UiSliderToFraction(unsigned position);

// The gamepad tuning of the settings file, over the defaults of each key.
constexpr unsigned UI_GAMEPAD_CURSOR_SPEEDS = 3;
struct UiGamepadSettings {
    float autorunCancelCos; // of "GamepadAutorunCancelAngle"
    float cursorAccelerationTime;
    int cursorDiameter;
    float cursorMaxSnapArea;
    int cursorOverlaySize;
    float cursorSpeeds[UI_GAMEPAD_CURSOR_SPEEDS];
    float cursorDeadzoneX;
    float cursorDeadzoneY;
    float flickThreshold;
    float flickTimeout;
};
const UiGamepadSettings* UiGetGamepadSettings();
// Reads the settings file (a path or an archive path) and hands the tuning to the frame system.
void UiLoadGamepadSettings(const char16_t* file);
float UiGetDefaultCursorSpeed();
unsigned UiGetGamepadType(); // 0 while no gamepad is the active input

// The territory and district language to offer for a map: the last visited, made valid for the account.
void UiGetPreferredTerritoryLanguage(unsigned mission, int* territory, unsigned* language);
unsigned UiGetTerritoryTextId(int territory);
// The anchors (FRAME_ANCHOR_ bits) of a rectangle inside its container: the nearer edge on each axis, or none
// (centred) when the centre lies nearer still, unless keepEdges.
unsigned UiCalcAnchorFlags(const float offset[2], const float size[2], const float container[2], bool keepEdges);
