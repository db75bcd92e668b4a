// Direct3D render and sampler states on OpenGL ES 3: each managed state becomes GL calls, sampler parameters or
// members of the fragment block that the generated fragment shaders read. Values without a GL counterpart are
// logged and fall back.
#include <bit>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gles3/GlLocal.h"

namespace {

constexpr GLenum GL_TEXTURE_MAX_ANISOTROPY = 0x84FE;
constexpr unsigned SAMPLER_UNITS = 8;
constexpr unsigned DEPTH_UNIT = 8;

enum : uint32_t {
    CMP_LESSEQUAL = 4,
    CMP_GREATEREQUAL = 7,
    CMP_ALWAYS = 8,
    FILL_SOLID = 3,
};

bool IsSet(const uint32_t* words, unsigned state) {
    return (words[state >> 5] >> (state & 31)) & 1;
}

// Splits packed ARGB into RGBA order with each channel scaled to 0..1: 0xFF800000 gives about
// 0.502, 0, 0, 1.
void Color(float out[4], uint32_t argb) {
    out[0] = (float)(argb >> 16 & 0xFF) / 255.0f;
    out[1] = (float)(argb >> 8 & 0xFF) / 255.0f;
    out[2] = (float)(argb & 0xFF) / 255.0f;
    out[3] = (float)(argb >> 24) / 255.0f;
}

GLenum BlendFactor(uint32_t value) {
    static const GLenum FACTORS[] = {GL_ZERO,
                                     GL_ONE,
                                     GL_SRC_COLOR,
                                     GL_ONE_MINUS_SRC_COLOR,
                                     GL_SRC_ALPHA,
                                     GL_ONE_MINUS_SRC_ALPHA,
                                     GL_DST_ALPHA,
                                     GL_ONE_MINUS_DST_ALPHA,
                                     GL_DST_COLOR,
                                     GL_ONE_MINUS_DST_COLOR,
                                     GL_SRC_ALPHA_SATURATE};
    // The table starts at value 1, so 5 reads index 4, GL_SRC_ALPHA. The range check also catches
    // 0, for which value - 1 would wrap around to a huge index.
    if (value >= 1 && value <= 11) return FACTORS[value - 1];
    LogMsgA(LOG_TYPE_DEBUG, "unsupported DX blend mode 0x%x, using GL_ONE", value);
    return GL_ONE;
}

// The alpha test: off, keep alpha at or above the reference, or (LESSEQUAL) keep alpha up to it.
void SetAlphaTest(GlContext* context) {
    // Reads all three alpha states from the cache, so a change to one of them rebuilds the whole
    // setting. Element 2 is left alone, since GlShaderEnding reads it as the depth-read flag.
    float* settings = context->shaderBlock.discardSettings;
    uint32_t enabled = GlShaderGetRenderState(context, SHADER_RS_ALPHATESTENABLE);
    uint32_t function = GlShaderGetRenderState(context, SHADER_RS_ALPHAFUNC);
    if (!enabled || function == CMP_ALWAYS) {
        settings[0] = 0.0f;
        settings[1] = -1.0f;
        settings[3] = 0.0f;
        return;
    }
    if (function != CMP_GREATEREQUAL && function != CMP_LESSEQUAL)
        LogMsgA(LOG_TYPE_DEBUG, "Alpha function 0x%x not implemented", function);
    settings[0] = 1.0f;
    settings[1] = (float)(GlShaderGetRenderState(context, SHADER_RS_ALPHAREF) & 0xFF) / 255.0f;
    settings[3] = function == CMP_LESSEQUAL ? 1.0f : 0.0f;
}

// A negative first component marks fog as off, which GlShaderEnding tests; Color yields nothing
// below 0, so a real colour cannot be mistaken for it.
void SetFog(GlContext* context) {
    float* fog = context->shaderBlock.fogColor;
    if (GlShaderGetRenderState(context, GL_RS_FOGENABLE) == 1) {
        Color(fog, GlShaderGetRenderState(context, SHADER_RS_FOGCOLOR));
    } else {
        for (unsigned i = 0; i < 4; ++i)
            fog[i] = -1.0f;
    }
}

// Maps one render state whose value the cache already holds; true when the fragment block changed.
bool MapRenderState(GlContext* context, unsigned state, uint32_t value) {
    // Cases that combine states read their partners through GlShaderGetRenderState, so callers
    // must update marks and values before they call. A false result means that no upload is
    // needed.
    switch (state) {
    case SHADER_RS_FILLMODE:
        if (value != FILL_SOLID) LogMsgA(LOG_TYPE_DEBUG, "DRS_FILLMODE 0x%x not supported", value);
        return false;
    case SHADER_RS_ALPHATESTENABLE:
    case SHADER_RS_ALPHAREF:
    case SHADER_RS_ALPHAFUNC: SetAlphaTest(context); return true;
    case SHADER_RS_SRCBLEND:
    case SHADER_RS_DESTBLEND:
        // GL takes both factors in one call, so a change of either sends the pair. While a block
        // is being applied the partner may still be the old one; when it changes in turn, the pair
        // is sent again.
        g_gl.glBlendFunc(BlendFactor(GlShaderGetRenderState(context, SHADER_RS_SRCBLEND)),
                         BlendFactor(GlShaderGetRenderState(context, SHADER_RS_DESTBLEND)));
        return false;
    case SHADER_RS_CULLMODE:
        if (value == 1) {
            g_gl.glDisable(GL_CULL_FACE);
        } else {
            g_gl.glEnable(GL_CULL_FACE);
            // GlShaderResetStates makes counter-clockwise faces the front, so 3 drops
            // counter-clockwise triangles and the other values except 1 drop clockwise ones.
            g_gl.glCullFace(value == 3 ? GL_FRONT : GL_BACK);
        }
        return false;
    case SHADER_RS_ALPHABLENDENABLE:
        if (value)
            g_gl.glEnable(GL_BLEND);
        else
            g_gl.glDisable(GL_BLEND);
        return false;
    case GL_RS_FOGENABLE:
    case SHADER_RS_FOGCOLOR: SetFog(context); return true;
    case SHADER_RS_STENCILPASS: {
        static const GLenum OPS[] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                     GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
        GLenum op = GL_KEEP;
        if (value >= 1 && value <= 8)
            op = OPS[value - 1];
        else
            LogMsgA(LOG_TYPE_DEBUG, "unsupported DX stencil operation 0x%x, using GL_KEEP", value);
        g_gl.glStencilOp(GL_KEEP, GL_KEEP, op);
        return false;
    }
    case SHADER_RS_STENCILFUNC: {
        static const GLenum FUNCS[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                       GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
        GLenum function = GL_ALWAYS;
        if (value >= 1 && value <= 8)
            function = FUNCS[value - 1];
        else
            LogMsgA(LOG_TYPE_DEBUG, "unsupported DX comparison function 0x%x, using GL_ALWAYS", value);
        g_gl.glStencilFunc(function, 0, 0xFFFFFFFF);
        return false;
    }
    case GL_RS_TEXTUREFACTOR: Color(context->shaderBlock.textureFactor, value); return true;
    default: ASSERT_SWITCH(state);
    }
}

GLint FilterOf(uint32_t value) {
    if (value == 1) return GL_NEAREST;
    if (value == 2 || value == 3) return GL_LINEAR;
    LogMsgA(LOG_TYPE_DEBUG, "unsupported DX texture filter type 0x%x, using GL_NEAREST", value);
    return GL_NEAREST;
}

// GL folds the minification and mip filters into one enum: min 2 with mip 1 gives
// GL_LINEAR_MIPMAP_NEAREST. A mip value above 2 counts as 0, no mipmaps, and an unknown min ends
// as GL_NEAREST whatever the mip value is.
GLint MinFilter(uint32_t min, uint32_t mip) {
    static const GLint POINT[] = {GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR};
    static const GLint LINEAR[] = {GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR};
    unsigned level = mip <= 2 ? mip : 0;
    if (min == 1) return POINT[level];
    if (min == 2 || min == 3) return LINEAR[level];
    return FilterOf(min);
}

GLint AddressMode(uint32_t value) {
    if (value == 1) return GL_REPEAT;
    if (value == 2) return GL_MIRRORED_REPEAT;
    if (value == 3) return GL_CLAMP_TO_EDGE;
    LogMsgA(LOG_TYPE_DEBUG, "unsupported DX texture address mode 0x%x, using GL_REPEAT", value);
    return GL_REPEAT;
}

// Maps one sampler state of a unit whose value the cache already holds; true when the fragment block changed.
bool MapSamplerState(GlContext* context, unsigned unit, const uint32_t* values, unsigned state, uint32_t value) {
    GLuint sampler = context->shaderSamplers[unit];
    switch (state) {
    case SHADER_SAMP_ADDRESSU: g_gl.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, AddressMode(value)); return false;
    case SHADER_SAMP_ADDRESSV: g_gl.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, AddressMode(value)); return false;
    case 3: g_gl.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, AddressMode(value)); return false;
    case SHADER_SAMP_MAGFILTER: g_gl.glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, FilterOf(value)); return false;
    case SHADER_SAMP_MINFILTER:
    case SHADER_SAMP_MIPFILTER:
        g_gl.glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER,
                                 MinFilter(values[SHADER_SAMP_MINFILTER], values[SHADER_SAMP_MIPFILTER]));
        return false;
    // OpenGL ES has no LOD bias on sampler objects, so it goes into the block for the shader. The
    // state carries the bits of a float: 0x3F800000 is 1.0.
    case SHADER_SAMP_MIPMAPLODBIAS: context->shaderBlock.samplerBiases[unit] = std::bit_cast<float>(value); return true;
    case SHADER_SAMP_MAXANISOTROPY:
        if (context->maxAnisotropy > 1.0f) {
            float amount = (float)value;
            // GL rejects amounts below 1, so 0 becomes 1; with a maximum of 8, a request for 16
            // becomes 8.
            amount = amount < 1.0f ? 1.0f : amount > context->maxAnisotropy ? context->maxAnisotropy : amount;
            g_gl.glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY, amount);
        }
        return false;
    default: ASSERT_SWITCH(state);
    }
}

} // namespace

