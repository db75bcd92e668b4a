// Texture-stage states as GLSL ES 3.00 fragment shaders: each stage samples into its variable sN, which then
// takes the stage's colour and alpha results, and the last stage is the fragment colour.
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gles3/GlLocal.h"

namespace {

// Decodes packed stage words into a table, then prints a shader from it. GlShaderGenTssText fills
// Stages, where Get supplies defaults for slots left UNSET, then writes the declarations and, for
// each stage, a texture fetch followed by two Stages::Operation calls. Operation has Arg spell the
// operands and appends the assignment through Out, which grows the caller's array. Decoding is
// finished before printing because the declarations need the stage count and the coordinate sets
// in use.
constexpr uint32_t UNSET = 0xFFFFFFFF;
enum : uint32_t {
    OP_DISABLE = 1,
    OP_MODULATE = 4,
    OP_BUMPENVMAP = 22,
    ARG_DIFFUSE = 0,
    ARG_CURRENT = 1,
    ARG_TEXTURE = 2,
    ARG_TFACTOR = 3,
    ARG_CONSTANT = 6,
    ARG_COMPLEMENT = 0x10,
    ARG_ALPHAREPLICATE = 0x20,
};

struct Out {
    TArray<char>* chars;
    [[gnu::format(printf, 2, 3)]] void Add(const char* format, ...) {
        va_list args, copy;
        va_start(args, format);
        va_copy(copy, args);
        // The first pass measures, and it uses up the list it is given, hence the copy.
        int n = vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        if (n > 0) {
            unsigned at = chars->Count();
            // Leaves room for the zero vsnprintf writes, which is cut off below so that the next
            // Add continues the text over it.
            chars->SetCount(at + (unsigned)n + 1);
            vsnprintf(chars->Ptr() + at, (size_t)n + 1, format, args);
            chars->SetCount(at + (unsigned)n);
        }
        va_end(args);
    }
};

struct Stages {
    // The extra row keeps Arg's read of row stage + 1 in bounds at the last stage.
    uint32_t state[SHADER_MAX_STAGES + 1][SHADER_TSS_COUNT];
    unsigned count = 0;
    bool color = false;

    uint32_t Get(unsigned stage, unsigned which) const {
        uint32_t value = state[stage][which];
        if (value != UNSET) return value;
        switch (which) {
        case SHADER_TSS_COLOROP:
        // Left unset, the first stage modulates and later ones are off, so a later stage without a
        // colour operation ends the chain.
        case SHADER_TSS_ALPHAOP: return stage ? OP_DISABLE : OP_MODULATE;
        case SHADER_TSS_COLORARG1:
        case SHADER_TSS_ALPHAARG1: return ARG_TEXTURE;
        case SHADER_TSS_COLORARG2:
        case SHADER_TSS_ALPHAARG2: return ARG_CURRENT;
        case SHADER_TSS_TEXCOORDINDEX: return stage;
        default: return UNSET;
        }
    }

