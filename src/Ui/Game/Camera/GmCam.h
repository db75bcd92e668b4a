// The in-game camera: one for the process, deciding where the world is seen from while the player is on a map.
// Mode flags that the view, the movement routines and the observer windows request choose one controller by a
// fixed priority; the controller sets the goals of the camera rig, which smooths them into a view that keeps out
// of the terrain and the props. It draws nothing: the view asks it for the frame's view. UI thread only.
#pragma once
#include <cstdint>

#include "Char/Cli/CharCli.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrMatrix.h"

// Mode flags: a non-zero value requests the mode.
enum : unsigned {
    GM_CAM_MODE_CINEMATIC = 0,
    GM_CAM_MODE_DEATH = 1,
    GM_CAM_MODE_DEBUG = 2,
    GM_CAM_MODE_MOVE_STICK = 3,
    GM_CAM_MODE_KEY_WALK = 4,
    GM_CAM_MODE_MOUSE_DRAG = 5, // kept, chooses nothing
    GM_CAM_MODE_POINTER_WALK = 6,
    GM_CAM_MODE_OBSERVER = 7,
    GM_CAM_MODE_DIRECTOR = 8,
    GM_CAM_MODE_OUTPOST = 9, // kept, chooses nothing
    GM_CAM_MODE_PAIR = 10,
    GM_CAM_MODES = 11,
};

// Sources of rotation input.
enum : uint32_t {
    GM_CAM_INPUT_STICK_ZOOM = 0x2, // y zooms
    GM_CAM_INPUT_DRAG = 0x4,       // drag and stick: x turns, y tilts
};

void GmCamSetModeFlag(unsigned mode, uint32_t value);
uint32_t GmCamGetModeFlag(unsigned mode);
// Clears every flag and the state; the next agent, marker or flag builds a controller.
void GmCamReset();
void GmCamSetAgent(AgentId agent);
void GmCamOnAgentRemoved(AgentId agent);
void GmCamSetMarker(uint32_t marker);
// The agent the following cameras keep in view; 0, the followed agent or the present target clear it.
void GmCamSetTarget(AgentId agent);
void GmCamSetLookBehind(bool on);
void GmCamSetFreeLook(bool on);
void GmCamSetInvert(bool on);
bool GmCamIsFreeLook();

// Input: the stick's continuous rotation (per second), a drag or stick delta, wheel steps (positive: in), a pan
// of the movement stick.
void GmCamSetStick(const float stick[2]);
void GmCamRotate(uint32_t sources, const float delta[2]);
void GmCamZoom(float steps);
void GmCamPan(const float vector[2]);
// When the turn keys began turning the character, the player ordered a move, or selected.
void GmCamRestartTurnTimer();
void GmCamNoteMoveOrder();
void GmCamNoteSelect();

// Buffs of the controlled character, as UI_MSG_BUFF_ADDED hands them: a few change the camera.
void GmCamAddBuff(const BuffTarget& buff);
void GmCamRemoveBuff(uint32_t buffId);

// Settings: the field of view in degrees, and the rotation speed (at least 0.001).
void GmCamSetFov(float degrees);
void GmCamSetRotateSpeed(float speed);
// Shakes: a jitter of the amplitude, or a smooth curve through random keys one period apart. Values from the
// server and scripts: non-finite or negative ones are logged and change nothing.
void GmCamShake(float amplitude, float seconds);
void GmCamShakeSmooth(float amplitude, float period, float seconds);

// The frame step: the outputs are written only when the camera produced a view.
void GmCamUpdate(float seconds, Vec3* position, Vec3* lookAt, float* fov);
// The last view, with the look-behind switch applied.
void GmCamGetView(Vec3* position, Vec3* lookAt, float* fov);
void GmCamGetViewVector(Vec3* vector, bool lookBehind);
// The default view of a ground point from the heading.
void GmCamViewFromPoint(const float point[2], float heading, Vec3* position, Vec3* lookAt);

// The debug camera's keys (engine key codes); the view passes key downs while GM_CAM_MODE_DEBUG is set.
void GmCamDebugKeyDown(unsigned key, bool* handled);
void GmCamDebugKeyUp(unsigned key, bool* handled);
void GmCamDebugRegisterKeys(FrameId frame);
