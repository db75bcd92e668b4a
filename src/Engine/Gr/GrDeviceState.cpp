/*
 * Sets the device's drawing state and runs its one-off requests by queueing records for the back
 * end. Haze, clip planes and viewport go out with a flag from ApplyNow: inside a frame they take
 * effect at once, otherwise a pending bit leaves that to the next apply. Shader constants and the
 * title are instead kept on the device, where the back end fetches them. Requests that need an
 * answer, and changes of target or cursor, submit the queues so that earlier commands run first.
 */
#include <algorithm>
#include <bit>

#include "Base/Os/OsStr.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Space.h"
#include "Engine/Gr/GrMaterialLocal.h"

// Pending-change bits of the state set here.
enum : uint32_t {
    // These fill gaps in s_metricChange: both sets share m_pending, so a new bit must be unused in
    // both.
    GR_CHANGE_CLIP_PLANES = 0x2,
    GR_CHANGE_HAZE = 0x40,
    GR_CHANGE_TITLE = 0x10000,
    GR_CHANGE_VIEWPORT = 0x40000,
};

constexpr uint32_t DDI_NO_TEXTURE = 0xFFFFFFFF;

// Inside a frame the back end takes the state at once; outside one with the next apply of pending changes.
static uint32_t ApplyNow(GrDevice* device, uint32_t change) {
    // The record carries the result as its flag. A viewport set outside a frame is queued with 0
    // and marks 0x40000; the next IGrDeviceValidate queues the apply behind it.
    if (device->InFrame()) return 1;
    device->m_pending |= change;
    return 0;
}

static void QueueHaze(GrDevice* device) {
    const GrHaze& haze = device->m_hazeStack.Top();
    GrDeviceQueueRecord(device, 2, DdiCmdHaze{haze.color, haze.start, haze.end, ApplyNow(device, GR_CHANGE_HAZE)});
}

static void QueueHazeFade(GrDevice* device) {
    const GrHaze& haze = device->m_hazeStack.Top();
    GrDeviceQueueRecord(device, 2, DdiCmdHazeFade{haze.fade1, haze.fade2, ApplyNow(device, GR_CHANGE_HAZE)});
}

// Writes the top entry only, so the values beneath come back with GrDevicePopHaze.
void GrDeviceSetHaze(HGrDevice device, const uint32_t* color, float start, float end) {
    GrDevice* ptr = IGrDeviceResolve(device);
    GrHaze& haze = ptr->m_hazeStack.Top();
    haze.color = *color;
    haze.start = start;
    haze.end = end;
    QueueHaze(ptr);
}

void GrDeviceSetHazeFade(HGrDevice device, float first, float second) {
    GrDevice* ptr = IGrDeviceResolve(device);
    GrHaze& haze = ptr->m_hazeStack.Top();
    haze.fade1 = first;
    haze.fade2 = second;
    QueueHazeFade(ptr);
}

void GrDevicePushHaze(HGrDevice device) {
    GrDevice* ptr = IGrDeviceResolve(device);
    // Copied to a local first, since Add may move the array that Top refers into. Nothing is
    // queued because the values in force stay the same.
    GrHaze top = ptr->m_hazeStack.Top();
    ptr->m_hazeStack.Add(top);
}

void GrDevicePopHaze(HGrDevice device) {
    GrDevice* ptr = IGrDeviceResolve(device);
    TArray<GrHaze>& stack = ptr->m_hazeStack;
    // Popping the bottom entry leaves no top, and reading it is fatal.
    stack.Trunc(stack.Count() - 1);
    // Colour and range travel apart from the fades, so restoring an entry takes both records.
    QueueHaze(ptr);
    QueueHazeFade(ptr);
}

