/*
 * Handles device-wide state outside of drawing: capability reports, clip planes, gamma, cursor
 * checks, driver status and the performance display. Much of it depends on the adapter's caps and
 * compatFlags, which the functions read from the context. Dx9DisableCaps changes those caps and
 * reports the new set at once.
 */
#include <cmath>

#include "Base/Rtl/Str.h"
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"

void Dx9ReportCaps(Dx9Context* context) {
    uint32_t caps = context->adapter.caps | (context->stencil ? (uint32_t)DDI_CAPS_STENCIL : 0u);
    DdiDeviceReportMetric(context, GR_METRIC_CAPS, caps, 0);
}

void Dx9MarkDriverError(Dx9Context* context) {
    context->driverError = 1;
}

namespace {

// Sends the context's clip planes to the device, multiplied by the matrix if there is one and
// unchanged otherwise. Failures are gathered rather than returned early, so the remaining planes
// and the enable mask are still set.
unsigned ApplyPlanes(Dx9Context* context, const float* matrix) {
    unsigned count = context->clipPlanes.Count();
    // Recorded before the early return, so the count is current on adapters that take no planes
    // from here too.
    context->clipPlaneCount = count;
    // Such adapters get their planes from the draw code.
    if (context->adapter.compatFlags & COMPAT_NO_CLIP_PLANES) return DDI_RESULT_OK;
    // Planes sent without a matrix belong to no frustum, so the remembered id is dropped.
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
    // One bit per plane from the lowest up: 3 planes give 7, and no planes give 0, which turns
    // clipping off.
    ok &= !FAILED(context->device->SetRenderState(D3DRS_CLIPPLANEENABLE, (1u << count) - 1));
    return ok ? DDI_RESULT_OK : DDI_RESULT_NOT_DONE;
}

} // namespace

unsigned Dx9ApplyClipPlanes(DdiDevice* device) {
    return ApplyPlanes(IDx9::Of(device), nullptr);
}

unsigned Dx9SetClipFrustum(Dx9Context* context, uint32_t frustumId, const float* matrix) {
    // A real frustum id needs a matrix, since ApplyPlanes would otherwise reset the id just
    // stored.
    ASSERT(frustumId == DDI_INVALID_ID || matrix);
    context->clipFrustumId = frustumId;
    return ApplyPlanes(context, matrix);
}

bool Dx9CursorAllowed(const DdiDevice* device) {
    return static_cast<const Dx9Context*>(device)->adapter.caps & DDI_CAPS_HAL;
}

// Formats that Dx9FormatBitsPerPixel does not list count as 0 bits and so give false.
bool Dx9DeepCursor(DdiDevice* device) {
    return Dx9FormatBitsPerPixel(Dx9GetBackBufferFormat(IDx9::Of(device))) > 16;
}

void Dx9ApplyGamma(Dx9Context* context) {
    uint32_t value;
    if (!(context->adapter.caps & DDI_CAPS_GAMMA) ||
        !IDx9::Table()->callbacks.GrDdiGetMetric(context->deviceIndex, GR_METRIC_GAMMA, &value))
        return;
    // The setting is fixed point with 16 fraction bits: 131072 means a gamma of 2.0. Zero is read
    // as 1.0, which also keeps the division below from failing.
    float gamma = value ? (float)value / 65536.0f : 1.0f;
    D3DGAMMARAMP current, ramp;
    context->device->GetGammaRamp(0, &current);
    for (unsigned i = 0; i < 256; ++i) {
        // Spreads entry i over 0 to 65535 along the curve. Entry 0 stays 0 and entry 255 gives
        // 65535 for any positive gamma; at gamma 2.0, entry 64 rises from about a quarter to about
        // half of the range.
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

unsigned Dx9DisableCaps(DdiDevice* device, const DdiCmdDisableCaps& cmd) {
    Dx9Context* context = IDx9::Of(device);
    const uint32_t allowDisable = DDI_CAPS_VS_1_1 | DDI_CAPS_VS_ENABLED | DDI_CAPS_PS_1_1;
    ASSERT(cmd.caps & allowDisable);
    uint32_t bits = cmd.caps;
    // Vertex shader 1.1 support and the enabled flag go together, so removing the first removes
    // the second. The reverse does not hold: clearing only the enabled flag leaves the 1.1 flag
    // set.
    if (bits & DDI_CAPS_VS_1_1) bits |= DDI_CAPS_VS_ENABLED;
    context->adapter.caps &= ~bits;
    Dx9ReportCaps(context);
    return DDI_RESULT_OK;
}

unsigned Dx9GetDriverStatus(DdiDevice* device, const DdiCmdDriverStatus& cmd) {
    Dx9Context* context = IDx9::Of(device);
    if (cmd.status) *cmd.status = (context->adapter.compatFlags & COMPAT_OLD_DRIVER) ? 0 : 1;
    // The name is copied only when there is a buffer with room for at least one character.
    if (cmd.nameChars && cmd.name) StrCopy(cmd.name, context->adapter.vendorName, cmd.nameChars);
    return DDI_RESULT_OK;
}

void Dx9SetHazeFade(DdiDevice* device, const uint8_t* record) {
    if (!(IDx9::Of(device)->adapter.compatFlags & COMPAT_NO_HAZE_FADE)) DdiSetHazeFade(&device->haze, record);
}

unsigned Dx9SetPerfHud(DdiDevice* device, const DdiCmdPerfHud& cmd) {
    Dx9Context* context = IDx9::Of(device);
    if (context->devLost) return DDI_RESULT_LOST;
    ASSERT(context->device);
    Dx9PerfHudShow(context, cmd.show != 0);
    return DDI_RESULT_OK;
}
