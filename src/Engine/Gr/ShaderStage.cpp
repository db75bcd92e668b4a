/*
 * Turns the graphics core's description of a material's passes into compact records of Direct3D
 * states. ShaderStageBuild asks the core for one pass after another, and BuildPassRecord appends
 * each as a header, words per definition and state blocks to one shared array. A block is a mask
 * of states followed by their values, and states at their defaults are absent, so the default
 * tables are part of the format: code that applies a block has to restore the same defaults.
 * ShaderStageGetPass points into a finished record, and the length functions step over its blocks.
 */
#include "Engine/Gr/ShaderStage.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/DdiState.h"
#include "Engine/Gr/GrMaterial.h"

namespace {

// Direct3D values the passes use.
enum : uint32_t {
    TOP_DISABLE = 1,
    TOP_SELECTARG1 = 2,
    TOP_SELECTARG2 = 3,
    TOP_MODULATE = 4,
    TOP_MODULATE2X = 5,
    TOP_ADD = 7,
    TOP_ADDSMOOTH = 11,
    TOP_BLENDTEXTUREALPHA = 13,
    TOP_BLENDTEXTUREALPHAPM = 15,
    TOP_BLENDCURRENTALPHA = 16,
    TOP_MODULATEALPHA_ADDCOLOR = 18,
    TOP_BUMPENVMAP = 22,
    TA_DIFFUSE = 0,
    TA_CURRENT = 1,
    TA_TEXTURE = 2,
    TA_TFACTOR = 3,
    TA_COMPLEMENT = 0x10,
    TEXF_POINT = 1,
    TEXF_LINEAR = 2,
    TEXF_ANISOTROPIC = 3,
    TADDRESS_CLAMP = 3,
    TTFF_PROJECTED = 256,
    BLEND_ZERO = 1,
    BLEND_ONE = 2,
    BLEND_SRCCOLOR = 3,
    BLEND_INVSRCCOLOR = 4,
    BLEND_SRCALPHA = 5,
    BLEND_INVSRCALPHA = 6,
    BLEND_DESTCOLOR = 9,
    CMP_LESS = 2,
    CMP_LESSEQUAL = 4,
    CMP_GREATEREQUAL = 7,
    CMP_ALWAYS = 8,
    CULL_NONE = 1,
    CULL_CW = 2,
    CULL_CCW = 3,
    STENCILOP_KEEP = 1,
    STENCILOP_REPLACE = 3,
    STENCILOP_INCRSAT = 4,
    STENCILOP_DECRSAT = 5,
    FILL_WIREFRAME = 2,
    FILL_SOLID = 3,
};

// The graphics core's texture operations: the Direct3D operation, whether its two arguments are given the other
// way round, and whether argument 1 is complemented unless asked otherwise. DISABLE marks an operation that no
// stage can run.
struct TexOp {
    uint32_t op;
    bool swap;
    bool complement;
};
// Indexed by the operations of a texture stage. The colorOp of a pass's last definition indexes
// BLENDS instead, so 13 modulates two arguments here and multiplies with the frame buffer there.
constexpr TexOp TEX_OPS[GR_TEXOPS] = {
    {TOP_SELECTARG1, false, false},             // 0
    {TOP_DISABLE, false, false},                // 1
    {TOP_DISABLE, false, false},                // 2
    {TOP_ADD, false, false},                    // 3
    {TOP_DISABLE, false, false},                // 4
    {TOP_MODULATEALPHA_ADDCOLOR, false, false}, // 5
    {TOP_ADDSMOOTH, false, false},              // 6
    {TOP_BLENDTEXTUREALPHA, false, false},      // 7
    {TOP_DISABLE, false, false},                // 8
    {TOP_DISABLE, false, false},                // 9
    {TOP_DISABLE, false, false},                // 10
    {TOP_BLENDTEXTUREALPHAPM, false, false},    // 11
    {TOP_DISABLE, false, false},                // 12
    {TOP_MODULATE, false, false},               // 13
    {TOP_MODULATE2X, false, false},             // 14
    {TOP_MODULATE, false, true},                // 15
    {TOP_SELECTARG2, false, false},             // 16
    {TOP_DISABLE, false, false},                // 17
    {TOP_DISABLE, false, false},                // 18
    {TOP_MODULATEALPHA_ADDCOLOR, true, false},  // 19
    {TOP_DISABLE, false, false},                // 20
    {TOP_BLENDCURRENTALPHA, false, false},      // 21
    {TOP_BLENDCURRENTALPHA, true, false},       // 22
    {TOP_BUMPENVMAP, false, false},             // 23
};
constexpr uint32_t OP_BUMP = 23;
constexpr uint32_t OP_ALPHA_KEEP = 16; // as the alpha operation: the alpha of argument 2 alone

// Blend modes of the output definition with the frame buffer.
enum : uint8_t { TEST_NONE, TEST_ON, TEST_INVERTED, TEST_ANY };
constexpr uint32_t FOG_HAZE = 1; // not a colour: the haze's
struct Blend {
    uint8_t source;
    uint8_t dest;
    // One of the TEST values; BuildOutput turns it into a compare function and a reference.
    uint8_t alphaTest;
    // In the adding and multiplying modes this is the colour that leaves the frame buffer as it
    // is, where the haze colour would tint it. Black under ONE, ONE adds nothing, white under
    // DESTCOLOR, ZERO multiplies by one, and 0xFF7F7F7F under DESTCOLOR, SRCCOLOR gives 2 * 127 /
    // 255, about one.
    uint32_t fog;
};
constexpr Blend BLENDS[GR_TEXOPS] = {
    {BLEND_ONE, BLEND_ZERO, TEST_NONE, FOG_HAZE},                 // 0
    {BLEND_ONE, BLEND_ZERO, TEST_ON, FOG_HAZE},                   // 1
    {BLEND_ONE, BLEND_ZERO, TEST_INVERTED, FOG_HAZE},             // 2
    {BLEND_ONE, BLEND_ONE, TEST_NONE, 0},                         // 3
    {BLEND_SRCALPHA, BLEND_ONE, TEST_ON, 0},                      // 4
    {BLEND_ONE, BLEND_SRCALPHA, TEST_ANY, 0},                     // 5
    {BLEND_ONE, BLEND_INVSRCCOLOR, TEST_NONE, 0},                 // 6
    {BLEND_SRCALPHA, BLEND_INVSRCALPHA, TEST_ON, FOG_HAZE},       // 7
    {BLEND_INVSRCALPHA, BLEND_SRCALPHA, TEST_INVERTED, FOG_HAZE}, // 8
    {BLEND_SRCCOLOR, BLEND_INVSRCCOLOR, TEST_NONE, 0},            // 9
    {BLEND_INVSRCCOLOR, BLEND_SRCCOLOR, TEST_NONE, 0xFFFFFFFF},   // 10
    {BLEND_ONE, BLEND_INVSRCALPHA, TEST_NONE, 0},                 // 11
    {BLEND_INVSRCALPHA, BLEND_ONE, TEST_ON, 0},                   // 12
    {BLEND_DESTCOLOR, BLEND_ZERO, TEST_NONE, 0xFFFFFFFF},         // 13
    {BLEND_DESTCOLOR, BLEND_SRCCOLOR, TEST_NONE, 0xFF7F7F7F},     // 14
    {BLEND_ZERO, BLEND_INVSRCCOLOR, TEST_NONE, 0},                // 15
    {BLEND_ZERO, BLEND_ONE, TEST_NONE, FOG_HAZE},                 // 16
    {BLEND_ONE, BLEND_ZERO, TEST_ON, FOG_HAZE},                   // 17
    {BLEND_ONE, BLEND_ZERO, TEST_ON, FOG_HAZE},                   // 18
    {BLEND_SRCALPHA, BLEND_ONE, TEST_ON, 0},                      // 19
    {BLEND_ONE, BLEND_SRCALPHA, TEST_ON, 0},                      // 20
    {BLEND_SRCALPHA, BLEND_INVSRCALPHA, TEST_ON, FOG_HAZE},       // 21
    {BLEND_INVSRCALPHA, BLEND_SRCALPHA, TEST_ON, FOG_HAZE},       // 22
    {BLEND_ZERO, BLEND_ZERO, TEST_NONE, FOG_HAZE},                // 23
};

// Indexed by Direct3D's state numbers; NODEF marks a state without a default here. Changing an
// entry changes which states the blocks leave out, so the code that restores defaults has to use
// the same values.
constexpr uint32_t RS_DEFAULTS[SHADER_RS_COUNT] = {
    NODEF,      NODEF,      NODEF, NODEF,     NODEF,      NODEF, NODEF,    NODEF, // 0
    FILL_SOLID, NODEF,      NODEF, NODEF,     NODEF,      NODEF, NODEF,    0,     // 8: FILLMODE, ALPHATESTENABLE
    NODEF,      NODEF,      NODEF, BLEND_ONE, BLEND_ZERO, NODEF, CULL_CCW, NODEF, // 16: blends, CULLMODE
    0,          CMP_ALWAYS, NODEF, 0,         NODEF,      NODEF, NODEF,    NODEF, // 24: ALPHAREF, FUNC, BLENDENABLE
    NODEF,      NODEF,      0,     NODEF,     NODEF,      NODEF, NODEF,    NODEF, // 32: FOGCOLOR
    NODEF,      NODEF,      NODEF, NODEF,     NODEF,      NODEF, NODEF,    NODEF, // 40
    NODEF,      NODEF,      NODEF, NODEF,     NODEF,      NODEF, NODEF,    STENCILOP_KEEP, // 48: STENCILPASS
    CMP_ALWAYS, NODEF,      NODEF, NODEF,     NODEF,      NODEF, NODEF,    NODEF,          // 56: STENCILFUNC
};

// The default mip filter is 0, no mipmapping in Direct3D, so a stage's block carries its mip
// filter whether that is point or linear.
constexpr uint32_t SAMPLER_DEFAULTS[SHADER_SAMPLER_STATE_COUNT] = {
    NODEF, 1,     1,     NODEF, NODEF, TEXF_POINT, TEXF_POINT, 0,     // ADDRESSU, ADDRESSV, MAG, MIN, MIPFILTER
    0,     NODEF, 1,     NODEF, NODEF, NODEF,      NODEF,      NODEF, // MIPMAPLODBIAS, MAXANISOTROPY
    NODEF, NODEF, NODEF, NODEF, NODEF, NODEF,      NODEF,      NODEF,
    NODEF, NODEF, NODEF, NODEF, NODEF, NODEF,      NODEF,      NODEF,
};

// Stage 0's defaults; the colour and alpha operations of the other stages are DISABLE and their coordinate set is
// their own number.
constexpr uint32_t TSS_DEFAULTS[SHADER_TSS_COUNT] = {
    NODEF,
    TOP_MODULATE,
    TA_TEXTURE,
    TA_CURRENT,
    TOP_SELECTARG1,
    TA_TEXTURE,
    TA_CURRENT,
    0, // 0-7
    0,
    0,
    0,
    0,
    NODEF,
    NODEF,
    NODEF,
    NODEF, // 8-15
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    NODEF, // 16-23
    0,
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    NODEF,
    NODEF, // 24: TRANSFORMFLAGS
};

// The ids 0 to 53 occur once each but not in the order of the names. The names have to stay in
// strcmp order, capitals before small letters: one out of place can make ShaderFindConstant miss
// it or its neighbours.
struct ConstantName {
    const char* name;
    unsigned id;
};
// Sorted by name, for the binary search.
constexpr ConstantName CONSTANT_NAMES[SHADER_CONSTANTS] = {
    {"grBones", 53},
    {"grCameraPosition", 47},
    {"grHazeColor", 50},
    {"grHazeHeight", 51},
    {"grHazeParams", 52},
    {"grLightAmbient", 6},
    {"grLightDirDiffuse0", 7},
    {"grLightDirDiffuse1", 8},
    {"grLightDirDiffuse2", 9},
    {"grLightDirDiffuse3", 10},
    {"grLightDirDiffuse4", 11},
    {"grLightDirDiffuse5", 12},
    {"grLightDirDiffuse6", 13},
    {"grLightDirDiffuse7", 14},
    {"grLightDirDir0", 15},
    {"grLightDirDir1", 16},
    {"grLightDirDir2", 17},
    {"grLightDirDir3", 18},
    {"grLightDirDir4", 19},
    {"grLightDirDir5", 20},
    {"grLightDirDir6", 21},
    {"grLightDirDir7", 22},
    {"grLightPtDiffuse0", 23},
    {"grLightPtDiffuse1", 24},
    {"grLightPtDiffuse2", 25},
    {"grLightPtDiffuse3", 26},
    {"grLightPtDiffuse4", 27},
    {"grLightPtDiffuse5", 28},
    {"grLightPtDiffuse6", 29},
    {"grLightPtDiffuse7", 30},
    {"grLightPtPos0", 31},
    {"grLightPtPos1", 32},
    {"grLightPtPos2", 33},
    {"grLightPtPos3", 34},
    {"grLightPtPos4", 35},
    {"grLightPtPos5", 36},
    {"grLightPtPos6", 37},
    {"grLightPtPos7", 38},
    {"grModelColor", 48},
    {"grProjection", 0},
    {"grTexTrans0", 39},
    {"grTexTrans1", 40},
    {"grTexTrans2", 41},
    {"grTexTrans3", 42},
    {"grTexTrans4", 43},
    {"grTexTrans5", 44},
    {"grTexTrans6", 45},
    {"grTexTrans7", 46},
    {"grTime", 49},
    {"grView", 1},
    {"grViewProj", 2},
    {"grWorld", 3},
    {"grWorldView", 4},
    {"grWorldViewProj", 5},
};

// The states of one block while it is built: values by state number and a mask of those set.
template <unsigned N> struct BlockBuilder {
    uint32_t value[N] = {};
    // One bit per state, so N can be 64 at most.
    uint64_t mask = 0;
    // Setting a state again replaces its value.
    void Set(unsigned state, uint32_t stateValue) {
        value[state] = stateValue;
        mask |= (uint64_t)1 << state;
    }
    // States equal to their defaults are left out: leaving a state out restores its default.
    template <typename Default> void DropDefaults(Default defaultOf) {
        // Only the bit is cleared; the value stays behind unread, because Append goes by the mask.
        for (unsigned state = 0; state < N; ++state)
            if ((mask >> state & 1) && value[state] == defaultOf(state)) mask &= ~((uint64_t)1 << state);
    }
    // Values follow the mask in ascending state number: states 1 and 4 holding 7 and 2 give the
    // words 0x12, 7, 2. The second mask word exists only for more than 32 states, which is why
    // render blocks and stage blocks have separate length functions.
    void Append(TArray<uint32_t>* words) const {
        words->Add((uint32_t)mask);
        if (N > 32) words->Add((uint32_t)(mask >> 32));
        for (unsigned state = 0; state < N; ++state)
            if (mask >> state & 1) words->Add(value[state]);
    }
};

// The texture-coordinate word of a definition, which the vertex shader key carries.
uint32_t TexCoordWord(const GrStageDef& def) {
    // The same value as VS_TEXGEN_NONE: no texture, so no coordinates to generate.
    if (def.texLayer < 0) return 0xFFFFFFFF;
    uint32_t texFlags = def.texFlags;
    int32_t texArray = def.texArray;
    bool procedural = (texFlags & 0x1000) != 0;
    if (procedural) {
        ASSERT(texFlags & DDI_TEXFLAG_PROCEDURAL_3D);
        ASSERT(texArray < 0);
    }
    uint32_t word;
    // These words follow the texture-generation format of ShaderGen.h. 0x2C is source 12,
    // position, in space 2, view; 0x2028 is source 8, the eye vector, in the same space with
    // VS_TEXGEN_REFLECT. A texArray of 0 or more is the vertex set itself.
    switch (texArray) {
    case -1: word = 0x2C; break;   // camera-space position
    case -2: word = 0x2B; break;   // camera-space normal
    case -3: word = 0x2028; break; // camera-space reflection vector
    default:
        if (texArray < 0) ASSERT_SWITCH(texArray);
        word = (uint32_t)texArray;
    }
    // The flags added from here on use bits that the sources above leave free, so adding acts as
    // OR. Camera-space position, procedural and with a transform, gives 0x2C + 0x100 + 0x10000 =
    // 0x1012C; vertex set 2 with a plain transform gives 0x8002.
    if (procedural) word += 0x100;
    // A generated source without a transform keeps its third component.
    if (def.texTransform != -1)
        word += (texFlags & DDI_TEXFLAG_PROCEDURAL_3D) ? 0x10000 : 0x8000;
    else if (texArray < 0)
        word += 0x200;
    return word;
}

// Argument 1 of a stage: texture, diffuse or texture factor by the first bits that are set, else the current
// colour, which stage 0 does not have.
uint32_t FirstArgument(uint32_t argFlags, uint32_t texture, uint32_t diffuse, uint32_t factor, unsigned stage) {
    if (argFlags & texture) return TA_TEXTURE;
    if (argFlags & diffuse) return TA_DIFFUSE;
    if (argFlags & factor) return TA_TFACTOR;
    ASSERT(stage);
    return TA_CURRENT;
}

// Diffuse wins when both bits are set. Unlike argument 1, CURRENT is accepted in stage 0 as well,
// and the complement applies to whichever source was chosen.
uint32_t SecondArgument(uint32_t argFlags, uint32_t diffuse, uint32_t factor, uint32_t complement) {
    uint32_t arg = (argFlags & diffuse) ? TA_DIFFUSE : (argFlags & factor) ? TA_TFACTOR : TA_CURRENT;
    return arg | ((argFlags & complement) ? (uint32_t)TA_COMPLEMENT : 0);
}

// One operation with its two arguments into the stage block.
void SetOperation(BlockBuilder<SHADER_TSS_COUNT>* tss, unsigned opState, const TexOp& op, uint32_t arg1,
                  bool arg1Complement, uint32_t arg2) {
    // Two complements cancel. Operation 15 complements argument 1 by itself, so asking for it
    // there yields the plain argument, while operation 13 yields the complement only when asked.
    if (arg1Complement != op.complement) arg1 |= TA_COMPLEMENT;
    tss->Set(opState, op.op);
    // Direct3D numbers the two argument states right after their operation: 1, 2, 3 for colour and
    // 4, 5, 6 for alpha. A swapped operation such as 19 puts argument 1 into the second slot, so
    // its complement bit has to be applied before this point.
    tss->Set(op.swap ? opState + 2 : opState + 1, arg1);
    tss->Set(op.swap ? opState + 1 : opState + 2, arg2);
}

// Appends two blocks, texture stage then sampler. Each refusal comes before the first Append, so a
// stage that returns false adds no words of its own; the pass then fails and ShaderStageBuild asks
// for a shorter one.
bool BuildStage(TArray<uint32_t>* words, unsigned stage, const GrStageDef& def, const ShaderStageTarget& target,
                bool* alphaReference) {
    if (def.colorOp >= GR_TEXOPS || def.alphaOp >= GR_TEXOPS) return false;
    bool bump = def.colorOp == OP_BUMP || def.alphaOp == OP_BUMP;
    if (bump && target.noBumpMapping) return false;
    const TexOp& colorOp = TEX_OPS[def.colorOp];
    const TexOp& alphaOp = TEX_OPS[def.alphaOp];
    // Direct3D ends the texture cascade at a stage whose colour operation is DISABLE, so such an
    // entry cannot stand for a working stage.
    if (colorOp.op == TOP_DISABLE || alphaOp.op == TOP_DISABLE) return false;

    uint32_t args = def.argFlags;
    BlockBuilder<SHADER_TSS_COUNT> tss;
    // The alpha call below uses the same flags shifted left by one: 0x1 picks the texture for
    // colour and 0x2 for alpha, 0x1000 and 0x2000 complement argument 2.
    SetOperation(&tss, SHADER_TSS_COLOROP, colorOp, FirstArgument(args, 0x1, 0x10, 0x4, stage), (args & 0x40) != 0,
                 SecondArgument(args, 0x400, 0x100, 0x1000));
    // Argument 2 stays at its default, CURRENT, so the alpha of the stage before passes through
    // whatever the argument flags say. alphaReference is left alone too: the last stage that
    // computes an alpha decides it.
    if (def.alphaOp == OP_ALPHA_KEEP) {
        tss.Set(SHADER_TSS_ALPHAOP, TOP_SELECTARG2);
    } else {
        SetOperation(&tss, SHADER_TSS_ALPHAOP, alphaOp, FirstArgument(args, 0x2, 0x20, 0x8, stage), (args & 0x80) != 0,
                     SecondArgument(args, 0x800, 0x200, 0x2000));
        *alphaReference = (def.texFlags & 0x40000) != 0;
    }

    BlockBuilder<SHADER_SAMPLER_STATE_COUNT> sampler;
    sampler.Set(SHADER_SAMP_MAGFILTER, TEXF_LINEAR);
    bool forced = target.forceFiltering == 1;
    // A bump stage stays linear even when filtering is forced, and so does a device without the 4x
    // capability. Otherwise the maximum is the highest of 16, 8 and 4 that the capabilities
    // report.
    if (((def.texFlags & 0x2000) || forced) && !bump && (target.caps & DDI_CAPS_ANISOTROPY_4)) {
        sampler.Set(SHADER_SAMP_MINFILTER, TEXF_ANISOTROPIC);
        sampler.Set(SHADER_SAMP_MAXANISOTROPY, (target.caps & DDI_CAPS_ANISOTROPY_16)  ? 16
                                               : (target.caps & DDI_CAPS_ANISOTROPY_8) ? 8
                                                                                       : 4);
    } else {
        sampler.Set(SHADER_SAMP_MINFILTER, TEXF_LINEAR);
    }
    // 0x10000 has the last word: it keeps point mip filtering against the target's setting, the
    // stage's own wish and forced filtering.
    bool linearMips = (target.trilinear || (def.texFlags & 0x20000) || forced) && !(def.texFlags & 0x10000);
    sampler.Set(SHADER_SAMP_MIPFILTER, linearMips ? TEXF_LINEAR : TEXF_POINT);
    // Direct3D takes this float state as its bit pattern, so -0.5 is stored as 0xBF000000. A
    // negative bias picks more detailed mip levels, and it wins when both flags are set.
    if (def.texFlags & 0x8000)
        sampler.Set(SHADER_SAMP_MIPMAPLODBIAS, std::bit_cast<uint32_t>(-0.5f));
    else if (def.texFlags & 0x4000)
        sampler.Set(SHADER_SAMP_MIPMAPLODBIAS, std::bit_cast<uint32_t>(0.5f));

    // A stage without a layer samples no texture, so its addressing and projection stay at their
    // defaults.
    if (def.texLayer >= 0) {
        if (def.texFlags & 0x1000) tss.Set(SHADER_TSS_TEXTURETRANSFORMFLAGS, TTFF_PROJECTED);
        if (def.texFlags & 0x80) sampler.Set(SHADER_SAMP_ADDRESSU, TADDRESS_CLAMP);
        if (def.texFlags & 0x100) sampler.Set(SHADER_SAMP_ADDRESSV, TADDRESS_CLAMP);
    }
    // The defaults depend on the stage: MODULATE as the colour operation drops out of stage 0, but
    // stays in stage 1, where the default is DISABLE. Sampler defaults are the same for all
    // stages.
    tss.DropDefaults([stage](unsigned state) { return ShaderTextureStageDefault(stage, state); });
    sampler.DropDefaults(ShaderSamplerStateDefault);
    tss.Append(words);
    sampler.Append(words);
    return true;
}

// The render block of the output definition, after the empty blocks of the stage that ends the pass.
bool BuildOutput(TArray<uint32_t>* words, const GrStageDef& out, uint32_t materialFlags, bool alphaReference) {
    uint32_t mode = out.colorOp;
    if (mode >= GR_TEXOPS) return false;
    const Blend& blend = BLENDS[mode];
    BlockBuilder<SHADER_RS_COUNT> rs;
    // Mode 0 leaves blending off and its factors unwritten. Modes 1 and 2 switch it on with ONE,
    // ZERO, which are the defaults, so only the enable state remains in their blocks.
    if (mode) {
        rs.Set(SHADER_RS_ALPHABLENDENABLE, 1);
        rs.Set(SHADER_RS_SRCBLEND, blend.source);
        rs.Set(SHADER_RS_DESTBLEND, blend.dest);
    }
    if (blend.alphaTest != TEST_NONE) {
        // The inverted test mirrors the reference: mode 1 passes alpha from 128 up and mode 2 up
        // to 255 - 128 = 127, so the two split the range without overlap. With alphaReference the
        // limits are 192 and 63.
        uint32_t reference = alphaReference ? 192 : (mode == 1 || mode == 2) ? 128 : 1;
        rs.Set(SHADER_RS_ALPHATESTENABLE, 1);
        // Each alpha is at least 0, so this test passes them all. The reference equals its default
        // and drops out, while the enable state and the function stay in the block.
        if (blend.alphaTest == TEST_ANY) {
            rs.Set(SHADER_RS_ALPHAFUNC, CMP_GREATEREQUAL);
            rs.Set(SHADER_RS_ALPHAREF, 0);
        } else if (blend.alphaTest == TEST_INVERTED) {
            rs.Set(SHADER_RS_ALPHAFUNC, CMP_LESSEQUAL);
            rs.Set(SHADER_RS_ALPHAREF, 255 - reference);
        } else {
            rs.Set(SHADER_RS_ALPHAFUNC, CMP_GREATEREQUAL);
            rs.Set(SHADER_RS_ALPHAREF, reference);
        }
    }
    // 0x4 wins over 0x8, and with neither both sides are drawn. CULL_CCW is the default, so that
    // case leaves nothing in the block.
    rs.Set(SHADER_RS_CULLMODE, (materialFlags & 0x4) ? CULL_CCW : (materialFlags & 0x8) ? CULL_CW : CULL_NONE);
    // The first bit found decides. Only 0x2000000 changes the comparison, and it keeps the stencil
    // value; the other cases keep the default comparison, ALWAYS, and change what a passing pixel
    // writes. A material with none of the bits writes the reference.
    if (materialFlags & 0x800000)
        rs.Set(SHADER_RS_STENCILPASS, STENCILOP_INCRSAT);
    else if (materialFlags & 0x1000000)
        rs.Set(SHADER_RS_STENCILPASS, STENCILOP_DECRSAT);
    else if (materialFlags & 0x2000000)
        rs.Set(SHADER_RS_STENCILFUNC, CMP_LESS);
    else
        rs.Set(SHADER_RS_STENCILPASS, STENCILOP_REPLACE);
    if (out.texFlags & 0x400000) rs.Set(SHADER_RS_FILLMODE, FILL_WIREFRAME);
    rs.DropDefaults(ShaderRenderStateDefault);
    // With these two, each definition of the pass has a texture stage block and a sampler block,
    // so a reader reaches the render block after stepping over 2 * count blocks.
    words->Add(0);
    words->Add(0);
    rs.Append(words);
    return true;
}

// Appends blend mode, flags, key bits, three arrays of count words and then the blocks. On false
// the array may already hold part of a record, which the caller has to cut off.
bool BuildPassRecord(TArray<uint32_t>* words, unsigned pass, unsigned count, const GrStageDef* defs,
                     uint32_t materialFlags, const ShaderStageTarget& target) {
    // The last definition is the output to the frame buffer and those before it are texture
    // stages, so a pass needs at least one of each.
    if (count < 2) FATAL("stage");
    const GrStageDef& out = defs[count - 1];
    words->Add(out.colorOp);
    // A pass that names a program is not described by fixed-function states, so no record is made
    // from it.
    if (out.pixelProgram != -1 || out.vertexProgram != -1) return false;
    // Both words are reserved here and filled at the end, once all definitions have been seen.
    // They are kept as indices because the array can move while it grows.
    unsigned flagsAt = words->Add(0);
    unsigned keyAt = words->Add(0);
    uint32_t flags = 0;
    // The first pass never gets this flag, and the loop below can take it away again.
    if (pass && (materialFlags & (0x4000000 | 0x40000000))) flags |= SHADER_PASS_LATER_DEPTH_LESSEQUAL;
    // The mask contains 0x800000 and 0x1000000, the bits for which BuildOutput counts in the
    // stencil buffer, so counting passes draw no colour. This case wins over 0x40.
    if (materialFlags & 0x1800020)
        flags |= SHADER_PASS_NO_COLOR_WRITES;
    else if (materialFlags & 0x40)
        flags |= SHADER_PASS_ALPHA_WRITES_ONLY;
    if (target.halfTexel && (materialFlags & 0x80000000)) flags |= SHADER_PASS_HALF_TEXEL;

    bool vertexColor = false;
    // The output definition takes part in this loop and the next two; ShaderStageGetPass relies on
    // all three arrays having count entries.
    for (unsigned i = 0; i < count; ++i) {
        const GrStageDef& def = defs[i];
        words->Add(TexCoordWord(def));
        vertexColor |= (def.texFlags & 0x60) || (def.argFlags & 0x30);
        // One definition with this bit cancels the flag for the whole pass, so the flag has to be
        // settled before the loop starts.
        if (def.texFlags & 0x80000) flags &= ~SHADER_PASS_LATER_DEPTH_LESSEQUAL;
    }
    for (unsigned i = 0; i < count; ++i)
        words->Add((uint32_t)defs[i].texLayer);
    for (unsigned i = 0; i < count; ++i) {
        const GrStageDef& def = defs[i];
        if (def.texTransform == -1) {
            words->Add(0xFFFFFFFF);
            continue;
        }
        bool perturbation = (def.texFlags & 0x800000) != 0;
        // Transform 3 with perturbation is stored as 0x103, and without it as 3.
        words->Add((uint32_t)def.texTransform + (perturbation ? 0x100 : 0));
        flags |= SHADER_PASS_TEX_TRANSFORMS | (perturbation ? (uint32_t)SHADER_PASS_PERTURBATION : 0);
    }

    // Carried from stage to stage and handed to BuildOutput, where it raises the alpha test's
    // reference.
    bool alphaReference = false;
    for (unsigned stage = 0; stage + 1 < count; ++stage)
        if (!BuildStage(words, stage, defs[stage], target, &alphaReference)) return false;
    if (!BuildOutput(words, out, materialFlags, alphaReference)) return false;
    (*words)[flagsAt] |= flags;
    (*words)[keyAt] = vertexColor ? 1 : 0;
    return true;
}

} // namespace

