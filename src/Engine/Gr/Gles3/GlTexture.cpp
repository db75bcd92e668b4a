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

// Texture flags read here beside the DDI ones.
enum : uint32_t {
    TEX_LESS_LOD_SKIP = 0x8,
    TEX_HIGH_PRIORITY = 0x200,
};

struct GlFormat {
    GLenum internalFormat; // GL_INVALID_ENUM: not a texture here
    GLenum format;
    GLenum type;
    uint32_t bits;
    uint32_t flags;
};

constexpr GLenum NONE = GL_INVALID_ENUM;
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

unsigned LevelSize(uint32_t size, unsigned level) {
    return std::max(size >> level, 1u);
}

// Row pitch and row count of a level; compressed rows are rows of 4 x 4 blocks.
void LevelLayout(const GlTexture* texture, unsigned level, unsigned* pitch, unsigned* rows) {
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

void ComputeMemory(GlTexture* texture) {
    texture->memory =
        DdiTexMemorySize(texture->width, texture->height, texture->levels, texture->lod, texture->bitsPerPixel);
}

// The texture last bound on the active unit is no longer what the stage bindings remember.
void ForgetActiveUnit(GlContext* context) {
    if (context->texActiveUnit < context->texStages.Count())
        context->texStages[context->texActiveUnit] = DDI_INVALID_ID;
}

void GrowArray(GlContext* context, unsigned count) {
    unsigned old = context->texArray.Count();
    if (count <= old) return;
    context->texArray.SetCount(count);
    MemZero(context->texArray.Ptr() + old, (count - old) * sizeof(GlTexture*));
}

uint32_t ChooseFormat(GlContext* context, GlTexture* texture, bool renderTarget) {
    const GrDdiCallbacks& gr = IGles3::Gr();
    uint32_t mask = renderTarget ? context->texSupportedRenderTargets : context->texSupported;
    uint32_t first = GR_FORMATS;
    uint32_t format;
    unsigned bits;
    for (unsigned attempt = 0; gr.GrDdiTextureGetFormat(texture->m_textureId, attempt, &format, &bits); ++attempt) {
        if (first == GR_FORMATS) first = format;
        if (renderTarget && bits == 16) continue;
        if (mask & (1u << format)) return format;
    }
    // None is usable: the first becomes a placeholder below.
    return first;
}

void MakePlaceholder(GlContext* context, GlTexture* texture, GLenum target) {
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

// Every level (of every face) from the graphics core.
void Upload(GlTexture* texture, GLenum target) {
    const GrDdiCallbacks& gr = IGles3::Gr();
    const GlFormat& format = s_formats[texture->format];
    bool keep = texture->m_type == DDI_TEXTURE_2D && !(texture->flags & DDI_TEXTURE_TRANSFER_DEVICE);
    size_t total = 0, level0 = 0;
    for (unsigned level = 0; level < texture->levels; ++level) {
        unsigned pitch, rows;
        LevelLayout(texture, level, &pitch, &rows);
        if (!level) level0 = (size_t)pitch * rows;
        total += (size_t)pitch * rows;
    }
    ASSERT(!texture->buffer);
    uint8_t* scratch = (uint8_t*)MemAlloc(keep ? total : level0, 0, __FILE__, __LINE__);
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
            if (keep) bits += (size_t)pitch * rows;
        }
    }
    if (keep)
        texture->buffer = scratch;
    else
        MemFree(scratch);
}

