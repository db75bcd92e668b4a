/*
 * Creates, fills, updates and releases the Direct3D objects behind the engine's textures.
 * Dx9TexProbeFormats must have filled the context's two format masks before Dx9TexMake can choose
 * a format. Ordinary textures live in the managed pool and are written by locking them. Render
 * targets live in the default pool, which cannot be locked this way, and go through a
 * system-memory copy kept in staging. The managed flag records that choice and decides what is
 * kept across a device reset and what may drop detail levels.
 */
#include <algorithm>
#include <cmath>
#include <tuple>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/Img/Img.h"

namespace {

// What stands in for a texture the device cannot sample.
constexpr D3DFORMAT PLACEHOLDER_FORMAT = D3DFMT_A4R4G4B4;

struct Format {
    D3DFORMAT d3d; // D3DFMT_UNKNOWN: not a texture here
    // Read only while probing, where it decides whether a render target format also counts as one
    // with alpha.
    bool alpha;
};
// Indexed by the engine's format number, so the order must match that numbering. Two entries may
// share a device format, as the last three DXT5 ones do.
constexpr Format s_formats[GR_FORMATS] = {
    {D3DFMT_A8R8G8B8, true},  // ARGB 8888
    {D3DFMT_X8R8G8B8, false}, // XRGB 8888
    {D3DFMT_A4R4G4B4, true},  // ARGB 4444
    {D3DFMT_A1R5G5B5, true},  // ARGB 1555
    {D3DFMT_R8G8B8, false},   // RGB 888
    {D3DFMT_R5G6B5, false},   // RGB 565
    {D3DFMT_X1R5G5B5, false}, // RGB 555
    {D3DFMT_R32F, false},     // R 32F
    {D3DFMT_A8L8, true},      // AL 88
    {D3DFMT_A4L4, true},      // AL 44
    {D3DFMT_UNKNOWN, false},  // AL 8
    {D3DFMT_L8, false},       // L 8
    {D3DFMT_A8, true},        // A 8
    {D3DFMT_UNKNOWN, false},  // P 8
    {D3DFMT_V8U8, false},     // VU 88
    {D3DFMT_DXT1, true},      // DXT1
    {D3DFMT_DXT2, true},      // DXT2
    {D3DFMT_DXT3, true},      // DXT3
    {D3DFMT_DXT4, true},      // DXT4
    {D3DFMT_DXT5, true},      // DXT5
    {D3DFMT_UNKNOWN, true},   // DXTA
    {D3DFMT_DXT5, false},     // DXTL
    {D3DFMT_DXT5, false},     // DXTN
    {D3DFMT_INTZ, false},     // INTZ, a depth texture
    {D3DFMT_UNKNOWN, true},   // ABGR 8888
    {D3DFMT_UNKNOWN, false},  // BGR 888
    {D3DFMT_UNKNOWN, false},  // UV 88
};

Dx9Texture* Of(DdiTexture* texture) {
    return static_cast<Dx9Texture*>(texture);
}

Dx9Context* ContextOf(const Dx9Texture* texture) {
    return IDx9::Of(texture->device);
}

void Release(IDirect3DTexture9** texture) {
    if (*texture) (*texture)->Release();
    *texture = nullptr;
}

// Clears both pointers after releasing them. A null texture is what Dx9TexIsMade and the other
// functions take to mean there is no device object.
void ReleaseDeviceTextures(Dx9Texture* texture) {
    if (texture->texture) texture->texture->Release();
    texture->texture = nullptr;
    Release(&texture->staging);
}

// The first candidate the device supports, with its bits per pixel; GR_FORMATS when none is.
uint32_t ChooseFormat(Dx9Context* context, const Dx9Texture* texture, unsigned* bits) {
    const GrDdiCallbacks& gr = IDx9::Table()->callbacks;
    bool renderTarget = (texture->flags & DDI_TEXTURE_RENDER_TARGET) != 0;
    // Bit n of a mask stands for format n, so format 5 is tested with 0x20. Render targets have a
    // mask of their own because a format that can be sampled cannot always be drawn to.
    uint32_t mask = renderTarget ? context->texSupportedRenderTargets : context->texSupported;
    bool noDxt1 = (texture->flags & DDI_TEX_NO_DXT1) && (context->adapter.compatFlags & COMPAT_TEXTURE_FLAG_200000);
    uint32_t format;
    // The callback lists candidates by attempt number and returns false when they run out. It
    // writes bits on the way, so on success the value belongs to the format returned.
    for (unsigned attempt = 0; gr.GrDdiTextureGetFormat(texture->m_textureId, attempt, &format, bits); ++attempt) {
        if (noDxt1 && format == GR_FORMAT_DXT1) continue;
        // The range test comes first, as it also keeps the shift within the mask.
        if (format < GR_FORMATS && (mask & (1u << format))) return format;
    }
    return GR_FORMATS;
}

HRESULT CreateDeviceTexture(Dx9Context* context, Dx9Texture* texture, D3DFORMAT format, uint32_t usage, D3DPOOL pool) {
    IDirect3DDevice9* device = context->device;
    switch (texture->m_type) {
    case DDI_TEXTURE_2D: {
        // Starts as null so that a failed creation leaves texture->texture null rather than
        // undefined.
        IDirect3DTexture9* made = nullptr;
        HRESULT result = device->CreateTexture(texture->width, texture->height, texture->levels, usage, format, pool,
                                               &made, nullptr);
        texture->texture = made;
        return result;
    }
    case DDI_TEXTURE_CUBE: {
        IDirect3DCubeTexture9* made = nullptr;
        HRESULT result =
            device->CreateCubeTexture(texture->width, texture->levels, usage, format, pool, &made, nullptr);
        texture->texture = made;
        return result;
    }
    default: FATAL("0");
    }
}

// Every level of every face straight from the graphics core into the locked texture.
void Upload(Dx9Texture* texture) {
    const GrDdiCallbacks& gr = IDx9::Table()->callbacks;
    if (texture->m_type == DDI_TEXTURE_CUBE) {
        auto* cube = (IDirect3DCubeTexture9*)texture->texture;
        for (unsigned face = 0; face < D3D_CUBE_FACES; ++face)
            for (unsigned level = 0; level < texture->levels; ++level) {
                D3DLOCKED_RECT locked;
                DX9_CHECK(cube->LockRect(face, level, &locked, nullptr, 0));
                // The pitch is passed along because the driver may pad rows, so it cannot be
                // worked out from the width.
                gr.DdiTextureCubeBlt(texture->m_textureId, face, locked.pBits, texture->format, (unsigned)locked.Pitch,
                                     level);
                DX9_CHECK(cube->UnlockRect(face, level));
            }
        return;
    }
    auto* plain = (IDirect3DTexture9*)texture->texture;
    for (unsigned level = 0; level < texture->levels; ++level) {
        D3DLOCKED_RECT locked;
        DX9_CHECK(plain->LockRect(level, &locked, nullptr, 0));
        gr.DdiTextureBlt(texture->m_textureId, locked.pBits, texture->format, (unsigned)locked.Pitch, level);
        DX9_CHECK(plain->UnlockRect(level));
    }
}

// The placeholder carries GR_FORMATS as its format, one past the end of the table, and is mapped
// back to the real device format here.
D3DFORMAT DeviceFormat(const Dx9Texture* texture) {
    return texture->format < GR_FORMATS ? s_formats[texture->format].d3d : PLACEHOLDER_FORMAT;
}

// The system-memory copy of a default-pool texture, made once and kept; null when it cannot be made.
IDirect3DTexture9* Staging(Dx9Texture* texture) {
    if (!texture->staging) {
        // Size, level count and format repeat those of the device texture, since Direct3D copies
        // between the two only when they match.
        if (FAILED(ContextOf(texture)->device->CreateTexture(texture->width, texture->height, texture->levels, 0,
                                                             DeviceFormat(texture), D3DPOOL_SYSTEMMEM,
                                                             &texture->staging, nullptr)))
            texture->staging = nullptr;
    }
    return texture->staging;
}

IDirect3DSurface9* SurfaceOf(IDirect3DTexture9* texture) {
    IDirect3DSurface9* surface = nullptr;
    DX9_CHECK(texture->GetSurfaceLevel(0, &surface));
    // GetSurfaceLevel added a reference that is given back at once. The pointer is borrowed: it is
    // valid while the texture lives, and callers must not release it.
    surface->Release(); // the texture keeps it
    return surface;
}

// Rewrites a rectangle, given in texels of the top level, in the texture's levels. Managed
// textures are locked directly; others are written in the staging copy and then moved over by the
// device. Cube maps and textures without a device object are left alone.
void UpdateRegion(Dx9Texture* texture, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
    Dx9Context* context = ContextOf(texture);
    if (texture->m_type != DDI_TEXTURE_2D || !texture->texture) return;
    IDirect3DTexture9* target = (IDirect3DTexture9*)texture->texture;
    if (!texture->managed) {
        target = Staging(texture);
        if (!target) return;
    }
    // Clamps the far edges and drops what is then empty: with a width of 256, a right edge of 300
    // becomes 256, and a left edge of 256 leaves nothing to do.
    right = std::min(right, texture->width);
    bottom = std::min(bottom, texture->height);
    if (left >= right || top >= bottom) return;
    void* levels[MAX_LEVEL_COUNT];
    unsigned pitches[MAX_LEVEL_COUNT];
    unsigned count = std::min(texture->levels, (uint32_t)MAX_LEVEL_COUNT);
    for (unsigned level = 0; level < count; ++level) {
        D3DLOCKED_RECT lock;
        // The lock covers the whole level, so the automatic dirty mark is turned off; otherwise
        // the full texture would be transferred for a small change. All levels stay locked
        // together because one callback fills them all.
        DX9_CHECK(target->LockRect(level, &lock, nullptr, D3DLOCK_NO_DIRTY_UPDATE));
        ASSERT(lock.pBits);
        levels[level] = lock.pBits;
        pitches[level] = (unsigned)lock.Pitch;
    }
    const unsigned pos[2] = {left, top}, size[2] = {texture->width, texture->height};
    const unsigned rect[4] = {left, top, right, bottom};
    IDx9::Table()->callbacks.DdiTextureBltLevels(texture->m_textureId, levels, texture->format, pos, size, pitches,
                                                 rect, count);
    for (unsigned level = 0; level < count; ++level)
        DX9_CHECK(target->UnlockRect(level));
    RECT dirty = {(int32_t)left, (int32_t)top, (int32_t)right, (int32_t)bottom};
    // Marks just the changed rectangle, making up for the suppressed marks above. Without it
    // Direct3D would not know that there is anything to transfer.
    DX9_CHECK(target->AddDirtyRect(&dirty));
    // Must follow the unlocking, as UpdateTexture cannot read a locked source. It copies the dirty
    // part of staging to the video memory texture.
    if (target != texture->texture) DX9_CHECK(context->device->UpdateTexture(target, texture->texture));
}

} // namespace

