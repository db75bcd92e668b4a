/*
 * Owns the life of a Direct3D 9 device and its window: creation, reset, mode switches and
 * destruction. Dx9DeviceCreate makes only the window, and the device itself first appears when
 * Dx9DeviceUpdate runs with a device change and calls CreateOrReset. Window events come in through
 * Dx9WindowEvent and may start an update of their own, so s_updating guards against one starting
 * inside another, and a display change that arrives meanwhile waits in pendingFlags. A failed
 * create or reset sets devLost, which Dx9Status reports to the caller.
 */
#include <new>

#include "Base/Os/Linux/Ime/Ime.h"
#include "Base/Os/OsInput.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Window/Linux/Win32Window.h"

namespace {

// True while an update, reset or destroy runs: the window events it raises must not start another.
bool s_updating;
// Not tied to a context, so only the first device created in the process is described.
bool s_deviceInfoDone; // the crash report's device section, once per process

// The 24- and 32-bit display formats.
bool IsDeep(D3DFORMAT format) {
    return Dx9FormatBitsPerPixel(format) > 16;
}

// Caches the desktop mode, whose format CreateOrReset uses for a windowed back buffer, and passes
// its size to the window and its refresh rate to the metrics.
void RefreshDisplayMode(Dx9Context* context) {
    IDirect3D9* d3d = Dx9GetDirect3D();
    ASSERT(d3d);
    HRESULT result = d3d->GetAdapterDisplayMode(context->adapter.ordinal, &context->desktopMode);
    // A lost device is an expected state here, so a plausible 32-bit mode stands in and later code
    // still has a usable format and size. Its refresh rate of 0 means unknown.
    if (result == D3DERR_DEVICELOST)
        context->desktopMode = {1024, 768, 0, D3DFMT_X8R8G8B8};
    else
        DX9_CHECK(result);
    if (context->devWindow)
        context->devWindow->SetFullScreenSize(context->desktopMode.Width, context->desktopMode.Height);
    DdiDeviceReportMetric(context, GR_METRIC_DESKTOP_REFRESH, context->desktopMode.RefreshRate, 0);
}

// Default-pool objects go before a reset; with destroy, everything the device made.
void ReleaseResources(Dx9Context* context, bool destroy) {
    // Direct3D 9 refuses a Reset while default-pool resources are still alive. Shaders survive a
    // Reset, so they go only when the device itself does.
    Dx9VertexDeclCacheFree(context);
    DdiBufferDestroyAll(context);
    if (destroy) DdiShaderDestroyAll(context);
    DdiTexReleaseAll(context, destroy);
    if (context->scratchDepth) context->scratchDepth->Release();
    context->scratchDepth = nullptr;
    // The size is cleared with the surface so that no stale dimensions describe a surface that is
    // gone.
    context->scratchWidth = context->scratchHeight = 0;
}

void AddDeviceInfo(Dx9Context* context) {
    if (s_deviceInfoDone) return;
    s_deviceInfoDone = true;
    D3DADAPTER_IDENTIFIER9 identifier;
    DX9_CHECK(Dx9GetDirect3D()->GetAdapterIdentifier(context->adapter.ordinal, 0, &identifier));
    uint64_t v = identifier.DriverVersion;
    char text[1024];
    // The last two version parts are padded to four digits, so driver 6.14.10.5672 reads
    // 6.14.0010.5672. The shift by 20 turns bytes into megabytes, 268435456 into 256.
    StrPrintfA(text, sizeof text,
               "VendorId    = 0x%04x\r\nDeviceId    = 0x%04x\r\nVersion     = %u.%u.%04u.%04u\r\nDescription = "
               "%s\r\nCompat      = 0x%08x\r\nVidMem      = %u MB\r\n",
               identifier.VendorId, identifier.DeviceId, (unsigned)(v >> 48), (unsigned)(v >> 32 & 0xFFFF),
               (unsigned)(v >> 16 & 0xFFFF), (unsigned)(v & 0xFFFF), identifier.Description,
               context->adapter.compatFlags, context->adapter.videoMemory >> 20);
    ErrorReportAddText("DirectX Device Info", text);
}

// An exception from the driver counts as a plain failure.
HRESULT CreateDevice(Dx9Context* context, uint32_t behaviour, D3DPRESENT_PARAMETERS* params) {
    // On success it also publishes the adapter's figures and adds the crash report section. It may
    // be called several times in a row with different behaviour flags until one attempt succeeds.
    IDirect3D9* d3d = Dx9GetDirect3D();
    ASSERT(d3d);
    HRESULT result;
    try {
        result = d3d->CreateDevice(context->adapter.ordinal, (D3DDEVTYPE)context->adapter.deviceType,
                                   context->devWindow->GetHandle(), behaviour, params, &context->device);
    } catch (const D3d9Exception&) {
        result = E_FAIL;
    }
    if (FAILED(result)) {
        // Device must be null after a failure, because CreateOrReset takes a non-null pointer to
        // mean that there is a device to reset.
        context->device = nullptr;
        return result;
    }
    const GrDdiCallbacks& gr = IDx9::Table()->callbacks;
    // These figures belong to the adapter and not to a mode, so they are set for each mode and
    // stay right after a mode switch.
    for (unsigned mode = 0; mode < GR_MODES; ++mode) {
        gr.GrDdiSetModeMetric(context->deviceIndex, mode, GR_METRIC_VIDEO_MEMORY, context->adapter.videoMemory, 0);
        gr.GrDdiSetModeMetric(context->deviceIndex, mode, GR_METRIC_QUALITY_1, context->adapter.quality[0], 0);
        gr.GrDdiSetModeMetric(context->deviceIndex, mode, GR_METRIC_QUALITY_2, context->adapter.quality[1], 0);
        gr.GrDdiSetModeMetric(context->deviceIndex, mode, GR_METRIC_DEVICE_ID, context->adapter.deviceId, 0);
        gr.GrDdiSetModeMetric(context->deviceIndex, mode, GR_METRIC_VENDOR_ID, context->adapter.vendorId, 0);
    }
    AddDeviceInfo(context);
    return result;
}

// Resets the device if there is one and creates it otherwise. The window rectangle, mode and
// desktop mode must be up to date, since the presentation parameters come from them. It returns
// false with devLost set when no depth format works.
bool CreateOrReset(Dx9Context* context) {
    ReleaseResources(context, false);
    ASSERT(Dx9GetDirect3D());
    const Dx9Adapter& adapter = context->adapter;
    bool fullScreen = context->devMode == GR_MODE_FULLSCREEN;

    D3DPRESENT_PARAMETERS params = {};
    params.BackBufferFormat = context->desktopMode.Format;
    if (fullScreen) {
        // A missing setting follows the desktop depth. Only two formats are offered, so a request
        // for 24 bits becomes 32 and anything up to 16 becomes 16, and the value really used is
        // reported back.
        uint32_t bits = DdiDeviceMetric(context, GR_METRIC_COLOR_BITS, IsDeep(context->desktopMode.Format) ? 32 : 16);
        params.BackBufferFormat = bits > 16 ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
        DdiDeviceReportMetric(context, GR_METRIC_COLOR_BITS, bits > 16 ? 32 : 16, 0);
        // A rate of 0 asks Direct3D for its default, which SwitchToFullScreen relies on for its
        // second attempt.
        params.FullScreen_RefreshRateInHz = DdiDeviceMetric(context, GR_METRIC_REFRESH_RATE, 0);
    }
    // Without a setting the interval stays 0, the Direct3D default.
    uint32_t vsync;
    if (IDx9::Table()->callbacks.GrDdiGetMetric(context->deviceIndex, GR_METRIC_VSYNC, &vsync))
        params.PresentationInterval = vsync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    if (!(adapter.compatFlags & COMPAT_NO_MULTISAMPLE)) {
        uint32_t level = DdiDeviceMetric(context, GR_METRIC_MULTISAMPLE, 0);
        // Level 0 or a level above 4 leaves multisampling off. Level 3 means four samples, or
        // entry 3 of the adapter's quality table when the non-maskable type is used.
        if (level >= 1 && level <= 4) {
            if (adapter.nonMaskable) {
                params.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
                params.MultiSampleQuality = adapter.qualityTable[level];
            } else {
                static const uint32_t s_samples[5] = {0, 2, 3, 4, 8};
                params.MultiSampleType = (D3DMULTISAMPLE_TYPE)s_samples[level];
            }
        }
    }
    // Dialogs over a full-screen device exist only up to Windows 5.x.
    uint32_t dialogMode = 0;
    // The low byte is the major version, so 5.1 passes and 6.0 does not.
    if ((D3d9GetVersion() & 0xFF) <= 5) dialogMode = DdiDeviceMetric(context, GR_METRIC_DIALOG_MODE, 0);
    // Direct3D can show dialogs over a full-screen device only if the back buffer was made
    // lockable, so this has to be decided before the device is created.
    if (dialogMode) params.Flags |= D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    ImeSetUiLess(fullScreen);

    const GrWindowRect& rect = context->windowRect;
    // Direct3D takes a size of 0 as a request to use the window's own client area, so an empty or
    // inverted rectangle is raised to 1 by 1.
    params.BackBufferWidth = rect.right - rect.left > 1 ? (uint32_t)(rect.right - rect.left) : 1;
    params.BackBufferHeight = rect.bottom - rect.top > 1 ? (uint32_t)(rect.bottom - rect.top) : 1;
    params.BackBufferCount = 0;
    // Multisampling is allowed only with this swap effect.
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.hDeviceWindow = context->devWindow->GetHandle();
    params.EnableAutoDepthStencil = 1;
    params.Windowed = !fullScreen;

    // In order of preference: 24-bit depth with stencil, then 16-bit depth without. Flagged
    // adapters start at the second entry when windowed and so never try the first.
    D3DFORMAT formats[2] = {D3DFMT_D24S8, D3DFMT_D16};
    unsigned first = !fullScreen && (adapter.compatFlags & COMPAT_D16_WINDOWED) ? 1 : 0;
    bool done = false;
    unsigned used = first;
    bool reset = context->device != nullptr;
    if (reset) {
        // Surfaces still held from the old swap chain would make Reset fail.
        Dx9ReleaseSurfaces(context);
        for (used = first; used < 2 && !done; ++used) {
            params.AutoDepthStencilFormat = formats[used];
            context->device->TestCooperativeLevel();
            done = !FAILED(context->device->Reset(&params));
        }
    } else {
        // Decided once for both depth formats: hardware processing needs vertex shader 1.1 support
        // and no flag against it.
        bool software =
            (adapter.compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING) || !(adapter.caps & DDI_CAPS_VS_1_1);
        uint32_t behaviour = software ? D3DCREATE_SOFTWARE_VERTEXPROCESSING : D3DCREATE_HARDWARE_VERTEXPROCESSING;
        for (used = first; used < 2 && !done; ++used) {
            params.AutoDepthStencilFormat = formats[used];
            context->softwareVertexProcessing = software;
            // A hardware adapter is tried as a pure device, then without that flag, then with
            // software vertex processing, and only after that with the next depth format. Software
            // processing with D24S8 is thus preferred to hardware processing with D16, and at most
            // six attempts are made. Other device types go straight to the software attempt.
            if (adapter.deviceType == D3DDEVTYPE_HAL) {
                done = !FAILED(CreateDevice(context, behaviour | D3DCREATE_PUREDEVICE, &params)) ||
                       !FAILED(CreateDevice(context, behaviour, &params));
            }
            if (!done) {
                // Records the fallback, as the device no longer matches what the adapter's
                // capabilities suggest.
                context->softwareVertexProcessing = 1;
                done = !FAILED(CreateDevice(context, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params));
            }
        }
    }
    // After a failed reset the old device pointer is kept, so the next call resets again; after a
    // failed creation it is null and the next call creates.
    if (!done) {
        context->devLost = 1;
        return false;
    }
    // The loop steps once more after the attempt that succeeds. Success with D24S8 leaves used at
    // 1, and this brings it back to 0, the index of the format in use.
    --used;

    context->stencil = formats[used] == D3DFMT_D24S8;
    context->devLost = 0;
    IDirect3DDevice9* device = context->device;
    if (fullScreen) DX9_CHECK(device->SetDialogBoxMode(dialogMode));
    DX9_CHECK(device->GetDisplayMode(0, &context->deviceMode));
    context->depthFormat = formats[used];
    context->multiSampleType = params.MultiSampleType;
    context->multiSampleQuality = params.MultiSampleQuality;

    // A new or reset device starts with default states, so these are set on each pass and not only
    // at creation.
    DX9_CHECK(device->SetRenderState(D3DRS_NORMALIZENORMALS, (adapter.caps & DDI_CAPS_HW_TNL) ? 1 : 0));
    // Dithering only helps a 16-bit back buffer.
    DX9_CHECK(device->SetRenderState(D3DRS_DITHERENABLE, IsDeep(params.BackBufferFormat) ? 0 : 1));
    DX9_CHECK(device->SetRenderState(D3DRS_LOCALVIEWER, 0));
    D3DMATERIAL9 material = {};
    material.Diffuse = material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    DX9_CHECK(device->SetMaterial(&material));
    // The device has forgotten its states, textures and gamma, so they are set up again before
    // anything is drawn.
    Dx9DrawResetState(context);
    Dx9ShaderResetStates(context);
    DdiTexRestoreAll(context);
    Dx9ApplyGamma(context);

    Dx9ReportCaps(context);
    if (reset) {
        // The event layer and the graphics core must send their state again.
        OsInputPostRaw(context->devWindow->GetHandle(), OS_INPUT_MSG_NOTIFY_1, 0, 0);
        IDx9::Table()->callbacks.GrDdiNotifyReset(context->deviceIndex);
    }
    return true;
}

// A full-screen mode that cannot be had is tried at the default refresh rate, else the old mode comes back.
void SwitchToFullScreen(Dx9Context* context) {
    const GrDdiCallbacks& gr = IDx9::Table()->callbacks;
    unsigned index = context->deviceIndex;
    // Remembered before the switch, so that a failure can go back to it.
    unsigned mode = context->devMode;
    gr.GrDdiSetMode(index, GR_MODE_FULLSCREEN, 0);
    if (Dx9DeviceUpdate(context, DDI_CHANGE_MODE)) return;
    uint32_t rate = 0;
    // The result tells a rate that was never set from one set to 0, and only a set one is written
    // back.
    bool hadRate = gr.GrDdiGetMetric(index, GR_METRIC_REFRESH_RATE, &rate);
    gr.GrDdiSetModeMetric(index, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, 0, 0);
    if (Dx9DeviceUpdate(context, DDI_CHANGE_MODE)) return;
    // Reached only when both attempts failed. If the default rate worked, the setting stays at 0.
    if (hadRate) gr.GrDdiSetModeMetric(index, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, rate, 0);
    gr.GrDdiSetMode(index, mode, 0);
    Dx9DeviceUpdate(context, DDI_CHANGE_MODE);
}

// There is no second attempt with another refresh rate, because CreateOrReset reads the rate only
// for full screen.
void SwitchToWindowed(Dx9Context* context) {
    unsigned mode = context->devMode;
    IDx9::Table()->callbacks.GrDdiSetMode(context->deviceIndex, GR_MODE_WINDOWED, 0);
    if (Dx9DeviceUpdate(context, DDI_CHANGE_MODE)) return;
    IDx9::Table()->callbacks.GrDdiSetMode(context->deviceIndex, mode, 0);
    Dx9DeviceUpdate(context, DDI_CHANGE_MODE);
}

} // namespace

