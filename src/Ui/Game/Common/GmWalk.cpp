/*
 * Turns keys, mouse and stick into walk orders, facing changes and camera mode flags for the
 * player's character. The input functions mostly record state in s_walk, and GmWalkUpdate then
 * follows one path: held left button, turn-around, stick or keys. SendDirection and SendPoint
 * remember the last order and drop an identical one until GmWalkStop resets it. Orders from clicks
 * and actions first pass through ClickMoveUpdate, which raises FLAG_CLICK_MOVE so that held keys
 * stay silent until new input clears it. The update does nothing until GmWalkSetPlayer has stored
 * a nonzero player.
 */
#include "Ui/Game/Common/GmWalk.h"

#include <cmath>

#include "AgentView/AgentView.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Event/Event.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Ui/Game/Camera/GmCam.h"
#include "Ui/Ui.h"

namespace {

// Logical states, not physical keys. KEY_AUTORUN is a latch that outlasts its key press; the
// others are cleared on release.
enum Key {
    KEY_AUTORUN,
    KEY_FORWARD,
    KEY_BACKWARD,
    KEY_STRAFE_LEFT,
    KEY_STRAFE_RIGHT,
    KEY_TURN_LEFT,
    KEY_TURN_RIGHT,
    KEYS
};
// Double-tap windows, by timer parameter.
constexpr unsigned TAP_FORWARD = 1, TAP_BACKWARD = 2, TAP_SLOTS = 7;
constexpr float TAP_SECONDS = 0.2f;

enum : uint32_t {
    FLAG_DOUBLE_TAP = 0x1,
    FLAG_CLICK_MOVE = 0x2, // the last order came from a click or an action: held keys wait for new input
};

// Direction orders aim this far ahead and are renewed within 256 units of the target, so a
// straight walk renews after about 512 units.
constexpr float WALK_DISTANCE = 768;
constexpr float TURN_AROUND_STEP = 2;
constexpr unsigned HELD_FIRST_MS = 750, HELD_REPEAT_MS = 100;
constexpr unsigned STEER_REPEAT_MS = 100;
constexpr unsigned TURN_AROUND_CAMERA_MS = 500;
constexpr unsigned LOCATION_KIND = 1;
constexpr unsigned RESEND_LARGE_MS = 250, RESEND_ANY_MS = 500, CORRECT_MS = 50;
// Squared distance between two unit vectors, which is 2 - 2cos(angle): 0.268 is about 30 degrees
// and 0.0003 about 1 degree.
constexpr float RESEND_LARGE_SQ = 0.268f, RESEND_ANY_SQ = 0.0003f;
constexpr float RENEW_DISTANCE_SQ = 65536; // 256 units from the target
constexpr float TURN_RATE = 2.0943952f;    // 120 degrees a second
constexpr float QUARTER_TURN = 1.5707964f;
// Shorter vectors have no direction: a camera looking straight down, a pick at the player's own feet.
constexpr float MIN_LENGTH_SQ = 1e-8f;
constexpr float MOUSE_MOVE_SQ = 0.001f;

struct Order {
    float x, y;
    int32_t kind; // -1 a direction order, else the point's plane
    uint32_t w;
};
// Infinity equals no finite target, so the first order after a stop is never dropped as a repeat.
constexpr Order STOPPED = {HUGE_VALF, HUGE_VALF, 0, 0};

struct WalkState {
    Vec2 steer;
    Order last;
    float lastRotation;
    Vec2 mousePoint;
    uint32_t flags;
    bool turnAround;
    unsigned turnAroundMs; // 0: none
    bool keys[KEYS];
    bool taps[TAP_SLOTS];
    float turnSeconds; // of turning while moving; infinite after turning on the spot
    bool keyWalkHeld;  // camera mode 4
    bool analogSteer;  // camera mode 3
    unsigned lastSteerMs;
    unsigned lastSendMs;
    unsigned lastCorrectMs; // of the last client-only correction
    uint32_t buttons;
    bool heldWalk;    // camera mode 6
    unsigned pressMs; // 0: none
    uint32_t player;
    int lastForward, lastLateral;
    float lastTurn;
};
// The input functions and the update share this one state.
WalkState s_walk;

// A time that is never the "none" of 0.
unsigned StampMs() {
    unsigned now = TimeGetMs();
    return now ? now : 1;
}

// On false the output is left untouched, and callers rely on the value they put there before. The
// negated comparison also rejects NaN, which a plain "less than" would let through.
bool Normalize(Vec2 v, Vec2* out) {
    float lengthSq = v.x * v.x + v.y * v.y;
    if (!(lengthSq >= MIN_LENGTH_SQ) || !std::isfinite(lengthSq)) return false;
    float scale = 1 / std::sqrt(lengthSq);
    *out = {v.x * scale, v.y * scale};
    return true;
}

Vec2 CameraVector() {
    Vec3 view;
    GmCamGetViewVector(&view, false);
    return {view.x, view.y};
}

// The character looks where the camera looks; the facing is kept when the camera has no heading.
bool TakeCameraHeading(Vec2* facing) {
    Vec2 heading;
    if (!Normalize(CameraVector(), &heading)) return false;
    const float direction[2] = {heading.x, heading.y};
    CharCliSetDirection(direction);
    if (facing) *facing = heading;
    return true;
}

// A stick of (0, 1) is 90 degrees, less the quarter turn 0, so it walks along the camera's
// heading; (1, 0) gives 90 degrees to its right. A centred stick would still produce a heading, so
// callers test for zero first.
Vec2 SteerToWorld(Vec2 stick) {
    Vec2 camera = CameraVector();
    float angle = std::atan2(camera.y, camera.x) + std::atan2(stick.y, stick.x) - QUARTER_TURN;
    return {std::cos(angle), std::sin(angle)};
}

// Casts a ray from the screen point's near position through its far one. The hit and plane may be
// used only when this returns true.
bool PickGround(Vec2 point, Vec3* hit, unsigned* plane) {
    Vec3 nearPoint, farPoint;
    GrTransformUnproject(&nearPoint, point.x, point.y, false);
    GrTransformUnproject(&farPoint, point.x, point.y, true);
    float ray[3] = {farPoint.x - nearPoint.x, farPoint.y - nearPoint.y, farPoint.z - nearPoint.z};
    Vec3NormalizeFast(ray);
    return MapIntersectRay(nearPoint, {ray[0], ray[1], ray[2]}, hit, plane);
}

// The target is the position plus the unit direction times the distance: from (100, 0) along (2,
// 0) over 768 it is (868, 0). A zero direction or a non-finite target sends nothing.
void SendDirection(Vec2 position, Vec2 direction, float distance, int forward, int lateral, bool send) {
    Vec2 unit;
    if (!Normalize(direction, &unit)) return;
    const float target[2] = {position.x + unit.x * distance, position.y + unit.y * distance};
    if (!std::isfinite(target[0]) || !std::isfinite(target[1])) return;
    if (target[0] == s_walk.last.x && target[1] == s_walk.last.y && s_walk.last.kind == -1) return;
    // With send false the last order stays as it was, so later comparisons still measure against
    // the order really sent.
    if (send) s_walk.last = {target[0], target[1], -1, 0};
    const float unitWords[2] = {unit.x, unit.y};
    CharCliWalkDirection(unitWords, distance, (float)forward, (float)lateral, send);
}

void SendPoint(const GmWalkPoint& point) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return;
    // The plane is part of the comparison, so a direction order (kind -1) to the same spot does
    // not suppress a point on plane 0.
    if (point.x == s_walk.last.x && point.y == s_walk.last.y && (int32_t)point.plane == s_walk.last.kind) return;
    s_walk.last = {point.x, point.y, (int32_t)point.plane, point.w};
    const float words[2] = {point.x, point.y};
    CharCliWalkToPoint(words);
}