D3DFORMAT Dx9TexD3dFormat(uint32_t grFormat) {
    return grFormat < GR_FORMATS ? s_formats[grFormat].d3d : D3DFMT_UNKNOWN;
}

DdiTexture* Dx9TexAlloc() {
    return new (MemAlloc(sizeof(Dx9Texture), MEM_ZERO, __FILE__, __LINE__)) Dx9Texture;
}

void Dx9TexFree(DdiDevice*, DdiTexture* ddi) {
    Dx9Texture* texture = Of(ddi);
    ReleaseDeviceTextures(texture);
    texture->~Dx9Texture();
    MemFree(texture);
}

bool Dx9TexIsMade(const DdiTexture* texture) {
    return static_cast<const Dx9Texture*>(texture)->texture != nullptr;
}

// A lost device keeps its managed textures; what lives in video memory alone goes before the reset.
void Dx9TexRelease(DdiDevice* device, DdiTexture* ddi) {
    Dx9Texture* texture = Of(ddi);
    if (texture->managed) return;
    // A bound texture is still referenced by the device, so it is unbound first. Otherwise the
    // release below would not free it, and Direct3D refuses a reset while default-pool objects
    // exist.
    DdiTexUnbind(device, texture->m_textureId);
    ReleaseDeviceTextures(texture);
}

