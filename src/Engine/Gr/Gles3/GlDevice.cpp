/*
 * Creates, changes and destroys a device: its window, its EGL context and the surface it draws
 * into. Creation makes the window and the context but no surface; that comes with the first
 * GlApplyChanges that carries a device change, through RemakeSurface and GlCreateSurface. The
 * context outlives a change of surface, while buffers, vertex arrays and textures are released and
 * restored around it. Two statics tie the steps together: s_updating keeps window events raised by
 * an update from starting another, and s_current remembers which context the thread has.
 */
#include <cstring>

#include "Base/Os/Linux/Ime/Ime.h"
#include "Base/Os/OsInput.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gles3/GlLocal.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Window/Linux/Win32Window.h"
#include "Platform/Window/Wnd.h"

namespace {

// True while an update or destroy runs: the window events it raises must not start another.
bool s_updating;

// The context the back end made current last: devices share the thread, and each walk must reach its own.
GlContext* s_current;

// A fixed figure and not a measurement, since core ES 3 has no query for it; GlCreateSurface
// reports it for each mode.
constexpr uint32_t GL_VIDEO_MEMORY = 0x4000000;
// The token comes from the extension and core gl3.h lacks it, so the query is valid only once
// ReadExtensions has found the extension's name.
constexpr GLenum GL_MAX_TEXTURE_MAX_ANISOTROPY = 0x84FF;

// Without a display server there are no windows to draw into: a pbuffer of the window's size stands in.
bool Headless() {
    return WndIsHeadless();
}

void ReadExtensions(GlContext* context) {
    // Both defaults are set first, so that a context without the extensions ends with 1.0 and
    // false and keeps nothing from an earlier read.
    context->maxAnisotropy = 1.0f;
    context->packReverseRows = false;
    GLint count = 0;
    g_gl.glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const char* name = (const char*)g_gl.glGetStringi(GL_EXTENSIONS, (GLuint)i);
        if (!name) continue;
        if (!strcmp(name, "GL_EXT_texture_filter_anisotropic"))
            g_gl.glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &context->maxAnisotropy);
        else if (!strcmp(name, "GL_ANGLE_pack_reverse_row_order"))
            context->packReverseRows = true;
    }
}

void QuerySurfaceSize(GlContext* context) {
    EGLint width = 0, height = 0;
    // Without a surface the size becomes 0 by 0.
    if (context->devSurface) {
        g_gl.eglQuerySurface(GlGetDisplay(), context->devSurface, EGL_WIDTH, &width);
        g_gl.eglQuerySurface(GlGetDisplay(), context->devSurface, EGL_HEIGHT, &height);
    }
    context->surfaceWidth = (uint32_t)width;
    context->surfaceHeight = (uint32_t)height;
}

// The window's surface anew and its size; the window shown.
void RemakeSurface(GlContext* context, uint32_t flags) {
    GrWindow* window = context->devWindow;
    // The order matters: the mode and style decide the window rectangle, the window is moved to
    // it, and the surface is then made at that size. Showing the window comes last.
    window->SetMode(context->devMode, DdiDeviceMetric(context, GR_METRIC_WINDOW_STYLE, 0),
                    IGles3::Table()->callbacks.GrDdiGetDeviceOption(context->deviceIndex));
    DdiDeviceComputeWindowRect(context, (flags & DDI_CHANGE_PLACE_AT_CORNER) != 0);
    DdiDeviceMoveWindow(context);
    GlCreateSurface(context);
    QuerySurfaceSize(context);
    window->Show();
}

void ReleaseObjects(GlContext* context) {
    DdiBufferDestroyAll(context);
    GlBufferDestroyArrays(context);
    DdiTexReleaseAll(context, false);
}

void DestroyEgl(GlContext* context) {
    EGLDisplay display = GlGetDisplay();
    // EGL puts off destroying a context or surface that is still current, so both are let go
    // first. The handles are tested one by one because a failed creation also comes here with
    // neither of them made.
    g_gl.eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    s_current = nullptr;
    if (context->devContext) g_gl.eglDestroyContext(display, context->devContext);
    if (context->devSurface) g_gl.eglDestroySurface(display, context->devSurface);
    context->devContext = EGL_NO_CONTEXT;
    context->devSurface = EGL_NO_SURFACE;
}

