/*
 * Runs the map window, both as a free map that can be dragged and zoomed and as an inset fixed on
 * the mission's rectangle. MapWindowProc receives the frame's messages and keeps a CMapWindow,
 * which owns a viewport and a stack of layers. Construct chooses the viewport's rectangles and the
 * layers, then Create registers messages and centres the view. Each frame Prepare moves the
 * spring, follows the player or the observed marker and updates the layers; Render draws them and
 * the arrow on top. Conversions run between frame, normalised, map pixel and game coordinates,
 * with map y pointing down and the others up.
 */
#include "Ui/Game/Map/GmMapWindow.h"

#include <cmath>
#include <span>

#include "AgentView/AgentView.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"
#include "Ui/Game/Camera/GmCam.h"
#include "Ui/Game/Common/GmContext.h"
#include "Ui/Game/Map/GmMapWindowLocal.h"

namespace {

constexpr uint32_t MISSION_FLAG_OWN_MAP = 0x40000;
constexpr float MISSION_MAP_ZOOM = 2.5f;
constexpr float ZOOM_KEY_STEP = 0.5f;
// A wheel delta of 120 changes the zoom by 0.5.
constexpr float WHEEL_UNITS_PER_ZOOM = 240.0f;
// Zoom per normalised unit of pointer travel. The frame is 2 units high, so a drag over its full
// height changes the zoom by 0.5.
constexpr float MIDDLE_DRAG_ZOOM = 0.25f;
constexpr float FOLLOW_MOVE_MIN = 0.0004f; // squared map pixels a frame: 0.02 pixels
// Seconds without following after a drag; Prepare counts them down.
constexpr float FOLLOW_PAUSE = 1.0f;
constexpr float FOLLOW_PAUSE_OBSERVER = 6.0f;
constexpr unsigned KEY_ZOOM_IN = 313;
constexpr unsigned KEY_ZOOM_OUT = 314;
constexpr unsigned KEY_FLAGS = 4;
constexpr unsigned GAMEPAD_BUTTON_ZOOM_OUT = 7;
constexpr unsigned GAMEPAD_BUTTON_ZOOM_IN = 8;
constexpr unsigned GAMEPAD_FLAGS = 8;
constexpr unsigned SCROLL_FROM_STICK = 2;
constexpr unsigned MODIFIER_CTRL = 2, MODIFIER_SHIFT = 4;
// The layers hear the game state's messages of these codes.
constexpr unsigned LAYER_MSG_FIRST = 0x10000000;
// The range is inclusive. MapWindowProc forwards just these codes to the layers, and
// GmMapWindowRegisterMsg asserts that a code lies within it.
constexpr unsigned LAYER_MSG_LAST = 0x10000169;
constexpr TextStringId TEXT_TITLE = 699;
constexpr TextStringId TEXT_TITLE_MISSION = 55784;
constexpr uint32_t FILE_ARROW = 23867;
constexpr uint32_t FILE_ARROW_OBSERVER = 158487;
constexpr uint32_t FILE_CURSOR_DRAG = 89821;
constexpr uint32_t CALLOUT_COLOR = 0x60000000;
#ifdef VANDREL_TEST_HOOKS
constexpr unsigned MAP_WINDOW_MSG_TEST_GET = FRAME_MSG_EX + 1;
#endif

// Create registers these through GmMapWindowRegisterMsg, so a code added here must lie between
// LAYER_MSG_FIRST and LAYER_MSG_LAST.
const unsigned WINDOW_MSGS[] = {UI_MSG_EXPLORED_MAP_CHANGED,  UI_MSG_HERO_FLAG_MOVED, UI_MSG_PARTY_FLAG_MOVED,
                                UI_MSG_GUILD_MAP_DATA,        UI_MSG_QUEST_ADDED,     UI_MSG_QUEST_ACTIVE_CLEARED,
                                UI_MSG_QUEST_MARKER,          UI_MSG_QUEST_CHANGED,   UI_MSG_QUEST_REMOVED,
                                UI_MSG_QUEST_CHALLENGE_UPDATE};

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Keeps the view's centre half a view away from both ends: for 100 to 500 with 200 visible, v
// stays in 200 to 400. A view as large as the range or larger is centred on it, here at 300. The
// ends become floats before subtracting, as unsigned values could wrap.
float ClampAxis(float v, float visible, uint32_t lo, uint32_t hi) {
    if (visible < (float)hi - (float)lo)
        return std::fmax((float)lo + visible / 2, std::fmin(v, (float)hi - visible / 2));
    return ((float)lo + (float)hi) / 2;
}

// Rectangles that merely touch do not overlap. One of zero size strictly inside the other does,
// which lets Construct test a mission that is reduced to a point.
bool Overlaps(const GmMapRect& a, const GmMapRect& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// The upper edges are excluded, so the all-zero rectangle of a missing map contains no point.
bool Inside(const float rect[4], float x, float y) {
    return rect[0] <= x && x < rect[2] && rect[1] <= y && y < rect[3];
}

void Normalise(const CMapWindow& w, float x, float y, float out[2]) {
    GmMapWindowNormalise(*w.viewport, x, y, out);
}

// Tries the player's agent first, then the observed marker. If neither gives a position, the last
// point stays, which at the start is the rectangle's centre from Construct.
GmMapPoint FollowPoint(CMapWindow& w) {
    CMapViewport& viewport = *w.viewport;
    AgentId agent = AvGetPlayerAgent();
    if (agent && AvValidate(agent)) {
        AvPoint position;
        AvGetPosition(&position, agent);
        viewport.followPoint = GmMapWindowGameToMap(viewport, position.x, position.y);
    } else if (uint32_t marker = AvGetObservedMarker()) {
        CharMapMarkerInfo info;
        if (CharCliGetMapMarker(marker, &info))
            viewport.followPoint = GmMapWindowGameToMap(viewport, info.point.x, info.point.y);
    }
    return viewport.followPoint;
}

void ZoomChanged(CMapWindow& w) {
    for (CMapLayer* layer : std::span(w.layers.Ptr(), w.layers.Count()))
        layer->OnZoomChanged();
}

// The visible size depends on the zoom, so the target is clamped again once the new zoom is
// stored. The jump also ends a glide in progress. Layers are told last, when zoom and centre
// already agree.
void SetZoom(CMapWindow& w, float zoom) {
    GmContextSetMapZoom(Clamp(zoom, MAP_WINDOW_ZOOM_MIN, MAP_WINDOW_ZOOM_MAX));
    const SmoothDampState2d& s = w.viewport->spring;
    w.viewport->SetCenter({s.target[0], s.target[1]}, true);
    ZoomChanged(w);
}

void ZoomBy(CMapWindow& w, float step) {
    SetZoom(w, w.viewport->GetZoom() + step);
}

// Flags need someone to command: henchmen in a formed party, or heroes. In an outpost there are
// none to place.
bool HasCommandFlags() {
    if (MissionCliGetMap() == MISSION_MAP_OUTPOST) return false;
    if (PartyCliIsPartyFormed() && PartyCliGetHenchmanCount(PartyCliGetPlayerPartyId())) return true;
    return CharCliHeroCount() != 0;
}

// Fills in the viewport before it creates the layers, since they receive a pointer to it. The
// order of the layers matters: Render draws them from first to last, and MouseDown offers clicks
// from last to first.
void Construct(CMapWindow& w, FrameId frameId) {
    w.frameId = frameId;
    bool inset = FrameTestStyles(frameId, MAP_WINDOW_STYLE_INSET);
    CMapViewport* viewport = inset ? (CMapViewport*)new CMapViewportInset : new CMapViewportFree;
    w.viewport = viewport;
    viewport->frameId = frameId;
    MissionId mission = MissionCliGetMissionId();
    const MissionClientData* data = GmMapWindowMission();
    viewport->world = data ? data->world : MISSION_WORLD_NONE;
    bool missionMap = GmMapIsMissionMapMode();
    float mapRect[4];
    GmMapWindowGameRect(mapRect);
    if (missionMap) {
        // A mission map has a pixel space of its own that starts at 0, 0 and is sized from the
        // game rectangle. The lower limit of 0 keeps a negative size from being converted to
        // unsigned.
        viewport->rect = {0, 0,
                          (uint32_t)std::fmax(0.f, std::floor((mapRect[2] - mapRect[0]) / MAP_GAME_UNITS_PER_PIXEL)),
                          (uint32_t)std::fmax(0.f, std::floor((mapRect[3] - mapRect[1]) / MAP_GAME_UNITS_PER_PIXEL))};
        viewport->bounds = viewport->rect;
    } else if (data) {
        viewport->rect = GmMapViewGetMissionRect(mission);
        const GmMapRect& r = viewport->rect;
        // A mission without a rectangle becomes a zero-size one at its map position.
        if (!r.x0 && !r.y0 && !r.x1 && !r.y1)
            viewport->rect = {(uint32_t)data->mapX, (uint32_t)data->mapY, (uint32_t)data->mapX, (uint32_t)data->mapY};
        viewport->bounds = viewport->rect;
        if (data->world != MISSION_WORLD_NONE) {
            const WorldData& world = *ConstWorldGetData(data->world);
            GmMapRect worldRect = {(uint32_t)world.originX, (uint32_t)world.originY, (uint32_t)world.extentX,
                                   (uint32_t)world.extentY};
            // The view may roam the whole world if the mission lies on it; otherwise the bounds
            // stay at the mission's own rectangle.
            if (Overlaps(viewport->rect, worldRect)) viewport->bounds = worldRect;
        }
    }
    const GmMapRect& r = viewport->rect;
    // Fallback for FollowPoint until an agent or marker supplies a position.
    viewport->followPoint = {((float)r.x0 + (float)r.x1) / 2, ((float)r.y0 + (float)r.y1) / 2};
    w.layers.SetGrowthStep(64);
    if (missionMap) {
        // Written directly instead of through SetZoom, as there are no layers to notify yet and
        // Create sets the centre later.
        GmContextSetMapZoom(MISSION_MAP_ZOOM);
        w.layers.Add(GmMapLayerMissionMapCreate(viewport));
    } else if (viewport->world != MISSION_WORLD_NONE) {
        // The picture goes in first, so that flags, markers and agents are drawn over it.
        w.layers.Add(GmMapLayerWorldMapCreate(viewport));
    }
    if (HasCommandFlags()) w.layers.Add(GmMapLayerCommandFlagsCreate(viewport));
    w.layers.Add(GmMapLayerMarkersCreate(viewport, frameId));
    if (MissionCliIsObserver()) w.layers.Add(GmMapLayerAgentsCreate(viewport, frameId));
    FrameSetMouseFlags(frameId,
                       FRAME_MOUSE_LEFT | FRAME_MOUSE_MIDDLE | FRAME_MOUSE_DROP | FRAME_MOUSE_WHEEL |
                           FRAME_MOUSE_HWHEEL | FRAME_MOUSE_HOVER,
                       0);
    FrameGamepadSetFlags(frameId, GAMEPAD_FLAGS, 0);
    // The buttons arrive as the same key codes that Create registers, so FRAME_MSG_KEY_DOWN serves
    // both keyboard and gamepad.
    const FrameGamepadBinding bindings[2] = {{GAMEPAD_BUTTON_ZOOM_OUT, KEY_ZOOM_OUT},
                                             {GAMEPAD_BUTTON_ZOOM_IN, KEY_ZOOM_IN}};
    FrameGamepadSetOverlayBindings(frameId, 2, bindings);
}

// Builds a 32 x 32 quad whose origin, the point it turns around, lies 4.5 units below its middle:
// y runs from -11.5 to 20.5. The caller owns the model, and Destroy closes it.
HGrModel CreateArrow() {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(MissionCliIsObserver() ? FILE_ARROW_OBSERVER : FILE_ARROW, path);
    HGrTexture texture = GrTextureLoad(path, 0);
    const uint32_t op = 7, opFlags = 402;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &opFlags, nullptr, nullptr, MAP_MATERIAL_FLAGS, 0);
    // Five packed floats, matching the position and texture-coordinate format passed to
    // GrGeosetCreate.
    struct Vertex {
        float x, y, z, u, v;
    };
    const float t0 = 1.f / 64, t1 = 63.f / 64;
    const Vertex vertices[4] = {
        {-16, 20.5f, 0, t0, t0}, {16, 20.5f, 0, t1, t0}, {-16, -11.5f, 0, t0, t1}, {16, -11.5f, 0, t1, t1}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, indices, 0);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    HandleClose(material);
    HandleClose(texture);
    return model;
}

// Places the arrow at the camera's eye for an observer and at the follow point otherwise, turned
// to the camera's direction in both cases.
void UpdateArrow(CMapWindow& w) {
    GmMapPoint point;
    if (MissionCliIsObserver()) {
        Vec3 eye, at;
        float fov;
        GmCamGetView(&eye, &at, &fov);
        point = GmMapWindowGameToMap(*w.viewport, eye.x, eye.y);
    } else {
        point = FollowPoint(w);
    }
    Vec3 view;
    // A view along game +y gives atan2(0, 1) = 0; along +x it gives atan2(-1, 0), a quarter turn
    // clockwise, so the arrow points right. A view straight up or down has no heading and takes 0.
    GmCamGetViewVector(&view, false);
    // The arrow points up the picture at angle 0; the camera's game y grows upward like the arrow's.
    float angle = (view.x || view.y) ? std::atan2(-view.x, view.y) : 0;
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {point.x, -point.y, 0});
    GrTransformRotate(GR_TRANSFORM_WORLD, angle, {0, 0, 1});
    // Undoes the zoom of the view, so the arrow keeps its size on screen at every zoom.
    GrTransformScaleUniform(GR_TRANSFORM_WORLD, 1 / w.viewport->GetZoom());
    GrModelSetTransform(w.arrowModel, 0);
    // Frame opacity and the arrow's own alpha go into the top byte over white: 1 and 0.5 give
    // floor(127.5) = 127, or 0x7FFFFFFF.
    const uint32_t color = 0xFFFFFFu | (uint32_t)std::floor(FrameGetOpacity(w.frameId) * w.arrowAlpha * 255) << 24;
    GrModelSetColor(w.arrowModel, &color);
}

