/*
 * Turns a batch of draw items into Direct3D 9 calls. Dx9DrawBegin opens the scene and gives the
 * status that decides whether drawing can go on; the functions for states, constants, clip planes
 * and bump matrices prepare the device, Dx9DrawGeometry issues the triangles, and Dx9DrawEnd
 * unbinds what they used. The render states last sent are remembered in the context's draw and
 * drawCache records, so these must match the device, and Dx9DrawResetState puts drawCache back to
 * the device's defaults.
 */
#include <bit>
#include <cmath>

#include "Engine/Gr/Dx9/Dx9Local.h"

namespace {

enum : uint32_t {
    RS_ZENABLE = 7,
    RS_ZWRITEENABLE = 14,
    RS_ZFUNC = 23,
    RS_FOGENABLE = 28,
    RS_TEXTUREFACTOR = 60,
    RS_MULTISAMPLEANTIALIAS = 161,
    RS_COLORWRITEENABLE = 168,
    RS_DEPTHBIAS = 195,
    CMP_EQUAL = 3,
    CMP_LESSEQUAL = 4,
    CMP_ALWAYS = 8,
    TSS_BUMPENVMAT00 = 7,
};

// The caller picks the slot that belongs to the state. It is written only after the device took
// the value, since DX9_CHECK does not come back from a failure.
void SetRenderState(Dx9Context* context, uint32_t* cached, uint32_t state, uint32_t value) {
    if (*cached == value) return;
    DX9_CHECK(context->device->SetRenderState((D3DRENDERSTATETYPE)state, value));
    *cached = value;
}

} // namespace

// With no scene open the answer is false even for a lost device, so the batch still reaches
// Dx9DrawBegin, where Dx9BeginScene tries to bring the device back.
bool Dx9SkipBatch(const DdiDevice* device) {
    const Dx9Context* context = static_cast<const Dx9Context*>(device);
    return (context->devLost || context->driverError) && context->sceneOpen;
}

unsigned Dx9DrawBegin(DdiDevice* device, const DdiCmdDrawBatch& cmd) {
    Dx9Context* context = IDx9::Of(device);
    ASSERT(context->device);
    unsigned status = Dx9BeginScene(context);
    if (status) return status;
    // Dx9BeginScene returns early when a scene is already open, without looking at devLost, so the
    // loss is checked again here.
    if (context->devLost) return DDI_RESULT_LOST;
    if (cmd.ambient != context->drawCache.ambientWord) {
        DX9_CHECK(context->device->SetRenderState(D3DRS_AMBIENT, cmd.ambient));
        context->drawCache.ambientWord = cmd.ambient;
    }
    return DDI_RESULT_OK;
}

void Dx9ItemStates(DdiDevice* device, const DdiItemStates& states) {
    Dx9Context* context = IDx9::Of(device);
    Dx9DrawCache& cache = context->drawCache;
    SetRenderState(context, &context->draw.colorWrite, RS_COLORWRITEENABLE, states.colorWrite);
    if (states.setFactor) SetRenderState(context, &context->draw.textureFactor, RS_TEXTUREFACTOR, states.factor);
    // The exclusive or keeps just the flags that differ from those in context->draw, which this
    // function reads but does not write.
    uint32_t changed = states.itemFlags ^ context->draw.itemFlags;
    if (changed & DDI_ITEM_NO_FOG)
        DX9_CHECK(
            context->device->SetRenderState((D3DRENDERSTATETYPE)RS_FOGENABLE, !(states.itemFlags & DDI_ITEM_NO_FOG)));
    if ((changed & DDI_ITEM_NO_MULTISAMPLE) && context->multiSampleType != D3DMULTISAMPLE_NONE)
        DX9_CHECK(context->device->SetRenderState((D3DRENDERSTATETYPE)RS_MULTISAMPLEANTIALIAS,
                                                  !(states.itemFlags & DDI_ITEM_NO_MULTISAMPLE)));
    // Indexed by depthFunc, which must be 0, 1 or 2.
    static constexpr uint32_t s_compare[] = {CMP_LESSEQUAL, CMP_EQUAL, CMP_ALWAYS};
    SetRenderState(context, &cache.zFunc, RS_ZFUNC, s_compare[states.depthFunc]);
    SetRenderState(context, &cache.zWrite, RS_ZWRITEENABLE, states.depthWrite ? 1 : 0);
    SetRenderState(context, &cache.zEnable, RS_ZENABLE, states.depthTest ? 1 : 0);
    // Pass 1 gives -1/65535, about -0.000015, and pass 2 twice that, moving each pass nearer to
    // the viewer. Zero is handled apart because negating it would give -0.0, whose bits differ
    // from the cleared cache entry.
    float bias = states.depthBiasPass ? -(float)states.depthBiasPass / 65535.0f : 0.0f;
    SetRenderState(context, &cache.depthBias, RS_DEPTHBIAS, std::bit_cast<uint32_t>(bias));
}

