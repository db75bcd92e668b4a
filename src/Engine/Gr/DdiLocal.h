// The hardware back ends' shared half. Direct3D 9 and OpenGL ES 3 walk the same command records through the same
// steps: the device context each keeps derives from DdiDevice, and the steps call the back end's leaf table, which
// holds only its API calls. Every call runs on the thread the back end's entry bound.
#pragma once
#include <cstdint>
#include <new>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/DdiBatch.h"
#include "Engine/Gr/DdiRecord.h"
#include "Engine/Gr/DdiState.h"
#include "Engine/Gr/DdiWalk.h"
#include "Engine/Gr/ShaderBinary.h"
#include "Engine/Gr/ShaderGen.h"
#include "Engine/Gr/ShaderStage.h"
#include "Engine/Gr/Window/GrWindow.h"

struct DdiDevice;
struct DdiShaderCache;
struct DdiBuffer;

// One sub-allocation of a buffer.
struct DdiBufferAlloc {
    TLink<DdiBufferAlloc> bufferLink;
    DdiBuffer* buffer; // null once the buffer was released or recycled
    uint32_t fvf;      // the API's vertex format; 0 for index data
    uint32_t guardValue;
    uint32_t offset;   // a multiple of the stride
    uint32_t reserved; // used bytes and the padding in front
    uint32_t stride;
    uint32_t used;
    TLink<DdiBufferAlloc> allLink;
    TLink<DdiBufferAlloc> streamLink;
};

// One vertex or index buffer of the API.
struct DdiBuffer {
    uintptr_t object; // the API's buffer
    uint8_t* memory;  // a copy of the contents while they are written, for APIs that keep one
    uint32_t vertex;
    uint32_t handedOut;
    uint32_t live; // reserved bytes of the allocations still in it
    uint32_t streaming;
    TLink<DdiBuffer> poolLink;
    TLink<DdiBuffer> allLink;
    uint32_t lastUse;
    uint32_t lastMap;
    uint32_t capacity;
    TListDeclare<DdiBufferAlloc, &DdiBufferAlloc::bufferLink> allocs;
};

struct DdiBufferAllocator {
    TListDeclare<DdiBufferAlloc, &DdiBufferAlloc::allLink> allocs;
    TListDeclare<DdiBufferAlloc, &DdiBufferAlloc::streamLink> streaming; // freed at the end of the frame
    TListDeclare<DdiBuffer, &DdiBuffer::allLink> buffers;                // least recently used first
    TListDeclare<DdiBuffer, &DdiBuffer::poolLink> shared[2];             // by vertex flag, newest first
    TListDeclare<DdiBuffer, &DdiBuffer::poolLink> dedicated[2];
    uint32_t frame; // never 0
};

// What a geoset keeps between frames.
struct DdiGeosetCache {
    uint32_t geosetId; // 0 for an empty entry
    DdiBufferAlloc* vertex;
    DdiBufferAlloc* index;
    uint32_t fvf;
    uint32_t cpuTransformed;
    uint32_t drawVertexCount;
};

// The buffers of one draw item.
struct DdiGeometry {
    uint32_t cpuTransformed;
    uint32_t fvf;   // the API's
    uint32_t grFvf; // the core's
    DdiBufferAlloc* vertex;
    DdiBufferAlloc* index;
    uint32_t drawVertexCount;
};

// One texture of the graphics core on a device.
struct DdiTexture {
    DdiDevice* device;
    float priority; // the smallest of the frame
    uint32_t width;
    uint32_t height;
    uint32_t flags;
    uint32_t format; // GR_FORMATS: none
    uint32_t bitsPerPixel;
    uint32_t frame; // last used
    uint32_t levels;
    uint32_t lod;
    uint32_t m_textureId;
    uint32_t m_type;
    uint32_t memory;        // at its LOD
    TLink<DdiTexture> link; // least recently used first
};

