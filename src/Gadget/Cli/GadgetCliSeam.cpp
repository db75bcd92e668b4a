// The props' tint, texture and blocker calls and the composites' cape drawing are not built yet: each adds a
// call-log line.
#include "Base/Rtl/CallLog.h"
#include "Gadget/Cli/GadgetCliLocal.h"

namespace GadgetSeam {

void MapPropSetTint(unsigned prop, const float tint[5]) {
    CallLogAdd("MapPropSetTint %u %g %g %g %g %g", prop, (double)tint[0], (double)tint[1], (double)tint[2],
               (double)tint[3], (double)tint[4]);
}
void MapPropResetTexture(unsigned prop, unsigned slot) {
    CallLogAdd("MapPropResetTexture %u %u", prop, slot);
}
void MapPropSetTextureCallback(unsigned prop, uint32_t key, GadgetTextureProc callback) {
    CallLogAdd("MapPropSetTextureCallback %u %u %s", prop, key, callback ? "team" : "none");
}
void MapPathSetPropState(unsigned prop, unsigned entry, uint32_t state) {
    CallLogAdd("MapPathSetPropState %u %u %u", prop, entry, state);
}
void MapSightSetPropState(unsigned prop, uint32_t state) {
    CallLogAdd("MapSightSetPropState %u %u", prop, state);
}
void CompositeBlitCape(HGrTexture, unsigned slot, const GuildCape* cape, uint32_t color) {
    CallLogAdd("CompositeBlitCape %u %u %u", slot, cape->style, color);
}

} // namespace GadgetSeam