void SetRotation(float rate) {
    // Callers may pass the rate on every update; only a change reaches the character client.
    if (rate == s_walk.lastRotation) return;
    s_walk.lastRotation = rate;
    CharCliSetRotation(rate);
}

// A held left button's walk ends: the character stops looking where the camera looks.
void EndHeldWalk() {
    s_walk.heldWalk = false;
    TakeCameraHeading(nullptr);
    GmCamSetModeFlag(GM_CAM_MODE_POINTER_WALK, 0);
    GmWalkStop();
}

// An action can be bound to several physical keys, and one of them being down is enough.
bool IsKeyHeld(unsigned keyAction) {
    unsigned index = 0, osKey = 0;
    while (FrameEnumRemappedKeys(keyAction, &index, &osKey))
        if (EventIsKeyDown(osKey)) return true;
    return false;
}

// Also called GmWalkKeyHandler.
void KeyHandler(const EventHdr*, const void* data) {
    unsigned slot = ((const EventTimerMsg*)data)->param;
    ASSERT_TEXT(slot < TAP_SLOTS, "evt.code < KEYSTATES");
    // The window has run out without a second press, so the next press counts as a first tap
    // again.
    if (s_walk.flags & FLAG_DOUBLE_TAP) s_walk.taps[slot] = false;
}