    // One argument on the suffix ".rgb" or ".a".
    void Arg(char* out, size_t size, unsigned stage, uint32_t arg, const char* suffix, unsigned opState) const {
        char swizzle[8];
        // suffix[2] is 'g' for ".rgb" and the closing zero for ".a", which tells the two widths
        // apart.
        if (arg & ARG_ALPHAREPLICATE)
            snprintf(swizzle, sizeof swizzle, suffix[2] ? ".aaa" : ".a");
        else
            snprintf(swizzle, sizeof swizzle, "%s", suffix);
        const char* prefix = arg & ARG_COMPLEMENT ? "1.0 - " : "";
        uint32_t kind = arg & 0xF;
        // No stage comes before the first, so its current value is the vertex colour; this also
        // keeps stage - 1 from wrapping.
        if (kind == ARG_CURRENT && stage == 0) kind = ARG_DIFFUSE;
        switch (kind) {
        // v_output0 is declared just when color is set; white stands in otherwise.
        case ARG_DIFFUSE: snprintf(out, size, "%s%s%s", prefix, color ? "v_output0" : "vec4(1.0)", swizzle); return;
        case ARG_CURRENT: {
            unsigned previous = stage - 1;
            // A bump stage is passed over for the one before it: at stage 2, with a bump operation
            // at stage 1, this gives s0. From stage 1 there is nothing further back to step to.
            if (stage != 1 && Get(previous, opState) == OP_BUMPENVMAP) --previous;
            snprintf(out, size, "%ss%u%s", prefix, previous, swizzle);
            return;
        }
        case ARG_TEXTURE: snprintf(out, size, "%ss%u%s", prefix, stage, swizzle); return;
        case ARG_TFACTOR: snprintf(out, size, "%sgr_fragmentRenderState.textureFactor%s", prefix, swizzle); return;
        case ARG_CONSTANT: {
            // Alpha is the top byte, then red, green and blue: 0x80FF0000 prints as vec4(1.000000,
            // 0.000000, 0.000000, 0.501961).
            uint32_t c = state[stage + 1][0];
            snprintf(out, size, "%svec4(%f, %f, %f, %f)%s", prefix, (c >> 16 & 0xFF) / 255.0, (c >> 8 & 0xFF) / 255.0,
                     (c & 0xFF) / 255.0, (c >> 24) / 255.0, swizzle);
            return;
        }
        default:
            LogMsgA(LOG_TYPE_DEBUG, "TSS texture argument type 0x%x not implemented", arg);
            snprintf(out, size, "vec4(1.0)%s", swizzle);
            return;
        }
    }

    void Operation(Out& out, unsigned stage, unsigned opState, unsigned arg1State, unsigned arg2State,
                   const char* suffix) const {
        uint32_t op = Get(stage, opState);
        ASSERT(op != OP_DISABLE);
        char a1[160], a2[160], a1Alpha[160];
        Arg(a1, sizeof a1, stage, Get(stage, arg1State), suffix, opState);
        Arg(a2, sizeof a2, stage, Get(stage, arg2State), suffix, opState);
        out.Add("    s%u%s = ", stage, suffix);
        switch (op) {
        case 2: out.Add("(%s)", a1); break;
        case 3: out.Add("(%s)", a2); break;
        case 4: out.Add("(%s) * (%s)", a1, a2); break;
        case 5: out.Add("2.0 * (%s) * (%s)", a1, a2); break;
        case 6: out.Add("4.0 * (%s) * (%s)", a1, a2); break;
        case 7: out.Add("(%s) + (%s)", a1, a2); break;
        case 8: out.Add("(%s) + (%s) - 0.5", a1, a2); break;
        case 9: out.Add("2.0 * ((%s) + (%s) - 0.5)", a1, a2); break;
        case 10: out.Add("(%s) - (%s)", a1, a2); break;
        case 11: out.Add("(%s) + (%s) * (1.0 - %s)", a1, a2, a1); break;
        // mix(a2, a1, f) leans to the first argument as f grows: 0.8 and 0.2 at 0.25 give 0.35.
        case 12: out.Add("mix((%s), (%s), %s)", a2, a1, color ? "v_output0.a" : "1.0"); break;
        case 13: out.Add("mix((%s), (%s), s%u.a)", a2, a1, stage); break;
        case 15: out.Add("(%s) + (%s) * (1.0 - s%u.a)", a1, a2, stage); break;
        case 16: out.Add("mix((%s), (%s), s%u.a)", a2, a1, stage ? stage - 1 : 0); break;
        case 18:
            // The factor is the first argument's alpha even when colour is written, so it is
            // spelled again with ".a".
            Arg(a1Alpha, sizeof a1Alpha, stage, Get(stage, arg1State), ".a", opState);
            out.Add("(%s) + (%s) * (%s)", a1, a1Alpha, a2);
            break;
        default:
            LogMsgA(LOG_TYPE_DEBUG, "TSS texture operation 0x%x not implemented", op);
            // Assigning the variable to itself keeps the sampled value.
            out.Add("(s%u%s)", stage, suffix);
            break;
        }
        out.Add(";\n");
    }
};

} // namespace

