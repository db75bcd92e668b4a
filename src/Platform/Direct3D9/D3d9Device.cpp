/*
 * Models a Direct3D 9 device whose surfaces are plain blocks of memory, so clears, stretches and
 * read-backs work on real pixels that a test can look at. A call such as Clear or Reset first
 * builds a D3d9Call, returns an injected result before it changes device state, then checks its
 * arguments and ends in Done. The device holds counted references to the back buffer, the
 * automatic depth surface and whatever is bound as render target and depth stencil, and Reset
 * compares those counts to find references kept outside. The viewport follows the render target:
 * binding a target sets it to full size, SetViewport narrows it, and Clear fills only that area.
 * The scene flag ties BeginScene and EndScene to Present and Reset, which both refuse to run
 * inside a scene.
 */
#include <cstring>

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Platform/Direct3D9/D3d9Local.h"

namespace {

// A colour A8R8G8B8 as a pixel of the format, little-endian in the low bytes.
uint32_t PackColor(D3DFORMAT format, uint32_t argb) {
    // Each channel is cut down to its top bits, truncated rather than rounded. For 0xFF8040C0,
    // R5G6B5 gives 16, 16 and 24, packed as 0x8218; the 1-5-5-5 layout gives 0xC118 and the
    // 4-4-4-4 layout 0xF84C.
    uint32_t a = argb >> 24, r = argb >> 16 & 0xFF, g = argb >> 8 & 0xFF, b = argb & 0xFF;
    switch (format) {
    case D3DFMT_R5G6B5: return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    case D3DFMT_X1R5G5B5:
    // The X format shares the case with its A twin, so its unused top bit still carries the high
    // bit of the alpha.
    case D3DFMT_A1R5G5B5: return (a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: return (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4;
    // Any format without a case gets the colour unchanged, which suits 32-bit pixels laid out as
    // A8R8G8B8.
    default: return argb;
    }
}

// Writes the low bytesPerPixel bytes of the pixel over the area, which relies on little-endian
// order. The area is clipped to the surface because the viewport is checked against the render
// target only, while the same viewport is also used to fill a depth surface that may be smaller.
// With a 640-wide viewport and a 512-wide depth surface, right becomes 512.
void Fill(IDirect3DSurface9* surface, const D3DVIEWPORT9& area, uint32_t pixel) {
    // These 32-bit sums can't wrap for the device's viewport, as SetViewport has already held them
    // within the render target.
    unsigned right = area.X + area.Width, bottom = area.Y + area.Height;
    if (right > surface->desc.Width) right = surface->desc.Width;
    if (bottom > surface->desc.Height) bottom = surface->desc.Height;
    for (unsigned y = area.Y; y < bottom; ++y) {
        uint8_t* row = surface->bits + (size_t)y * surface->pitch;
        for (unsigned x = area.X; x < right; ++x)
            MemCopy(row + x * surface->bytesPerPixel, &pixel, surface->bytesPerPixel);
    }
}

// The state a viewport has after a target is bound or the surfaces are made anew: the whole
// surface, with depth from 0 to 1.
void FullViewport(D3DVIEWPORT9* viewport, const IDirect3DSurface9* target) {
    *viewport = {0, 0, target->desc.Width, target->desc.Height, 0.0f, 1.0f};
}

// Puts a surface into a reference slot, or empties the slot when given null. The new surface is
// referenced before the old one is released, so binding the surface that is already there can't
// drop its last reference on the way. The slot must hold null or a counted surface beforehand.
void Swap(IDirect3DSurface9** slot, IDirect3DSurface9* surface) {
    if (surface) surface->AddRef();
    if (*slot) (*slot)->Release();
    *slot = surface;
}

} // namespace

// Surfaces

IDirect3DSurface9::IDirect3DSurface9(const D3DSURFACE_DESC& surfaceDesc) : D3d9Object('S'), desc(surfaceDesc) {
    // For a block format this is the size of a whole block, which is why the pitch below
    // multiplies it by blocks and not by pixels.
    bytesPerPixel = D3d9BytesPerPixel(desc.Format);
    // Block formats are laid out in rows of 4 x 4 blocks.
    unsigned side = D3d9IsBlockFormat(desc.Format) ? 4 : 1;
    // Rounded up so that a partial block at the edge still gets storage: a 10 x 6 block surface
    // has (10 + 3) / 4 = 3 blocks in a row and (6 + 3) / 4 = 2 rows. With side 1 both lines reduce
    // to the plain width and height.
    pitch = (desc.Width + side - 1) / side * bytesPerPixel;
    rows = (desc.Height + side - 1) / side;
    // The storage starts zeroed, so a surface that was never written reads as zeros.
    bits = (uint8_t*)MemAlloc((size_t)pitch * rows, MEM_ZERO, __FILE__, __LINE__);
}

IDirect3DSurface9::~IDirect3DSurface9() {
    MemFree(bits);
}

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* result) {
    *result = desc;
    return D3D_OK;
}

// Hands out a pointer straight into the storage, so writes through it take effect at once and
// UnlockRect has nothing to copy back. Only whole-surface locks are supported, and only one at a
// time; a rect or a second lock is refused with the result left unwritten. The flags are logged
// but change nothing.
HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* result, const RECT* rect, uint32_t flags) {
    char name[16];
    D3d9Call call("LockRect", "%s, %s, 0x%x", D3d9ObjectName(this, name, sizeof name), rect ? "rect" : "null", flags);
    if (call.Injected()) return call.Done(call.InjectedResult());
    if (locked || rect) return call.Done(D3DERR_INVALIDCALL);
    locked = true;
    result->Pitch = (int32_t)pitch;
    result->pBits = bits;
    return call.Done(D3D_OK);
}