uint32_t GlShaderGetRenderState(GlContext* context, unsigned state) {
    ASSERT(state < SHADER_RS_COUNT);
    // shaderRenderValues means something only for marked or held states. Clearing a mark leaves
    // the old value behind, so reading the array directly could return a stale one.
    if (IsSet(context->shaderRenderMarks, state) || IsSet(context->shaderRenderHeld, state))
        return context->shaderRenderValues[state];
    return ShaderRenderStateDefault(state);
}

uint32_t GlShaderEnding(const GlContext* context) {
    const GlFragmentBlock& block = context->shaderBlock;
    return (block.discardSettings[0] != 0.0f ? GL_ENDING_ALPHA_TEST : 0) |
           (block.discardSettings[2] != 0.0f ? GL_ENDING_DEPTH_READ : 0) |
           (block.fogColor[0] >= 0.0f ? GL_ENDING_FOG : 0);
}

// Sends the whole block, whichever member changed. glBufferData replaces the storage under the
// same name, so earlier draws keep the old contents and the indexed binding made in
// GlShaderResetStates stays valid.
void GlShaderUploadFragmentState(GlContext* context) {
    g_gl.glBindBuffer(GL_UNIFORM_BUFFER, context->shaderBlockBuffer);
    g_gl.glBufferData(GL_UNIFORM_BUFFER, sizeof context->shaderBlock, &context->shaderBlock, GL_DYNAMIC_DRAW);
}

