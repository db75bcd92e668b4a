/*
 * Describes the machine line by line in the log, reusing one text buffer that is printed before
 * the next call overwrites it. The GL part looks up its EGL and GL functions at run time, makes an
 * OpenGL ES 2 context current just long enough to copy two strings, and then undoes its steps in
 * reverse order. A failure there costs only the GL lines; the lines before it are already in the
 * log.
 */
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include "Base/Os/OsLibrary.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Str.h"
#include "Net/DiagLib/DiagLocal.h"

using namespace IDiag;

namespace {

constexpr unsigned TEXT_BYTES = 256;

// What an OpenGL ES context on the default device reports, without a window. The library is looked for only
// here, so that a machine without it still gets the rest of the description; once loaded it stays, as the
// driver's own allocations stay with it.
bool ReadGlRenderer(char* renderer, char* version, unsigned bytes) {
    void* egl = OsLibraryLoad("libEGL.so.1", OS_LIBRARY_KEEP);
    if (!egl) return false;
    auto getProc = (PFNEGLGETPROCADDRESSPROC)OsLibraryGetProc(egl, "eglGetProcAddress");
    bool found = false;
    if (getProc) {
        auto getPlatformDisplay = (PFNEGLGETPLATFORMDISPLAYEXTPROC)getProc("eglGetPlatformDisplayEXT");
        auto initialize = (PFNEGLINITIALIZEPROC)getProc("eglInitialize");
        auto bindApi = (PFNEGLBINDAPIPROC)getProc("eglBindAPI");
        auto createContext = (PFNEGLCREATECONTEXTPROC)getProc("eglCreateContext");
        auto makeCurrent = (PFNEGLMAKECURRENTPROC)getProc("eglMakeCurrent");
        auto destroyContext = (PFNEGLDESTROYCONTEXTPROC)getProc("eglDestroyContext");
        auto terminate = (PFNEGLTERMINATEPROC)getProc("eglTerminate");
        auto getString = (PFNGLGETSTRINGPROC)getProc("glGetString");
        EGLDisplay display = EGL_NO_DISPLAY;
        // One missing entry point leaves the display at EGL_NO_DISPLAY, which skips everything
        // down to the release of the library.
        if (getPlatformDisplay && initialize && bindApi && createContext && makeCurrent && destroyContext &&
            terminate && getString)
            display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display != EGL_NO_DISPLAY && initialize(display, nullptr, nullptr)) {
            const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
            bindApi(EGL_OPENGL_ES_API);
            // The context names no config, as nothing is drawn. A driver that cannot do this
            // returns EGL_NO_CONTEXT, and the result stays false.
            EGLContext context = createContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
            if (context != EGL_NO_CONTEXT && makeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
                const char* name = (const char*)getString(GL_RENDERER);
                const char* text = (const char*)getString(GL_VERSION);
                // Only the renderer name decides the result; a missing version is stored as an
                // empty text.
                found = name != nullptr;
                // The strings belong to the driver, so they are copied while the context is still
                // current.
                StrCopyA(renderer, name ? name : "", bytes);
                StrCopyA(version, text ? text : "", bytes);
                // EGL puts off destroying a context that is still current, so it is unbound first.
                makeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            }
            // Also reached when makeCurrent failed, as the context exists all the same.
            if (context != EGL_NO_CONTEXT) destroyContext(display, context);
            terminate(display);
        }
    }
    OsLibraryFree(egl);
    return found;
}

} // namespace

void IDiag::ReportSystem(CLog* log) {
    char text[TEXT_BYTES];
    OsGetOsName(text, sizeof text);
    log->Printf("Operating system: %s\n", text);
    OsGetKernelRelease(text, sizeof text);
    log->Printf("Kernel: %s\n", text);
    OsSystemInfo info;
    OsGetSystemInfoNoClock(&info);
    OsGetCpuBrand(text, sizeof text);
    log->Printf("Processor: %s (%u logical processors)\n", text, info.processors);
    log->Printf("Memory: %u MB\n", info.memoryMb);
    char version[TEXT_BYTES];
    // On false the buffers may be untouched: text then still holds the processor name and version
    // nothing at all, so neither is printed.
    if (ReadGlRenderer(text, version, sizeof text))
        log->Printf("GL renderer: %s\nGL version: %s\n", text, version);
    else
        log->Printf("GL renderer: none found\n");
}
