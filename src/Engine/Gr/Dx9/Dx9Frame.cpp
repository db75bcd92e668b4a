/*
 * Opens and closes scenes, clears, presents, reads pixels back and selects the colour and depth
 * targets. Scenes open on demand: Dx9BeginScene does nothing while sceneOpen is set, and the end
 * of the frame, read-back and back buffer copy close the scene first. Dx9SetRenderTargets records
 * its colour target in devRenderTarget, which then decides what Dx9ReadBack reads and what size
 * Dx9ApplyViewport scales to. The back buffer and automatic depth surfaces are fetched on first
 * use and given back at the end of the frame. A loss seen by Present sets devLost, and the next
 * Dx9BeginScene tries to restore the device.
 */
#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Os/Linux/Exe/ExeTime.h"
#include "Base/Os/OsInput.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"

namespace {

// GetDepthStencilSurface hands out whichever depth surface is bound and adds a reference. The
// first call therefore has to come before another depth surface is set, as it does in
// Dx9SetRenderTargets.
IDirect3DSurface9* AutoDepthSurface(Dx9Context* context) {
    if (!context->autoDepth) DX9_CHECK(context->device->GetDepthStencilSurface(&context->autoDepth));
    return context->autoDepth;
}

// Clearing the pointer makes a second call harmless and lets the getters fetch the surface afresh.
void Release(IDirect3DSurface9** surface) {
    if (*surface) (*surface)->Release();
    *surface = nullptr;
}

uint32_t SurfaceBytes(IDirect3DSurface9* surface) {
    if (!surface) return 0;
    D3DSURFACE_DESC desc;
    DX9_CHECK(surface->GetDesc(&desc));
    return Dx9SurfaceMemorySize(desc);
}

void DrawPerfHud(Dx9Context* context) {
    if (context->perfHud && !context->devLost) Dx9PerfHudDraw(context);
}

// SetRenderTarget reports a driver's internal error; any other failure is fatal.
unsigned SetColorTarget(Dx9Context* context, IDirect3DSurface9* surface) {
    HRESULT result = context->device->SetRenderTarget(0, surface);
    if (result == D3DERR_DRIVERINTERNALERROR) {
        Dx9MarkDriverError(context);
        return DDI_RESULT_DRIVER_ERROR;
    }
    DX9_CHECK(result);
    return DDI_RESULT_OK;
}

// A depth surface at least as large as the target, kept for later targets.
unsigned ScratchDepth(Dx9Context* context, uint32_t width, uint32_t height, IDirect3DSurface9** surface) {
    // Both sides must fit; a larger surface serves, because Direct3D 9 allows a depth surface to
    // exceed its colour target.
    if (context->scratchDepth && context->scratchWidth >= width && context->scratchHeight >= height) {
        *surface = context->scratchDepth;
        return DDI_RESULT_OK;
    }
    // Neither side shrinks: with 1024x256 in hand, a request for 512x512 makes 1024x512, which
    // serves both sizes.
    if (width < context->scratchWidth) width = context->scratchWidth;
    if (height < context->scratchHeight) height = context->scratchHeight;
    // The old surface goes before the new one is made, so the two never need video memory
    // together. The sizes are zeroed with it, so that after a failed creation the record describes
    // no surface.
    Release(&context->scratchDepth);
    context->scratchWidth = context->scratchHeight = 0;
    // Pushes managed resources out of video memory to make room; Direct3D loads them again from
    // their system copies when they are used.
    DX9_CHECK(context->device->EvictManagedResources());
    HRESULT result = context->device->CreateDepthStencilSurface(
        width, height, context->depthFormat, D3DMULTISAMPLE_NONE, 0, 1, &context->scratchDepth, nullptr);
    // Running out of video memory is a status for the caller, unlike other failures, and the next
    // request tries the creation again.
    if (result == D3DERR_OUTOFVIDEOMEMORY) return DDI_RESULT_OUT_OF_VIDEO_MEMORY;
    DX9_CHECK(result);
    context->scratchWidth = width;
    context->scratchHeight = height;
    *surface = context->scratchDepth;
    return DDI_RESULT_OK;
}

// Formats with unused bits map to the same value as their alpha twins, because the colour bits lie
// in the same places.
uint32_t GrFormatOf(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_R8G8B8: return GR_FORMAT_RGB888;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return GR_FORMAT_ARGB8888;
    case D3DFMT_R5G6B5: return GR_FORMAT_RGB565;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: return GR_FORMAT_ARGB1555;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: return GR_FORMAT_ARGB4444;
    default: ASSERT_SWITCH(mode.Format);
    }
}