// A lost device still counts, so a caller that needs a working one must check Dx9Status too.
bool Dx9HasDevice(const DdiDevice* device) {
    return static_cast<const Dx9Context*>(device)->device != nullptr;
}

unsigned Dx9Status(const DdiDevice* device) {
    const Dx9Context* context = static_cast<const Dx9Context*>(device);
    // A driver error takes precedence over a lost device.
    return context->driverError ? DDI_RESULT_DRIVER_ERROR : context->devLost ? DDI_RESULT_LOST : DDI_RESULT_OK;
}

// Success means that a window exists, not yet a device. The number of skinning groups is the
// vertex constant count less 53, divided by three and rounded down: 256 constants give 67 groups
// and 96 give 14.
unsigned Dx9DeviceCreate(DdiDevice* device, const DdiCmdCreateDevice& cmd) {
    Dx9Context* context = IDx9::Of(device);
    // The window starts hidden, and Dx9DeviceUpdate shows it once a device has been made.
    context->devMode = GR_MODE_HIDDEN;
    if (!Dx9BindAcquire()) return DDI_RESULT_NO_API;
    if (!Dx9AdapterCopy(cmd.adapter, &context->adapter)) return DDI_RESULT_NO_DEVICE;
    uint32_t option = (context->adapter.compatFlags & COMPAT_WINDOW_FLAG) ? GR_WINDOW_OPTION_OWN_CURSOR : 0;
    // The window's creation event already stores it in the context.
    GrWindow* window = Win32WindowCreate(IDx9::Table()->callbacks.GrDdiGetTitle(context->deviceIndex), option,
                                         Dx9WindowEvent, context);
    if (!window) return DDI_RESULT_NO_DEVICE;
    context->devWindow = window;
    DdiDeviceInit(context);
    // Without vertex shaders, or on adapters that skin badly, every group is placed on the CPU.
    if ((context->adapter.caps & DDI_CAPS_VS_1_1) && !(context->adapter.compatFlags & COMPAT_SOFTWARE_SKINNING))
        context->skinningGroups = (context->adapter.maxVsConstants - 53) / 3;
    return DDI_RESULT_OK;
}

