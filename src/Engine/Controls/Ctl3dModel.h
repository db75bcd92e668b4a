// Models inside the interface. The model view renders one animated model with its own camera, one directional
// light and a cleared depth buffer on every render pass of its frame; it needs a model and a light before it is
// shown. The drag model shows a caller's ready-made graphics model as content and ignores the mouse. UI thread
// only.
#pragma once
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/GrModel.h"

// Model view messages: 84 a pointer to the camera eye {x, y, z}; 85 a pointer to a Ctl3dModelLight; 87 the model
// file name; 88 a pointer to a Ctl3dModelSequence; 89 a pointer to the camera target.
enum : unsigned {
    CTL_3D_MODEL_MSG_SET_CAMERA = FRAME_MSG_EX,
    CTL_3D_MODEL_MSG_SET_LIGHT = FRAME_MSG_EX + 1,
    CTL_3D_MODEL_MSG_SET_MODEL = FRAME_MSG_EX + 3,
    CTL_3D_MODEL_MSG_SET_SEQUENCE = FRAME_MSG_EX + 4,
    CTL_3D_MODEL_MSG_SET_TARGET = FRAME_MSG_EX + 5,
};
struct Ctl3dModelLight {
    uint8_t dualColor[4]; // r, g, b, pad
    float dualIntensity;
    Vec3 direction;
    uint8_t color[4];
    float intensity;
};
struct Ctl3dModelSequence {
    uint32_t flags;
    uint32_t sequenceId;
};

unsigned Ctl3dModelProc(const FrameMsgHdr* hdr, void* data, void* result);
void Ctl3dModelSetCamera(FrameId frameId, const Vec3& eye);
void Ctl3dModelSetTarget(FrameId frameId, const Vec3& target);
// Both intensities 0: no light.
void Ctl3dModelSetLight(FrameId frameId, const Vec3& direction, const uint8_t color[3], float intensity,
                        const uint8_t dualColor[3], float dualIntensity);
void Ctl3dModelSetModel(FrameId frameId, const char16_t* fileName);
// Also called Ctl3dModelPlaySequence.
void Ctl3dModelSetSequence(FrameId frameId, uint32_t sequenceId, uint32_t flags);

// Create parameter and message 84: a pointer to a model handle, or null; the control keeps its own reference.
constexpr unsigned CTL_DRAG_MODEL_MSG_SET = FRAME_MSG_EX;
unsigned CtlDragModelProc(const FrameMsgHdr* hdr, void* data, void* result);
