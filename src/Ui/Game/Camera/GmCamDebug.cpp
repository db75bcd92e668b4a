// The developers' free-flying camera, steered with keys, which can print where it is into the chat log.
#include <cmath>

#include "AgentView/AgentView.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Comm/CommCli.h"
#include "Engine/Map/Map.h"
#include "Ui/Game/Camera/GmCamLocal.h"

namespace IGmCam {

namespace {

// Bits of s_cam.debugKeys, one per held key. The two masks group them because moving and turning
// gather speed separately.
enum : uint32_t {
    KEY_FORWARD = 0x1,
    KEY_BACK = 0x2,
    KEY_LEFT = 0x4,
    KEY_RIGHT = 0x8,
    KEY_UP = 0x10,
    KEY_DOWN = 0x20,
    KEY_PRINT = 0x40,
    KEY_TURN_LEFT = 0x80,
    KEY_TURN_RIGHT = 0x100,
    KEY_PITCH_UP = 0x200,
    KEY_PITCH_DOWN = 0x400,
    KEYS_MOVE = KEY_FORWARD | KEY_BACK | KEY_LEFT | KEY_RIGHT | KEY_UP | KEY_DOWN,
    KEYS_TURN = KEY_TURN_LEFT | KEY_TURN_RIGHT | KEY_PITCH_UP | KEY_PITCH_DOWN,
};

// Engine key codes: a bit and the opposite bit a press releases; the two speed keys have no bit.
constexpr unsigned KEY_SLOWER = 7;
constexpr unsigned KEY_FASTER = 8;
constexpr unsigned KEY_ALT = 0;
struct DebugKey {
    unsigned key;
    uint32_t bit, opposite;
};
// Key presses, releases and registration all work from this table. The speed keys have no bit but
// still need a row, or they would be neither registered nor marked handled.
constexpr DebugKey kKeys[] = {
    {0x57, KEY_FORWARD, KEY_BACK},
    {0x41, KEY_LEFT, KEY_RIGHT},
    {0x53, KEY_BACK, KEY_FORWARD},
    {0x44, KEY_RIGHT, KEY_LEFT},
    {0x51, KEY_TURN_LEFT, KEY_TURN_RIGHT},
    {0x45, KEY_TURN_RIGHT, KEY_TURN_LEFT},
    {0x32, KEY_PITCH_UP, KEY_PITCH_DOWN},
    {0x5a, KEY_PITCH_DOWN, KEY_PITCH_UP},
    {27, KEY_UP, KEY_DOWN},
    {26, KEY_DOWN, KEY_UP},
    {KEY_ALT, KEY_PRINT, 0},
    {KEY_SLOWER, 0, 0},
    {KEY_FASTER, 0, 0},
};
constexpr unsigned KEY_FLAGS = FRAME_KEY_ANY_MODIFIERS;
constexpr float SPEED_STEP = 0.75f;

constexpr float START_SPEED = 50;
constexpr float TOP_SPEED = 5000;
constexpr float SPEED_UP = 1750; // a second
constexpr float SLOW_DOWN = 3500;
// 0.05 degrees: the start speed of 50 turns 2.5 degrees a second, the top speed of 5000 turns 250.
constexpr float TURN_RADIANS = 0.0008726646774f; // per unit of turn speed and second
constexpr float CLIMB_FACTOR = 0.2f;
constexpr float DEGREES = 57.29577637f;
constexpr unsigned PRINT_CHARS = 256;
constexpr TextStringId TEXT_LITERAL = 8;
constexpr unsigned CHAT_CHANNEL_DEBUG = 10;
constexpr float ZOOM_MIN = 25;
constexpr float ZOOM_MAX = 900;
constexpr float STIFFNESS = 6;

const DebugKey* Find(unsigned key) {
    for (const DebugKey& entry : kKeys)
        if (entry.key == key) return &entry;
    return nullptr;
}

// Speeds grow while their keys are held and fall back to the start when none is.
float Accelerate(float speed, bool held, float seconds) {
    // The multiplier scales both limits and both rates, so the time to top speed stays the same:
    // (5000 - 50) / 1750, about 2.8 seconds, and half that to fall back.
    const float m = s_cam.debugSpeed;
    return held ? std::fmin(speed + SPEED_UP * m * seconds, TOP_SPEED * m)
                : std::fmax(speed - SLOW_DOWN * m * seconds, START_SPEED * m);
}

void Print(const Rig& rig) {
    const Vec3 p = rig.camera.current, t = rig.lookAt.current;
    const Vec3 v = {t.x - p.x, t.y - p.y, t.z - p.z};
    float distance = v.x * v.x + v.y * v.y + v.z * v.z;
    MathSqrt(&distance);
    // Subtracting pi gives the heading from the look-at point back to the camera, between -360 and
    // 0 degrees before the wrap. A view along +x gives -180 and prints 180.
    float heading = (std::atan2(v.y, v.x) - PI) * DEGREES;
    if (heading < 0) heading += 360;
    const float pitch = std::asin(v.z / distance) * DEGREES;
    char16_t text[PRINT_CHARS];
    StrPrintf(text, PRINT_CHARS,
              u"TargetPos: (%.0f, %.0f, %.0f)    CameraPos: (%.0f, %.0f, %.0f)    Angle: (%.0f, %.0f)    "
              u"ViewDistance: (%.0f)    Fov: (%.0f)",
              (double)t.x, (double)t.y, (double)t.z, (double)p.x, (double)p.y, (double)p.z, (double)heading,
              (double)pitch, (double)distance, (double)(rig.fov * DEGREES));
    CommCliShowCodedText(CHAT_CHANNEL_DEBUG, TextEncode(TEXT_LITERAL, 7u, text, 0u));
}

// Keys fly the look point, not the camera: Update moves m_position and hands it to the rig, which
// places the camera behind it at the goal heading, pitch and distance.
class Debug final : public GmCamController {
public:
    explicit Debug(Rig* rig) : m_position(rig->camera.current) {
        rig->flags |= RIG_KEEP_CHOICES;
        rig->goalHeightOffset = 0;
        rig->goalYaw = rig->persistentYaw;
        rig->goalDistance = rig->persistentDistance;
        rig->Unwrap();
        rig->flags |= RIG_NO_COLLISION | RIG_NO_TERRAIN;
        MapSetTerrainBudget(1);
    }
    // The rig outlives this controller and the destructor restores nothing, so this must run
    // before deletion or the next camera would pass through props and terrain.
    void OnDetach(Rig* rig) override {
        MapSetTerrainBudget(0);
        rig->flags &= ~(RIG_NO_COLLISION | RIG_NO_TERRAIN);
    }
    void Rotate(Rig* rig, uint32_t sources, const float delta[2]) override {
        rig->RotateInput(sources, delta);
        if (!(rig->flags & RIG_FREE_LOOK)) TurnCharacter(*rig);
    }
    void Zoom(Rig* rig, float steps) override {
        rig->ZoomSteps(steps);
        // Unlike Rotate, this turns the character even in free look.
        TurnCharacter(*rig);
    }
    bool Update(Rig* rig, float seconds, AgentId agent) override {
        // The agent's position is not used, but without an agent that has a view the camera
        // neither moves nor yields a view.
        if (!agent || !AvValidate(agent)) return false;
        const uint32_t keys = s_cam.debugKeys;
        const float turn = m_turnSpeed * TURN_RADIANS * seconds;
        if (keys & KEY_TURN_LEFT) rig->RotateYaw(turn, true);
        if (keys & KEY_TURN_RIGHT) rig->RotateYaw(-turn, true);
        if (keys & KEY_PITCH_UP) rig->RotatePitch(turn, true);
        if (keys & KEY_PITCH_DOWN) rig->RotatePitch(-turn, true);
        // Taken from the view as shown, not from the goals, so forward follows the smoothed view,
        // pitch included.
        Vec3 u = {rig->lookAt.current.x - rig->camera.current.x, rig->lookAt.current.y - rig->camera.current.y,
                  rig->lookAt.current.z - rig->camera.current.z};
        MathNormalize3(&u.x);
        const float step = m_moveSpeed * seconds;
        Vec3& p = m_position;
        if (keys & KEY_FORWARD) p = {p.x + u.x * step, p.y + u.y * step, p.z + u.z * step};
        if (keys & KEY_BACK) p = {p.x - u.x * step, p.y - u.y * step, p.z - u.z * step};
        // Sideways steps stay level and shrink as the view tilts: with u = (0.6, 0, 0.8) a step of
        // 10 moves 6.
        if (keys & KEY_LEFT) p = {p.x - u.y * step, p.y + u.x * step, p.z};
        if (keys & KEY_RIGHT) p = {p.x + u.y * step, p.y - u.x * step, p.z};
        // Up is negative z. A step of 10 climbs 2.
        if (keys & KEY_UP) p.z -= step * CLIMB_FACTOR;
        if (keys & KEY_DOWN) p.z += step * CLIMB_FACTOR;
        // Updated after the move, so a new speed counts from the next frame.
        m_moveSpeed = Accelerate(m_moveSpeed, keys & KEYS_MOVE, seconds);
        m_turnSpeed = Accelerate(m_turnSpeed, keys & KEYS_TURN, seconds);
        rig->SetZoomRange(ZOOM_MIN, ZOOM_MAX);
        // Prints once per press; letting the key go arms it again.
        if (!(keys & KEY_PRINT)) {
            m_printed = false;
        } else if (!m_printed) {
            Print(*rig);
            m_printed = true;
        }
        // Matters only while the rig has no heading yet.
        const float east[2] = {1, 0};
        rig->Solve(seconds, STIFFNESS, m_position, east, DEFAULT_FOV);
        return true;
    }

private:
    // Starts where the camera was when this controller was built.
    Vec3 m_position;
    float m_moveSpeed = START_SPEED;
    float m_turnSpeed = START_SPEED;
    bool m_printed = false;
};

} // namespace

GmCamController* GmCamDebugCreate(Rig* rig) {
    return new Debug(rig);
}

} // namespace IGmCam

using namespace IGmCam;

void GmCamDebugKeyDown(unsigned key, bool* handled) {
    // The two keys are inverse steps: 1 goes to 0.75 and back to 1.
    if (key == KEY_SLOWER) s_cam.debugSpeed *= SPEED_STEP;
    if (key == KEY_FASTER) s_cam.debugSpeed /= SPEED_STEP;
    const DebugKey* entry = Find(key);
    if (!entry) return;
    // The latest press wins: back pressed during forward leaves only back, and releasing back does
    // not resume forward.
    s_cam.debugKeys = (s_cam.debugKeys | entry->bit) & ~entry->opposite;
    // The print key takes effect but leaves handled as the caller set it.
    if (key != KEY_ALT) *handled = true;
}

void GmCamDebugKeyUp(unsigned key, bool* handled) {
    const DebugKey* entry = Find(key);
    if (!entry) return;
    s_cam.debugKeys &= ~entry->bit;
    if (key != KEY_ALT) *handled = true;
}

void GmCamDebugRegisterKeys(FrameId frame) {
    for (const DebugKey& entry : kKeys)
        FrameRegisterKey(frame, entry.key, KEY_FLAGS);
}