// Can return NODEF. Dropping defaults needs that, as a state without a default should simply stay
// in the block; code that wants a value to set uses ShaderGetRenderStateDefault.
uint32_t ShaderRenderStateDefault(unsigned state) {
    ASSERT(state < SHADER_RS_COUNT);
    return RS_DEFAULTS[state];
}

uint32_t ShaderSamplerStateDefault(unsigned state) {
    ASSERT(state < SHADER_SAMPLER_STATE_COUNT);
    return SAMPLER_DEFAULTS[state];
}

uint32_t ShaderTextureStageDefault(unsigned stage, unsigned state) {
    ASSERT(state < SHADER_TSS_COUNT);
    // Only stage 0 works by default. In the others a block that omits its colour operation leaves
    // the stage disabled, and one that omits the coordinate index gets the set of its own number.
    if (!stage) return TSS_DEFAULTS[state];
    switch (state) {
    case SHADER_TSS_COLOROP:
    case SHADER_TSS_ALPHAOP: return TOP_DISABLE;
    case SHADER_TSS_TEXCOORDINDEX: return stage;
    default: return TSS_DEFAULTS[state];
    }
}

// For callers that need a real value: a state without a default is logged with its number and then
// asserted on.
uint32_t ShaderGetRenderStateDefault(unsigned index) {
    ASSERT(index < SHADER_RS_COUNT);
    uint32_t result = RS_DEFAULTS[index];
    if (result == NODEF) LogMsgA(LOG_TYPE_ERROR, "index %u", index);
    ASSERT(result != NODEF);
    return result;
}