// Opposite keys exclude each other and the later press wins. GmWalkKeyUp gives the earlier one
// back if it is still held.
void Press(Key on, Key off) {
    s_walk.keys[on] = true;
    s_walk.keys[off] = false;
}

// Walking forward or backward ends autorun; strafing and turning use Press directly and keep it.
void PressWalk(Key on, Key off) {
    Press(on, off);
    s_walk.keys[KEY_AUTORUN] = false;
}

void HeldLeftButton(unsigned now, Vec2 position, bool clickMove) {
    unsigned held = now - s_walk.pressMs;
    // The first order waits 750 ms. After that pressMs is restarted each time, so orders follow
    // every 100 ms. The unsigned difference stays right when the millisecond clock wraps.
    if (held < HELD_FIRST_MS && !(s_walk.heldWalk && held >= HELD_REPEAT_MS)) return;
    Vec3 hit;
    unsigned plane;
    // A missed pick sends no order, yet the held walk still begins below and tries again after 100
    // ms.
    if (!clickMove && PickGround(s_walk.mousePoint, &hit, &plane))
        SendDirection(position, {hit.x - position.x, hit.y - position.y}, WALK_DISTANCE, 1, 0, true);
    if (!s_walk.heldWalk) GmCamSetModeFlag(GM_CAM_MODE_POINTER_WALK, 1);
    s_walk.heldWalk = true;
    s_walk.pressMs = StampMs();
}

void TurnAround(Vec2 position) {
    // Cleared before the camera test, so a request made while the camera has no heading is used up
    // rather than repeated.
    s_walk.turnAround = false;
    Vec2 camera;
    if (!Normalize(CameraVector(), &camera)) return;
    const Vec2 facing = {-camera.x, -camera.y};
    SetRotation(0);
    // A step of 2 units against the camera's heading is enough to turn the character without
    // walking it away.
    SendDirection(position, facing, TURN_AROUND_STEP, 1, 0, true);
    const float words[2] = {facing.x, facing.y};
    CharCliSetDirection(words);
}

void Stick(unsigned now, Vec2 position, bool clickMove) {
    // The first push goes out at once because lastSteerMs is 0; while the stick stays out, orders
    // follow at least 100 ms apart.
    bool due = !s_walk.lastSteerMs || now - s_walk.lastSteerMs >= STEER_REPEAT_MS;
    bool zero = s_walk.steer.x == 0 && s_walk.steer.y == 0;
    if (!clickMove && due && !zero) {
        SendDirection(position, SteerToWorld(s_walk.steer), WALK_DISTANCE, 1, 0, true);
        s_walk.lastSteerMs = StampMs();
    }
    if (!s_walk.analogSteer) {
        GmCamSetModeFlag(GM_CAM_MODE_MOVE_STICK, 1);
        // Keeps GmWalkUpdate on this path for the update after the stick is centred, which then
        // stops the walk and clears the camera flag.
        s_walk.analogSteer = true;
    } else if (zero) {
        TakeCameraHeading(nullptr);
        GmCamSetModeFlag(GM_CAM_MODE_MOVE_STICK, 0);
        GmWalkStop();
        s_walk.analogSteer = false;
        s_walk.lastSteerMs = 0;
    }
}

// Eases a turn in while walking: of 120 degrees a second it gives 51, then 67.8, then about 90
// and, from one second on, the full rate. An infinite time also gives the full rate.
float TurnScale(float seconds) {
    if (seconds < 0.5f) return 0.425f;
    if (seconds < 0.75f) return 0.565f;
    if (seconds < 1.0f) return 0.752f;
    return 1;
}

