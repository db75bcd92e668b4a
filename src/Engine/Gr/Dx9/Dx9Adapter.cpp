/*
 * Builds the table of Direct3D 9 adapters, with a capability word and a video memory figure for
 * each, and answers queries from it. An entry starts from the driver's caps, is then corrected by
 * the compatibility flags, and gets its multisample bits last; that order matters, as later steps
 * read or clear bits set earlier. Queries fetch Direct3D before they check the index, because
 * creating it is what fills the table.
 */
#include "Base/Os/OsStr.h"
#include "Base/Os/OsSysInfo.h"
#include "Engine/Gr/Dx9/Dx9Local.h"

namespace {

// Indexed by position, which can differ from the Direct3D ordinal because unsuitable adapters are
// left out: if ordinal 0 is skipped, index 0 is ordinal 1. API calls therefore use the entry's
// ordinal.
TArray<Dx9Adapter> s_adapters;

// One byte below 3.5 GiB.
constexpr uint32_t VIDEO_MEMORY_MAX = 0xDFFFFFFF;
// 512 MiB.
constexpr uint32_t VIDEO_MEMORY_DEFAULT = 0x20000000;
constexpr uint32_t MiB = 1u << 20;

// Multisample quality by anti-alias level with non-maskable multisampling.
const uint32_t s_qualityNvidia[5] = {0, 0, 1, 2, 2};
const uint32_t s_qualityOther[5] = {0, 0, 0, 1, 1};

// Drops the high half, which marks the shader type, and keeps major and minor: 0xFFFF0300 becomes
// 0x300, which compares directly with other versions.
uint32_t ShaderMinor(uint32_t version) {
    return version & 0xFFFF;
}

// The local video memory of a 3-D device as DirectDraw counts it; 0 when it cannot tell.
uint32_t DirectDrawVideoMemory() {
    void* library = D3d9LibraryLoad("ddraw.dll");
    if (!library) return 0;
    uint32_t total = 0;
    auto create = (DirectDrawCreateProc)D3d9LibraryGetProc(library, "DirectDrawCreate");
    IDirectDraw* draw = nullptr;
    if (create && !FAILED(create(nullptr, &draw, nullptr))) {
        IDirectDraw7* draw7 = nullptr;
        if (!FAILED(draw->QueryInterface7(&draw7))) {
            uint32_t free = 0;
            // A failed call must not leave a partial figure, since 0 is what sends the caller to
            // its default.
            if (FAILED(draw7->GetAvailableVidMem(DDSCAPS_LOCALVIDMEM | DDSCAPS_3DDEVICE, &total, &free))) total = 0;
            draw7->Release();
        }
        draw->Release();
    }
    // Unloaded last, after the objects whose code lives in it have been released.
    D3d9LibraryFree(library);
    return total;
}

// Reads compatFlags, so these must be settled before the call.
uint32_t CapsWord(const D3DCAPS9& caps, const Dx9Adapter* device) {
    uint32_t word = DDI_CAPS_ENUMERATED;
    bool hal = caps.DeviceType == D3DDEVTYPE_HAL;
    if (caps.CubeTextureFilterCaps & D3DPTFILTERCAPS_MIPFPOINT) word |= DDI_CAPS_CUBE_MIPMAPS;
    if ((caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC) && !(device->compatFlags & COMPAT_NO_ANISOTROPY)) {
        // The bits add up: a maximum of 8 sets both the 4 and the 8 bit.
        if (caps.MaxAnisotropy >= 4) word |= DDI_CAPS_ANISOTROPY_4;
        if (caps.MaxAnisotropy >= 8) word |= DDI_CAPS_ANISOTROPY_8;
        if (caps.MaxAnisotropy >= 16) word |= DDI_CAPS_ANISOTROPY_16;
    }
    if (caps.TextureFilterCaps & D3DPTFILTERCAPS_MIPFLINEAR) word |= DDI_CAPS_TRILINEAR;
    if (caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA) word |= DDI_CAPS_GAMMA;
    if (hal) word |= DDI_CAPS_HAL;
    if (caps.DeviceType == D3DDEVTYPE_REF) word |= DDI_CAPS_REFERENCE;
    if (hal && (caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION)) word |= DDI_CAPS_HW_RASTER;
    // With software vertex shaders the bit is set even if the driver reports no hardware
    // transform.
    if ((hal && (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)) ||
        (device->compatFlags & COMPAT_SOFTWARE_VERTEX_SHADERS))
        word |= DDI_CAPS_HW_TNL;
    // D3DPTEXTURECAPS_POW2 is a restriction, so its absence means that other sizes work; the
    // conditional bit allows them with limits.
    if ((caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) || !(caps.TextureCaps & D3DPTEXTURECAPS_POW2))
        word |= DDI_CAPS_NONPOW2;
    // Versions add up too: 3.0 sets all four bits.
    uint32_t ps = ShaderMinor(caps.PixelShaderVersion);
    if (ps >= 0x101) word |= DDI_CAPS_PS_1_1;
    if (ps >= 0x104) word |= DDI_CAPS_PS_1_4;
    if (ps >= 0x200) word |= DDI_CAPS_PS_2_0;
    if (ps >= 0x300) word |= DDI_CAPS_PS_3_0;
    if (ShaderMinor(caps.VertexShaderVersion) >= 0x101) word |= DDI_CAPS_VS_1_1;
    return word;
}

// Asks for fixed sample counts first and falls back to non-maskable multisampling when 2, 3 and 4
// samples are all refused. It adds to device->caps, so the word must already be there.
void ProbeMultisampling(IDirect3D9* d3d, Dx9Adapter* device) {
    static const struct {
        D3DMULTISAMPLE_TYPE samples;
        uint32_t caps;
    } s_levels[] = {{(D3DMULTISAMPLE_TYPE)2, DDI_CAPS_AA_2},
                    {(D3DMULTISAMPLE_TYPE)3, DDI_CAPS_AA_3},
                    {(D3DMULTISAMPLE_TYPE)4, DDI_CAPS_AA_4},
                    {(D3DMULTISAMPLE_TYPE)8, DDI_CAPS_AA_8}};
    for (const auto& level : s_levels) {
        if (!FAILED(d3d->CheckDeviceMultiSampleType(device->ordinal, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, level.samples,
                                                    nullptr)))
            device->caps |= level.caps;
    }
    uint32_t levels = 0;
    // Eight samples are not tested here: an adapter that has just those still goes on to the
    // non-maskable probe.
    if (device->caps & (DDI_CAPS_AA_2 | DDI_CAPS_AA_3 | DDI_CAPS_AA_4)) return;
    if (FAILED(d3d->CheckDeviceMultiSampleType(device->ordinal, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0,
                                               D3DMULTISAMPLE_NONMASKABLE, &levels)))
        return;
    device->caps |= DDI_CAPS_AA_2;
    device->nonMaskable = 1;
    // A level is offered only when the adapter has the quality it asks for.
    bool nvidia = device->vendorId == 0x10DE;
    device->qualityTable = nvidia ? s_qualityNvidia : s_qualityOther;
    // Valid qualities run from 0 to levels - 1. With 2 levels, s_qualityNvidia gives AA_3 (quality
    // 1) but not AA_4 (quality 2), while s_qualityOther gives AA_4 (quality 1) and never AA_3.
    if (nvidia && levels > device->qualityTable[2]) device->caps |= DDI_CAPS_AA_3;
    if (levels > device->qualityTable[3]) device->caps |= DDI_CAPS_AA_4;
}

void Dx9EnumAdapter(IDirect3D9* d3d, uint32_t ordinal, D3DDEVTYPE type) {
    D3DCAPS9 caps;
    if (FAILED(d3d->GetDeviceCaps(ordinal, type, &caps)) || !(caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION)) return;
    Dx9Adapter* device = s_adapters.Push();
    *device = {};
    device->ordinal = ordinal;
    device->deviceType = caps.DeviceType;
    device->maxClipPlanes = caps.MaxUserClipPlanes;
    device->psVersion = caps.PixelShaderVersion;
    device->textureStages = caps.MaxTextureBlendStages < caps.MaxSimultaneousTextures ? caps.MaxTextureBlendStages
                                                                                      : caps.MaxSimultaneousTextures;
    device->vsVersion = caps.VertexShaderVersion;
    if (caps.DeviceType == D3DDEVTYPE_HAL) {
        // Runs on a zeroed entry, ahead of the steps below that test compatFlags.
        Dx9Compat(d3d, device);
    } else {
        device->quality[0] = device->quality[1] = 2;
    }

    // No DXGI here: the memory comes from DirectDraw or the default.
    uint32_t memory = DirectDrawVideoMemory();
    if (!memory) memory = VIDEO_MEMORY_DEFAULT;
    if (memory > VIDEO_MEMORY_MAX) memory = VIDEO_MEMORY_MAX;
    device->videoMemory = memory;

    // Just the first adapter is reported to the system layer, with the memory figure as it stands
    // before the compatibility flags below replace it.
    if (!ordinal) {
        OsGraphicsInfo info = {};
        info.value1 = device->vendorId;
        info.value2 = device->deviceId;
        info.videoMemoryMb = memory / MiB;
        StrUnicodeToAnsi(info.description, device->description, sizeof info.description);
        StrUnicodeToAnsi(info.text, device->driverVersion, sizeof info.text);
        OsSetGraphicsInfo(&info);
    }

    if (!device->maxClipPlanes) device->compatFlags |= COMPAT_NO_CLIP_PLANES;
    // The 16 MiB flag wins when both are set.
    if (device->compatFlags & COMPAT_VIDMEM_16MB)
        device->videoMemory = 16 * MiB;
    else if (device->compatFlags & COMPAT_VIDMEM_64MB)
        device->videoMemory = 64 * MiB;

    device->caps = CapsWord(caps, device);
    // Claims vertex shader 1.1 whatever the driver reports. It comes before the checks below,
    // which can still take the bit away.
    if (device->compatFlags & COMPAT_SOFTWARE_VERTEX_SHADERS) {
        ASSERT(device->compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING);
        device->vsVersion = D3DVS_VERSION(1, 1);
        device->caps |= DDI_CAPS_VS_1_1 | DDI_CAPS_HW_TNL;
    }
    // Vertex shaders are offered just together with pixel shader 1.1. This looks at the driver's
    // pixel shaders, before COMPAT_NO_PIXEL_SHADERS clears them, so that flag alone leaves vertex
    // shaders on.
    if (!(device->caps & DDI_CAPS_PS_1_1)) device->caps &= ~DDI_CAPS_VS_1_1;
    // Every pixel-shader version goes with 1.1: none may outlive it.
    if (device->compatFlags & COMPAT_NO_PIXEL_SHADERS) device->caps &= ~DDI_CAPS_PIXEL_SHADERS;
    if (device->compatFlags & COMPAT_NO_VERTEX_SHADERS) device->caps &= ~DDI_CAPS_VS_1_1;
    // Tested after the removals above, so the fields are filled just when the bit has survived
    // them.
    if (device->caps & DDI_CAPS_VS_1_1) {
        device->caps |= DDI_CAPS_VS_ENABLED;
        device->vsWord = 128;
        uint32_t constants = caps.MaxVertexShaderConst;
        // Held between 96 and 256: 0 gives 96 and 512 gives 256.
        device->maxVsConstants = constants < 96 ? 96 : constants > 256 ? 256 : constants;
    }
    if (!(device->compatFlags & COMPAT_NO_MULTISAMPLE)) ProbeMultisampling(d3d, device);
}

} // namespace

