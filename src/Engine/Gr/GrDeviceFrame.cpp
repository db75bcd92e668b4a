/*
 * Brackets drawing into frames and sub-frames and hands the queued commands to the back end.
 * Opening a sub-frame first sends the pending state changes; closing it submits the queues and
 * releases the render list and light slots. Ending the frame does both, then runs the once-a-frame
 * upkeep of fonts, lights, materials and textures. The device's m_inFrame, m_inSubFrame and
 * m_pending carry this state from call to call.
 */
#include "Base/Os/Linux/Exe/ExeTime.h"
#include "Engine/Gr/Fnt/Fnt.h"
#include "Engine/Gr/GrLocal.h"

// The frame-time graph's smoothing, shared by every device.
static float s_smoothed;
// Real time not yet shown, in seconds: the times shown so far plus this remainder add up to the
// real ones.
static float s_remainder;

void IGrDeviceBeginSubFrame(GrDevice* device) {
    device->m_inFrame = 1;
    if (device->m_inSubFrame) return;
    if (device->m_pending) IGrDeviceValidate(device);
    device->m_inSubFrame = 1;
}

bool IGrDeviceEndSubFrame(GrDevice* device) {
    bool ok = GrDeviceSubmitQueues(device);
    GrModelsReleaseRenderList(device->m_id);
    GrLightSlotsRelease();
    device->m_inSubFrame = 0;
    return ok;
}

bool IGrDeviceValidate(GrDevice* device) {
    // A failed submission leaves the bits set, so the next call sends them again. With 0x5 sent
    // and 0x2 marked meanwhile, success leaves 0x2.
    uint32_t sent = device->m_pending;
    if (!sent) return true;
    GrDeviceQueueRecord(device, 2, DdiCmdApplyChanges{sent});
    bool ok = GrDeviceSubmitQueues(device);
    // Only what went out: the back end may have marked new changes while it applied these.
    if (ok) device->m_pending &= ~sent;
    return ok;
}

// Samples of the frame time in ms and the smoothed time; a long frame is shown as it was and drops what the
// smoothing still owed.
static void AddFrameTime(GrDevice* device) {
    uint64_t now = ExeTimeGetFileTime();
    uint64_t ticks = now > device->m_lastEndFrame ? now - device->m_lastEndFrame : 0;
    device->m_lastEndFrame = now;
    float ms = (float)ticks / 10000.0f;
    float s = ms / 1000.0f;
    float shown;
    if (s < 0.25f) {
        // From zero, a 16 ms frame gives s_smoothed 0.002, shown 0.002 and a remainder of 0.014; a
        // second one shows 0.0055.
        s_smoothed = s_smoothed + (s - s_smoothed) * 0.125f;
        shown = s_smoothed + s_remainder * 0.125f;
        s_remainder = s_remainder + (s - shown);
    } else {
        shown = s + s_remainder;
        s_remainder = 0;
    }
    float samples[2] = {ms, shown * 1000.0f};
    IGrPerfGraphAddSamples(device->m_frameGraph, samples);
}

void* GrDeviceClear(HGrDevice handle, unsigned flags, const uint32_t* color) {
    GrDevice* device = IGrDeviceResolve(handle);
    IGrDeviceBeginSubFrame(device);
    uint32_t value = color ? *color : 0;
    // The override gets pointers to both values and may change them, so it runs before the record
    // is written.
    if (device->m_debug) GrDebugOverrideClear(device->m_debug, &flags, &value);
    uint8_t* cmd = GrDeviceAllocCommand(device, 2, DdiRecordBytes<DdiCmdClear>());
    DdiWrite(cmd, DdiCmdClear{flags, value});
    return cmd;
}

bool GrDeviceFlush(HGrDevice handle) {
    GrDevice* device = IGrDeviceResolve(handle);
    IGrDeviceBeginSubFrame(device);
    return IGrDeviceEndSubFrame(device);
}

void GrDeviceEndFrame(HGrDevice handle) {
    GrDevice* device = IGrDeviceResolve(handle);
    IGrDeviceBeginSubFrame(device);
    if (device->m_frameGraph) AddFrameTime(device);
    // The back end skips presenting a frame during which its device was reset.
    GrDeviceQueueRecord(device, 2, DdiCmdEndFrame{device->m_resetSeen});
    // Cleared before the submission, so a reset the back end reports while it runs counts for the
    // next frame.
    device->m_resetSeen = 0;
    IGrDeviceEndSubFrame(device);
    device->m_inFrame = 0;

    GrFontEndFrame();
    GrLightEndFrame();
    GrPerfEndFrame();
    GrTextureResetModifyCount();
    GrMaterialPollFiles();
    GrTextureUpdateFrame();
    GrTextureCubeUpdateFrame();
    FontColorRampPurge(0);
}

bool GrDeviceValidate(HGrDevice device) {
    GrDevice* ptr = IGrDeviceResolve(device);
    ASSERT(!ptr->InSubFrame());
    return IGrDeviceValidate(ptr);
}

void GrDeviceReset(HGrDevice handle) {
    GrDevice* device = IGrDeviceResolve(handle);
    // The reset bypasses the queues, so commands queued earlier must go out first to keep their
    // order.
    GrDeviceSubmitQueues(device);
    uint8_t cmd[DdiRecordBytes<DdiCmdReset>()];
    WriteLe32(cmd, sizeof cmd);
    DdiWrite(cmd, DdiCmdReset{});
    GrDeviceSendDirect(device->m_interface, device->m_id, sizeof cmd, cmd);
    ++device->m_resetCount;
}

unsigned GrDeviceGetResetCount(HGrDevice device) {
    return IGrDeviceResolve(device)->m_resetCount;
}
