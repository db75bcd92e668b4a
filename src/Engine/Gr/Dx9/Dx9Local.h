// The Direct3D 9 back end's shared records and calls: the adapter records, the device context, the binding to
// Direct3D, and the calls its modules make of each other. Every call runs on the thread the entry bound.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/DdiState.h"
#include "Engine/Gr/DdiWalk.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/ShaderGen.h"
#include "Engine/Gr/ShaderStage.h"
#include "Engine/Gr/Window/GrWindow.h"
#include "Platform/Direct3D9/D3d9.h"

// What the compatibility tables found out about an adapter.
enum : uint32_t {
    COMPAT_NO_CLIP_PLANES = 0x1,
    COMPAT_WINDOW_FLAG = 0x2,
    COMPAT_NO_HAZE_FADE = 0x8,
    COMPAT_NO_ANISOTROPY = 0x10,
    COMPAT_FLAG_20 = 0x20,
    COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING = 0x40,
    COMPAT_FLAG_80 = 0x80,
    COMPAT_NO_LOCK_HINTS = 0x100,
    COMPAT_NO_MULTISAMPLE = 0x200,
    COMPAT_STAGE_FLAG_400 = 0x400,
    COMPAT_NO_PIXEL_SHADERS = 0x800,
    COMPAT_TEXTURE_FLAG_1000 = 0x1000,
    COMPAT_NO_FORCED_RESET = 0x2000,
    COMPAT_D16_WINDOWED = 0x4000,
    COMPAT_TEXTURE_FLAG_8000 = 0x8000,
    COMPAT_NO_VERTEX_SHADERS = 0x10000,
    COMPAT_SOFTWARE_SKINNING = 0x20000,
    COMPAT_TEXTURE_FLAG_200000 = 0x200000,
    COMPAT_OLD_DRIVER = 0x400000,
    COMPAT_ALWAYS_DEPTH_TARGET = 0x800000,
    COMPAT_FLAG_1000000 = 0x1000000,
    COMPAT_SOFTWARE_VERTEX_SHADERS = 0x4000000,
    COMPAT_VIDMEM_16MB = 0x8000000,
    COMPAT_VIDMEM_64MB = 0x10000000,
};

// Mode metrics the back end reads or reports beyond those the core names.
enum : unsigned {};

struct Dx9Adapter {
    uint32_t ordinal;
    uint32_t compatFlags;
    uint32_t deviceType;
    uint32_t caps;
    uint32_t deviceId;
    uint32_t vendorId;
    uint32_t maxClipPlanes;
    uint32_t maxVsConstants; // 96..256, 0 without vertex shaders
    uint32_t vsWord;         // 128 with vertex shaders
    uint32_t nonMaskable;
    const uint32_t* qualityTable; // multisample quality by anti-alias level 0-4, with non-maskable multisampling
    uint32_t quality[2];
    uint32_t psVersion;
    uint32_t textureStages;
    uint32_t vsVersion;
    uint32_t videoMemory;
    char16_t vendorName[32];
    char16_t description[128];
    char16_t driverVersion[20];
};

struct Dx9PerfHud;
struct Dx9Context;
struct Dx9ShaderCache;

// FVF bits of the back end's own, above Direct3D's: a format with one of them is drawn through a declaration.
constexpr uint32_t D3DFVF_TANGENT = 0x10000;
constexpr uint32_t D3DFVF_BITANGENT = 0x20000;
constexpr uint32_t D3DFVF_TANGENT_FRAME = 0x40000;

struct DxBuffer;

namespace IDx9 {

// One sub-allocation of a buffer.
struct DxBufferAlloc {
    TLink<DxBufferAlloc> bufferLink;
    DxBuffer* buffer; // null once the buffer was released or recycled
    uint32_t fvf;     // the Direct3D FVF; 0 for index data
    uint32_t guardValue;
    uint32_t offset;   // a multiple of the stride
    uint32_t reserved; // used bytes and the padding in front
    uint32_t stride;
    uint32_t used;
    TLink<DxBufferAlloc> allLink;
    TLink<DxBufferAlloc> streamLink;
};

} // namespace IDx9