void Dx9EnumAdapters(IDirect3D9* d3d) {
    ASSERT(d3d);
    // Emptied first, so that enumerating again does not list adapters twice.
    s_adapters.Trunc(0);
    uint32_t count = d3d->GetAdapterCount();
    for (uint32_t ordinal = 0; ordinal < count; ++ordinal)
        Dx9EnumAdapter(d3d, ordinal, D3DDEVTYPE_HAL);
    s_adapters.SetCountExact(s_adapters.Count());
}

void Dx9FreeAdapters() {
    s_adapters.Free();
}

// The caller gets its own copy, which stays usable when the table is rebuilt or freed. On false,
// destination is left untouched.
bool Dx9AdapterCopy(unsigned index, Dx9Adapter* destination) {
    if (index >= s_adapters.Count()) return false;
    *destination = s_adapters[index];
    return true;
}

// The adapter a query names, and Direct3D; null with the query's status when either is missing.
static const Dx9Adapter* QueriedAdapter(uint32_t index, IDirect3D9** d3d, unsigned* status) {
    *d3d = Dx9GetDirect3D();
    *status = !*d3d ? DDI_RESULT_NO_API : index >= s_adapters.Count() ? DDI_RESULT_NO_DEVICE : DDI_RESULT_OK;
    return *status ? nullptr : &s_adapters[index];
}