void Dx9TexBind(DdiDevice* device, unsigned stage, const DdiTexture* texture) {
    IDirect3DBaseTexture9* object = texture ? static_cast<const Dx9Texture*>(texture)->texture : nullptr;
    // A null texture clears the stage, but one whose device object was not made leaves the stage
    // as it is.
    if (texture && !object) return;
    DX9_CHECK(IDx9::Of(device)->device->SetTexture(stage, object));
}

void Dx9TexRegion(DdiDevice*, DdiTexture* texture, const uint32_t rect[4]) {
    UpdateRegion(Of(texture), rect[0], rect[1], rect[2], rect[3]);
}

// Only managed textures qualify because Direct3D ignores SetLOD on others. One side above 4 is
// enough: 8 x 2 may be reduced, 4 x 4 may not.
bool Dx9TexCanReduce(const DdiTexture* ddi) {
    const Dx9Texture* texture = static_cast<const Dx9Texture*>(ddi);
    return texture->managed && texture->texture && !(texture->flags & DDI_TEX_FULL_LOD) &&
           (texture->width > 4 || texture->height > 4);
}

// Expects the device object to exist, which Dx9TexCanReduce checks.
void Dx9TexApplyLod(DdiTexture* texture, uint32_t lod) {
    Of(texture)->texture->SetLOD(lod);
}

