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

// Change flags of DDI_CMD_APPLY_CHANGES and of the window events.
enum : uint32_t {
    CHANGE_CLIP_PLANES = 0x2082,
    CHANGE_CURSOR = 0x2080,
    CHANGE_VIEWPORT = 0x42080,
    CHANGE_WINDOW_RECT = 0x400,
    CHANGE_SHADERS = 0x1000,
    CHANGE_TEXTURE_SETTING = 0x8000,
    CHANGE_TITLE = 0x10000,
    CHANGE_PLACE_AT_CORNER = 0x80000,
    CHANGE_TRILINEAR = 0x24000,
    CHANGE_DEVICE = 0x2b8d, // what makes the surface anew
    CHANGE_DISPLAY = 0x2005,
};

constexpr uint32_t GL_VIDEO_MEMORY = 0x4000000;
constexpr GLenum GL_MAX_TEXTURE_MAX_ANISOTROPY = 0x84FF;

// Without a display server there are no windows to draw into: a pbuffer of the window's size stands in.
bool Headless() {
    return WndIsHeadless();
}

void ComputeWindowRect(GlContext* context, uint32_t flags) {
    DdiComputeWindowRect(IGles3::Gr(), context->deviceIndex, context->devMode, context->devWindow,
                         (flags & CHANGE_PLACE_AT_CORNER) != 0, &context->windowRect, &context->monitor);
}

void MoveWindow(GlContext* context) {
    DdiMoveWindow(IGles3::Gr(), context->deviceIndex, context->devMode, context->devWindow);
}

void ReadAnisotropy(GlContext* context) {
    context->maxAnisotropy = 1.0f;
    GLint count = 0;
    g_gl.glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const char* name = (const char*)g_gl.glGetStringi(GL_EXTENSIONS, (GLuint)i);
        if (name && !strcmp(name, "GL_EXT_texture_filter_anisotropic")) {
            g_gl.glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &context->maxAnisotropy);
            break;
        }
    }
}

void QuerySurfaceSize(GlContext* context) {
    EGLint width = 0, height = 0;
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
    window->SetMode(context->devMode, GlMetric(context, GR_METRIC_WINDOW_STYLE, 0),
                    IGles3::Gr().GrDdiGetDeviceOption(context->deviceIndex));
    ComputeWindowRect(context, flags);
    MoveWindow(context);
    GlCreateSurface(context);
    QuerySurfaceSize(context);
    window->Show();
}

void ReleaseObjects(GlContext* context) {
    GlBufferDestroyAll(context);
    GlTexReleaseAll(context, false);
}

void DestroyEgl(GlContext* context) {
    EGLDisplay display = GlGetDisplay();
    g_gl.eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context->devContext) g_gl.eglDestroyContext(display, context->devContext);
    if (context->devSurface) g_gl.eglDestroySurface(display, context->devSurface);
    context->devContext = EGL_NO_CONTEXT;
    context->devSurface = EGL_NO_SURFACE;
}

} // namespace

uint32_t GlMetric(GlContext* context, unsigned metric, uint32_t fallback) {
    return DdiMetric(IGles3::Gr(), context->deviceIndex, metric, fallback);
}

void GlReportMetric(GlContext* context, unsigned metric, uint32_t value, unsigned changeFlag) {
    DdiReportMetric(IGles3::Gr(), context->deviceIndex, context->devMode, metric, value, changeFlag);
}

unsigned GlDeviceCreate(GlContext* context, const uint8_t* record) {
    context->devMode = GR_MODE_HIDDEN;
    // The reference is held even by a failed creation: the core destroys every device it tried to make.
    if (!GlBindAcquire()) return DDI_RESULT_NO_API;
    if (ReadLe32(record + DDI_CREATE_ADAPTER) != 0) return DDI_RESULT_NO_DEVICE;
    context->caps = GL_DEVICE_CAPS;
    GrWindow* window = Win32WindowCreate(IGles3::Gr().GrDdiGetTitle(context->deviceIndex), 0, GlWindowEvent, context);
    if (!window) return DDI_RESULT_NO_DEVICE;
    context->devWindow = window;
    context->viewport[0] = context->viewport[1] = 0.0f;
    context->viewport[2] = context->viewport[3] = 1.0f;
    context->frameCounter = 1;
    context->clipFrustumId = DDI_INVALID_ID;
    context->cursorTexture = DDI_INVALID_ID;
    context->devRenderTarget = DDI_INVALID_ID;
    context->devMode = GR_MODE_WINDOWED;
    context->skinningGroups = GL_SKINNING_GROUPS;
    context->shaderQuality = 3;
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
    EGLint found = 0;
    if (g_gl.eglChooseConfig(display, attributes, &context->config, 1, &found) && found == 1) {
        const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
        context->devContext = g_gl.eglCreateContext(display, context->config, EGL_NO_CONTEXT, contextAttributes);
    }
    if (!context->devContext) {
        LogMsgA(LOG_TYPE_ERROR, "EGL context creation failed: 0x%04x", (unsigned)g_gl.eglGetError());
        DestroyEgl(context);
        context->devWindow->Destroy();
        return DDI_RESULT_NO_DEVICE;
    }
    return DDI_RESULT_OK;
}

