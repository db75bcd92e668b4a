// Direct3D 9 as the graphics back end calls it. Linux has none: this is a recording stand-in with the calls,
// results and state the back end relies on. Surfaces hold real memory (clears fill it, copies and read-backs
// move it); nothing is drawn. The adapters are profiles: by default one reference adapter, so that the program
// prefers OpenGL ES; tests load hardware profiles, inject results and read the log of calls (D3d9Test.h).
// Objects are reference-counted; Release on the last reference frees them. UI thread only.
#pragma once
#include <cstdint>

typedef int32_t HRESULT;

constexpr bool FAILED(HRESULT result) {
    return result < 0;
}

enum : HRESULT {
    D3D_OK = 0,
    E_FAIL = (HRESULT)0x80004005,
    E_OUTOFMEMORY = (HRESULT)0x8007000E,
    D3DERR_OUTOFVIDEOMEMORY = (HRESULT)0x8876017C,
    D3DERR_DRIVERINTERNALERROR = (HRESULT)0x88760827,
    D3DERR_NOTFOUND = (HRESULT)0x88760866,
    D3DERR_DEVICELOST = (HRESULT)0x88760868,
    D3DERR_DEVICENOTRESET = (HRESULT)0x88760869,
    D3DERR_NOTAVAILABLE = (HRESULT)0x8876086A,
    D3DERR_INVALIDCALL = (HRESULT)0x8876086C,
};

constexpr unsigned D3D_SDK_VERSION = 32;

enum D3DFORMAT : uint32_t {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_X1R5G5B5 = 24,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_R3G3B2 = 27,
    D3DFMT_A8 = 28,
    D3DFMT_A8R3G3B2 = 29,
    D3DFMT_X4R4G4B4 = 30,
    D3DFMT_G16R16 = 34,
    D3DFMT_A8P8 = 40,
    D3DFMT_L8 = 50,
    D3DFMT_A8L8 = 51,
    D3DFMT_A4L4 = 52,
    D3DFMT_V8U8 = 60,
    D3DFMT_V16U16 = 64,
    D3DFMT_D24S8 = 75,
    D3DFMT_D16 = 80,
    D3DFMT_INDEX16 = 101,
    D3DFMT_R32F = 114,
    D3DFMT_INTZ = 0x5A544E49, // a depth texture, named by its four characters
    D3DFMT_DXT1 = 0x31545844, // the four characters of the name
    D3DFMT_DXT2 = 0x32545844,
    D3DFMT_DXT3 = 0x33545844,
    D3DFMT_DXT4 = 0x34545844,
    D3DFMT_DXT5 = 0x35545844,
};

enum D3DDEVTYPE : uint32_t {
    D3DDEVTYPE_HAL = 1,
    D3DDEVTYPE_REF = 2,
    D3DDEVTYPE_SW = 3,
};

enum D3DMULTISAMPLE_TYPE : uint32_t {
    D3DMULTISAMPLE_NONE = 0,
    D3DMULTISAMPLE_NONMASKABLE = 1,
    // 2 to 16: that many samples
};

enum D3DPOOL : uint32_t {
    D3DPOOL_DEFAULT = 0,
    D3DPOOL_MANAGED = 1,
    D3DPOOL_SYSTEMMEM = 2,
};

enum : uint32_t {
    D3DSWAPEFFECT_DISCARD = 1,
    D3DBACKBUFFER_TYPE_MONO = 0,
    D3DTEXF_NONE = 0,
    D3DLOCK_READONLY = 0x10,
    D3DSGR_NO_CALIBRATION = 0,
    D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1,
    D3DPRESENT_INTERVAL_DEFAULT = 0,
    D3DPRESENT_INTERVAL_ONE = 1,
    D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000,
};

enum : uint32_t {
    D3DCREATE_PUREDEVICE = 0x10,
    D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20,
    D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40,
};

