// The pregame's scene: the scene models under their lights and haze, the spot where the characters stand, the
// camera orbiting it (springs gliding between the screens' presets, the right button dragging, the wheel
// zooming), the wind, the music and the frame's drawing.
#include "Ui/UiPregame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Composite/Composite.h"
#include "Download/Download.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/ModelMaterial.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Sound/Snd.h"
#include "Param/Param.h"
#include "Ui/Ui.h"
#include "Ui/UiPregameLocal.h"

using namespace IUiPregame;

// Set by Create and deleted by Destroy. S() dereferences it without a check, so the functions that
// use it may run only between those two.
CPregameScene* IUiPregame::s_scene;

namespace {

constexpr uint32_t FILE_MAIN = 301007, FILE_ATTACHMENT = 301072, FILE_STANDARD = 300852, FILE_HIGH = 300851;
constexpr uint32_t FILE_REFLECTION = 229360, FILE_MARKER = 164377, FILE_SKY = 301069, FILE_A = 301016, FILE_B = 301026;
// Listed in the order of the MODEL_ indices, because Create loads entry i into models[i] and later
// code picks models by those indices.
const uint32_t s_modelFiles[MODELS] = {FILE_MAIN,   FILE_ATTACHMENT, FILE_STANDARD, FILE_HIGH, FILE_REFLECTION,
                                       FILE_MARKER, FILE_SKY,        FILE_A,        FILE_B};
constexpr uint32_t MODEL_FLAGS = 0x22, SKY_FLAGS = 0xA2;
constexpr uint32_t POINT_SPOT = 36543, POINT_ATTACHMENT = 39456;
constexpr uint32_t FILE_MUSIC = 134812, FILE_AMBIENCE = 96693;
constexpr uint32_t PLAY_AMBIENCE = 0x41, PLAY_MUSIC = 0x43;
constexpr unsigned SOUND_FADE_MS = 500;
constexpr unsigned TIMER_DEFERRED = 1, TIMER_MUSIC = 2;
constexpr float MUSIC_RETRY = 1.0f;
constexpr unsigned REFLECTION_SURFACE = 6, REFLECTION_SLOT = 5;
constexpr uint32_t CLEAR_COLOR = 0xFF111523;
constexpr float HAZE_NEAR = 1190, HAZE_FAR = 13503, HAZE_FADE_FIRST = 4999, HAZE_FADE_SECOND = 5000;
constexpr float FAR_PLANE = 48000;
constexpr float FADE_TARGET = 0.5f;
constexpr unsigned MOUSE_FLAGS = FRAME_MOUSE_RIGHT | FRAME_MOUSE_MIDDLE | FRAME_MOUSE_WHEEL;
constexpr unsigned BUTTON_MIDDLE = 1, BUTTON_RIGHT = 2;
constexpr unsigned HELD_MIDDLE = 1u << BUTTON_MIDDLE, HELD_RIGHT = 1u << BUTTON_RIGHT;
// This is 0.08 degrees, so 100 units of motion turn the camera by 8 degrees.
constexpr float DRAG_ANGLE = 0.0013962634f; // radians per unit of motion
// About 14 degrees below the look-at point to 54 degrees above it; a positive pitch raises the
// eye.
constexpr float PITCH_MIN = -0.24504423f, PITCH_MAX = 0.9424779f;
constexpr float DISTANCE_MIN = 85, DISTANCE_MAX = 250;
// One wheel step of 120 moves the eye by 13.75, so the whole range from 85 to 250 takes 12 steps.
constexpr float DRAG_ZOOM = -750, WHEEL_STEP = 120, WHEEL_ZOOM = 13.75f;
constexpr float TURN_RATE = 0.01f; // radians per second while the login shows
constexpr float PI = 3.14159265f;
constexpr float FRAMED_DEFAULT = 70; // a figure that does not know its heights
constexpr float HEIGHT_SLACK = 1;
constexpr unsigned DEVICE_HIGH_QUALITY = 1;
constexpr unsigned GROWTH = 64;
// Up is negative z, so a greater height means a smaller z throughout this scene code. Heights are
// therefore subtracted from the spot's z.
const Vec3 UP = {0, 0, -1};

// What the user may move, indexed by camera mode: nothing in mode 0, the yaw in mode 1, and pitch,
// yaw and zoom in modes 2 and 3.
const unsigned s_modeControls[4] = {0, CAMERA_YAW, CAMERA_PITCH | CAMERA_YAW | CAMERA_ZOOM,
                                    CAMERA_PITCH | CAMERA_YAW | CAMERA_ZOOM};
// 75 and 50 degrees, in radians.
constexpr float FOV_WIDE = 1.3089970f, FOV_NARROW = 0.8726647f;
constexpr float PITCH_PRESET = 0.0190058f;
constexpr float DISTANCE_LOGIN = 100, DISTANCE_CLOSE = 85;
const float DISTANCE_BODY = std::nextafter(120.0f, 200.0f);
constexpr float LOOK_LOGIN[2] = {-50, 75}, LOOK_FRAMED[2] = {0, 35};

const uint8_t SUN_COLOR[3] = {70, 73, 80}, SUN_DUAL[3] = {99, 77, 52};
constexpr float SUN_INTENSITY = 0.8f, SUN_DUAL_INTENSITY = 0.35f;
constexpr float SUN_HEADING = 1, SUN_ELEVATION = 0.2783089876f;
const uint8_t ZONE_COLOR[3] = {87, 146, 183}, ZONE_DUAL[3] = {139, 85, 43};
constexpr float ZONE_INTENSITY = 0.553554f, ZONE_DUAL_INTENSITY = 0.503504f, ZONE_SUN_INTENSITY = 0.6182184f;
const Vec3 ZONE_DIRECTION = {-0.263263f, -0.801802f, -0.177177f};

CPregameScene& S() {
    return *s_scene;
}

Vec3 SunDirection() {
    return {std::cos(SUN_HEADING) * std::cos(SUN_ELEVATION), std::sin(SUN_HEADING) * std::cos(SUN_ELEVATION),
            std::sin(SUN_ELEVATION)};
}

// A zero vector comes back as zero instead of dividing by 0, so callers can test the result for a
// missing direction.
Vec3 Unit(const Vec3& v) {
    float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0 ? Vec3{v.x / length, v.y / length, v.z / length} : Vec3{0, 0, 0};
}

void FileSound(uint32_t fileId, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    SndPlay(path, flags);
}

// Eye and look-at point of the springs' values, or of their targets (the camera the preset glides to).
void Place(bool preset, Vec3* eye, Vec3* lookAt) {
    const CPregameScene& s = S();
    float yaw = preset ? s.yaw.target : s.yaw.value, pitch = preset ? s.pitch.target : s.pitch.value;
    float distance = preset ? s.distance.target : s.distance.value;
    // look[0] shifts the look-at point along the ground in the yaw's direction and look[1] raises
    // it. With the spot at the origin, yaw and pitch 0, look {-50, 75} and distance 100, the
    // look-at point is {0, -50, -75} and the eye {0, 50, -75}.
    const float* look = preset ? s.look.target : s.look.value;
    *lookAt = {s.spot.x + look[0] * std::sin(yaw), s.spot.y + look[0] * std::cos(yaw), s.spot.z - look[1]};
    *eye = {lookAt->x + distance * std::cos(pitch) * std::sin(yaw),
            lookAt->y + distance * std::cos(pitch) * std::cos(yaw), lookAt->z - distance * std::sin(pitch)};
}

unsigned PerspectiveType() {
    return ParamGetFlag(PARAM_OLDFOV) ? GR_PERSPECTIVE_DIAGONAL : GR_PERSPECTIVE_VERTICAL;
}

void LoadView(const Vec3& eye, const Vec3& lookAt) {
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, lookAt, UP);
}