// Texture flags read beside the DDI ones.
enum : uint32_t {
    DDI_TEX_LESS_LOD_SKIP = 0x8,
    DDI_TEX_FULL_LOD = 0x10,
    DDI_TEX_NO_DXT1 = 0x80,
    DDI_TEX_HIGH_PRIORITY = 0x200,
};

// What a pass hands the draw loop.
struct DdiPassData {
    const uint32_t* pixelConstants; // pairs of constant id and register word
    unsigned pixelConstantCount;
    unsigned samplerCount;
    const int32_t* textureMap; // material layer per sampler, -1 none
    unsigned texCoordCount;
    const uint32_t* texCoordWords;
    const uint32_t* transformWords;
    uint32_t flags;      // SHADER_PASS_ bits
    uint32_t fileLayers; // the layers come from a material file: one the material lacks is no texture
};

// What the vertex shader of a pass is made from.
struct DdiPassInfo {
    int32_t programId; // -1: a generated vertex shader
    uint32_t keyBits;
    unsigned texCoordCount;
    const uint32_t* texCoordWords;
};

// A material shader on one device: fixed-function stages, or programs from the material's binary. Made on first
// use; the destructor takes it out of the device's array and list.
class CDdiShader {
public:
    CDdiShader(DdiDevice* device, uint32_t shaderId);
    CDdiShader(const CDdiShader&) = delete;
    CDdiShader& operator=(const CDdiShader&) = delete;
    virtual ~CDdiShader();
    // Applies the pass's states; false when it cannot be applied.
    virtual bool SetPass(unsigned pass, DdiPassData* data) = 0;
    virtual unsigned GetPassCount() = 0; // 0 when no pass could be built
    virtual unsigned GetPassSamplers(unsigned pass) = 0;
    virtual void GetPassInfo(unsigned pass, DdiPassInfo* info) = 0;
    virtual bool IsValid() = 0;

    TLink<CDdiShader> m_link;
    DdiDevice* m_device;
    uint32_t m_shaderId;
    void* m_api; // what the back end keeps per shader, made and freed by its leaves
};

// What the draw keeps between items and batches; reset with the device.
struct DdiDrawState {
    float cameraPosition[4];
    const uint8_t* material; // DDI_CMD_BATCH_TEXTURE_SET in force, null between batches
    uint32_t frustumId;
    float ambient[4];
    unsigned dirCount;
    unsigned dirLights[8]; // light slots
    unsigned pointCount;
    unsigned pointLights[8];
    uint32_t lightsGathered;
    uint32_t itemFlags;     // fog and multisampling as last set
    uint32_t colorWrite;    // as last set, -1 before
    uint32_t textureFactor; // as last set, -1 before
    float view[16];         // row-vector matrices of the current frustum
    float projection[16];
    float viewProj[16];
    unsigned materialPass;
    unsigned pass;
    CDdiShader* shader; // selected for the run of items being drawn
    DdiPassData passData;
    uint32_t registerMap[SHADER_CONSTANTS];
};

// The states a draw item asks for, which the back end applies through its caches.
enum DdiDepthFunc : uint32_t {
    DDI_DEPTH_LESSEQUAL,
    DDI_DEPTH_EQUAL,
    DDI_DEPTH_ALWAYS,
};
struct DdiItemStates {
    uint32_t colorWrite; // 0xF all, 0x8 alpha only, 0 none
    bool setFactor;      // the texture factor becomes factor
    uint32_t factor;
    uint32_t itemFlags; // with DDI_ITEM_NO_FOG when fog is off
    DdiDepthFunc depthFunc;
    bool depthWrite;
    bool depthTest;
    unsigned depthBiasPass; // the pass whose depth is biased, 0 for none
};

