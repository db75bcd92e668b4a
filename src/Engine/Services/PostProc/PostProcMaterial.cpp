#include "Base/Rtl/Error.h"
#include "Engine/Services/PostProc/PostProcInt.h"

namespace {

// Material records without programs, by texture count and sort code, until the passes' own records are built.
#define POST_GRMT_ONLY(textures, sortCode)                                                                             \
    {                                                                                                                  \
        'A', 'M', 'A', 'T', 4, 0, 0, 0, 'G', 'R', 'M', 'T', 24, 0, 0, 0, 1, textures, 0, sortCode, 0, 0, 0, 0, 0xFF,   \
            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF                   \
    }

constexpr unsigned RECORD_BYTES = 40;
const uint8_t ONE_TEXTURE[RECORD_BYTES] = POST_GRMT_ONLY(1, 1);
const uint8_t TWO_TEXTURES[RECORD_BYTES] = POST_GRMT_ONLY(2, 1);
const uint8_t ONE_TEXTURE_BLENDED[RECORD_BYTES] = POST_GRMT_ONLY(1, 8);

} // namespace

const void* PostProcGetMaterialData(unsigned material, unsigned* bytes) {
    ASSERT(material < POST_MATERIALS);
    *bytes = RECORD_BYTES;
    switch (material) {
    case POST_MATERIAL_BLOOM_ADD:
    case POST_MATERIAL_BLOOM_ADD_SMOOTH:
    case POST_MATERIAL_BLOOM_SATURATE:
    case POST_MATERIAL_BLOOM_TINT:
    case POST_MATERIAL_BLOOM_DISTORT: return TWO_TEXTURES;
    case POST_MATERIAL_MOTION_BLUR:
    case POST_MATERIAL_APPLY_OCCLUSION: return ONE_TEXTURE_BLENDED;
    default: return ONE_TEXTURE;
    }
}