uint32_t ShaderGetSamplerStateDefault(unsigned index) {
    ASSERT(index < SHADER_SAMPLER_STATE_COUNT);
    uint32_t result = SAMPLER_DEFAULTS[index];
    ASSERT(result != NODEF);
    return result;
}

uint32_t ShaderGetTextureStageDefault(unsigned stage, unsigned index) {
    ASSERT(index < SHADER_TSS_COUNT);
    uint32_t result = ShaderTextureStageDefault(stage, index);
    ASSERT(result != NODEF);
    return result;
}

// Counts words, masks included: with state 15 in the first mask and state 32 in the second the
// length is 2 + 1 + 1 = 4.
unsigned ShaderRenderBlockLength(const uint32_t* block) {
    return 2 + (unsigned)(std::popcount(block[0]) + std::popcount(block[1]));
}

// Measures one block, either texture stage or sampler, so passing a whole stage takes two calls.
// An empty block still has its mask and measures 1.
unsigned ShaderStageBlockLength(const uint32_t* block) {
    return 1 + (unsigned)std::popcount(block[0]);
}

unsigned ShaderFindConstant(const char* name) {
    // Names without the prefix cannot be in the table, so they skip the search. SHADER_CONSTANTS,
    // one past the last id, means not found.
    if (strncmp(name, "gr", 2)) return SHADER_CONSTANTS;
    const ConstantName* end = CONSTANT_NAMES + SHADER_CONSTANTS;
    // lower_bound gives the first name that is not less than the wanted one, which may be a
    // different name or the end; hence both checks before its id is used.
    const ConstantName* found =
        std::lower_bound(CONSTANT_NAMES, end, name,
                         [](const ConstantName& entry, const char* key) { return strcmp(entry.name, key) < 0; });
    return found != end && !strcmp(found->name, name) ? found->id : SHADER_CONSTANTS;
}

