/*
 * Creates, fills, binds and frees GL textures from pixels that the graphics core supplies through
 * callbacks. Make picks a format, allocates fixed storage and lets Upload copy the levels; a
 * format without a GL equivalent gets a small placeholder. 2D textures without the transfer flag
 * keep a system copy, from which UpdateRegion later resends rectangles. The context holds what
 * textures share: format masks, one spare buffer, the depth textures and the active unit.
 * GlTexRestoreBegin must run before textures are made, because it sets the masks and the row
 * packing.
 */
#include <algorithm>
#include <tuple>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Gles3/GlLocal.h"
#include "Engine/Gr/Img/Img.h"

namespace {

enum : uint32_t {
    FORMAT_COMPRESSED = 0x2,
    FORMAT_RENDER_TARGET = 0x4,
};

struct GlFormat {
    GLenum internalFormat; // GL_INVALID_ENUM: not a texture here
    GLenum format;
    GLenum type;
    uint32_t bits;
    uint32_t flags;
};

constexpr GLenum NONE = GL_INVALID_ENUM;
// Indexed by the core's format number, so the order of the rows matters. The same number is a bit
// in the 32-bit support masks, which leaves room for 32 formats at most. Rows with NONE as
// internalFormat never enter those masks.
constexpr GlFormat s_formats[GR_FORMATS] = {
    {NONE, GL_RGBA, GL_UNSIGNED_BYTE, 32, FORMAT_RENDER_TARGET},                             // ARGB 8888
    {NONE, GL_RGBA, GL_UNSIGNED_BYTE, 32, FORMAT_RENDER_TARGET},                             // XRGB 8888
    {NONE, NONE, NONE, 16, FORMAT_RENDER_TARGET},                                            // ARGB 4444
    {NONE, NONE, NONE, 16, FORMAT_RENDER_TARGET},                                            // ARGB 1555
    {NONE, GL_RGB, GL_UNSIGNED_BYTE, 24, FORMAT_RENDER_TARGET},                              // RGB 888
    {NONE, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 16, FORMAT_RENDER_TARGET},                       // RGB 565
    {NONE, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 16, FORMAT_RENDER_TARGET},                    // RGB 555
    {GL_R32F, GL_RED, GL_FLOAT, 32, 0},                                                      // R 32F
    {NONE, NONE, NONE, 16, 0},                                                               // AL 88
    {NONE, NONE, NONE, 8, 0},                                                                // AL 44
    {NONE, NONE, NONE, 8, 0},                                                                // AL 8
    {NONE, NONE, NONE, 8, 0},                                                                // L 8
    {NONE, NONE, NONE, 8, 0},                                                                // A 8
    {NONE, NONE, NONE, 8, 0},                                                                // P 8
    {NONE, NONE, NONE, 16, 0},                                                               // VU 88
    {NONE, GL_RGB, NONE, 4, FORMAT_COMPRESSED},                                              // DXT1
    {NONE, GL_RGBA, NONE, 8, FORMAT_COMPRESSED},                                             // DXT2
    {NONE, GL_RGBA, NONE, 8, FORMAT_COMPRESSED},                                             // DXT3
    {NONE, GL_RGBA, NONE, 8, FORMAT_COMPRESSED},                                             // DXT4
    {NONE, GL_RGBA, NONE, 8, FORMAT_COMPRESSED},                                             // DXT5
    {NONE, NONE, NONE, 8, FORMAT_COMPRESSED},                                                // DXTA
    {NONE, GL_RGBA, NONE, 8, FORMAT_COMPRESSED},                                             // DXTL
    {NONE, GL_RGBA, NONE, 8, FORMAT_COMPRESSED},                                             // DXTN
    {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 32, FORMAT_RENDER_TARGET}, // INTZ
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 32, FORMAT_RENDER_TARGET},                         // ABGR 8888
    {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 24, FORMAT_RENDER_TARGET},                           // BGR 888
    {GL_RG8_SNORM, GL_RG, GL_BYTE, 16, 0},                                                   // UV 88
};