// Runs after Construct, because it needs the viewport for the follow point and the first centring.
void Create(CMapWindow& w) {
    const MissionClientData* data = GmMapWindowMission();
    TextStringId name = data ? data->name : 0;
    if (name)
        FrameSetTitle(w.frameId,
                      TextEncode(TEXT_TITLE_MISSION, 10u, TextEncodeId(TEXT_TITLE), 11u, TextEncodeId(name), 0u));
    else
        FrameSetTitle(w.frameId, TextEncodeId(TEXT_TITLE));
    FrameRegisterMsg(w.frameId, FRAME_MSG_PREPARE);
    for (unsigned msg : WINDOW_MSGS)
        GmMapWindowRegisterMsg(w.frameId, msg);
    FrameRegisterKey(w.frameId, KEY_ZOOM_IN, KEY_FLAGS);
    FrameRegisterKey(w.frameId, KEY_ZOOM_OUT, KEY_FLAGS);
    w.arrowModel = CreateArrow();
    // Set before the first Prepare, so that the starting position itself does not count as
    // movement.
    w.lastFollow = FollowPoint(w);
    UpdateArrow(w);
    // Jumps, so the map opens on the point instead of gliding to it. FRAME_MSG_LAYOUT clamps the
    // centre again with the frame's size.
    w.viewport->SetCenter(w.lastFollow, true);
}