HRESULT IDirect3DSurface9::UnlockRect() {
    char name[16];
    D3d9Call call("UnlockRect", "%s", D3d9ObjectName(this, name, sizeof name));
    if (call.Injected()) return call.Done(call.InjectedResult());
    // An unlock without a lock is an error, so unbalanced pairs show up in the result.
    if (!locked) return call.Done(D3DERR_INVALIDCALL);
    locked = false;
    return call.Done(D3D_OK);
}

// The caller owns the reference the new surface comes with. The surface gets no link to a device,
// so it can outlive the one that created it.
IDirect3DSurface9* D3d9Stand::NewSurface(unsigned width, unsigned height, D3DFORMAT format, D3DPOOL pool,
                                         D3DMULTISAMPLE_TYPE multiSample, uint32_t quality) {
    return new IDirect3DSurface9(D3DSURFACE_DESC{format, pool, multiSample, quality, width, height});
}

// The device

IDirect3DDevice9::IDirect3DDevice9(const D3DPRESENT_PARAMETERS& presentParams)
    : D3d9Object('D'), params(presentParams) {
    // A linear ramp over the full 16 bits: 0 maps to 0, 128 to 32896 and 255 to 65535, since 255 *
    // 257 = 65535.
    for (unsigned i = 0; i < 256; ++i)
        gamma.red[i] = gamma.green[i] = gamma.blue[i] = (uint16_t)(i * 257);
    MakeSurfaces();
}

IDirect3DDevice9::~IDirect3DDevice9() {
    // This gives back only the device's own references; a surface a caller still holds stays
    // valid.
    DropSurfaces();
    D3d9Stand::DeviceGone(this);
}

// Creates the surfaces that the present parameters ask for and binds them. The slots must be empty
// on entry, because backBuffer and autoDepth are assigned directly and an old pointer there would
// be lost without a release. Reset therefore calls DropSurfaces first.
void IDirect3DDevice9::MakeSurfaces() {
    // The resolved format is stored in params, so GetDisplayMode later reports a real format
    // instead of the unknown one.
    if (params.BackBufferFormat == D3DFMT_UNKNOWN) params.BackBufferFormat = D3d9Stand::Desktop().Format;
    backBuffer = D3d9Stand::NewSurface(params.BackBufferWidth, params.BackBufferHeight, params.BackBufferFormat,
                                       D3DPOOL_DEFAULT, params.MultiSampleType, params.MultiSampleQuality);
    // The back buffer now has two device references, one from its creation and one from the
    // binding. Reset counts on exactly this.
    Swap(&renderTarget, backBuffer);
    // Without an automatic depth surface both depth slots stay null, and a depth or stencil clear
    // fails until a surface is bound.
    if (params.EnableAutoDepthStencil) {
        autoDepth =
            D3d9Stand::NewSurface(params.BackBufferWidth, params.BackBufferHeight, params.AutoDepthStencilFormat,
                                  D3DPOOL_DEFAULT, params.MultiSampleType, params.MultiSampleQuality);
        Swap(&depthStencil, autoDepth);
    }
    FullViewport(&viewport, backBuffer);
}