GLenum Target(unsigned type) {
    switch (type) {
    case DDI_TEXTURE_2D: return GL_TEXTURE_2D;
    case 1: return GL_TEXTURE_3D;
    case DDI_TEXTURE_CUBE: return GL_TEXTURE_CUBE_MAP;
    default: ASSERT_SWITCH(type);
    }
}

// A side never shrinks below one texel: a 16 x 4 texture is 2 x 1 at level 3.
unsigned LevelSize(uint32_t size, unsigned level) {
    return std::max(size >> level, 1u);
}

// Row pitch and row count of a level; compressed rows are rows of 4 x 4 blocks.
void LevelLayout(const GlTexture* texture, unsigned level, unsigned* pitch, unsigned* rows) {
    // A block holds 16 texels, so 16 * bits / 8 is its size in bytes: 8 at 4 bits per pixel. A
    // level 10 texels wide then has 3 blocks and a pitch of 24.
    const GlFormat& format = s_formats[texture->format];
    unsigned width = LevelSize(texture->width, level), height = LevelSize(texture->height, level);
    if (format.flags & FORMAT_COMPRESSED) {
        *pitch = (width + 3) / 4 * 16 * format.bits / 8;
        *rows = (height + 3) / 4;
    } else {
        *pitch = width * format.bits / 8;
        *rows = height;
    }
}

GlTexture* Of(DdiTexture* texture) {
    return static_cast<GlTexture*>(texture);
}

// The texture last bound on the active unit is no longer what the stage bindings remember.
void ForgetActiveUnit(GlContext* context) {
    if (context->texActiveUnit < context->texStages.Count())
        context->texStages[context->texActiveUnit] = DDI_INVALID_ID;
}

uint32_t ChooseFormat(GlContext* context, GlTexture* texture, bool renderTarget) {
    const GrDdiCallbacks& gr = IGles3::Table()->callbacks;
    uint32_t mask = renderTarget ? context->texSupportedRenderTargets : context->texSupported;
    uint32_t first = GR_FORMATS;
    uint32_t format;
    unsigned bits;
    // The core lists its formats by rising attempt until the call returns false, and the first one
    // in the mask wins. If it offers format 0 and then 24, bit 0 is not in the mask and 24 is
    // returned. GR_FORMATS comes back when nothing is offered, which Make treats as fatal.
    for (unsigned attempt = 0; gr.GrDdiTextureGetFormat(texture->m_textureId, attempt, &format, &bits); ++attempt) {
        if (first == GR_FORMATS) first = format;
        // A 16-bit format is not accepted for a render target, though it may still be the one kept
        // in first.
        if (renderTarget && bits == 16) continue;
        if (mask & (1u << format)) return format;
    }
    // None is usable: the first becomes a placeholder below.
    return first;
}

void MakePlaceholder(GlContext* context, GlTexture* texture, GLenum target) {
    // The recorded size and level count change with the storage, so that later size queries
    // describe the 4 x 4 texture and not the requested one. No data is passed, so the texel
    // contents are undefined.
    texture->flags &= ~DDI_TEXTURE_RENDER_TARGET;
    texture->width = texture->height = 4;
    texture->levels = 1;
    texture->bitsPerPixel = 16;
    texture->internalFormat = GL_RGBA4;
    g_gl.glGenTextures(1, &texture->name);
    ForgetActiveUnit(context);
    g_gl.glBindTexture(target, texture->name);
    if (target == GL_TEXTURE_CUBE_MAP) {
        for (unsigned face = 0; face < 6; ++face)
            g_gl.glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA4, 4, 4, 0, GL_RGBA,
                              GL_UNSIGNED_SHORT_4_4_4_4, nullptr);
    } else {
        g_gl.glTexImage2D(target, 0, GL_RGBA4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, nullptr);
    }
}

constexpr size_t SPARE_MAX_BYTES = 32u << 20;

