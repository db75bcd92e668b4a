/*
 * Draws models inside interface frames in two ways: an animated model with its own camera and
 * light, and a ready-made graphics model added as frame content. For the first, the Ctl3dModelSet
 * functions pack their arguments into messages, and Ctl3dModelProc applies these to the frame's
 * Ctl3dModel object. Each render updates the model to refill the render list, then draws that list
 * between pushed and popped camera matrices. A model and a light must be set before the first
 * render, which is fatal without them. CtlDragModelProc has no object and keeps one model handle
 * in the frame's parameter slot.
 */
#include "Engine/Controls/Ctl3dModel.h"

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/Model.h"

namespace {

constexpr uint32_t MODEL_FLAGS = 50;
constexpr float FIELD_OF_VIEW = 0.5235988f; // 30 degrees
constexpr float FAR_DISTANCE = 1000;
constexpr unsigned CLEAR_DEPTH = 2;

// Owns the light, its zone and the model, and closes them in OnDestroy. The render list owns
// nothing, so its entries are good only while m_model lives.
class Ctl3dModel : public CtlInstance {
public:
    void OnDestroy() {
        ReleaseLight();
        HandleCloseSafe(m_model);
    }
    void OnRender3d(void* data, void*);

    void SetLight(const Ctl3dModelLight& light);
    void SetModel(const char16_t* fileName);

    Vec3 m_eye = {0, 0, 0};
    Vec3 m_target = {0, 0, 0};
    HGrLight m_light = nullptr;
    HGrLightZone m_zone = nullptr;
    HModel m_model = nullptr;
    TArray<HGrModel> m_renderList; // filled by ModelUpdate

private:
    // The fields go back to null so that a second release closes nothing twice and OnRender3d can
    // tell that no light is set.
    void ReleaseLight() {
        HandleCloseSafe(m_light);
        HandleCloseSafe(m_zone);
        m_light = nullptr;
        m_zone = nullptr;
    }
    // The list borrows the model's own graphics models.
    void Update(float seconds) {
        m_renderList.Trunc(0);
        ModelUpdate(m_model, seconds, &m_renderList, 0);
    }
};

// Replaces the light as a whole. One nonzero intensity is enough to create it; with both zero the
// old light is gone and none takes its place.
void Ctl3dModel::SetLight(const Ctl3dModelLight& light) {
    ReleaseLight();
    if (light.intensity == 0 && light.dualIntensity == 0) return;
    m_zone = GrLightZoneCreate(0);
    m_light = GrLightCreateInZone(m_zone, 0, light.color, light.intensity);
    GrLightSetDirection(m_light, light.direction, false);
    GrLightSetDualColor(m_light, light.dualColor, light.dualIntensity);
    GrLightDisable(m_light); // on only while the view renders
}

// The list is emptied before the old model closes, because its entries belong to that model.
// Updating by zero seconds then fills it from the new model without advancing the animation.
void Ctl3dModel::SetModel(const char16_t* fileName) {
    m_renderList.Trunc(0);
    HandleCloseSafe(m_model);
    m_model = ModelCreate(fileName, {0, 0, 0}, MODEL_FLAGS, nullptr);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    Update(0);
    // The next line takes entry 0, so a model that yields no graphics model stops here.
    if (!(0 < m_renderList.Count())) FATAL("index < m_count");
    GrModelSetTransform(m_renderList[0], 0);
}

void Ctl3dModel::OnRender3d(void* data, void*) {
    if (!m_model) FATAL("m_model");
    if (!m_light) FATAL("m_light");
    Update(((const FrameMsgRender3d*)data)->elapsed);
    // Both matrices are saved before they are replaced, and the two pops at the end must match
    // these pushes, or the interface drawn afterwards would inherit this camera.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    // Up is negative z. Eye and target both start at the origin, so they give no viewing direction
    // until one of them is set.
    GrTransformLookAt(GR_TRANSFORM_VIEW, m_eye, m_target, {0, 0, -1});
    FrameSetProjection(m_frameId, FIELD_OF_VIEW, FAR_DISTANCE, 0);
    GrModelsSetFrustum(m_renderList.Count(), m_renderList.Ptr());
    GrModelsSetLightZone(m_renderList.Count(), m_renderList.Ptr(), m_zone);
    GrDeviceClear(nullptr, CLEAR_DEPTH, nullptr);
    // The light is on for this one draw call only, so it cannot reach other models rendered
    // elsewhere.
    GrLightEnable(m_light);
    const uint32_t noHaze = 0;
    // Haze is pushed, zeroed for the draw and popped again, which leaves the surrounding haze
    // settings as they were.
    GrDevicePushHaze(nullptr);
    GrDeviceSetHaze(nullptr, &noHaze, 0, 0);
    GrDeviceSetHazeFade(nullptr, 0, 0);
    GrDeviceRenderModels(nullptr, m_renderList.Ptr(), m_renderList.Count(), 0);
    GrLightDisable(m_light);
    GrDevicePopHaze(nullptr);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

Ctl3dModel* Get(const FrameMsgHdr& hdr) {
    return static_cast<Ctl3dModel*>(CtlInstanceGet(hdr));
}

// The parameter slot itself holds the handle, so its address serves as a pointer to the handle.
HGrModel* DragModel(const FrameMsgHdr& hdr) {
    return (HGrModel*)hdr.param;
}

// A null pointer and a pointer to a null handle both leave the slot empty. Otherwise the slot gets
// its own duplicate, and the caller still owns the handle it passed.
void DragModelSet(FrameId frameId, HGrModel* slot, const HGrModel* given) {
    HandleCloseSafe(*slot);
    *slot = given && *given ? (HGrModel)HandleDuplicate(*given) : nullptr;
    FrameInvalidate(frameId);
}

} // namespace

unsigned Ctl3dModelProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        // The base runs first so that the instance exists before the frame is asked for render
        // messages. This case returns at once, so creation is not passed to the base twice.
        unsigned answer = CtlInstanceProc<Ctl3dModel>(header, data, result);
        FrameSetRenderMsg(hdr.frameId, 1);
        return answer;
    }
    // The vector is copied, so the sender's may be a temporary. Like the other setters, this
    // breaks out of the switch and still reaches CtlInstanceProc.
    case CTL_3D_MODEL_MSG_SET_CAMERA: Get(hdr)->m_eye = *(const Vec3*)data; break;
    case CTL_3D_MODEL_MSG_SET_LIGHT: Get(hdr)->SetLight(*(const Ctl3dModelLight*)data); break;
    case CTL_3D_MODEL_MSG_SET_MODEL: Get(hdr)->SetModel((const char16_t*)data); break;
    case CTL_3D_MODEL_MSG_SET_SEQUENCE: {
        const Ctl3dModelSequence& sequence = *(const Ctl3dModelSequence*)data;
        ModelSetSequence(Get(hdr)->m_model, sequence.sequenceId, sequence.flags);
        break;
    }
    case CTL_3D_MODEL_MSG_SET_TARGET: Get(hdr)->m_target = *(const Vec3*)data; break;
    }
    return CtlInstanceProc<Ctl3dModel>(header, data, result);
}