// The preset camera on the transform stacks, pushed; PopPreset takes it off.
void PushPreset(float lookAtZ) {
    CPregameScene& s = S();
    Vec3 eye, lookAt;
    Place(true, &eye, &lookAt);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    FrameSetProjection(s.frame, s.fov.target, FAR_PLANE, PerspectiveType());
    // The view aims at the spot's own vertical axis, at the height passed in, so a sideways look
    // offset shifts the eye but not the aim.
    LoadView(eye, {s.spot.x, s.spot.y, lookAtZ});
}

void PopPreset() {
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

// Moving value and target together leaves the spring no distance to glide, so input takes effect
// at once and is not pulled back to the preset.
void Jump(SmoothDampState* spring, float value) {
    spring->value = spring->target = value;
}

void Zoom(float delta) {
    CPregameScene& s = S();
    if (!(s_modeControls[s.mode] & CAMERA_ZOOM)) return;
    // Starting from the current value rather than the target means that zooming during a glide
    // takes over from where the camera is now.
    Jump(&s.distance, std::clamp(s.distance.value + delta, DISTANCE_MIN, DISTANCE_MAX));
}

void Drag(const FrameMouseMsg& msg) {
    CPregameScene& s = S();
    unsigned controls = s_modeControls[s.mode];
    if (msg.buttonState & HELD_RIGHT) {
        if ((controls & CAMERA_YAW) && msg.x != 0) {
            float yaw = s.yaw.value + DRAG_ANGLE * msg.x;
            // Keeps the yaw within half a turn of 0: 3.2 becomes about -3.08. Modes 2 and 3 can
            // glide the yaw back to 0, and without the wrap the camera would unwind every turn the
            // user had dragged.
            if (yaw > PI) yaw -= 2 * PI;
            if (yaw < -PI) yaw += 2 * PI;
            Jump(&s.yaw, yaw);
        }
        if ((controls & CAMERA_PITCH) && msg.y != 0)
            Jump(&s.pitch, std::clamp(s.pitch.value - DRAG_ANGLE * msg.y, PITCH_MIN, PITCH_MAX));
    } else if ((msg.buttonState & HELD_MIDDLE) && msg.y != 0) {
        Zoom(DRAG_ZOOM * msg.y);
    }
}

void Wheel(const FrameMouseMsg& msg) {
    if (UiGetState() == UI_STATE_STORE || S().mode == 0) return;
    float amount;
    static_assert(sizeof amount == sizeof msg.button);
    // For a wheel message the button field holds the bits of a float, so they are copied rather
    // than converted. An amount of 120 gives a zoom of -13.75, which brings the eye closer.
    std::memcpy(&amount, &msg.button, sizeof amount);
    Zoom(-(amount / WHEEL_STEP) * WHEEL_ZOOM);
}

// The right button drags the camera and the middle one zooms, each while the other is not held.
unsigned MouseDown(const FrameMouseMsg& msg) {
    if (UiGetState() == UI_STATE_STORE) return 0;
    bool drags = (msg.button == BUTTON_MIDDLE && !(msg.buttonState & HELD_RIGHT)) ||
                 (msg.button == BUTTON_RIGHT && !(msg.buttonState & HELD_MIDDLE));
    if (!drags) return 0;
    // The mouse is captured only if the button still tests as down, and the result tells the
    // caller whether the press was taken.
    int down = FrameTestAsyncButton(msg.button);
    if (down) FrameCaptureMouse(msg.button);
    return (unsigned)down;
}

void Create(FrameId frame, uintptr_t loginParam) {
    ASSERT(!s_scene);
    s_scene = new CPregameScene;
    CPregameScene& s = S();
    s.frame = frame;
    s.m_charSlots.SetGrowthStep(5);
    s.renderList.SetGrowthStep(GROWTH);
    s.reflectionList.SetGrowthStep(GROWTH);
    ModelSetMaterialMode(1);
    SndStopAll(SOUND_FADE_MS);
    FrameSetCached(frame, 0);
    FrameRegisterMsg(frame, FRAME_MSG_PREPARE);
    FrameSetMouseFlags(frame, MOUSE_FLAGS, 0);
    FrameSetRenderMsg(frame, 1);
    ModelViewSet({0, 0, 0}, {0, 1, 0});
    for (unsigned i = 0; i < MODELS; ++i) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(s_modelFiles[i], path);
        s.models[i] = ModelCreate(path, {0, 0, 0}, i == MODEL_SKY ? SKY_FLAGS : MODEL_FLAGS, nullptr);
    }
    s.sun = GrLightCreate(GR_LIGHT_DIRECTIONAL, SUN_COLOR, SUN_INTENSITY);
    // The zone holds its own pair of lights for the character models, which Prepare assigns to it.
    // The second light repeats the sun's colour and direction at a lower intensity, 0.618 against
    // 0.8.
    s.zone = GrLightZoneCreate(0);
    s.zoneLights[0] = GrLightCreateInZone(s.zone, GR_LIGHT_DIRECTIONAL, ZONE_COLOR, ZONE_INTENSITY);
    GrLightSetDualColor(s.zoneLights[0], ZONE_DUAL, ZONE_DUAL_INTENSITY);
    GrLightSetDirection(s.zoneLights[0], ZONE_DIRECTION, false);
    s.zoneLights[1] = GrLightCreateInZone(s.zone, GR_LIGHT_DIRECTIONAL, SUN_COLOR, ZONE_SUN_INTENSITY);
    GrLightSetDirection(s.zoneLights[1], SunDirection(), false);
    // The scene's bloom rests at half, added smoothly.
    PostProcClearFades();
    PostProcSetBloom(FADE_TARGET, true);

    // The characters stand at the main model's spot.
    ModelUpdate(s.models[MODEL_MAIN], 0, &s.renderList, 0);
    // This update serves the setup and draws nothing, so what it listed is dropped before the
    // first Render fills the list.
    s.renderList.Trunc(0);
    TArray<Vec3> positions, directions;
    ModelGetActionPoints(s.models[MODEL_MAIN], POINT_SPOT, &positions, &directions);
    if (positions.Count()) s.spot = positions[0];
    // The facing is flattened to the ground plane. A point that looks straight up or down gives
    // zero, and the marker then gets a position but no direction.
    if (directions.Count()) s.facing = Unit({directions[0].x, directions[0].y, 0});
    ModelSetPositionOnly(s.models[MODEL_MARKER], s.spot);
    if (s.facing.x != 0 || s.facing.y != 0) ModelSetPositionForward(s.models[MODEL_MARKER], s.spot, s.facing);

    // The first frame shows the login's camera, not a glide to it.
    SetCameraMode(0);
    // SetCameraMode writes targets only, so the values are copied from them here, and the look
    // pair below follows the same way.
    for (SmoothDampState* spring : {&s.pitch, &s.distance, &s.fov, &s.yaw})
        spring->value = spring->target;
    s.look.value[0] = s.look.target[0];
    s.look.value[1] = s.look.target[1];
    SlotsOpen(frame, loginParam);
    FrameSetForm(frame, u"UiPregame");

    // The music plays once its file is here; a sound of the scene plays at once.
    uint32_t music = FILE_MUSIC;
    DownloadRequest(1, &music, DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_HIGH_PRIORITY);
    FileSound(FILE_AMBIENCE, PLAY_AMBIENCE);
    // A delay of 0 sends even the first check through the timer handler, which then repeats it
    // while the file is missing.
    FrameSetTimer(frame, TIMER_MUSIC, 0);
    const uint32_t haze = CLEAR_COLOR;
    GrDeviceSetHaze(nullptr, &haze, HAZE_NEAR, HAZE_FAR);
    GrDeviceSetHazeFade(nullptr, HAZE_FADE_FIRST, HAZE_FADE_SECOND);
    FrameRegisterMsg(frame, UI_MSG_DISTRICT_REFRESH);
    FrameRegisterMsg(frame, UI_MSG_GAME_LEAVE);
}