// Each slot is left null, which MakeSurfaces needs. A surface sitting in two slots loses one
// reference for each.
void IDirect3DDevice9::DropSurfaces() {
    Swap(&renderTarget, nullptr);
    Swap(&depthStencil, nullptr);
    Swap(&backBuffer, nullptr);
    Swap(&autoDepth, nullptr);
}

// A lost device is seen here only when a test injects that result.
HRESULT IDirect3DDevice9::TestCooperativeLevel() {
    D3d9Call call("TestCooperativeLevel");
    if (call.Injected()) return call.Done(call.InjectedResult());
    return call.Done(D3D_OK);
}

// Replaces the surfaces with ones made from the new parameters. All checks come before
// DropSurfaces, so a refused reset leaves the old surfaces and bindings in place. The parameters
// are read for the log first and must not be null.
HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* presentParams) {
    char depth[16];
    D3d9Call call("Reset", "{%ux%u windowed %u refresh %u %s}", presentParams->BackBufferWidth,
                  presentParams->BackBufferHeight, presentParams->Windowed, presentParams->FullScreen_RefreshRateInHz,
                  D3d9FormatName(presentParams->AutoDepthStencilFormat, depth, sizeof depth));
    if (call.Injected()) return call.Done(call.InjectedResult());
    // A reset needs every reference to the old surfaces given back, as the platform does.
    auto held = [](IDirect3DSurface9* surface, unsigned ours) {
        return surface && D3d9Stand::RefCount(surface) > ours;
    };
    // The references the device itself accounts for: one for the owning slot, plus one for each
    // binding. With the back buffer bound as render target that is 2, so a caller who still keeps
    // the pointer from GetBackBuffer raises the count to 3 and the reset is refused. If another
    // target is bound, 1 is the limit.
    unsigned backRefs = 1 + (renderTarget == backBuffer) + (depthStencil == backBuffer);
    // When there is no automatic depth surface both pointers are null and this sum is 2, but held
    // answers false for a null surface before it looks at the count.
    unsigned depthRefs = 1 + (depthStencil == autoDepth);
    if (held(backBuffer, backRefs) || held(autoDepth, depthRefs) || inScene || defaultPoolResources)
        return call.Done(D3DERR_INVALIDCALL);
    DropSurfaces();
    // Copied before MakeSurfaces, which reads the sizes and formats from params. A format resolved
    // there changes the device's copy and not the caller's structure.
    params = *presentParams;
    MakeSurfaces();
    return call.Done(D3D_OK);
}

