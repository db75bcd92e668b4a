// Internal object access shared by the graphics core's modules: the id object base, the device and the
// performance graph records, and the calls the modules make of each other. Interactive thread only, except the
// id tables, which take one lock per kind.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/DdiRecord.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrDdi.h"

// Base of every object a back end can name. The id is taken at construction and retired at destruction, after
// the derived destructors ran: every device whose back end registered it hears of it then.
class GrIdObject : public HandleObject {
public:
    explicit GrIdObject(unsigned type); // DDI_IDS: an object without an id
    ~GrIdObject() override;

    // For objects that are recycled: an object without an id takes one of the kind, and gives it back.
    void TakeId(unsigned type);
    void ReleaseId();
    uint32_t GetId() const { return m_id; }
    uint32_t GetType() const { return m_type; }

    uint32_t m_id;   // DDI_INVALID_ID without an id
    uint32_t m_type; // DDI_IDS without an id
};

// The table of a kind: id 0 gives null; a stale id, or one never given, is fatal.
GrIdObject* IGrIdGet(unsigned type, unsigned id);
bool IGrIdIsLive(unsigned type, unsigned id);
#ifdef VANDREL_TEST_HOOKS
// Objects of the kind (DDI_ID_) that hold ids now.
unsigned IGrIdCountForTest(unsigned type);
#endif
// For ids from a back end: a stale id is logged and fatal "ptr", an object of another kind fatal.
GrIdObject* IGrIdLookup(unsigned type, unsigned id);
// Objects from handles: another kind is logged and fatal, null is fatal "ptr".
GrIdObject* IGrIdCheck(GrIdObject* ptr, unsigned type);
// The object of a handle of the access key, checked the same way.
GrIdObject* GrTypedLookup(const void* handle, uint32_t accessKey, unsigned type);

// Queues DDI_CMD_DESTROY_ID to every device whose back end registered the id, and forgets the registrations.
void GrIdRelease(unsigned type, unsigned id);
// Marks the listed texture ids used this frame; below 32 ids, only those whose rotating mask bit is set.
void GrIdMarkTexturesUsed(unsigned deviceIndex, unsigned count, const uint32_t* ids, uint32_t mask, float depth);
// DDI_CMD_TEXTURES_USED with the used-texture set, once the set has a size.
void GrIdSetKnown(unsigned deviceIndex);
void GrIdClearTexturesUsed(unsigned deviceIndex);
// DDI_CMD_TEXTURE_CHANGED to every device that registered the texture; region is left, top, right, bottom.
void GrIdNotifyTextureChanged(unsigned textureId, const uint32_t region[4]);
void GrIdDropDevice(unsigned deviceIndex);

class GrPerfGraph : public GrIdObject {
public:
    GrPerfGraph() : GrIdObject(DDI_ID_PERF_GRAPH) {}
    ~GrPerfGraph() override;

    char16_t* m_title = nullptr;
    TArray<char16_t*> m_seriesName;
    TArray<uint32_t> m_seriesColor;
    float m_range[2] = {};
    TArray<char16_t*> m_toggleName;
    uint32_t m_value = 0xFFFFFFFF; // the back end's
    TArray<float> m_samples;       // the back end reads them during the submission after they were added
};

// The graph with one reference for the caller.
GrPerfGraph* IGrPerfGraphCreate(const char16_t* title, unsigned seriesCount, const char16_t* const* seriesName,
                                const uint32_t* seriesColor, float low, float high, unsigned toggleCount,
                                const char16_t* const* toggleName);
void IGrPerfGraphAddSamples(GrPerfGraph* graph, const float* samples);
void GrPerfEndFrame();
// The counters the core keeps itself.
void IGrPerfAddCounter(unsigned counter, uint32_t amount);

// Pending-change bits tell the back end what to re-read on the next DDI_CMD_APPLY_CHANGES. A new device or mode marks
// everything but the window-style bit 0x80000.
constexpr uint32_t GR_CHANGES_ALL = 0xFFF7FFFF;

// One entry of the haze stack; the fade values are stored in reverse of their setter's order.
struct GrHaze {
    uint32_t color;
    float start;
    float end;
    float fade2;
    float fade1;
};

struct GrVector4 {
    float value[4];
};

class IGrTexture;

class GrDevice : public GrIdObject {
public:
    GrDevice();
    ~GrDevice() override;

    bool InFrame() const { return m_inFrame != 0; }
    bool InSubFrame() const { return m_inSubFrame != 0; }

