// The camera's state, its rig and its controllers. Values not known yet are +infinity (UNSET): the first real
// value replaces them, and an unset smoothed point snaps to its first goal.
#pragma once
#include <cmath>
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Ui/Game/Camera/GmCam.h"

namespace IGmCam {

constexpr float UNSET = HUGE_VALF;
constexpr float PI = 3.14159274f;
constexpr float TWO_PI = 6.28318548f;
constexpr float DEFAULT_FOV = 1.30899704f;       // 75 degrees
constexpr float INPUT_RADIANS = 0.001396263367f; // per unit of drag or stick: 0.08 degrees
constexpr float PITCH_LIMIT = 0.942477882f;      // 54 degrees either way

// Rig flags.
enum : uint32_t {
    RIG_FREE_LOOK = 0x1,     // rotating the camera does not turn the character
    RIG_INVERT = 0x2,        // vertical input inverted
    RIG_NO_COLLISION = 0x4,  // no prop or terrain collision of the camera point
    RIG_CLEARANCE = 0x8,     // 100 units above the ground instead of terrain avoidance
    RIG_NO_TERRAIN = 0x10,   // neither terrain avoidance nor clearance
    RIG_KEEP_CHOICES = 0x20, // heading and distance changes are the player's, kept across controllers
};
// The rig's timers: seconds since the last input of each kind.
enum : unsigned {
    TIMER_KEY_TURN = 0,
    TIMER_INPUT = 1, // rotation, zoom and stick
    TIMER_MOVE_ORDER = 2,
    TIMER_SELECT = 3,
    TIMER_STICK_ZOOM = 4,
    TIMER_STEP_ZOOM = 5,
    TIMERS = 6,
};
enum : uint32_t {
    PITCH_CURVE = 0, // the goal pitch follows the goal distance
    PITCH_INPUT = 1, // input sets the goal pitch
};

// A smoothed point: where it is and where it goes.
struct Smoothed {
    Vec3 current, goal;
};

struct Rig {
    uint32_t pitchMode = PITCH_INPUT;
    float maxPitch = 0.5235988f;
    float minPitch = -0.3926991f;
    float curveFar = 900;
    float curveNear = 25;
    float yaw = UNSET;
    float pitch = 0;
    float distance = 400;
    float heightOffset = 0;
    uint32_t flags = 0;
    float persistentYaw = UNSET;
    float persistentDistance = 400;
    float stiffness = 6;
    float timers[TIMERS] = {UNSET, UNSET, UNSET, UNSET, 0, UNSET};
    float goalYaw = UNSET;
    float goalPitch = 0.224f;
    float goalDistance = 400;
    float zoomMax = 900;
    float zoomMin = 25;
    float goalHeightOffset = 0;
    Smoothed camera = {{UNSET, UNSET, UNSET}, {UNSET, UNSET, UNSET}};
    Smoothed opposite = {{UNSET, UNSET, UNSET}, {UNSET, UNSET, UNSET}}; // the other side of the look-at point
    Smoothed lookAt = {{UNSET, UNSET, UNSET}, {UNSET, UNSET, UNSET}};
    float fov = DEFAULT_FOV;
    float goalFov = DEFAULT_FOV;
    TArray<Vec3> profile; // the terrain under one side, reused every solve

    void Reset();
    void RotateYaw(float angle, bool immediate);
    void RotatePitch(float angle, bool immediate);
    void FaceDirection(const float direction[2]);
    void ZoomBy(float delta, bool immediate);
    void Unwrap();
    void SetZoomRange(float low, float high);
    // Input takes the pitch over from the pitch curve.
    void FreePitch();
    // The base Rotate and Zoom of every controller.
    void RotateInput(uint32_t sources, const float delta[2]);
    void ZoomSteps(float steps);
    float PitchCurve(float distance) const;
    // One frame: the look point, the direction the camera stands against when it has no heading yet.
    void Solve(float seconds, float stiffness, const Vec3& look, const float facing[2], float fov);