GlTexture* Create(GlContext* context, uint32_t textureId) {
    const GrDdiCallbacks& gr = IGles3::Gr();
    GrowArray(context, textureId + 1);
    ASSERT(!context->texArray[textureId]);
    GlTexture* texture = new (MemAlloc(sizeof(GlTexture), MEM_ZERO, __FILE__, __LINE__)) GlTexture;
    texture->context = context;
    texture->m_textureId = textureId;
    texture->priority = 3.4e38f;
    texture->frame = context->frameCounter;
    texture->m_type = gr.GrDdiTextureGetType(textureId);
    unsigned size[2];
    gr.GrDdiTextureGetInfo(textureId, size, &texture->levels, &texture->flags);
    texture->width = size[0];
    texture->height = size[1];
    GLenum target = Target(texture->m_type);
    if (texture->m_type == 1) FATAL("0");

    bool renderTarget = (texture->flags & DDI_TEXTURE_RENDER_TARGET) != 0;
    texture->format = ChooseFormat(context, texture, renderTarget);
    // clang-format off
    if (texture->format == GR_FORMATS) FATAL("m_format != GR_FORMATS");
    // clang-format on
    if (renderTarget && !(context->texSupportedRenderTargets & (1u << texture->format))) {
        LogMsgA(LOG_TYPE_ERROR, "Format %u, Tex formats 0x%x, Rt formats 0x%x, devCaps 0x%x", texture->format,
                context->texSupported, context->texSupportedRenderTargets, context->caps);
        FATAL("context->texSupportedRenderTargets & (1 << m_format)");
    }
    const GlFormat& format = s_formats[texture->format];
    texture->bitsPerPixel = format.bits;
    if (format.internalFormat == NONE) {
        MakePlaceholder(context, texture, target);
    } else {
        g_gl.glGetError();
        g_gl.glGenTextures(1, &texture->name);
        ForgetActiveUnit(context);
        g_gl.glBindTexture(target, texture->name);
        g_gl.glTexStorage2D(target, (GLsizei)texture->levels, format.internalFormat, (GLsizei)texture->width,
                            (GLsizei)texture->height);
        texture->internalFormat = format.internalFormat;
        if (g_gl.glGetError() != GL_NO_ERROR) {
            g_gl.glDeleteTextures(1, &texture->name);
            texture->name = 0;
        } else if (!renderTarget) {
            Upload(texture, target);
            if (texture->flags & DDI_TEXTURE_TRANSFER_DEVICE) gr.GrDdiTextureReleaseBits(textureId);
        }
    }
    ComputeMemory(texture);
    context->texArray[textureId] = texture;
    context->texList.Link(texture, LIST_LINK_BEFORE, nullptr);
    gr.GrDdiRegisterId(context->deviceIndex, DDI_ID_TEXTURE, textureId);
    return texture;
}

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

void Destroy(GlTexture* texture) {
    GlContext* context = texture->context;
    ASSERT(texture == context->texArray[texture->m_textureId]);
    context->texArray[texture->m_textureId] = nullptr;
    if (texture->lod > context->texLodSetting && context->texReducedCount) --context->texReducedCount;
    if (texture->name) g_gl.glDeleteTextures(1, &texture->name);
    if (texture->depth) DepthRelease(context, texture->depth);
    MemFree(texture->buffer);
    context->texList.Unlink(texture);
    texture->~GlTexture();
    MemFree(texture);
}

GlTexture* Find(GlContext* context, uint32_t textureId) {
    return textureId < context->texArray.Count() ? context->texArray[textureId] : nullptr;
}

GlTexture* FindOrCreate(GlContext* context, uint32_t textureId) {
    GlTexture* texture = Find(context, textureId);
    return texture ? texture : Create(context, textureId);
}

void MarkUsed(GlContext* context, GlTexture* texture) {
    if (texture->frame != context->frameCounter) {
        texture->frame = context->frameCounter;
        context->texFrameBytes += texture->memory;
    }
    context->texList.Link(texture, LIST_LINK_BEFORE, nullptr);
}