// The first configuration with exactly 8 bits a colour channel: EGL lists deeper colour first, and every read-back
// of a deeper surface converts its pixels.
bool ChooseConfig(EGLDisplay display, const EGLint* attributes, EGLConfig* config) {
    const EGLint channels[] = {EGL_RED_SIZE, EGL_GREEN_SIZE, EGL_BLUE_SIZE};
    EGLConfig configs[64];
    EGLint found = 0;
    // EGL takes the colour sizes asked for as minimums, so a 10-bit configuration also matches a
    // request for 8; the loop below turns it down because 10 is not 8. At most 64 configurations
    // are looked at.
    if (!g_gl.eglChooseConfig(display, attributes, configs, 64, &found)) return false;
    for (EGLint i = 0; i < found; ++i) {
        bool exact = true;
        for (EGLint channel : channels) {
            EGLint bits = 0;
            exact = exact && g_gl.eglGetConfigAttrib(display, configs[i], channel, &bits) && bits == 8;
        }
        if (exact) {
            *config = configs[i];
            return true;
        }
    }
    return false;
}

} // namespace

bool GlHasDevice(const DdiDevice* device) {
    // The context decides, not the surface: a device counts as present from its creation, before
    // it can draw.
    return static_cast<const GlContext*>(device)->devContext != EGL_NO_CONTEXT;
}

unsigned GlStatus(const DdiDevice* device) {
    return device->devLost ? DDI_RESULT_LOST : DDI_RESULT_OK;
}

// The driver is always current; its name is the GL vendor string.
unsigned GlGetDriverStatus(DdiDevice* device, const DdiCmdDriverStatus& cmd) {
    GlContext* context = IGles3::Of(device);
    // glGetString needs a current context, and a device without a surface cannot have been made
    // current.
    if (!context->devSurface) return DDI_RESULT_FAILED;
    if (cmd.status) *cmd.status = 1;
    if (cmd.nameChars && cmd.name) {
        const char* vendor = (const char*)g_gl.glGetString(GL_VENDOR);
        unsigned i = 0;
        // Keeps one place for the terminator: nameChars of 8 takes at most 7 characters. A null
        // vendor gives an empty name. The cast through uint8_t stops bytes above 127 from being
        // sign-extended.
        for (; vendor && vendor[i] && i + 1 < cmd.nameChars; ++i)
            cmd.name[i] = (char16_t)(uint8_t)vendor[i];
        cmd.name[i] = 0;
    }
    return DDI_RESULT_OK;
}

unsigned GlDeviceCreate(DdiDevice* device, const DdiCmdCreateDevice& cmd) {
    GlContext* context = IGles3::Of(device);
    context->devMode = GR_MODE_HIDDEN;
    // The reference is held even by a failed creation: the core destroys every device it tried to make.
    if (!GlBindAcquire()) return DDI_RESULT_NO_API;
    if (cmd.adapter != 0) return DDI_RESULT_NO_DEVICE;
    context->caps = GL_DEVICE_CAPS;
    GrWindow* window =
        Win32WindowCreate(IGles3::Table()->callbacks.GrDdiGetTitle(context->deviceIndex), 0, GlWindowEvent, context);
    // Leaving here or above still leaves the reference held; GlDeviceDestroy gives it back.
    if (!window) return DDI_RESULT_NO_DEVICE;
    context->devWindow = window;
    DdiDeviceInit(context);
    context->skinningGroups = GL_SKINNING_GROUPS;
    context->maxAnisotropy = 1.0f;

    EGLDisplay display = GlGetDisplay();
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_ES3_BIT,
                                 EGL_SURFACE_TYPE,
                                 Headless() ? EGL_PBUFFER_BIT : EGL_WINDOW_BIT,
                                 EGL_COLOR_BUFFER_TYPE,
                                 EGL_RGB_BUFFER,
                                 EGL_RED_SIZE,
                                 8,
                                 EGL_GREEN_SIZE,
                                 8,
                                 EGL_BLUE_SIZE,
                                 8,
                                 EGL_DEPTH_SIZE,
                                 24,
                                 EGL_STENCIL_SIZE,
                                 8,
                                 EGL_NONE};
    if (ChooseConfig(display, attributes, &context->config)) {
        const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
        context->devContext = g_gl.eglCreateContext(display, context->config, EGL_NO_CONTEXT, contextAttributes);
    }
    // Covers a missing configuration as well as a failed eglCreateContext. In the first case the
    // EGL calls themselves succeeded, so the log shows 0x3000, EGL_SUCCESS.
    if (!context->devContext) {
        LogMsgA(LOG_TYPE_ERROR, "EGL context creation failed: 0x%04x", (unsigned)g_gl.eglGetError());
        DestroyEgl(context);
        context->devWindow->Destroy();
        return DDI_RESULT_NO_DEVICE;
    }
    return DDI_RESULT_OK;
}