// Layers go before the viewport, since they were created with a pointer to it. Null is accepted.
void Destroy(CMapWindow* w) {
    if (!w) return;
    HandleCloseSafe(w->arrowModel);
    for (CMapLayer* layer : std::span(w->layers.Ptr(), w->layers.Count()))
        delete layer;
    delete w->viewport;
    delete w;
}

// One frame's work in a fixed order: measure how far the follow point moved, run down the pause,
// step the spring, choose a new target if needed, then update layers and arrow from the result.
void Prepare(CMapWindow& w, float elapsed) {
    CMapViewport& viewport = *w.viewport;
    GmMapPoint p = FollowPoint(w);
    float dx = p.x - w.lastFollow.x, dy = p.y - w.lastFollow.y;
    float moved = dx * dx + dy * dy;
    w.lastFollow = p;
    if (w.followPause != 0) w.followPause = std::fmax(0.f, w.followPause - elapsed);
    viewport.Step(elapsed);
    bool observer = MissionCliIsObserver();
    if (w.dragging) {
        // For a player the pause starts just when the character moves during a drag, as a standing
        // character would not pull the view back anyway. An observer's drag renews the longer
        // pause in both branches.
        if (moved > FOLLOW_MOVE_MIN)
            w.followPause = observer ? FOLLOW_PAUSE_OBSERVER : FOLLOW_PAUSE;
        else if (observer)
            w.followPause = FOLLOW_PAUSE_OBSERVER;
    } else if (observer) {
        GmMapArea visible = viewport.Visible();
        // The margin is an eighth of the shorter side: a view of 400 x 240 has one of 30. While
        // the point stays inside it the observer's view rests, so small movements do not drag the
        // map along.
        float inset = std::fmin(visible.x1 - visible.x0, visible.y1 - visible.y0) / 8;
        bool inner = p.x >= visible.x0 + inset && p.x <= visible.x1 - inset && p.y >= visible.y0 + inset &&
                     p.y <= visible.y1 - inset;
        if (!inner && w.followPause == 0) viewport.SetCenter(p, false);
    } else if (moved > FOLLOW_MOVE_MIN && w.followPause == 0) {
        // Sets just the target; later steps of the spring bring the view there smoothly.
        viewport.SetCenter(p, false);
    }
    for (CMapLayer* layer : std::span(w.layers.Ptr(), w.layers.Count()))
        layer->Update(elapsed);
    UpdateArrow(w);
}