void UpdateRegion(GlTexture* texture, unsigned left, unsigned top, unsigned right, unsigned bottom) {
    const GlFormat& format = s_formats[texture->format];
    ASSERT(texture->buffer);
    ASSERT(texture->m_type == DDI_TEXTURE_2D);
    ASSERT(!(format.flags & FORMAT_COMPRESSED));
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
    IGles3::Gr().DdiTextureBltLevels(texture->m_textureId, levels, texture->format, pos, size, pitches, rect,
                                     texture->levels);
    GlContext* context = texture->context;
    ForgetActiveUnit(context);
    g_gl.glBindTexture(GL_TEXTURE_2D, texture->name);
    unsigned bytesPerPixel = format.bits / 8;
    for (unsigned level = 0; level < texture->levels; ++level) {
        // Every texel of the level that the rectangle touches.
        unsigned x0 = left >> level, y0 = top >> level;
        unsigned x1 = std::max((right + (1u << level) - 1) >> level, x0 + 1);
        unsigned y1 = std::max((bottom + (1u << level) - 1) >> level, y0 + 1);
        x1 = std::min(x1, LevelSize(texture->width, level));
        y1 = std::min(y1, LevelSize(texture->height, level));
        g_gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, (GLint)LevelSize(texture->width, level));
        const uint8_t* start = (const uint8_t*)levels[level] + (size_t)y0 * pitches[level] + x0 * bytesPerPixel;
        g_gl.glTexSubImage2D(GL_TEXTURE_2D, (GLint)level, (GLint)x0, (GLint)y0, (GLsizei)(x1 - x0), (GLsizei)(y1 - y0),
                             format.format, format.type, start);
    }
    g_gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

} // namespace

void GlTexDestroyId(GlContext* context, uint32_t textureId) {
    GlTexture* texture = Find(context, textureId);
    if (!texture) return;
    ASSERT(textureId != IGlDeviceGetRenderTarget(context));
    Destroy(texture);
    ASSERT(!context->texArray[textureId]);
}

void GlTexUseList(GlContext* context, const uint8_t* record) {
    uint32_t words = ReadLe32(record + 8);
    if (!words) return;
    GrowArray(context, 32 * words + 1);
    for (uint32_t w = 0; w < words; ++w) {
        uint32_t bits = ReadLe32(record + 12 + 4 * w);
        for (unsigned b = 0; b < 32; ++b)
            if (bits & (1u << b)) MarkUsed(context, FindOrCreate(context, 32 * w + b));
    }
}

void GlTexRegionChanged(GlContext* context, const uint8_t* record) {
    GlTexture* texture = Find(context, ReadLe32(record + 8));
    if (!texture || !texture->name) return;
    UpdateRegion(texture, ReadLe32(record + 12), ReadLe32(record + 16), ReadLe32(record + 20), ReadLe32(record + 24));
}

void GlTexBindUnit(GlContext* context, unsigned unit, unsigned type, GLuint name) {
    if (context->texActiveUnit != unit) {
        g_gl.glActiveTexture(GL_TEXTURE0 + unit);
        context->texActiveUnit = unit;
    }
    g_gl.glBindTexture(Target(type), name);
}

void GlTexBindStages(GlContext* context, unsigned samplerCount, const uint32_t* textureIds, float priority) {
    // clang-format off
    if (samplerCount > SHADER_MAX_STAGES) FATAL("samplerCount <= SHADER_MAX_STAGES");
    // clang-format on
    TArray<uint32_t>& stages = context->texStages;
    while (stages.Count() < samplerCount)
        stages.Add(DDI_INVALID_ID);
    for (unsigned stage = stages.Count(); stage-- > 0;) {
        bool unbind = stage >= samplerCount || textureIds[stage] == DDI_INVALID_ID;
        if (!unbind || stages[stage] == DDI_INVALID_ID) continue;
        GlTexBindUnit(context, stage, DDI_TEXTURE_2D, 0);
        stages[stage] = DDI_INVALID_ID;
    }
    // Making a texture binds it on the active unit: all are made before any unit is bound.
    GlTexture* textures[SHADER_MAX_STAGES] = {};
    for (unsigned stage = samplerCount; stage-- > 0;) {
        uint32_t textureId = textureIds[stage];
        if (stages[stage] == textureId) continue;
        // clang-format off
        if (textureId == DDI_INVALID_ID) FATAL("textureId[index] != DDI_INVALID_ID");
        // clang-format on
        GlTexture* texture = FindOrCreate(context, textureId);
        ASSERT(texture);
        if (texture->frame != context->frameCounter)
            texture->priority = priority;
        else
            texture->priority = std::min(texture->priority, priority);
        MarkUsed(context, texture);
        textures[stage] = texture;
    }
    for (unsigned stage = samplerCount; stage-- > 0;) {
        if (!textures[stage] || stages[stage] == textureIds[stage]) continue;
        GlTexBindUnit(context, stage, textures[stage]->m_type, textures[stage]->name);
        stages[stage] = textureIds[stage];
    }
}

