/*
 * Translates a vertex format's flag bits into the input list ShaderGenVertex works from, and
 * passes the other arguments through unchanged.
 */
#include <bit>

#include "Engine/Gr/Gles3/GlLocal.h"
#include "Engine/Gr/GrFvf.h"

void GlShaderGenVertex(TArray<uint32_t>* tokens, TArray<uint32_t>* constantMap, uint32_t keyFlags, uint32_t grFvf,
                       unsigned texGenCount, const uint32_t* texGen, unsigned boneCount) {
    ShaderGenInputs inputs;
    inputs.skinning = (grFvf & (GR_FVF_POSITION | GR_FVF_GROUP)) == (GR_FVF_POSITION | GR_FVF_GROUP);
    inputs.tangentFrame = (grFvf & GR_FVF_TANGENT_FRAME) != 0;
    inputs.normal = (grFvf & GR_FVF_NORMAL) || inputs.tangentFrame;
    inputs.tangent = (grFvf & GR_FVF_TANGENT) || inputs.tangentFrame;
    inputs.binormal = (grFvf & GR_FVF_BITANGENT) || inputs.tangentFrame;
    inputs.color = (grFvf & GR_FVF_DIFFUSE) != 0;
    // The sets up to the highest one present.
    uint32_t sets = grFvf & 0xFF00;
    // The first set is bit 8: 0x500 has its top bit at 10, and 10 - 7 gives 3 sets. Zero is kept
    // out because the subtraction would wrap.
    inputs.texCount = sets ? (unsigned)(31 - std::countl_zero(sets)) - 7 : 0;
    ShaderGenVertex(tokens, constantMap, keyFlags, inputs, texGenCount, texGen, boneCount);
}