// Ctrl and Shift together, for a player with the flag, send the clicked game point to the server
// and start no drag. Otherwise the layers are asked first, and a drag begins if none of them takes
// the click.
void MouseDown(CMapWindow& w, const FrameMouseMsg& mouse) {
    float position[2];
    Normalise(w, mouse.x, mouse.y, position);
    if (MissionCliGetPlayerFlag2() && (mouse.modifiers & MODIFIER_CTRL) && (mouse.modifiers & MODIFIER_SHIFT)) {
        float mapRect[4];
        GmMapWindowGameRect(mapRect);
        GmMapPoint game = GmMapWindowToGamePoint(w.viewport->rect, mapRect,
                                                 GmMapWindowToMapPoint(*w.viewport, position[0], position[1]));
        const float point[2] = {game.x, game.y};
        CharCliSendPointRequest(point);
        return;
    }
    // From the top layer down, so what is drawn last gets the click first. The test decrements
    // after comparing, which ends the unsigned count correctly at 0 and with no layers.
    for (unsigned i = w.layers.Count(); i-- > 0;)
        if (w.layers[i]->OnMouseDown(mouse)) return;
    // The drag lasts until FRAME_MSG_MOUSE_UP, which also clears the cursor set below. Positions
    // are kept normalised, as MouseMove compares them.
    w.dragging = true;
    w.lastMouse[0] = position[0];
    w.lastMouse[1] = position[1];
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(FILE_CURSOR_DRAG, path);
    FrameSetCursorArt(w.frameId, path, 6, 6);
}