// An item as the draw loop hands it to the back end.
struct DdiDrawItem {
    const uint8_t* item; // the record, for its identity
    DdiCmdBatchDraw draw;
    bool dynaset;
    const uint8_t* material; // null before the batch's first texture set
    DdiCmdBatchTextureSet materialFields;
    const uint8_t* shader;
    DdiCmdBatchShader shaderFields;
    DdiGeometry geometry;
    uint32_t vertexCount;
    int32_t next;
    uint32_t fvf; // the API's, which chains the items
};

// Each back end's API calls. A null leaf is a command the back end does not take.
struct DdiLeaves {
    const char* name;  // in the log line of a command the back end does not take
    bool quietUnknown; // an id without a command is answered without the log line
    // Contexts and devices.
    DdiDevice* (*NewContext)();
    void (*FreeContext)(DdiDevice* device);
    unsigned (*DeviceCreate)(DdiDevice* device, const DdiCmdCreateDevice& cmd);
    void (*DeviceDestroy)(DdiDevice* device);
    unsigned (*DeviceReset)(DdiDevice* device);
    unsigned (*ApplyChanges)(DdiDevice* device, uint32_t changes);
    bool (*HasDevice)(const DdiDevice* device);  // the API's device is there
    unsigned (*Status)(const DdiDevice* device); // DDI_RESULT_LOST or DDI_RESULT_DRIVER_ERROR while either holds
    unsigned (*AdapterQuery)(const DdiCmdAdapter& cmd);
    unsigned (*DisplayMode)(const DdiCmdDisplayMode& cmd);
    // Frames and state.
    unsigned (*Clear)(DdiDevice* device, const DdiCmdClear& cmd);
    unsigned (*EndFrame)(DdiDevice* device, const DdiCmdEndFrame& cmd);
    unsigned (*ReadBack)(DdiDevice* device, const DdiCmdReadBack& cmd);
    unsigned (*RenderTarget)(DdiDevice* device, const DdiCmdRenderTarget& cmd);
    unsigned (*ApplyViewport)(DdiDevice* device);
    unsigned (*ApplyClipPlanes)(DdiDevice* device);
    bool (*CursorAllowed)(const DdiDevice* device);
    bool (*DeepCursor)(DdiDevice* device);
    void (*SetHazeFade)(DdiDevice* device, const uint8_t* record);
    unsigned (*CopyBackBuffer)(DdiDevice* device, const DdiCmdCopyBackBuffer& cmd);
    unsigned (*DisableCaps)(DdiDevice* device, const DdiCmdDisableCaps& cmd);
    unsigned (*DriverStatus)(DdiDevice* device, const DdiCmdDriverStatus& cmd);
    unsigned (*Ime)(DdiDevice* device, const DdiCmdIme& cmd);
    unsigned (*PerfHud)(DdiDevice* device, const DdiCmdPerfHud& cmd);
    void (*PerfGraph)(DdiDevice* device, const DdiCmdPerfGraph& cmd);
    void (*DestroyPerfGraph)(DdiDevice* device, uint32_t graphId);
    // Buffers: made (false when the API refuses), released, written and handed over, and emptied.
    bool (*BufferCreate)(DdiDevice* device, DdiBuffer* buffer);
    void (*BufferRelease)(DdiDevice* device, DdiBuffer* buffer);
    void* (*BufferMap)(DdiDevice* device, DdiBufferAlloc* alloc); // null when it cannot be written
    void (*BufferUnmap)(DdiDevice* device, DdiBufferAlloc* alloc);
    void (*BufferDiscard)(DdiDevice* device, DdiBuffer* buffer);
    // Before a geoset's or dynaset's buffers are made or written.
    void (*GeometryBegin)(DdiDevice* device, bool dynaset, uint32_t id);
    uint32_t (*ApiFvf)(uint32_t grFvf);
    // Textures.
    DdiTexture* (*TexAlloc)();
    void (*TexFree)(DdiDevice* device, DdiTexture* texture); // its API objects too
    void (*TexMake)(DdiDevice* device, DdiTexture* texture); // format, API objects and texels
    bool (*TexIsMade)(const DdiTexture* texture);
    void (*TexRelease)(DdiDevice* device, DdiTexture* texture); // before a reset: what the reset loses
    void (*TexBind)(DdiDevice* device, unsigned stage, const DdiTexture* texture); // null: none
    void (*TexRegion)(DdiDevice* device, DdiTexture* texture, const uint32_t rect[4]);
    bool (*TexCanReduce)(const DdiTexture* texture);
    void (*TexApplyLod)(DdiTexture* texture, uint32_t lod);
    void (*TexRestoreBegin)(DdiDevice* device);
    // Shaders.
    void (*ShaderMade)(CDdiShader* shader);
    void (*ShaderFreed)(CDdiShader* shader);
    void (*ShaderDestroyAll)(DdiDevice* device);
    void (*StageTarget)(DdiDevice* device, ShaderStageTarget* target);
    void (*StagePass)(DdiDevice* device, const ShaderStagePass& record, const ShaderStagePasses& passes);
    void (*BinaryTarget)(DdiDevice* device, ShaderBinaryTarget* target);
    void (*BinaryPass)(DdiDevice* device, const ShaderBinaryPass& entry, const ShaderBinaryPasses& binary,
                       const uint32_t** constantMap, unsigned* constantCount);
    void (*SetFogColor)(DdiDevice* device, uint32_t color);
    // The lights a generated vertex shader can take; null: all of them.
    void (*LimitLights)(const DdiPassInfo& info, unsigned* dirLights, unsigned* pointLights);
    bool (*BindVertexShader)(DdiDevice* device, CDdiShader* shader, unsigned pass, const DdiPassInfo& info,
                             uint32_t key, uint32_t fvf, unsigned boneCount, const DdiCmdBatchDraw& item,
                             uint32_t* registerMap);
    // The shader cache's API objects: a generated vertex shader (0 when it does not build), a program's vertex or
    // pixel shader (the back end's stand-in when it does not build, then or when first drawn), and one given back.
    uintptr_t (*VsGenerate)(DdiDevice* device, TArray<uint32_t>* map, uint32_t keyFlags, uint32_t fvf,
                            unsigned texGenCount, const uint32_t* texGen, unsigned boneCount);
    uintptr_t (*VsProgram)(DdiDevice* device, const uint8_t* data, unsigned programId, uint32_t fvf);
    uintptr_t (*PsProgram)(DdiDevice* device, const uint8_t* data, unsigned programId, uint32_t flipMask,
                           uint32_t projectedMask);
    void (*ShaderRelease)(DdiDevice* device, uintptr_t shader, bool pixel);
    bool vsKeyKeepsFvf; // the vertex format is part of a program's key too
    // Draw batches.
    // A batch that comes while the frame is failing is passed over; null: none is.
    bool (*SkipBatch)(const DdiDevice* device);
    unsigned (*DrawBegin)(DdiDevice* device, const DdiCmdDrawBatch& cmd);
    void (*ItemStates)(DdiDevice* device, const DdiItemStates& states);
    void (*SetConstants)(DdiDevice* device, uint32_t word, const float* rows); // first register, count << 16
    void (*SetPixelConstant)(DdiDevice* device, uint32_t id, uint32_t word, const float value[4]);
    // A new frustum's projection as the API draws it, and its user clip planes.
    void (*FrustumChanged)(DdiDevice* device, uint32_t frustumId, const float view[16], float projection[16]);
    void (*SetBumpMatrices)(DdiDevice* device, unsigned count, const uint32_t* stageValues, const float* matrices);
    void (*DrawGeometry)(DdiDevice* device, const DdiDrawItem& item);
    void (*DrawEnd)(DdiDevice* device);
};