// Resources: usage, lock flags, kinds, the faces of a cube.
enum : uint32_t {
    D3DUSAGE_RENDERTARGET = 0x1,
    D3DUSAGE_DEPTHSTENCIL = 0x2,
    D3DUSAGE_WRITEONLY = 0x8,
    D3DUSAGE_SOFTWAREPROCESSING = 0x10,
    D3DUSAGE_DYNAMIC = 0x200,
    D3DLOCK_NOSYSLOCK = 0x800,
    D3DLOCK_NOOVERWRITE = 0x1000,
    D3DLOCK_DISCARD = 0x2000,
    D3DLOCK_NO_DIRTY_UPDATE = 0x8000,
};

enum D3DRESOURCETYPE : uint32_t {
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_CUBETEXTURE = 5,
};

constexpr unsigned D3D_CUBE_FACES = 6;

// Vertex formats as FVF codes, and vertex declarations.
enum : uint32_t {
    D3DFVF_XYZ = 0x2,
    D3DFVF_XYZRHW = 0x4,
    D3DFVF_XYZB1 = 0x6,
    D3DFVF_POSITION_MASK = 0x400E,
    D3DFVF_NORMAL = 0x10,
    D3DFVF_DIFFUSE = 0x40,
    D3DFVF_TEX1 = 0x100,
    D3DFVF_TEXCOUNT_MASK = 0xF00,
    D3DFVF_TEXCOUNT_SHIFT = 8,
    D3DFVF_LASTBETA_D3DCOLOR = 0x8000,
};

struct D3DVERTEXELEMENT9 {
    uint16_t Stream; // 0xFF ends the list
    uint16_t Offset;
    uint8_t Type;
    uint8_t Method;
    uint8_t Usage;
    uint8_t UsageIndex;
};

enum : uint8_t {
    D3DDECLTYPE_FLOAT2 = 1,
    D3DDECLTYPE_FLOAT3 = 2,
    D3DDECLTYPE_D3DCOLOR = 4,
    D3DDECLTYPE_UNUSED = 17,
    D3DDECLMETHOD_DEFAULT = 0,
    D3DDECLUSAGE_POSITION = 0,
    D3DDECLUSAGE_BLENDINDICES = 2,
    D3DDECLUSAGE_NORMAL = 3,
    D3DDECLUSAGE_TEXCOORD = 5,
    D3DDECLUSAGE_TANGENT = 6,
    D3DDECLUSAGE_BINORMAL = 7,
    D3DDECLUSAGE_COLOR = 10,
};

constexpr unsigned D3D_MAX_DECL_ELEMENTS = 65; // the end marker included

// Sampler and texture-stage state numbers are below these; the device keeps eight of each.
constexpr unsigned D3D_SAMPLER_STATES = 14;
constexpr unsigned D3D_STAGE_STATES = 33;
constexpr unsigned D3D_STAGES = 8;
constexpr unsigned D3D_VERTEX_REGISTERS = 256;
constexpr unsigned D3D_PIXEL_REGISTERS = 224;

enum : uint32_t {
    D3DCLEAR_TARGET = 0x1,
    D3DCLEAR_ZBUFFER = 0x2,
    D3DCLEAR_STENCIL = 0x4,
};

// Render states the device keeps; any state below D3DRS_MAX can be set.
enum D3DRENDERSTATETYPE : uint32_t {
    D3DRS_DITHERENABLE = 26,
    D3DRS_AMBIENT = 139,
    D3DRS_LOCALVIEWER = 142,
    D3DRS_NORMALIZENORMALS = 143,
    D3DRS_CLIPPLANEENABLE = 152,
    D3DRS_MAX = 256,
};

constexpr unsigned D3D_MAX_CLIP_PLANES = 6;

// Capability bits of D3DCAPS9.
enum : uint32_t {
    D3DCAPS2_FULLSCREENGAMMA = 0x20000,
    D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000,
    D3DDEVCAPS_HWRASTERIZATION = 0x80000,
    D3DPTEXTURECAPS_POW2 = 0x2,
    D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100,
    D3DPTFILTERCAPS_MINFANISOTROPIC = 0x400,
    D3DPTFILTERCAPS_MIPFPOINT = 0x10000,
    D3DPTFILTERCAPS_MIPFLINEAR = 0x20000,
};