// One Direct3D buffer, vertex or index.
struct DxBuffer {
    IDirect3DIndexBuffer9* index;
    IDirect3DVertexBuffer9* vertex;
    uint32_t handedOut;
    uint32_t live; // reserved bytes of the allocations still in it
    uint32_t streaming;
    TLink<DxBuffer> poolLink;
    TLink<DxBuffer> allLink;
    uint32_t lastUse;
    uint32_t lastLock;
    uint32_t capacity;
    TListDeclare<IDx9::DxBufferAlloc, &IDx9::DxBufferAlloc::bufferLink> allocs;
};

struct Dx9BufferAllocator {
    TListDeclare<IDx9::DxBufferAlloc, &IDx9::DxBufferAlloc::allLink> allocs;
    TListDeclare<IDx9::DxBufferAlloc, &IDx9::DxBufferAlloc::streamLink> streaming; // freed at the end of the frame
    TListDeclare<DxBuffer, &DxBuffer::allLink> buffers;                            // least recently used first
    TListDeclare<DxBuffer, &DxBuffer::poolLink> shared[2];                         // by vertex flag, newest first
    TListDeclare<DxBuffer, &DxBuffer::poolLink> dedicated[2];
    uint32_t frame; // never 0
};

// What a geoset keeps between frames.
struct Dx9GeosetIndices {
    IDx9::DxBufferAlloc* index;
    uint32_t drawVertexCount;
};
struct Dx9GeosetVertices {
    IDx9::DxBufferAlloc* vertex;
    uint32_t fvf;
    uint32_t cpuTransformed;
};

struct Dx9VertexDecl {
    uint32_t fvf; // the key
    IDirect3DVertexDeclaration9* declaration;
    THashLink<Dx9VertexDecl> link;
};

// What a pass hands the draw loop.
struct Dx9PassData {
    const uint32_t* pixelConstants; // pairs of constant id and register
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
struct Dx9PassInfo {
    int32_t programId; // -1: a generated vertex shader
    uint32_t keyBits;
    unsigned texCoordCount;
    const uint32_t* texCoordWords;
};

// A material shader on one device: fixed-function stages, or a program from the material's binary. Made on first
// use; the destructor takes it out of the context's array and list.
class CDx9Shader {
public:
    CDx9Shader(Dx9Context* context, uint32_t shaderId);
    CDx9Shader(const CDx9Shader&) = delete;
    CDx9Shader& operator=(const CDx9Shader&) = delete;
    virtual ~CDx9Shader();
    // Applies the pass's states; false when it cannot be applied.
    virtual bool SetPass(unsigned pass, Dx9PassData* data) = 0;
    virtual unsigned GetPassCount() = 0; // 0 when no pass could be built
    virtual void GetPassInfo(unsigned pass, Dx9PassInfo* info) = 0;
    virtual bool IsValid() = 0;

    TLink<CDx9Shader> m_link;
    Dx9Context* m_context;
    uint32_t m_shaderId;
};

// One texture of the graphics core on this device.
struct Dx9Texture {
    IDirect3DBaseTexture9* texture; // null when it could not be made
    IDirect3DTexture9* staging;     // system memory, for read-back and region updates of default-pool textures
    Dx9Context* context;
    float priority; // the smallest of the frame
    uint32_t managed;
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
    TLink<Dx9Texture> link; // least recently used first
};

// What the draw code keeps between items and batches (Dx9Draw.cpp); reset with the device.
struct Dx9DrawState {
    float cameraPosition[4];
    const uint8_t* material; // DDI_CMD_BATCH_TEXTURE_SET in force, null between batches
    uint32_t colorWrite;
    uint32_t textureFactor;
    uint32_t depthBias; // float bits
    uint32_t zFunc;
    uint32_t zWrite;
    uint32_t zEnable;
    uint32_t frustumId;
    uint32_t ambientWord; // D3DRS_AMBIENT
    float ambient[4];
    unsigned dirCount;
    unsigned dirLights[8]; // light slots
    unsigned pointCount;
    unsigned pointLights[8];
    uint32_t lightsGathered;
    uint32_t itemFlags; // fog and multisampling as last set
    float view[16];     // row-vector matrices of the current frustum
    float projection[16];
    float viewProj[16];
    unsigned materialPass;
    Dx9PassData pass;
    uint32_t registerMap[SHADER_CONSTANTS];
};

// Vertex registers up to this one and the first pixel registers keep their last values.
constexpr unsigned DX9_CACHED_VERTEX_REGISTERS = 53;
constexpr unsigned DX9_CACHED_PIXEL_REGISTERS = 8;

struct Dx9Context {
    uint32_t clipPlaneCount; // applied last; read by the draw code
    uint32_t deviceIndex;
    uint32_t depthDisabled; // a render target without depth is set
    Dx9Adapter adapter;