// Sets one state outside a block and uploads at once if the block changed. The early return relies
// on the cache matching GL, so changing one of these GL states directly would make later calls
// skip work they need.
void GlShaderSetRenderState(GlContext* context, unsigned state, uint32_t value) {
    ASSERT(state < SHADER_RS_COUNT);
    if (GlShaderGetRenderState(context, state) == value) return;
    uint32_t defaultValue = ShaderRenderStateDefault(state);
    uint32_t bit = 1u << (state & 31);
    if (defaultValue == NODEF || value != defaultValue)
        context->shaderRenderMarks[state >> 5] |= bit;
    else
        context->shaderRenderMarks[state >> 5] &= ~bit;
    // The value goes in before the mapping, because SetAlphaTest, SetFog and the blend case read
    // it back from the cache.
    context->shaderRenderValues[state] = value;
    if (MapRenderState(context, state, value)) GlShaderUploadFragmentState(context);
}

void GlShaderApplyRenderStates(GlContext* context, unsigned count, const uint32_t* block) {
    // The block starts with two mask words, one bit per state, followed by one value for each set
    // bit in rising state order. With states 0, 3 and 32 set, the masks are 9 and 1 and count is 2
    // + 3 = 5.
    ASSERT(count >= 2);
    ASSERT(count == 2 + (unsigned)(std::popcount(block[0]) + std::popcount(block[1])));
    bool upload = false;
    // States marked earlier but absent from this block return to their defaults; held ones keep
    // their value. With marks 0b0110 and a mask of 0b0010, only state 2 is restored.
    for (unsigned word = 0; word < 2; ++word)
        for (uint32_t restore = context->shaderRenderMarks[word] & ~block[word] & ~context->shaderRenderHeld[word];
             restore; restore &= restore - 1) {
            unsigned state = 32 * word + (unsigned)std::countr_zero(restore);
            // The mark must go first: the mapping reads the cache, and a state still marked would
            // give its old value.
            context->shaderRenderMarks[word] &= ~(1u << (state & 31));
            upload |= MapRenderState(context, state, ShaderGetRenderStateDefault(state));
        }
    const uint32_t* value = block + 2;
    for (unsigned word = 0; word < 2; ++word)
        for (uint32_t set = block[word]; set; set &= set - 1, ++value) {
            unsigned state = 32 * word + (unsigned)std::countr_zero(set);
            // Compared before the mark is set, since an unmarked state has to read as its default
            // here and not as a leftover value.
            bool same = GlShaderGetRenderState(context, state) == *value;
            context->shaderRenderMarks[word] |= 1u << (state & 31);
            context->shaderRenderValues[state] = *value;
            if (!same) upload |= MapRenderState(context, state, *value);
        }
    if (upload) GlShaderUploadFragmentState(context);
}