// Shader versions: the kind in the high word, major and minor in the low bytes.
constexpr uint32_t D3DVS_VERSION(unsigned major, unsigned minor) {
    return 0xFFFE0000 | major << 8 | minor;
}
constexpr uint32_t D3DPS_VERSION(unsigned major, unsigned minor) {
    return 0xFFFF0000 | major << 8 | minor;
}

// The capabilities the back end reads.
struct D3DCAPS9 {
    D3DDEVTYPE DeviceType;
    uint32_t AdapterOrdinal;
    uint32_t Caps2;
    uint32_t DevCaps;
    uint32_t TextureCaps;
    uint32_t TextureFilterCaps;
    uint32_t CubeTextureFilterCaps;
    uint32_t MaxAnisotropy;
    uint32_t MaxTextureBlendStages;
    uint32_t MaxSimultaneousTextures;
    uint32_t MaxUserClipPlanes;
    uint32_t VertexShaderVersion;
    uint32_t MaxVertexShaderConst;
    uint32_t PixelShaderVersion;
};

struct D3DADAPTER_IDENTIFIER9 {
    char Description[512];
    uint64_t DriverVersion; // four 16-bit parts, the most significant first: product, version, sub-version, build
    uint32_t VendorId;
    uint32_t DeviceId;
};

struct D3DDISPLAYMODE {
    uint32_t Width;
    uint32_t Height;
    uint32_t RefreshRate;
    D3DFORMAT Format;
};

struct D3DPRESENT_PARAMETERS {
    uint32_t BackBufferWidth;
    uint32_t BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    uint32_t BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    uint32_t MultiSampleQuality;
    uint32_t SwapEffect;
    uint32_t hDeviceWindow; // the native window id
    uint32_t Windowed;
    uint32_t EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    uint32_t Flags;
    uint32_t FullScreen_RefreshRateInHz;
    uint32_t PresentationInterval;
};

struct D3DVIEWPORT9 {
    uint32_t X;
    uint32_t Y;
    uint32_t Width;
    uint32_t Height;
    float MinZ;
    float MaxZ;
};

struct D3DCOLORVALUE {
    float r;
    float g;
    float b;
    float a;
};

struct D3DMATERIAL9 {
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Ambient;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Emissive;
    float Power;
};

struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DPOOL Pool;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    uint32_t MultiSampleQuality;
    uint32_t Width;
    uint32_t Height;
};

struct D3DLOCKED_RECT {
    int32_t Pitch;
    void* pBits;
};

struct D3DGAMMARAMP {
    uint16_t red[256];
    uint16_t green[256];
    uint16_t blue[256];
};

struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// COM-style lifetime: every object starts with one reference. Resources made by a device hold a reference to it;
// the device forgets a resource it has bound when the resource goes.
class D3d9Object {
public:
    D3d9Object(const D3d9Object&) = delete;
    D3d9Object& operator=(const D3d9Object&) = delete;
    uint32_t AddRef();
    uint32_t Release();

    unsigned serial; // names the object in the log, after its kind
    char kind;       // 'S' surface, 'D' device, 'O' any other

protected:
    explicit D3d9Object(char kind);
    virtual ~D3d9Object();

private:
    friend class D3d9Stand;
    uint32_t m_refs = 1;
};

class IDirect3DSurface9 : public D3d9Object {
public:
    HRESULT GetDesc(D3DSURFACE_DESC* desc);
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags);
    HRESULT UnlockRect();

    D3DSURFACE_DESC desc = {};
    unsigned bytesPerPixel = 0; // of a block of 4 x 4 for DXT formats
    unsigned pitch = 0;
    unsigned rows = 0; // of blocks for DXT formats
    uint8_t* bits = nullptr;
    bool locked = false;

private:
    friend class D3d9Stand;
    IDirect3DSurface9(const D3DSURFACE_DESC& desc);
    ~IDirect3DSurface9() override;
};

class IDirect3DDevice9;

