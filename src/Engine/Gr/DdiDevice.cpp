/*
 * Device steps that do not depend on the graphics API: starting values, metrics, the window and
 * its mode, changed settings, the cursor and input method commands. Most of them pass the device's
 * own fields to a shared helper, so the device structure is where mode, window and monitor are
 * kept between calls.
 */
#include "Base/Os/Linux/Ime/Ime.h"
#include "Engine/Gr/DdiLocal.h"

void DdiDeviceInit(DdiDevice* device) {
    device->viewport[0] = device->viewport[1] = 0.0f;
    device->viewport[2] = device->viewport[3] = 1.0f;
    device->frameCounter = 1;
    device->clipFrustumId = DDI_INVALID_ID;
    device->cursorTexture = DDI_INVALID_ID;
    device->devRenderTarget = DDI_INVALID_ID;
    device->shaderQuality = 3;
    device->devMode = GR_MODE_WINDOWED;
}

uint32_t DdiDeviceMetric(const DdiDevice* device, unsigned metric, uint32_t fallback) {
    return DdiMetric(DdiGr(device), device->deviceIndex, metric, fallback);
}

void DdiDeviceReportMetric(const DdiDevice* device, unsigned metric, uint32_t value, unsigned changeFlag) {
    DdiReportMetric(DdiGr(device), device->deviceIndex, device->devMode, metric, value, changeFlag);
}

void DdiDeviceComputeWindowRect(DdiDevice* device, bool placeAtCorner) {
    DdiComputeWindowRect(DdiGr(device), device->deviceIndex, device->devMode, device->devWindow, placeAtCorner,
                         &device->windowRect, &device->monitor);
}

void DdiDeviceMoveWindow(DdiDevice* device) {
    DdiMoveWindow(DdiGr(device), device->deviceIndex, device->devMode, device->devWindow);
}

void DdiDeviceTakeMode(DdiDevice* device, bool titleChanged) {
    const GrDdiCallbacks& gr = DdiGr(device);
    unsigned mode;
    // When the query fails the device keeps the mode it has, and that mode is reported back just
    // the same.
    if (gr.GrDdiGetMode(device->deviceIndex, &mode)) device->devMode = mode;
    gr.GrDdiSetMode(device->deviceIndex, device->devMode, 0);
    if (titleChanged) device->devWindow->SetTitle(gr.GrDdiGetTitle(device->deviceIndex));
}

// The result tells the caller only whether the trilinear change bit was set; the other two changes
// are handled here without being reported.
bool DdiDeviceTakeSettings(DdiDevice* device, uint32_t changes, bool trilinearAllowed) {
    bool filtering = (changes & DDI_CHANGE_TRILINEAR) != 0;
    if (filtering) {
        device->trilinear = DdiDeviceMetric(device, GR_METRIC_TRILINEAR, 0) && trilinearAllowed;
        // Comes after trilinear is stored, so shaders made again later see the new value.
        DdiShaderDestroyAll(device);
    }
    if (changes & DDI_CHANGE_SHADERS) device->shaderQuality = DdiDeviceMetric(device, GR_METRIC_SHADER_QUALITY, 3);
    if (changes & DDI_CHANGE_TEXTURE_SETTING)
        DdiTexSetLodSetting(device, DdiDeviceMetric(device, GR_METRIC_TEXTURE_SETTING, 0));
    return filtering;
}

bool DdiDeviceWindowEvent(DdiDevice* device, const GrWindowEvent* event, bool updating) {
    return DdiWindowPlaceEvent(DdiGr(device), device->deviceIndex, event, updating, &device->devWindow,
                               &device->devMode, &device->monitor);
}

void DdiDeviceCloseWindow(DdiDevice* device) {
    if (device->devWindow) {
        device->devWindow->Destroy();
        // Destroy must leave devWindow null by itself, as nothing here clears it.
        ASSERT(!device->devWindow);
    } else {
        // Having no window is accepted only in hidden mode.
        ASSERT(device->devMode == GR_MODE_HIDDEN);
    }
}

// Works from the stored cursor fields, so it can be called again without a new cursor command.
void DdiDeviceApplyCursor(DdiDevice* device) {
    DdiApplyCursor(DdiGr(device), device->devWindow, device->cursorTexture, device->cursorHot,
                   device->leaves->DeepCursor(device));
}

unsigned DdiImeCommand(DdiDevice* device, const DdiCmdIme& cmd) {
    // Without a window the command is dropped and still reported as done.
    if (!device->devWindow) return DDI_RESULT_OK;
    uint32_t window = device->devWindow->GetHandle();
    uint32_t command = cmd.operation;
    // Both values are read for each command, but only commands 2 to 4 use them.
    uint32_t first = cmd.value[0];
    uint32_t second = cmd.value[1];
    switch (command) {
    case 0: ImeDisable(window); break;
    case 1: ImeEnable(window); break;
    case 2: ImeCloseCandidates(window, first); break;
    case 3: ImeSelectCandidate(window, first, second); break;
    case 4: ImeSetCandidatePage(window, first, second); break;
    case 5: ImeCancelComposition(window); break;
    case 6: ImeCompleteComposition(window); break;
    default: ASSERT_SWITCH(command);
    }
    return DDI_RESULT_OK;
}
