/*
 * Translates a Direct3D vertex format code into the input description that the shared shader
 * generator takes, then runs the generator. Tokens and constant map are filled by that call.
 */
#include "Engine/Gr/Dx9/Dx9Local.h"

void Dx9ShaderGenVertex(TArray<uint32_t>* tokens, TArray<uint32_t>* constantMap, uint32_t keyFlags, uint32_t fvf,
                        unsigned texGenCount, const uint32_t* texGen, unsigned boneCount) {
    ShaderGenInputs inputs;
    inputs.skinning = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZB1;
    inputs.tangentFrame = (fvf & D3DFVF_TANGENT_FRAME) != 0;
    // A tangent frame stands for all three vectors, so it switches on normal, tangent and binormal
    // even when their own bits are clear.
    inputs.normal = (fvf & D3DFVF_NORMAL) || inputs.tangentFrame;
    inputs.tangent = (fvf & D3DFVF_TANGENT) || inputs.tangentFrame;
    inputs.binormal = (fvf & D3DFVF_BITANGENT) || inputs.tangentFrame;
    inputs.color = (fvf & D3DFVF_DIFFUSE) != 0;
    inputs.texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    ShaderGenVertex(tokens, constantMap, keyFlags, inputs, texGenCount, texGen, boneCount);
}