void GlDeviceDestroy(DdiDevice* device) {
    GlContext* context = IGles3::Of(device);
    ASSERT(!s_updating);
    // Closing the window raises events, and GlWindowEvent must not remake a surface for a device
    // on its way out.
    s_updating = true;
    // A device whose creation found no EGL has nothing of it to give back.
    if (GlGetDisplay() != EGL_NO_DISPLAY) {
        // The deletes below act on the current context, so this device's own has to be current, or
        // another device would lose its objects.
        GlMakeCurrent(context);
        DdiShaderDestroyAll(context);
        DdiBufferDestroyAll(context);
        GlBufferDestroyArrays(context);
        DdiTexReleaseAll(context, true);
        GlTexDestroyShared(context);
        if (context->framebuffer) g_gl.glDeleteFramebuffers(1, &context->framebuffer);
        context->framebuffer = context->framebufferBound = 0;
        DestroyEgl(context);
    }
    // The window goes after its EGL surface, which is built on it.
    DdiDeviceCloseWindow(context);
    s_updating = false;
    GlBindRelease();
}

// Replaces the surface and brings the device's state back on it. Objects are released while the
// context is still bound, the old surface is destroyed, the new one is made current, and then
// extensions, draw state, shaders and textures are set up again. On false no context is current
// and nothing has been restored.
bool GlCreateSurface(GlContext* context) {
    ReleaseObjects(context);
    ImeSetUiLess(context->devMode == GR_MODE_FULLSCREEN);
    EGLDisplay display = GlGetDisplay();
    // The old surface must really be gone before the next is made, as EGL allows one window
    // surface per window; while current it would only be marked for destruction.
    g_gl.eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    s_current = nullptr;
    if (context->devSurface) g_gl.eglDestroySurface(display, context->devSurface);
    if (Headless()) {
        const GrWindowRect& r = context->windowRect;
        // Each side is at least 1, so an empty rectangle still gives a 1 by 1 pbuffer.
        const EGLint size[] = {EGL_WIDTH, r.right - r.left > 1 ? r.right - r.left : 1, EGL_HEIGHT,
                               r.bottom - r.top > 1 ? r.bottom - r.top : 1, EGL_NONE};
        context->devSurface = g_gl.eglCreatePbufferSurface(display, context->config, size);
    } else {
        context->devSurface = g_gl.eglCreateWindowSurface(
            display, context->config, (EGLNativeWindowType)context->devWindow->GetHandle(), nullptr);
    }
    if (!context->devSurface) {
        LogMsgA(LOG_TYPE_ERROR, "eglCreateWindowSurface failed: 0x%04x", (unsigned)g_gl.eglGetError());
        return false;
    }
    if (!g_gl.eglMakeCurrent(display, context->devSurface, context->devSurface, context->devContext)) {
        LogMsgA(LOG_TYPE_ERROR, "eglMakeCurrent failed: 0x%04x", (unsigned)g_gl.eglGetError());
        return false;
    }
    s_current = context;
    g_gl.glGetError();
    // Vertical sync as asked; whether the swap then waits for the display is seen from the next frames' swaps.
    context->swapProbe = {};
    uint32_t vsync;
    // vsync is set only when the callback returns true, so it is not read outside this block.
    if (IGles3::Table()->callbacks.GrDdiGetMetric(context->deviceIndex, GR_METRIC_VSYNC, &vsync)) {
        // The interval applies to the surface current on the thread, so it is set anew for each
        // surface and after eglMakeCurrent.
        g_gl.eglSwapInterval(display, vsync ? 1 : 0);
        if (vsync) {
            context->swapProbe.active = true;
            DdiDeviceReportMetric(context, GR_METRIC_DESKTOP_REFRESH, GL_ASSUMED_REFRESH, 0);
        }
    }
    ReadExtensions(context);
    for (unsigned mode = 0; mode < GR_MODES; ++mode)
        DdiReportMetric(IGles3::Table()->callbacks, context->deviceIndex, mode, GR_METRIC_VIDEO_MEMORY, GL_VIDEO_MEMORY,
                        0);
    GlDrawResetState(context);
    GlShaderRestore(context);
    DdiTexRestoreAll(context);
    DdiDeviceReportMetric(context, GR_METRIC_CAPS, GL_DEVICE_CAPS, 0);
    return true;
}