// Layers hear of the pointer just while nothing is being dragged. The left button pans and wins
// over the middle one, which zooms.
void MouseMove(CMapWindow& w, const FrameMouseMsg& mouse) {
    if (!w.dragging) {
        for (CMapLayer* layer : std::span(w.layers.Ptr(), w.layers.Count()))
            layer->OnMouseMove(mouse);
        return;
    }
    float position[2];
    Normalise(w, mouse.x, mouse.y, position);
    CMapViewport& viewport = *w.viewport;
    if (mouse.buttonState & (1u << FRAME_BUTTON_LEFT)) {
        GmMapPoint from = GmMapWindowToMapPoint(viewport, w.lastMouse[0], w.lastMouse[1]);
        GmMapPoint to = GmMapWindowToMapPoint(viewport, position[0], position[1]);
        // Moves the centre against the pointer so the grabbed point stays under it: from map x 120
        // to 130 shifts the centre by -10. It starts at the spring's value, which both conversions
        // used, and jumps so that the map does not lag behind.
        viewport.SetCenter({viewport.spring.value[0] + from.x - to.x, viewport.spring.value[1] + from.y - to.y}, true);
    } else if (mouse.buttonState & (1u << FRAME_BUTTON_MIDDLE)) {
        ZoomBy(w, (position[1] - w.lastMouse[1]) * MIDDLE_DRAG_ZOOM);
    }
    w.lastMouse[0] = position[0];
    w.lastMouse[1] = position[1];
}

// A drop's position as a game point; false outside the current map.
bool DropPoint(const CMapWindow& w, const FrameDragMsg& drag, float game[2]) {
    float position[2];
    Normalise(w, drag.x, drag.y, position);
    float mapRect[4];
    GmMapWindowGameRect(mapRect);
    GmMapPoint p =
        GmMapWindowToGamePoint(w.viewport->rect, mapRect, GmMapWindowToMapPoint(*w.viewport, position[0], position[1]));
    // Written even when the result is false, so callers must check the result before using the
    // point.
    game[0] = p.x;
    game[1] = p.y;
    return Inside(mapRect, p.x, p.y);
}

// Stick input pans in both directions by map pixels; a vertical wheel zooms, and a horizontal
// wheel has no effect.
void Scroll(CMapWindow& w, const FrameMouseMsg& mouse, bool vertical) {
    float delta;
    // The message carries the float's bits in its button field, so they are copied and not
    // converted as a number.
    MemCopy(&delta, &mouse.button, sizeof delta);
    CMapViewport& viewport = *w.viewport;
    if (mouse.flags == SCROLL_FROM_STICK) {
        // Adds to the target and not to the current value, so successive stick messages add up.
        // Vertical input is subtracted because map y points down.
        float x = viewport.spring.target[0], y = viewport.spring.target[1];
        if (vertical)
            y -= delta;
        else
            x += delta;
        viewport.SetCenter({x, y}, true);
    } else if (vertical) {
        SetZoom(w, viewport.GetZoom() + delta / WHEEL_UNITS_PER_ZOOM);
    }
}

// Two passes: whatever a layer draws in RenderOver lies above the Render output of all layers,
// including later ones. The arrow comes last.
void Render(CMapWindow& w) {
    for (CMapLayer* layer : std::span(w.layers.Ptr(), w.layers.Count()))
        layer->Render();
    for (CMapLayer* layer : std::span(w.layers.Ptr(), w.layers.Count()))
        layer->RenderOver();
    float mapRect[4];
    GmMapWindowGameRect(mapRect);
    // GmMapWindowGameRect gives zeros without a map; the arrow would then have no meaningful
    // place.
    if (mapRect[2] <= mapRect[0] || mapRect[3] <= mapRect[1]) return;
    GrModelsSetFrustum(1, &w.arrowModel);
    GrDeviceRenderModels(nullptr, &w.arrowModel, 1, 0);
}

} // namespace

// The zoom lives in the game context that SetZoom writes, so the viewport holds no copy that could
// go stale.
float CMapViewportFree::GetZoom() const {
    return GmContextGet()->mapWindowZoom;
}

// Depends on zoom and frame size, so a centre must be clamped again after either changes; SetZoom
// and FRAME_MSG_LAYOUT do so.
void CMapViewport::Clamp(float* x, float* y) const {
    float zoom = GetZoom();
    *x = ClampAxis(*x, frameW / zoom, bounds.x0, bounds.x1);
    *y = ClampAxis(*y, frameH / zoom, bounds.y0, bounds.y1);
}