void Destroy() {
    CPregameScene& s = S();
    // The slots are closed while the scene object still exists. Below, the zone's lights are
    // closed before the zone, and the pointer is cleared after the delete so that the assertion in
    // the next Create holds.
    SlotsClose();
    const unsigned order[] = {MODEL_SKY,        MODEL_MAIN,   MODEL_ATTACHMENT, MODEL_STANDARD, MODEL_HIGH,
                              MODEL_REFLECTION, MODEL_MARKER, MODEL_A,          MODEL_B};
    for (unsigned index : order)
        HandleCloseSafe(s.models[index]);
    for (HGrLight light : s.zoneLights)
        HandleClose(light);
    HandleClose(s.zone);
    HandleClose(s.sun);
    delete s_scene;
    s_scene = nullptr;
    ModelSetMaterialMode(0);
}

// Sets the timer again only while the file is missing, one second ahead, so the polling ends once
// the music has been started.
void OnMusicTimer(FrameId frame) {
    if (FileExistsId(nullptr, FILE_MUSIC, 0))
        FileSound(FILE_MUSIC, PLAY_MUSIC);
    else
        FrameSetTimer(frame, TIMER_MUSIC, MUSIC_RETRY);
}

// The step before drawing: it re-frames a figure whose height has changed, advances the springs
// that Render reads, then updates the composites and the character models.
void Prepare(float dt) {
    CPregameScene& s = S();
    if (UiChModel* model = FramedModel()) {
        float range[2], height;
        model->GetHeightRange(range, &height);
        // Compared with the height that Reframe stored last. With 80 stored, 80.5 is ignored,
        // while 81.5 moves the attachment and frames the figure anew.
        if (std::fabs(height - s.height) > HEIGHT_SLACK) {
            PlaceAttachment(model);
            Reframe(true);
        }
    }
    Vec3 sun = SunDirection();
    GrLightSetDirection(s.sun, sun, false);
    GrLightSetDualColor(s.sun, SUN_DUAL, SUN_DUAL_INTENSITY);
    GrLightSetColor(s.sun, SUN_COLOR, SUN_INTENSITY);
    if (s.mode == 0) {
        // A full turn at this rate takes about 628 seconds. The yaw only grows here, so the upper
        // wrap is enough, and Jump moves the target along so that the damping below does not pull
        // the camera back.
        float yaw = s.yaw.value + TURN_RATE * dt;
        if (yaw > PI) yaw -= 2 * PI;
        Jump(&s.yaw, yaw);
    }
    MathSmoothDamp(&s.pitch, dt);
    MathSmoothDamp2d(&s.look, dt);
    MathSmoothDamp(&s.distance, dt);
    MathSmoothDamp(&s.fov, dt);
    MathSmoothDamp(&s.yaw, dt);
    CompositeProcessPending();
    ModelAdvanceTime(dt);
    PostProcSetBloom(FADE_TARGET, true);
    PostProcUpdate(dt);
    for (unsigned i = 0; i < s.m_charSlots.Count(); ++i) {
        UiChModel* model = s.m_charSlots[i].model;
        if (!model) continue;
        model->ApplyEffect();
        model->Update(dt, &s.renderList);
    }
    // The list is filled here just to hand the characters' models to the light zone. It is emptied
    // again because Render builds its own list and adds the highlighted character through
    // GetModels.
    if (s.renderList.Count()) GrModelsSetLightZone(s.renderList.Count(), s.renderList.Ptr(), s.zone);
    s.renderList.Trunc(0);
}