// What both hardware back ends keep per device; each back end's context derives from it.
struct DdiDevice {
    const DdiLeaves* leaves;
    const GrDdiCallbacks* gr; // the back end's copy of the core's table
    uint32_t deviceIndex;
    uint32_t clipPlaneCount; // applied last; read by the draw code
    uint32_t depthDisabled;  // a render target without depth is set
    uint32_t devLost;        // also while a device could not be made
    uint32_t drawInBatch;
    uint32_t frameCounter; // 1 after creation; never 0
    uint32_t frameVideoMemory;

    DdiHaze haze;
    DdiLightSlot lights[DDI_LIGHT_SLOTS];
    TArray<DdiPlane> clipPlanes;
    uint32_t clipFrustumId; // DDI_INVALID_ID: untransformed

    int32_t cursorHot[2];
    uint32_t cursorTexture;

    uint32_t skinningGroups; // groups the vertex shaders hold; beyond them vertices are placed on the CPU
    uint32_t trilinear;
    uint32_t shaderQuality;

    uint32_t devMode;
    GrWindowRect windowRect;
    uint32_t monitor;
    GrWindow* devWindow;
    uint32_t pendingFlags;
    float viewport[4];        // left, bottom, right, top in 0..1
    uint32_t devRenderTarget; // DDI_INVALID_ID: the back buffer