// Moves no pixels: the back buffer keeps its contents and can still be read afterwards. The
// arguments are only logged, and the one rule enforced is that the scene has ended.
HRESULT IDirect3DDevice9::Present(const RECT* source, const RECT* dest, uint32_t window, const void* dirtyRegion) {
    D3d9Call call("Present", "%s, %s, %u, %s", source ? "rect" : "null", dest ? "rect" : "null", window,
                  dirtyRegion ? "region" : "null");
    if (call.Injected()) return call.Done(call.InjectedResult());
    if (inScene) return call.Done(D3DERR_INVALIDCALL);
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::BeginScene() {
    D3d9Call call("BeginScene");
    if (call.Injected()) return call.Done(call.InjectedResult());
    // Scenes don't nest. An injected failure above returns before the flag changes, so the caller
    // must not call EndScene for it.
    if (inScene) return call.Done(D3DERR_INVALIDCALL);
    inScene = true;
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::EndScene() {
    D3d9Call call("EndScene");
    if (call.Injected()) return call.Done(call.InjectedResult());
    if (!inScene) return call.Done(D3DERR_INVALIDCALL);
    inScene = false;
    return call.Done(D3D_OK);
}

// Fills the viewport part of the target, of the depth surface, or of both. The argument checks all
// run before the first fill, so a refused clear leaves both surfaces as they were.
HRESULT IDirect3DDevice9::Clear(uint32_t count, const void* rects, uint32_t flags, uint32_t color, float z,
                                uint32_t stencil) {
    D3d9Call call("Clear", "%u, %s, 0x%x, 0x%08x, %g, %u", count, rects ? "rects" : "null", flags, color, (double)z,
                  stencil);
    if (call.Injected()) return call.Done(call.InjectedResult());
    if (count || rects) return call.Done(D3DERR_INVALIDCALL); // the back end clears whole viewports only
    // Only D24S8 counts as having stencil; asking for a stencil clear on another depth format
    // fails.
    bool hasStencil = depthStencil && depthStencil->desc.Format == D3DFMT_D24S8;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depthStencil) return call.Done(D3DERR_INVALIDCALL);
    if ((flags & D3DCLEAR_STENCIL) && !hasStencil) return call.Done(D3DERR_INVALIDCALL);
    if (flags & D3DCLEAR_TARGET) Fill(renderTarget, viewport, PackColor(renderTarget->desc.Format, color));
    if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) {
        // Depth and stencil are cleared together here; the back end always clears depth with stencil.
        uint32_t depth = depthStencil->desc.Format == D3DFMT_D16 ? (uint32_t)(z * 65535.0f)
                                                                 : (uint32_t)(z * 16777215.0f) << 8 | (stencil & 0xFF);
        // The depth is scaled to the full integer range and truncated, so z must lie between 0 and
        // 1. For z = 0.5, D16 gets 32767 (0x7FFF); the 24-bit layout gets 0x7FFFFF in the high
        // bits and the stencil in the low byte, which makes 0x7FFFFF00 for stencil 0.
        Fill(depthStencil, viewport, depth);
    }
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) {
    D3d9Call call("SetRenderState", "%u, %u", (uint32_t)state, value);
    if (call.Injected()) return call.Done(call.InjectedResult());
    // The state number is used directly as an index into renderState, so this check must stay
    // ahead of the store. The value itself is kept without being interpreted.
    if (state >= D3DRS_MAX) return call.Done(D3DERR_INVALIDCALL);
    renderState[state] = value;
    return call.Done(D3D_OK);
}

// The material is read for the log before any check, so the pointer must not be null even when a
// failure is injected.
HRESULT IDirect3DDevice9::SetMaterial(const D3DMATERIAL9* value) {
    const D3DMATERIAL9& m = *value;
    D3d9Call call("SetMaterial", "{%g %g %g %g, %g %g %g %g, %g %g %g %g, %g %g %g %g, %g}", (double)m.Diffuse.r,
                  (double)m.Diffuse.g, (double)m.Diffuse.b, (double)m.Diffuse.a, (double)m.Ambient.r,
                  (double)m.Ambient.g, (double)m.Ambient.b, (double)m.Ambient.a, (double)m.Specular.r,
                  (double)m.Specular.g, (double)m.Specular.b, (double)m.Specular.a, (double)m.Emissive.r,
                  (double)m.Emissive.g, (double)m.Emissive.b, (double)m.Emissive.a, (double)m.Power);
    if (call.Injected()) return call.Done(call.InjectedResult());
    material = m;
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* value) {
    const D3DVIEWPORT9& v = *value;
    D3d9Call call("SetViewport", "{%u, %u, %u, %u, %g, %g}", v.X, v.Y, v.Width, v.Height, (double)v.MinZ,
                  (double)v.MaxZ);
    if (call.Injected()) return call.Done(call.InjectedResult());
    // The sums are widened to 64 bits because they could wrap in 32: X = 0xFFFFFFFF with Width = 1
    // would come out as 0 and pass. Fill depends on this bound for its own 32-bit sums.
    if ((uint64_t)v.X + v.Width > renderTarget->desc.Width || (uint64_t)v.Y + v.Height > renderTarget->desc.Height)
        return call.Done(D3DERR_INVALIDCALL);
    viewport = v;
    return call.Done(D3D_OK);
}

