/*
 * Creates, destroys and looks up graphics devices, and asks back ends about adapters and display
 * modes. A device comes to life by submitting a create record and ends by submitting a destroy
 * record, both through its own queues. Adapter and mode queries need no device: they build a
 * record on the stack and send it directly. The file shares the current device, which stands in
 * for a null handle, and a count of live devices, whose fall to zero shuts down caches that the
 * devices have in common.
 */
#include <initializer_list>

#include "Base/Os/Linux/Exe/ExeTime.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Fnt/Fnt.h"
#include "Engine/Gr/GrFrustum.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrTextureLocal.h"

unsigned IGr::g_selectedInterface;

// Holds no reference; the device's destructor clears it.
static GrDevice* s_current;
static unsigned s_count;

GrDevice::GrDevice() : GrIdObject(DDI_ID_DEVICE) {
    for (TArray<uint8_t>& queue : m_queue)
        queue.SetGrowthStep(65536);
    m_constants.SetGrowthStep(16);
    m_hazeStack.SetGrowthStep(12);
    // The haze stack starts with one default entry, so it has a bottom element from the beginning.
    m_hazeStack.Add(GrHaze{});
    for (unsigned mode = 0; mode < GR_MODES; ++mode) {
        // Every mode starts with just this metric defined; m_defined holds one bit per metric.
        m_metric[mode][GR_METRIC_SHADER_QUALITY] = 3;
        m_defined[mode] = 1u << GR_METRIC_SHADER_QUALITY;
    }
    ++s_count;
    static const char16_t* const s_seriesName[] = {u"Time", u"Smooth time"};
    static const uint32_t s_seriesColor[] = {0xff4040ff, 0xffffff00};
    m_frameGraph = IGrPerfGraphCreate(u"Frame Time (ms)", 2, s_seriesName, s_seriesColor, 0, 100, 0, nullptr);
    // The first frame is timed from the creation.
    m_lastEndFrame = ExeTimeGetFileTime();
}

GrDevice::~GrDevice() {
    GrModelsReleaseRenderList(m_id);
    GrFontEndFrame();
    // Queue 2 is flushed last, so the destroy record follows whatever still waits in queues 0 and
    // 1. The submission has to come before the id is dropped, because the back end names the
    // device by that id while it executes.
    GrDeviceQueueRecord(this, 2, DdiCmdDestroyDevice{});
    GrDeviceSubmitQueues(this);
    GrIdDropDevice(m_id);

    // Released after the submission, so these objects still exist while the back end executes the
    // last records.
    if (m_debug) m_debug->Release();
    for (IGrTexture* texture : {m_cursor, m_colorTarget, m_depthTarget}) {
        if (texture) texture->Release();
    }
    if (m_frameGraph) m_frameGraph->Release();
    MemFree(m_title);

    if (s_current == this) s_current = nullptr;
    // The constructor counts every device, including one whose creation fails, so this balance
    // holds on that path too.
    if (!--s_count) {
        GrFrustumCacheShutdown();
        FontColorRampPurge(1);
    }
}

GrDevice* IGrDeviceResolve(HGrDevice device) {
    GrDevice* ptr = device ? static_cast<GrDevice*>(HandleGetObject(device, GR_DEVICE_KEY)) : s_current;
    return static_cast<GrDevice*>(IGrIdCheck(ptr, DDI_ID_DEVICE));
}

GrDevice* IGrDeviceFromIndex(unsigned index) {
    return static_cast<GrDevice*>(IGrIdLookup(DDI_ID_DEVICE, index));
}

unsigned IGrDeviceGetCount() {
    return s_count;
}

uint32_t IGrDeviceGetCurrentId() {
    return s_current ? s_current->m_id : DDI_INVALID_ID;
}

// Device index 0 is a placeholder here. The call is synchronous, so the stack record and the
// output pointers in it only need to live until it returns.
static unsigned QueryAdapter(unsigned interfaceId, unsigned adapter, unsigned nameChars, char16_t* name,
                             uint32_t* flags, uint32_t* videoMemory) {
    uint8_t cmd[DdiRecordBytes<DdiCmdAdapter>()];
    WriteLe32(cmd, sizeof cmd);
    DdiWrite(cmd, DdiCmdAdapter{adapter, nameChars, name, flags, videoMemory});
    return GrDeviceSendDirect(interfaceId, 0, sizeof cmd, cmd);
}