// The key path; false when the keys are idle and were idle before (the update then ends before the camera step).
bool Keys(unsigned now, float seconds, AgentId agent, Vec2 position, Vec2 facing, bool clickMove, bool* changed) {
    const bool* k = s_walk.keys;
    // With the right button held outside free look, the turn keys strafe instead of turning.
    const bool mouseLook = (s_walk.buttons & GM_WALK_BUTTON_RIGHT) && !GmCamIsFreeLook();
    const uint32_t bothButtons = GM_WALK_BUTTON_LEFT | GM_WALK_BUTTON_RIGHT;
    // Autorun, the forward key and both mouse buttons together count as one, so two of them are no
    // faster. Backward with both buttons held gives 1 - 1 = 0.
    const int forward =
        (k[KEY_AUTORUN] || k[KEY_FORWARD] || (s_walk.buttons & bothButtons) == bothButtons ? 1 : 0) - k[KEY_BACKWARD];
    int lateral = k[KEY_STRAFE_RIGHT] - k[KEY_STRAFE_LEFT];
    if (mouseLook) lateral += k[KEY_TURN_RIGHT] - k[KEY_TURN_LEFT];
    float turn = 0;
    if (!mouseLook) {
        float keyTurn = (float)(k[KEY_TURN_LEFT] - k[KEY_TURN_RIGHT]);
        if (forward || lateral) {
            turn = keyTurn;
        } else if (keyTurn != 0) {
            float velocity[3];
            AvGetVelocity(velocity, agent);
            // Turning on the spot waits until the character has come to rest and is not disabled;
            // while walking keys are held, this test does not apply.
            bool still = velocity[0] == 0 && velocity[1] == 0 && velocity[2] == 0;
            if (still && !CharCliControlledIsDisabled()) turn = keyTurn;
        }
    }
    // A key just released still differs from the last update's values, so that update goes on and
    // sends the stop.
    if (!forward && !lateral && turn == 0 && !s_walk.lastForward && !s_walk.lastLateral && s_walk.lastTurn == 0)
        return false;
    if (turn != 0 && s_walk.lastTurn == 0) GmCamRestartTurnTimer();
    *changed = forward || lateral || turn != 0;
    // keyWalkHeld is raised by CameraStep at the end of the update, so the camera's heading is
    // normally taken as a walk begins and not again while it lasts.
    if (!clickMove && (forward || lateral) && !s_walk.keyWalkHeld && !GmCamIsFreeLook()) TakeCameraHeading(&facing);

    if (turn == 0) {
        s_walk.turnSeconds = 0;
    } else if (!forward && !lateral) {
        // Makes TurnScale return the full rate if the player starts walking in the middle of this
        // turn.
        s_walk.turnSeconds = HUGE_VALF;
    } else {
        turn *= TurnScale(s_walk.turnSeconds);
        s_walk.turnSeconds += seconds;
    }
    if (!clickMove && turn != 0 && std::isfinite(facing.x) && std::isfinite(facing.y)) {
        // Positive turns go left: a turn of 1 over 0.05 seconds adds 6 degrees.
        float angle = std::atan2(facing.y, facing.x) + turn * seconds * TURN_RATE;
        facing = {std::cos(angle), std::sin(angle)};
        const float words[2] = {facing.x, facing.y};
        CharCliSetDirection(words);
    }

    const Vec2 ahead = {facing.x * forward, facing.y * forward};
    // The facing turned a quarter to the right: facing (1, 0) with lateral 1 gives (0, -1).
    const Vec2 side = {facing.y * lateral, -facing.x * lateral};
    Vec2 direction = !forward ? side : !lateral ? ahead : Vec2{};
    // Forward diagonals weigh ahead twice, about 27 degrees off the facing: (1, 0) with lateral 1
    // gives (0.89, -0.45). Backward diagonals below weigh both equally, which gives 45 degrees.
    if (forward > 0 && lateral) Normalize({2 * ahead.x + side.x, 2 * ahead.y + side.y}, &direction);
    if (forward < 0 && lateral) Normalize({ahead.x + side.x, ahead.y + side.y}, &direction);

    if (!clickMove) {
        // Compared before SetRotation overwrites lastRotation; the resend test below needs the
        // answer as well.
        const bool rotate = turn != s_walk.lastRotation;
        bool sent = false;
        auto send = [&] {
            if (forward || lateral)
                SendDirection(position, direction, WALK_DISTANCE, forward, lateral, true);
            else
                GmWalkStop();
            sent = true;
        };
        if (rotate) {
            SetRotation(turn);
            sent = true;
        }
        // A changed direction or a finished turn is sent without waiting for the timers, and with
        // no direction left it becomes a stop.
        if (forward != s_walk.lastForward || lateral != s_walk.lastLateral || (s_walk.lastTurn != 0 && turn == 0)) {
            send();
        } else if (forward || lateral) {
            const Vec2 toTarget = {s_walk.last.x - position.x, s_walk.last.y - position.y};
            Vec2 unit = {};
            // After a stop the last target is infinite, so Normalize fails and unit stays zero.
            // The difference is then large enough to pass either resend threshold.
            Normalize(toTarget, &unit);
            const float dx = direction.x - unit.x, dy = direction.y - unit.y, apart = dx * dx + dy * dy;
            const unsigned since = now - s_walk.lastSendMs;
            // Resends while the rotation changes, near the end of the 768 unit order, after 250 ms
            // when about 30 degrees off, or after 500 ms when about 1 degree off.
            if (rotate || toTarget.x * toTarget.x + toTarget.y * toTarget.y < RENEW_DISTANCE_SQ ||
                (since >= RESEND_ANY_MS ? apart >= RESEND_ANY_SQ
                                        : since >= RESEND_LARGE_MS && apart >= RESEND_LARGE_SQ))
                send();
            else if (since >= CORRECT_MS && now - s_walk.lastCorrectMs >= CORRECT_MS && apart >= RESEND_ANY_SQ) {
                // Corrections are rate-limited too: the last send's time stays until the next send.
                SendDirection(position, direction, WALK_DISTANCE, forward, lateral, false);
                s_walk.lastCorrectMs = now;
            }
        }
        if (sent) s_walk.lastSendMs = now;
    }
    // Stored during a click move too, although nothing is sent then.
    s_walk.lastForward = forward;
    s_walk.lastLateral = lateral;
    s_walk.lastTurn = turn;
    return true;
}