// The plane must point to four floats, since the log reads them before the index is checked.
HRESULT IDirect3DDevice9::SetClipPlane(uint32_t index, const float* plane) {
    D3d9Call call("SetClipPlane", "%u, {%g, %g, %g, %g}", index, (double)plane[0], (double)plane[1], (double)plane[2],
                  (double)plane[3]);
    if (call.Injected()) return call.Done(call.InjectedResult());
    if (index >= D3D_MAX_CLIP_PLANES) return call.Done(D3DERR_INVALIDCALL);
    MemCopy(clipPlane[index], plane, sizeof clipPlane[index]);
    return call.Done(D3D_OK);
}

// Only buffer 0 of swap chain 0 exists. The caller receives a reference of its own and must
// release it, or a later Reset is refused.
HRESULT IDirect3DDevice9::GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type,
                                        IDirect3DSurface9** surface) {
    D3d9Call call("GetBackBuffer", "%u, %u, %u", swapChain, index, type);
    *surface = nullptr;
    // The out pointer is cleared by now, so an injected or refused call hands back null and not a
    // stale pointer.
    if (call.Injected()) return call.Done(call.InjectedResult());
    if (swapChain || index) return call.Done(D3DERR_INVALIDCALL);
    backBuffer->AddRef();
    *surface = backBuffer;
    return call.Done(D3D_OK, *surface);
}

HRESULT IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9** surface) {
    D3d9Call call("GetDepthStencilSurface");
    *surface = nullptr;
    if (call.Injected()) return call.Done(call.InjectedResult());
    // Having no depth surface bound is a normal state, answered with its own code rather than as
    // an invalid call.
    if (!depthStencil) return call.Done(D3DERR_NOTFOUND);
    depthStencil->AddRef();
    *surface = depthStencil;
    return call.Done(D3D_OK, *surface);
}

// Binds a colour surface from the default pool as the single target. Null is refused, so
// renderTarget stays set between calls, and Clear and SetViewport use it without a test.
HRESULT IDirect3DDevice9::SetRenderTarget(uint32_t index, IDirect3DSurface9* surface) {
    char name[16];
    D3d9Call call("SetRenderTarget", "%u, %s", index, D3d9ObjectName(surface, name, sizeof name));
    if (call.Injected()) return call.Done(call.InjectedResult());
    if (index || !surface || D3d9IsDepth(surface->desc.Format) || surface->desc.Pool != D3DPOOL_DEFAULT)
        return call.Done(D3DERR_INVALIDCALL);
    Swap(&renderTarget, surface);
    // A viewport set for the old target may not fit the new one, so any earlier SetViewport is
    // discarded and must be repeated after the switch.
    FullViewport(&viewport, surface);
    return call.Done(D3D_OK);
}

// Null is allowed here and unbinds depth. The size isn't compared with the render target; Fill
// clips to the depth surface instead. Unbinding the automatic surface doesn't destroy it, as
// autoDepth keeps its own reference until the surfaces are dropped.
HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface) {
    char name[16];
    D3d9Call call("SetDepthStencilSurface", "%s", D3d9ObjectName(surface, name, sizeof name));
    if (call.Injected()) return call.Done(call.InjectedResult());
    if (surface && !D3d9IsDepth(surface->desc.Format)) return call.Done(D3DERR_INVALIDCALL);
    Swap(&depthStencil, surface);
    return call.Done(D3D_OK);
}

// The surface goes to the caller with the reference from its creation, and the device keeps none
// until it is bound. The discard argument is only logged.
HRESULT IDirect3DDevice9::CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                                    D3DMULTISAMPLE_TYPE multiSample, uint32_t quality, uint32_t discard,
                                                    IDirect3DSurface9** surface, void*) {
    char name[16];
    D3d9Call call("CreateDepthStencilSurface", "%u, %u, %s, %u, %u, %u", width, height,
                  D3d9FormatName(format, name, sizeof name), (uint32_t)multiSample, quality, discard);
    *surface = nullptr;
    if (call.Injected()) return call.Done(call.InjectedResult());
    if (!width || !height || !D3d9IsDepth(format)) return call.Done(D3DERR_INVALIDCALL);
    *surface = D3d9Stand::NewSurface(width, height, format, D3DPOOL_DEFAULT, multiSample, quality);
    return call.Done(D3D_OK, *surface);
}