// What every resource of a device has: its device, pool and usage.
class D3d9Resource : public D3d9Object {
public:
    D3DPOOL pool;
    uint32_t usage;

protected:
    D3d9Resource(char kind, IDirect3DDevice9* device, D3DPOOL pool, uint32_t usage);
    ~D3d9Resource() override;
    IDirect3DDevice9* m_device;
};

// Vertex and index buffers hold real memory.
class D3d9Buffer : public D3d9Resource {
public:
    HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    HRESULT Unlock();

    uint32_t length;
    uint8_t* memory;
    bool locked = false;

protected:
    D3d9Buffer(IDirect3DDevice9* device, uint32_t length, uint32_t usage, D3DPOOL pool);
    ~D3d9Buffer() override;
};

class IDirect3DVertexBuffer9 : public D3d9Buffer {
public:
    uint32_t fvf;

private:
    friend class D3d9Stand;
    IDirect3DVertexBuffer9(IDirect3DDevice9* device, uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool)
        : D3d9Buffer(device, length, usage, pool), fvf(fvf) {}
};

class IDirect3DIndexBuffer9 : public D3d9Buffer {
public:
    D3DFORMAT format;

private:
    friend class D3d9Stand;
    IDirect3DIndexBuffer9(IDirect3DDevice9* device, uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool)
        : D3d9Buffer(device, length, usage, pool), format(format) {}
};

// A 2-D or cube texture: a surface per face and level, face by face.
class IDirect3DBaseTexture9 : public D3d9Resource {
public:
    uint32_t GetLevelCount();
    uint32_t SetLOD(uint32_t lod); // managed textures only; answers the one before
    uint32_t SetPriority(uint32_t priority);
    void PreLoad();

    D3DFORMAT format;
    uint32_t levels;
    uint32_t faces; // 1, or 6 for a cube
    uint32_t lod = 0;
    uint32_t priority = 0;
    IDirect3DSurface9* Level(unsigned face, unsigned level) const { return m_surfaces[face * levels + level]; }

protected:
    IDirect3DBaseTexture9(IDirect3DDevice9* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t faces,
                          uint32_t usage, D3DFORMAT format, D3DPOOL pool);
    ~IDirect3DBaseTexture9() override;
    HRESULT LockLevel(const char* method, unsigned face, unsigned level, D3DLOCKED_RECT* locked, const RECT* rect,
                      uint32_t flags);
    HRESULT UnlockLevel(const char* method, unsigned face, unsigned level);
    IDirect3DSurface9** m_surfaces;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
    HRESULT GetSurfaceLevel(uint32_t level, IDirect3DSurface9** surface);
    HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags);
    HRESULT UnlockRect(uint32_t level);
    HRESULT AddDirtyRect(const RECT* rect);

private:
    friend class D3d9Stand;
    using IDirect3DBaseTexture9::IDirect3DBaseTexture9;
};

class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
public:
    HRESULT LockRect(uint32_t face, uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags);
    HRESULT UnlockRect(uint32_t face, uint32_t level);

private:
    friend class D3d9Stand;
    using IDirect3DBaseTexture9::IDirect3DBaseTexture9;
};

class IDirect3DVertexDeclaration9 : public D3d9Resource {
public:
    D3DVERTEXELEMENT9 elements[D3D_MAX_DECL_ELEMENTS];
    unsigned count; // without the end marker

private:
    friend class D3d9Stand;
    explicit IDirect3DVertexDeclaration9(IDirect3DDevice9* device) : D3d9Resource('V', device, D3DPOOL_MANAGED, 0) {}
};

// A shader keeps the tokens it was made from, the end token included.
class D3d9Shader : public D3d9Resource {
public:
    uint32_t* tokens;
    unsigned tokenCount;

protected:
    D3d9Shader(IDirect3DDevice9* device, const uint32_t* source, unsigned count);
    ~D3d9Shader() override;
};

class IDirect3DVertexShader9 : public D3d9Shader {
private:
    friend class D3d9Stand;
    using D3d9Shader::D3d9Shader;
};

