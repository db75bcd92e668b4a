// The Direct3D 9 back end: the adapter records, the device context, the binding to Direct3D, and the leaves the
// shared half calls (DdiLocal.h). Every call runs on the thread the entry bound.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Gr/DdiLocal.h"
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

// FVF bits of the back end's own, above Direct3D's: a format with one of them is drawn through a declaration.
constexpr uint32_t D3DFVF_TANGENT = 0x10000;
constexpr uint32_t D3DFVF_BITANGENT = 0x20000;
constexpr uint32_t D3DFVF_TANGENT_FRAME = 0x40000;

struct Dx9VertexDecl {
    uint32_t fvf; // the key
    IDirect3DVertexDeclaration9* declaration;
    THashLink<Dx9VertexDecl> link;
};

// One texture of the graphics core on this device.
struct Dx9Texture : DdiTexture {
    IDirect3DBaseTexture9* texture; // null when it could not be made
    IDirect3DTexture9* staging;     // system memory, for read-back and region updates of default-pool textures
    uint32_t managed;
};

// The render states the draw sets, as it set them last (Dx9Draw.cpp); reset with the device.
struct Dx9DrawCache {
    uint32_t depthBias; // float bits
    uint32_t zFunc;
    uint32_t zWrite;
    uint32_t zEnable;
    uint32_t ambientWord; // D3DRS_AMBIENT
};

// Vertex registers up to this one and the first pixel registers keep their last values.
constexpr unsigned DX9_CACHED_VERTEX_REGISTERS = 53;
constexpr unsigned DX9_CACHED_PIXEL_REGISTERS = 8;

struct Dx9Context : DdiDevice {
    Dx9Adapter adapter;

    IDirect3DDevice9* device;
    uint32_t driverError;
    uint32_t sceneOpen;
    Dx9PerfHud* perfHud;

    uint32_t softwareVertexProcessing;
    uint32_t stencil;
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

    D3DDISPLAYMODE desktopMode;
    D3DDISPLAYMODE deviceMode;
    D3DFORMAT depthFormat;
    uint64_t lastPresent; // file time
    uint32_t minFrameMs;  // 0: no limit

    THashTableDeclare<Dx9VertexDecl, &Dx9VertexDecl::link> vertexDecls;
    IDirect3DVertexBuffer9* streamBuffer; // what stream 0 and the indices are bound to
    uint32_t streamStride;
    IDirect3DIndexBuffer9* indexBuffer;

    uint32_t rsValues[SHADER_RS_COUNT];
    uint32_t rsMarks[2]; // states away from their defaults
    uint32_t samplerMarks[SHADER_MAX_STAGES];
    uint32_t samplerValues[SHADER_MAX_STAGES][SHADER_SAMPLER_STATE_COUNT];
    uint32_t stageMarks[SHADER_MAX_STAGES];
    uint32_t stageValues[SHADER_MAX_STAGES][SHADER_TSS_COUNT];
    IDirect3DVertexShader9* vertexShader;
    IDirect3DPixelShader9* pixelShader;
    uint32_t vertexFormat; // the Direct3D FVF set last, 0 none
    float vsConstants[DX9_CACHED_VERTEX_REGISTERS][4];
    float psConstants[DX9_CACHED_PIXEL_REGISTERS][4];

    uint32_t texLastReduction; // frame

    Dx9DrawCache drawCache;
};