// The counterpart for colour formats: a depth format is refused here, just as a colour one is
// refused above. The lockable argument is only logged, and LockRect doesn't depend on it.
HRESULT IDirect3DDevice9::CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format,
                                             D3DMULTISAMPLE_TYPE multiSample, uint32_t quality, uint32_t lockable,
                                             IDirect3DSurface9** surface, void*) {
    char name[16];
    D3d9Call call("CreateRenderTarget", "%u, %u, %s, %u, %u, %u", width, height,
                  D3d9FormatName(format, name, sizeof name), (uint32_t)multiSample, quality, lockable);
    *surface = nullptr;
    if (call.Injected()) return call.Done(call.InjectedResult());
    if (!width || !height || D3d9IsDepth(format)) return call.Done(D3DERR_INVALIDCALL);
    *surface = D3d9Stand::NewSurface(width, height, format, D3DPOOL_DEFAULT, multiSample, quality);
    return call.Done(D3D_OK, *surface);
}

// The pool is the caller's choice except for the managed one. A system memory surface made here
// can serve as the destination of GetRenderTargetData, which accepts no other pool.
HRESULT IDirect3DDevice9::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool,
                                                      IDirect3DSurface9** surface, void*) {
    char name[16];
    D3d9Call call("CreateOffscreenPlainSurface", "%u, %u, %s, %u", width, height,
                  D3d9FormatName(format, name, sizeof name), (uint32_t)pool);
    *surface = nullptr;
    if (call.Injected()) return call.Done(call.InjectedResult());
    if (!width || !height || D3d9IsDepth(format) || pool == D3DPOOL_MANAGED) return call.Done(D3DERR_INVALIDCALL);
    *surface = D3d9Stand::NewSurface(width, height, format, pool, D3DMULTISAMPLE_NONE, 0);
    return call.Done(D3D_OK, *surface);
}

// Copies with nearest-pixel sampling whatever filter is named; the filter is only logged. Pixels
// are moved as raw bytes, so both formats must match. A multisampled source is accepted, because
// surfaces store one value per pixel whatever their sample type, and this is how such a target
// gets into one that GetRenderTargetData will take.
HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                      const RECT* destRect, uint32_t filter) {
    char sourceName[16], destName[16];
    D3d9Call call("StretchRect", "%s, %s, %s, %s, %u", D3d9ObjectName(source, sourceName, sizeof sourceName),
                  sourceRect ? "rect" : "null", D3d9ObjectName(dest, destName, sizeof destName),
                  destRect ? "rect" : "null", filter);
    if (call.Injected()) return call.Done(call.InjectedResult());
    if (!source || !dest || source->desc.Format != dest->desc.Format || dest->desc.Pool != D3DPOOL_DEFAULT ||
        dest->desc.MultiSampleType != D3DMULTISAMPLE_NONE)
        return call.Done(D3DERR_INVALIDCALL);
    // A null rect means the whole surface.
    RECT from = sourceRect ? *sourceRect : RECT{0, 0, (int32_t)source->desc.Width, (int32_t)source->desc.Height};
    RECT to = destRect ? *destRect : RECT{0, 0, (int32_t)dest->desc.Width, (int32_t)dest->desc.Height};
    int32_t toWidth = to.right - to.left, toHeight = to.bottom - to.top;
    int32_t fromWidth = from.right - from.left, fromHeight = from.bottom - from.top;
    // Empty or mirrored rects are refused, which also keeps the divisions below from dividing by
    // zero.
    if (toWidth <= 0 || toHeight <= 0 || fromWidth <= 0 || fromHeight <= 0) return call.Done(D3DERR_INVALIDCALL);
    unsigned bytes = source->bytesPerPixel;
    for (int32_t y = 0; y < toHeight; ++y) {
        // Each destination row picks its source row by integer scaling. Stretching 2 rows to 4
        // gives 0, 0, 1, 1; shrinking 4 to 2 gives 0 and 2. The columns work the same way.
        const uint8_t* row = source->bits + (size_t)(from.top + y * fromHeight / toHeight) * source->pitch;
        uint8_t* out = dest->bits + (size_t)(to.top + y) * dest->pitch;
        for (int32_t x = 0; x < toWidth; ++x)
            MemCopy(out + (to.left + x) * bytes, row + (from.left + x * fromWidth / toWidth) * bytes, bytes);
    }
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest) {
    char targetName[16], destName[16];
    D3d9Call call("GetRenderTargetData", "%s, %s", D3d9ObjectName(target, targetName, sizeof targetName),
                  D3d9ObjectName(dest, destName, sizeof destName));
    if (call.Injected()) return call.Done(call.InjectedResult());
    // The platform copies only a resolved render target into system memory of the same shape.
    if (!target || !dest || target->desc.MultiSampleType != D3DMULTISAMPLE_NONE ||
        target->desc.Pool != D3DPOOL_DEFAULT || dest->desc.Pool != D3DPOOL_SYSTEMMEM ||
        target->desc.Format != dest->desc.Format || target->desc.Width != dest->desc.Width ||
        target->desc.Height != dest->desc.Height)
        return call.Done(D3DERR_INVALIDCALL);
    // One copy is enough because the pitch is derived from width and format alone, and both have
    // just been found equal.
    MemCopy(dest->bits, target->bits, (size_t)target->pitch * target->desc.Height);
    return call.Done(D3D_OK);
}