    HandleObject* m_debug = nullptr;
    unsigned m_debugMode = 0;
    uint32_t m_resetSeen = 0; // the back end reported a reset since the last end of frame
    TArray<GrHaze> m_hazeStack;
    uint32_t m_inFrame = 0;    // a drawing call was made since the last end of frame
    uint32_t m_inSubFrame = 0; // queued work waits for a flush
    unsigned m_interface = 0;
    TArray<GrVector4> m_constants; // by shader-constant index
    uint32_t m_metric[GR_MODES][GR_METRICS] = {};
    uint32_t m_defined[GR_MODES] = {}; // bit n: metric n has a value
    unsigned m_mode = GR_MODE_NONE;
    uint32_t m_option = 0;
    TArray<uint8_t> m_queue[GR_QUEUES];
    unsigned m_queueFlushing = GR_QUEUES; // the queue in the back end's hands, GR_QUEUES when none
    unsigned m_submissions = 0;           // so far: which one a stream belongs to, as queues may be skipped
    IGrTexture* m_cursor = nullptr;       // counted texture references; a null target is the back buffer
    IGrTexture* m_colorTarget = nullptr;
    IGrTexture* m_depthTarget = nullptr;
    unsigned m_resetCount = 0;
    char* m_title = nullptr;
    uint32_t m_pending = GR_CHANGES_ALL;
    uint64_t m_lastEndFrame = 0; // file time
    GrPerfGraph* m_frameGraph = nullptr;
    float m_layerTriangles[32] = {}; // triangles queued per model layer
};

// Resolves a handle; null is the current device. Fatal when there is none.
GrDevice* IGrDeviceResolve(HGrDevice device);
// Resolves a device index as the callback slots do.
GrDevice* IGrDeviceFromIndex(unsigned index);
unsigned IGrDeviceGetCount();
uint32_t IGrDeviceGetCurrentId(); // DDI_INVALID_ID when there is no current device
unsigned IGrDeviceGetQuality(unsigned deviceIndex);
void IGrDeviceSetModeMetric(GrDevice* device, unsigned mode, unsigned metric, uint32_t value, unsigned changeFlag);
bool IGrDeviceValidate(GrDevice* device);
// The first drawing call of a frame opens a sub-frame, applying pending changes first; ending it submits.
void IGrDeviceBeginSubFrame(GrDevice* device);
bool IGrDeviceEndSubFrame(GrDevice* device);

// A record of bytes (header included) on a queue, its byte count written. While the back end holds that queue the
// record goes to the next one. The memory is the caller's until the next allocation on that queue, which may
// move it: keep offsets, not pointers, across allocations.
uint8_t* GrDeviceAllocCommand(GrDevice* device, unsigned queue, unsigned bytes);
// The same for a device index; type is the queue.
uint8_t* IGrDeviceAllocCommand(unsigned deviceIndex, unsigned type, unsigned bytes);
// A typed record on a queue, with room for a tail of tailBytes; answers where the tail goes.
template <typename Record>
uint8_t* GrDeviceQueueRecord(GrDevice* device, unsigned queue, const Record& fields, unsigned tailBytes = 0) {
    return DdiWrite(GrDeviceAllocCommand(device, queue, DdiRecordBytes<Record>() + tailBytes), fields);
}
template <typename Record>
uint8_t* IGrDeviceQueueRecord(unsigned deviceIndex, unsigned queue, const Record& fields, unsigned tailBytes = 0) {
    return DdiWrite(IGrDeviceAllocCommand(deviceIndex, queue, DdiRecordBytes<Record>() + tailBytes), fields);
}
// Hands the queues over in order; false when any back-end answer was not 0.
bool GrDeviceSubmitQueues(GrDevice* device);
unsigned GrDeviceSendDirect(unsigned interfaceId, unsigned deviceIndex, unsigned bytes, const uint8_t* record);

extern const GrDdiCallbacks g_grDdiCallbacks;

// Texture steps of the submission and the end of frame: changed rectangles go out as DDI_CMD_TEXTURE_CHANGED, the
// frame's modification budget starts again, and queued modifications are drained within it.
void GrTextureFlushChanges();
void GrTextureResetModifyCount();
void GrTextureUpdateFrame();
// Polls the pending cube texture files.
void GrTextureCubeUpdateFrame();

// Tries every pending material file without waiting; once a frame.
void GrMaterialPollFiles();

// Models and lights: the device releases its render list and the light slots after each submission.
void GrModelsReleaseRenderList(unsigned deviceIndex);
void GrLightSlotsRelease();
void GrLightEndFrame();
// Sets the font clock and counts the font page sheets.
void GrFontEndFrame();

// The debug object of a mode 2 to 5, or null; every mode switches the current device's performance overlay.
HandleObject* GrDebugCreate(unsigned mode);
// Clears in the debug modes that show what was not drawn also clear the colour buffer.
void GrDebugOverrideClear(HandleObject* debug, unsigned* flags, uint32_t* color);
// The override material's draw values for a submodel's shader and material flags.
void GrDebugSelect(HandleObject* debug, uint32_t* shaderId, uint32_t* shaderFlags, uint32_t* textureSetId,
                   uint32_t* materialFlags);

namespace IGr {

// The back ends' entries by interface id (index 0 unused). Tests put a recording entry in place of one.
extern DdiEntry g_ddiEntries[GR_INTERFACE_NULL + 1];
// The interface the probe chose, 0 until it ran.
extern unsigned g_selectedInterface;

// The counters and frame snapshots live from start-up to exit; stopping and starting again begins a new record.
void PerfStart();
void PerfStop();

} // namespace IGr
