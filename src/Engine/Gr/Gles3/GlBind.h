// The OpenGL ES 3 back end's hold on EGL: the libraries, their entry points and the display, shared by every
// device. A device holds one reference from its creation to its destruction; the display is made by the first
// use and forgotten with the last reference, without terminating EGL. Interactive thread only.
#pragma once
#include <EGL/egl.h>
// Must stand before gl3.h is included, because that header declares the GL functions as ordinary
// prototypes unless this is 0. With 0 it still gives the types, the constants and the PFN pointer
// types that GL_PROCS names, but a bare glClear() does not compile, so a GL call has to go through
// g_gl. A source that includes gl3.h ahead of this header gets the prototypes after all, since the
// include guard makes the second include empty. The setting covers GL alone: egl.h is read above
// it and has a switch of its own.
#define GL_GLES_PROTOTYPES 0
#include <GLES3/gl3.h>

// Every entry point the back end calls; all must be there, or EGL counts as missing.
#define GL_PROCS(X)                                                                                                    \
    X(PFNEGLCHOOSECONFIGPROC, eglChooseConfig)                                                                         \
    X(PFNEGLCREATECONTEXTPROC, eglCreateContext)                                                                       \
    X(PFNEGLCREATEPBUFFERSURFACEPROC, eglCreatePbufferSurface)                                                         \
    X(PFNEGLCREATEWINDOWSURFACEPROC, eglCreateWindowSurface)                                                           \
    X(PFNEGLDESTROYCONTEXTPROC, eglDestroyContext)                                                                     \
    X(PFNEGLDESTROYSURFACEPROC, eglDestroySurface)                                                                     \
    X(PFNEGLGETCONFIGATTRIBPROC, eglGetConfigAttrib)                                                                   \
    X(PFNEGLGETERRORPROC, eglGetError)                                                                                 \
    X(PFNEGLMAKECURRENTPROC, eglMakeCurrent)                                                                           \
    X(PFNEGLQUERYSURFACEPROC, eglQuerySurface)                                                                         \
    X(PFNEGLSWAPBUFFERSPROC, eglSwapBuffers)                                                                           \
    X(PFNEGLSWAPINTERVALPROC, eglSwapInterval)                                                                         \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                                                         \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                                                           \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                                                         \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                                                         \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                                                           \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                                                         \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                                                           \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                                           \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                                                             \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                                                             \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                                                           \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                                                               \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                                                     \
    X(PFNGLBINDTEXTUREPROC, glBindTexture)                                                                             \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                                                     \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                                                                     \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                                                               \
    X(PFNGLBUFFERSUBDATAPROC, glBufferSubData)                                                                         \
    X(PFNGLCLEARPROC, glClear)                                                                                         \
    X(PFNGLCLEARCOLORPROC, glClearColor)                                                                               \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                                                         \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                                                               \
    X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                                                                       \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                                                               \
    X(PFNGLDEPTHMASKPROC, glDepthMask)                                                                                 \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                                                     \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                                                           \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                                                               \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                                                                     \
    X(PFNGLGENTEXTURESPROC, glGenTextures)                                                                             \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                                                                     \
    X(PFNGLGETERRORPROC, glGetError)                                                                                   \
    X(PFNGLGETFLOATVPROC, glGetFloatv)                                                                                 \
    X(PFNGLGETINTEGERVPROC, glGetIntegerv)                                                                             \
    X(PFNGLGETSTRINGPROC, glGetString)                                                                                 \
    X(PFNGLGETSTRINGIPROC, glGetStringi)                                                                               \
    X(PFNGLPIXELSTOREIPROC, glPixelStorei)                                                                             \
    X(PFNGLREADPIXELSPROC, glReadPixels)                                                                               \
    X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                                                                               \
    X(PFNGLTEXSTORAGE2DPROC, glTexStorage2D)                                                                           \
    X(PFNGLTEXSUBIMAGE2DPROC, glTexSubImage2D)                                                                         \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                                                             \
    X(PFNGLBINDBUFFERBASEPROC, glBindBufferBase)                                                                       \
    X(PFNGLBINDSAMPLERPROC, glBindSampler)                                                                             \
    X(PFNGLBLENDFUNCPROC, glBlendFunc)                                                                                 \
    X(PFNGLCULLFACEPROC, glCullFace)                                                                                   \
    X(PFNGLDELETESAMPLERSPROC, glDeleteSamplers)                                                                       \
    X(PFNGLDISABLEPROC, glDisable)                                                                                     \
    X(PFNGLENABLEPROC, glEnable)                                                                                       \
    X(PFNGLFRONTFACEPROC, glFrontFace)                                                                                 \
    X(PFNGLGENSAMPLERSPROC, glGenSamplers)                                                                             \
    X(PFNGLSAMPLERPARAMETERFPROC, glSamplerParameterf)                                                                 \
    X(PFNGLSAMPLERPARAMETERIPROC, glSamplerParameteri)                                                                 \
    X(PFNGLSCISSORPROC, glScissor)                                                                                     \
    X(PFNGLSTENCILFUNCPROC, glStencilFunc)                                                                             \
    X(PFNGLSTENCILOPPROC, glStencilOp)                                                                                 \
    X(PFNGLVIEWPORTPROC, glViewport)                                                                                   \
    X(PFNGLCOLORMASKPROC, glColorMask)                                                                                 \
    X(PFNGLDEPTHFUNCPROC, glDepthFunc)                                                                                 \
    X(PFNGLDRAWARRAYSPROC, glDrawArrays)                                                                               \
    X(PFNGLDRAWELEMENTSPROC, glDrawElements)                                                                           \
    X(PFNGLGETUNIFORMBLOCKINDEXPROC, glGetUniformBlockIndex)                                                           \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                                               \
    X(PFNGLPOLYGONOFFSETPROC, glPolygonOffset)                                                                         \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                                                                 \
    X(PFNGLUNIFORM4FVPROC, glUniform4fv)                                                                               \
    X(PFNGLUNIFORMBLOCKBINDINGPROC, glUniformBlockBinding)                                                             \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)