    // Terrain avoidance (GmCamTerrain.cpp): the pitch that keeps the line from the look-at point to the camera on
    // the side u above the ground.
    float TerrainPitch(const float u[2], float pitch, float distance, const Vec3& lookAt);
    float ProfileSlope(const float u[2], float slope, float distance, const Vec3& lookAt);
};

// The camera point lifted so that a ball of the radius around it rests on the terrain, when it would cut it.
Vec3 TerrainLift(const Vec3& point, float radius);
// The travel along the unit direction at which the moving ball first touches the triangle, when below length.
bool SweptBallHitsTriangle(const Vec3& centre, float radius, const Vec3& direction, float length, const Vec3& a,
                           const Vec3& b, const Vec3& c, float* travel);

float WrapAngle(float angle); // once into [-pi, pi]
float AngleApproach(float current, float goal, float stiffness, float seconds);
// Heading from one point to another on the ground; a not-a-number component counts as -infinity.
float HeadingBetween(const Vec3& from, const Vec3& to);
void PointSmooth(Smoothed* point, float seconds, float maxSpeed, float rate, const Vec3& goal, bool snap);
void OrbitSmooth(Smoothed* point, const Vec3& centre, float seconds, const Vec3& goal);
void FovSmooth(Rig* rig, float seconds, float goal);

// Controller kinds.
enum : unsigned {
    KIND_FOLLOW = 0,
    KIND_CINEMATIC = 1,
    KIND_DEATH = 2,
    KIND_DEBUG = 3,
    KIND_STICK = 4,
    KIND_WALK = 5,
    KIND_FACING = 6,
    KIND_OBSERVER = 7,
    KIND_DIRECTOR = 8,
    KIND_PAIR = 9,
};

// What drives the rig while its kind is chosen. The base input reaches the rig as it is.
class GmCamController {
public:
    virtual ~GmCamController() = default;
    // False: no new view this frame.
    virtual bool Update(Rig* rig, float seconds, AgentId agent) = 0;
    virtual void OnBuffAdded(uint32_t) {}
    // Just before the controller goes.
    virtual void OnDetach(Rig*) {}
    virtual void Pan(const float[2]) {}
    virtual void Rotate(Rig* rig, uint32_t sources, const float delta[2]) { rig->RotateInput(sources, delta); }
    virtual void Zoom(Rig* rig, float steps) { rig->ZoomSteps(steps); }
    virtual void OnBuffRemoved(uint32_t) {}
};

// Shared by the controllers that follow the player's character (GmCamFollow.cpp).
// The player's kept heading and distance become the goals, and later changes are kept again.
void TakePlayerChoices(Rig* rig);
// The goal heading lies within a degree of the controlled character's wanted direction.
bool Aligned(const Rig& rig);
// The turn keys began turning the character after the last camera input and move order.
bool KeyTurnLatest(const Rig& rig);
// The controlled character turns to the goal heading (its wanted direction).
void TurnCharacter(const Rig& rig);

// Also called GmCamFollowController.
GmCamController* GmCamFollowCreate(Rig* rig, AgentId target);
// Also called GmCamStickController.
GmCamController* GmCamStickCreate(Rig* rig);
// Also called GmCamWalkController.
GmCamController* GmCamWalkCreate(Rig* rig);
// Also called GmCamFacingController.
GmCamController* GmCamFacingCreate(Rig* rig);
// Also called GmCamCinematicController.
GmCamController* GmCamCinematicCreate();
// Also called GmCamDeathController.
GmCamController* GmCamDeathCreate(Rig* rig, AgentId agent);
// Also called GmCamDebugController.
GmCamController* GmCamDebugCreate(Rig* rig);
// The look point: the agent's, else the marker's ground (the marker must be known).
// Also called GmCamObserverController.
GmCamController* GmCamObserverCreate(Rig* rig, AgentId agent, uint32_t marker);
// Also called GmCamDirectorController.
GmCamController* GmCamDirectorCreate(Rig* rig, AgentId agent, uint32_t marker);
// Also called GmCamPairController.
GmCamController* GmCamPairCreate(Rig* rig);

// Skills the camera knows.
enum : uint32_t {
    SKILL_HIGH_VIEW = 2504,   // looks ahead from high above, the zoom held at 400 to 550
    SKILL_RAISED_VIEW = 3401, // looks from 80 above the character
    SKILL_NONE = 3434,        // the size of the skill table
};

struct Buff {
    uint32_t buffId;
    uint32_t skill;
    uint32_t value;
};

struct Shake {
    float time;      // left; a shake runs while it is not 0
    float jitter;    // amplitude of the jitter
    float period;    // seconds per key of the smooth shake; 0 without one
    float amplitude; // of the smooth shake's keys
    float phase;     // 0 to 1 between keys 1 and 2
    Vec3 keys[3];
};

// Bad values from the server and scripts, each logged once.
enum : uint32_t {
    LOGGED_CINEMATIC = 0x1,
    LOGGED_SHAKE = 0x2,
    LOGGED_SHAKE_SMOOTH = 0x4,
    LOGGED_MARKER = 0x8,
    LOGGED_FOV = 0x10,
};

struct State {
    AgentId followed = 0;
    Rig rig;
    GmCamController* controller = nullptr;
    float stick[2] = {};
    AgentId fadedAgent = 0;
    uint8_t fadedAlpha = 255;
    AgentId target = 0;
    Vec3 lastPosition = {1, 1, 1};
    Vec3 lastLookAt = {0, 0, 0};
    uint32_t marker = 0;
    bool lookBehind = false;
    Shake shake = {};
    unsigned kind = KIND_FOLLOW;
    TArray<Buff> buffs;
    bool firstPerson = false;
    float firstPersonLeave = 0; // wheel steps out since first person began, decaying
    uint32_t mode[GM_CAM_MODES] = {};

    // Settings and the debug keys: module values that no reset touches.
    float fov = DEFAULT_FOV;
    float rotateSpeed = 1;
    uint32_t debugKeys = 0;
    float debugSpeed = 1;
    uint32_t logged = 0;

    ~State() { delete controller; }
};
extern State s_cam;

bool HasBuff(uint32_t skill);
// True for the first bad value of the kind, which is logged; later ones are dropped quietly.
bool FirstBad(uint32_t kind);

#ifdef VANDREL_TEST_HOOKS
// The camera as the program starts it.
void GmCamRestartForTest();
#endif

} // namespace IGmCam
