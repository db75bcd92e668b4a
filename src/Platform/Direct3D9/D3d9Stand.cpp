/*
 * Stands in for the Direct3D 9 and DirectDraw libraries, answering calls from adapter profiles and
 * fixed display modes and keeping a text log of them. All of it rests on s_state, which holds the
 * profiles, the log, the pending injections and the object counts. An API method builds a
 * D3d9Call, which formats the log line and takes up a matching injection, possibly throwing; the
 * method then checks for an injected result, does its work, and ends in Done or DoneValue, which
 * append the line. Tests set the state beforehand and read the log and kept draws afterwards.
 */
#include <cstdarg>
#include <cstring>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Platform/Direct3D9/D3d9Local.h"

namespace {

// A failure waiting for a call of its method. Meet counts it down; the countdown ~0u marks it as
// spent until DropSpent removes it.
struct Injection {
    char method[48];
    unsigned countdown; // 0: every call
    HRESULT result;
    bool raise;
};

struct Library {
    const char* name;
    bool present;
};

struct State {
    TArray<D3d9AdapterProfile> adapters; // empty: the default reference adapter
    // Major version in the low byte, minor in the next: 0x000A is 10.0.
    uint32_t version = 0x000A;
    // The order matters: an entry's index is also its index in s_libraryTag, and
    // D3d9LibraryGetProc relies on d3d9.dll being 0 and ddraw.dll being 1.
    Library libraries[3] = {{"d3d9.dll", true}, {"ddraw.dll", true}, {"dxgi.dll", false}};
    bool recording = false;
    TArray<char> log; // zero-terminated lines
    // Offsets into log rather than pointers, because the log's memory may move as it grows.
    TArray<unsigned> lineStart;
    TArray<Injection> injections;
    TArray<D3d9UpDraw> upDraws; // vertices as offsets into upVertices
    TArray<uint8_t> upVertices;
    // Counts up with each object and is not set back by D3d9ResetForTest, so an object made after
    // a reset does not reuse an earlier one's name.
    unsigned serial = 0;
    unsigned live = 0;
    // Holds no reference; DeviceGone clears it so that it does not outlive the device.
    IDirect3DDevice9* lastDevice = nullptr;
};

State s_state;

const D3DDISPLAYMODE s_desktop = {1920, 1080, 60, D3DFMT_X8R8G8B8};
const D3DDISPLAYMODE s_modes[] = {
    {1024, 768, 60, D3DFMT_X8R8G8B8},
    {1280, 720, 60, D3DFMT_X8R8G8B8},
    {1920, 1080, 60, D3DFMT_X8R8G8B8},
};

// Finds the injection that this call of the method meets; counts the call for every other one of the method.
Injection* Meet(const char* method) {
    // The loop does not stop at a match, since each injection for the method must count this call.
    // With countdowns 1 and 2, the first call fires the first and lowers the second to 1, so the
    // second call fires that one. If several fire at once, the one added last wins.
    Injection* met = nullptr;
    for (unsigned i = 0; i < s_state.injections.Count(); ++i) {
        Injection& injection = s_state.injections[i];
        if (strcmp(injection.method, method)) continue;
        // Zero has to be tested before the decrement, which would otherwise wrap a standing
        // injection round to ~0u.
        if (!injection.countdown) {
            met = &injection;
        } else if (!--injection.countdown) {
            met = &injection;
            // Left at 0, it would read as a standing injection and fire on later calls too.
            injection.countdown = ~0u; // spent; removed below
        }
    }
    return met;
}

void DropSpent() {
    // Runs backwards so that a deletion shifts only entries already visited. The test comes before
    // the decrement, so an empty list ends at once.
    for (unsigned i = s_state.injections.Count(); i--;)
        if (s_state.injections[i].countdown == ~0u) s_state.injections.DeleteOrdered(i);
}

void AddLine(const char* text) {
    if (!s_state.recording) return;
    // The offset must be taken before the text is added, while the count still marks where the
    // line begins.
    s_state.lineStart.Add(s_state.log.Count());
    s_state.log.AddBytes(text, (unsigned)strlen(text) + 1);
}

// The addresses of these elements serve as library handles; their values are not used.
int s_libraryTag[3];

} // namespace