void GlShaderGenTssText(uint32_t flipMask, uint32_t projectedMask, uint32_t flags, uint32_t options, unsigned wordCount,
                        const uint32_t* words, TArray<char>* text) {
    Stages stages;
    memset(stages.state, 0xFF, sizeof stages.state);
    stages.color = (flags & GL_TSS_VERTEX_COLOR) != 0;
    uint32_t usedSets = 0;
    unsigned pos = 0;
    while (pos < wordCount && stages.count < SHADER_MAX_STAGES) {
        unsigned stage = stages.count;
        // A stage is a mask, one value per set bit from the lowest up, then a sampler block of the
        // same form. With 0x6, a, b, 0x3, x, y, slots 1 and 2 get a and b, and the block's three
        // words are skipped.
        uint32_t mask = words[pos++];
        for (unsigned bit = 0; bit < 32 && pos < wordCount; ++bit)
            if (mask & 1u << bit) stages.state[stage][bit] = words[pos++];
        // The sampler block is not read here.
        if (pos < wordCount) pos += std::popcount(words[pos]) + 1;
        // The disabled stage is not counted, so it is neither declared nor sampled.
        if (stage && stages.Get(stage, SHADER_TSS_COLOROP) == OP_DISABLE) break;
        // The low three bits pick the set. With one bit per set, stages that share a set declare
        // its input once.
        usedSets |= 1u << (stages.Get(stage, SHADER_TSS_TEXCOORDINDEX) & 7);
        ++stages.count;
    }

    text->SetCount(0);
    Out out{text};
    out.Add("#version 300 es\nprecision highp float;\n%s", GlShaderGlslFragmentBlock());
    for (unsigned i = 0; i < stages.count; ++i)
        out.Add("uniform sampler2D s_tex%u;\n", i);
    out.Add("in vec4 v_fog;\n");
    if (stages.color) out.Add("in vec4 v_output0;\n");
    for (unsigned set = 0; set < 8; ++set)
        if (usedSets & 1u << set) out.Add("in vec4 v_texcoord%u;\n", set);
    out.Add("out vec4 fragColor;\nvoid main() {\n");
    for (unsigned i = 0; i < stages.count; ++i) {
        unsigned k = stages.Get(i, SHADER_TSS_TEXCOORDINDEX) & 7;
        out.Add("    vec4 s%u = texture(s_tex%u, ", i, i);
        if (flipMask & 1u << k)
            out.Add("vec2(v_texcoord%u.x, 1.0 - v_texcoord%u.y)", k, k);
        else
            out.Add("v_texcoord%u.xy", k);
        if (projectedMask & 1u << k) out.Add(" / v_texcoord%u.w", k);
        // Half a texel of the base level, taken off after any division by w: 0.5 / 256 = 0.00195
        // for 256 texels.
        if (options & SHADER_PASS_HALF_TEXEL) out.Add(" - vec2(0.5, 0.5) / vec2(textureSize(s_tex%u, 0))", i);
        out.Add(");\n");
        // Colour goes first: some of its operations read the sampled alpha from sN.a, which the
        // alpha line then overwrites.
        stages.Operation(out, i, SHADER_TSS_COLOROP, SHADER_TSS_COLORARG1, SHADER_TSS_COLORARG2, ".rgb");
        stages.Operation(out, i, SHADER_TSS_ALPHAOP, SHADER_TSS_ALPHAARG1, SHADER_TSS_ALPHAARG2, ".a");
    }
    // With no stage, count - 1 would wrap, so plain white is written.
    if (stages.count)
        out.Add("    fragColor = s%u;\n", stages.count - 1);
    else
        out.Add("    fragColor = vec4(1.0);\n");
    // The closing zero is counted in the text's length.
    text->Add(0);
}