class IDirect3DPixelShader9 : public D3d9Shader {
private:
    friend class D3d9Stand;
    using D3d9Shader::D3d9Shader;
};

enum D3DPRIMITIVETYPE : uint32_t {
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
};

class IDirect3DDevice9 : public D3d9Object {
public:
    HRESULT TestCooperativeLevel();
    HRESULT Reset(D3DPRESENT_PARAMETERS* params);
    HRESULT Present(const RECT* source, const RECT* dest, uint32_t window, const void* dirtyRegion);
    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT Clear(uint32_t count, const void* rects, uint32_t flags, uint32_t color, float z, uint32_t stencil);
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value);
    HRESULT SetMaterial(const D3DMATERIAL9* material);
    HRESULT SetViewport(const D3DVIEWPORT9* viewport);
    HRESULT SetClipPlane(uint32_t index, const float* plane);
    HRESULT GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type, IDirect3DSurface9** surface);
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface);
    HRESULT SetRenderTarget(uint32_t index, IDirect3DSurface9* surface);
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface);
    HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE multiSample, uint32_t quality, uint32_t discard,
                                      IDirect3DSurface9** surface, void* shared);
    HRESULT CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                               uint32_t quality, uint32_t lockable, IDirect3DSurface9** surface, void* shared);
    HRESULT CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, void* shared);
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const RECT* destRect, uint32_t filter);
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest);
    HRESULT GetDisplayMode(uint32_t swapChain, D3DDISPLAYMODE* mode);
    HRESULT GetGammaRamp(uint32_t swapChain, D3DGAMMARAMP* ramp);
    HRESULT SetGammaRamp(uint32_t swapChain, uint32_t flags, const D3DGAMMARAMP* ramp);
    HRESULT EvictManagedResources();
    HRESULT SetDialogBoxMode(uint32_t enable);

    HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** buffer, void* shared);
    HRESULT CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, void* shared);
    HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9** texture, void* shared);
    HRESULT CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, void* shared);
    HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest);
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration);
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
    HRESULT SetFVF(uint32_t fvf);
    HRESULT SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t offset, uint32_t stride);
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer);
    HRESULT SetTexture(uint32_t stage, IDirect3DBaseTexture9* texture);
    HRESULT SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value);
    HRESULT SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value);
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader);
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader);
    HRESULT SetVertexShaderConstantF(uint32_t start, const float* values, uint32_t count);
    HRESULT SetPixelShaderConstantF(uint32_t start, const float* values, uint32_t count);
    // Shaders are checked as a driver would: a known version, known instructions with their parameters, registers
    // within the version's limits and an end token; anything else is D3DERR_INVALIDCALL.
    HRESULT CreateVertexShader(const uint32_t* tokens, IDirect3DVertexShader9** shader);
    HRESULT CreatePixelShader(const uint32_t* tokens, IDirect3DPixelShader9** shader);
    // Draws count and check the bound stream; they change no pixels.
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount);
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                 uint32_t startIndex, uint32_t primitiveCount);
    // Vertices from memory with the FVF set: line lists, line strips and triangle lists. Tests read the vertices
    // of those made while recording (D3d9Test.h).
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const void* vertices, uint32_t stride);

    // The kept state, for tests.
    D3DPRESENT_PARAMETERS params = {};
    IDirect3DSurface9* backBuffer = nullptr;
    IDirect3DSurface9* autoDepth = nullptr;
    IDirect3DSurface9* renderTarget = nullptr; // referenced while set
    IDirect3DSurface9* depthStencil = nullptr; // referenced while set
    bool inScene = false;
    uint32_t renderState[D3DRS_MAX] = {};
    D3DMATERIAL9 material = {};
    D3DVIEWPORT9 viewport = {};
    float clipPlane[D3D_MAX_CLIP_PLANES][4] = {};
    D3DGAMMARAMP gamma = {};
    uint32_t dialogBoxMode = 0;
    uint32_t samplerState[D3D_STAGES][D3D_SAMPLER_STATES] = {};
    uint32_t stageState[D3D_STAGES][D3D_STAGE_STATES] = {};
    IDirect3DBaseTexture9* texture[D3D_STAGES] = {};
    uint32_t fvf = 0;
    IDirect3DVertexDeclaration9* vertexDeclaration = nullptr;
    IDirect3DVertexBuffer9* stream = nullptr;
    uint32_t streamOffset = 0;
    uint32_t streamStride = 0;
    IDirect3DIndexBuffer9* indices = nullptr;
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;
    float vertexConstant[D3D_VERTEX_REGISTERS][4] = {};
    float pixelConstant[D3D_PIXEL_REGISTERS][4] = {};
    unsigned defaultPoolResources = 0; // a reset needs them all released
    unsigned drawCount = 0;

