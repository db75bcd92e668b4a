/*
 * Fills the gamepad settings from a profile file and passes them on to the frame layer.
 * GamepadSettingsRead writes into whatever struct it is given, beginning with defaults and
 * replacing them key by key. UiLoadGamepadSettings aims it at the shared s_ui.gamepad, then pushes
 * deadzones, cursor speed, flick values and the modifier toggle. The default cursor speed is read
 * from that same shared state, so it reflects the file only after a load.
 */
#include <cmath>

#include "Base/Os/OsInput.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Profile.h"
#include "Engine/Frame/Frame.h"
#include "Pref/Pref.h"
#include "Ui/UiLocal.h"

using namespace IUi;

namespace {

constexpr float DEFAULT_AUTORUN_CANCEL_DEGREES = 45;
// The cursor's art is a square of at most this many UI units.
constexpr int CURSOR_SIZE_MAX = 512;

// The initialiser is positional, so its order has to follow the field order of UiGamepadSettings.
// The first value is a cosine, not an angle: 45 degrees becomes about 0.707.
UiGamepadSettings Defaults() {
    return {std::cos(DEFAULT_AUTORUN_CANCEL_DEGREES * 3.1415927f / 180),
            0.5f,
            40,
            10000,
            14,
            {1, 1, 1},
            0.05f,
            0.05f,
            0.8f,
            0.3f};
}

// A key's number, or the default when the file holds none or one no setting can take.
float ReadFloat(HProfile profile, const char16_t* key, float fallback, unsigned index = 0) {
    float value = ProfileGetFloat(profile, u"", key, fallback, index);
    // Only NaN and infinities are refused here. Zero and negative numbers pass, which is why
    // UiLoadGamepadSettings tests the acceleration time before dividing by it.
    if (std::isfinite(value)) return value;
    LogMsg(LOG_TYPE_ERROR, u"Frame: Gamepad setting %s is not a number", key);
    return fallback;
}

int ReadSize(HProfile profile, const char16_t* key, int fallback) {
    int value = ProfileGetInt(profile, u"", key, fallback, 0);
    // Accepts 1 to 512 inclusive; 0 or 513 is logged and gives the fallback.
    if (value > 0 && value <= CURSOR_SIZE_MAX) return value;
    LogMsg(LOG_TYPE_ERROR, u"Frame: Gamepad setting %s out of range: %d", key, value);
    return fallback;
}

} // namespace

bool IUi::GamepadSettingsRead(const char16_t* file, UiGamepadSettings* settings) {
    *settings = Defaults();
    HProfile profile = ProfileCreate();
    if (!ProfileLoadFile(profile, file)) {
        // A path that stands for a file id is logged as the number, any other path as text.
        uint32_t fileId = FileIdFromPath(file);
        if (fileId)
            LogMsg(LOG_TYPE_ERROR, u"Frame: Failed to load form file %#08x", fileId);
        else
            LogMsg(LOG_TYPE_ERROR, u"Frame: Failed to load form file %s", file);
        HandleClose(profile);
        return false;
    }
    // The fallback is the constant in degrees because settings already holds the cosine by now. An
    // angle of 60 in the file is stored as 0.5.
    float degrees = ReadFloat(profile, u"GamepadAutorunCancelAngle", DEFAULT_AUTORUN_CANCEL_DEGREES);
    settings->autorunCancelCos = std::cos(degrees * 3.1415927f / 180);
    // From here each field serves as its own fallback, since it still holds the default set at the
    // top.
    settings->cursorAccelerationTime =
        ReadFloat(profile, u"GamepadCursorAccelerationTime", settings->cursorAccelerationTime);
    settings->cursorDiameter = ReadSize(profile, u"GamepadCursorDiameter", settings->cursorDiameter);
    settings->cursorMaxSnapArea = ReadFloat(profile, u"GamepadCursorMaxSnapArea", settings->cursorMaxSnapArea);
    settings->cursorOverlaySize = ReadSize(profile, u"GamepadCursorOverlaySize", settings->cursorOverlaySize);
    // All the speeds share one key and are told apart by index, so a value that is not finite
    // costs only its own slot.
    for (unsigned i = 0; i < UI_GAMEPAD_CURSOR_SPEEDS; ++i)
        settings->cursorSpeeds[i] = ReadFloat(profile, u"GamepadCursorSpeeds", settings->cursorSpeeds[i], i);
    settings->cursorDeadzoneX = ReadFloat(profile, u"GamepadCursorXDeadzone", settings->cursorDeadzoneX);
    settings->cursorDeadzoneY = ReadFloat(profile, u"GamepadCursorYDeadzone", settings->cursorDeadzoneY);
    settings->flickThreshold = ReadFloat(profile, u"GamepadFlickThreshold", settings->flickThreshold);
    settings->flickTimeout = ReadFloat(profile, u"GamepadFlickTimeout", settings->flickTimeout);
    HandleClose(profile);
    return true;
}

void IUi::GamepadSetDefaults() {
    FrameGamepadEnable();
    FrameGamepadSetDefaultBindings();
    FrameGamepadSetEnabled((int)PrefGetFlag(PREF_FLAG_ENABLE_GAMEPAD));
}

const UiGamepadSettings* UiGetGamepadSettings() {
    return &s_ui.gamepad;
}

// A missing or damaged file leaves the defaults of its keys, so the cursor still moves.
void UiLoadGamepadSettings(const char16_t* file) {
    UiGamepadSettings& settings = s_ui.gamepad;
    // The result can be ignored: the struct is completely filled even when the load fails.
    GamepadSettingsRead(file, &settings);
    FrameGamepadSetDeadzones({settings.cursorDeadzoneX, settings.cursorDeadzoneY});
    unsigned position = PrefGetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED);
    // Position 0 selects the default speed, which comes from the settings just read, so the read
    // has to come first.
    float speed = position ? UiSliderToFraction(position) : UiGetDefaultCursorSpeed();
    float time = settings.cursorAccelerationTime;
    // The second argument is speed divided by time: speed 1 over 0.5 gives 2. A time of zero or
    // less passes 0 instead of dividing.
    FrameGamepadSetCursorSpeed(speed, time > 0 ? speed / time : 0);
    FrameGamepadSetFlickParams(settings.flickThreshold, settings.flickTimeout, settings.cursorMaxSnapArea);
    FrameGamepadSetModifierToggle((int)PrefGetFlag(PREF_FLAG_GAMEPAD_ADVANCED_TARGETING));
}

float UiGetDefaultCursorSpeed() {
    return s_ui.gamepad.cursorSpeeds[1];
}

// Returns 0 when the frame layer reports a negative index; UiInputGetActionGlyph takes 0 as the
// cue to show keyboard keys.
unsigned UiGetGamepadType() {
    int index = FrameGamepadGetIndex();
    return index < 0 ? 0 : OsInputGamepadGetType((unsigned)index);
}