// Everything made from the device goes before the device, and the Direct3D binding goes last. The
// flag stays set while the window closes, because closing raises events that must not start an
// update.
void Dx9DeviceDestroy(DdiDevice* device) {
    Dx9Context* context = IDx9::Of(device);
    ASSERT(!s_updating);
    s_updating = true;
    ReleaseResources(context, true);
    Dx9ReleaseSurfaces(context);
    if (context->perfHud) Dx9PerfHudDestroy(context);
    if (context->device) context->device->Release();
    context->device = nullptr;
    DdiDeviceCloseWindow(context);
    s_updating = false;
    Dx9BindRelease();
}

unsigned Dx9DeviceReset(DdiDevice* device) {
    Dx9Context* context = IDx9::Of(device);
    Dx9EndScene(context);
    // A lost device is not retried here, and flagged adapters skip the reset altogether; both
    // count as success.
    if (context->devLost || (context->adapter.compatFlags & COMPAT_NO_FORCED_RESET)) return DDI_RESULT_OK;
    ASSERT(context->device);
    ASSERT(!s_updating);
    s_updating = true;
    // A failure is not returned but shows in devLost, which Dx9Status reports.
    CreateOrReset(context);
    s_updating = false;
    return DDI_RESULT_OK;
}

unsigned Dx9ApplyChanges(DdiDevice* device, uint32_t flags) {
    Dx9Context* context = IDx9::Of(device);
    ASSERT(Dx9GetDirect3D());
    // Having no window yet is not an error here, whereas Dx9DeviceUpdate would return false.
    if (!context->devWindow) return DDI_RESULT_OK;
    return Dx9DeviceUpdate(context, flags) ? DDI_RESULT_OK : DDI_RESULT_UPDATE_FAILED;
}