// Turns one row of GL_PROCS into one field: X(PFNGLCLEARPROC, glClear) becomes "PFNGLCLEARPROC
// glClear;". The semicolon belongs to the macro because the rows of the list follow each other
// with no separator. The field bears the entry point's exact name, so a call reads like plain GL
// with g_gl. in front, and the pointer type brings the right arguments and calling convention with
// it. The macro is undefined straight after the struct, which leaves the list free to be expanded
// again with another X.
#define GL_PROC_MEMBER(type, name) type name;
// A table of plain function pointers with no behaviour of its own: nothing here tests a pointer
// before a call, so the caller must know that EGL is there. GlDeviceCreate learns it from
// GlBindAcquire and leaves early on false; GlDeviceDestroy, which also runs after such a failed
// creation, asks GlGetDisplay and skips its GL and EGL calls when there is no display. New code
// that can run without EGL needs the same test first.
struct GlProcs {
    // The fields come from the list, in its order, so a new entry point is added as a row in
    // GL_PROCS and not here. A row has a price: the back end then refuses to run where that
    // function is missing. A function that is merely nice to have, such as one from an extension,
    // is better fetched with GlGetProc, which reports its absence with null, and kept outside this
    // table.
    GL_PROCS(GL_PROC_MEMBER)
};
#undef GL_PROC_MEMBER

// Loaded with the display; valid while a reference is held and the display exists.
extern GlProcs g_gl;

// True when EGL could be had; takes a reference even when it could not.
bool GlBindAcquire();
// Gives back one reference and must be paired with one GlBindAcquire, including an acquire that
// returned false. GlDeviceDestroy calls it as its last step, after the objects, the context, the
// surface and the window are gone, because the teardown still needs g_gl and the display. With two
// devices the count goes 2, 1, 0: destroying the first leaves the display to the second, and
// destroying the second forgets it. A GlGetDisplay after that makes the display anew, so a late
// call would bring it back with no reference held.
void GlBindRelease();
// The display, made on first use; EGL_NO_DISPLAY when EGL cannot be had. Takes no reference.
EGLDisplay GlGetDisplay();
// An entry point of the EGL or GLES library, null when neither has it (or they are not loaded).
void* GlGetProc(const char* name);
// Raises a GL error as fatal and never returns. It takes a code the caller has already read with
// glGetError, since reading it clears it, and the caller decides beforehand that the code is a
// failure. GlBufferCreate shows the pattern: it tests for a nonzero code, gives its buffer name
// back, hands a lack of memory to MemOutOfMemory and passes the code here. Because control does
// not come back, the lines after the error branch may rely on success. The file and line are those
// of the failing call's site, for the report.
[[noreturn]] void GlCheckError(unsigned error, const char* file, int line);

#ifdef VANDREL_TEST_HOOKS
// Tests: EGL counts as missing (or is there again), as if its library could not be loaded; a display that no
// device holds is forgotten.
void GlBindSetMissingForTest(bool missing);
#endif
