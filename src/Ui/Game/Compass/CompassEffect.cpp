/*
 * Shows a short pulse inside a frame: two copies of one textured quad, one larger than the other,
 * turn in opposite directions while they swell, shrink and fade within about a second. The frame's
 * param slot owns the Effect from FRAME_MSG_CREATE to FRAME_MSG_DESTROY. In between,
 * FRAME_MSG_PREPARE hands the elapsed seconds to PulseStep, applies the resulting colour and swell
 * to both quads, and destroys the frame once the age passes 1.
 */
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Ui/Game/Compass/CompassLocal.h"

using namespace ICompass;

namespace {

constexpr uint32_t PULSE_ART = 111831, PULSE_OP = 4, PULSE_OP_FLAGS = 0x19A, PULSE_MATERIAL_FLAGS = 0x20003E0;
constexpr unsigned PULSE_LAYER = 4;
constexpr float PI = 3.14159265f, OUTER = 1.65f;

struct Effect {
    float size;
    FrameId frameId;
    HGrModel model;
    Pulse pulse;
};

HGrModel BuildModel() {
    struct Vertex {
        float x, y, z;
        uint32_t group;
        float u, v;
    } vertices[8];
    // Both quads share their corners and differ in the group number, which lets PlaceGroup give
    // them separate transforms within one model.
    for (uint32_t g = 0; g < 2; ++g) {
        vertices[4 * g + 0] = {-1, 1, 0, g, 0, 1};
        vertices[4 * g + 1] = {1, 1, 0, g, 1, 1};
        vertices[4 * g + 2] = {1, -1, 0, g, 1, 0};
        vertices[4 * g + 3] = {-1, -1, 0, g, 0, 0};
    }
    static const uint16_t kIndices[12] = {0, 2, 1, 0, 3, 2, 4, 6, 5, 4, 7, 6};
    static const uint32_t kGroups[2] = {0, 1};
    HGrGeoset geoset = GrGeosetCreateEx(8, GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_TEXCOORD0, vertices, 12, kIndices, 2,
                                        nullptr, 2, kGroups, 0);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(PULSE_ART, path);
    HGrTexture texture = GrTextureLoad(path, 0);
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &PULSE_OP, &PULSE_OP_FLAGS, nullptr, nullptr, PULSE_MATERIAL_FLAGS, 0);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    GrModelSetLayer(model, 6);
    HandleClose(texture);
    HandleClose(material);
    HandleClose(geoset);
    return model;
}

// The quad's corners lie at -1 and 1, so scale is half its side: scale 20 gives a quad 40 wide,
// set on the middle of the frame.
void PlaceGroup(const Effect& effect, unsigned group, float scale, float angle) {
    Vec2 size;
    FrameGetRect(effect.frameId, nullptr, &size, nullptr, nullptr);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformScaleTranslate(GR_TRANSFORM_WORLD, {scale, scale, scale}, {size.x / 2, size.y / 2, 0});
    GrTransformRotate(GR_TRANSFORM_WORLD, angle, {0, 0, -1});
    GrModelSetTransform(effect.model, group);
}

} // namespace

uint32_t ICompass::PulseStep(Pulse* pulse, float seconds) {
    pulse->age += seconds;
    float a = std::min(pulse->age, 1.0f);
    // The target drops at half time; the damping carries the swell there gradually instead of
    // letting it jump.
    pulse->swell.target = a < 0.5f ? 1.0f : 0.0001f;
    MathSmoothDamp(&pulse->swell, seconds);
    // Opacity rises over the first tenth, holds, and falls over the last. At age 0.05 it is 0.5,
    // so alpha is floor(108.375) = 108; on the plateau alpha is 216.
    float opacity = std::clamp(a <= 0.1f ? a / 0.1f : a <= 0.9f ? 1 : 1 - (a - 0.9f) / 0.1f, 0.0f, 1.0f);
    return (uint32_t)std::floor(opacity * 0.85f * 255) << 24 | 0xFF8019;
}

unsigned CompassQuestEffectProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: {
        ASSERT_TEXT(!*hdr.param, "!obj");
        // data holds the address of a float, hence the two dereferences.
        float size = *(const float*)*(const uintptr_t*)data;
        *hdr.param = new Effect{size, hdr.frameId, BuildModel(), {}};
        FrameRegisterMsg(hdr.frameId, FRAME_MSG_PREPARE);
        FrameSetMouseFlags(hdr.frameId, 0, 0xFFFFFFFF);
        return FrameDefProc(header, data, result);
    }
    }
    Effect* effect = (Effect*)*hdr.param;
    ASSERT_TEXT(effect, "obj");
    switch (hdr.msgId) {
    case FRAME_MSG_BUILD_LAYERS: FrameAddModels(hdr.frameId, 1, &effect->model, PULSE_LAYER); break;
    case FRAME_MSG_PREPARE: {
        uint32_t color = PulseStep(&effect->pulse, *(const float*)data);
        GrModelSetColor(effect->model, &color);
        float a = std::min(effect->pulse.age, 1.0f), scale = effect->size * effect->pulse.swell.value;
        PlaceGroup(*effect, 0, scale, -0.9f * PI * a);
        PlaceGroup(*effect, 1, scale * OUTER, 1.5f * PI * a);
        // Stays behind the last use of effect, since destroying the frame can lead to the
        // FRAME_MSG_DESTROY case, which deletes it.
        if (effect->pulse.age > 1) FrameDestroy(hdr.frameId);
        break;
    }
    case FRAME_MSG_DESTROY:
        HandleClose(effect->model);
        delete effect;
        *hdr.param = nullptr;
        return 0;
    }
    return FrameDefProc(header, data, result);
}