void GrDeviceSetClipPlanes(HGrDevice device, unsigned count, const float (*planes)[4]) {
    GrDevice* ptr = IGrDeviceResolve(device);
    uint8_t* tail =
        GrDeviceQueueRecord(ptr, 2, DdiCmdClipPlanes{ApplyNow(ptr, GR_CHANGE_CLIP_PLANES), count, {}}, 16 * count);
    // The planes follow the record as little-endian floats, 16 bytes for each plane: component 2
    // of plane 1 lands at offset 24.
    for (unsigned plane = 0; plane < count; ++plane) {
        for (unsigned i = 0; i < 4; ++i)
            WriteLe32(tail + 16 * plane + 4 * i, std::bit_cast<uint32_t>(planes[plane][i]));
    }
}

void GrDeviceSetConstant(HGrDevice device, unsigned n, const float value[4]) {
    GrDevice* ptr = IGrDeviceResolve(device);
    TArray<GrVector4>& constants = ptr->m_constants;
    // Setting constant 5 with two present grows the array to six and zeroes entries 2 to 5, so
    // that skipped constants read as 0. No record is queued, as the back end reads the array
    // through GrDdiGetConstants.
    if (n >= constants.Count()) {
        unsigned count = constants.Count();
        constants.SetCount(n + 1);
        MemZero(constants.Ptr() + count, (size_t)(n + 1 - count) * sizeof(GrVector4));
    }
    MemCopy(constants[n].value, value, sizeof constants[n].value);
}

void GrDeviceSetViewport(HGrDevice device, const GrViewport& viewport) {
    GrDevice* ptr = IGrDeviceResolve(device);
    ASSERT(viewport.x0 >= 0);
    ASSERT(viewport.y0 >= 0);
    ASSERT(viewport.x1 >= viewport.x0);
    ASSERT(viewport.y1 >= viewport.y0);
    ASSERT(viewport.x1 <= 1);
    ASSERT(viewport.y1 <= 1);
    GrDeviceQueueRecord(
        ptr, 2,
        DdiCmdViewport{{viewport.x0, viewport.y0, viewport.x1, viewport.y1}, ApplyNow(ptr, GR_CHANGE_VIEWPORT)});
}

// The device holds what it draws into or shows, until something else replaces it.
static void Hold(IGrTexture** slot, IGrTexture* texture) {
    // Taking the new reference first keeps the texture alive when it is the one already in the
    // slot.
    if (texture) texture->AddRef();
    if (*slot) (*slot)->Release();
    *slot = texture;
}

static uint32_t TextureId(IGrTexture* texture) {
    return texture ? IGrTextureGetId(texture) : DDI_NO_TEXTURE;
}

void GrDeviceSetRenderTarget(HGrDevice device, HGrTexture texture, bool useDepthBuffer, HGrTexture depthTexture) {
    ASSERT(texture || useDepthBuffer);
    ASSERT(!depthTexture || useDepthBuffer);
    GrDevice* ptr = IGrDeviceResolve(device);
    IGrTexture* texturePtr = nullptr;
    IGrTexture* depthPtr = nullptr;
    if (texture) {
        texturePtr = IGrTextureResolve(texture);
        ASSERT(texturePtr);
        // A texture target needs the previous sub-frame closed, with GrDeviceFlush for instance.
        // Going back to the plain back buffer does not, since a texture target leaves its own
        // sub-frame open.
        ASSERT(!ptr->InSubFrame());
    }
    if (depthTexture) {
        depthPtr = IGrTextureResolve(depthTexture);
        ASSERT(depthPtr);
        ASSERT(!ptr->InSubFrame());
    }
    // Commands queued so far belong to the old target, so they go out before Hold drops its
    // reference.
    IGrDeviceValidate(ptr);
    GrDeviceSubmitQueues(ptr);
    Hold(&ptr->m_colorTarget, texturePtr);
    Hold(&ptr->m_depthTarget, depthPtr);
    GrDeviceQueueRecord(ptr, 2, DdiCmdRenderTarget{TextureId(texturePtr), TextureId(depthPtr), useDepthBuffer});
    // Drawing into a texture stays in this sub-frame until the next flush; the back buffer goes out now.
    IGrDeviceBeginSubFrame(ptr);
    if (!texturePtr) IGrDeviceEndSubFrame(ptr);
}