void GlShaderApplySamplerStates(GlContext* context, unsigned unit, unsigned count, const uint32_t* block) {
    ASSERT(unit < SHADER_MAX_STAGES);
    // Same layout with a single mask word: states 1 and 5 give a mask of 0x22 and a count of 3.
    ASSERT(count >= 1 && count == 1 + (unsigned)std::popcount(block[0]));
    uint32_t* marks = &context->shaderSamplerMarks[unit];
    uint32_t* values = context->shaderSamplerValues[unit];
    bool upload = false;
    for (uint32_t restore = *marks & ~block[0]; restore; restore &= restore - 1) {
        unsigned state = (unsigned)std::countr_zero(restore);
        // Unlike for render states, the default is written into values, because the min and mip
        // filter case reads that array directly.
        values[state] = ShaderGetSamplerStateDefault(state);
        upload |= MapSamplerState(context, unit, values, state, values[state]);
    }
    const uint32_t* value = block + 1;
    for (uint32_t set = block[0]; set; set &= set - 1, ++value) {
        unsigned state = (unsigned)std::countr_zero(set);
        bool same = (*marks >> state & 1) && values[state] == *value;
        values[state] = *value;
        if (!same) upload |= MapSamplerState(context, unit, values, state, *value);
    }
    *marks = block[0];
    if (upload) GlShaderUploadFragmentState(context);
}