// "changed" is true when the keys move or turn the character; the other paths pass false. The
// camera is told only when the wish flips.
void CameraStep(unsigned now, bool changed) {
    bool wish = changed;
    if (s_walk.turnAroundMs) {
        if (now - s_walk.turnAroundMs < TURN_AROUND_CAMERA_MS)
            wish = true;
        else
            s_walk.turnAroundMs = 0;
    }
    if (wish == s_walk.keyWalkHeld) return;
    GmCamSetModeFlag(GM_CAM_MODE_KEY_WALK, wish ? 1 : 0);
    s_walk.keyWalkHeld = wish;
}

// The flag goes up before the update, so the button, stick and key paths send no new direction in
// it. Zero seconds keep the facing from turning.
void ClickMoveUpdate() {
    s_walk.flags |= FLAG_CLICK_MOVE;
    s_walk.keys[KEY_AUTORUN] = false;
    GmWalkUpdate(0);
}

} // namespace

void GmWalkSetPlayer(uint32_t playerId) {
    // The reset releases camera modes still held for the earlier player. It leaves the flags
    // alone, so the double-tap setting survives a change of player.
    GmWalkResetState();
    s_walk.player = playerId;
}

void GmWalkShutdown() {
    GmWalkResetState();
    s_walk.flags = 0;
    s_walk.player = 0;
}

void GmWalkEnableDoubleTap(bool enable) {
    if (enable) {
        s_walk.flags |= FLAG_DOUBLE_TAP;
        return;
    }
    s_walk.flags &= ~FLAG_DOUBLE_TAP;
    // KeyHandler leaves taps alone while the feature is off, so one left set here would count as a
    // first tap after enabling it again.
    for (bool& tap : s_walk.taps)
        tap = false;
}

void GmWalkRegisterKeys(FrameId frame) {
    static const unsigned KEYS_REGISTERED[] = {
        GM_WALK_KEY_STRAFE_LEFT, GM_WALK_KEY_STRAFE_RIGHT, GM_WALK_KEY_TURN_LEFT, GM_WALK_KEY_TURN_RIGHT,
        GM_WALK_KEY_BACKWARD,    GM_WALK_KEY_TURN_AROUND,  GM_WALK_KEY_FORWARD,   GM_WALK_KEY_AUTORUN};
    for (unsigned key : KEYS_REGISTERED)
        FrameRegisterKey(frame, key, 4);
}