unsigned GrDeviceSelectInterface() {
    if (IGr::g_selectedInterface) return IGr::g_selectedInterface;
    // The null back end answers nothing and is never taken; without any, Direct3D 9 records without a picture.
    static const unsigned s_order[] = {GR_INTERFACE_NULL, GR_INTERFACE_D3D9, GR_INTERFACE_GLES3};
    unsigned chosen = GR_INTERFACE_D3D9;
    // Suppose the null back end answers NOT_DONE and Direct3D 9 answers OK but reports itself
    // unusable: GLES3 is then asked, and if it refuses as well, the preset Direct3D 9 stays.
    for (unsigned interfaceId : s_order) {
        uint32_t flags = 0;
        if (QueryAdapter(interfaceId, 0, 0, nullptr, &flags, nullptr) == DDI_RESULT_OK &&
            !(flags & DDI_CAPS_UNUSABLE)) {
            chosen = interfaceId;
            break;
        }
    }
    IGr::g_selectedInterface = chosen;
    return chosen;
}

HGrDevice GrDeviceCreate(unsigned interfaceId, unsigned adapter, HGrDevice copyFrom) {
    GrDevice* source = copyFrom ? IGrDeviceResolve(copyFrom) : nullptr;
    GrDevice* device = new (__FILE__, __LINE__) GrDevice;
    device->m_interface = interfaceId ? interfaceId : GrDeviceSelectInterface();
    // Copied before the create record goes out, because the back end can ask for mode, metrics and
    // title while it executes that record. The interface is not inherited from the source.
    if (source) {
        MemCopy(device->m_metric, source->m_metric, sizeof device->m_metric);
        MemCopy(device->m_defined, source->m_defined, sizeof device->m_defined);
        device->m_mode = source->m_mode;
        ASSERT(!device->m_title);
        // Each device frees its own title, so the string must be duplicated rather than shared.
        if (source->m_title) device->m_title = StrDupA(source->m_title);
    }

    GrDeviceQueueRecord(device, 2, DdiCmdCreateDevice{adapter, &g_grDdiCallbacks});
    if (!GrDeviceSubmitQueues(device)) {
        // The destructor submits a destroy record even after a refused creation. The device is not
        // current yet, so s_current stays as it was.
        delete device;
        return nullptr;
    }

    if (!s_current) s_current = device;
    ASSERT(PropIsInteractive());
    return (HGrDevice)HandleCreate(device, "HGrDevice", GR_DEVICE_KEY, nullptr, nullptr);
}

bool GrDeviceGetAdapterInfo(unsigned interfaceId, unsigned adapter, unsigned nameChars, char16_t* name, uint32_t* flags,
                            uint32_t* videoMemory) {
    // Cleared up front, so a query that fails without writing leaves an empty name and zeros. Each
    // output may be null.
    if (nameChars && name) name[0] = 0;
    if (flags) *flags = 0;
    if (videoMemory) *videoMemory = 0;
    if (!interfaceId) interfaceId = GrDeviceSelectInterface();
    return QueryAdapter(interfaceId, adapter, nameChars, name, flags, videoMemory) == DDI_RESULT_OK;
}

// Unlike the adapter query, this needs all four outputs. They read 0 when the back end refuses the
// adapter or mode index and writes nothing.
bool GrDeviceEnumMode(unsigned interfaceId, unsigned adapter, unsigned mode, uint32_t* width, uint32_t* height,
                      uint32_t* colorBits, uint32_t* refreshRate) {
    ASSERT(width);
    ASSERT(height);
    ASSERT(refreshRate);
    ASSERT(colorBits);
    *width = *height = *colorBits = *refreshRate = 0;
    if (!interfaceId) interfaceId = GrDeviceSelectInterface();
    uint8_t cmd[DdiRecordBytes<DdiCmdDisplayMode>()];
    WriteLe32(cmd, sizeof cmd);
    DdiWrite(cmd, DdiCmdDisplayMode{adapter, mode, width, height, colorBits, refreshRate});
    return GrDeviceSendDirect(interfaceId, 0, sizeof cmd, cmd) == DDI_RESULT_OK;
}

void GrDeviceSetCurrent(HGrDevice device) {
    // A null handle would resolve to the current device and change nothing, so it is rejected.
    ASSERT(device);
    s_current = IGrDeviceResolve(device);
}

// Tells whether a device is current, not whether any is alive: destroying the current one makes
// this false even if others remain.
bool GrDeviceExists() {
    return s_current != nullptr;
}

// Gives the back end actually in use, even for a device created with interface 0.
unsigned GrDeviceGetInterface(HGrDevice device) {
    return IGrDeviceResolve(device)->m_interface;
}