void GlTexUnbindStages(GlContext* context) {
    TArray<uint32_t>& stages = context->texStages;
    for (unsigned stage = 0; stage < stages.Count(); ++stage)
        if (stages[stage] != DDI_INVALID_ID) GlTexBindUnit(context, stage, DDI_TEXTURE_2D, 0);
    stages.SetCount(0);
}

bool GlTexGetSize(GlContext* context, uint32_t textureId, uint32_t* width, uint32_t* height) {
    GlTexture* texture = Find(context, textureId);
    if (!texture) return false;
    *width = texture->width;
    *height = texture->height;
    return true;
}

unsigned GlTexGetRenderSurface(GlContext* context, uint32_t textureId, bool readBack, GLuint* name, GLuint* depth,
                               uint32_t size[2]) {
    GlTexture* texture = FindOrCreate(context, textureId);
    ASSERT(texture->m_type == DDI_TEXTURE_2D);
    if (!texture->name) return DDI_RESULT_OUT_OF_VIDEO_MEMORY;
    if (readBack && (texture->flags & DDI_TEXTURE_RENDER_TARGET)) return DDI_RESULT_NOT_DONE;
    *name = texture->name;
    size[0] = texture->width;
    size[1] = texture->height;
    if (depth) {
        if (!texture->depth) texture->depth = DepthAddRef(context, texture->width, texture->height);
        *depth = texture->depth->name;
    }
    return DDI_RESULT_OK;
}

void GlTexReleaseAll(GlContext* context, bool destroy) {
    if (!destroy) return;
    for (unsigned id = 0; id < context->texArray.Count(); ++id)
        if (GlTexture* texture = context->texArray[id]) Destroy(texture);
    context->texArray.Free();
    context->texStages.SetCount(0);
    ASSERT(!context->texDepths.Count());
    context->texDepths.Free();
}

void GlTexRestoreAll(GlContext* context) {
    // Rows of texture data are packed as the core writes them.
    g_gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    g_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    context->texActiveUnit = 0;
    g_gl.glActiveTexture(GL_TEXTURE0);
    context->texSupported = context->texSupportedRenderTargets = 0;
    for (unsigned format = 0; format < GR_FORMATS; ++format) {
        if (s_formats[format].internalFormat == NONE) continue;
        context->texSupported |= 1u << format;
        if (s_formats[format].flags & FORMAT_RENDER_TARGET) context->texSupportedRenderTargets |= 1u << format;
    }
    TArray<GlTexture*> missing;
    for (unsigned id = 0; id < context->texArray.Count(); ++id)
        if (GlTexture* texture = context->texArray[id]; texture && !texture->name) missing.Add(texture);
    auto rank = [](const GlTexture* t) {
        return std::tuple(!(t->flags & DDI_TEXTURE_RENDER_TARGET), !(t->flags & TEX_HIGH_PRIORITY), ~t->memory);
    };
    std::sort(missing.Ptr(), missing.Term(), [&](const GlTexture* a, const GlTexture* b) { return rank(a) < rank(b); });
    for (unsigned i = 0; i < missing.Count(); ++i) {
        uint32_t textureId = missing[i]->m_textureId;
        Destroy(missing[i]);
        Create(context, textureId);
    }
}

void GlTexSetLodSetting(GlContext* context, uint32_t setting) {
    if (setting == context->texLodSetting) return;
    context->texLodSetting = setting;
    context->texReducedCount = 0;
    if (context->devLost) return;
    for (unsigned id = 0; id < context->texArray.Count(); ++id) {
        GlTexture* texture = context->texArray[id];
        if (!texture) continue;
        unsigned lod = setting > 0 && (texture->flags & TEX_LESS_LOD_SKIP) ? setting - 1 : setting;
        texture->lod = std::min(lod, texture->levels - 1);
        ComputeMemory(texture);
    }
}
