#include "Base/Rtl/CallLog.h"
#include "Base/Rtl/File.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"
#include "Ui/Ui.h"

// Sound binds to the UI's device window; until the UI makes one, this stands for it (only DirectSound would use
// it, and the engine and OpenAL devices need only that there is one).
constexpr uint32_t UI_SEAM_WINDOW = 1;
// The model effects file of the archive.
constexpr uint32_t UI_MODEL_EFFECTS_FILE = 206255;
// The bullet art of mark-up lists.
constexpr uint32_t UI_MARKUP_BULLET_FILE = 192402;

bool UiInitialize(const MainStartupInfo*) {
    CallLogAdd("UiInitialize");
    SndSetWindow(UI_SEAM_WINDOW);
    ModelEffectsLoad(UI_MODEL_EFFECTS_FILE, nullptr);
    char16_t bullet[FILE_ID_PATH_CHARS];
    FileIdToPath(UI_MARKUP_BULLET_FILE, bullet);
    CtlTextMlSetBulletImage(bullet, {16, 16}, {0, 0}, {16, 16}, {0, 3});
    return true;
}

void UiCreateRoot() {
    CallLogAdd("UiCreateRoot");
}

void UiShutdown() {
    CallLogAdd("UiShutdown");
    CtlTextMlSetBulletImage(nullptr, {16, 16}, {0, 0}, {16, 16}, {0, 3});
    SndSetWindow(0);
}

HSound UiPlaySound(const char16_t* sound, bool once) {
    constexpr uint32_t SND_TYPE_INTERFACE = 2;
    uint32_t flags = SND_FLAG_PRIORITY | SND_FLAG_NO_HANDLE | SND_TYPE_INTERFACE;
    return SndPlay(sound, once ? flags | SND_FLAG_IF_NOT_PLAYING : flags);
}

void UiSetFrameRateLimit(unsigned fps) {
    CallLogAdd("UiSetFrameRateLimit %u", fps);
}
