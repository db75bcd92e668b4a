#include <cmath>

#include "Base/Os/Linux/Ime/Ime.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"

void Dx9ReportCaps(Dx9Context* context) {
    uint32_t caps = context->adapter.caps | (context->stencil ? (uint32_t)DDI_CAPS_STENCIL : 0u);
    Dx9ReportMetric(context, GR_METRIC_CAPS, caps, 0);
}

void Dx9MarkDriverError(Dx9Context* context) {
    context->driverError = 1;
}

unsigned Dx9SetClipPlanes(Dx9Context* context, const uint8_t* record) {
    uint32_t apply = ReadLe32(record + 8);
    uint32_t count = ReadLe32(record + 12);
    context->clipPlanes.SetCount(count);
    for (uint32_t i = 0; i < count; ++i)
        for (unsigned j = 0; j < 4; ++j)
            context->clipPlanes[i].value[j] = DdiReadFloat(record + 16 + 16 * i + 4 * j);
    if (apply && !context->devLost) {
        ASSERT(context->device);
        Dx9ApplyClipPlanes(context, nullptr);
    }
    return DDI_RESULT_OK;
}

unsigned Dx9ApplyClipPlanes(Dx9Context* context, const float* matrix) {
    unsigned count = context->clipPlanes.Count();
    context->clipPlaneCount = count;
    // Such adapters get their planes from the draw code.
    if (context->adapter.compatFlags & COMPAT_NO_CLIP_PLANES) return DDI_RESULT_OK;
    if (!matrix) context->clipFrustumId = DDI_INVALID_ID;
    bool ok = true;
    for (unsigned i = 0; i < count; ++i) {
        const float* p = context->clipPlanes[i].value;
        float plane[4];
        for (unsigned j = 0; j < 4; ++j)
            plane[j] =
                matrix ? p[0] * matrix[j] + p[1] * matrix[4 + j] + p[2] * matrix[8 + j] + p[3] * matrix[12 + j] : p[j];
        ok &= !FAILED(context->device->SetClipPlane(i, plane));
    }
    ok &= !FAILED(context->device->SetRenderState(D3DRS_CLIPPLANEENABLE, (1u << count) - 1));
    return ok ? DDI_RESULT_OK : DDI_RESULT_NOT_DONE;
}

void Dx9SetClipFrustum(Dx9Context* context, uint32_t frustumId, const float* matrix) {
    ASSERT(frustumId == DDI_INVALID_ID || matrix);
    context->clipFrustumId = frustumId;
    Dx9ApplyClipPlanes(context, matrix);
}

uint32_t Dx9GetClipFrustum(Dx9Context* context) {
    return context->clipFrustumId;
}

unsigned Dx9SetCursor(Dx9Context* context, const uint8_t* record) {
    if (!(context->adapter.caps & DDI_CAPS_HAL)) return DDI_RESULT_NOT_DONE;
    context->cursorTexture = ReadLe32(record + 8);
    context->cursorHot[0] = (int32_t)ReadLe32(record + 12);
    context->cursorHot[1] = (int32_t)ReadLe32(record + 16);
    Dx9ApplyCursor(context);
    return DDI_RESULT_OK;
}

void Dx9ApplyCursor(Dx9Context* context) {
    DdiApplyCursor(IDx9::Gr(), context->devWindow, context->cursorTexture, context->cursorHot,
                   Dx9FormatBitsPerPixel(Dx9GetBackBufferFormat(context)) > 16);
}

void Dx9ApplyGamma(Dx9Context* context) {
    uint32_t value;
    if (!(context->adapter.caps & DDI_CAPS_GAMMA) ||
        !IDx9::Gr().GrDdiGetMetric(context->deviceIndex, GR_METRIC_GAMMA, &value))
        return;
    float gamma = value ? (float)value / 65536.0f : 1.0f;
    D3DGAMMARAMP current, ramp;
    context->device->GetGammaRamp(0, &current);
    for (unsigned i = 0; i < 256; ++i) {
        float level = floorf(powf((float)i / 255.0f, 1.0f / gamma) * 65535.0f);
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = (uint16_t)level;
    }
    // The driver may skip a ramp equal to its own; a changed last entry makes it take this one.
    if (!MemCmp(&current, &ramp, sizeof ramp)) {
        ramp.red[255] ^= 1;
        ramp.green[255] ^= 1;
        ramp.blue[255] ^= 1;
    }
    context->device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
}

unsigned Dx9DisableCaps(Dx9Context* context, const uint8_t* record) {
    struct {
        uint32_t disabledDevCaps;
    } cmd = {ReadLe32(record + 8)};
    const uint32_t allowDisable = DDI_CAPS_VS_1_1 | DDI_CAPS_VS_ENABLED | DDI_CAPS_PS_1_1;
    ASSERT(cmd.disabledDevCaps & allowDisable);
    uint32_t bits = cmd.disabledDevCaps;
    if (bits & DDI_CAPS_VS_1_1) bits |= DDI_CAPS_VS_ENABLED;
    context->adapter.caps &= ~bits;
    Dx9ReportCaps(context);
    return DDI_RESULT_OK;
}

unsigned Dx9GetDriverStatus(Dx9Context* context, const uint8_t* record) {
    if (auto current = (uint32_t*)DdiReadAddress(record + DDI_DRIVER_STATUS))
        *current = (context->adapter.compatFlags & COMPAT_OLD_DRIVER) ? 0 : 1;
    unsigned chars = ReadLe32(record + DDI_DRIVER_NAME_CHARS);
    auto name = (char16_t*)DdiReadAddress(record + DDI_DRIVER_NAME);
    if (chars && name) StrCopy(name, context->adapter.vendorName, chars);
    return DDI_RESULT_OK;
}

unsigned Dx9GetWindowHandle(Dx9Context* context, const uint8_t* record) {
    IDirect3D9* d3d = Dx9GetDirect3D();
    ASSERT(d3d);
    *(uint32_t*)DdiReadAddress(record + DDI_GET_WINDOW_ANSWER) =
        context->devWindow ? context->devWindow->GetHandle() : 0;
    return DDI_RESULT_OK;
}

unsigned Dx9SetHaze(Dx9Context* context, const uint8_t* record) {
    DdiSetHaze(&context->haze, record);
    return DDI_RESULT_OK;
}

unsigned Dx9SetHazeFade(Dx9Context* context, const uint8_t* record) {
    if (!(context->adapter.compatFlags & COMPAT_NO_HAZE_FADE)) DdiSetHazeFade(&context->haze, record);
    return DDI_RESULT_OK;
}

unsigned Dx9ImeCommand(Dx9Context* context, const uint8_t* record) {
    if (!context->devWindow) return DDI_RESULT_OK;
    uint32_t window = context->devWindow->GetHandle();
    uint32_t command = ReadLe32(record + 8);
    uint32_t first = ReadLe32(record + 12);
    uint32_t second = ReadLe32(record + 16);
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

unsigned Dx9SetPerfHud(Dx9Context* context, const uint8_t* record) {
    if (context->devLost) return DDI_RESULT_LOST;
    ASSERT(context->device);
    Dx9PerfHudShow(context, ReadLe32(record + 8) != 0);
    return DDI_RESULT_OK;
}