void GlDeviceDestroy(GlContext* context) {
    ASSERT(!s_updating);
    s_updating = true;
    // A device whose creation found no EGL has nothing of it to give back.
    if (GlGetDisplay() != EGL_NO_DISPLAY) {
        if (context->devContext && context->devSurface)
            g_gl.eglMakeCurrent(GlGetDisplay(), context->devSurface, context->devSurface, context->devContext);
        GlShaderDestroyAll(context);
        GlBufferDestroyAll(context);
        GlTexReleaseAll(context, true);
        if (context->framebuffer) g_gl.glDeleteFramebuffers(1, &context->framebuffer);
        context->framebuffer = context->framebufferBound = 0;
        DestroyEgl(context);
    }
    if (context->devWindow) {
        context->devWindow->Destroy();
        ASSERT(!context->devWindow);
    } else {
        ASSERT(context->devMode == GR_MODE_HIDDEN);
    }
    s_updating = false;
    GlBindRelease();
}

bool GlCreateSurface(GlContext* context) {
    ReleaseObjects(context);
    ImeSetUiLess(context->devMode == GR_MODE_FULLSCREEN);
    EGLDisplay display = GlGetDisplay();
    g_gl.eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context->devSurface) g_gl.eglDestroySurface(display, context->devSurface);
    if (Headless()) {
        const GrWindowRect& r = context->windowRect;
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
    g_gl.glGetError();
    ReadAnisotropy(context);
    for (unsigned mode = 0; mode < GR_MODES; ++mode)
        DdiReportMetric(IGles3::Gr(), context->deviceIndex, mode, GR_METRIC_VIDEO_MEMORY, GL_VIDEO_MEMORY, 0);
    GlDrawResetState(context);
    GlShaderRestore(context);
    GlTexRestoreAll(context);
    GlReportMetric(context, GR_METRIC_CAPS, GL_DEVICE_CAPS, 0);
    return true;
}

unsigned GlDeviceReset(GlContext* context) {
    ASSERT(context->devSurface);
    if (context->devLost) return DDI_RESULT_OK;
    GlCreateSurface(context);
    QuerySurfaceSize(context);
    return DDI_RESULT_OK;
}

unsigned GlApplyChanges(GlContext* context, uint32_t flags) {
    ASSERT(GlGetDisplay());
    if (!context->devWindow) return DDI_RESULT_OK;
    flags |= context->pendingFlags;
    context->pendingFlags = 0;
    ASSERT(!s_updating);
    s_updating = true;
    const GrDdiCallbacks& gr = IGles3::Gr();
    unsigned mode;
    if (gr.GrDdiGetMode(context->deviceIndex, &mode)) context->devMode = mode;
    gr.GrDdiSetMode(context->deviceIndex, context->devMode, 0);
    if (flags & CHANGE_TITLE) context->devWindow->SetTitle(gr.GrDdiGetTitle(context->deviceIndex));

    if ((flags & CHANGE_DEVICE) && !context->devWindow->IsMinimized()) {
        RemakeSurface(context, flags);
    } else if (flags & CHANGE_WINDOW_RECT) {
        ComputeWindowRect(context, flags);
        MoveWindow(context);
    }

    if (!context->devLost) {
        if (flags & CHANGE_CLIP_PLANES) GlApplyClipPlanes(context);
        if ((flags & CHANGE_CURSOR) && context->devWindow) GlApplyCursor(context);
        if ((flags & CHANGE_VIEWPORT) && context->devSurface) GlApplyViewport(context);
    }
    if (flags & CHANGE_TRILINEAR) {
        context->trilinear = GlMetric(context, GR_METRIC_TRILINEAR, 0) != 0;
        GlShaderDestroyAll(context);
        GlShaderRestore(context);
    }
    if (flags & CHANGE_SHADERS) context->shaderQuality = GlMetric(context, GR_METRIC_SHADER_QUALITY, 3);
    if (flags & CHANGE_TEXTURE_SETTING) GlTexSetLodSetting(context, GlMetric(context, GR_METRIC_TEXTURE_SETTING, 0));
    s_updating = false;
    return DDI_RESULT_OK;
}

void GlWindowEvent(const GrWindowEvent* event, void* param) {
    GlContext* context = (GlContext*)param;
    if (DdiWindowPlaceEvent(IGles3::Gr(), context->deviceIndex, event, s_updating, &context->devWindow,
                            &context->devMode, &context->monitor))
        return;
    switch (event->code) {
    case GR_WINDOW_EVENT_CREATED: context->devWindow = (GrWindow*)event->a; return;
    case GR_WINDOW_EVENT_DISPLAY_CHANGED:
        if (context->devMode != GR_MODE_WINDOWED) return;
        if (s_updating) {
            context->pendingFlags |= CHANGE_DISPLAY;
        } else {
            s_updating = true;
            RemakeSurface(context, CHANGE_DISPLAY | context->pendingFlags);
            context->pendingFlags = 0;
            s_updating = false;
        }
        return;
    default: return;
    }
}