// Carries out the requested changes together with any left waiting by events. It returns false if
// there is no window or the device could not be made.
bool Dx9DeviceUpdate(Dx9Context* context, uint32_t flags) {
    if (!context->devWindow) return false;
    flags |= context->pendingFlags;
    // Cleared before the work starts, so that flags raised by events during this run are kept for
    // the next one.
    context->pendingFlags = 0;
    Dx9EndScene(context);
    ASSERT(!s_updating);
    s_updating = true;
    const GrDdiCallbacks& gr = IDx9::Table()->callbacks;
    DdiDeviceTakeMode(context, false);
    // A windowed back buffer takes the desktop format, so that mode is read afresh each time.
    if (context->devMode == GR_MODE_WINDOWED || (flags & (DDI_CHANGE_MODE | DDI_CHANGE_REFRESH)))
        RefreshDisplayMode(context);
    if (flags & DDI_CHANGE_SHADERS) DdiShaderDestroyAll(context);
    if (flags & DDI_CHANGE_TITLE) context->devWindow->SetTitle(gr.GrDdiGetTitle(context->deviceIndex));
    if (flags & DDI_CHANGE_FRAME_LIMIT) {
        uint32_t fps = DdiDeviceMetric(context, GR_METRIC_FRAME_RATE_LIMIT, 0);
        // Whole milliseconds, rounded down: a limit of 60 gives 16. No limit gives 0, and so does
        // a limit above 1000.
        context->minFrameMs = fps ? 1000 / fps : 0;
    }

    GrWindow* window = context->devWindow;
    // A minimised window skips the rebuild and has only its rectangle and shader states handled
    // below.
    if ((flags & DDI_CHANGE_DEVICE) && !window->IsMinimized()) {
        // The order matters: the mode and style come before the rectangle, and the rectangle
        // before the device, which takes its back buffer size from it.
        window->SetMode(context->devMode, DdiDeviceMetric(context, GR_METRIC_WINDOW_STYLE, 0),
                        gr.GrDdiGetDeviceOption(context->deviceIndex));
        DdiDeviceComputeWindowRect(context, (flags & DDI_CHANGE_PLACE_AT_CORNER) != 0);
        bool made = CreateOrReset(context);
        // Without a device the size must read as zero and not as that of the previous back buffer.
        context->backBufferWidth = context->backBufferHeight = 0;
        if (context->device) {
            IDirect3DSurface9* back = Dx9GetBackBufferSurface(context);
            D3DSURFACE_DESC desc;
            DX9_CHECK(back->GetDesc(&desc));
            context->backBufferFormat = desc.Format;
            context->backBufferWidth = desc.Width;
            context->backBufferHeight = desc.Height;
            // The size comes from the surface itself, so the metrics show what Direct3D made and
            // not what was asked for.
            DdiDeviceReportMetric(context, GR_METRIC_WIDTH, desc.Width, 0);
            DdiDeviceReportMetric(context, GR_METRIC_HEIGHT, desc.Height, 0);
        }
        if (!made) {
            ASSERT(context->devLost);
            // This early return must clear the flag too, or the next update would fail its
            // assertion.
            s_updating = false;
            return false;
        }
        DdiDeviceMoveWindow(context);
        window->Show();
    } else {
        if (flags & DDI_CHANGE_WINDOW_RECT) {
            DdiDeviceComputeWindowRect(context, (flags & DDI_CHANGE_PLACE_AT_CORNER) != 0);
            DdiDeviceMoveWindow(context);
        }
        // The rebuild branch needs no such call, because CreateOrReset resets the shader states
        // itself.
        if ((flags & DDI_CHANGE_SHADERS) && context->device) Dx9ShaderResetStates(context);
    }

    if (!context->devLost && context->device) {
        if (flags & DDI_CHANGE_CLIP_PLANES) Dx9ApplyClipPlanes(context);
        if (flags & DDI_CHANGE_CURSOR) DdiDeviceApplyCursor(context);
        if (flags & DDI_CHANGE_GAMMA_RAMP) Dx9ApplyGamma(context);
        if (flags & DDI_CHANGE_VIEWPORT) Dx9ApplyViewport(context);
    }
    // The settings are taken even without a device, because that call stands first in the
    // condition; only the state reset depends on the device.
    if (DdiDeviceTakeSettings(context, flags, context->adapter.caps & DDI_CAPS_TRILINEAR) && context->device)
        Dx9ShaderResetStates(context);
    s_updating = false;
    return true;
}