void GmWalkKeyDown(unsigned keyAction, bool* handled) {
    *handled = false;
    if (!s_walk.player) return;
    const bool doubleTap = s_walk.flags & FLAG_DOUBLE_TAP;
    bool* keys = s_walk.keys;
    switch (keyAction) {
    case GM_WALK_KEY_FORWARD:
        // A second press within 0.2 seconds latches autorun. The timer is destroyed so that it
        // cannot cut short a later window, and KEY_FORWARD is cleared so that autorun alone drives
        // the walk.
        if (doubleTap && s_walk.taps[TAP_FORWARD]) {
            EventTimerDestroy(KeyHandler, TAP_FORWARD);
            keys[KEY_AUTORUN] = true;
            keys[KEY_FORWARD] = keys[KEY_BACKWARD] = false;
            s_walk.taps[TAP_FORWARD] = false;
            break;
        }
        if (doubleTap) {
            EventTimerCreate(TAP_SECONDS, KeyHandler, TAP_FORWARD);
            s_walk.taps[TAP_FORWARD] = true;
        }
        PressWalk(KEY_FORWARD, KEY_BACKWARD);
        break;
    case GM_WALK_KEY_BACKWARD:
        if (doubleTap && s_walk.taps[TAP_BACKWARD]) {
            // Clears the tap and its timer itself, so nothing is left to undo here.
            GmWalkStart();
            break;
        }
        if (doubleTap) {
            s_walk.taps[TAP_BACKWARD] = true;
            EventTimerCreate(TAP_SECONDS, KeyHandler, TAP_BACKWARD);
        }
        PressWalk(KEY_BACKWARD, KEY_FORWARD);
        break;
    case GM_WALK_KEY_STRAFE_LEFT: Press(KEY_STRAFE_LEFT, KEY_STRAFE_RIGHT); break;
    case GM_WALK_KEY_STRAFE_RIGHT: Press(KEY_STRAFE_RIGHT, KEY_STRAFE_LEFT); break;
    case GM_WALK_KEY_TURN_LEFT: Press(KEY_TURN_LEFT, KEY_TURN_RIGHT); break;
    case GM_WALK_KEY_TURN_RIGHT: Press(KEY_TURN_RIGHT, KEY_TURN_LEFT); break;
    case GM_WALK_KEY_TURN_AROUND: GmWalkStart(); break;
    case GM_WALK_KEY_AUTORUN:
        // Without this, switching autorun off would leave the character walking on a held forward
        // state.
        keys[KEY_FORWARD] = keys[KEY_BACKWARD] = false;
        keys[KEY_AUTORUN] = !keys[KEY_AUTORUN];
        break;
    default: return;
    }
    *handled = true;
    // Reached only for a recognised key: this is the new input that lets held keys send orders
    // again.
    s_walk.flags &= ~FLAG_CLICK_MOVE;
}

void GmWalkKeyUp(unsigned keyAction, bool* handled) {
    *handled = false;
    if (!s_walk.player) return;
    // Releasing one of a pair gives the other back while it is still held.
    static const struct {
        unsigned action, other;
        Key key, otherKey;
    } PAIRS[] = {
        {GM_WALK_KEY_FORWARD, GM_WALK_KEY_BACKWARD, KEY_FORWARD, KEY_BACKWARD},
        {GM_WALK_KEY_BACKWARD, GM_WALK_KEY_FORWARD, KEY_BACKWARD, KEY_FORWARD},
        {GM_WALK_KEY_STRAFE_LEFT, GM_WALK_KEY_STRAFE_RIGHT, KEY_STRAFE_LEFT, KEY_STRAFE_RIGHT},
        {GM_WALK_KEY_STRAFE_RIGHT, GM_WALK_KEY_STRAFE_LEFT, KEY_STRAFE_RIGHT, KEY_STRAFE_LEFT},
        {GM_WALK_KEY_TURN_LEFT, GM_WALK_KEY_TURN_RIGHT, KEY_TURN_LEFT, KEY_TURN_RIGHT},
        {GM_WALK_KEY_TURN_RIGHT, GM_WALK_KEY_TURN_LEFT, KEY_TURN_RIGHT, KEY_TURN_LEFT},
    };
    // Autorun and turn-around are in no pair, so their release changes nothing and is reported as
    // not handled.
    for (const auto& pair : PAIRS) {
        if (pair.action != keyAction) continue;
        s_walk.keys[pair.key] = false;
        s_walk.keys[pair.otherKey] = IsKeyHeld(pair.other);
        *handled = true;
        return;
    }
}

