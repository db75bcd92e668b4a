// The shell's parts that are not built yet, as the start-up and the root frame call them: each does the least its
// caller needs until the part named beside it replaces it.
#include "Ui/UiSeam.h"

// FIXME: the pregame's screens: the login screen, character selection and the PvP/PvE choice, empty frames.
unsigned ActFrLoginProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}

unsigned UiChSelectProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}

unsigned UiPvpChoiceProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}

// FIXME: the loading screen: an empty frame.
unsigned LdFrameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}

// FIXME: the screenshots: the interface hides for the shot as asked, and nothing is saved.
static bool s_shotPrepared;
static bool s_shotHidUi;

void UiScreenshotPrepare(bool keepUi) {
    if (s_shotPrepared) return;
    s_shotPrepared = true;
    s_shotHidUi = !keepUi;
    if (s_shotHidUi) FrameSetCacheSuspended(0);
}

void UiScreenshotTake() {
    if (s_shotHidUi) FrameSetCacheSuspended(1);
    s_shotPrepared = s_shotHidUi = false;
}