    IDirect3DDevice9* device;
    uint32_t devLost; // also while a device could not be made
    uint32_t drawInBatch;
    uint32_t driverError;
    uint32_t sceneOpen;
    uint32_t frameCounter; // 1 after creation; never 0
    uint32_t frameVideoMemory;

    DdiHaze haze;
    DdiLightSlot lights[DDI_LIGHT_SLOTS];
    uint32_t skinningGroups;
    Dx9PerfHud* perfHud;

    uint32_t softwareVertexProcessing;
    uint32_t stencil;
    uint32_t trilinear;
    uint32_t shaderQuality;
    D3DMULTISAMPLE_TYPE multiSampleType;
    uint32_t multiSampleQuality;

    IDirect3DSurface9* backBuffer; // cached for the frame
    IDirect3DSurface9* autoDepth;  // cached for the frame
    IDirect3DSurface9* readBack;
    uint32_t readBackWidth;
    uint32_t readBackHeight;
    D3DFORMAT readBackFormat;
    IDirect3DSurface9* scratchDepth; // only grows
    uint32_t scratchWidth;
    uint32_t scratchHeight;
    D3DFORMAT backBufferFormat;
    uint32_t backBufferWidth;
    uint32_t backBufferHeight;
    TArray<DdiPlane> clipPlanes;
    uint32_t clipFrustumId; // DDI_INVALID_ID: untransformed

    int32_t cursorHot[2];
    uint32_t cursorTexture;

    D3DDISPLAYMODE desktopMode;
    D3DDISPLAYMODE deviceMode;
    D3DFORMAT depthFormat;
    uint64_t lastPresent; // file time
    uint32_t minFrameMs;  // 0: no limit

    uint32_t devMode;
    GrWindowRect windowRect;
    float viewport[4];        // left, bottom, right, top in 0..1
    uint32_t devRenderTarget; // DDI_INVALID_ID: the back buffer
    GrWindow* devWindow;
    uint32_t monitor;
    uint32_t pendingFlags;

    Dx9BufferAllocator* bufferAllocator;
    TArray<Dx9GeosetIndices> geosetIndices;
    TArray<Dx9GeosetVertices> geosetVertices;
    THashTableDeclare<Dx9VertexDecl, &Dx9VertexDecl::link> vertexDecls;
    IDirect3DVertexBuffer9* streamBuffer; // what stream 0 and the indices are bound to
    uint32_t streamStride;
    IDirect3DIndexBuffer9* indexBuffer;

    TArray<CDx9Shader*> shaderArray;
    TListDeclare<CDx9Shader, &CDx9Shader::m_link> shaderList;
    uint32_t rsValues[SHADER_RS_COUNT];
    uint32_t rsMarks[2]; // states away from their defaults
    uint32_t samplerMarks[SHADER_MAX_STAGES];
    uint32_t samplerValues[SHADER_MAX_STAGES][SHADER_SAMPLER_STATE_COUNT];
    uint32_t stageMarks[SHADER_MAX_STAGES];
    uint32_t stageValues[SHADER_MAX_STAGES][SHADER_TSS_COUNT];
    Dx9ShaderCache* shaderCache; // made with the shader states
    IDirect3DVertexShader9* vertexShader;
    IDirect3DPixelShader9* pixelShader;
    uint32_t vertexFormat; // the Direct3D FVF set last, 0 none
    float vsConstants[DX9_CACHED_VERTEX_REGISTERS][4];
    float psConstants[DX9_CACHED_PIXEL_REGISTERS][4];