// Searches from the front because the table is ordered by name, not by id. Ids from
// SHADER_CONSTANTS up, which material constants get, yield null.
const char* ShaderGetConstantName(unsigned id) {
    for (const ConstantName& entry : CONSTANT_NAMES)
        if (entry.id == id) return entry.name;
    return nullptr;
}

// Builds passes until the core marks one as the last, has no further one, or SHADER_MAX_PASSES is
// reached. An early return keeps the passes finished so far, since passCount moves on only after a
// complete record.
void ShaderStageBuild(const GrDdiCallbacks& gr, unsigned shaderId, const ShaderStageTarget& target,
                      ShaderStagePasses* passes) {
    passes->words.SetGrowthStep(64);
    for (unsigned pass = 0; pass < SHADER_MAX_PASSES; ++pass) {
        unsigned offset = passes->words.Count();
        // One more than the texture stages, for the output definition: a target with 4 stages asks
        // for 5 definitions, then 4, 3 and 2 if passes are refused.
        unsigned maxStages = std::min(target.textureStages + 1, SHADER_MAX_STAGES);
        uint32_t layerMask = 0;
        unsigned last = 0;
        // A pass that cannot be built is asked for again with one stage less: the core answers with a
        // simpler pass, until it has none.
        for (;;) {
            // Fewer than two definitions leave no texture stage beside the output, so the search
            // ends here.
            if (maxStages < 2) return;
            // Set anew for each attempt, because the call takes the limit from this entry and
            // leaves the actual count in it.
            passes->stageCount[pass] = maxStages;
            GrStageDef defs[SHADER_MAX_STAGES];
            uint32_t materialFlags;
            if (!gr.GrDdiShaderGetPass(shaderId, pass, passes->stageCount, defs, &materialFlags, &layerMask, &last))
                return;
            unsigned count = passes->stageCount[pass];
            ASSERT(count <= SHADER_MAX_STAGES);
            passes->offset[pass] = offset;
            // A complete record is not enough: the core's answer also has to fit the target,
            // counted without the output definition.
            if (BuildPassRecord(&passes->words, pass, count, defs, materialFlags, target) &&
                count - 1 <= target.textureStages)
                break;
            --maxStages;
            // Removes the refused attempt, so the next one starts at the same offset and the array
            // holds whole records only.
            passes->words.Trunc(offset);
        }
        // Joined after the pass is accepted, so the layers of refused attempts do not count.
        passes->layerMask |= layerMask;
        passes->passCount = pass + 1;
        if (last) break;
    }
    passes->words.SetAllocExact(passes->words.Count(), passes->words.Count());
}

// Copies no arrays: the pointers lead into passes.words and hold only while that array is neither
// changed nor freed. For 3 definitions the coordinates start at word 3 of the record, the layers
// at 6, the transforms at 9 and the blocks at 12.
void ShaderStageGetPass(const ShaderStagePasses& passes, unsigned pass, ShaderStagePass* out) {
    ASSERT(pass < passes.passCount);
    const uint32_t* record = passes.words.Ptr() + passes.offset[pass];
    unsigned count = passes.stageCount[pass];
    out->blendMode = record[0];
    out->flags = record[1];
    out->keyBits = record[2];
    out->stageCount = count;
    out->texCoords = record + 3;
    out->layers = (const int32_t*)(record + 3 + count);
    out->transforms = record + 3 + 2 * count;
    out->blocks = record + 3 + 3 * count;
}

// Mode 7, ordinary alpha blending, takes the haze colour, while mode 3, adding, gets black
// whatever the haze is.
uint32_t ShaderStageFogColor(uint32_t blendMode, uint32_t hazeColor) {
    ASSERT(blendMode < GR_TEXOPS);
    uint32_t fog = BLENDS[blendMode].fog;
    return fog == FOG_HAZE ? hazeColor : fog;
}