// Despite its name this requests a turn-around, which a later update carries out. The pending
// backward tap is used up even when a held mouse button refuses the request.
void GmWalkStart() {
    EventTimerDestroy(KeyHandler, TAP_BACKWARD);
    s_walk.taps[TAP_BACKWARD] = false;
    if (s_walk.buttons & (GM_WALK_BUTTON_LEFT | GM_WALK_BUTTON_MIDDLE | GM_WALK_BUTTON_RIGHT)) return;
    s_walk.turnAround = true;
    s_walk.turnAroundMs = StampMs();
}

void GmWalkSetSteer(Vec2 stick) {
    if (!s_walk.player) return;
    s_walk.flags &= ~FLAG_CLICK_MOVE;
    s_walk.steer = stick;
    // Only pulling the stick back far enough, where y is strongly negative, cancels autorun.
    if (-stick.y > UiGetGamepadSettings()->autorunCancelCos) s_walk.keys[KEY_AUTORUN] = false;
    const float words[2] = {stick.x, stick.y};
    if (s_walk.analogSteer) GmCamPan(words);
    // A centred stick needs an explicit zero, because SteerToWorld would turn it into a real
    // heading.
    Vec2 aim = stick.x == 0 && stick.y == 0 ? Vec2{} : SteerToWorld(stick);
    const float aimWords[2] = {aim.x, aim.y};
    AvSetAimDirection(aimWords);
}

void GmWalkClickGround(Vec2 point) {
    if (!s_walk.player) return;
    // Runs before the button is recorded, so it still sees the earlier button state. The flag is
    // dropped right after, so that holding the button can go on to steer the walk.
    ClickMoveUpdate();
    s_walk.flags &= ~FLAG_CLICK_MOVE;
    s_walk.buttons |= GM_WALK_BUTTON_LEFT;
    s_walk.mousePoint = point;
    s_walk.pressMs = StampMs();
    s_walk.turnAround = false;
    s_walk.turnAroundMs = 0;
    Vec3 hit;
    unsigned plane;
    // A missed pick sends nothing, but the press is already recorded, so holding the button can
    // still start a walk.
    if (!PickGround(point, &hit, &plane)) return;
    AvShowTargetCursor(hit.x, hit.y, plane);
    SendPoint({hit.x, hit.y, plane, 0});
}

void GmWalkLeftButtonDown() {
    if (!s_walk.player) return;
    s_walk.flags &= ~FLAG_CLICK_MOVE;
    s_walk.buttons |= GM_WALK_BUTTON_LEFT;
    s_walk.mousePoint = {};
    // No hold time starts with this press; the first pointer movement in GmWalkMouseMove starts
    // it.
    s_walk.pressMs = 0;
    s_walk.turnAround = false;
    s_walk.turnAroundMs = 0;
    s_walk.keys[KEY_AUTORUN] = false;
}

void GmWalkLeftButtonUp() {
    if (!s_walk.player) return;
    s_walk.buttons &= ~GM_WALK_BUTTON_LEFT;
    s_walk.mousePoint = {};
    s_walk.pressMs = 0;
    // During a click move the held walk is not ended here, since GmWalkStop would forget the order
    // just sent.
    if (!(s_walk.flags & FLAG_CLICK_MOVE) && s_walk.heldWalk) EndHeldWalk();
}

void GmWalkMouseMove(Vec2 point) {
    if (!s_walk.player) return;
    const float dx = point.x - s_walk.mousePoint.x, dy = point.y - s_walk.mousePoint.y;
    // Ignores jitter below about 0.03 in the point's own units, so a still pointer neither cancels
    // autorun nor starts a held walk.
    if (dx * dx + dy * dy < MOUSE_MOVE_SQ) return;
    s_walk.mousePoint = point;
    if (!(s_walk.buttons & GM_WALK_BUTTON_LEFT)) return;
    if (!s_walk.pressMs) s_walk.pressMs = StampMs();
    s_walk.flags &= ~FLAG_CLICK_MOVE;
    s_walk.keys[KEY_AUTORUN] = false;
}

