// The Direct3D 9 back end's shared records and calls: the adapter records, the device context, the binding to
// Direct3D, and the calls its modules make of each other. Every call runs on the thread the entry bound.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/DdiState.h"
#include "Engine/Gr/DdiWalk.h"
#include "Engine/Gr/GrDdi.h"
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
enum : unsigned {
    DX9_METRIC_DIALOG_MODE = 2,
    DX9_METRIC_TEXTURE_SETTING = 13,
    DX9_METRIC_TRILINEAR = 14,
    DX9_METRIC_DEVICE_ID = 17,
    DX9_METRIC_VENDOR_ID = 18,
    DX9_METRIC_QUALITY_1 = 20,
    DX9_METRIC_QUALITY_2 = 21,
    DX9_METRIC_DESKTOP_REFRESH = 22,
    DX9_METRIC_VIDEO_MEMORY = 25,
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
};

// Entry (Dx9Ddi.cpp): one record with the context of its device (null before command 12 and for the queries),
// the context table and the core's services.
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

// Memory accounting of surfaces and textures (Dx9TexMemory.cpp).
unsigned Dx9FormatBitsPerPixel(D3DFORMAT format);
uint32_t Dx9SurfaceMemorySize(const D3DSURFACE_DESC& desc);

// Buffers, draw batches, shader objects, textures and the performance overlay are built later: until then
// these write the call log (Dx9Seam.cpp).
void Dx9VertexDeclCacheFree(Dx9Context* context);
void Dx9BufferDestroyAll(Dx9Context* context);
void Dx9BufferEndFrame(Dx9Context* context);
void Dx9GeosetReleaseIndices(Dx9Context* context, uint32_t geosetId);
void Dx9GeosetReleaseVertices(Dx9Context* context, uint32_t geosetId);
unsigned Dx9DrawBatch(Dx9Context* context, const uint8_t* record);
void Dx9DrawResetState(Dx9Context* context);
void Dx9ShaderDestroyAll(Dx9Context* context);
void Dx9ShaderResetStates(Dx9Context* context);
void Dx9ShaderDestroyId(Dx9Context* context, uint32_t shaderId);
unsigned Dx9ShaderPrepare(Dx9Context* context, const uint8_t* record);
void Dx9TexReleaseAll(Dx9Context* context, bool destroy);
void Dx9TexRestoreAll(Dx9Context* context);
void Dx9TexSetLodSetting(Dx9Context* context, uint32_t setting);
void Dx9TexManageBudget(Dx9Context* context, uint32_t otherBytes);
void Dx9TexUseList(Dx9Context* context, const uint8_t* record);
void Dx9TexRegionChanged(Dx9Context* context, const uint8_t* record);
void Dx9TexDestroyId(Dx9Context* context, uint32_t textureId);
bool Dx9TexGetSize(Dx9Context* context, uint32_t textureId, uint32_t* width, uint32_t* height);
// The level-0 surface of a texture with its format and size; a status other than 0 hands out no surface.
unsigned Dx9TexGetRenderSurface(Dx9Context* context, uint32_t textureId, bool readBack, bool renderTarget,
                                D3DFORMAT* format, uint32_t size[2], IDirect3DSurface9** surface);
void Dx9PerfHudShow(Dx9Context* context, bool show);
void Dx9PerfHudDraw(Dx9Context* context);
void Dx9PerfHudSamples(Dx9Context* context, const uint8_t* record);
void Dx9PerfHudDestroyGraph(Dx9Context* context, uint32_t graphId);
void Dx9PerfHudDestroy(Dx9Context* context);
void Dx9PerfHudWindowEvent(Dx9Context* context, const GrWindowEvent* event);