void GlMakeCurrent(GlContext* context) {
    // A device that lacks a context or a surface is passed over quietly, which lets GlDdi call
    // this for one that is half made. After a failed switch s_current keeps its value, so the next
    // call tries again.
    if (context == s_current || !context->devContext || !context->devSurface) return;
    if (g_gl.eglMakeCurrent(GlGetDisplay(), context->devSurface, context->devSurface, context->devContext))
        s_current = context;
    else
        LogMsgA(LOG_TYPE_ERROR, "eglMakeCurrent failed: 0x%04x", (unsigned)g_gl.eglGetError());
}

unsigned GlDeviceReset(DdiDevice* device) {
    GlContext* context = IGles3::Of(device);
    ASSERT(context->devSurface);
    // A lost device is left as it is; GlStatus goes on reporting the loss.
    if (context->devLost) return DDI_RESULT_OK;
    GlCreateSurface(context);
    QuerySurfaceSize(context);
    return DDI_RESULT_OK;
}

unsigned GlApplyChanges(DdiDevice* device, uint32_t flags) {
    GlContext* context = IGles3::Of(device);
    ASSERT(GlGetDisplay());
    if (!context->devWindow) return DDI_RESULT_OK;
    // Takes in changes that a window event put off while an update was running; clearing them next
    // keeps them from being applied twice.
    flags |= context->pendingFlags;
    context->pendingFlags = 0;
    ASSERT(!s_updating);
    s_updating = true;
    DdiDeviceTakeMode(context, (flags & DDI_CHANGE_TITLE) != 0);

    // A minimised window gets no new surface, though a rectangle change in the same flags is then
    // still handled by the branch below.
    if ((flags & DDI_CHANGE_DEVICE) && !context->devWindow->IsMinimized()) {
        RemakeSurface(context, flags);
    } else if (flags & DDI_CHANGE_WINDOW_RECT) {
        DdiDeviceComputeWindowRect(context, (flags & DDI_CHANGE_PLACE_AT_CORNER) != 0);
        DdiDeviceMoveWindow(context);
    }

    if (!context->devLost) {
        if (flags & DDI_CHANGE_CLIP_PLANES) GlApplyClipPlanes(context);
        if ((flags & DDI_CHANGE_CURSOR) && context->devWindow) DdiDeviceApplyCursor(context);
        // The viewport is a GL call and needs a surface behind it.
        if ((flags & DDI_CHANGE_VIEWPORT) && context->devSurface) GlApplyViewport(context);
    }
    if (DdiDeviceTakeSettings(context, flags, true)) GlShaderRestore(context);
    s_updating = false;
    return DDI_RESULT_OK;
}

void GlWindowEvent(const GrWindowEvent* event, void* param) {
    GlContext* context = (GlContext*)param;
    if (DdiDeviceWindowEvent(context, event, s_updating)) return;
    switch (event->code) {
    // The event carries the window itself, so devWindow can be set from here as well as from
    // GlDeviceCreate.
    case GR_WINDOW_EVENT_CREATED: context->devWindow = (GrWindow*)event->a; return;
    case GR_WINDOW_EVENT_DISPLAY_CHANGED:
        if (context->devMode != GR_MODE_WINDOWED) return;
        if (s_updating) {
            // An update is already under way; the flag waits for the next GlApplyChanges.
            context->pendingFlags |= DDI_CHANGE_DISPLAY;
        } else {
            s_updating = true;
            RemakeSurface(context, DDI_CHANGE_DISPLAY | context->pendingFlags);
            context->pendingFlags = 0;
            s_updating = false;
        }
        return;
    default: return;
    }
}