// Built around the spring's current value and not its target, so drawing follows the glide.
// AdjustVisible can then trim the area.
GmMapArea CMapViewport::Visible() const {
    float size[2] = {frameW / GetZoom(), frameH / GetZoom()};
    float centre[2] = {spring.value[0], spring.value[1]};
    AdjustVisible(size, centre);
    return {centre[0] - size[0] / 2, centre[1] - size[1] / 2, centre[0] + size[0] / 2, centre[1] + size[1] / 2};
}

// Without a jump just the target changes, and Prepare's calls to Step move the value after it.
void CMapViewportFree::SetCenter(GmMapPoint point, bool jump) {
    Clamp(&point.x, &point.y);
    spring.target[0] = point.x;
    spring.target[1] = point.y;
    if (!jump) return;
    spring.value[0] = point.x;
    spring.value[1] = point.y;
}

// Ignores the requested point: the inset stays on the middle of the mission's rectangle, as far as
// the bounds permit. Panning and following therefore leave it where it is.
void CMapViewportInset::SetCenter(GmMapPoint, bool) {
    float x = ((float)rect.x0 + (float)rect.x1) / 2, y = ((float)rect.y0 + (float)rect.y1) / 2;
    Clamp(&x, &y);
    spring.target[0] = spring.value[0] = x;
    spring.target[1] = spring.value[1] = y;
}

// Only the part of the frame on screen shows the map: the centre moves half the clipped size toward it.
void CMapViewportInset::AdjustVisible(float size[2], float centre[2]) const {
    Vec2 origin = FrameMapPoint(frameId, {0, 0}, 0);
    Vec2 screen = FrameGetScreenSize();
    const float sizes[2] = {frameW, frameH}, starts[2] = {origin.x, origin.y}, limits[2] = {screen.x, screen.y};
    for (unsigned axis = 0; axis < 2; ++axis) {
        // A frame not laid out yet has no size to divide by.
        if (sizes[axis] <= 0) continue;
        // The parts of the frame beyond the lower and upper screen edge. A frame 200 wide at x =
        // -50 has low 50 and high 0; if it shows 100 map pixels, the scale is 0.5, the centre
        // moves right by 12.5 and the size shrinks to 75.
        float low = std::fmax(0.f, -starts[axis]), high = std::fmax(0.f, starts[axis] + sizes[axis] - limits[axis]);
        float scale = size[axis] / sizes[axis];
        // Map y runs downward while frame y runs upward.
        float shift = (low - high) / 2 * scale;
        centre[axis] += axis == 0 ? shift : -shift;
        size[axis] -= (low + high) * scale;
    }
}

// Model y is the negated map y, so adding y1 puts the bottom of the visible area at 0 and its top
// at the area's height. One unit of the projection is thus one map pixel.
void CMapLayer::SetRenderView() const {
    GmMapArea visible = m_viewport->Visible();
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformTranslate(GR_TRANSFORM_VIEW, {-visible.x0, visible.y1, 0});
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, {0, 0, visible.x1 - visible.x0, visible.y1 - visible.y0}, 1.0f);
}

// MapWindowProc passes just this range on to the layers, so a code outside it would be registered
// without reaching them.
void GmMapWindowRegisterMsg(FrameId frameId, unsigned msg) {
    ASSERT_TEXT(msg >= LAYER_MSG_FIRST && msg <= LAYER_MSG_LAST, "a map layer message");
    FrameRegisterMsg(frameId, msg);
}

// Null when the mission id is out of range; callers must test for it.
const MissionClientData* GmMapWindowMission() {
    MissionId mission = MissionCliGetMissionId();
    return mission < MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
}

// Observers get the mission map in all cases. Others need a mission with a map file and the flag,
// and not an outpost.
bool GmMapIsMissionMapMode() {
    if (MissionCliIsObserver()) return true;
    const MissionClientData* data = GmMapWindowMission();
    return data && data->mapFile && (data->flags & MISSION_FLAG_OWN_MAP) && MissionCliGetMap() != MISSION_MAP_OUTPOST;
}

// The rectangle's top left pixel corresponds to the smallest game x and the largest game y, hence
// the subtraction from mapRect[3].
GmMapPoint GmMapWindowToGamePoint(const GmMapRect& rect, const float mapRect[4], GmMapPoint map) {
    return {(map.x - (float)rect.x0) * MAP_GAME_UNITS_PER_PIXEL + mapRect[0],
            mapRect[3] - (map.y - (float)rect.y0) * MAP_GAME_UNITS_PER_PIXEL};
}

