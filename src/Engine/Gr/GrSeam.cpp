// FIXME: render lists, light slots, geosets, models, and debug drawing are not built yet: the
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

HGrModel GrModelCreate(unsigned count, const HGrGeoset*, const HGrMaterial*, const uint32_t*, const uint32_t*) {
    CallLogAdd("GrModelCreate %u", count);
    return nullptr;
}

HandleObject* GrDebugCreate(unsigned mode) {
    CallLogAdd("GrDebugCreate %u", mode);
    return nullptr;
}