void GrDeviceSetCursor(HGrDevice device, HGrTexture texture, int32_t hotSpotX, int32_t hotSpotY) {
    GrDevice* ptr = IGrDeviceResolve(device);
    IGrTexture* texturePtr = nullptr;
    if (texture) {
        texturePtr = IGrTextureResolve(texture);
        ASSERT(texturePtr);
        ASSERT(!ptr->InSubFrame());
    }
    IGrDeviceValidate(ptr);
    GrDeviceSubmitQueues(ptr);
    // The back end reads the cursor's texels when the command arrives.
    if (texturePtr) IGrTextureUpdate(texturePtr);
    // The record is queued but not submitted here, so the reference must outlast the call.
    Hold(&ptr->m_cursor, texturePtr);
    GrDeviceQueueRecord(ptr, 2, DdiCmdCursor{TextureId(texturePtr), {hotSpotX, hotSpotY}});
}

void GrDeviceSetTitle(HGrDevice device, const char16_t* title) {
    GrDevice* ptr = IGrDeviceResolve(device);
    ASSERT(title);
    MemFree(ptr->m_title);
    // Up to four bytes for each unit, and the terminator.
    unsigned bytes = StrLen(title) * 4 + 1;
    char* text = (char*)MemAlloc(bytes, 0, __FILE__, __LINE__);
    StrUnicodeToAnsi(text, title, bytes);
    // Five units take a buffer of 21 bytes in the worst case, so the device keeps a copy of the
    // text instead of that buffer.
    ptr->m_title = StrDupA(text);
    MemFree(text);
    // Only the mark is sent; the back end fetches the text with GrDdiGetTitle.
    ptr->m_pending |= GR_CHANGE_TITLE;
}

void GrDeviceDisableCaps(HGrDevice device, uint32_t caps) {
    GrDevice* ptr = IGrDeviceResolve(device);
    GrDeviceQueueRecord(ptr, 2, DdiCmdDisableCaps{caps});
    GrDeviceSubmitQueues(ptr);
}

bool GrDeviceImeCommand(HGrDevice device, unsigned operation, uint32_t value1, uint32_t value2) {
    GrDevice* ptr = IGrDeviceResolve(device);
    ASSERT(!ptr->InSubFrame());
    GrDeviceQueueRecord(ptr, 2, DdiCmdIme{operation, {value1, value2}});
    return GrDeviceSubmitQueues(ptr);
}

uint32_t GrDeviceGetWindow(HGrDevice device) {
    GrDevice* ptr = IGrDeviceResolve(device);
    ASSERT(!ptr->InSubFrame());
    IGrDeviceValidate(ptr);
    uint32_t window = 0;
    // The record holds the address of a local, so it has to be submitted before the return; window
    // stays 0 if nothing is written.
    GrDeviceQueueRecord(ptr, 2, DdiCmdGetWindow{&window});
    GrDeviceSubmitQueues(ptr);
    return window;
}

bool GrDeviceCopyBackBuffer(HGrDevice device, HGrTexture texture) {
    GrDevice* ptr = IGrDeviceResolve(device);
    ASSERT(!ptr->InSubFrame());
    IGrTexture* texturePtr = IGrTextureResolve(texture);
    ASSERT(texturePtr);
    GrDeviceQueueRecord(ptr, 2, DdiCmdCopyBackBuffer{IGrTextureGetId(texturePtr)});
    return GrDeviceSubmitQueues(ptr);
}