// Keeps the larger of the buffer and the spare (up to a bound) and frees the other.
void GiveBack(GlContext* context, uint8_t* buffer, size_t bytes) {
    // With a 1 MB spare, a 4 MB buffer takes its place and the 1 MB one is freed; a 40 MB buffer
    // is over the bound and is freed itself. Either way the caller must not use the buffer
    // afterwards.
    if (bytes > context->texSpareBytes && bytes <= SPARE_MAX_BYTES) {
        std::swap(buffer, context->texSpare);
        std::swap(bytes, context->texSpareBytes);
    }
    MemFree(buffer);
}

// At least the bytes: the spare when it fits without wasting more than its size, else fresh memory (a small
// texture that kept a large spare would hold it for its whole life).
uint8_t* TakeBuffer(GlContext* context, size_t* bytes) {
    // A request for 3 MB takes a spare of up to 6 MB. In that case bytes returns the real
    // capacity, which has to go back to GiveBack with the buffer so that the spare is not recorded
    // too small.
    if (!context->texSpare || context->texSpareBytes < *bytes || context->texSpareBytes > 2 * *bytes)
        return (uint8_t*)MemAlloc(*bytes, 0, __FILE__, __LINE__);
    uint8_t* buffer = context->texSpare;
    *bytes = context->texSpareBytes;
    context->texSpare = nullptr;
    context->texSpareBytes = 0;
    return buffer;
}

// Every level (of every face) from the graphics core.
void Upload(GlTexture* texture, GLenum target) {
    const GrDdiCallbacks& gr = IGles3::Table()->callbacks;
    const GlFormat& format = s_formats[texture->format];
    // A kept copy needs room for all levels, a temporary one only for level 0, the largest, and is
    // refilled for each level. At 256 x 256, 32 bits and 9 levels that is 349524 bytes against
    // 262144.
    bool keep = texture->m_type == DDI_TEXTURE_2D && !(texture->flags & DDI_TEXTURE_TRANSFER_DEVICE);
    size_t total = 0, level0 = 0;
    for (unsigned level = 0; level < texture->levels; ++level) {
        unsigned pitch, rows;
        LevelLayout(texture, level, &pitch, &rows);
        if (!level) level0 = (size_t)pitch * rows;
        total += (size_t)pitch * rows;
    }
    ASSERT(!texture->buffer);
    GlContext* context = IGles3::Of(texture->device);
    size_t bytes = keep ? total : level0;
    uint8_t* scratch = TakeBuffer(context, &bytes);
    unsigned faces = texture->m_type == DDI_TEXTURE_CUBE ? 6 : 1;
    for (unsigned face = 0; face < faces; ++face) {
        uint8_t* bits = scratch;
        for (unsigned level = 0; level < texture->levels; ++level) {
            unsigned pitch, rows;
            LevelLayout(texture, level, &pitch, &rows);
            if (faces == 1)
                gr.DdiTextureBlt(texture->m_textureId, bits, texture->format, pitch, level);
            else
                gr.DdiTextureCubeBlt(texture->m_textureId, face, bits, texture->format, pitch, level);
            GLenum levelTarget = faces == 1 ? target : GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
            g_gl.glTexSubImage2D(levelTarget, (GLint)level, 0, 0, (GLsizei)LevelSize(texture->width, level),
                                 (GLsizei)LevelSize(texture->height, level), format.format, format.type, bits);
            // In a kept buffer the levels follow one another without gaps; UpdateRegion finds them
            // again by adding up the same LevelLayout sizes.
            if (keep) bits += (size_t)pitch * rows;
        }
    }
    if (keep) {
        texture->buffer = scratch;
        texture->bufferBytes = bytes;
    } else {
        GiveBack(context, scratch, bytes);
    }
}

