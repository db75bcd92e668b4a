// FIXME: buffers, draw batches, shader objects, textures and the performance overlay of this back end are not
// built yet: the device's calls into them are recorded in the call log, and they make and hand out nothing.
#include "Base/Rtl/CallLog.h"
#include "Engine/Gr/Dx9/Dx9Local.h"

void Dx9VertexDeclCacheFree(Dx9Context* context) {
    CallLogAdd("Dx9VertexDeclCacheFree %u", context->deviceIndex);
}

void Dx9BufferDestroyAll(Dx9Context* context) {
    CallLogAdd("Dx9BufferDestroyAll %u", context->deviceIndex);
}

void Dx9BufferEndFrame(Dx9Context* context) {
    CallLogAdd("Dx9BufferEndFrame %u", context->deviceIndex);
}

void Dx9GeosetReleaseIndices(Dx9Context* context, uint32_t geosetId) {
    CallLogAdd("Dx9GeosetReleaseIndices %u %u", context->deviceIndex, geosetId);
}

void Dx9GeosetReleaseVertices(Dx9Context* context, uint32_t geosetId) {
    CallLogAdd("Dx9GeosetReleaseVertices %u %u", context->deviceIndex, geosetId);
}

unsigned Dx9DrawBatch(Dx9Context* context, const uint8_t* record) {
    CallLogAdd("Dx9DrawBatch %u %u", context->deviceIndex, ReadLe32(record + 12));
    return DDI_RESULT_NOT_DONE;
}

void Dx9DrawResetState(Dx9Context* context) {
    CallLogAdd("Dx9DrawResetState %u", context->deviceIndex);
}

void Dx9ShaderDestroyAll(Dx9Context* context) {
    CallLogAdd("Dx9ShaderDestroyAll %u", context->deviceIndex);
}

void Dx9ShaderResetStates(Dx9Context* context) {
    CallLogAdd("Dx9ShaderResetStates %u", context->deviceIndex);
}

void Dx9ShaderDestroyId(Dx9Context* context, uint32_t shaderId) {
    CallLogAdd("Dx9ShaderDestroyId %u %u", context->deviceIndex, shaderId);
}

unsigned Dx9ShaderPrepare(Dx9Context* context, const uint8_t* record) {
    CallLogAdd("Dx9ShaderPrepare %u %u", context->deviceIndex, ReadLe32(record + 8));
    return DDI_RESULT_NOT_DONE;
}

void Dx9TexReleaseAll(Dx9Context* context, bool destroy) {
    CallLogAdd("Dx9TexReleaseAll %u %d", context->deviceIndex, destroy);
}

void Dx9TexRestoreAll(Dx9Context* context) {
    CallLogAdd("Dx9TexRestoreAll %u", context->deviceIndex);
}

void Dx9TexSetLodSetting(Dx9Context* context, uint32_t setting) {
    CallLogAdd("Dx9TexSetLodSetting %u %u", context->deviceIndex, setting);
}

void Dx9TexManageBudget(Dx9Context* context, uint32_t otherBytes) {
    CallLogAdd("Dx9TexManageBudget %u %u", context->deviceIndex, otherBytes);
}

void Dx9TexUseList(Dx9Context* context, const uint8_t* record) {
    CallLogAdd("Dx9TexUseList %u %u", context->deviceIndex, ReadLe32(record + 8));
}

void Dx9TexRegionChanged(Dx9Context* context, const uint8_t* record) {
    CallLogAdd("Dx9TexRegionChanged %u %u", context->deviceIndex, ReadLe32(record + 8));
}

void Dx9TexDestroyId(Dx9Context* context, uint32_t textureId) {
    CallLogAdd("Dx9TexDestroyId %u %u", context->deviceIndex, textureId);
}

bool Dx9TexGetSize(Dx9Context* context, uint32_t textureId, uint32_t*, uint32_t*) {
    CallLogAdd("Dx9TexGetSize %u %u", context->deviceIndex, textureId);
    return false;
}

unsigned Dx9TexGetRenderSurface(Dx9Context* context, uint32_t textureId, bool readBack, bool renderTarget, D3DFORMAT*,
                                uint32_t*, IDirect3DSurface9** surface) {
    CallLogAdd("Dx9TexGetRenderSurface %u %u %d %d", context->deviceIndex, textureId, readBack, renderTarget);
    *surface = nullptr;
    return DDI_RESULT_NOT_DONE;
}

void Dx9PerfHudShow(Dx9Context* context, bool show) {
    CallLogAdd("Dx9PerfHudShow %u %d", context->deviceIndex, show);
}

void Dx9PerfHudDraw(Dx9Context* context) {
    CallLogAdd("Dx9PerfHudDraw %u", context->deviceIndex);
}

void Dx9PerfHudSamples(Dx9Context* context, const uint8_t* record) {
    CallLogAdd("Dx9PerfHudSamples %u %u", context->deviceIndex, ReadLe32(record + DDI_PERF_GRAPH_ID));
}

void Dx9PerfHudDestroyGraph(Dx9Context* context, uint32_t graphId) {
    CallLogAdd("Dx9PerfHudDestroyGraph %u %u", context->deviceIndex, graphId);
}

void Dx9PerfHudDestroy(Dx9Context* context) {
    CallLogAdd("Dx9PerfHudDestroy %u", context->deviceIndex);
}

void Dx9PerfHudWindowEvent(Dx9Context* context, const GrWindowEvent* event) {
    CallLogAdd("Dx9PerfHudWindowEvent %u %u", context->deviceIndex, event->code);
}