    TArray<Dx9Texture*> texArray;
    TListDeclare<Dx9Texture, &Dx9Texture::link> texList;
    uint32_t texSupported; // bit n: Gr format n
    uint32_t texSupportedRenderTargets;
    uint32_t texLodSetting;
    uint32_t texReducedCount;   // textures whose LOD is above the setting
    uint32_t texLastReduction;  // frame
    TArray<uint32_t> texStages; // texture id per sampler stage, DDI_INVALID_ID none

    Dx9DrawState draw;
};

// Entry (Dx9Ddi.cpp): one record with the context of its device (null before DDI_CMD_CREATE_DEVICE and for the
// queries), the context table and the core's services.
unsigned Dx9DdiDispatch(unsigned deviceIndex, void* context, const uint8_t* record, unsigned* consumed);
namespace IDx9 {
DdiContextTable* Table();
inline const GrDdiCallbacks& Gr() {
    return Table()->callbacks;
}
// The context of a live device index, null without one.
Dx9Context* Context(unsigned deviceIndex);
} // namespace IDx9

// Binding (Dx9Bind.cpp).
bool Dx9BindAcquire();
void Dx9BindRelease();
IDirect3D9* Dx9GetDirect3D(); // initialises on first use; null when Direct3D cannot be had
[[noreturn]] void Dx9CheckFailed(HRESULT result, const char* file, int line);
#define DX9_CHECK(call)                                                                                                \
    do {                                                                                                               \
        HRESULT dx9Result = (call);                                                                                    \
        if (FAILED(dx9Result)) Dx9CheckFailed(dx9Result, __FILE__, __LINE__);                                          \
    } while (0)

// Adapters (Dx9Adapter.cpp, Dx9Compat.cpp).
void Dx9EnumAdapters(IDirect3D9* d3d);
void Dx9FreeAdapters();
bool Dx9AdapterCopy(unsigned index, Dx9Adapter* destination);
unsigned Dx9AdapterQuery(const uint8_t* record);
unsigned Dx9DisplayMode(const uint8_t* record);
void Dx9Compat(IDirect3D9* d3d, Dx9Adapter* adapter);
// The compatibility tables on their own, for an adapter identified by vendor, device, driver and OS version.
uint32_t Dx9CompatFlags(uint32_t vendorId, uint32_t deviceId, uint64_t driverVersion, uint32_t windowsVersion,
                        uint32_t quality[2], char16_t vendorName[32]);

// Device (Dx9Device.cpp).
unsigned Dx9DeviceCreate(Dx9Context* context, const uint8_t* record);
void Dx9DeviceDestroy(Dx9Context* context);
unsigned Dx9DeviceReset(Dx9Context* context);
unsigned Dx9ApplyChanges(Dx9Context* context, uint32_t flags);
bool Dx9DeviceUpdate(Dx9Context* context, uint32_t flags);
void Dx9WindowEvent(const GrWindowEvent* event, void* param);
uint32_t Dx9Metric(Dx9Context* context, unsigned metric, uint32_t fallback);
void Dx9ReportMetric(Dx9Context* context, unsigned metric, uint32_t value, unsigned changeFlag);

// Frames and targets (Dx9Frame.cpp).
unsigned Dx9BeginScene(Dx9Context* context);
void Dx9EndScene(Dx9Context* context);
unsigned Dx9Clear(Dx9Context* context, const uint8_t* record);
unsigned Dx9EndFrame(Dx9Context* context, const uint8_t* record);
unsigned Dx9ReadBack(Dx9Context* context, const uint8_t* record);
unsigned Dx9CopyBackBuffer(Dx9Context* context, const uint8_t* record);
unsigned Dx9SetRenderTargets(Dx9Context* context, const uint8_t* record);
unsigned Dx9SetViewport(Dx9Context* context, const uint8_t* record);
unsigned Dx9ApplyViewport(Dx9Context* context);
IDirect3DSurface9* Dx9GetBackBufferSurface(Dx9Context* context);
// Gives back the surfaces cached for the frame and the read-back surface.
void Dx9ReleaseSurfaces(Dx9Context* context);
uint32_t IDxDeviceGetRenderTarget(Dx9Context* context);
D3DFORMAT Dx9GetBackBufferFormat(Dx9Context* context);

// Device state commands (Dx9State.cpp).
unsigned Dx9SetClipPlanes(Dx9Context* context, const uint8_t* record);
unsigned Dx9ApplyClipPlanes(Dx9Context* context, const float* matrix);
void Dx9SetClipFrustum(Dx9Context* context, uint32_t frustumId, const float* matrix);
uint32_t Dx9GetClipFrustum(Dx9Context* context);
unsigned Dx9SetCursor(Dx9Context* context, const uint8_t* record);
void Dx9ApplyCursor(Dx9Context* context);
void Dx9ApplyGamma(Dx9Context* context);
// Metric 19: the capability word, with the stencil bit when the depth buffer has stencil.
void Dx9ReportCaps(Dx9Context* context);
unsigned Dx9DisableCaps(Dx9Context* context, const uint8_t* record);
unsigned Dx9GetDriverStatus(Dx9Context* context, const uint8_t* record);
unsigned Dx9GetWindowHandle(Dx9Context* context, const uint8_t* record);
unsigned Dx9SetHaze(Dx9Context* context, const uint8_t* record);
unsigned Dx9SetHazeFade(Dx9Context* context, const uint8_t* record);
unsigned Dx9ImeCommand(Dx9Context* context, const uint8_t* record);
unsigned Dx9SetPerfHud(Dx9Context* context, const uint8_t* record);
void Dx9MarkDriverError(Dx9Context* context);

// Memory accounting of surfaces (Dx9TexMemory.cpp).
unsigned Dx9FormatBitsPerPixel(D3DFORMAT format);
uint32_t Dx9SurfaceMemorySize(const D3DSURFACE_DESC& desc);

// Buffers (Dx9Buffer.cpp) and vertex formats (Dx9Fvf.cpp).
IDx9::DxBufferAlloc* Dx9BufferAlloc(Dx9Context* context, bool vertex, uint32_t stride, uint32_t count, bool streaming);
// The allocation's bytes, locked; the caller unlocks the buffer. Null when the lock fails.
void* Dx9BufferLock(Dx9Context* context, IDx9::DxBufferAlloc* alloc);
void Dx9BufferUnlock(IDx9::DxBufferAlloc* alloc);
void Dx9BufferSetStream(Dx9Context* context, IDx9::DxBufferAlloc* alloc);
void Dx9BufferSetIndices(Dx9Context* context, IDx9::DxBufferAlloc* alloc);
void Dx9BufferAllocGetRange(const IDx9::DxBufferAlloc* alloc, uint32_t* first, uint32_t* count);
uint32_t Dx9BufferAllocGetFvf(const IDx9::DxBufferAlloc* alloc);
struct Dx9Geometry {
    uint32_t cpuTransformed;
    uint32_t fvf; // Direct3D
    IDx9::DxBufferAlloc* vertex;
    IDx9::DxBufferAlloc* index;
    uint32_t drawVertexCount;
};
// Fields of a draw item (the batch draw records) that the buffers read.
enum : unsigned {
    DX9_ITEM_MODEL = 8,
    DX9_ITEM_SUBMODEL = 12,
    DX9_ITEM_GEOMETRY = 16,
    DX9_ITEM_FRUSTUM = 20,
};
// A geoset item's buffers, with the shader's flags choosing normals, the tangent frame and sorting; no vertex
// allocation when it cannot be had.
void Dx9GeosetBuffers(Dx9Context* context, const uint8_t* item, uint32_t shaderFlags, Dx9Geometry* out);
void Dx9DynasetOutput(Dx9Context* context, const uint8_t* item, Dx9Geometry* out);
void Dx9GeosetReleaseIndices(Dx9Context* context, uint32_t geosetId);
void Dx9GeosetReleaseVertices(Dx9Context* context, uint32_t geosetId);
void Dx9BufferEndFrame(Dx9Context* context);
void Dx9BufferDestroyAll(Dx9Context* context);
uint32_t Dx9FvfFromGr(uint32_t grFvf);
void Dx9SetFvf(Dx9Context* context, uint32_t fvf);
void Dx9VertexDeclCacheFree(Dx9Context* context);

// Shader objects and state blocks (Dx9Shader.cpp, Dx9ShaderStage.cpp).
CDx9Shader* Dx9ShaderGet(Dx9Context* context, uint32_t shaderId);
// The pass's data once its states are applied; false when the shader has no pass. lastPass tells whether it is
// the shader's last.
bool Dx9ShaderSelectPass(Dx9Context* context, uint32_t shaderId, unsigned pass, Dx9PassData* data, bool* lastPass);
// The vertex shader and declaration for an item's pass, with the registers of the built-in constants it uses in
// registerMap (SHADER_CONSTANTS words: first register in the low half, count in the high half, -1 unused) and its
// material constants written. Item constants are 20-byte records {id, four floats} sorted by id. False when no
// vertex shader could be had: the item is not drawn.
bool Dx9ShaderBindVertexShader(Dx9Context* context, uint32_t shaderId, uint32_t itemFlags, unsigned pass, uint32_t fvf,
                               unsigned dirLights, unsigned pointLights, unsigned boneCount,
                               const uint8_t* itemConstants, unsigned itemConstantCount, uint32_t* registerMap);
void Dx9ShaderDestroyId(Dx9Context* context, uint32_t shaderId);
unsigned Dx9ShaderPrepare(Dx9Context* context, const uint8_t* record);
void Dx9ShaderDestroyAll(Dx9Context* context);
void Dx9ShaderResetStates(Dx9Context* context);
void Dx9ShaderSetDefaultBlendStates(Dx9Context* context);
void Dx9ShaderApplyRenderStates(Dx9Context* context, unsigned count, const uint32_t* block);
void Dx9ShaderApplySamplerStates(Dx9Context* context, unsigned stage, unsigned count, const uint32_t* block);
void Dx9ShaderApplyTextureStageStates(Dx9Context* context, unsigned stage, unsigned count, const uint32_t* block);
void Dx9ShaderSetRenderState(Dx9Context* context, unsigned state, uint32_t value);
CDx9Shader* Dx9ShaderStageCreate(Dx9Context* context, uint32_t shaderId);
// Registers through the caches: only values that differ reach the device.
void Dx9SetVertexConstant(Dx9Context* context, unsigned reg, const float value[4]);
void Dx9SetPixelConstant(Dx9Context* context, unsigned reg, const float value[4]);

// Textures and render targets (Dx9Texture.cpp, Dx9TexBudget.cpp, Dx9TexMemory.cpp).
Dx9Texture* Dx9TexCreate(Dx9Context* context, uint32_t textureId);
void Dx9TexDestroy(Dx9Texture* texture);
void Dx9TexDestroyId(Dx9Context* context, uint32_t textureId);
void Dx9TexUseList(Dx9Context* context, const uint8_t* record);
void Dx9TexRegionChanged(Dx9Context* context, const uint8_t* record);
void Dx9TexBindStages(Dx9Context* context, unsigned samplerCount, const uint32_t* textureIds, float priority);
void Dx9TexUnbindStages(Dx9Context* context);
bool Dx9TexGetSize(Dx9Context* context, uint32_t textureId, uint32_t* width, uint32_t* height);
// The level-0 surface of a texture with its format and size; a status other than 0 hands out no surface, and a
// read-back that failed otherwise hands out none with 0. The texture keeps the surface.
unsigned Dx9TexGetRenderSurface(Dx9Context* context, uint32_t textureId, bool readBack, bool renderTarget,
                                D3DFORMAT* format, uint32_t size[2], IDirect3DSurface9** surface);
unsigned Dx9TexGetSurface(Dx9Texture* texture, bool readBack, IDirect3DSurface9** surface);
void Dx9TexProbeFormats(Dx9Context* context);
void Dx9TexRestoreAll(Dx9Context* context);
void Dx9TexReleaseAll(Dx9Context* context, bool destroy);
void Dx9TexSetLodSetting(Dx9Context* context, uint32_t setting);
bool Dx9TexSetLod(Dx9Texture* texture, uint32_t lod);
void Dx9TexManageBudget(Dx9Context* context, uint32_t otherBytes);
uint32_t Dx9TexMemorySize(const Dx9Texture* texture, uint32_t lod);
// The Direct3D format of a Gr format, D3DFMT_UNKNOWN for none.
D3DFORMAT Dx9TexD3dFormat(uint32_t grFormat);

// The generated vertex shader of a Direct3D vertex format (Dx9ShaderGen.cpp).
void Dx9ShaderGenVertex(TArray<uint32_t>* tokens, TArray<uint32_t>* constantMap, uint32_t keyFlags, uint32_t fvf,
                        unsigned texGenCount, const uint32_t* texGen, unsigned boneCount);

// The shader cache of a device (Dx9ShaderCache.cpp): generated vertex shaders by key, and the programs of material
// binaries by content, each with its constant map (pairs of constant id and register word). Program ids are
// reused, most recently freed first.
struct Dx9ShaderCache;
Dx9ShaderCache* Dx9ShaderCacheCreate(IDirect3DDevice9* device);
void Dx9ShaderCacheDestroy(Dx9ShaderCache* cache);
// For a generated shader programId is -1; else the vertex program's id, and the draw state is not part of the key.
// A key whose shader cannot be made is lowered step by step (point lights, directional lights, haze); null when
// nothing is left to lower. The bone count is not part of the key.
IDirect3DVertexShader9* Dx9ShaderCacheGetVertexShader(Dx9ShaderCache* cache, const uint32_t** constantMap,
                                                      unsigned* constantCount, int32_t programId, uint32_t keyFlags,
                                                      uint32_t fvf, unsigned texGenCount, const uint32_t* texGen,
                                                      unsigned boneCount);
// Program data as a binary carries it (checked before): one reference per call.
uint32_t Dx9ShaderCacheAddProgram(Dx9ShaderCache* cache, const uint8_t* data);
void Dx9ShaderCacheReleaseProgram(Dx9ShaderCache* cache, uint32_t id);
// Made on first use; null when the device refused it.
IDirect3DPixelShader9* Dx9ShaderCacheGetPixelShader(Dx9ShaderCache* cache, const uint32_t** constantMap,
                                                    unsigned* constantCount, uint32_t pixelShaderId);

// Draw batches (Dx9Draw.cpp): DDI_CMD_DRAW_BATCH with its nested records; DDI_RESULT_DRIVER_ERROR while the
// driver-error flag is set.
unsigned Dx9DrawBatch(Dx9Context* context, const uint8_t* record);
void Dx9DrawResetState(Dx9Context* context);

// The object of a shader whose material has a binary (Dx9ShaderBinary.cpp); without a usable technique it has no
// pass.
CDx9Shader* Dx9ShaderBinaryCreate(Dx9Context* context, uint32_t shaderId);

// The performance overlay (Dx9PerfHud.cpp), made by the first DDI_CMD_PERF_HUD that shows it. The draw, only while it
// exists and the device is not lost, resets the shader states before and the draw state after.
void Dx9PerfHudShow(Dx9Context* context, bool show);
void Dx9PerfHudDraw(Dx9Context* context);
// DDI_CMD_PERF_GRAPH: makes the graph's record on the first samples of a graph the core knows.
void Dx9PerfHudSamples(Dx9Context* context, const uint8_t* record);
void Dx9PerfHudDestroyGraph(Dx9Context* context, uint32_t graphId);
void Dx9PerfHudDestroy(Dx9Context* context);
void Dx9PerfHudWindowEvent(Dx9Context* context, const GrWindowEvent* event);
