// FIXME: render lists, light slots, materials, geosets, models, debug drawing and fonts are not built yet: the
// calls into them are recorded in the call log. The OpenGL ES 3 back end is not built either: its entry answers
// that its API is not available.
#include "Base/Rtl/CallLog.h"
#include "Engine/Gr/GrTextureInt.h"

void GrModelsReleaseRenderList(unsigned deviceIndex) {
    CallLogAdd("GrModelsReleaseRenderList %u", deviceIndex);
}

void GrLightSlotsRelease() {
    CallLogAdd("GrLightSlotsRelease");
}

void GrLightEndFrame() {
    CallLogAdd("GrLightEndFrame");
}

void GrMaterialPollFiles() {
    CallLogAdd("GrMaterialPollFiles");
}

void GrFontEndFrame() {
    CallLogAdd("GrFontEndFrame");
}

HGrMaterial GrMaterialCreate(unsigned layerCount, const HGrTexture*, const uint32_t* texOps, const uint32_t*,
                             const uint32_t*, const uint32_t*, uint32_t flags, unsigned sortOrder) {
    CallLogAdd("GrMaterialCreate %u op %u flags %#x sort %u", layerCount, texOps[0], flags, sortOrder);
    return nullptr;
}

CIGrMaterial* IGrMaterialResolve(HGrMaterial) {
    CallLogAdd("IGrMaterialResolve");
    return nullptr;
}

bool GrMaterialIsUsable(CIGrMaterial*) {
    CallLogAdd("GrMaterialIsUsable");
    return false;
}

void GrMaterialGetDrawInfo(CIGrMaterial*, uint32_t* shaderId, uint32_t* shaderFlags, uint32_t* textureSetId,
                           uint32_t* materialFlags, uint32_t* sortOrder) {
    CallLogAdd("GrMaterialGetDrawInfo");
    *shaderId = *shaderFlags = *textureSetId = *materialFlags = *sortOrder = 0;
}

HGrModel GrModelCreate(unsigned count, const HGrGeoset*, const HGrMaterial*, const uint32_t*, const uint32_t*) {
    CallLogAdd("GrModelCreate %u", count);
    return nullptr;
}

HandleObject* GrDebugCreate(unsigned mode) {
    CallLogAdd("GrDebugCreate %u", mode);
    return nullptr;
}