void Ctl3dModelSetCamera(FrameId frameId, const Vec3& eye) {
    FrameSendMsg(frameId, CTL_3D_MODEL_MSG_SET_CAMERA, (void*)&eye, nullptr);
}

void Ctl3dModelSetTarget(FrameId frameId, const Vec3& target) {
    FrameSendMsg(frameId, CTL_3D_MODEL_MSG_SET_TARGET, (void*)&target, nullptr);
}

void Ctl3dModelSetLight(FrameId frameId, const Vec3& direction, const uint8_t color[3], float intensity,
                        const uint8_t dualColor[3], float dualIntensity) {
    // The initializer follows the field order of Ctl3dModelLight, with the dual colour first,
    // which is the reverse of the parameter order. The fourth byte of each colour is padding.
    Ctl3dModelLight light = {{dualColor[0], dualColor[1], dualColor[2], 0},
                             dualIntensity,
                             direction,
                             {color[0], color[1], color[2], 0},
                             intensity};
    FrameSendMsg(frameId, CTL_3D_MODEL_MSG_SET_LIGHT, &light, nullptr);
}

void Ctl3dModelSetModel(FrameId frameId, const char16_t* fileName) {
    FrameSendMsg(frameId, CTL_3D_MODEL_MSG_SET_MODEL, (void*)fileName, nullptr);
}

void Ctl3dModelSetSequence(FrameId frameId, uint32_t sequenceId, uint32_t flags) {
    // Flags come first in the record, although they are the last parameter.
    Ctl3dModelSequence sequence = {flags, sequenceId};
    FrameSendMsg(frameId, CTL_3D_MODEL_MSG_SET_SEQUENCE, &sequence, nullptr);
}

unsigned CtlDragModelProc(const FrameMsgHdr* header, void* data, void*) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        FrameSetMouseFlags(frameId, 0, ~0u);
        // Creation data points to the create parameter, which is itself a pointer to a handle.
        // That is one dereference more than CTL_DRAG_MODEL_MSG_SET needs.
        DragModelSet(frameId, DragModel(hdr), (const HGrModel*)*(const uintptr_t*)data);
        break;
    case FRAME_MSG_DESTROY:
        HandleCloseSafe(*DragModel(hdr));
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_BUILD_LAYERS: {
        HGrModel model = *DragModel(hdr);
        // The shift and the mask bind before the logical and, so this tests bit 4 (value 16) of
        // the invalid layers, the same layer the model is added to.
        if (model && ((const FrameMsgBuildLayers*)data)->invalid & 1u << 4) FrameAddModels(frameId, 1, &model, 4);
        break;
    }
    case CTL_DRAG_MODEL_MSG_SET:
        // A null pointer is fatal here, though creation accepts one. To empty the control, send a
        // pointer to a null handle.
        if (!data) FATAL("prop");
        DragModelSet(frameId, DragModel(hdr), (const HGrModel*)data);
        break;
    }
    return 0;
}