    DdiBufferAllocator* bufferAllocator;
    TArray<DdiGeosetCache> geosets;

    TArray<DdiTexture*> texArray;
    TListDeclare<DdiTexture, &DdiTexture::link> texList;
    uint32_t texSupported; // bit n: Gr format n
    uint32_t texSupportedRenderTargets;
    uint32_t texLodSetting;
    uint32_t texReducedCount;   // textures whose LOD is above the setting
    TArray<uint32_t> texStages; // texture id per sampler stage, DDI_INVALID_ID none

    TArray<CDdiShader*> shaderArray;
    TListDeclare<CDdiShader, &CDdiShader::m_link> shaderList;
    DdiShaderCache* shaderCache;

    DdiDrawState draw;
};

// The entry of a table kept by id slot; the table grows to the slot, new entries zeroed.
template <typename T> T& DdiSlotEntry(TArray<T>& table, uint32_t id) {
    unsigned count = table.Count(), slot = DdiIdSlot(id);
    if (slot >= count) {
        table.SetCount(slot + 1);
        MemZero(table.Ptr() + count, (slot + 1 - count) * sizeof(T));
    }
    return table[slot];
}

// A back end's context, made zeroed and freed through its leaf table.
template <typename Context> DdiDevice* DdiNewContext() {
    return new (MemAlloc(sizeof(Context), MEM_ZERO, __FILE__, __LINE__)) Context;
}
template <typename Context> void DdiFreeContext(DdiDevice* device) {
    auto* context = static_cast<Context*>(device);
    context->~Context();
    MemFree(context);
}

// Change flags of DDI_CMD_APPLY_CHANGES and of the window events, and the sets that ask for a state anew.
enum : uint32_t {
    DDI_CHANGE_FRAME_LIMIT = 0x10,
    DDI_CHANGE_MODE = 0x80,
    DDI_CHANGE_WINDOW_RECT = 0x400,
    DDI_CHANGE_REFRESH = 0x800,
    DDI_CHANGE_SHADERS = 0x1000,
    DDI_CHANGE_TEXTURE_SETTING = 0x8000,
    DDI_CHANGE_TITLE = 0x10000,
    DDI_CHANGE_PLACE_AT_CORNER = 0x80000,
    DDI_CHANGE_DEVICE = 0x2b8d, // what makes the device or its surface anew
    DDI_CHANGE_DISPLAY = 0x2005,
    DDI_CHANGE_CLIP_PLANES = 0x2082,
    DDI_CHANGE_CURSOR = 0x2080,
    DDI_CHANGE_GAMMA_RAMP = 0x20a0,
    DDI_CHANGE_VIEWPORT = 0x42080,
    DDI_CHANGE_TRILINEAR = 0x24000,
};

