#include "Base/Rtl/CallLog.h"
#include "Engine/Frame/FrameLocal.h"

// FIXME: fonts, size steps and the UI scale factor are not built yet: the factor is 1 at every step.

namespace {

int s_uiPreset;

} // namespace

void FrameFontSelectScale(float dpiScale) {
    CallLogAdd("FrameFontSelectScale %g", dpiScale);
}

float FrameGetTextScale() {
    return 1;
}

void FrameFontSetUiPreset(int preset) {
    CallLogAdd("FrameFontSetUiPreset %d", preset);
    s_uiPreset = preset;
}

int FrameFontGetUiPreset() {
    return s_uiPreset;
}

void FrameFontSetTextSize(int step) {
    CallLogAdd("FrameFontSetTextSize %d", step);
}

void FrameFontFlush() {
    CallLogAdd("FrameFontFlush");
}
