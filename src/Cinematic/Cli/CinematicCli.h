// The cinematic client: the cut-scenes the game server directs. The server sends a compiled script in chunks,
// binds its character tokens to agents, starts it, names the scenes to play and ends it; while it runs the in-game
// view takes its camera from CinematicCliUpdate every frame. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Gr/GrMatrix.h"

// The in-game view's camera as a cinematic sees it: around a look-at target.
struct CinematicCameraAngle {
    float distance;
    float yaw;
    float pitch;
    uint32_t flags;
};

// UI_MSG_CINEMATIC_CAMERA's payload: the view fills the three from its current camera.
struct CinematicCameraQuery {
    Vec3* position;
    Vec3* target;
    float* fov;
};

// Payloads of UI_MSG_CINEMATIC_COLOR_FADE, UI_MSG_CINEMATIC_TEXT and UI_MSG_CINEMATIC_SPEECH.
struct CinematicColorFadeMsg {
    float seconds;
    uint32_t color;
    uint32_t texOp;
};
struct CinematicTextMsg {
    const char16_t* text; // coded mark-up text
    uint32_t ms;
};
struct CinematicSpeechMsg {
    const char16_t* speaker;
    const char16_t* line;
    uint32_t ms;
};

enum : uint32_t {
    CINEMATIC_UPDATE_ENDED = 1,         // the cinematic stopped in this update
    CINEMATIC_UPDATE_LOOK_AT_MOVES = 2, // the look-at target is being interpolated
};

// Start-up: the context's constructor and destructor for its property slot.
void CinematicCliRegister();
bool CinematicCliIsRunning(); // from the script's arrival until it stops
// Every frame while a cinematic runs.
void CinematicCliUpdate(float elapsed, Vec3* position, Vec3* target, float* fov, uint32_t* flags);
unsigned CinematicCliRequestSkip();
// Stops a running cinematic without the end notice and drops what was received: the game was left.
void CinematicCliReset();
// Also called CinematicCliGetCamera.
void CinematicCliGetViewCamera(CinematicCameraAngle* angle, float* fov, Vec3* target);
