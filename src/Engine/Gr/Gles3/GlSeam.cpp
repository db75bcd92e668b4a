// FIXME: draw batches, the draw state and shader objects of this back end are not built yet: the device's calls
// into them are recorded in the call log, and they draw nothing. The managed states they will use are made here.
#include "Base/Rtl/CallLog.h"
#include "Engine/Gr/Gles3/GlLocal.h"

unsigned GlDrawBatch(GlContext* context, const uint8_t* record) {
    CallLogAdd("GlDrawBatch %u %u", context->deviceIndex, ReadLe32(record + 12));
    return DDI_RESULT_NOT_DONE;
}

void GlDrawResetState(GlContext* context) {
    CallLogAdd("GlDrawResetState %u", context->deviceIndex);
}

void GlShaderDestroyAll(GlContext* context) {
    CallLogAdd("GlShaderDestroyAll %u", context->deviceIndex);
    GlShaderReleaseStates(context);
}

void GlShaderRestore(GlContext* context) {
    CallLogAdd("GlShaderRestore %u", context->deviceIndex);
    if (context->devSurface) GlShaderResetStates(context);
}

void GlShaderDestroyId(GlContext* context, uint32_t shaderId) {
    CallLogAdd("GlShaderDestroyId %u %u", context->deviceIndex, shaderId);
}

unsigned GlShaderPrepare(GlContext* context, const uint8_t* record) {
    CallLogAdd("GlShaderPrepare %u %u", context->deviceIndex, ReadLe32(record + 8));
    return DDI_RESULT_NOT_DONE;
}