void GmWalkMouseButtons(uint32_t buttons, bool force) {
    if (!s_walk.player) return;
    const uint32_t others = GM_WALK_BUTTON_MIDDLE | GM_WALK_BUTTON_RIGHT;
    // The left bit belongs to the left button functions, so whatever the caller passes for it is
    // ignored.
    s_walk.buttons = (s_walk.buttons & GM_WALK_BUTTON_LEFT) | (buttons & others);
    if (force)
        s_walk.flags &= ~FLAG_CLICK_MOVE;
    else if (s_walk.flags & FLAG_CLICK_MOVE)
        return;
    // A held walk needs the left button alone, so pressing another one ends it.
    if ((s_walk.buttons & others) && s_walk.heldWalk) EndHeldWalk();
}

void GmWalkYield() {
    if (s_walk.player) ClickMoveUpdate();
}

void GmWalkCancelAutorun() {
    s_walk.keys[KEY_AUTORUN] = false;
}

void GmWalkToPoint(const GmWalkPoint& point) {
    if (!s_walk.player) return;
    // Comes before the order so that nothing it sends can replace the point. The flag stays up
    // afterwards, unlike in GmWalkClickGround.
    ClickMoveUpdate();
    SendPoint(point);
}

// Only asks about the point: no walk order is sent and the last order stays as it was.
void GmWalkRequestCursorPoint(Vec2 point) {
    Vec3 hit;
    unsigned plane = 0;
    if (!s_walk.player || !PickGround(point, &hit, &plane)) return;
    const float at[2] = {hit.x, hit.y};
    CharCliSendPointRequest(at);
}

void GmWalkRequestMapPoint(unsigned index) {
    // Without a player or a map the lookup is skipped and nothing is sent.
    const MapLocation* location = s_walk.player && MapIsCreated() ? MapGetLocation(LOCATION_KIND, index) : nullptr;
    if (!location) return;
    const float at[2] = {(float)location->x, (float)location->y};
    CharCliSendPointRequest(at);
}

// Clears camera modes only where this state says they were raised. lastForward, lastLateral and
// lastTurn are kept, so if the keys were moving the character, a later key update sees the change
// and sends the stop.
void GmWalkResetState() {
    for (bool& key : s_walk.keys)
        key = false;
    for (bool& tap : s_walk.taps)
        tap = false;
    s_walk.turnAround = false;
    s_walk.turnAroundMs = 0;
    if (s_walk.keyWalkHeld) GmCamSetModeFlag(GM_CAM_MODE_KEY_WALK, 0);
    s_walk.keyWalkHeld = false;
    s_walk.steer = {};
    s_walk.mousePoint = {};
    s_walk.buttons = 0;
    s_walk.pressMs = 0;
    if (s_walk.heldWalk) GmCamSetModeFlag(GM_CAM_MODE_POINTER_WALK, 0);
    s_walk.heldWalk = false;
    s_walk.lastSteerMs = 0;
    if (s_walk.analogSteer) GmCamSetModeFlag(GM_CAM_MODE_MOVE_STICK, 0);
    s_walk.analogSteer = false;
}

void GmWalkStop() {
    // Forgetting the last order lets the same target be sent again.
    s_walk.last = STOPPED;
    CharCliReportPosition();
}

void GmWalkUpdate(float seconds) {
    unsigned now = TimeGetMs();
    if (!s_walk.player) return;
    AgentId agent = CharCliPlayerGetAgent(s_walk.player);
    if (!agent || !AvValidate(agent)) return;
    AgentPoint at;
    AgentGetPosition(&at, agent);
    const Vec2 position = {at.position.x, at.position.y};
    float facing[2];
    CharCliControlledGetDirection(facing);
    const bool clickMove = s_walk.flags & FLAG_CLICK_MOVE;
    bool changed = false;
    // Exact equality: the middle or right button held as well rules this path out, and both left
    // and right together walk forward in Keys.
    if (s_walk.buttons == GM_WALK_BUTTON_LEFT && s_walk.pressMs)
        HeldLeftButton(now, position, clickMove);
    else if (s_walk.turnAround)
        TurnAround(position);
    else if (s_walk.analogSteer || s_walk.steer.x != 0 || s_walk.steer.y != 0)
        Stick(now, position, clickMove);
    else if (!Keys(now, seconds, agent, position, {facing[0], facing[1]}, clickMove, &changed))
        return;
    CameraStep(now, changed);
}

#ifdef VANDREL_TEST_HOOKS
void GmWalkRestartForTest() {
    // Puts back the zeroed start state without clearing camera modes, unlike GmWalkResetState.
    s_walk = {};
}
#endif