// Each output is optional: a null pointer, or a name with no room, is skipped.
unsigned Dx9AdapterQuery(const DdiCmdAdapter& cmd) {
    IDirect3D9* d3d;
    unsigned status;
    const Dx9Adapter* adapter = QueriedAdapter(cmd.adapter, &d3d, &status);
    if (!adapter) return status;
    D3DADAPTER_IDENTIFIER9 identifier;
    DX9_CHECK(d3d->GetAdapterIdentifier(adapter->ordinal, 0, &identifier));
    if (cmd.nameChars && cmd.name) StrAnsiToUnicode(cmd.name, identifier.Description, cmd.nameChars);
    if (cmd.flags) *cmd.flags = adapter->caps;
    if (cmd.videoMemory) *cmd.videoMemory = adapter->videoMemory;
    return DDI_RESULT_OK;
}

// Here the output pointers must be valid. The mode counts within the X8R8G8B8 modes, so the count
// and the enumeration must use the same format. A depth above 16 bits is reported as 24.
unsigned Dx9DisplayMode(const DdiCmdDisplayMode& cmd) {
    IDirect3D9* d3d;
    unsigned status;
    const Dx9Adapter* adapter = QueriedAdapter(cmd.adapter, &d3d, &status);
    if (!adapter) return status;
    // With 10 modes the last valid index is 9.
    if (cmd.mode >= d3d->GetAdapterModeCount(adapter->ordinal, D3DFMT_X8R8G8B8)) return DDI_RESULT_NO_MODE;
    D3DDISPLAYMODE display;
    DX9_CHECK(d3d->EnumAdapterModes(adapter->ordinal, D3DFMT_X8R8G8B8, cmd.mode, &display));
    *cmd.width = display.Width;
    *cmd.height = display.Height;
    *cmd.colorBits = Dx9FormatBitsPerPixel(display.Format) > 16 ? 24 : 16;
    *cmd.refreshRate = display.RefreshRate;
    return DDI_RESULT_OK;
}
