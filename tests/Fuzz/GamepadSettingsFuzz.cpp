// The gamepad settings file: whatever the text, the reader takes every key's value or its default, and what it
// hands the frame system is finite and the cursor sizes it makes art of are positive. Input: the file's bytes.
#include <cmath>
#include <cstdlib>

#include "FuzzFile.h"
#include "Ui/UiLocal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    std::u16string path = FuzzWriteFile("gamepad.ini", data, size);
    UiGamepadSettings settings;
    if (!IUi::GamepadSettingsRead(path.c_str(), &settings)) abort();
    const float values[] = {settings.autorunCancelCos, settings.cursorAccelerationTime, settings.cursorMaxSnapArea,
                            settings.cursorSpeeds[0],  settings.cursorSpeeds[1],        settings.cursorSpeeds[2],
                            settings.cursorDeadzoneX,  settings.cursorDeadzoneY,        settings.flickThreshold,
                            settings.flickTimeout};
    for (float value : values) {
        if (!std::isfinite(value)) abort();
    }
    if (settings.cursorDiameter <= 0 || settings.cursorOverlaySize <= 0) abort();
    return 0;
}
