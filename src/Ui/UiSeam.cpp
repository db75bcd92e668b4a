#include "Base/Rtl/File.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"
#include "Ui/Ui.h"

// FIXME: the UI shell's start-up (UiInitialize, UiCreateRoot, UiShutdown and UiSetFrameRateLimit of the shell's
// root module) replaces these.
// Sound binds to the UI's device window; until the UI makes one, this stands for it (only DirectSound would use
// it, and the engine and OpenAL devices need only that there is one).
constexpr uint32_t UI_SEAM_WINDOW = 1;
// The model effects file of the archive.
constexpr uint32_t UI_MODEL_EFFECTS_FILE = 206255;
// The bullet art of mark-up lists.
constexpr uint32_t UI_MARKUP_BULLET_FILE = 192402;

bool UiInitialize(const MainStartupInfo*) {
    SndSetWindow(UI_SEAM_WINDOW);
    ModelEffectsLoad(UI_MODEL_EFFECTS_FILE, nullptr);
    char16_t bullet[FILE_ID_PATH_CHARS];
    FileIdToPath(UI_MARKUP_BULLET_FILE, bullet);
    CtlTextMlSetBulletImage(bullet, {16, 16}, {0, 0}, {16, 16}, {0, 3});
    return true;
}

void UiCreateRoot() {}

void UiShutdown() {
    CtlTextMlSetBulletImage(nullptr, {16, 16}, {0, 0}, {16, 16}, {0, 3});
    SndSetWindow(0);
}

void UiSetFrameRateLimit(unsigned) {}