// Maps the frame to -1 to 1 on both axes, with 0 in the middle. A frame without size yields 0
// instead of a division by zero.
void GmMapWindowNormalise(const CMapViewport& viewport, float x, float y, float out[2]) {
    out[0] = viewport.frameW > 0 ? x / viewport.frameW * 2 - 1 : 0;
    out[1] = viewport.frameH > 0 ? y / viewport.frameH * 2 - 1 : 0;
}

GmMapPoint GmMapWindowGameToMap(const CMapViewport& viewport, float x, float y) {
    float mapRect[4];
    GmMapWindowGameRect(mapRect);
    return GmMapViewGameToMap(viewport.rect, mapRect, x, y);
}

// Takes normalised coordinates: with a frame 400 wide and zoom 2, px 0.5 lies 0.5 * 200 / 2 = 50
// map pixels right of the centre. y changes sign because map y points down.
GmMapPoint GmMapWindowToMapPoint(const CMapViewport& viewport, float px, float py) {
    float zoom = viewport.GetZoom();
    return {px * (viewport.frameW / zoom) / 2 + viewport.spring.value[0],
            -py * (viewport.frameH / zoom) / 2 + viewport.spring.value[1]};
}

// Without a map the rectangle is all zeros, which Render treats as empty and DropPoint as
// containing nothing.
void GmMapWindowGameRect(float rect[4]) {
    if (MapIsCreated()) {
        MapGetRect(rect);
        return;
    }
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
}

bool GmMapWindowIsExplored(GmMapPoint point) {
    uint32_t dims[2];
    CharCliGetMapDims(dims);
    GmMapExplored explored = {{dims[0], dims[1]}, CharCliGetExploredMapBits()};
    // A point of the server's far off the grid (or no number) is unexplored.
    const float x = std::floor(point.x / MAP_EXPLORED_CELL_PIXELS), y = std::floor(point.y / MAP_EXPLORED_CELL_PIXELS);
    // Written as a negated conjunction so that NaN, which fails each comparison, is rejected too.
    // Just values within the grid reach the conversion to int.
    if (!(x >= 0 && y >= 0 && x < (float)dims[0] && y < (float)dims[1])) return false;
    return GmMapViewIsExplored(explored, (int)x, (int)y);
}

// Draws a pointer from the anchor to the sides of the box it lies beyond, one triangle for each.
// An anchor above and to the left gets two, on the top and left sides; one within the box gets
// none.
void GmMapBuildCallout(FrameId frameId, const float parentAnchor[2], const FrameMsgBuildLayers& layers) {
    // The anchor is given in the parent's coordinates, while the layers are built in this frame's
    // own.
    Vec2 anchor = FrameMapPoint(FrameGetParent(frameId), {parentAnchor[0], parentAnchor[1]}, frameId);
    // The frame's art leaves these margins; frame y points up.
    const float left = layers.frame.x0 + 5, top = layers.frame.y1 - 4, right = layers.frame.x1 - 4,
                bottom = layers.frame.y0 - 3;
    struct Vertex {
        float x, y, z;
    };
    Vertex vertices[6];
    uint16_t indices[6];
    unsigned n = 0;
    auto triangle = [&](Vertex a, Vertex b) {
        vertices[n] = {anchor.x, anchor.y, 0};
        vertices[n + 1] = a;
        vertices[n + 2] = b;
        for (unsigned i = 0; i < 3; ++i)
            indices[n + i] = (uint16_t)(n + i);
        n += 3;
    };
    if (anchor.y > top) triangle({left, top, 0}, {right, top, 0});
    if (anchor.y < bottom) triangle({left, bottom, 0}, {right, bottom, 0});
    // The arrays hold two triangles, so the side tests must not add a third.
    if (n < 6 && anchor.x < left) triangle({left, bottom, 0}, {left, top, 0});
    if (n < 6 && anchor.x > right) triangle({right, bottom, 0}, {right, top, 0});
    if (!n) return;
    HGrMaterial material = GrMaterialCreateColor(&CALLOUT_COLOR);
    HGrGeoset geoset = GrGeosetCreate(n, GR_FVF_POSITION, vertices, n, indices, 0);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    FrameAddModels(frameId, 1, &model, 0);
    // The local handles are no longer needed once the frame has been given the model.
    HandleClose(model);
    HandleClose(geoset);
    HandleClose(material);
}