void Make(GlContext* context, GlTexture* texture) {
    const GrDdiCallbacks& gr = IGles3::Table()->callbacks;
    uint32_t textureId = texture->m_textureId;
    GLenum target = Target(texture->m_type);
    if (texture->m_type == 1) FATAL("0");

    bool renderTarget = (texture->flags & DDI_TEXTURE_RENDER_TARGET) != 0;
    texture->format = ChooseFormat(context, texture, renderTarget);
    // clang-format off
    if (texture->format == GR_FORMATS) FATAL("m_format != GR_FORMATS");
    // clang-format on
    if (renderTarget && !(context->texSupportedRenderTargets & (1u << texture->format))) {
        // A render target cannot fall back to the placeholder, so a format missing from its mask
        // ends here.
        LogMsgA(LOG_TYPE_ERROR, "Format %u, Tex formats 0x%x, Rt formats 0x%x, devCaps 0x%x", texture->format,
                context->texSupported, context->texSupportedRenderTargets, context->caps);
        FATAL("context->texSupportedRenderTargets & (1 << m_format)");
    }
    const GlFormat& format = s_formats[texture->format];
    texture->bitsPerPixel = format.bits;
    if (format.internalFormat == NONE) {
        MakePlaceholder(context, texture, target);
    } else {
        // Takes away an error left by earlier calls, which the check after the allocation would
        // otherwise mistake for a failure of its own.
        g_gl.glGetError();
        g_gl.glGenTextures(1, &texture->name);
        ForgetActiveUnit(context);
        g_gl.glBindTexture(target, texture->name);
        g_gl.glTexStorage2D(target, (GLsizei)texture->levels, format.internalFormat, (GLsizei)texture->width,
                            (GLsizei)texture->height);
        texture->internalFormat = format.internalFormat;
        if (g_gl.glGetError() != GL_NO_ERROR) {
            g_gl.glDeleteTextures(1, &texture->name);
            // Name 0 is how failure is reported: GlTexIsMade returns false and
            // GlTexGetRenderSurface answers out of video memory.
            texture->name = 0;
        } else if (!renderTarget) {
            Upload(texture, target);
            // The core is told to release its bits only after Upload has read every level from it.
            if (texture->flags & DDI_TEXTURE_TRANSFER_DEVICE) gr.GrDdiTextureReleaseBits(textureId);
        }
    }
}

// Each render target counts once, however often its surface is asked for. The last release deletes
// the GL texture and fills the gap in the array with the last entry, so the order of texDepths is
// not kept.
void DepthRelease(GlContext* context, GlTexDepth* depth) {
    ASSERT(depth->m_refCount);
    if (--depth->m_refCount) return;
    g_gl.glDeleteTextures(1, &depth->name);
    TArray<GlTexDepth*>& depths = context->texDepths;
    for (unsigned i = 0; i < depths.Count(); ++i) {
        if (depths[i] != depth) continue;
        depths[i] = depths.Top();
        depths.SetCount(depths.Count() - 1);
        break;
    }
    MemFree(depth);
}

// The depth-stencil texture shared by the render targets of one size.
GlTexDepth* DepthAddRef(GlContext* context, uint32_t width, uint32_t height) {
    // Two 512 x 512 targets share one texture with a count of 2, while a 512 x 256 one gets its
    // own. Depth contents may therefore be overwritten when another target of the same size is
    // drawn.
    for (unsigned i = 0; i < context->texDepths.Count(); ++i) {
        GlTexDepth* depth = context->texDepths[i];
        if (depth->width != width || depth->height != height) continue;
        ++depth->m_refCount;
        return depth;
    }
    GlTexDepth* depth = (GlTexDepth*)MemAlloc(sizeof(GlTexDepth), MEM_ZERO, __FILE__, __LINE__);
    depth->width = width;
    depth->height = height;
    depth->m_refCount = 1;
    g_gl.glGenTextures(1, &depth->name);
    ForgetActiveUnit(context);
    g_gl.glBindTexture(GL_TEXTURE_2D, depth->name);
    g_gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_DEPTH24_STENCIL8, (GLsizei)width, (GLsizei)height);
    context->texDepths.Add(depth);
    return depth;
}

