/*
 * Clears, presents, reads back and copies the picture being drawn, and switches drawing between
 * the window surface and render-target textures. GlSetRenderTargets records the target in
 * devRenderTarget, and TargetSize turns that into the size the clear, the viewport and the
 * read-back work with. One framebuffer object serves the render targets and the back-buffer copy
 * alike, and framebufferBound mirrors what GL has bound so that repeated binds are skipped. The
 * depth texture and the depth-write flag kept here are shared with the draw code. After a surface
 * is made, GlEndFrame can time its swaps to work out the display's refresh rate.
 */
#include <algorithm>
#include <ctime>

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/Gles3/GlLocal.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Platform/Window/Wnd.h"

// GL_ANGLE_pack_reverse_row_order: glReadPixels writes the top row first.
constexpr GLenum GL_PACK_REVERSE_ROW_ORDER_ANGLE = 0x93A4;

namespace {

// The size drawn into: the render target's, else the surface's.
void TargetSize(GlContext* context, uint32_t* width, uint32_t* height) {
    *width = context->surfaceWidth;
    *height = context->surfaceHeight;
    // A target whose size cannot be had counts as 0 by 0, not as the surface's size.
    if (context->devRenderTarget != DDI_INVALID_ID && !DdiTexGetSize(context, context->devRenderTarget, width, height))
        *width = *height = 0;
}

uint64_t Microseconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return (uint64_t)t.tv_sec * 1000000 + (uint64_t)t.tv_nsec / 1000;
}

// A swap of the probe's frames, timed; the last one reports the display's rate (0: the swaps do not wait for it).
void SwapTimed(GlContext* context) {
    GlSwapProbe& probe = context->swapProbe;
    const uint64_t start = Microseconds(CLOCK_MONOTONIC), busy = Microseconds(CLOCK_PROCESS_CPUTIME_ID);
    g_gl.eglSwapBuffers(GlGetDisplay(), context->devSurface);
    const uint64_t end = Microseconds(CLOCK_MONOTONIC);
    const uint64_t lastEnd = probe.lastEnd;
    probe.lastEnd = end;
    // lastEnd is stored during the skipped swaps too, so the first timed frame has a start to
    // measure from. With 8 skipped and 32 timed, swap 9 fills frames[0] and swap 40 fills
    // frames[31] and ends the probe.
    if (++probe.swaps <= GL_SWAP_PROBE_SKIP) return;
    GlSwapTimes& times = probe.times;
    const unsigned frame = probe.swaps - GL_SWAP_PROBE_SKIP - 1;
    times.frames[frame] = (uint32_t)std::min<uint64_t>(end - lastEnd, UINT32_MAX);
    times.swapTime += end - start;
    times.busyTime += Microseconds(CLOCK_PROCESS_CPUTIME_ID) - busy;
    if (frame + 1 < GL_SWAP_PROBE_FRAMES) return;
    // From the next frame on, GlEndFrame swaps without timing.
    probe.active = false;
    DdiDeviceReportMetric(context, GR_METRIC_DESKTOP_REFRESH, GlSwapPacedRate(times), 0);
}

// GL_FRAMEBUFFER sets the read and the draw binding together. Code that binds past this function
// must put framebufferBound right itself, or a later bind is wrongly skipped.
void BindFramebuffer(GlContext* context, GLuint framebuffer) {
    if (context->framebufferBound == framebuffer) return;
    g_gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    context->framebufferBound = framebuffer;
}

} // namespace