void Dx9WindowEvent(const GrWindowEvent* event, void* param) {
    Dx9Context* context = (Dx9Context*)param;
    // The shared layer sees each event first, along with whether an update is running, and an
    // event it has handled goes no further.
    if (DdiDeviceWindowEvent(context, event, s_updating)) return;
    switch (event->code) {
    case GR_WINDOW_EVENT_CREATED:
        // This arrives while Win32WindowCreate is still running, and RefreshDisplayMode needs the
        // pointer to tell the window its full-screen size.
        context->devWindow = (GrWindow*)event->a;
        RefreshDisplayMode(context);
        return;
    case GR_WINDOW_EVENT_DISPLAY_CHANGED:
        // Outside windowed mode only the cached desktop mode is renewed. In windowed mode the
        // device follows the desktop, so an update runs at once, or is left in pendingFlags when
        // one is already under way.
        if (context->devMode != GR_MODE_WINDOWED) {
            RefreshDisplayMode(context);
        } else if (s_updating) {
            context->pendingFlags |= DDI_CHANGE_DISPLAY;
        } else {
            Dx9DeviceUpdate(context, DDI_CHANGE_DISPLAY);
        }
        return;
    case GR_WINDOW_EVENT_FULL_SCREEN: SwitchToFullScreen(context); return;
    case GR_WINDOW_EVENT_WINDOWED: SwitchToWindowed(context); return;
    case GR_WINDOW_EVENT_TAB:
    case GR_WINDOW_EVENT_SYSTEM_CHAR:
        // These keys matter only while the performance display exists.
        if (context->perfHud) Dx9PerfHudWindowEvent(context, event);
        return;
    default: return;
    }
}