// Devices (DdiDevice.cpp): the state of a new device, metrics and the window's place.
void DdiDeviceInit(DdiDevice* device);
inline const GrDdiCallbacks& DdiGr(const DdiDevice* device) {
    return *device->gr;
}
uint32_t DdiDeviceMetric(const DdiDevice* device, unsigned metric, uint32_t fallback);
void DdiDeviceReportMetric(const DdiDevice* device, unsigned metric, uint32_t value, unsigned changeFlag);
void DdiDeviceComputeWindowRect(DdiDevice* device, bool placeAtCorner);
void DdiDeviceMoveWindow(DdiDevice* device);
// The device's mode from the core, reported back, and the window's title when it changed.
void DdiDeviceTakeMode(DdiDevice* device, bool titleChanged);
void DdiDeviceApplyCursor(DdiDevice* device);
// The settings the changes name: filtering, for which every shader goes (true: the caller sets its states
// anew), the shader quality and the texture LOD setting.
bool DdiDeviceTakeSettings(DdiDevice* device, uint32_t changes, bool trilinearAllowed);
// The events of the window's place and size (DdiWindowPlaceEvent); false for the others.
bool DdiDeviceWindowEvent(DdiDevice* device, const GrWindowEvent* event, bool updating);
// The window goes with the device; a device without one never left its hidden mode.
void DdiDeviceCloseWindow(DdiDevice* device);
// The input-method operations (0 disable, 1 enable, 2 close candidates, 3 select a candidate, 4 set the
// candidate page, 5 cancel, 6 complete the composition) on the device's window; nothing without one.
unsigned DdiImeCommand(DdiDevice* device, const DdiCmdIme& cmd);

// Buffers (DdiBuffer.cpp). An allocation that cannot be had is null.
DdiBufferAlloc* DdiBufferAllocate(DdiDevice* device, bool vertex, uint32_t stride, uint32_t count, bool streaming);
void DdiBufferAllocGetRange(const DdiBufferAlloc* alloc, uint32_t* first, uint32_t* count);
void DdiBufferTouch(DdiDevice* device, DdiBuffer* buffer);
void DdiBufferCheckGuard(const DdiBufferAlloc* alloc);
// A geoset item's buffers, with the shader's flags choosing normals, the tangent frame and sorting; no vertex
// allocation when it cannot be had.
void DdiGeosetBuffers(DdiDevice* device, const DdiCmdBatchDraw& item, uint32_t shaderFlags, DdiGeometry* out);
void DdiDynasetOutput(DdiDevice* device, const DdiCmdBatchDraw& item, DdiGeometry* out);
void DdiGeosetRelease(DdiDevice* device, uint32_t geosetId);
void DdiBufferEndFrame(DdiDevice* device);
void DdiBufferDestroyAll(DdiDevice* device);

// Textures (DdiTexture.cpp).
DdiTexture* DdiTexFind(DdiDevice* device, uint32_t textureId);
DdiTexture* DdiTexFindOrCreate(DdiDevice* device, uint32_t textureId);
void DdiTexDestroy(DdiTexture* texture);
// The stages that show the texture show nothing from now on.
void DdiTexUnbind(DdiDevice* device, uint32_t textureId);
void DdiTexDestroyId(DdiDevice* device, uint32_t textureId);
void DdiTexUseList(DdiDevice* device, const uint8_t* record);
void DdiTexRegionChanged(DdiDevice* device, const uint8_t* record);
void DdiTexBindStages(DdiDevice* device, unsigned samplerCount, const uint32_t* textureIds, float priority);
void DdiTexUnbindStages(DdiDevice* device);
bool DdiTexGetSize(DdiDevice* device, uint32_t textureId, uint32_t* width, uint32_t* height);
void DdiTexRestoreAll(DdiDevice* device);
// With destroy every texture goes, else what a reset loses.
void DdiTexReleaseAll(DdiDevice* device, bool destroy);
void DdiTexSetLodSetting(DdiDevice* device, uint32_t setting);
// The setting's LOD for the texture.
uint32_t DdiTexSettingLod(const DdiTexture* texture, uint32_t setting);
bool DdiTexSetLod(DdiTexture* texture, uint32_t lod);
uint32_t DdiTexMemory(const DdiTexture* texture, uint32_t lod);