// Chooses a format, creates the device object and fills it. If creation fails even after the
// retry, the object stays null, which Dx9TexIsMade reports and Dx9TexBind skips. When no candidate
// format suits, an ordinary texture gets a small placeholder.
void Dx9TexMake(DdiDevice* device, DdiTexture* ddi) {
    Dx9Context* context = IDx9::Of(device);
    Dx9Texture* texture = Of(ddi);
    const GrDdiCallbacks& gr = IDx9::Table()->callbacks;
    uint32_t textureId = texture->m_textureId;
    // Has to come before creation, which takes the number of levels from here.
    if (texture->m_type == DDI_TEXTURE_CUBE && !(context->adapter.caps & DDI_CAPS_CUBE_MIPMAPS)) texture->levels = 1;

    bool renderTarget = (texture->flags & DDI_TEXTURE_RENDER_TARGET) != 0;
    texture->format = ChooseFormat(context, texture, &texture->bitsPerPixel);
    // A render target has no placeholder to fall back on, so the lack of a drawable format ends
    // the program after logging what the device offers.
    if (renderTarget && !(context->texSupportedRenderTargets & (1u << texture->format))) {
        LogMsgA(LOG_TYPE_ERROR, "Format %u, BB format %u, Tex formats 0x%x, Rt formats 0x%x, devCaps 0x%x",
                texture->format, (uint32_t)Dx9GetBackBufferFormat(context), context->texSupported,
                context->texSupportedRenderTargets, context->adapter.caps);
        FATAL("context->texSupportedRenderTargets & (1 << m_format)");
    }

    D3DFORMAT format = Dx9TexD3dFormat(texture->format);
    if (format != D3DFMT_UNKNOWN) {
        D3DPOOL pool = renderTarget ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
        uint32_t usage = 0;
        // INTZ is a depth format, so it is created to be bound as the depth buffer and not as a
        // colour target.
        if (renderTarget) usage = format == D3DFMT_INTZ ? D3DUSAGE_DEPTHSTENCIL : D3DUSAGE_RENDERTARGET;
        HRESULT result = CreateDeviceTexture(context, texture, format, usage, pool);
        // A render target takes video memory from the managed textures and, between batches, the buffers.
        if (FAILED(result) && renderTarget) {
            context->device->EvictManagedResources();
            // Buffers may be in use by the batch being drawn, so during one only the managed
            // resources are evicted before the second try.
            if (!context->drawInBatch) DdiBufferDestroyAll(context);
            result = CreateDeviceTexture(context, texture, format, usage, pool);
        }
        if (!FAILED(result)) {
            texture->managed = pool == D3DPOOL_MANAGED;
            if (texture->flags & DDI_TEX_HIGH_PRIORITY) {
                texture->texture->SetPriority(1);
                texture->texture->PreLoad();
            }
            if (context->texLodSetting) DdiTexSetLod(texture, DdiTexSettingLod(texture, context->texLodSetting));
            if (!renderTarget) {
                Upload(texture);
                // The source bits can go only after Upload has read them.
                if (texture->flags & DDI_TEXTURE_TRANSFER_DEVICE) gr.GrDdiTextureReleaseBits(textureId);
            }
        }
    } else {
        // Nothing the device can sample: a transparent stand-in of one small level, which is never filled.
        texture->flags &= ~DDI_TEXTURE_RENDER_TARGET;
        texture->width = texture->height = 4;
        texture->levels = 1;
        // Out of range on purpose, so that DeviceFormat answers with the placeholder format.
        texture->format = GR_FORMATS;
        texture->bitsPerPixel = 16;
        // Marks it as a managed texture, so Dx9TexRelease leaves it in place when the device is
        // reset.
        texture->managed = 1;
        CreateDeviceTexture(context, texture, PLACEHOLDER_FORMAT, 0, D3DPOOL_MANAGED);
    }
}

