#include "Base/Rtl/CallLog.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"
#include "Ui/Ui.h"

// Sound binds to the UI's device window; until the UI makes one, this stands for it (only DirectSound would use
// it, and the engine and OpenAL devices need only that there is one).
constexpr uint32_t UI_SEAM_WINDOW = 1;
// The model effects file of the archive.
constexpr uint32_t UI_MODEL_EFFECTS_FILE = 206255;

bool UiInitialize(const MainStartupInfo*) {
    CallLogAdd("UiInitialize");
    SndSetWindow(UI_SEAM_WINDOW);
    ModelEffectsLoad(UI_MODEL_EFFECTS_FILE, nullptr);
    return true;
}

void UiCreateRoot() {
    CallLogAdd("UiCreateRoot");
}

void UiShutdown() {
    CallLogAdd("UiShutdown");
    SndSetWindow(0);
}

void UiSetFrameRateLimit(unsigned fps) {
    CallLogAdd("UiSetFrameRateLimit %u", fps);
}