unsigned GlClear(DdiDevice* device, const DdiCmdClear& cmd) {
    GlContext* context = IGles3::Of(device);
    ASSERT(context->devContext);
    uint32_t flags = cmd.flags;
    uint32_t color = cmd.color;
    GLbitfield mask = 0;
    if (flags & GR_CLEAR_COLOR) {
        // The colour is packed with alpha in the top byte, then red, green and blue: 0x80FF0000
        // clears to red 1.0 and alpha 128/255, about 0.5.
        g_gl.glClearColor((float)(color >> 16 & 0xFF) / 255.0f, (float)(color >> 8 & 0xFF) / 255.0f,
                          (float)(color & 0xFF) / 255.0f, (float)(color >> 24) / 255.0f);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & GR_CLEAR_DEPTH) {
        ASSERT(!context->depthDisabled);
        // glClear obeys the depth mask, so with writes off the depth would stay as it was.
        // Resetting the flag makes the next draw that wants writes off set the mask again.
        if (context->depthWriteOff) {
            g_gl.glDepthMask(GL_TRUE);
            context->depthWriteOff = 0;
        }
        mask |= GL_DEPTH_BUFFER_BIT;
        // The back buffer's depth is not the one the last render target had.
        if (!context->framebufferBound) context->depthTexture = 0;
    }
    if (flags & GR_CLEAR_STENCIL) {
        ASSERT(!context->depthDisabled);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    // A clear reaches the viewport only, as a draw does.
    GLint viewport[4];
    g_gl.glGetIntegerv(GL_VIEWPORT, viewport);
    uint32_t width, height;
    TargetSize(context, &width, &height);
    bool part = viewport[0] || viewport[1] || (uint32_t)viewport[2] != width || (uint32_t)viewport[3] != height;
    if (part) {
        // glClear ignores the viewport but obeys the scissor box, so the viewport is lent to it as
        // one. The test goes off again after the clear, or it would cut later draws.
        g_gl.glScissor(viewport[0], viewport[1], viewport[2], viewport[3]);
        g_gl.glEnable(GL_SCISSOR_TEST);
    }
    g_gl.glClear(mask);
    if (part) g_gl.glDisable(GL_SCISSOR_TEST);
    return DDI_RESULT_OK;
}

unsigned GlEndFrame(DdiDevice* device, const DdiCmdEndFrame& cmd) {
    GlContext* context = IGles3::Of(device);
    ASSERT(context->devSurface);
    // Without a window nothing is swapped, and the buffers' frame end and the frame counter are
    // left alone too.
    if (!context->devWindow) return DDI_RESULT_OK;
    // Swapping a pbuffer does nothing.
    if (!cmd.noPresent) {
        if (context->swapProbe.active)
            SwapTimed(context);
        else
            g_gl.eglSwapBuffers(GlGetDisplay(), context->devSurface);
    }
    DdiBufferEndFrame(context);
    // The counter skips 0 when it wraps, so no frame is ever numbered 0.
    if (!++context->frameCounter) context->frameCounter = 1;
    context->frameVideoMemory = 0;
    OsInputQueueFlip(context->devWindow->GetHandle());
    return DDI_RESULT_OK;
}

uint32_t GlSwapPacedRate(const GlSwapTimes& times) {
    constexpr unsigned COUNT = GL_SWAP_PROBE_FRAMES;
    uint32_t sorted[COUNT];
    MemCopy(sorted, times.frames, sizeof sorted);
    std::sort(sorted, sorted + COUNT);
    const uint32_t median = sorted[COUNT / 2];
    uint64_t span = 0;
    unsigned steady = 0;
    // A frame is steady within an eighth of the median: for 16667 microseconds that is 14584 to
    // 18750, and 24 of the 32 must fall there.
    for (uint32_t frame : sorted) {
        span += frame;
        steady += frame + median / 8 >= median && frame <= median + median / 8;
    }
    // Displays refresh 24 to 500 times a second; three frames in four come at their period.
    if (median < 2000 || median > 42000 || 4 * steady < 3 * COUNT) return 0;
    // At least half of the frame time must pass inside the swaps, and the process may be busy for
    // at most a quarter of that swap time.
    if (2 * times.swapTime < span || 4 * times.busyTime > times.swapTime) return 0;
    // Rounds to the nearest whole rate: 1008333 / 16667 gives 60. The range check above has
    // already ruled out a median of 0.
    return (1000000 + median / 2) / median;
}

unsigned GlReadBack(DdiDevice* device, const DdiCmdReadBack& cmd) {
    GlContext* context = IGles3::Of(device);
    ASSERT(context->devSurface);
    if (context->devLost) return DDI_RESULT_LOST;
    unsigned size[2];
    TargetSize(context, &size[0], &size[1]);
    // Four bytes a pixel, matching the GL_RGBA bytes read below.
    context->readBack.SetCount(size[0] * size[1] * 4);
    uint8_t* pixels = context->readBack.Ptr();
    // GL reads rows bottom up; callers take them top down, which GL can give on request instead of a flip after.
    if (context->packReverseRows) g_gl.glPixelStorei(GL_PACK_REVERSE_ROW_ORDER_ANGLE, GL_TRUE);
    g_gl.glReadPixels(0, 0, (GLsizei)size[0], (GLsizei)size[1], GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    if (context->packReverseRows) {
        // The pack setting is context state and would turn every later glReadPixels upside down if
        // left on.
        g_gl.glPixelStorei(GL_PACK_REVERSE_ROW_ORDER_ANGLE, GL_FALSE);
    } else if (size[0] && size[1]) {
        uint8_t* levels[1] = {pixels};
        ImgFlip(levels, GR_FORMAT_ABGR8888, size[0], size[1], 1, false, true);
    }
    // The pixels lie in the context's own buffer, which the next read-back overwrites, so the
    // callback must take what it needs before returning. The last argument is the byte length of a
    // row.
    cmd.proc(cmd.dest, cmd.format, cmd.size, pixels, GR_FORMAT_ABGR8888, size, size[0] * 4);
    return DDI_RESULT_OK;
}

unsigned GlSetRenderTargets(DdiDevice* device, const DdiCmdRenderTarget& cmd) {
    GlContext* context = IGles3::Of(device);
    ASSERT(context->devSurface);
    if (context->devLost) return DDI_RESULT_LOST;
    context->devRenderTarget = cmd.colorId;
    uint32_t depthEnable = cmd.useDepth;
    if (context->devRenderTarget == DDI_INVALID_ID) {
        context->depthDisabled = 0;
        BindFramebuffer(context, 0);
        // The last target's depth stays readable for back-buffer draws only while it matches the
        // surface's size; SetDepthStates reads a depthTexture of 0 as none.
        if (context->depthWidth != context->surfaceWidth || context->depthHeight != context->surfaceHeight)
            context->depthTexture = 0;
        GlApplyViewport(context);
        return DDI_RESULT_OK;
    }
    GLuint color = 0, depth = 0;
    uint32_t size[2] = {};
    // A depth texture of the caller's (one the chain reads back later) takes the place of the shared depth buffer.
    bool ownDepth = depthEnable && cmd.depthId != DDI_INVALID_ID;
    // The shared depth is asked for only when it will be used; a null pointer keeps it from being
    // handed out when depth is off or the caller brings its own.
    unsigned status = GlTexGetRenderSurface(context, context->devRenderTarget, false, &color,
                                            depthEnable && !ownDepth ? &depth : nullptr, size);
    if (!color) return status;
    if (ownDepth) {
        uint32_t depthSize[2] = {};
        GlTexGetRenderSurface(context, cmd.depthId, false, &depth, nullptr, depthSize);
        // A depth texture of another size is dropped, and the target is then drawn without a depth
        // attachment.
        if (depthSize[0] != size[0] || depthSize[1] != size[1]) depth = 0;
    }
    context->depthDisabled = !depthEnable;
    if (!context->framebuffer) g_gl.glGenFramebuffers(1, &context->framebuffer);
    BindFramebuffer(context, context->framebuffer);
    g_gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    // Attached on every call, even as 0: the framebuffer object is reused and would otherwise keep
    // the previous target's depth.
    g_gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
    // A target without depth leaves the remembered texture alone, so a later back-buffer draw can
    // still test against the last depth that was attached.
    if (depthEnable) {
        context->depthTexture = depth;
        context->depthWidth = size[0];
        context->depthHeight = size[1];
    }
    // A new render target starts with its whole area as viewport; the stored fractions come into
    // play again at the next GlApplyViewport.
    g_gl.glViewport(0, 0, (GLsizei)size[0], (GLsizei)size[1]);
    return status;
}

unsigned GlCopyBackBuffer(DdiDevice* device, const DdiCmdCopyBackBuffer& cmd) {
    GlContext* context = IGles3::Of(device);
    ASSERT(context->devSurface);
    if (context->devLost) return DDI_RESULT_LOST;
    ASSERT(context->devRenderTarget == DDI_INVALID_ID);
    GLuint color = 0;
    uint32_t size[2] = {};
    if (GlTexGetRenderSurface(context, cmd.textureId, false, &color, nullptr, size) || !color)
        return DDI_RESULT_NOT_DONE;
    // The blit copies pixel for pixel without scaling, so any other size is refused.
    if (size[0] != context->surfaceWidth || size[1] != context->surfaceHeight) return DDI_RESULT_NOT_DONE;
    if (!context->framebuffer) g_gl.glGenFramebuffers(1, &context->framebuffer);
    BindFramebuffer(context, context->framebuffer);
    g_gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    // Only colour is copied, so a depth texture left from an earlier target is taken off.
    g_gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    // Read from the back buffer, draw into the texture.
    g_gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    GLint w = (GLint)size[0], h = (GLint)size[1];
    g_gl.glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // This puts both the read and the draw binding back on the window surface, and the mirror is
    // set by hand because BindFramebuffer was bypassed.
    g_gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    context->framebufferBound = 0;
    return DDI_RESULT_OK;
}

unsigned GlApplyViewport(DdiDevice* device) {
    GlContext* context = IGles3::Of(device);
    ASSERT(context->devSurface);
    uint32_t targetWidth, targetHeight;
    TargetSize(context, &targetWidth, &targetHeight);
    // The rectangle holds left, bottom, right and top as fractions of the target.
    const float* r = context->viewport;
    float w = (float)targetWidth, h = (float)targetHeight;
    // GL's origin is the bottom left, as the rectangle's.
    uint32_t x = MathRoundUnsigned(r[0] * w);
    uint32_t y = MathRoundUnsigned(r[1] * h);
    // The edges are rounded, not the sizes, so neighbouring viewports meet without a gap: split at
    // 0.333, a target 1000 wide gives 333 and 667.
    uint32_t width = MathRoundUnsigned(r[2] * w) - x;
    uint32_t height = MathRoundUnsigned(r[3] * h) - y;
    // A reversed rectangle wraps the unsigned subtraction, which shows as a negative number once
    // cast to int.
    if ((int)width < 0 || (int)height < 0) {
        LogMsgA(LOG_TYPE_ERROR, "rt 0x%x, width %u, height %u, bb width %u, bb height %u", context->devRenderTarget,
                width, height, context->surfaceWidth, context->surfaceHeight);
        ASSERT((int)width >= 0);
        ASSERT((int)height >= 0);
    }
    g_gl.glViewport((GLint)x, (GLint)y, (GLsizei)width, (GLsizei)height);
    return DDI_RESULT_OK;
}

// The draw code transforms and applies the planes.
unsigned GlApplyClipPlanes(DdiDevice* device) {
    // GlFrustumChanged tests this count to decide whether the projection's near plane is bent to
    // the user plane.
    device->clipPlaneCount = device->clipPlanes.Count();
    device->clipFrustumId = DDI_INVALID_ID;
    return DDI_RESULT_OK;
}

bool GlDeepCursor(DdiDevice*) {
    return true;
}

unsigned GlAdapterQuery(const DdiCmdAdapter& cmd) {
    if (cmd.flags) *cmd.flags = GL_DEVICE_CAPS;
    return DDI_RESULT_OK;
}

// The render window's modes at 24 colour bits, as the window system lists them.
unsigned GlDisplayMode(const DdiCmdDisplayMode& cmd) {
    unsigned width, height, refreshRate;
    // When the mode does not exist, the caller's four outputs stay untouched.
    if (!WndGetDisplayMode(cmd.mode, &width, &height, &refreshRate)) return DDI_RESULT_NO_MODE;
    *cmd.width = width;
    *cmd.height = height;
    *cmd.colorBits = 24;
    *cmd.refreshRate = refreshRate;
    return DDI_RESULT_OK;
}