D3d9Call::D3d9Call(const char* method, const char* format, ...) {
    // Keeps m_line a valid empty string when recording is off, as the throw path and DoneValue
    // print it regardless.
    m_line[0] = 0;
    if (s_state.recording) {
        unsigned length = StrPrintfA(m_line, sizeof m_line, "%s(", method);
        va_list args;
        va_start(args, format);
        length += StrPrintfVA(m_line + length, sizeof m_line - length, format, args);
        va_end(args);
        StrPrintfA(m_line + length, sizeof m_line - length, ")");
    }
    // Asked even when recording is off, so countdowns do not depend on the log.
    Injection* injection = Meet(method);
    if (!injection) return;
    // Everything needed is copied out before DropSpent, which may delete the entry that injection
    // points to.
    bool raise = injection->raise;
    m_injected = true;
    m_result = injection->result;
    DropSpent();
    // The method never reaches Done when its constructor throws, so the line has to be logged
    // here, with "threw" in place of a result.
    if (raise) {
        char line[300];
        StrPrintfA(line, sizeof line, "%s threw", m_line);
        AddLine(line);
        throw D3d9Exception{E_FAIL};
    }
}

// Hands the result back so a method can log and return in one statement. A vertex shader 1.1 made
// as object 5 logs "CreateVertexShader(0xfffe0101) -> H5"; a failure puts " = " and the code there
// instead.
HRESULT D3d9Call::Done(HRESULT result, const D3d9Object* out) {
    if (!s_state.recording) return result;
    char line[320];
    unsigned length = StrPrintfA(line, sizeof line, "%s", m_line);
    if (result != D3D_OK) length += StrPrintfA(line + length, sizeof line - length, " = 0x%08x", (uint32_t)result);
    if (out) {
        char name[16];
        StrPrintfA(line + length, sizeof line - length, " -> %s", D3d9ObjectName(out, name, sizeof name));
    }
    AddLine(line);
    return result;
}

// For methods that return a plain number. They do not ask for an injected result, though an
// injected exception still reaches them through the constructor.
void D3d9Call::DoneValue(unsigned value) {
    char line[320];
    StrPrintfA(line, sizeof line, "%s = %u", m_line, value);
    AddLine(line);
}

// Use the returned pointer, not the buffer: for a null object the buffer stays unwritten. Sixteen
// bytes suffice, for one letter, up to ten digits and the terminator.
const char* D3d9ObjectName(const D3d9Object* object, char* buffer, unsigned bytes) {
    if (!object) return "null";
    StrPrintfA(buffer, bytes, "%c%u", object->kind, object->serial);
    return buffer;
}

const char* D3d9TypeName(D3DDEVTYPE type) {
    switch (type) {
    case D3DDEVTYPE_HAL: return "HAL";
    case D3DDEVTYPE_REF: return "REF";
    default: return "SW";
    }
}

// The result is either a literal or the caller's buffer, which must then live as long as the name.
// Two formats in one log line need two buffers, as in CreateDevice.
const char* D3d9FormatName(D3DFORMAT format, char* buffer, unsigned bytes) {
    switch (format) {
    case D3DFMT_UNKNOWN: return "UNKNOWN";
    case D3DFMT_R8G8B8: return "R8G8B8";
    case D3DFMT_A8R8G8B8: return "A8R8G8B8";
    case D3DFMT_X8R8G8B8: return "X8R8G8B8";
    case D3DFMT_R5G6B5: return "R5G6B5";
    case D3DFMT_X1R5G5B5: return "X1R5G5B5";
    case D3DFMT_A1R5G5B5: return "A1R5G5B5";
    case D3DFMT_A4R4G4B4: return "A4R4G4B4";
    case D3DFMT_X4R4G4B4: return "X4R4G4B4";
    case D3DFMT_A8: return "A8";
    case D3DFMT_L8: return "L8";
    case D3DFMT_A8L8: return "A8L8";
    case D3DFMT_A4L4: return "A4L4";
    case D3DFMT_V8U8: return "V8U8";
    case D3DFMT_R32F: return "R32F";
    case D3DFMT_D24S8: return "D24S8";
    case D3DFMT_D16: return "D16";
    case D3DFMT_INDEX16: return "INDEX16";
    case D3DFMT_INTZ: return "INTZ";
    case D3DFMT_DXT1: return "DXT1";
    case D3DFMT_DXT2: return "DXT2";
    case D3DFMT_DXT3: return "DXT3";
    case D3DFMT_DXT4: return "DXT4";
    case D3DFMT_DXT5: return "DXT5";
    default: StrPrintfA(buffer, bytes, "%u", (uint32_t)format); return buffer;
    }
}