// The back buffer copied into the system-memory read-back surface; the status of the copy.
unsigned ReadBackBuffer(Dx9Context* context, uint32_t width, uint32_t height) {
    D3DFORMAT format = context->backBufferFormat;
    // GetRenderTargetData needs a system-memory surface of exactly the source's size and format,
    // so a change in any of them makes a new one; otherwise the surface is reused by later
    // read-backs.
    if (!context->readBack || context->readBackWidth != width || context->readBackHeight != height ||
        context->readBackFormat != format) {
        Release(&context->readBack);
        HRESULT result = context->device->CreateOffscreenPlainSurface(width, height, format, D3DPOOL_SYSTEMMEM,
                                                                      &context->readBack, nullptr);
        if (result == D3DERR_INVALIDCALL) LogMsgA(LOG_TYPE_ERROR, "(%u, %u, %u)\n", width, height, (uint32_t)format);
        DX9_CHECK(result);
        context->readBackWidth = width;
        context->readBackHeight = height;
        context->readBackFormat = format;
    }
    IDirect3DDevice9* device = context->device;
    IDirect3DSurface9* source = Dx9GetBackBufferSurface(context);
    IDirect3DSurface9* resolved = nullptr;
    // A multisampled back buffer is resolved first; without a resolving surface it is read as it is.
    if (context->multiSampleType != D3DMULTISAMPLE_NONE) {
        HRESULT result =
            device->CreateRenderTarget(width, height, format, D3DMULTISAMPLE_NONE, 0, 0, &resolved, nullptr);
        if (FAILED(result)) {
            // One more attempt after managed resources have left video memory; a second failure is
            // logged, not fatal.
            device->EvictManagedResources();
            result = device->CreateRenderTarget(width, height, format, D3DMULTISAMPLE_NONE, 0, 0, &resolved, nullptr);
        }
        if (FAILED(result)) {
            LogMsgA(LOG_TYPE_ERROR,
                    "Unable to create temp resolving surface for anti-aliased back buffer. (%u, %u) %u 0x%08x", width,
                    height, (uint32_t)format, (uint32_t)result);
            resolved = nullptr;
        } else if (FAILED(result = device->StretchRect(source, nullptr, resolved, nullptr, D3DTEXF_NONE))) {
            LogMsgA(LOG_TYPE_ERROR, "StretchRect to resolve surface failed. (%u, %u) %u 0x%08x", width, height,
                    (uint32_t)format, (uint32_t)result);
            Release(&resolved);
        }
        if (resolved) source = resolved;
    }
    HRESULT result = device->GetRenderTargetData(source, context->readBack);
    Release(&resolved);
    // A copy can fail in normal running, so its failures become statuses and do not go through
    // DX9_CHECK.
    if (result == D3DERR_DEVICELOST) return DDI_RESULT_LOST;
    if (result == D3DERR_NOTAVAILABLE) return DDI_RESULT_NOT_DONE;
    return FAILED(result) ? DDI_RESULT_FAILED : DDI_RESULT_OK;
}

} // namespace

// The context holds the reference GetBackBuffer adds, so callers must not release the surface
// themselves.
IDirect3DSurface9* Dx9GetBackBufferSurface(Dx9Context* context) {
    if (!context->backBuffer)
        DX9_CHECK(context->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &context->backBuffer));
    return context->backBuffer;
}

// Direct3D 9 refuses to reset a device while references to its back buffer are held, so they must
// be given back before a reset. scratchDepth is not touched here.
void Dx9ReleaseSurfaces(Dx9Context* context) {
    Release(&context->backBuffer);
    Release(&context->autoDepth);
    Release(&context->readBack);
}

D3DFORMAT Dx9GetBackBufferFormat(Dx9Context* context) {
    return context->deviceMode.Format;
}