void UpdateRegion(GlTexture* texture, unsigned left, unsigned top, unsigned right, unsigned bottom) {
    const GlFormat& format = s_formats[texture->format];
    ASSERT(texture->buffer);
    ASSERT(texture->m_type == DDI_TEXTURE_2D);
    ASSERT(!(format.flags & FORMAT_COMPRESSED));
    // Only the far edges are clamped; a rectangle that starts outside then has left at or beyond
    // right, or top at or beyond bottom, and is dropped as empty.
    right = std::min(right, texture->width);
    bottom = std::min(bottom, texture->height);
    if (left >= right || top >= bottom) return;
    void* levels[MAX_LEVEL_COUNT];
    unsigned pitches[MAX_LEVEL_COUNT];
    uint8_t* bits = texture->buffer;
    for (unsigned level = 0; level < texture->levels; ++level) {
        unsigned rows;
        LevelLayout(texture, level, &pitches[level], &rows);
        levels[level] = bits;
        bits += (size_t)pitches[level] * rows;
    }
    const unsigned pos[2] = {left, top}, size[2] = {texture->width, texture->height};
    const unsigned rect[4] = {left, top, right, bottom};
    IGles3::Table()->callbacks.DdiTextureBltLevels(texture->m_textureId, levels, texture->format, pos, size, pitches,
                                                   rect, texture->levels);
    GlContext* context = IGles3::Of(texture->device);
    ForgetActiveUnit(context);
    g_gl.glBindTexture(GL_TEXTURE_2D, texture->name);
    unsigned bytesPerPixel = format.bits / 8;
    for (unsigned level = 0; level < texture->levels; ++level) {
        // Every texel of the level that the rectangle touches.
        unsigned x0 = left >> level, y0 = top >> level;
        // The near edge rounds down and the far edge up, so a partly covered texel is included:
        // left 5 and right 6 at level 2 give x0 = 5 >> 2 = 1 and x1 = (6 + 3) >> 2 = 2, one texel.
        unsigned x1 = std::max((right + (1u << level) - 1) >> level, x0 + 1);
        unsigned y1 = std::max((bottom + (1u << level) - 1) >> level, y0 + 1);
        // Rounding up can pass the end of a level: width 5 has 2 texels at level 1, but right 5
        // gives 3.
        x1 = std::min(x1, LevelSize(texture->width, level));
        y1 = std::min(y1, LevelSize(texture->height, level));
        // The rectangle is cut out of full rows, so GL has to step by the width of the level and
        // not of the rectangle.
        g_gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, (GLint)LevelSize(texture->width, level));
        const uint8_t* start = (const uint8_t*)levels[level] + (size_t)y0 * pitches[level] + x0 * bytesPerPixel;
        g_gl.glTexSubImage2D(GL_TEXTURE_2D, (GLint)level, (GLint)x0, (GLint)y0, (GLsizei)(x1 - x0), (GLsizei)(y1 - y0),
                             format.format, format.type, start);
    }
    // Upload relies on 0, which makes rows as long as the copied width; a leftover length would
    // skew the next texture.
    g_gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

} // namespace

DdiTexture* GlTexAlloc() {
    // The object is built in memory from MemAlloc, so delete does not fit; GlTexFree runs the
    // destructor by hand and then calls MemFree.
    return new (MemAlloc(sizeof(GlTexture), MEM_ZERO, __FILE__, __LINE__)) GlTexture;
}

void GlTexFree(DdiDevice* device, DdiTexture* ddi) {
    GlTexture* texture = Of(ddi);
    // Each part is optional, because a texture may be freed before it is made or after its
    // allocation failed.
    if (texture->name) g_gl.glDeleteTextures(1, &texture->name);
    if (texture->depth) DepthRelease(IGles3::Of(device), texture->depth);
    if (texture->buffer) GiveBack(IGles3::Of(device), texture->buffer, texture->bufferBytes);
    texture->~GlTexture();
    MemFree(texture);
}