// In a window the mode is that of the desktop; in full screen it is put together from the present
// parameters. A refresh rate left at 0 is reported as 60, so 800 x 600 with rate 0 comes back as
// 800 x 600 at 60.
HRESULT IDirect3DDevice9::GetDisplayMode(uint32_t swapChain, D3DDISPLAYMODE* mode) {
    D3d9Call call("GetDisplayMode", "%u", swapChain);
    if (call.Injected()) return call.Done(call.InjectedResult());
    if (swapChain) return call.Done(D3DERR_INVALIDCALL);
    if (params.Windowed) {
        *mode = D3d9Stand::Desktop();
    } else {
        uint32_t refresh = params.FullScreen_RefreshRateInHz ? params.FullScreen_RefreshRateInHz : 60;
        *mode = {params.BackBufferWidth, params.BackBufferHeight, refresh, params.BackBufferFormat};
    }
    return call.Done(D3D_OK);
}

// Returns the ramp stored last by SetGammaRamp, or the linear one from the constructor if none was
// set.
HRESULT IDirect3DDevice9::GetGammaRamp(uint32_t swapChain, D3DGAMMARAMP* ramp) {
    D3d9Call call("GetGammaRamp", "%u", swapChain);
    *ramp = gamma;
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::SetGammaRamp(uint32_t swapChain, uint32_t flags, const D3DGAMMARAMP* ramp) {
    // Only the last entry of each channel is logged, enough to tell ramps of different peak
    // brightness apart; the linear ramp shows 65535 three times.
    D3d9Call call("SetGammaRamp", "%u, %u, {%u %u %u}", swapChain, flags, ramp->red[255], ramp->green[255],
                  ramp->blue[255]);
    if (call.Injected()) return call.Done(call.InjectedResult());
    gamma = *ramp;
    return call.Done(D3D_OK);
}

// Nothing is evicted; the call exists to be logged and to return an injected result.
HRESULT IDirect3DDevice9::EvictManagedResources() {
    D3d9Call call("EvictManagedResources");
    if (call.Injected()) return call.Done(call.InjectedResult());
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::SetDialogBoxMode(uint32_t enable) {
    D3d9Call call("SetDialogBoxMode", "%u", enable);
    if (call.Injected()) return call.Done(call.InjectedResult());
    // The value is only remembered; nothing else in the device's calls here acts on it.
    dialogBoxMode = enable;
    return call.Done(D3D_OK);
}
