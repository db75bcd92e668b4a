/*
 * Plays a short burst of three textured quads that share one model. The geoset builder tags each
 * quad's vertices with a transform group, so the single model can turn and scale its quads
 * separately. On each prepare message the burst adds the elapsed seconds, derives one brightness
 * and three transforms from the total, and destroys its own frame once the time has run over.
 */
#include "Ui/Game/Controls/GmCtlSkCapture.h"

#include <algorithm>
#include <cmath>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

namespace {

constexpr uint32_t BURST_ART = 85012;
constexpr float BURST_SECONDS = 3, PI = 3.14159265f;
constexpr unsigned BURST_LAYER = 4;

struct Burst : CtlInstance {
    HGrModel m_model = nullptr;
    float m_time = 0;

    void OnCreate(uintptr_t) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(BURST_ART, path);
        HGrTexture texture = GrTextureLoad(path, 0);
        static const float kRects[3][4] = {{-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
                                           {-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
                                           {0.390625f, 0.375f, 1.015625f, 1.0f}};
        HGrGeoset geoset = GmCtlSkCaptureBuildGeoset(kRects);
        const uint32_t op = 4, opFlags = 0x19A;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, &opFlags, nullptr, nullptr, 0x20003E0, 0);
        m_model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        GrModelSetLayer(m_model, 6);
        // The model is built by now, so these local handles are closed here; only m_model lives on
        // until OnDestroy.
        HandleClose(texture);
        HandleClose(material);
        HandleClose(geoset);
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
        FrameRegisterMsg(m_frameId, FRAME_MSG_PREPARE);
    }
    void OnDestroy() { HandleClose(m_model); }
    void OnBuildLayers(void*, void*) { FrameAddModels(m_frameId, 1, &m_model, BURST_LAYER); }

    void SetTransform(unsigned group, float scale, float angle) {
        Vec2 size;
        FrameGetRect(m_frameId, nullptr, &size, nullptr, nullptr);
        // The quads have a half-size of 1, so s is the drawn half-width: a 50 by 50 frame at scale
        // 1 gives 0.8 * 50 = 40, a quad 80 wide that reaches past the frame.
        float s = 0.8f * (size.x + size.y) / 2 * scale;
        if (!(s > 0)) return; // not laid out yet: nothing to place
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrTransformScaleTranslate(GR_TRANSFORM_WORLD, {s, s, s}, {size.x / 2, size.y / 2, 0});
        GrTransformRotate(GR_TRANSFORM_WORLD, angle, {0, 0, -1});
        GrModelSetTransform(m_model, group);
    }
    void OnPrepare(void* data, void*) {
        m_time += *(const float*)data;
        float t = std::min(m_time / BURST_SECONDS, 1.0f);
        // Brightness climbs over the first tenth, holds, and falls over the last: t = 0.05 gives b
        // = 0.5, level 127 and colour 0x7F7F7F7F, the same byte in all four channels.
        float b = t <= 0.1f ? t / 0.1f : t <= 0.9f ? 1 : 1 - (t - 0.9f) / 0.1f;
        uint32_t level = (uint32_t)std::floor(255 * std::clamp(b, 0.0f, 1.0f));
        uint32_t color = level * 0x01010101u;
        GrModelSetColor(m_model, &color);
        SetTransform(0, 1 - 0.25f * t, PI * t);
        SetTransform(1, 1 - 0.25f * t, -3 * PI * t / 5);
        SetTransform(2, 1.5f * ((1 - t) * 0.5f + 0.5f), PI * t / 2);
        // Must stay last, since destroying the frame ends this instance and its model.
        if (m_time > BURST_SECONDS) FrameDestroy(m_frameId);
    }
};

} // namespace

HGrGeoset GmCtlSkCaptureBuildGeoset(const float rects[3][4]) {
    struct Vertex {
        float x, y, z;
        uint32_t group;
        float u, v;
    } vertices[12];
    uint16_t indices[18];
    for (unsigned g = 0; g < 3; ++g) {
        const float* r = rects[g];
        // The top edge takes v1 and the bottom edge v0. Quad g owns vertices 4g to 4g + 3, so for
        // g = 2 the indices become 8, 10, 9, 8, 11, 10.
        vertices[4 * g + 0] = {-1, 1, 0, g, r[0], r[3]};
        vertices[4 * g + 1] = {1, 1, 0, g, r[2], r[3]};
        vertices[4 * g + 2] = {1, -1, 0, g, r[2], r[1]};
        vertices[4 * g + 3] = {-1, -1, 0, g, r[0], r[1]};
        static const uint16_t kQuad[6] = {0, 2, 1, 0, 3, 2};
        for (unsigned i = 0; i < 6; ++i)
            indices[6 * g + i] = (uint16_t)(kQuad[i] + 4 * g);
    }
    static const uint32_t kGroups[3] = {0, 1, 2};
    return GrGeosetCreateEx(12, GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_TEXCOORD0, vertices, 18, indices, 3, nullptr, 3,
                            kGroups, 0);
}

unsigned GmCtlSkCaptureBurstProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return CtlInstanceProc<Burst>(hdr, data, result);
}