// Serials start at 1, shared by all kinds of object, so the number alone identifies one.
D3d9Object::D3d9Object(char objectKind) : serial(++s_state.serial), kind(objectKind) {
    ++s_state.live;
}

D3d9Object::~D3d9Object() {
    --s_state.live;
}

uint32_t D3d9Object::AddRef() {
    return ++m_refs;
}

uint32_t D3d9Object::Release() {
    // Kept in a local because the member is gone once the object has deleted itself.
    uint32_t refs = --m_refs;
    if (!refs) delete this;
    return refs;
}

const D3d9AdapterProfile* D3d9Stand::Adapter(unsigned index) {
    // Static because callers receive a pointer to it. With no profiles set, index 0 alone is
    // valid, matching the 1 that AdapterCount reports.
    static const D3d9AdapterProfile s_reference = D3d9ReferenceProfile();
    if (!s_state.adapters.Count()) return index ? nullptr : &s_reference;
    return index < s_state.adapters.Count() ? &s_state.adapters[index] : nullptr;
}

unsigned D3d9Stand::AdapterCount() {
    return s_state.adapters.Count() ? s_state.adapters.Count() : 1;
}

const D3DDISPLAYMODE& D3d9Stand::Desktop() {
    return s_desktop;
}

unsigned D3d9Stand::ModeCount() {
    return sizeof s_modes / sizeof s_modes[0];
}

const D3DDISPLAYMODE& D3d9Stand::Mode(unsigned index) {
    // Not range-checked; EnumAdapterModes compares the index with ModeCount first.
    return s_modes[index];
}

IDirect3D9* D3d9Stand::NewDirect3D() {
    return new IDirect3D9;
}

IDirectDraw* D3d9Stand::NewDirectDraw() {
    return new IDirectDraw;
}

IDirectDraw7* D3d9Stand::NewDirectDraw7() {
    return new IDirectDraw7;
}

void D3d9Stand::DeviceGone(IDirect3DDevice9* device) {
    // The comparison keeps the end of an older device from clearing a newer one.
    if (s_state.lastDevice == device) s_state.lastDevice = nullptr;
}

IDirect3DDevice9* D3d9Stand::NewDevice(const D3DPRESENT_PARAMETERS& params) {
    s_state.lastDevice = new IDirect3DDevice9(params);
    return s_state.lastDevice;
}

// The libraries.

static IDirect3D9* Direct3DCreate9(unsigned sdkVersion) {
    D3d9Call call("Direct3DCreate9", "%u", sdkVersion);
    // A wrong SDK version yields null. An injected result is used up without effect here, as the
    // call does not ask for it.
    IDirect3D9* d3d = sdkVersion == D3D_SDK_VERSION ? D3d9Stand::NewDirect3D() : nullptr;
    call.Done(d3d ? D3D_OK : E_FAIL, d3d);
    return d3d;
}

static HRESULT DirectDrawCreate(const void* guid, IDirectDraw** result, void*) {
    D3d9Call call("DirectDrawCreate", "%s", guid ? "guid" : "null");
    *result = nullptr;
    if (call.Injected()) return call.Done(call.InjectedResult());
    *result = D3d9Stand::NewDirectDraw();
    return call.Done(D3D_OK, *result);
}

void* D3d9LibraryLoad(const char* name) {
    for (unsigned i = 0; i < 3; ++i) {
        // Names must match exactly, case included. A known but absent library is logged and gives
        // null; an unknown name gives null without a line.
        if (strcmp(s_state.libraries[i].name, name)) continue;
        char line[64];
        StrPrintfA(line, sizeof line, "LoadLibrary(%s)%s", name, s_state.libraries[i].present ? "" : " = absent");
        AddLine(line);
        return s_state.libraries[i].present ? &s_libraryTag[i] : nullptr;
    }
    return nullptr;
}

void* D3d9LibraryGetProc(void* library, const char* name) {
    // The handle decides which entry point can be found, so asking the DirectDraw library for
    // Direct3DCreate9 gives null.
    if (library == &s_libraryTag[0] && !strcmp(name, "Direct3DCreate9")) return (void*)Direct3DCreate9;
    if (library == &s_libraryTag[1] && !strcmp(name, "DirectDrawCreate")) return (void*)DirectDrawCreate;
    return nullptr;
}

void D3d9LibraryFree(void* library) {
    for (unsigned i = 0; i < 3; ++i) {
        // Null or a foreign handle matches no tag and leaves no line.
        if (library != &s_libraryTag[i]) continue;
        char line[64];
        StrPrintfA(line, sizeof line, "FreeLibrary(%s)", s_state.libraries[i].name);
        AddLine(line);
    }
}