private:
    friend class D3d9Stand;
    friend class D3d9Resource;
    void Forget(const D3d9Object* resource);
    explicit IDirect3DDevice9(const D3DPRESENT_PARAMETERS& params);
    ~IDirect3DDevice9() override;
    void MakeSurfaces();
    void DropSurfaces();
};

class IDirect3D9 : public D3d9Object {
public:
    uint32_t GetAdapterCount();
    HRESULT GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps);
    HRESULT GetAdapterIdentifier(uint32_t adapter, uint32_t flags, D3DADAPTER_IDENTIFIER9* identifier);
    HRESULT GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode);
    uint32_t GetAdapterModeCount(uint32_t adapter, D3DFORMAT format);
    HRESULT EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t mode, D3DDISPLAYMODE* result);
    HRESULT CheckDeviceMultiSampleType(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT format, uint32_t windowed,
                                       D3DMULTISAMPLE_TYPE multiSample, uint32_t* qualityLevels);
    HRESULT CreateDevice(uint32_t adapter, D3DDEVTYPE type, uint32_t window, uint32_t behaviour,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device);
    // Texture formats: every format the stand-in knows but R8G8B8; render-target textures: the 16- and 32-bit
    // RGB formats and R32F; depth-stencil textures: INTZ. Every depth format matches every target.
    HRESULT CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, uint32_t usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT format);
    HRESULT CheckDepthStencilMatch(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT targetFormat,
                                   D3DFORMAT depthFormat);

private:
    friend class D3d9Stand;
    IDirect3D9() : D3d9Object('O') {}
};

// DirectDraw, asked only for the local video memory of a 3-D device; the stand-in knows of none.
enum : uint32_t {
    DDSCAPS_3DDEVICE = 0x2000,
    DDSCAPS_LOCALVIDMEM = 0x10000000,
};

class IDirectDraw7 : public D3d9Object {
public:
    HRESULT GetAvailableVidMem(uint32_t caps, uint32_t* total, uint32_t* free);

private:
    friend class D3d9Stand;
    IDirectDraw7() : D3d9Object('O') {}
};

class IDirectDraw : public D3d9Object {
public:
    HRESULT QueryInterface7(IDirectDraw7** result);

private:
    friend class D3d9Stand;
    IDirectDraw() : D3d9Object('O') {}
};

// The libraries by their Windows names: "d3d9.dll" with "Direct3DCreate9", "ddraw.dll" with "DirectDrawCreate";
// "dxgi.dll" is absent. Null for a library or entry point that is not there.
void* D3d9LibraryLoad(const char* name);
void* D3d9LibraryGetProc(void* library, const char* name);
void D3d9LibraryFree(void* library);

typedef IDirect3D9* (*Direct3DCreate9Proc)(unsigned sdkVersion);
typedef HRESULT (*DirectDrawCreateProc)(const void* guid, IDirectDraw** result, void* outer);

// The Windows version the adapter profile runs on, as GetVersion's low word has it: the major version in the low
// byte, the minor in the high byte. 10.0 unless a test sets another.
uint32_t D3d9GetVersion();

// What a stand-in throws where Windows would raise a structured exception; caught where the program has its guard.
struct D3d9Exception {
    HRESULT code;
};