// Both sines at 0 at once leave no direction: the wind keeps the last one.
void Wind(float dt) {
    CPregameScene& s = S();
    s.windClock += dt;
    // The two sines run at different rates, so the direction wanders, while dividing by the length
    // holds the strength at 5.6. For example, u = 0.6 and v = 0.8 give a wind of {4.48, 3.36, 0}.
    float u = std::sin(3.223f * s.windClock + 0.1243123f), v = std::sin(2.223f * s.windClock);
    float length = std::sqrt(u * u + v * v);
    if (length > 0) s.wind = {5.6f * v / length, 5.6f * u / length, 0};
    ModelSetWind(s.wind);
}

// Draws from the springs' current values: it sets the listener and the view, collects the models,
// gives them their frustum, then adds the sky under a view of its own and renders everything in
// one call. The two transforms pushed on the way are popped at the end.
void Render(float dt) {
    CPregameScene& s = S();
    Wind(dt);
    Place(false, &s.eye, &s.lookAt);
    Vec3 facing = Unit({s.lookAt.x - s.eye.x, s.lookAt.y - s.eye.y, s.lookAt.z - s.eye.z});
    const float listener[3] = {s.eye.x, s.eye.y, s.eye.z}, toward[3] = {facing.x, facing.y, facing.z};
    SndSetListener(listener, toward);
    GrDeviceFlush(nullptr);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    FrameSetProjection(s.frame, s.fov.value, FAR_PLANE, PerspectiveType());
    HGrTexture surface = PostProcGetSurface(REFLECTION_SURFACE);
    // The surface can differ from one frame to the next, so the reflection model is given the
    // texture again when the handle changes. Without a surface that model is left out of the
    // frame.
    if (surface != s.reflectionTexture) {
        s.reflectionTexture = surface;
        ModelSetBlitTexture(s.models[MODEL_REFLECTION], REFLECTION_SLOT, surface);
    }
    LoadView(s.eye, s.lookAt);
    Vec3 viewPoint, viewRay;
    // The view point and ray are read back from the transform stacks, so this has to follow the
    // loading of the projection and the view.
    GrTransformUnproject(&viewPoint, 0, 0, false);
    GrTransformScreenRay(&viewRay, 0, 0);
    ModelViewSet(viewPoint, viewRay);

    ModelUpdate(s.models[MODEL_MAIN], dt, &s.renderList, 0);
    if (s.reflectionTexture) ModelUpdate(s.models[MODEL_REFLECTION], dt, &s.reflectionList, 0);
    ModelUpdate(s.models[MODEL_A], dt, &s.renderList, 0);
    ModelUpdate(s.models[MODEL_B], dt, &s.renderList, 0);
    // The high model needs both the pixel shader 1.4 capability and a shader quality above 1;
    // otherwise the standard one takes its place.
    bool high = (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & DDI_CAPS_PS_1_4) &&
                GrDeviceGetMetric(nullptr, GR_METRIC_SHADER_QUALITY) > DEVICE_HIGH_QUALITY;
    ModelUpdate(s.models[high ? MODEL_HIGH : MODEL_STANDARD], dt, &s.renderList, 0);
    // The check for NONE comes first because the highlight is used as an index right after it. The
    // marker and the attachment are drawn only along with a highlighted character.
    if (s.highlight != NONE && s.m_charSlots[s.highlight].model) {
        ModelUpdate(s.models[MODEL_MARKER], dt, &s.renderList, 0);
        ModelUpdate(s.models[MODEL_ATTACHMENT], dt, &s.renderList, 0);
        s.m_charSlots[s.highlight].model->GetModels(&s.renderList);
    }
    // Must run before the sky's view is loaded, so that these models get the frustum of the real
    // camera.
    if (s.renderList.Count()) GrModelsSetFrustum(s.renderList.Count(), s.renderList.Ptr());
    if (s.reflectionList.Count()) GrModelsSetFrustum(s.reflectionList.Count(), s.reflectionList.Ptr());

    // The sky is seen from straight above the origin, so it never comes nearer.
    unsigned firstSky = s.renderList.Count();
    ModelUpdate(s.models[MODEL_SKY], dt, &s.renderList, 0);
    // Taking the eye's x and y off both points leaves the viewing direction unchanged, so the sky
    // turns with the camera but does not shift as it moves across the ground.
    LoadView({0, 0, s.eye.z}, {s.lookAt.x - s.eye.x, s.lookAt.y - s.eye.y, s.lookAt.z});
    // Only the entries added for the sky get this view's frustum: with 12 models listed before it,
    // the call starts at index 12.
    if (s.renderList.Count() > firstSky)
        GrModelsSetFrustum(s.renderList.Count() - firstSky, s.renderList.Ptr() + firstSky);
    const uint32_t clear = CLEAR_COLOR;
    PostProcRender(&s.renderList, s.reflectionList.Count() ? &s.reflectionList : nullptr, true, &clear);
    s.renderList.Trunc(0);
    s.reflectionList.Trunc(0);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

// The vertical screen extent of the created character at its smallest and largest size, seen by the preset.
void CreatedExtent(float extent[2]) {
    CPregameScene& s = S();
    extent[0] = extent[1] = 0;
    if (s.m_charCreation == NONE) return;
    UiChModel* model = s.m_charSlots[s.m_charCreation].model;
    if (!model) FATAL("m_charSlots[m_charCreation].model");
    float range[2];
    model->GetHeightRange(range, nullptr);
    // Two zeros mean that the model does not know its heights, and the extent stays {0, 0}.
    if (range[0] == 0 && range[1] == 0) return;
    Vec3 eye, lookAt;
    Place(true, &eye, &lookAt);
    PushPreset(lookAt.z);
    for (unsigned i = 0; i < 2; ++i) {
        Vec2 point;
        GrTransformProjectPoint(&point, {s.spot.x, s.spot.y, s.spot.z - range[i]});
        // The first point sets both ends and the second widens them, so extent[0] is the smaller
        // value whichever way the screen's axis runs.
        extent[0] = i ? std::min(extent[0], point.y) : point.y;
        extent[1] = i ? std::max(extent[1], point.y) : point.y;
    }
    PopPreset();
}

// Returns 0 when there is no created character, when it has no model yet, and when the model does
// not know its heights.
float CreatedHeight() {
    CPregameScene& s = S();
    if (s.m_charCreation == NONE) return 0;
    UiChModel* model = s.m_charSlots[s.m_charCreation].model;
    if (!model) return 0;
    float range[2], height;
    model->GetHeightRange(range, &height);
    return range[0] == 0 && range[1] == 0 ? 0 : height;
}

void SetCreatedAppearance(uint32_t appearance) {
    CPregameScene& s = S();
    ASSERT(s.m_charCreation != NONE);
    UiChModel* model = s.m_charSlots[s.m_charCreation].model;
    if (!model) FATAL("model");
    model->SetAppearance(appearance);
    // The composites are processed and the model updated with no time passing before Reframe and
    // GetScale read from it. The models listed by that update are thrown away, since nothing is
    // drawn here.
    CompositeProcessPending();
    model->Update(0, &s.renderList);
    s.renderList.Trunc(0);
    // Modes 1 and 2 keep their framing at this point; Prepare still re-frames them if the framed
    // figure's height moves by more than the slack.
    if (s.mode != 1 && s.mode != 2) Reframe(false);
    ModelSetScale(s.models[MODEL_MARKER], model->GetScale());
}

void SetCreatedEquipment(const PregameEquipment& equipment) {
    CPregameScene& s = S();
    ASSERT(s.m_charCreation != NONE);
    UiChModel* model = s.m_charSlots[s.m_charCreation].model;
    if (!model) FATAL("model");
    model->SetEquipment(equipment.item, equipment.index);
}

unsigned OnClassMsg(FrameId frame, unsigned msgId, void* data, void* result) {
    switch (msgId) {
    case PREGAME_MSG_GET_CREATED_HEIGHT: *(float*)result = CreatedHeight(); return 0;
    case PREGAME_MSG_GET_CREATED_EXTENT: CreatedExtent((float*)result); return 0;
    case PREGAME_MSG_SET_APPEARANCE: SetCreatedAppearance((uint32_t)(uintptr_t)data); return 0;
    case PREGAME_MSG_SET_EQUIPMENT: SetCreatedEquipment(*(const PregameEquipment*)data); return 0;
    case PREGAME_MSG_SET_CAMERA_MODE: SetCameraMode((unsigned)(uintptr_t)data); return 0;
    }
    // Codes not handled above belong to the character slots.
    return OnSlotsMsg(frame, msgId, data, result);
}

} // namespace