// Returns the top level's surface, borrowed from the texture or its staging copy, so the caller
// must not release it. With readBack on a render target, the contents are first copied to system
// memory, where they can be locked.
unsigned Dx9TexGetSurface(Dx9Texture* texture, bool readBack, IDirect3DSurface9** surface) {
    *surface = nullptr;
    ASSERT(texture->m_type == DDI_TEXTURE_2D);
    if (!texture->texture) return DDI_RESULT_OUT_OF_VIDEO_MEMORY;
    IDirect3DSurface9* own = SurfaceOf((IDirect3DTexture9*)texture->texture);
    if (!readBack || !(texture->flags & DDI_TEXTURE_RENDER_TARGET)) {
        *surface = own;
        return DDI_RESULT_OK;
    }
    // A render target is read through its system-memory copy.
    IDirect3DTexture9* staging = Staging(texture);
    if (!staging) return DDI_RESULT_OUT_OF_VIDEO_MEMORY;
    IDirect3DSurface9* stagingSurface = SurfaceOf(staging);
    ASSERT(stagingSurface);
    // Direct3D wants a system-memory surface of the same size and format as the target, which
    // Staging provides.
    HRESULT result = ContextOf(texture)->device->GetRenderTargetData(own, stagingSurface);
    switch (result) {
    case D3D_OK: *surface = stagingSurface; return DDI_RESULT_OK;
    case D3DERR_DRIVERINTERNALERROR: return DDI_RESULT_DRIVER_ERROR;
    case D3DERR_DEVICELOST: return DDI_RESULT_LOST;
    case D3DERR_NOTAVAILABLE: return DDI_RESULT_NOT_DONE;
    default:
        LogMsgA(LOG_TYPE_ERROR, "Texture %u: GetRenderTargetData failed, 0x%08x", texture->m_textureId,
                (uint32_t)result);
        return DDI_RESULT_OK;
    }
}

// Finds the texture by id, creating its record if needed, and returns its surface. Format and size
// are written only on success, so callers must look at the status before using them.
unsigned Dx9TexGetRenderSurface(Dx9Context* context, uint32_t textureId, bool readBack, bool renderTarget,
                                D3DFORMAT* format, uint32_t size[2], IDirect3DSurface9** surface) {
    *surface = nullptr;
    Dx9Texture* texture = Of(DdiTexFindOrCreate(context, textureId));
    if (renderTarget && !(texture->flags & DDI_TEXTURE_RENDER_TARGET)) return DDI_RESULT_NOT_DONE;
    unsigned status = Dx9TexGetSurface(texture, readBack, surface);
    // Noted in the context as well as returned, so that later code can tell the driver has failed.
    if (status == DDI_RESULT_DRIVER_ERROR) Dx9MarkDriverError(context);
    if (status) return status;
    *format = DeviceFormat(texture);
    size[0] = texture->width;
    size[1] = texture->height;
    return DDI_RESULT_OK;
}