unsigned Dx9BeginScene(Dx9Context* context) {
    if (context->sceneOpen) return DDI_RESULT_OK;
    // A lost device gets one attempt at recovery per call; if it fails, the caller hears of the
    // loss and may try again later.
    if (context->devLost && !Dx9DeviceUpdate(context, DDI_CHANGE_MODE)) return DDI_RESULT_LOST;
    ASSERT(context->device);
    if (FAILED(context->device->BeginScene())) return DDI_RESULT_LOST;
    context->sceneOpen = 1;
    return DDI_RESULT_OK;
}

void Dx9EndScene(Dx9Context* context) {
    if (!context->sceneOpen) return;
    // The flag drops before the call and the result of EndScene is ignored, so closing a scene on
    // a lost device is not fatal.
    context->sceneOpen = 0;
    context->device->EndScene();
}

unsigned Dx9Clear(DdiDevice* device, const DdiCmdClear& cmd) {
    Dx9Context* context = IDx9::Of(device);
    unsigned status = Dx9BeginScene(context);
    if (status) return status;
    ASSERT(context->device);
    uint32_t flags = cmd.flags;
    // Dx9SetRenderTargets sets depthDisabled for a texture target bound without depth; clearing
    // depth or stencil there is a caller's error.
    if (flags & (GR_CLEAR_DEPTH | GR_CLEAR_STENCIL)) ASSERT(!context->depthDisabled);
    uint32_t clear = 0;
    if (flags & GR_CLEAR_COLOR) clear |= D3DCLEAR_TARGET;
    if (flags & GR_CLEAR_DEPTH) clear |= D3DCLEAR_ZBUFFER;
    // Direct3D fails a stencil clear when the depth surface has no stencil bits, so the request is
    // dropped in that case.
    if ((flags & GR_CLEAR_STENCIL) && context->stencil) clear |= D3DCLEAR_STENCIL;
    // Without rectangles the clear covers the current viewport. Depth goes to 1.0, the far end,
    // and stencil to 0.
    DX9_CHECK(context->device->Clear(0, nullptr, clear, cmd.color, 1.0f, 0));
    return DDI_RESULT_OK;
}

unsigned Dx9EndFrame(DdiDevice* device, const DdiCmdEndFrame& cmd) {
    Dx9Context* context = IDx9::Of(device);
    // A device that could not be made yet ends its frames as a lost one does.
    if (!context->devLost) ASSERT(context->device);
    // Without a window nothing is presented, and the frame counter does not advance.
    if (!context->devWindow) return DDI_RESULT_OK;
    Dx9EndScene(context);

    // The display mode stands for the front buffer: 1024x768 at 32 bits adds 3,145,728 bytes. The
    // cached surfaces are added next, which has to happen before they are released below; one not
    // fetched this frame counts as zero.
    uint32_t estimate = context->deviceMode.Width * context->deviceMode.Height *
                        (Dx9FormatBitsPerPixel(context->deviceMode.Format) > 16 ? 4 : 2);
    estimate +=
        SurfaceBytes(context->backBuffer) + SurfaceBytes(context->autoDepth) + SurfaceBytes(context->scratchDepth);
    const GrDdiCallbacks& gr = IDx9::Table()->callbacks;
    gr.GrDdiPerfAddCounter(GR_COUNTER_VIDMEM_RESOURCES, context->frameVideoMemory);
    gr.GrDdiPerfAddCounter(GR_COUNTER_VIDMEM_TOTAL, context->frameVideoMemory + estimate);
    Release(&context->backBuffer);
    Release(&context->autoDepth);

    DrawPerfHud(context);
    // The device may be null here when it is marked lost.
    if (!cmd.noPresent && context->device) {
        if (context->device->Present(nullptr, nullptr, 0, nullptr) == D3DERR_DEVICELOST) context->devLost = 1;
        if (context->minFrameMs) {
            uint64_t now = ExeTimeGetFileTime();
            // File time counts in units of 100 nanoseconds, so 10000 of them are a millisecond.
            // With a minimum of 16 ms and 60000 units gone by, elapsed is 6 and the thread sleeps
            // 10 ms.
            uint64_t elapsed = (now - context->lastPresent) / 10000;
            if (elapsed < context->minFrameMs) ExeSleep((unsigned)(context->minFrameMs - elapsed));
            context->lastPresent = now;
        }
    }
    DdiBufferEndFrame(context);
    Dx9TexManageBudget(context, estimate);
    // Zero is skipped when the counter wraps, so it is not used as a frame number.
    if (!++context->frameCounter) context->frameCounter = 1;
    context->frameVideoMemory = 0;

    OsInputQueueFlip(context->devWindow->GetHandle());
    // The flag stays set until the frame ends, which makes Dx9SkipBatch drop batches while the
    // scene is open. Clearing it here lets the next frame draw again, and the window is told by a
    // message.
    if (context->driverError) {
        context->driverError = 0;
        OsInputPostRaw(context->devWindow->GetHandle(), OS_INPUT_MSG_NOTIFY_0, 0, 0);
    }
    return DDI_RESULT_OK;
}