// Changes the springs' targets, not their values, so the camera glides to the new mode. Mode 1
// leaves the yaw where the user turned it, while mode 2 brings it back to 0.
void IUiPregame::SetCameraMode(unsigned mode) {
    CPregameScene& s = S();
    ASSERT(mode < arrsize(s_modeControls));
    switch (mode) {
    case 0:
        s.pitch.target = 0;
        s.distance.target = DISTANCE_LOGIN;
        s.fov.target = FOV_WIDE;
        s.look.target[0] = LOOK_LOGIN[0];
        s.look.target[1] = LOOK_LOGIN[1];
        break;
    case 1:
        s.pitch.target = PITCH_PRESET;
        s.distance.target = DISTANCE_BODY;
        s.fov.target = FOV_WIDE;
        break;
    case 2:
        s.pitch.target = PITCH_PRESET;
        s.distance.target = DISTANCE_CLOSE;
        s.fov.target = FOV_NARROW;
        s.yaw.target = 0;
        break;
    case 3:
        s.fov.target = FOV_WIDE;
        // Reads the mode being left, which is why s.mode is stored after the switch. Coming from
        // the login, the camera takes a full preset; from another mode it keeps its pitch,
        // distance and yaw.
        if (s.mode == 0) {
            s.pitch.target = PITCH_PRESET;
            s.distance.target = DISTANCE_LOGIN;
            s.yaw.target = 0;
        }
        break;
    }
    // Stored before Reframe, which picks its framing by the new mode.
    s.mode = mode;
    Reframe(true);
}