uint32_t D3d9GetVersion() {
    return s_state.version;
}

// IDirect3D9

uint32_t IDirect3D9::GetAdapterCount() {
    D3d9Call call("GetAdapterCount");
    call.DoneValue(D3d9Stand::AdapterCount());
    return D3d9Stand::AdapterCount();
}

HRESULT IDirect3D9::GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
    D3d9Call call("GetDeviceCaps", "%u, %s", adapter, D3d9TypeName(type));
    if (call.Injected()) return call.Done(call.InjectedResult());
    const D3d9AdapterProfile* profile = D3d9Stand::Adapter(adapter);
    if (!profile) return call.Done(D3DERR_INVALIDCALL);
    *caps = profile->caps;
    // The profile does not know its own index, so the ordinal is set after the copy. The device
    // type asked for is logged but not compared with the profile's.
    caps->AdapterOrdinal = adapter;
    return call.Done(D3D_OK);
}

HRESULT IDirect3D9::GetAdapterIdentifier(uint32_t adapter, uint32_t flags, D3DADAPTER_IDENTIFIER9* identifier) {
    D3d9Call call("GetAdapterIdentifier", "%u, %u", adapter, flags);
    if (call.Injected()) return call.Done(call.InjectedResult());
    const D3d9AdapterProfile* profile = D3d9Stand::Adapter(adapter);
    if (!profile) return call.Done(D3DERR_INVALIDCALL);
    *identifier = {};
    StrCopyA(identifier->Description, profile->description, sizeof identifier->Description);
    identifier->DriverVersion = profile->driverVersion;
    identifier->VendorId = profile->vendorId;
    identifier->DeviceId = profile->deviceId;
    return call.Done(D3D_OK);
}

HRESULT IDirect3D9::GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode) {
    D3d9Call call("GetAdapterDisplayMode", "%u", adapter);
    if (call.Injected()) return call.Done(call.InjectedResult());
    if (!D3d9Stand::Adapter(adapter)) return call.Done(D3DERR_INVALIDCALL);
    *mode = D3d9Stand::Desktop();
    return call.Done(D3D_OK);
}

uint32_t IDirect3D9::GetAdapterModeCount(uint32_t adapter, D3DFORMAT format) {
    char name[16];
    D3d9Call call("GetAdapterModeCount", "%u, %s", adapter, D3d9FormatName(format, name, sizeof name));
    // Zero for an unknown adapter or another format, the same cases EnumAdapterModes refuses.
    unsigned count = D3d9Stand::Adapter(adapter) && format == D3DFMT_X8R8G8B8 ? D3d9Stand::ModeCount() : 0;
    call.DoneValue(count);
    return count;
}

HRESULT IDirect3D9::EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t mode, D3DDISPLAYMODE* result) {
    char name[16];
    D3d9Call call("EnumAdapterModes", "%u, %s, %u", adapter, D3d9FormatName(format, name, sizeof name), mode);
    if (call.Injected()) return call.Done(call.InjectedResult());
    if (!D3d9Stand::Adapter(adapter) || format != D3DFMT_X8R8G8B8 || mode >= D3d9Stand::ModeCount())
        return call.Done(D3DERR_INVALIDCALL);
    *result = D3d9Stand::Mode(mode);
    return call.Done(D3D_OK);
}

HRESULT IDirect3D9::CheckDeviceMultiSampleType(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT format, uint32_t windowed,
                                               D3DMULTISAMPLE_TYPE multiSample, uint32_t* qualityLevels) {
    char name[16];
    D3d9Call call("CheckDeviceMultiSampleType", "%u, %s, %s, %u, %u", adapter, D3d9TypeName(type),
                  D3d9FormatName(format, name, sizeof name), windowed, (uint32_t)multiSample);
    if (call.Injected()) return call.Done(call.InjectedResult());
    const D3d9AdapterProfile* profile = D3d9Stand::Adapter(adapter);
    // Bounds the shift below: types 0 and 1 are handled apart, which leaves bits 2 to 16 of
    // sampleCounts.
    if (!profile || multiSample > 16) return call.Done(D3DERR_INVALIDCALL);
    // With the hardware profile's sampleCounts of 0x114, type 4 gives 0x11 & 1 = 1 level, while
    // type 3 gives 0x22 & 1 = 0 and is not available.
    unsigned levels = multiSample == D3DMULTISAMPLE_NONMASKABLE ? profile->nonMaskableQuality
                      : multiSample == D3DMULTISAMPLE_NONE      ? 1
                                                                : (profile->sampleCounts >> multiSample & 1);
    if (!levels) return call.Done(D3DERR_NOTAVAILABLE);
    if (qualityLevels) *qualityLevels = levels;
    return call.Done(D3D_OK);
}

