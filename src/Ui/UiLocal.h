#pragma once
#include "Engine/Gr/Gr.h"
#include "Ui/Ui.h"

namespace IUi {

// Archive files the shell names without an id of its own in the content: the ids are this client's.
enum : uint32_t {
    FILE_FORMS = 1200001,
    FILE_GAMEPAD_SETTINGS = 1200002,
    FILE_GAMEPAD_CURSOR = 1200003,
    FILE_CURSOR_FIRST = 1200004,   // the six cursors, 32 x 32 each
    FILE_WINDOW_BUTTONS = 1200010, // 128 x 32: six 21 x 21 images
    FILE_MESSAGE_IMAGES = 1200011, // 256 x 64: three 64 x 64 images
    FILE_RATING_NOTICE = 1200012,  // 256 x 128
    FILE_KEY_GLYPHS = 1200013,     // 128 x 128: 22 images of 24 x 24
    FILE_PAD_GLYPHS = 1200014,     // 256 x 512: 32 images of 64 x 64
    FILE_PANEL_BORDER = 1200015,   // 128 x 128
    FILE_BANNER = 1200016,         // 256 x 64
    FILE_CORNER_GLYPH = 1200017,   // 16 x 16
    FILE_CHECK_BUTTON = 1200018,   // 64 x 32: three 32 x 16 images
    FILE_STRIP = 1200019,          // the strip's texture, 1024 x 256
    FILE_MODEL_EFFECTS = 206255,
    FILE_MARKUP_ART = 192402,
};

constexpr unsigned LANGUAGE_NONE = 0xFFFFFFFF;
constexpr int TERRITORY_INTERNATIONAL = -2;
constexpr int TERRITORY_LAST = 6;

// The chosen language of each use and its override; none chosen yet, so the first choice applies everywhere.
struct LanguageState {
    unsigned chosen[2] = {LANGUAGE_NONE, LANGUAGE_NONE};
    unsigned override[2] = {LANGUAGE_NONE, LANGUAGE_NONE};
};

// The shell's own state from UiInitialize to UiShutdown.
struct State {
    bool started;              // UiInitialize got past the device
    MainStartupInfo startup;   // UiApi.cpp
    UiGamepadSettings gamepad; // UiGamepad.cpp
    LanguageState language;    // UiLanguage.cpp
};
extern State s_ui;

// The account's address for the mission client and the crash reporter.
void SetAccountAddress(const char16_t* address);
bool UiCreateDevice(HGrDevice* device, bool safeVideo);
// The unsupported-hardware warning of a new device: false when the user declined or the device failed after it.
bool DeviceCheck(HGrDevice device);
// The gamepad's default bindings, modifier keys and switch (when the client feature is on).
void GamepadSetDefaults();
// The settings file's keys over the defaults; false, with the defaults, when the file cannot be read.
bool GamepadSettingsRead(const char16_t* file, UiGamepadSettings* settings);
void RegisterFonts();
void RegisterTextStyles();
// From now on each text that comes to show under the root goes to standard error as one line when it appears.
void EchoShownTexts(FrameId root);

#ifdef VANDREL_TEST_HOOKS
// Called after each step of the start-up (1 to 24), once the root frame exists (200) and after each step of the
// shutdown (101 to 108), on the UI thread.
void SetStepHookForTest(void (*hook)(unsigned step));
#endif

} // namespace IUi