UiChModel* IUiPregame::FramedModel() {
    CPregameScene& s = S();
    // A highlighted slot wins over the character being created. The result is null when neither is
    // set or the slot has no model.
    unsigned slot = s.highlight != NONE ? s.highlight : s.m_charCreation;
    return slot != NONE ? s.m_charSlots[slot].model : nullptr;
}

// Chooses the height to look at from the figure's height and from how much of the vertical the
// preset camera sees at the spot. With pending set, waiting composites are processed before the
// figure is measured.
void IUiPregame::Reframe(bool pending) {
    CPregameScene& s = S();
    if (s.mode == 0) {
        s.look.target[0] = LOOK_LOGIN[0];
        s.look.target[1] = LOOK_LOGIN[1];
        return;
    }
    // A provisional look target for the measurement below; the end of the function replaces it.
    s.look.target[0] = LOOK_FRAMED[0];
    s.look.target[1] = LOOK_FRAMED[1];
    Vec3 eye, lookAt;
    Place(true, &eye, &lookAt);
    PushPreset(lookAt.z);
    Vec3 a, b;
    GrTransformUnproject(&a, 0, -1, false);
    GrTransformUnproject(&b, 0, 1, false);
    PopPreset();
    Vec3 d1 = Unit({a.x - eye.x, a.y - eye.y, a.z - eye.z}), d2 = Unit({b.x - eye.x, b.y - eye.y, b.z - eye.z});
    float h = std::hypot(a.x - s.spot.x, a.y - s.spot.y);
    // Follows the rays through the two vertical ends of the screen over the ground distance h to
    // the spot and takes the difference in z, an estimate of the height visible there.
    float span = (a.z + h * d1.z) - (b.z + h * d2.z);

    float framed = 0;
    if (UiChModel* model = FramedModel()) {
        if (pending) CompositeProcessPending();
        model->GetHeightRange(s.heightRange, &s.height);
        if (s.heightRange[0] == 0 && s.heightRange[1] == 0)
            s.height = s.heightRange[0] = s.heightRange[1] = FRAMED_DEFAULT;
        framed = s.height;
        // Mode 1 frames the figure at its largest size and counts on just 80% of the visible
        // height, so the framing does not depend on the current size.
        if (s.mode == 1) {
            framed = s.heightRange[1];
            span *= 0.8f;
        }
    }
    s.look.target[0] = 0;
    // A figure that fits is centred: a span of 100 and a height of 70 look at 35. One that does
    // not fit keeps its top in view: a span of 60 and a height of 80 look at 50, so the view
    // reaches up to 80 and the feet are cut off. Without a figure the result is 0, the height of
    // the spot, as long as the span is not negative.
    s.look.target[1] = span < framed ? framed - span / 2 : framed / 2;
}