unsigned Dx9ReadBack(DdiDevice* device, const DdiCmdReadBack& cmd) {
    Dx9Context* context = IDx9::Of(device);
    if (context->devLost) return DDI_RESULT_LOST;
    ASSERT(context->device);
    Dx9EndScene(context);
    DrawPerfHud(context);

    unsigned status;
    uint32_t size[2];
    D3DFORMAT format;
    IDirect3DSurface9* surface;
    if (context->devRenderTarget == DDI_INVALID_ID) {
        size[0] = context->backBufferWidth;
        size[1] = context->backBufferHeight;
        // An empty target succeeds without calling cmd.proc.
        if (!size[0] || !size[1]) return DDI_RESULT_OK;
        format = context->backBufferFormat;
        GrFormatOf(format); // refuses formats the caller cannot read before anything is made
        status = ReadBackBuffer(context, size[0], size[1]);
        surface = context->readBack;
    } else {
        status = Dx9TexGetRenderSurface(context, context->devRenderTarget, true, false, &format, size, &surface);
        if (status) return status;
        if (!size[0] || !size[1]) return DDI_RESULT_OK;
    }

    D3DLOCKED_RECT locked = {};
    // A target whose copy failed has no surface to give: the caller hears of no pixels.
    bool readable = surface && !FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY));
    // The callback runs while the surface is locked, so it must take the pixels before it returns.
    // When the lock was not possible it is still called, with null pixels and a pitch of 0.
    cmd.proc(cmd.dest, cmd.format, cmd.size, readable ? locked.pBits : nullptr, GrFormatOf(format), size,
             readable ? (unsigned)locked.Pitch : 0);
    if (readable) DX9_CHECK(surface->UnlockRect());
    return status;
}

unsigned Dx9CopyBackBuffer(DdiDevice* device, const DdiCmdCopyBackBuffer& cmd) {
    Dx9Context* context = IDx9::Of(device);
    if (context->devLost) return DDI_RESULT_LOST;
    ASSERT(context->device);
    Dx9EndScene(context);
    ASSERT(context->devRenderTarget == DDI_INVALID_ID);
    D3DFORMAT format;
    uint32_t size[2];
    IDirect3DSurface9* target;
    if (Dx9TexGetRenderSurface(context, cmd.textureId, false, false, &format, size, &target))
        return DDI_RESULT_NOT_DONE;
    // The copy does not scale: a texture of another size is turned down with a status.
    if (size[0] != context->backBufferWidth || size[1] != context->backBufferHeight) return DDI_RESULT_NOT_DONE;
    HRESULT result =
        context->device->StretchRect(Dx9GetBackBufferSurface(context), nullptr, target, nullptr, D3DTEXF_NONE);
    if (result == D3DERR_DEVICELOST) return DDI_RESULT_LOST;
    if (FAILED(result)) {
        LogMsgA(LOG_TYPE_ERROR, "Failed to copy %u to %u.\n", (uint32_t)context->deviceMode.Format, (uint32_t)format);
        DX9_CHECK(result);
    }
    return DDI_RESULT_OK;
}

