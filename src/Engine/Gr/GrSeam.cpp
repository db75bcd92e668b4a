// FIXME: render lists, light slots, texture changes and files, materials and fonts are not built yet:
// the device's calls into them are recorded in the call log. The Direct3D 9 and OpenGL ES 3 back ends are not
// built either: their entries answer that their API is not available.
#include "Base/Rtl/CallLog.h"
#include "Engine/Gr/GrInt.h"

void GrModelsReleaseRenderList(unsigned deviceIndex) {
    CallLogAdd("GrModelsReleaseRenderList %u", deviceIndex);
}

void GrLightSlotsRelease() {
    CallLogAdd("GrLightSlotsRelease");
}

void GrLightEndFrame() {
    CallLogAdd("GrLightEndFrame");
}

void GrTextureFlushChanges() {
    CallLogAdd("GrTextureFlushChanges");
}

void GrTextureResetModifyCount() {
    CallLogAdd("GrTextureResetModifyCount");
}

void GrTextureUpdateFrame() {
    CallLogAdd("GrTextureUpdateFrame");
}

void GrTextureCubeUpdateFrame() {
    CallLogAdd("GrTextureCubeUpdateFrame");
}

void GrMaterialPollFiles() {
    CallLogAdd("GrMaterialPollFiles");
}

void GrFontEndFrame() {
    CallLogAdd("GrFontEndFrame");
}

unsigned Dx9Ddi(unsigned, unsigned, const uint8_t*) {
    return DDI_RESULT_NO_API;
}

unsigned GlDdi(unsigned, unsigned, const uint8_t*) {
    return DDI_RESULT_NO_API;
}
