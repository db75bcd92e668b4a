/*
 * Loads EGL and GLES at run time, fills the entry points in g_gl and shares one EGL display among
 * its users by reference count. The first request for the display initialises it. The last release
 * forgets the display but keeps the libraries loaded, so a later acquire sets it up again.
 */
#include "Engine/Gr/Gles3/GlBind.h"

#include <EGL/eglext.h>

#include "Base/Os/OsLibrary.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Platform/Window/Wnd.h"

namespace {

struct Bind {
    void* egl;
    void* gles;
    EGLDisplay display;
    unsigned m_refCount;
};

Bind s_bind;
#ifdef VANDREL_TEST_HOOKS
bool s_missingForTest;
#endif

bool LoadProcs() {
    bool all = true;
// The &= does not short-circuit, so the remaining entry points are still looked up after one is
// missing.
#define GL_PROC_LOAD(type, name) all &= (g_gl.name = (type)GlGetProc(#name)) != nullptr;
    GL_PROCS(GL_PROC_LOAD)
#undef GL_PROC_LOAD
    return all;
}

// Without a display server the display is Mesa's surfaceless one; with one, EGL's default display.
bool GlBindInit() {
    // Handles are kept between attempts; a retry loads only what is still missing.
    if (!s_bind.egl) s_bind.egl = OsLibraryLoad("libEGL.so.1", 0);
    if (!s_bind.gles) s_bind.gles = OsLibraryLoad("libGLESv2.so.2", 0);
    auto bindApi = (PFNEGLBINDAPIPROC)GlGetProc("eglBindAPI");
    auto getDisplay = (PFNEGLGETDISPLAYPROC)GlGetProc("eglGetDisplay");
    auto getPlatformDisplay = (PFNEGLGETPLATFORMDISPLAYPROC)GlGetProc("eglGetPlatformDisplay");
    auto initialize = (PFNEGLINITIALIZEPROC)GlGetProc("eglInitialize");
    auto getError = (PFNEGLGETERRORPROC)GlGetProc("eglGetError");
    // A library or entry point that is not there is what the platform reports as an exception.
    bool missing = false;
#ifdef VANDREL_TEST_HOOKS
    missing = s_missingForTest;
#endif
    if (missing || !s_bind.egl || !s_bind.gles || !bindApi || !getDisplay || !getPlatformDisplay || !initialize ||
        !getError || !LoadProcs()) {
        LogMsgA(LOG_TYPE_ERROR, "ANGLE initialization exception caught");
        return false;
    }
    if (!bindApi(EGL_OPENGL_ES_API)) return false;
    EGLDisplay display = WndIsHeadless()
                             ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                             : getDisplay(EGL_DEFAULT_DISPLAY);
    if (!initialize(display, nullptr, nullptr)) {
        LogMsgA(LOG_TYPE_ERROR, "eglInitialize failed: 0x%04x", (unsigned)getError());
        return false;
    }
    // Stored after everything has succeeded, so a failed attempt leaves no display and the next
    // GlGetDisplay tries again.
    s_bind.display = display;
    return true;
}

} // namespace

GlProcs g_gl;

bool GlBindAcquire() {
    // The count rises even when false is returned, so a failed acquire needs its release too.
    ++s_bind.m_refCount;
    return GlGetDisplay() != EGL_NO_DISPLAY;
}

void GlBindRelease() {
    if (!s_bind.m_refCount) FATAL("m_refCount");
    if (!--s_bind.m_refCount) s_bind.display = EGL_NO_DISPLAY;
}

EGLDisplay GlGetDisplay() {
    if (s_bind.display == EGL_NO_DISPLAY) GlBindInit();
    return s_bind.display;
}

// Tries the exports of both libraries first, then eglGetProcAddress, which can also supply
// functions that neither library exports.
void* GlGetProc(const char* name) {
    void* proc = OsLibraryGetProc(s_bind.egl, name);
    if (!proc) proc = OsLibraryGetProc(s_bind.gles, name);
    if (!proc && s_bind.egl) {
        auto getProcAddress = (PFNEGLGETPROCADDRESSPROC)OsLibraryGetProc(s_bind.egl, "eglGetProcAddress");
        if (getProcAddress) proc = (void*)getProcAddress(name);
    }
    return proc;
}

// Tests nothing itself: each call reports an error, so the caller must have compared the result
// first.
void GlCheckError(unsigned error, const char* file, int line) {
    char text[64];
    StrPrintfA(text, sizeof text, "result != GL_NO_ERROR, result = 0x%04x", error);
    ErrorAssert(text, file, line);
}

#ifdef VANDREL_TEST_HOOKS
void GlBindSetMissingForTest(bool missing) {
    s_missingForTest = missing;
    // With no users left, dropping the display makes the next request run the initialisation again
    // and see the new setting.
    if (!s_bind.m_refCount) s_bind.display = EGL_NO_DISPLAY;
}
#endif