// The high half of word is the register count and the low half the first register: 0x0003000A
// fills registers 10, 11 and 12 from rows 0, 1 and 2.
void Dx9SetConstants(DdiDevice* device, uint32_t word, const float* rows) {
    for (unsigned i = 0; i < word >> 16; ++i)
        Dx9SetVertexConstant(IDx9::Of(device), (word & 0xFFFF) + i, rows + 4 * i);
}

void Dx9SetPixelConstantLeaf(DdiDevice* device, uint32_t, uint32_t word, const float value[4]) {
    Dx9SetPixelConstant(IDx9::Of(device), word & 0xFFFF, value);
}

void Dx9FrustumChanged(DdiDevice* device, uint32_t frustumId, const float view[16], float projection[16]) {
    Dx9Context* context = IDx9::Of(device);
    if (context->adapter.compatFlags & COMPAT_NO_CLIP_PLANES) {
        if (context->clipPlaneCount) DdiObliqueNearPlane(context, view, projection);
        return;
    }
    if (context->clipFrustumId == frustumId) return;
    // Planes transform by the inverse transpose of the matrix that transforms points, so this
    // takes them to clip space.
    float viewProj[16], inverse[16], inverseTranspose[16];
    DdiMatrixMultiply(view, projection, viewProj);
    DdiMatrixInverse(viewProj, inverse);
    DdiMatrixTranspose(inverse, inverseTranspose);
    Dx9SetClipFrustum(context, frustumId, inverseTranspose);
}

void Dx9SetBumpMatrices(DdiDevice* device, unsigned count, const uint32_t* stageValues, const float* matrices) {
    Dx9Context* context = IDx9::Of(device);
    for (unsigned stage = 0; stage < count; ++stage) {
        if (stageValues[stage] == 0xFFFFFFFF) continue;
        // Direct3D's u' = 00·du + 10·dv, v' = 01·du + 11·dv takes the core's order as it is.
        for (unsigned k = 0; k < 4; ++k)
            DX9_CHECK(context->device->SetTextureStageState(stage, TSS_BUMPENVMAT00 + k,
                                                            std::bit_cast<uint32_t>(matrices[4 * stage + k])));
    }
}

void Dx9DrawGeometry(DdiDevice* device, const DdiDrawItem& item) {
    Dx9Context* context = IDx9::Of(device);
    Dx9BufferSetStream(context, item.geometry.vertex);
    uint32_t firstVertex, allocated;
    DdiBufferAllocGetRange(item.geometry.vertex, &firstVertex, &allocated);
    HRESULT result;
    if (item.geometry.index) {
        Dx9BufferSetIndices(context, item.geometry.index);
        uint32_t firstIndex, indexCount;
        DdiBufferAllocGetRange(item.geometry.index, &firstIndex, &indexCount);
        // The indices count from the start of the vertex allocation, so firstVertex is passed as
        // the base vertex. 36 indices make 12 triangles.
        result = context->device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, (int32_t)firstVertex, 0, item.vertexCount,
                                                       firstIndex, indexCount / 3);
    } else {
        result = context->device->DrawPrimitive(D3DPT_TRIANGLELIST, firstVertex, item.vertexCount / 3);
    }
    // A driver's internal error is only marked; other failures do not return.
    if (result == D3DERR_DRIVERINTERNALERROR)
        Dx9MarkDriverError(context);
    else if (FAILED(result))
        Dx9CheckFailed(result, __FILE__, __LINE__);
}

void Dx9DrawEnd(DdiDevice* device) {
    Dx9Context* context = IDx9::Of(device);
    DX9_CHECK(context->device->SetStreamSource(0, nullptr, 0, 0));
    DX9_CHECK(context->device->SetIndices(nullptr));
    // The records are cleared together with the bindings, so none names an object the device no
    // longer has bound.
    context->streamBuffer = nullptr;
    context->streamStride = 0;
    context->indexBuffer = nullptr;
    DX9_CHECK(context->device->SetPixelShader(nullptr));
    DX9_CHECK(context->device->SetVertexShader(nullptr));
    context->pixelShader = nullptr;
    context->vertexShader = nullptr;
}

void Dx9DrawResetState(Dx9Context* context) {
    DdiDrawResetState(context);
    Dx9DrawCache& cache = context->drawCache;
    // Zero is also Direct3D's default for ambient and depth bias; the three states below default
    // to other values.
    cache = {};
    cache.zFunc = CMP_LESSEQUAL;
    cache.zWrite = 1;
    cache.zEnable = 1;
}