HRESULT IDirect3D9::CreateDevice(uint32_t adapter, D3DDEVTYPE type, uint32_t window, uint32_t behaviour,
                                 D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) {
    // Read for the log before any check, so params must not be null. The line shows the parameters
    // as the caller passed them.
    const D3DPRESENT_PARAMETERS& p = *params;
    char backFormat[16], depthFormat[16];
    D3d9Call call("CreateDevice",
                  "%u, %s, %u, 0x%x, {%ux%u %s count %u ms %u:%u swap %u window %u windowed %u auto %u %s flags 0x%x "
                  "refresh %u interval 0x%x}",
                  adapter, D3d9TypeName(type), window, behaviour, p.BackBufferWidth, p.BackBufferHeight,
                  D3d9FormatName(p.BackBufferFormat, backFormat, sizeof backFormat), p.BackBufferCount,
                  (uint32_t)p.MultiSampleType, p.MultiSampleQuality, p.SwapEffect, p.hDeviceWindow, p.Windowed,
                  p.EnableAutoDepthStencil, D3d9FormatName(p.AutoDepthStencilFormat, depthFormat, sizeof depthFormat),
                  p.Flags, p.FullScreen_RefreshRateInHz, p.PresentationInterval);
    *device = nullptr;
    if (call.Injected()) return call.Done(call.InjectedResult());
    const D3d9AdapterProfile* profile = D3d9Stand::Adapter(adapter);
    // A zero back buffer size is refused in windowed mode too, not filled in from the window.
    if (!profile || !params->BackBufferWidth || !params->BackBufferHeight) return call.Done(D3DERR_INVALIDCALL);
    // An adapter offers just its profile's type, so the default reference adapter refuses a HAL
    // device.
    if (type != profile->caps.DeviceType) return call.Done(D3DERR_NOTAVAILABLE);
    *device = D3d9Stand::NewDevice(*params);
    return call.Done(D3D_OK, *device);
}

// DirectDraw

HRESULT IDirectDraw::QueryInterface7(IDirectDraw7** result) {
    D3d9Call call("QueryInterface", "IDirectDraw7");
    *result = nullptr;
    if (call.Injected()) return call.Done(call.InjectedResult());
    *result = D3d9Stand::NewDirectDraw7();
    return call.Done(D3D_OK, *result);
}

HRESULT IDirectDraw7::GetAvailableVidMem(uint32_t caps, uint32_t* total, uint32_t* free) {
    D3d9Call call("GetAvailableVidMem", "0x%x", caps);
    if (call.Injected()) return call.Done(call.InjectedResult());
    // Reports no video memory at all, yet succeeds; either pointer may be null.
    if (total) *total = 0;
    if (free) *free = 0;
    return call.Done(D3D_OK);
}

// Tests

D3d9AdapterProfile D3d9HardwareProfile() {
    // Fields not set below stay zero, among them the vendor and device numbers and the
    // non-maskable quality, so that kind of multisampling is refused.
    D3d9AdapterProfile profile = {};
    D3DCAPS9& caps = profile.caps;
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.Caps2 = D3DCAPS2_FULLSCREENGAMMA;
    caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION;
    caps.TextureCaps = 0;
    caps.TextureFilterCaps = D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR;
    caps.CubeTextureFilterCaps = D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR;
    caps.MaxAnisotropy = 16;
    caps.MaxTextureBlendStages = 8;
    caps.MaxSimultaneousTextures = 8;
    caps.MaxUserClipPlanes = 6;
    caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    caps.MaxVertexShaderConst = 256;
    caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    // Four 16-bit parts from the top down: 6.14.10.9999.
    profile.driverVersion = (uint64_t)6 << 48 | (uint64_t)14 << 32 | (uint64_t)10 << 16 | 9999;
    StrCopyA(profile.description, "Vandrel Direct3D 9 stand-in", sizeof profile.description);
    profile.sampleCounts = 1u << 2 | 1u << 4 | 1u << 8;
    return profile;
}