// The frame's param slot holds the CMapWindow from FRAME_MSG_CREATE to FRAME_MSG_DESTROY. Cases
// that return 1 end the handling here; those that break go on to FrameDefProc.
unsigned MapWindowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    CMapWindow* w = hdr->param ? (CMapWindow*)*hdr->param : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: // the frame system then asks the map to draw
        *((FrameMsgClassCreate*)data)->style |= FRAME_STYLE_CLIP_CHILDREN;
        break;
    case FRAME_MSG_BUILD_LAYERS: {
        ASSERT_TEXT(w, "ptr");
        const FrameMsgBuildLayers& layers = *(const FrameMsgBuildLayers*)data;
        // Just the inset has a callout, and it is rebuilt when bit 0 of invalid is set.
        if ((layers.invalid & 1) && !w->viewport->IsFree()) GmMapBuildCallout(w->frameId, w->anchor, layers);
        break;
    }
    case FRAME_MSG_CREATE:
        w = new CMapWindow;
        *hdr->param = w;
        Construct(*w, hdr->frameId);
        Create(*w);
        break;
    case FRAME_MSG_DESTROY:
        // Clearing the slot afterwards makes later layer messages fail the null test in the
        // default case.
        Destroy(w);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_KEY_DOWN: {
        ASSERT_TEXT(w, "ptr");
        unsigned key = ((const FrameMsgKey*)data)->key;
        // The comma expression zooms and then returns 1; other keys go on to FrameDefProc.
        if (key == KEY_ZOOM_IN) return ZoomBy(*w, ZOOM_KEY_STEP), 1;
        if (key == KEY_ZOOM_OUT) return ZoomBy(*w, -ZOOM_KEY_STEP), 1;
        break;
    }
    case FRAME_MSG_MOUSE_DOWN:
        ASSERT_TEXT(w, "ptr");
        MouseDown(*w, *(const FrameMouseMsg*)data);
        return 1;
    case FRAME_MSG_DROP: {
        ASSERT_TEXT(w, "ptr");
        float game[2];
        // The listener gets the drop as a game point. One outside the map sends no notice but
        // still counts as handled.
        if (DropPoint(*w, *(const FrameDragMsg*)data, game)) FrameNotify(hdr->frameId, FRAME_NOTIFY_EX, game, nullptr);
        return 1;
    }
    case FRAME_MSG_DRAG_QUERY: {
        ASSERT_TEXT(w, "ptr");
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        float game[2];
        // Uses the same test as the drop itself, so a position accepted here is one that
        // FRAME_MSG_DROP will report.
        if (drag.dragWord == 0 && drag.acceptPtr) *drag.acceptPtr = DropPoint(*w, drag, game) ? 1 : 0;
        return 1;
    }
    case FRAME_MSG_MOUSE_MOVE:
        ASSERT_TEXT(w, "ptr");
        MouseMove(*w, *(const FrameMouseMsg*)data);
        return 1;
    case FRAME_MSG_MOUSE_UP:
        ASSERT_TEXT(w, "ptr");
        w->dragging = false;
        FrameClearCursor(hdr->frameId);
        return 1;
    case FRAME_MSG_MOUSE_WHEEL:
        ASSERT_TEXT(w, "ptr");
        Scroll(*w, *(const FrameMouseMsg*)data, true);
        return 1;
    case FRAME_MSG_MOUSE_HWHEEL:
        ASSERT_TEXT(w, "ptr");
        Scroll(*w, *(const FrameMouseMsg*)data, false);
        return 1;
    case FRAME_MSG_RENDER_3D:
        ASSERT_TEXT(w, "ptr");
        Render(*w);
        break;
    case FRAME_MSG_LAYOUT: {
        ASSERT_TEXT(w, "ptr");
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        w->viewport->frameW = layout.width;
        w->viewport->frameH = layout.height;
        // A new size changes how much is visible, so the old target is clamped again, without a
        // glide.
        w->viewport->SetCenter({w->viewport->spring.target[0], w->viewport->spring.target[1]}, true);
        break;
    }
    case FRAME_MSG_PREPARE:
        ASSERT_TEXT(w, "ptr");
        Prepare(*w, *(const float*)data);
        break;
    case MAP_WINDOW_MSG_ANCHOR:
        ASSERT_TEXT(w, "ptr");
        // Kept in the parent's coordinates; GmMapBuildCallout converts them when the layers are
        // built.
        w->anchor[0] = ((const float*)data)[0];
        w->anchor[1] = ((const float*)data)[1];
        return 1;
#ifdef VANDREL_TEST_HOOKS
    case MAP_WINDOW_MSG_TEST_GET: *(CMapWindow**)result = w; return 1;
#endif
    default:
        // Before creation and after destruction w is null, and such messages take the default
        // path.
        if (hdr->msgId >= LAYER_MSG_FIRST && hdr->msgId <= LAYER_MSG_LAST && w) {
            for (CMapLayer* layer : std::span(w->layers.Ptr(), w->layers.Count()))
                layer->OnUiMsg(hdr->msgId, data);
            return 1;
        }
        break;
    }
    return FrameDefProc(hdr, data, result);
}

#ifdef VANDREL_TEST_HOOKS
// Asks through the frame's message procedure; the result stays null if nothing answers.
CMapWindow* GmMapWindowGetForTest(FrameId frameId) {
    CMapWindow* w = nullptr;
    FrameSendMsg(frameId, MAP_WINDOW_MSG_TEST_GET, nullptr, &w);
    return w;
}
#endif