// Shader objects (DdiShader.cpp): made on first use from the material's binary when it builds passes, else from
// its fixed-function stages.
CDdiShader* DdiShaderGet(DdiDevice* device, uint32_t shaderId);
CDdiShader* DdiShaderStageCreate(DdiDevice* device, uint32_t shaderId);
// Without a usable technique it has no pass.
CDdiShader* DdiShaderBinaryCreate(DdiDevice* device, uint32_t shaderId);
// The pass of the shader, applied; false when it has no pass or the pass cannot be applied. lastPass tells whether
// it is the shader's last.
bool DdiShaderSelectPass(DdiDevice* device, uint32_t shaderId, unsigned pass, DdiPassData* data, bool* lastPass);
// The vertex shader for an item's pass, bound, with the registers of the built-in constants it reads in
// registerMap (SHADER_CONSTANTS words: first register in the low half, count in the high half, -1 unused) and its
// material constants written. False when it could not be had: the item is not drawn.
bool DdiShaderBindVertexShader(DdiDevice* device, uint32_t shaderId, unsigned pass, uint32_t fvf, unsigned dirLights,
                               unsigned pointLights, unsigned boneCount, const DdiCmdBatchDraw& item,
                               uint32_t* registerMap);
// The value of material constant index: the item's own, else the device-wide one, else null.
const float* DdiMaterialConstant(const DdiDevice* device, uint32_t index, const DdiCmdBatchDraw& item);
void DdiShaderDestroyId(DdiDevice* device, uint32_t shaderId);
unsigned DdiShaderPrepare(DdiDevice* device, const uint8_t* record);
void DdiShaderDestroyAll(DdiDevice* device);

// The shader cache of a device (DdiShaderCache.cpp): generated vertex shaders by key, and the programs of material
// binaries by content, each with its constant map (pairs of constant id and register word); a pixel program once
// per flip and projected mask. Program ids are reused, most recently freed first.
DdiShaderCache* DdiShaderCacheCreate(DdiDevice* device);
void DdiShaderCacheDestroy(DdiShaderCache* cache);
// For a generated shader programId is -1; else the vertex program's id, and the draw state is not part of the key.
// A key whose shader cannot be made is lowered step by step (point lights, directional lights, haze); 0 when
// nothing is left to lower. The bone count is not part of the key.
// Also called Dx9ShaderCacheGetVertexShader and GlShaderCacheGetVertexShader.
uintptr_t DdiShaderCacheGetVertexShader(DdiShaderCache* cache, const uint32_t** constantMap, unsigned* constantCount,
                                        int32_t programId, uint32_t keyFlags, uint32_t fvf, unsigned texGenCount,
                                        const uint32_t* texGen, unsigned boneCount);
// Program data as a binary carries it (checked before): one reference per call.
uint32_t DdiShaderCacheAddProgram(DdiShaderCache* cache, const uint8_t* data);
void DdiShaderCacheReleaseProgram(DdiShaderCache* cache, uint32_t id);
uintptr_t DdiShaderCacheGetPixelShader(DdiShaderCache* cache, const uint32_t** constantMap, unsigned* constantCount,
                                       uint32_t pixelShaderId, uint32_t flipMask, uint32_t projectedMask);

// Draw batches (DdiDraw.cpp): DDI_CMD_DRAW_BATCH with its nested records.
unsigned DdiDrawBatch(DdiDevice* device, const uint8_t* record);
void DdiDrawResetState(DdiDevice* device);
// The projection with the first user clip plane as its near plane, for APIs that clip through the projection.
void DdiObliqueNearPlane(const DdiDevice* device, const float view[16], float projection[16]);
