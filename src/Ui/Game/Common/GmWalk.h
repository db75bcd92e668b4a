// The walking controller: turns the walking keys, the mouse buttons over the game view and the movement stick into
// movement orders for the controlled character, rate-limited and de-duplicated, and holds the camera modes of
// walking (3 stick, 4 keys and turn-around, 6 held left button). One state for the process; walking is off until
// GmWalkSetPlayer gives a player. Screen points are the view's device coordinates (x right, y up, -1..1): the
// caller has its camera on the transform stacks while it calls the operations that pick the ground. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrMatrix.h"

// The walking key actions.
enum : unsigned {
    GM_WALK_KEY_STRAFE_LEFT = 145,
    GM_WALK_KEY_STRAFE_RIGHT = 146,
    GM_WALK_KEY_TURN_LEFT = 162,
    GM_WALK_KEY_TURN_RIGHT = 163,
    GM_WALK_KEY_BACKWARD = 172,
    GM_WALK_KEY_FORWARD = 173,
    GM_WALK_KEY_TURN_AROUND = 177,
    GM_WALK_KEY_AUTORUN = 183,
};

// Held mouse buttons.
enum : uint32_t {
    GM_WALK_BUTTON_LEFT = 1,
    GM_WALK_BUTTON_MIDDLE = 2,
    GM_WALK_BUTTON_RIGHT = 4,
};

struct GmWalkPoint {
    float x, y;
    uint32_t plane, w;
};

// Also called GmMoveSetPlayer.
void GmWalkSetPlayer(uint32_t playerId);
void GmWalkShutdown();
// Also called GmMoveSetOption.
void GmWalkEnableDoubleTap(bool enable);
// Also called GmMoveRegisterKeys.
void GmWalkRegisterKeys(FrameId frame);
// Also called GmWalkKeyAction.
void GmWalkKeyDown(unsigned keyAction, bool* handled);
// Also called GmMoveKeyUp.
void GmWalkKeyUp(unsigned keyAction, bool* handled);
// Turns the character to face the camera and steps it toward it at the next update (key action 177, a second
// backward press within the tap window); nothing while a mouse button is held.
void GmWalkStart();
void GmWalkSetSteer(Vec2 stick);
// The left button went down on the ground with no other button held.
// Also called GmMoveStartPointWalk.
void GmWalkClickGround(Vec2 point);
// The left button went down while another button was held.
void GmWalkLeftButtonDown();
void GmWalkLeftButtonUp();
// Also called GmMoveMouseMoved.
void GmWalkMouseMove(Vec2 point);
// The right and middle buttons' state; force when the change comes from a press.
void GmWalkMouseButtons(uint32_t buttons, bool force);
// The character was ordered by other means: held keys send nothing until walking input comes.
// Also called GmMoveBlock.
void GmWalkYield();
void GmWalkCancelAutorun();
// Also called GmMoveToPosition.
void GmWalkToPoint(const GmWalkPoint& point);
// Game-master requests that the server place the character: at the ground under the screen point, or at the map's
// location of kind 1 of the index. Nothing without a player or a place.
// Also called GmMoveToScreenPoint.
void GmWalkRequestCursorPoint(Vec2 point);
// Also called GmMoveToLocation.
void GmWalkRequestMapPoint(unsigned index);
void GmWalkResetState();
// Ends the walk: the character stops where it stands.
void GmWalkStop();
void GmWalkUpdate(float seconds);

#ifdef VANDREL_TEST_HOOKS
// The state as the program loads it: nothing kept from an earlier test.
void GmWalkRestartForTest();
#endif
