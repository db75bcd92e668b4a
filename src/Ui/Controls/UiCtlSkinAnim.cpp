/*
 * Draws a ring along a frame's edge and scrolls its texture around it. UiCtlAnimSelectionProc
 * builds the ring at create, in a unit square, and keeps the model and scroll phase in the frame's
 * param. A timer tick then advances the phase in Animate and invalidates the frame, while the
 * layer build scales the unit square to the frame's current size, so a resize needs no new
 * geometry.
 */
#include <cmath>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

constexpr unsigned LAYER_RING = 9;
constexpr unsigned TIMER_ANIMATE = 0;
constexpr float ANIMATE_SECONDS = 0.01666f;
constexpr uint32_t RING_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0;

struct UiCtlAnimSelection {
    FrameId frameId;
    float phase;
    float speed; // texture repeats per second
    HGrModel model;
};

// Eight triangles, two per side in the order top, right, bottom, left. Vertices 0 to 4 are the
// outer corners and 5 to 9 the inner ones, so the top side is 0, 1, 6 and 0, 6, 5.
const uint16_t kRingIndices[24] = {0, 1, 6, 0, 6, 5, 6, 1, 2, 6, 2, 7, 8, 7, 2, 8, 2, 3, 4, 9, 8, 4, 8, 3};

HGrModel RingModel(float inset) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(164397, path);
    HGrTexture texture = GrTextureLoad(path, 32);
    HGrMaterial materials[2];
    HGrGeoset geosets[2];
    const int32_t transform = 0;
    for (unsigned set = 0; set < 2; ++set) {
        const uint32_t op = 4, flags = 0x31A | (set ? 0x800u : 0);
        materials[set] = GrMaterialCreate(1, &texture, &op, &flags, nullptr, &transform, 0x1E0, 15);
        UiCtlRingVertex ring[10];
        const uint16_t* indices;
        UiCtlAnimSelectionRing(inset, set, ring, &indices);
        float vertices[10][5];
        for (unsigned i = 0; i < 10; ++i) {
            vertices[i][0] = ring[i].x;
            vertices[i][1] = ring[i].y;
            vertices[i][2] = 0;
            vertices[i][3] = ring[i].u;
            vertices[i][4] = ring[i].v;
        }
        geosets[set] = GrGeosetCreate(10, RING_FVF, vertices, 24, indices, 0);
    }
    HGrModel model = GrModelCreate(2, geosets, materials, nullptr, nullptr);
    // These handles are closed once the model is built; the model is the one left, and the caller
    // has to close it.
    for (unsigned set = 0; set < 2; ++set) {
        HandleClose(geosets[set]);
        HandleClose(materials[set]);
    }
    HandleClose(texture);
    return model;
}

void Animate(UiCtlAnimSelection* a, float elapsed) {
    // fmod keeps the phase below one repeat, which is one trip round the ring: 2 seconds at speed
    // 0.5, 5 seconds at 0.2. Scaling by elapsed keeps that pace when ticks come late.
    a->phase = std::fmod(a->phase + a->speed * elapsed, 1.0f);
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {-a->phase, 0, 0});
    GrModelSetLocalTransform(a->model, 0);
    FrameInvalidate(a->frameId);
    FrameSetTimer(a->frameId, TIMER_ANIMATE, ANIMATE_SECONDS);
}

} // namespace

float UiCtlAnimSelectionInset(unsigned style) {
    return style & UI_CTL_ANIM_SELECTION_STYLE_SLOW ? 4.0f / 77 : 10.0f / 77;
}

void UiCtlAnimSelectionRing(float inset, unsigned set, UiCtlRingVertex vertices[10], const uint16_t** indices) {
    // Around the ring from the top-left corner back to it, outer then inner.
    static const float corners[5][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}};
    // Both sets cover the same area but take different halves of the texture: v from 0.5 to 1 for
    // set 0, from 0 to 0.5 for set 1.
    float outerV = set ? 0.0f : 0.5f, innerV = set ? 0.5f : 1.0f;
    // Corner 4 repeats the position of corner 0 with u = 1 instead of 0, so the texture runs on
    // through the last side instead of back.
    for (unsigned i = 0; i < 5; ++i) {
        float x = corners[i][0], y = corners[i][1], u = 0.25f * (float)i;
        vertices[i] = {x, y, u, outerV};
        // A coordinate of 0 moves to inset and one of 1 to 1 - inset; with 10/77 the inner edge
        // runs from about 0.13 to 0.87.
        vertices[5 + i] = {x ? x - inset : inset, y ? y - inset : inset, u, innerV};
    }
    *indices = kRingIndices;
}

unsigned UiCtlAnimSelectionProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    UiCtlAnimSelection* a = hdr.param ? (UiCtlAnimSelection*)*hdr.param : nullptr;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        if (a) FATAL("!obj");
        bool slow = hdr.style & UI_CTL_ANIM_SELECTION_STYLE_SLOW;
        a = new (ALLOC(sizeof(UiCtlAnimSelection)))
            UiCtlAnimSelection{hdr.frameId, 0, slow ? 0.2f : 0.5f, RingModel(UiCtlAnimSelectionInset(hdr.style))};
        *hdr.param = a;
        FrameSetTimer(hdr.frameId, TIMER_ANIMATE, ANIMATE_SECONDS);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (!a) break;
        HandleClose(a->model);
        MemFree(a);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_TIMER:
        if (a && ((const FrameMsgTimer*)data)->code == TIMER_ANIMATE) Animate(a, ((const FrameMsgTimer*)data)->elapsed);
        break;
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (!a || !(build.invalid & 1u << LAYER_RING)) break;
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrTransformScale(GR_TRANSFORM_WORLD, {build.width, build.height, 1});
        GrModelSetTransform(a->model, 0);
        FrameAddModels(hdr.frameId, 1, &a->model, LAYER_RING);
        break;
    }
    }
    return FrameDefProc(header, data, result);
}
