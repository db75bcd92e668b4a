// The stand-in's shared pieces: the call record that logs and injects, and the adapter profiles.
#pragma once
#include "Platform/Direct3D9/D3d9Test.h"

// Methods call it once with their arguments: it formats the line (while recording) and applies what a test
// injected, throwing for an injected exception after logging it.
class D3d9Call {
public:
    D3d9Call(const char* method, const char* format, ...) __attribute__((format(printf, 3, 4)));
    explicit D3d9Call(const char* method) : D3d9Call(method, "%s", "") {}
    D3d9Call(const D3d9Call&) = delete;
    D3d9Call& operator=(const D3d9Call&) = delete;

    bool Injected() const { return m_injected; }
    HRESULT InjectedResult() const { return m_result; }
    // Logs the line with its result and the object handed out (or null), and returns the result.
    HRESULT Done(HRESULT result, const D3d9Object* out = nullptr);
    // For calls that answer a value rather than a result.
    void DoneValue(unsigned value);

private:
    char m_line[256];
    bool m_injected = false;
    HRESULT m_result = D3D_OK;
};

// Keeps a user-pointer draw for tests while recording.
void D3d9KeepUpDraw(const D3d9UpDraw& draw, const void* vertices);

// Friend of the objects: makes them and reads the profiles.
class D3d9Stand {
public:
    static const D3d9AdapterProfile* Adapter(unsigned index); // null beyond the adapter count
    static unsigned AdapterCount();
    static const D3DDISPLAYMODE& Desktop();
    static unsigned ModeCount();
    static const D3DDISPLAYMODE& Mode(unsigned index);
    static IDirect3D9* NewDirect3D();
    static IDirect3DDevice9* NewDevice(const D3DPRESENT_PARAMETERS& params);
    static IDirect3DSurface9* NewSurface(unsigned width, unsigned height, D3DFORMAT format, D3DPOOL pool,
                                         D3DMULTISAMPLE_TYPE multiSample, uint32_t quality);
    static IDirect3DVertexBuffer9* NewVertexBuffer(IDirect3DDevice9* device, uint32_t length, uint32_t usage,
                                                   uint32_t fvf, D3DPOOL pool);
    static IDirect3DIndexBuffer9* NewIndexBuffer(IDirect3DDevice9* device, uint32_t length, uint32_t usage,
                                                 D3DFORMAT format, D3DPOOL pool);
    static IDirect3DTexture9* NewTexture(IDirect3DDevice9* device, uint32_t width, uint32_t height, uint32_t levels,
                                         uint32_t usage, D3DFORMAT format, D3DPOOL pool);
    static IDirect3DCubeTexture9* NewCubeTexture(IDirect3DDevice9* device, uint32_t edge, uint32_t levels,
                                                 uint32_t usage, D3DFORMAT format, D3DPOOL pool);
    static IDirect3DVertexDeclaration9* NewDeclaration(IDirect3DDevice9* device);
    static IDirect3DVertexShader9* NewVertexShader(IDirect3DDevice9* device, const uint32_t* tokens, unsigned count);
    static IDirect3DPixelShader9* NewPixelShader(IDirect3DDevice9* device, const uint32_t* tokens, unsigned count);
    static IDirectDraw* NewDirectDraw();
    static IDirectDraw7* NewDirectDraw7();
    static void DeviceGone(IDirect3DDevice9* device);
    static uint32_t RefCount(const D3d9Object* object) { return object->m_refs; }
};

// Bytes of a pixel, or of a 4 x 4 block of a DXT format.
unsigned D3d9BytesPerPixel(D3DFORMAT format);
bool D3d9IsBlockFormat(D3DFORMAT format);
bool D3d9IsDepth(D3DFORMAT format);

// "S3", "D1": how the log names an object; "null" for none.
const char* D3d9ObjectName(const D3d9Object* object, char* buffer, unsigned bytes);
const char* D3d9TypeName(D3DDEVTYPE type);
const char* D3d9FormatName(D3DFORMAT format, char* buffer, unsigned bytes);