unsigned Dx9SetRenderTargets(DdiDevice* ddi, const DdiCmdRenderTarget& cmd) {
    Dx9Context* context = IDx9::Of(ddi);
    if (context->devLost) return DDI_RESULT_LOST;
    ASSERT(context->device);
    IDirect3DDevice9* device = context->device;
    IDirect3DSurface9* back = Dx9GetBackBufferSurface(context);
    IDirect3DSurface9* autoDepth = AutoDepthSurface(context);
    uint32_t colorId = cmd.colorId;
    uint32_t depthId = cmd.depthId;
    uint32_t depthEnable = cmd.useDepth;
    // Has to be set before Dx9ApplyViewport is called below, which takes the target's size from
    // it.
    context->devRenderTarget = colorId;

    IDirect3DSurface9* depthTarget = nullptr;
    if (depthId != DDI_INVALID_ID) {
        D3DFORMAT format;
        uint32_t size[2];
        Dx9TexGetRenderSurface(context, depthId, false, true, &format, size, &depthTarget);
        ASSERT(depthTarget);
    }

    if (colorId == DDI_INVALID_ID) {
        // The back buffer always comes with a depth surface, so useDepth plays no part on this
        // path.
        context->depthDisabled = 0;
        unsigned status = SetColorTarget(context, back);
        if (status) return status;
        DX9_CHECK(device->SetDepthStencilSurface(depthTarget ? depthTarget : autoDepth));
        // SetRenderTarget resets the viewport to the whole target, so the stored one is applied
        // again.
        Dx9ApplyViewport(context);
        return DDI_RESULT_OK;
    }

    D3DFORMAT format;
    uint32_t size[2];
    IDirect3DSurface9* color = nullptr;
    unsigned status = Dx9TexGetRenderSurface(context, colorId, false, true, &format, size, &color);
    if (status) return status;
    context->depthDisabled = !depthEnable;
    IDirect3DSurface9* depth = nullptr;
    // Adapters with this flag get a depth surface bound even when the caller wants no depth;
    // depthDisabled still records the caller's wish.
    if (depthEnable || (context->adapter.compatFlags & COMPAT_ALWAYS_DEPTH_TARGET)) {
        if (depthTarget) {
            // The caller's own depth texture comes first. The automatic surface will do only if it
            // covers the target and is not multisampled, since depth and colour must agree in
            // that. With a 1024x768 back buffer, a 512x512 target shares it, while 1024x1024 is
            // too tall and takes the scratch surface.
            depth = depthTarget;
        } else if (context->backBufferWidth >= size[0] && context->backBufferHeight >= size[1] &&
                   context->multiSampleType == D3DMULTISAMPLE_NONE) {
            depth = autoDepth;
        } else {
            status = ScratchDepth(context, size[0], size[1], &depth);
            if (status) return status;
        }
    }
    status = SetColorTarget(context, color);
    if (status) return status;
    DX9_CHECK(device->SetDepthStencilSurface(depth));
    return DDI_RESULT_OK;
}

unsigned Dx9ApplyViewport(DdiDevice* device) {
    Dx9Context* context = IDx9::Of(device);
    uint32_t targetWidth = context->backBufferWidth, targetHeight = context->backBufferHeight;
    if (context->devRenderTarget != DDI_INVALID_ID &&
        !DdiTexGetSize(context, context->devRenderTarget, &targetWidth, &targetHeight))
        targetWidth = targetHeight = 0;
    // The rectangle holds left, bottom, right and top as fractions measured from the bottom, while
    // Direct3D counts rows from the top. On an 800x600 target, {0, 0.5, 0.5, 1} gives X 0, Y 0,
    // width 400 and height 300, the upper left quarter.
    const float* r = context->viewport;
    float w = (float)targetWidth, h = (float)targetHeight;
    D3DVIEWPORT9 viewport;
    viewport.X = MathRoundUnsigned(r[0] * w);
    viewport.Y = MathRoundUnsigned((1.0f - r[3]) * h);
    // The edges are rounded first and then subtracted, so viewports sharing an edge meet without a
    // gap or overlap.
    viewport.Width = MathRoundUnsigned(r[2] * w) - viewport.X;
    viewport.Height = MathRoundUnsigned((1.0f - r[1]) * h) - viewport.Y;
    viewport.MinZ = 0.0f;
    viewport.MaxZ = 1.0f;
    uint32_t width = viewport.Width, height = viewport.Height;
    // The subtraction is unsigned, so edges in the wrong order wrap to a huge number; read as
    // signed it is negative and is caught here.
    if ((int)width < 0 || (int)height < 0) {
        LogMsgA(LOG_TYPE_ERROR, "rt 0x%x, width %u, height %u, bb width %u, bb height %u", context->devRenderTarget,
                width, height, context->backBufferWidth, context->backBufferHeight);
        ASSERT((int)width >= 0);
        ASSERT((int)height >= 0);
    }
    return FAILED(context->device->SetViewport(&viewport)) ? DDI_RESULT_NOT_DONE : DDI_RESULT_OK;
}