// What the back end calls with its back buffer. Rows are packed at the destination's format.
static void GrDeviceReadBackConvert(void* destBits, uint32_t destFormat, const unsigned destSize[2],
                                    const void* sourceBits, uint32_t sourceFormat, const unsigned sourceSize[2],
                                    unsigned sourcePitch) {
    unsigned destPitch = destSize[0] * ImgFmtGetBitCount(destFormat) / 8;
    if (!sourceBits) {
        MemZero(destBits, (size_t)destSize[1] * destPitch);
        return;
    }
    // Only the overlap is converted: where the destination is larger, its remaining texels keep
    // their old contents. Without a source the whole destination was zeroed above.
    ImgDims size = {std::min(destSize[0], sourceSize[0]), std::min(destSize[1], sourceSize[1])};
    if (!size.x || !size.y) return;
    uint8_t* dest[1] = {static_cast<uint8_t*>(destBits)};
    const uint8_t* source[1] = {static_cast<const uint8_t*>(sourceBits)};
    ImgBltLevels(dest, nullptr, destFormat, &destPitch, source, nullptr, sourceFormat, &sourcePitch, size, 1, 0,
                 nullptr);
}

bool GrDeviceReadBackBuffer(HGrDevice device, uint32_t format, const unsigned size[2], void* bits) {
    GrDevice* ptr = IGrDeviceResolve(device);
    unsigned flags = ImgFmtClassify(format);
    ASSERT(bits);
    // GrDeviceReadBackConvert works out the row length from whole pixels, which compressed blocks
    // do not fit.
    ASSERT(!(flags & IMG_FMT_COMPRESSED));
    // Unlike GrDeviceCopyBackBuffer this may be called with a sub-frame open, which it closes;
    // later draws have to open a new one.
    if (ptr->InSubFrame()) IGrDeviceEndSubFrame(ptr);
    GrDeviceQueueRecord(ptr, 2, DdiCmdReadBack{GrDeviceReadBackConvert, format, {size[0], size[1]}, bits});
    return GrDeviceSubmitQueues(ptr);
}

void GrDevicePreloadTextures(HGrDevice device, unsigned count, const HGrTexture* textures) {
    GrDevice* ptr = IGrDeviceResolve(device);
    if (!count) return;
    uint32_t* ids = static_cast<uint32_t*>(SpaceAlloc(count * (unsigned)sizeof(uint32_t), false));
    for (unsigned i = 0; i < count; ++i) {
        IGrTexture* texturePtr = IGrTextureResolve(textures[i]);
        ASSERT(texturePtr);
        ids[i] = IGrTextureGetId(texturePtr);
    }
    GrIdMarkTexturesUsed(ptr->m_id, count, ids, 0xFFFFFFFF, 0);
    GrDeviceSubmitQueues(ptr);
    SpaceFree(ids);
}

bool GrDeviceValidateMaterial(HGrDevice device, HGrMaterial material) {
    GrDevice* devicePtr = IGrDeviceResolve(device);
    CIGrMaterial* materialPtr = IGrMaterialResolve(material);
    ASSERT(devicePtr);
    ASSERT(materialPtr);
    ASSERT(!devicePtr->InSubFrame());
    // An unusable material answers false without reaching the back end. For a usable one only the
    // shader id is sent, and the result is that of the submission.
    if (!GrMaterialIsUsable(materialPtr)) return false;
    uint32_t shaderId, shaderFlags, textureSetId, materialFlags, sortOrder;
    GrMaterialGetDrawInfo(materialPtr, &shaderId, &shaderFlags, &textureSetId, &materialFlags, &sortOrder);
    GrDeviceQueueRecord(devicePtr, 2, DdiCmdValidateShader{shaderId});
    return GrDeviceSubmitQueues(devicePtr);
}

void GrDeviceSetDebugMode(HGrDevice device, unsigned debugMode) {
    ASSERT(debugMode < GR_DEBUGS);
    GrDevice* ptr = IGrDeviceResolve(device);
    if (ptr->m_debug) ptr->m_debug->Release();
    ptr->m_debug = GrDebugCreate(debugMode);
    ptr->m_debugMode = debugMode;
}

unsigned GrDeviceGetDebugMode(HGrDevice device) {
    return IGrDeviceResolve(device)->m_debugMode;
}
