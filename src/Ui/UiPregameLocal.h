// The pregame's state: its scene (UiPregame.cpp) and its screens and character slots (UiPregameSlots.cpp).
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Math/Math.h"
#include "Engine/Model/Model.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Char/UiChModel.h"
#include "Ui/UiPregame.h"

namespace IUiPregame {

constexpr unsigned NONE = (unsigned)-1;
constexpr unsigned NAME_CHARS = 20;

enum : unsigned {
    CAMERA_PITCH = 0x1,
    CAMERA_YAW = 0x2,
    CAMERA_ZOOM = 0x4,
};

struct PregameCharSlot {
    UiChModel* model; // one reference; null for an empty slot
    char16_t name[NAME_CHARS];
};

// A character whose composite files are not all in the archive yet.
struct PregameDeferredComposite {
    unsigned slot;
    MissionCliCharSummary summary;
};

enum : unsigned {
    MODEL_MAIN,
    MODEL_ATTACHMENT,
    MODEL_STANDARD,
    MODEL_HIGH,
    MODEL_REFLECTION,
    MODEL_MARKER,
    MODEL_SKY,
    MODEL_A,
    MODEL_B,
    MODELS,
};

struct CPregameScene {
    FrameId frame = 0;
    HGrLight sun = nullptr;
    HGrTexture reflectionTexture = nullptr; // not owned
    HModel models[MODELS] = {};
    SmoothDampState pitch = {1, 0, 0, 0};
    Vec3 eye = {}, lookAt = {};
    SmoothDampState2d look = {1, {0, 0}, {0, 0}, {0, 0}}; // along the view, upward
    SmoothDampState distance = {1, 0, 0, 0};
    SmoothDampState fov = {1, 0, 0, 0};
    float height = 0, heightRange[2] = {};
    SmoothDampState yaw = {1, 0, 0, 0};
    unsigned mode = 0;
    float windClock = 0;
    Vec3 wind = {};
    unsigned m_charCreation = NONE;
    Vec3 spot = {}, facing = {};
    unsigned highlight = NONE;
    unsigned savedHighlight = NONE;
    TArray<PregameCharSlot> m_charSlots;
    unsigned m_createSlot = NONE;
    TArray<PregameDeferredComposite> m_listDeferred;
    HGrLight zoneLights[2] = {};
    HGrLightZone zone = nullptr;
    TArray<HGrModel> renderList;
    TArray<HGrModel> reflectionList;
};

extern CPregameScene* s_scene;

// UiPregame.cpp
// Mode 0 the login and choice screens' turning camera, 3 the selection's, 1 and 2 character creation's.
void SetCameraMode(unsigned mode);
void Reframe(bool pending);
void PlaceAttachment(UiChModel* model);
UiChModel* FramedModel();

// UiPregameSlots.cpp
void SlotsOpen(FrameId frame, uintptr_t loginParam);
void SlotsClose();
unsigned GetState(FrameId frame);
unsigned OnSlotsMsg(FrameId frame, unsigned msgId, void* data, void* result);
void OnNotify(FrameId frame, const FrameMsgNotify& notify);
void OnDeferredTimer(FrameId frame);
void OnGameLeave(FrameId frame, const uint32_t* words);

} // namespace IUiPregame