// The entry's context table (Dx9Ddi.cpp), and the context of a live device index (null without one).
namespace IDx9 {
DdiContextTable* Table();
Dx9Context* Context(unsigned deviceIndex);
inline Dx9Context* Of(DdiDevice* device) {
    return static_cast<Dx9Context*>(device);
}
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
unsigned Dx9AdapterQuery(const DdiCmdAdapter& cmd);
unsigned Dx9DisplayMode(const DdiCmdDisplayMode& cmd);
void Dx9Compat(IDirect3D9* d3d, Dx9Adapter* adapter);
// The compatibility tables on their own, for an adapter identified by vendor, device, driver and OS version.
uint32_t Dx9CompatFlags(uint32_t vendorId, uint32_t deviceId, uint64_t driverVersion, uint32_t windowsVersion,
                        uint32_t quality[2], char16_t vendorName[32]);

// Device (Dx9Device.cpp).
// Also called Dx9CreateDevice.
unsigned Dx9DeviceCreate(DdiDevice* device, const DdiCmdCreateDevice& cmd);
void Dx9DeviceDestroy(DdiDevice* device);
unsigned Dx9DeviceReset(DdiDevice* device);
unsigned Dx9ApplyChanges(DdiDevice* device, uint32_t flags);
bool Dx9HasDevice(const DdiDevice* device);
unsigned Dx9Status(const DdiDevice* device);
bool Dx9DeviceUpdate(Dx9Context* context, uint32_t flags);
void Dx9WindowEvent(const GrWindowEvent* event, void* param);

// Frames and targets (Dx9Frame.cpp).
unsigned Dx9BeginScene(Dx9Context* context);
void Dx9EndScene(Dx9Context* context);
unsigned Dx9Clear(DdiDevice* device, const DdiCmdClear& cmd);
unsigned Dx9EndFrame(DdiDevice* device, const DdiCmdEndFrame& cmd);
unsigned Dx9ReadBack(DdiDevice* device, const DdiCmdReadBack& cmd);
unsigned Dx9CopyBackBuffer(DdiDevice* device, const DdiCmdCopyBackBuffer& cmd);
unsigned Dx9SetRenderTargets(DdiDevice* device, const DdiCmdRenderTarget& cmd);
// Also called Dx9SetViewport.
unsigned Dx9ApplyViewport(DdiDevice* device);
IDirect3DSurface9* Dx9GetBackBufferSurface(Dx9Context* context);
// Gives back the surfaces cached for the frame and the read-back surface.
void Dx9ReleaseSurfaces(Dx9Context* context);
D3DFORMAT Dx9GetBackBufferFormat(Dx9Context* context);

// Device state (Dx9State.cpp).
// Also called Dx9SetClipPlanes.
unsigned Dx9ApplyClipPlanes(DdiDevice* device);
// The planes taken to clip space by the matrix for the frustum, or as they are for none.
unsigned Dx9SetClipFrustum(Dx9Context* context, uint32_t frustumId, const float* matrix);
bool Dx9CursorAllowed(const DdiDevice* device);
bool Dx9DeepCursor(DdiDevice* device);
void Dx9ApplyGamma(Dx9Context* context);
// GR_METRIC_CAPS: the capability word, with the stencil bit when the depth buffer has stencil.
void Dx9ReportCaps(Dx9Context* context);
unsigned Dx9DisableCaps(DdiDevice* device, const DdiCmdDisableCaps& cmd);
unsigned Dx9GetDriverStatus(DdiDevice* device, const DdiCmdDriverStatus& cmd);
// Also called Dx9SetHaze.
void Dx9SetHazeFade(DdiDevice* device, const uint8_t* record);
unsigned Dx9SetPerfHud(DdiDevice* device, const DdiCmdPerfHud& cmd);
void Dx9MarkDriverError(Dx9Context* context);

// Memory accounting of surfaces (Dx9TexMemory.cpp).
unsigned Dx9FormatBitsPerPixel(D3DFORMAT format);
uint32_t Dx9SurfaceMemorySize(const D3DSURFACE_DESC& desc);

// Buffers (Dx9Buffer.cpp) and vertex formats (Dx9Fvf.cpp).
bool Dx9BufferCreate(DdiDevice* device, DdiBuffer* buffer);
void Dx9BufferRelease(DdiDevice* device, DdiBuffer* buffer);
// The allocation's bytes, locked until the unmap; null when the lock fails.
void* Dx9BufferMap(DdiDevice* device, DdiBufferAlloc* alloc);
void Dx9BufferUnmap(DdiDevice* device, DdiBufferAlloc* alloc);
void Dx9BufferDiscard(DdiDevice* device, DdiBuffer* buffer);
void Dx9GeometryBegin(DdiDevice* device, bool dynaset, uint32_t id);
void Dx9BufferSetStream(Dx9Context* context, DdiBufferAlloc* alloc);
void Dx9BufferSetIndices(Dx9Context* context, DdiBufferAlloc* alloc);
uint32_t Dx9FvfFromGr(uint32_t grFvf);
void Dx9SetFvf(Dx9Context* context, uint32_t fvf);
void Dx9VertexDeclCacheFree(Dx9Context* context);

// Shaders and state blocks (Dx9Shader.cpp, Dx9ShaderStage.cpp).
void Dx9ShaderDestroyAll(DdiDevice* device);
void Dx9ShaderResetStates(Dx9Context* context);
void Dx9ShaderSetDefaultBlendStates(Dx9Context* context);
void Dx9ShaderApplyRenderStates(Dx9Context* context, unsigned count, const uint32_t* block);
void Dx9ShaderApplySamplerStates(Dx9Context* context, unsigned stage, unsigned count, const uint32_t* block);
void Dx9ShaderApplyTextureStageStates(Dx9Context* context, unsigned stage, unsigned count, const uint32_t* block);
void Dx9ShaderSetRenderState(Dx9Context* context, unsigned state, uint32_t value);
void Dx9SetFogColor(DdiDevice* device, uint32_t color);
void Dx9LimitLights(const DdiPassInfo& info, unsigned* dirLights, unsigned* pointLights);
// Also called Dx9ShaderBindVertexShader.
bool Dx9BindVertexShader(DdiDevice* device, CDdiShader* shader, unsigned pass, const DdiPassInfo& info, uint32_t key,
                         uint32_t fvf, unsigned boneCount, const DdiCmdBatchDraw& item, uint32_t* registerMap);
uintptr_t Dx9VsGenerate(DdiDevice* device, TArray<uint32_t>* map, uint32_t keyFlags, uint32_t fvf, unsigned texGenCount,
                        const uint32_t* texGen, unsigned boneCount);
uintptr_t Dx9VsProgram(DdiDevice* device, const uint8_t* data, unsigned programId, uint32_t fvf);
uintptr_t Dx9PsProgram(DdiDevice* device, const uint8_t* data, unsigned programId, uint32_t flipMask,
                       uint32_t projectedMask);
void Dx9ShaderRelease(DdiDevice* device, uintptr_t shader, bool pixel);
void Dx9StageTarget(DdiDevice* device, ShaderStageTarget* target);
void Dx9StagePass(DdiDevice* device, const ShaderStagePass& record, const ShaderStagePasses& passes);
void Dx9BinaryTarget(DdiDevice* device, ShaderBinaryTarget* target);
void Dx9BinaryPass(DdiDevice* device, const ShaderBinaryPass& entry, const ShaderBinaryPasses& binary,
                   const uint32_t** constantMap, unsigned* constantCount);
// Registers through the caches: only values that differ reach the device.
void Dx9SetVertexConstant(Dx9Context* context, unsigned reg, const float value[4]);
void Dx9SetPixelConstant(Dx9Context* context, unsigned reg, const float value[4]);

// Textures and render targets (Dx9Texture.cpp, Dx9TexBudget.cpp, Dx9TexMemory.cpp).
DdiTexture* Dx9TexAlloc();
void Dx9TexFree(DdiDevice* device, DdiTexture* texture);
void Dx9TexMake(DdiDevice* device, DdiTexture* texture);
bool Dx9TexIsMade(const DdiTexture* texture);
void Dx9TexRelease(DdiDevice* device, DdiTexture* texture);
void Dx9TexBind(DdiDevice* device, unsigned stage, const DdiTexture* texture);
// Also called Dx9TexRegionChanged.
void Dx9TexRegion(DdiDevice* device, DdiTexture* texture, const uint32_t rect[4]);
bool Dx9TexCanReduce(const DdiTexture* texture);
// Also called Dx9TexSetLod.
void Dx9TexApplyLod(DdiTexture* texture, uint32_t lod);
void Dx9TexProbeFormats(DdiDevice* device);
// The level-0 surface of a texture with its format and size; a status other than 0 hands out no surface, and a
// read-back that failed otherwise hands out none with 0. The texture keeps the surface.
unsigned Dx9TexGetRenderSurface(Dx9Context* context, uint32_t textureId, bool readBack, bool renderTarget,
                                D3DFORMAT* format, uint32_t size[2], IDirect3DSurface9** surface);
unsigned Dx9TexGetSurface(Dx9Texture* texture, bool readBack, IDirect3DSurface9** surface);
void Dx9TexManageBudget(Dx9Context* context, uint32_t otherBytes);
// The Direct3D format of a Gr format, D3DFMT_UNKNOWN for none.
D3DFORMAT Dx9TexD3dFormat(uint32_t grFormat);

// The generated vertex shader of a Direct3D vertex format (Dx9ShaderGen.cpp).
void Dx9ShaderGenVertex(TArray<uint32_t>* tokens, TArray<uint32_t>* constantMap, uint32_t keyFlags, uint32_t fvf,
                        unsigned texGenCount, const uint32_t* texGen, unsigned boneCount);

// Draw batches (Dx9Draw.cpp): the API's half of the shared draw; DDI_RESULT_DRIVER_ERROR while the driver-error
// flag is set.
bool Dx9SkipBatch(const DdiDevice* device);
unsigned Dx9DrawBegin(DdiDevice* device, const DdiCmdDrawBatch& cmd);
void Dx9ItemStates(DdiDevice* device, const DdiItemStates& states);
// Also called Dx9SetVertexConstants.
void Dx9SetConstants(DdiDevice* device, uint32_t word, const float* rows);
void Dx9SetPixelConstantLeaf(DdiDevice* device, uint32_t id, uint32_t word, const float value[4]);
void Dx9FrustumChanged(DdiDevice* device, uint32_t frustumId, const float view[16], float projection[16]);
void Dx9SetBumpMatrices(DdiDevice* device, unsigned count, const uint32_t* stageValues, const float* matrices);
void Dx9DrawGeometry(DdiDevice* device, const DdiDrawItem& item);
void Dx9DrawEnd(DdiDevice* device);
void Dx9DrawResetState(Dx9Context* context);

// The performance overlay (Dx9PerfHud.cpp), made by the first DDI_CMD_PERF_HUD that shows it. The draw, only while
// it exists and the device is not lost, resets the shader states before and the draw state after.
void Dx9PerfHudShow(Dx9Context* context, bool show);
void Dx9PerfHudDraw(Dx9Context* context);
// DDI_CMD_PERF_GRAPH: makes the graph's record on the first samples of a graph the core knows.
void Dx9PerfHudSamples(DdiDevice* device, const DdiCmdPerfGraph& cmd);
void Dx9PerfHudDestroyGraph(DdiDevice* device, uint32_t graphId);
void Dx9PerfHudDestroy(Dx9Context* context);
void Dx9PerfHudWindowEvent(Dx9Context* context, const GrWindowEvent* event);