void IUiPregame::PlaceAttachment(UiChModel* model) {
    CPregameScene& s = S();
    TArray<Vec3> positions, directions;
    model->GetActionPoints(POINT_ATTACHMENT, &positions, &directions);
    Vec3 position = positions.Count() ? positions[0] : Vec3{0, 0, -60};
    Vec3 forward = directions.Count() ? Unit({directions[0].x, directions[0].y, 0}) : Vec3{0, 0, 0};
    // Covers both a model without the action point and a point whose direction is vertical, so the
    // attachment gets a usable forward vector either way.
    if (forward.x == 0 && forward.y == 0) forward = {0, 1, 0};
    ModelSetPositionForward(s.models[MODEL_ATTACHMENT], position, forward);
}

// Cases that return end the message here; those that break also go through the default procedure.
unsigned UiPregameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->style |= FRAME_STYLE_CLIP_CHILDREN; return 0;
    case FRAME_MSG_CREATE: Create(frame, *(const uintptr_t*)data); break;
    case FRAME_MSG_DESTROY: Destroy(); break;
    case FRAME_MSG_ENABLE: {
        TArray<FrameId> children;
        FrameGetChildren(frame, &children);
        for (unsigned i = 0; i < children.Count(); ++i)
            FrameEnable(children[i], (int)(uintptr_t)data);
        break;
    }
    case FRAME_MSG_MOUSE_DOWN: return MouseDown(*(const FrameMouseMsg*)data);
    case FRAME_MSG_MOUSE_MOVE_RELATIVE: Drag(*(const FrameMouseMsg*)data); return 0;
    case FRAME_MSG_MOUSE_WHEEL: Wheel(*(const FrameMouseMsg*)data); return 0;
    case FRAME_MSG_CHILD_NOTIFY: OnNotify(frame, *(const FrameMsgNotify*)data); return 0;
    case FRAME_MSG_RENDER_3D: Render(((const FrameMsgRender3d*)data)->elapsed); return 0;
    // The preset's projection is set up from this frame, so a new layout can change the visible
    // height and the framing is worked out again.
    case FRAME_MSG_LAYOUT: Reframe(false); break;
    case FRAME_MSG_TIMER: {
        unsigned code = ((const FrameMsgTimer*)data)->code;
        if (code == TIMER_DEFERRED) OnDeferredTimer(frame);
        if (code == TIMER_MUSIC) OnMusicTimer(frame);
        return 0;
    }
    case FRAME_MSG_PREPARE: Prepare(((const FrameMsgPrepare*)data)->elapsed); return 0;
    case UI_MSG_GAME_LEAVE: OnGameLeave(frame, (const uint32_t*)data); return 0;
    case UI_MSG_DISTRICT_REFRESH: {
        const uint32_t leave[2] = {0, 0};
        // The scene registered for this message in Create, so a district refresh comes back to it
        // as a game leave with two zero words.
        FrameBroadcastMsg(UI_MSG_GAME_LEAVE, leave, nullptr);
        return 0;
    }
    default:
        if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId < 0x10000000) return OnClassMsg(frame, hdr->msgId, data, result);
    }
    return FrameDefProc(hdr, data, result);
}