// Asks Direct3D which formats can be sampled and which can be drawn to, given the current display
// mode and depth buffer. The answers depend on both, so they hold only until either changes.
void Dx9TexProbeFormats(DdiDevice* ddi) {
    Dx9Context* context = IDx9::Of(ddi);
    IDirect3DDevice9* device = context->device;
    IDirect3DSurface9* depthBuffer = nullptr;
    device->GetDepthStencilSurface(&depthBuffer);
    ASSERT(depthBuffer);
    D3DSURFACE_DESC depth;
    DX9_CHECK(depthBuffer->GetDesc(&depth));
    // GetDepthStencilSurface added a reference; only the description is needed from here on.
    depthBuffer->Release();
    D3DDISPLAYMODE mode;
    DX9_CHECK(device->GetDisplayMode(0, &mode));
    // Cleared first because the loop only adds bits, and results of an earlier probe would
    // otherwise remain.
    context->texSupported = context->texSupportedRenderTargets = 0;
    uint32_t& caps = context->adapter.caps;
    caps &= ~(DDI_CAPS_RENDER_TARGETS | DDI_CAPS_RENDER_TARGETS_ALPHA);

    IDirect3D9* d3d = Dx9GetDirect3D();
    ASSERT(d3d);
    uint32_t ordinal = context->adapter.ordinal;
    D3DDEVTYPE type = (D3DDEVTYPE)context->adapter.deviceType;
    uint32_t compat = context->adapter.compatFlags;
    auto supported = [](HRESULT result) {
        // Either answer is normal; any other result means the query itself went wrong.
        ASSERT((result == D3D_OK) || (result == D3DERR_NOTAVAILABLE));
        return result == D3D_OK;
    };
    for (uint32_t format = 0; format < GR_FORMATS; ++format) {
        D3DFORMAT d3dFormat = s_formats[format].d3d;
        if (d3dFormat == D3DFMT_UNKNOWN) continue;
        // With this flag the 32-bit and 24-bit colour formats are left out of both masks.
        if ((compat & COMPAT_TEXTURE_FLAG_8000) &&
            (format == GR_FORMAT_ARGB8888 || format == GR_FORMAT_XRGB8888 || format == GR_FORMAT_RGB888))
            continue;
        if (supported(d3d->CheckDeviceFormat(ordinal, type, mode.Format, 0, D3DRTYPE_TEXTURE, d3dFormat)))
            context->texSupported |= 1u << format;
        if (compat & COMPAT_TEXTURE_FLAG_1000) continue;
        // A drawable format must also work together with the depth buffer now in use, or drawing
        // with both bound would fail.
        if (supported(d3d->CheckDeviceFormat(ordinal, type, mode.Format, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                             d3dFormat)) &&
            supported(d3d->CheckDepthStencilMatch(ordinal, type, mode.Format, d3dFormat, depth.Format))) {
            context->texSupportedRenderTargets |= 1u << format;
            caps |= DDI_CAPS_RENDER_TARGETS;
            if (s_formats[format].alpha) caps |= DDI_CAPS_RENDER_TARGETS_ALPHA;
        }
    }
    // Asked separately because INTZ is drawn to as a depth buffer, while the loop asks about
    // colour targets. The usage matches the one Dx9TexMake creates it with.
    if (!(compat & COMPAT_TEXTURE_FLAG_1000) &&
        supported(
            d3d->CheckDeviceFormat(ordinal, type, mode.Format, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_INTZ))) {
        context->texSupportedRenderTargets |= 1u << GR_FORMAT_INTZ;
        caps |= DDI_CAPS_DEPTH_TEXTURE;
    }
}
