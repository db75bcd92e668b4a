// Material files: whatever the bytes, loading, validation, the stages of every pass, the program chunk's check
// and technique choice stay inside the data, and none of it ends the program.
#include <cstdint>
#include <vector>

#include "Engine/Gr/GrMaterialLocal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size) return 0;
    uint32_t white = 0xFFFFFFFF;
    HGrTexture textures[2] = {GrTextureCreateSolid(&white), GrTextureCreateSolid(&white)};
    const int32_t transforms[2] = {3, 5};
    HGrMaterial material = GrMaterialCreateFromData((unsigned)size, data, 2, textures, 2, transforms, 0);
    CIGrMaterial* ptr = IGrMaterialResolve(material);
    uint32_t shaderId, shaderFlags, textureSetId, materialFlags, sortOrder;
    GrMaterialGetDrawInfo(ptr, &shaderId, &shaderFlags, &textureSetId, &materialFlags, &sortOrder);
    GrMaterialIsReady(material);

    // Passes as a back end asks for them, small rooms first.
    for (unsigned room = 2; room <= 8; room += 3) {
        std::vector<unsigned> counts;
        std::vector<GrStageDef> stages(room);
        uint32_t flags, renderTargets;
        unsigned last = 0;
        for (unsigned pass = 0; !last && pass < 64; ++pass) {
            counts.push_back(room);
            GrDdiShaderGetPass(shaderId, pass, counts.data(), stages.data(), &flags, &renderTargets, &last);
        }
    }
    uint32_t flags, renderTargets;
    unsigned transformCount;
    const uint32_t* transformIds;
    auto* chunk = static_cast<const uint8_t*>(
        GrDdiShaderGetBinary(shaderId, AMAT_CHUNK_DX9S, &flags, &renderTargets, &transformCount, &transformIds));
    if (chunk && GrMaterialDx9sCheck(chunk, shaderId)) {
        const uint16_t versions[2] = {0x0200, 0x0300};
        for (unsigned quality = 0; quality <= 3; ++quality) {
            GrMaterialDx9sChooseTechnique(chunk, quality, versions, shaderId);
            GrMaterialDx9sChooseTechnique(chunk, quality, nullptr, shaderId);
        }
    }
    HandleClose(material);
    HandleClose(textures[0]);
    HandleClose(textures[1]);
    return 0;
}