D3d9AdapterProfile D3d9ReferenceProfile() {
    D3d9AdapterProfile profile = D3d9HardwareProfile();
    profile.caps.DeviceType = D3DDEVTYPE_REF;
    return profile;
}

#ifdef VANDREL_TEST_HOOKS
void D3d9ResetForTest() {
    s_state.adapters.Free();
    s_state.version = 0x000A;
    // Has to agree with the initial values in State, where dxgi.dll alone is absent.
    for (Library& library : s_state.libraries)
        library.present = strcmp(library.name, "dxgi.dll") != 0;
    s_state.recording = false;
    // Frees the kept draws along with the lines. The live count, serial and last device are left
    // alone because objects may still exist.
    D3d9LogClear();
    D3d9ClearInjectionsForTest();
}

void D3d9SetAdaptersForTest(const D3d9AdapterProfile* profiles, unsigned count) {
    // A count of 0 brings back the default reference adapter. Resizing may move the profiles, so
    // pointers from Adapter do not survive this call.
    s_state.adapters.SetCount(count);
    if (count) MemCopy(s_state.adapters.Ptr(), profiles, count * sizeof *profiles);
}

void D3d9SetVersionForTest(unsigned major, unsigned minor) {
    // Version 6.1 becomes 0x0106.
    s_state.version = (major & 0xFF) | (minor & 0xFF) << 8;
}

void D3d9SetLibraryForTest(const char* name, bool present) {
    for (Library& library : s_state.libraries)
        if (!strcmp(library.name, name)) library.present = present;
}

void D3d9RecordForTest(bool on) {
    // Lines from an earlier recording stay until D3d9LogClear.
    s_state.recording = on;
}
#endif

unsigned D3d9LogCount() {
    return s_state.lineStart.Count();
}

const char* D3d9LogLine(unsigned index) {
    // The pointer holds until another line is added or the log is cleared; an index past the end
    // gives null.
    return index < s_state.lineStart.Count() ? s_state.log.Ptr() + s_state.lineStart[index] : nullptr;
}

void D3d9LogClear() {
    // The four go together: lineStart holds offsets into log, and upDraws holds offsets into
    // upVertices.
    s_state.log.Free();
    s_state.lineStart.Free();
    s_state.upDraws.Free();
    s_state.upVertices.Free();
}

void D3d9KeepUpDraw(const D3d9UpDraw& draw, const void* vertices) {
    if (!s_state.recording) return;
    D3d9UpDraw* kept = s_state.upDraws.Push();
    *kept = draw;
    // Stores an offset in the pointer field, since upVertices may move as it grows; it must be
    // taken before the bytes are added. After a first draw of 12 vertices with stride 20, the
    // second draw's offset is 240.
    kept->vertices = (const uint8_t*)(uintptr_t)s_state.upVertices.Count();
    s_state.upVertices.AddBytes(vertices, draw.vertexCount * draw.stride);
}

unsigned D3d9UpDrawCount() {
    return s_state.upDraws.Count();
}

D3d9UpDraw D3d9UpDrawGet(unsigned index) {
    // Works on a copy, so the stored offset stays an offset and can be resolved again later. The
    // index is not checked against D3d9UpDrawCount.
    D3d9UpDraw draw = s_state.upDraws[index];
    draw.vertices = s_state.upVertices.Ptr() + (uintptr_t)draw.vertices;
    return draw;
}

#ifdef VANDREL_TEST_HOOKS
static void Inject(const char* method, unsigned call, HRESULT result, bool raise) {
    Injection* injection = s_state.injections.Push();
    *injection = {};
    StrCopyA(injection->method, method, sizeof injection->method);
    // The call number is the countdown itself: 3 lets two calls pass and fires on the third.
    injection->countdown = call;
    injection->result = result;
    injection->raise = raise;
}

void D3d9InjectForTest(const char* method, unsigned call, HRESULT result) {
    Inject(method, call, result, false);
}

void D3d9ThrowForTest(const char* method, unsigned call) {
    // The result is a filler, as the D3d9Call constructor throws with its own E_FAIL.
    Inject(method, call, E_FAIL, true);
}

void D3d9ClearInjectionsForTest() {
    s_state.injections.Free();
}

IDirect3DDevice9* D3d9LastDeviceForTest() {
    return s_state.lastDevice;
}

unsigned D3d9LiveObjectsForTest() {
    // Comparing this before and after a piece of work shows whether it left objects unreleased.
    return s_state.live;
}
#endif