void GlShaderResetStates(GlContext* context) {
    // Both caches are hidden from GlShaderReleaseStates, which would destroy them, and put back
    // afterwards; only missing ones are created. The GL cache comes first, so it is in place when
    // DdiShaderCacheCreate gets the context.
    DdiShaderCache* cache = context->shaderCache;
    GlShaderCache* glShaders = context->glShaders;
    context->shaderCache = nullptr;
    context->glShaders = nullptr;
    GlShaderReleaseStates(context);
    context->glShaders = glShaders ? glShaders : GlShaderCacheCreate();
    context->shaderCache = cache ? cache : DdiShaderCacheCreate(context);
    memset(context->shaderRenderMarks, 0, sizeof context->shaderRenderMarks);
    memset(context->shaderSamplerMarks, 0, sizeof context->shaderSamplerMarks);
    memset(context->shaderRenderValues, 0, sizeof context->shaderRenderValues);
    memset(&context->shaderBlock, 0, sizeof context->shaderBlock);
    g_gl.glFrontFace(GL_CCW);

    // Texture factor and fog are always cached: white, and fog off.
    context->shaderRenderHeld[0] = 1u << GL_RS_FOGENABLE;
    context->shaderRenderHeld[1] = 1u << (SHADER_RS_FOGCOLOR - 32) | 1u << (GL_RS_TEXTUREFACTOR - 32);
    context->shaderRenderValues[GL_RS_TEXTUREFACTOR] = 0xFFFFFFFF;
    Color(context->shaderBlock.textureFactor, 0xFFFFFFFF);
    // The cleared block has fogColor[0] at 0, which would count as fog on. The held fog switch
    // reads 0, so this writes -1 to all four components.
    SetFog(context);

    // The marks are clear, so the two blend factors and the alpha states read as defaults while
    // these calls bring GL in line with the cache. States without a default are left alone.
    for (unsigned state = 0; state < SHADER_RS_COUNT; ++state)
        if (ShaderRenderStateDefault(state) != NODEF) MapRenderState(context, state, ShaderRenderStateDefault(state));

    g_gl.glGenBuffers(1, &context->shaderBlockBuffer);
    GlShaderUploadFragmentState(context);
    g_gl.glBindBufferBase(GL_UNIFORM_BUFFER, 0, context->shaderBlockBuffer);

    g_gl.glGenSamplers(SAMPLER_UNITS, context->shaderSamplers);
    uint32_t defaults[SHADER_SAMPLER_STATE_COUNT];
    for (unsigned state = 0; state < SHADER_SAMPLER_STATE_COUNT; ++state)
        defaults[state] = ShaderSamplerStateDefault(state);
    for (unsigned unit = 0; unit < SAMPLER_UNITS; ++unit) {
        g_gl.glBindSampler(unit, context->shaderSamplers[unit]);
        // The last sampler has no cache: nothing but the defaults reaches it.
        if (unit < SHADER_MAX_STAGES) memcpy(context->shaderSamplerValues[unit], defaults, sizeof defaults);
        // Passing defaults as the value array lets the min and mip filter case work for the unit
        // without a cache as well.
        for (unsigned state = 0; state < SHADER_SAMPLER_STATE_COUNT; ++state)
            if (defaults[state] != NODEF) MapSamplerState(context, unit, defaults, state, defaults[state]);
    }
    g_gl.glGenSamplers(1, &context->shaderDepthSampler);
    g_gl.glBindSampler(DEPTH_UNIT, context->shaderDepthSampler);
    g_gl.glSamplerParameteri(context->shaderDepthSampler, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    g_gl.glSamplerParameteri(context->shaderDepthSampler, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    // The defaults touched the block (bias 0) after the first upload.
    GlShaderUploadFragmentState(context);
}

// Names and pointers are cleared after release, so a second call finds nothing to delete.
// GlShaderResetStates calls this first, so on a new context the fields must already be zero.
void GlShaderReleaseStates(GlContext* context) {
    if (context->shaderSamplers[0]) g_gl.glDeleteSamplers(SAMPLER_UNITS, context->shaderSamplers);
    if (context->shaderDepthSampler) g_gl.glDeleteSamplers(1, &context->shaderDepthSampler);
    if (context->shaderBlockBuffer) g_gl.glDeleteBuffers(1, &context->shaderBlockBuffer);
    memset(context->shaderSamplers, 0, sizeof context->shaderSamplers);
    context->shaderDepthSampler = 0;
    context->shaderBlockBuffer = 0;
    // The shared cache's shaders go first: the GL side tells its defaults apart.
    if (context->shaderCache) DdiShaderCacheDestroy(context->shaderCache);
    context->shaderCache = nullptr;
    if (context->glShaders) GlShaderCacheDestroy(context->glShaders);
    context->glShaders = nullptr;
}

// While fog is off the colour only reaches the cache, and SetFog picks it up once the fog switch
// becomes 1.
void GlSetFogColor(DdiDevice* device, uint32_t color) {
    GlShaderSetRenderState(IGles3::Of(device), SHADER_RS_FOGCOLOR, color);
}
