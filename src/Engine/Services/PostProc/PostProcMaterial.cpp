/*
 * Maps a material id to the bytes and size of its built-in material file. The constant table is
 * indexed directly by the id, and the one getter reads it without building or copying anything.
 */
#include "Engine/Services/PostProc/PostProcMaterial.h"

#include "Base/Rtl/Error.h"
#include "PostProcMaterials.h"

namespace {

struct Material {
    const uint8_t* bytes;
    unsigned size;
};

#define POST_MATERIAL(name)                                                                                            \
    { AMAT_##name, sizeof AMAT_##name }
// The order must match the POST_MATERIAL_ enum, since the id is the index. An entry left out would
// still compile: those after it would move down by one and the last would be null with size 0.
const Material MATERIALS[POST_MATERIALS] = {
    POST_MATERIAL(POST_COPY),
    POST_MATERIAL(POST_BRIGHT_PASS),
    POST_MATERIAL(POST_BLUR_H),
    POST_MATERIAL(POST_BLUR_V),
    POST_MATERIAL(POST_BLOOM_ADD),
    POST_MATERIAL(POST_BLOOM_ADD_SMOOTH),
    POST_MATERIAL(POST_BLOOM_SATURATE),
    POST_MATERIAL(POST_BLOOM_TINT),
    POST_MATERIAL(POST_BLOOM_DISTORT),
    POST_MATERIAL(POST_MOTION_BLUR),
    POST_MATERIAL(POST_OCCLUSION),
    POST_MATERIAL(POST_APPLY_OCCLUSION),
    POST_MATERIAL(POST_FXAA),
    POST_MATERIAL(POST_DOWNSAMPLE),
    POST_MATERIAL(POST_DOWNSAMPLE_LUMINANCE),
    POST_MATERIAL(POST_UPSAMPLE),
    POST_MATERIAL(POST_UPSAMPLE_LUMINANCE),
};
#undef POST_MATERIAL

} // namespace

const void* PostProcGetMaterialData(unsigned material, unsigned* bytes) {
    ASSERT(material < POST_MATERIALS);
    *bytes = MATERIALS[material].size;
    return MATERIALS[material].bytes;
}