void GlTexMake(DdiDevice* device, DdiTexture* texture) {
    Make(IGles3::Of(device), Of(texture));
}

bool GlTexIsMade(const DdiTexture* texture) {
    return static_cast<const GlTexture*>(texture)->name != 0;
}

void GlTexBind(DdiDevice* device, unsigned stage, const DdiTexture* ddi) {
    const GlTexture* texture = static_cast<const GlTexture*>(ddi);
    GlTexBindUnit(IGles3::Of(device), stage, texture ? texture->m_type : DDI_TEXTURE_2D, texture ? texture->name : 0);
}

void GlTexRegion(DdiDevice*, DdiTexture* ddi, const uint32_t rect[4]) {
    GlTexture* texture = Of(ddi);
    // A texture without a name has no storage to update; Make reads the full contents when it
    // creates it.
    if (texture->name) UpdateRegion(texture, rect[0], rect[1], rect[2], rect[3]);
}

// Every level stays on the GPU: the LOD only counts what a texture would take.
bool GlTexCanReduce(const DdiTexture*) {
    return true;
}

// Skips the unit switch when the unit is already active, so glActiveTexture must not be called
// elsewhere without updating texActiveUnit. The bind itself is not filtered.
void GlTexBindUnit(GlContext* context, unsigned unit, unsigned type, GLuint name) {
    if (context->texActiveUnit != unit) {
        g_gl.glActiveTexture(GL_TEXTURE0 + unit);
        context->texActiveUnit = unit;
    }
    g_gl.glBindTexture(Target(type), name);
}

unsigned GlTexGetRenderSurface(GlContext* context, uint32_t textureId, bool readBack, GLuint* name, GLuint* depth,
                               uint32_t size[2]) {
    GlTexture* texture = Of(DdiTexFindOrCreate(context, textureId));
    ASSERT(texture->m_type == DDI_TEXTURE_2D);
    if (!texture->name) return DDI_RESULT_OUT_OF_VIDEO_MEMORY;
    if (readBack && (texture->flags & DDI_TEXTURE_RENDER_TARGET)) return DDI_RESULT_NOT_DONE;
    *name = texture->name;
    size[0] = texture->width;
    size[1] = texture->height;
    // A null depth means none is wanted. Otherwise the first request takes a reference that the
    // texture holds until GlTexFree.
    if (depth) {
        if (!texture->depth) texture->depth = DepthAddRef(context, texture->width, texture->height);
        *depth = texture->depth->name;
    }
    return DDI_RESULT_OK;
}

void GlTexDestroyShared(GlContext* context) {
    // Freeing the render targets releases their depth references, so that has to happen before
    // this.
    ASSERT(!context->texDepths.Count());
    context->texDepths.Free();
    MemFree(context->texSpare);
    context->texSpare = nullptr;
    context->texSpareBytes = 0;
}

void GlTexRestoreBegin(DdiDevice* device) {
    GlContext* context = IGles3::Of(device);
    // Rows of texture data are packed as the core writes them.
    g_gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Rows are tight in both directions: 5 texels at 24 bits take 15 bytes, where GL's default
    // alignment of 4 would step by 16.
    g_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The remembered unit and GL must start out equal, or GlTexBindUnit would skip a switch it
    // needs.
    context->texActiveUnit = 0;
    g_gl.glActiveTexture(GL_TEXTURE0);
    context->texSupported = context->texSupportedRenderTargets = 0;
    // With the table above, bits 7 and 23 to 26 end up supported, and 23 to 25 also as render
    // targets.
    for (unsigned format = 0; format < GR_FORMATS; ++format) {
        if (s_formats[format].internalFormat == NONE) continue;
        context->texSupported |= 1u << format;
        if (s_formats[format].flags & FORMAT_RENDER_TARGET) context->texSupportedRenderTargets |= 1u << format;
    }
}
