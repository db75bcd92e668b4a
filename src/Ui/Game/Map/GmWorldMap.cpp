/*
 * Runs the world map screen: a frame that draws a world's picture through a camera and lays tags,
 * a position image, buttons and an optional local map window over it. WorldMapProc creates one
 * CWorldMap per frame, has Build fill it, and routes input, timers, layout and UI messages to
 * handlers that share that object. Its mode decides what input does: detail, drag, overview, or
 * one of two timed zooms stepped by Update. The camera caches the visible rectangle, so code that
 * moves it must clear the cache before children are placed. Travel choices from tags and dialogs
 * end in GmMapTravelTo.
 */
#include "Ui/Game/Map/GmWorldMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstMission.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Guild/Cli/GuildCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/Camera/GmCam.h"
#include "Ui/Game/Common/GmApi.h"
#include "Ui/Game/Help/GmInputGuide.h"
#include "Ui/Game/Map/GmMapHelpers.h"
#include "Ui/Game/Map/GmMapInfo.h"
#include "Ui/Game/Map/GmMapTag.h"
#include "Ui/Game/Map/GmMapWindow.h"
#include "Ui/Game/Map/GmWorldMapLocal.h"
#include "Ui/Ui.h"

namespace {

constexpr unsigned STYLE_CLOSE = 0x42100, STYLE_BUTTON = 0x40100, STYLE_TAG = 256, STYLE_TITLE = 16640,
                   STYLE_LOCAL_MAP = 0x1300;
constexpr unsigned TITLE_TEXT_STYLE = 8;
constexpr TextStringId TEXT_CLOSE = 40, TEXT_RETURN = 512, TEXT_LOCAL_MAP = 699, TEXT_TITLE = 688,
                       TEXT_TITLE_OBSERVER = 689, TEXT_BREAK = 2, TEXT_HINT = 698;
constexpr unsigned PARAM_CODED = 10;
// In map pixels. A world wider or taller than this can be zoomed; a smaller one stays in detail
// mode with no zoom key or input guide.
constexpr float ZOOMABLE_PIXELS = 2048;
constexpr float NEAR_ZERO = 0.0001f;
constexpr uint32_t FILE_CURSOR_DETAIL = 52795, FILE_CURSOR_OVERVIEW = 52793, FILE_CURSOR_DRAG = 89821;
constexpr uint32_t FILE_POSITION = 23867;
constexpr uint32_t POSITION_TEX_OP = 7, POSITION_TEX_FLAGS = 2450;
constexpr float POSITION_SIDE = 32;
constexpr unsigned KEY_POINT_REQUEST = 84, KEY_LOCAL_MAP = 182, KEY_ZOOM = 314;
constexpr unsigned KEY_POINT_REQUEST_FLAGS = 41, KEY_LOCAL_MAP_FLAGS = 4, KEY_ZOOM_FLAGS = 4;
constexpr unsigned GAMEPAD_FLAGS = 8, GAMEPAD_BUTTON_ZOOM = 8;
constexpr unsigned INPUT_GUIDE_WORLD_MAP = 2;
constexpr unsigned SCROLL_FROM_STICK = 2;
// The left button picks and holds to zoom out; the right button drags (the buttons by role).
constexpr unsigned MOUSE_FLAGS =
    FRAME_MOUSE_LEFT | FRAME_MOUSE_RIGHT | FRAME_MOUSE_HOVER | FRAME_MOUSE_WHEEL | FRAME_MOUSE_HWHEEL;
constexpr unsigned TIMER_CLOSE = 0, TIMER_HOLD = 1;
constexpr float HOLD_SECONDS = 0.2f, CLOSE_SECONDS = 0.5f;
// Squared frame pixels, which spares a square root: the pointer must go more than 3 pixels from
// the press before a drag starts.
constexpr float DRAG_START_SQUARED = 9;
constexpr float TRANSITION_SECONDS = 0.4f;
constexpr float TAG_FADE_LONG = 0.16f, TAG_FADE_SHORT = 0.08f;
// In frame pixels. GmMapUpdateLocationTags converts them to map pixels at the current zoom, so the
// margin looks the same at any scale.
constexpr float CULL_MARGIN_X = 200, CULL_MARGIN_Y = 100;
// Half the side, in map pixels, of the square around the player that is redrawn when the explored
// area changes.
constexpr float EXPLORED_REACH = 52.083332f;
constexpr float DIALOG_OFFSET = 28, LOCAL_MAP_OFFSET = 28;
constexpr float BUTTON_WIDTH_MIN = 120, BUTTON_MARGIN = 4, BUTTON_INSET = 8;
constexpr float GUIDE_X = 10, GUIDE_W = 250, GUIDE_H = 300;
constexpr uint32_t MISSION_FLAG_PORT = 0x10000, MISSION_FLAG_REPLACED = 0x8000000;
constexpr unsigned TAG_GUILD_HALL = 4;
constexpr unsigned WORLD_GUILD_ONLY = 3;
constexpr unsigned NOTIFY_LOCAL_MAP_CLOSED = FRAME_NOTIFY_QUERY_CLOSE;
constexpr unsigned DISTRICT_NOTIFY_CHOSEN = 12, DISTRICT_MSG_GET = 94;
#ifdef VANDREL_TEST_HOOKS
constexpr unsigned WORLD_MAP_MSG_TEST_GET = FRAME_MSG_EX + 1;
#endif

// Used twice: Build registers these messages for the frame, and WorldMapProc passes only these on
// to OnUiMsg. A new case in OnUiMsg does nothing until its message is listed here as well.
const unsigned UI_MSGS[] = {UI_MSG_GUILD_UPDATE,        UI_MSG_GUILD_RESET,          UI_MSG_GUILD_HALL,
                            UI_MSG_GUILD_MAP_DATA,      UI_MSG_QUEST_ADDED,          UI_MSG_QUEST_MARKER,
                            UI_MSG_QUEST_CHANGED,       UI_MSG_QUEST_ACTIVE_CLEARED, UI_MSG_QUEST_REMOVED,
                            UI_MSG_EXPLORED_MAP_CHANGED};

bool IsEmpty(const GmMapRect& r) {
    return !r.x0 && !r.y0 && !r.x1 && !r.y1;
}

bool NearZero(float v) {
    return v >= -NEAR_ZERO && v <= NEAR_ZERO;
}

FrameId Child(const CWorldMap& map, unsigned code) {
    return FrameGetChild(map.frameId, code);
}

void SetCursor(const CWorldMap& map, uint32_t file, int hot) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(file, path);
    FrameSetCursorArt(map.frameId, path, hot, hot);
}

// Where a map sits on the world picture: its point, or its rectangle's centre when the point is (0, 0).
GmMapPoint MissionPosition(MissionId mission) {
    const MissionClientData& data = *ConstMissionGetClientData(mission);
    // One nonzero coordinate is enough to count as a point, so (0, 500) is used as it stands.
    if (data.mapX || data.mapY) return {(float)data.mapX, (float)data.mapY};
    GmMapRect r = GmMapViewGetMissionRect(mission);
    return {((float)r.x0 + (float)r.x1) / 2, ((float)r.y0 + (float)r.y1) / 2};
}

// True when the record has a point or either of its two rectangles. Without one there is nowhere
// to centre a tag, and GmMapUpdateLocationTags skips the map.
bool HasWorldPlace(const MissionClientData& data) {
    const int32_t* rects[2] = {data.rect1, data.rect2};
    if (data.mapX || data.mapY) return true;
    for (const int32_t* r : rects)
        if (r[0] || r[1] || r[2] || r[3]) return true;
    return false;
}

// The player's place in map pixels. An observer gets (0, 0), which GmWorldMapOpensInDetail reads
// as no known place. On a map off the world picture it is the mission's own position, otherwise
// the controlled agent's position converted from game units.
GmMapPoint FollowPoint(CWorldMap& map) {
    if (MissionCliIsObserver()) return {0, 0};
    if (map.offMap) return MissionPosition(MissionCliGetMissionId());
    AgentId agent = CharCliAgentGetControlled();
    // While no agent is valid, the last converted point in map.follow is returned, so the image
    // stays put instead of jumping.
    if (agent && AvValidate(agent)) {
        AvPoint position;
        AvGetPosition(&position, agent);
        float mapRect[4];
        GmMapWindowGameRect(mapRect);
        map.follow = GmMapViewGameToMap(map.missionRect, mapRect, position.x, position.y);
    }
    return map.follow;
}

// Map pixels per frame pixel, capped at 1. In detail the visible width equals the frame width,
// giving 1; if a 1000-pixel frame shows only 500 map pixels the scale is 0.5.
float MarkerScale(const CWorldMap& map) {
    const GmMapArea& v = map.camera.Visible();
    return std::min(1.0f, (v.x1 - v.x0) / map.camera.frameW);
}

// Tags.

bool TagsCompact(const CWorldMap& map) {
    // The stage counts down 2, 1, 0 when zooming in and up 0, 1, 2 when zooming out. Both ways the
    // switch between compact and full tags falls at stage 1, after the old look has faded out and
    // before the new one fades in.
    switch (map.mode) {
    case WORLD_MAP_MODE_OVERVIEW: return true;
    case WORLD_MAP_MODE_ZOOM_IN: return map.stage == 2;
    case WORLD_MAP_MODE_ZOOM_OUT: return map.stage >= 1;
    default: return false;
    }
}

// Tags take input only in the two modes at rest. A drag or a running zoom disables them, so
// RefreshTags must follow each change of mode.
bool TagsEnabled(const CWorldMap& map) {
    return map.mode == WORLD_MAP_MODE_DETAIL || map.mode == WORLD_MAP_MODE_OVERVIEW;
}

const MissionId* WorldMissions(const CWorldMap& map, unsigned* count) {
    *count = 0;
    // Without a view or a mission list the count stays 0 with a null list, so callers that loop up
    // to the count never touch the pointer.
    if (!map.mapView || map.world >= CONST_WORLD_MISSION_LISTS) return nullptr;
    return ConstMissionGetWorldMissions(map.world, count);
}

// A tag's child code is the tag base plus its mission id, which is how it is found again here and
// recognised in ChildNotify. Missions without a tag at the moment are skipped.
void ForEachTag(const CWorldMap& map, void (*each)(const CWorldMap&, FrameId, MissionId)) {
    unsigned count;
    const MissionId* missions = WorldMissions(map, &count);
    for (unsigned i = 0; i < count; ++i)
        if (FrameId tag = Child(map, WORLD_MAP_TAG_CHILD_BASE + missions[i])) each(map, tag, missions[i]);
}

void RefreshTag(const CWorldMap& map, FrameId tag, MissionId) {
    FrameSendMsg(tag, MAP_TAG_MSG_SET_MODE, (void*)(uintptr_t)(TagsCompact(map) ? 1 : 0), nullptr);
    FrameEnable(tag, TagsEnabled(map));
}

// Centres the tag on its map position at its preferred size. The size is asked for on each call,
// since the compact and the full look may differ.
void PlaceTag(const CWorldMap& map, FrameId tag, MissionId mission) {
    GmMapPoint at = map.camera.MapToFrame(MissionPosition(mission));
    Vec2 size = FrameGetPreferredSize(tag);
    FrameSetRect(tag, {at.x - size.x / 2, at.y - size.y / 2}, size);
}

void RefreshTags(const CWorldMap& map) {
    ForEachTag(map, RefreshTag);
}

void PlaceTags(const CWorldMap& map) {
    ForEachTag(map, PlaceTag);
}

// Has its own loop because ForEachTag's callback is a plain function pointer with no room for the
// opacities and the duration.
void FadeTags(const CWorldMap& map, float from, float to, float seconds) {
    unsigned count;
    const MissionId* missions = WorldMissions(map, &count);
    for (unsigned i = 0; i < count; ++i)
        if (FrameId tag = Child(map, WORLD_MAP_TAG_CHILD_BASE + missions[i]))
            FrameFadeOpacity(tag, from, to, seconds, FRAME_FADE_FROM_SOURCE);
}

// Local map window.

void PlaceLocalMap(CWorldMap& map) {
    FrameId window = Child(map, WORLD_MAP_CHILD_LOCAL_MAP);
    if (!window) return;
    const MissionClientData& data = *ConstMissionGetClientData(MissionCliGetMissionId());
    float mapRect[4];
    GmMapWindowGameRect(mapRect);
    // The map's game rectangle converted to map pixels, so the window is drawn at the scale of the
    // world picture around it.
    const float w = (mapRect[2] - mapRect[0]) / MAP_GAME_UNITS_PER_PIXEL,
                h = (mapRect[3] - mapRect[1]) / MAP_GAME_UNITS_PER_PIXEL;
    const GmMapPoint point = {(float)data.mapX, (float)data.mapY};
    const GmMapArea& world = map.camera.world;
    // The window goes on the side of the point that faces the world's centre. In a world from 0 to
    // 1000 with a 200-pixel window, a point at x 100 puts it at 128, and a point at 900 puts it at
    // 900 - 28 - 200 = 672.
    const float x0 = point.x < (world.x0 + world.x1) / 2 ? point.x + LOCAL_MAP_OFFSET : point.x - LOCAL_MAP_OFFSET - w;
    const float y0 = point.y < (world.y0 + world.y1) / 2 ? point.y + LOCAL_MAP_OFFSET : point.y - LOCAL_MAP_OFFSET - h;
    // Map y and frame y run in opposite directions, so the two converted corners swap vertically.
    // The minimum and the absolute difference restore a proper origin and size.
    GmMapPoint a = map.camera.MapToFrame({x0, y0}), b = map.camera.MapToFrame({x0 + w, y0 + h});
    FrameSetRect(window, {std::min(a.x, b.x), std::min(a.y, b.y)}, {std::fabs(b.x - a.x), std::fabs(b.y - a.y)});
    // The window also gets the mission's point, in this frame's coordinates, so it has to be sent
    // again each time the camera moves.
    GmMapPoint anchor = map.camera.MapToFrame(point);
    float anchorXY[2] = {anchor.x, anchor.y};
    FrameSendMsg(window, MAP_WINDOW_MSG_ANCHOR, anchorXY, nullptr);
    FrameInvalidate(window);
}

void OpenLocalMap(CWorldMap& map) {
    if (Child(map, WORLD_MAP_CHILD_LOCAL_MAP)) return;
    // The position image is hidden while the local map window is open; CloseLocalMap shows it
    // again.
    FrameShow(Child(map, WORLD_MAP_CHILD_POSITION), 0);
    FrameId window = FrameCreate(map.frameId, STYLE_LOCAL_MAP, WORLD_MAP_CHILD_LOCAL_MAP, MapWindowProc, 0, nullptr);
    FrameAddClass(window, UiCtlDlgProc, UI_CTL_DLG_CLOSE | UI_CTL_DLG_NO_CLOSE_KEYS | UI_CTL_DLG_NO_MOVE_BROADCAST);
    FrameSetLayer(window, 1);
    PlaceLocalMap(map);
    // Remembers the open window, so that Build reopens it the next time the screen is created on
    // such a map.
    PrefSetFlag(PREF_FLAG_WORLD_MAP_LOCAL_MAP, 1);
    const MissionClientData& data = *ConstMissionGetClientData(MissionCliGetMissionId());
    float mapRect[4];
    GmMapWindowGameRect(mapRect);
    GmMapPoint centre = {(float)data.mapX + (mapRect[2] - mapRect[0]) / MAP_GAME_UNITS_PER_PIXEL / 2,
                         (float)data.mapY + (mapRect[3] - mapRect[1]) / MAP_GAME_UNITS_PER_PIXEL / 2};
    const GmMapArea& v = map.camera.Visible();
    // Moves just the spring's target, so the camera glides there over the following updates
    // instead of jumping.
    if (centre.x < v.x0 || centre.x > v.x1 || centre.y < v.y0 || centre.y > v.y1) map.camera.SetCenter(centre, false);
}

void CloseLocalMap(CWorldMap& map) {
    if (FrameId window = Child(map, WORLD_MAP_CHILD_LOCAL_MAP)) FrameDestroy(window);
    FrameShow(Child(map, WORLD_MAP_CHILD_POSITION), 1);
    PrefSetFlag(PREF_FLAG_WORLD_MAP_LOCAL_MAP, 0);
}

void ToggleLocalMap(CWorldMap& map) {
    if (Child(map, WORLD_MAP_CHILD_LOCAL_MAP))
        CloseLocalMap(map);
    else
        OpenLocalMap(map);
}

// Position image.

void PlacePosition(CWorldMap& map) {
    // The view is told the player's position even when there is no image to move.
    GmMapPoint follow = FollowPoint(map);
    if (map.mapView) map.mapView->SetPlayerPosition(follow);
    FrameId image = Child(map, WORLD_MAP_CHILD_POSITION);
    if (!image) return;
    GmMapPoint at = map.camera.MapToFrame(follow);
    FrameSetRect(image, {at.x - POSITION_SIDE / 2, at.y - POSITION_SIDE / 2}, {POSITION_SIDE, POSITION_SIDE});
    Vec3 view;
    GmCamGetViewVector(&view, false);
    // A view along +y gives angle 0, and one along +x gives atan2(-1, 0), a quarter turn the other
    // way. A view with no horizontal part has no direction, so the image is left unturned.
    const float angle = (view.x || view.y) ? std::atan2(-view.x, view.y) : 0;
    // The offsets in the matrix below keep the centre fixed: for (0.5, 0.5) the first row gives
    // 0.5c - 0.5s + 0.5 - 0.5c + 0.5s = 0.5. Dropping them would turn the picture about its
    // corner.
    const float c = std::cos(angle), s = std::sin(angle);
    // Texture coordinates turn about the image's centre.
    const CtlImgLocalTransform turn = {
        0, {{c, -s, 0, 0.5f - 0.5f * c + 0.5f * s}, {s, c, 0, 0.5f - 0.5f * s - 0.5f * c}, {0, 0, 1, 0}}};
    const CtlImgLocalTransforms transforms = {1, &turn};
    FrameSendMsg(image, CTL_IMG_MSG_SET_TRANSFORMS, (void*)&transforms, nullptr);
}

void PlaceAll(CWorldMap& map) {
    PlaceTags(map);
    PlacePosition(map);
    PlaceLocalMap(map);
}

// Hands the camera's rectangle to the view. The stream rectangle is updated only on request:
// during a zoom it stays as it was, and ZoomIn has already set it to the place where the zoom will
// end.
void ViewFollowsCamera(CWorldMap& map, bool stream) {
    if (!map.mapView) return;
    const GmMapArea& v = map.camera.Visible();
    if (stream) map.mapView->SetStreamRect(v);
    map.mapView->SetViewRect(v);
}

// Modes.

void StartDrag(CWorldMap& map) {
    // The dialog is placed once, beside its tag, and PlaceAll does not move it, so it would be
    // left behind once the map slides.
    if (FrameId dialog = Child(map, WORLD_MAP_CHILD_INFO)) FrameDestroy(dialog);
    // Set before RefreshTags, which reads the mode to disable the tags for the length of the drag.
    map.mode = WORLD_MAP_MODE_DRAG;
    RefreshTags(map);
    SetCursor(map, FILE_CURSOR_DRAG, 6);
}

void ZoomIn(CWorldMap& map, float px, float py) {
    // Converted first, while the camera still describes the picture that was clicked.
    GmMapPoint target = map.camera.FrameToMap(px, py);
    map.mode = WORLD_MAP_MODE_ZOOM_IN;
    map.progress = 0;
    // Mode and stage are both set before RefreshTags; stage 2 keeps the tags compact while they
    // fade out.
    map.stage = 2;
    RefreshTags(map);
    // In the overview the blend is 0 and the spring has no weight in Visible, so this jump does
    // not show. The picture slides towards the target as the blend rises.
    map.camera.SetCenter(target, true);
    if (map.mapView) {
        // Read back from the spring rather than from target, because SetCenter may have clamped
        // it. The rectangle is exactly what detail mode will show, one map pixel per frame pixel.
        const float cx = map.camera.spring.value[0], cy = map.camera.spring.value[1];
        const float hw = map.camera.frameW / 2, hh = map.camera.frameH / 2;
        map.mapView->SetStreamRect({cx - hw, cy - hh, cx + hw, cy + hh});
    }
    FadeTags(map, 1, 0, TAG_FADE_LONG);
}

void ZoomOut(CWorldMap& map) {
    // Hidden, not destroyed; StepTransition shows them again when a zoom back in has finished.
    for (unsigned code : {WORLD_MAP_CHILD_LOCAL_MAP, WORLD_MAP_CHILD_LOCAL_MAP_BUTTON})
        if (FrameId child = Child(map, code)) FrameShow(child, 0);
    map.mode = WORLD_MAP_MODE_ZOOM_OUT;
    map.progress = 0;
    map.stage = 0;
    // Without culling, since the overview shows far more of the world than the detail view. It
    // comes before FadeTags so that tags created here fade along with the old ones.
    GmMapUpdateLocationTags(map, false);
    RefreshTags(map);
    FadeTags(map, 1, 0, TAG_FADE_SHORT);
    FrameFadeOpacity(Child(map, WORLD_MAP_CHILD_POSITION), 1, 0, TAG_FADE_SHORT, FRAME_FADE_FROM_SOURCE);
    if (FrameId dialog = Child(map, WORLD_MAP_CHILD_INFO)) {
        // The dialog destroys itself when its fade ends. It is disabled at once so that a click
        // during the fade cannot start travel.
        FrameFadeOpacity(dialog, 1, 0, TAG_FADE_SHORT, FRAME_FADE_FROM_SOURCE | FRAME_FADE_DESTROY);
        FrameEnable(dialog, 0);
    }
}

void SetBlend(CWorldMap& map, float blend) {
    map.camera.blend = blend;
    // The blend is part of Visible's result, so the cache must be cleared before MarkerScale reads
    // the rectangle below.
    map.camera.valid = false;
    if (!map.mapView) return;
    map.mapView->SetDetail(blend);
    map.mapView->SetMarkerScale(MarkerScale(map));
}

void StepTransition(CWorldMap& map, float elapsed) {
    // Progress is the share of the zoom already done. The stage checks run in order and not as
    // alternatives, so one long frame can pass through each of them and still leave tags and mode
    // in their final state.
    map.progress += elapsed / TRANSITION_SECONDS;
    if (map.mode == WORLD_MAP_MODE_ZOOM_IN) {
        // The long fade-out begun in ZoomIn takes 0.4 of the zoom, so the tags are invisible by
        // now and can change to the full look unseen.
        if (map.progress >= 0.4f && map.stage == 2) {
            map.stage = 1;
            RefreshTags(map);
        }
        // Starting the short fade at 0.8 makes it end at 1.0, together with the zoom.
        if (map.progress >= 0.8f && map.stage == 1) {
            map.stage = 0;
            RefreshTags(map);
            FadeTags(map, 0, 1, TAG_FADE_SHORT);
            FrameFadeOpacity(Child(map, WORLD_MAP_CHILD_POSITION), 0, 1, TAG_FADE_SHORT, FRAME_FADE_FROM_SOURCE);
        }
        if (map.progress >= 1) {
            // The mode changes before the steps below, because RefreshTags reads it to enable the
            // tags.
            map.mode = WORLD_MAP_MODE_DETAIL;
            for (unsigned code : {WORLD_MAP_CHILD_LOCAL_MAP, WORLD_MAP_CHILD_LOCAL_MAP_BUTTON})
                if (FrameId child = Child(map, code)) FrameShow(child, 1);
            // The final blend comes before the culling two lines down, which needs the finished
            // detail rectangle to decide which tags to drop.
            SetBlend(map, 1);
            GmMapUpdateLocationTags(map, true);
            RefreshTags(map);
            if (map.zoomable) SetCursor(map, FILE_CURSOR_DETAIL, 11);
        } else {
            SetBlend(map, GmWorldMapEase(map.progress));
        }
    } else {
        // The mirror of zooming in: the short fade-out ends at 0.2, the tags turn compact unseen,
        // and the long fade-in from 0.6 ends at 1.0.
        if (map.progress >= 0.2f && map.stage == 0) {
            map.stage = 1;
            RefreshTags(map);
        }
        if (map.progress >= 0.6f && map.stage == 1) {
            map.stage = 2;
            RefreshTags(map);
            FadeTags(map, 0, 1, TAG_FADE_LONG);
        }
        if (map.progress >= 1) {
            map.mode = WORLD_MAP_MODE_OVERVIEW;
            SetBlend(map, 0);
            RefreshTags(map);
            SetCursor(map, FILE_CURSOR_OVERVIEW, 11);
        } else {
            // Runs the same curve backwards, from 1 down to 0, so both directions share one
            // motion.
            SetBlend(map, GmWorldMapEase(1 - map.progress));
        }
    }
    // By now the blend is up to date, so the view and the children are placed from the same
    // rectangle.
    ViewFollowsCamera(map, false);
    PlaceAll(map);
}

void Update(CWorldMap& map, float elapsed) {
    CWorldMapCamera& camera = map.camera;
    const float before[2] = {camera.spring.value[0], camera.spring.value[1]};
    MathSmoothDamp2d(&camera.spring, elapsed);
    // Compares the centre before and after the spring's step, so a resting camera costs no tag
    // updates. When it has moved, tags are created or dropped for the new rectangle before all are
    // placed.
    if (camera.spring.value[0] != before[0] || camera.spring.value[1] != before[1]) {
        camera.valid = false;
        ViewFollowsCamera(map, true);
        GmMapUpdateLocationTags(map, true);
        PlaceTags(map);
    }
    if (map.mode == WORLD_MAP_MODE_DETAIL) {
        // Done on each update even with the camera at rest, since the player can walk or turn
        // meanwhile.
        PlacePosition(map);
        PlaceLocalMap(map);
    } else if (map.mode == WORLD_MAP_MODE_ZOOM_IN || map.mode == WORLD_MAP_MODE_ZOOM_OUT) {
        StepTransition(map, elapsed);
    }
    if (!map.mapView) return;
    map.mapView->Update(elapsed);
    // The frame's own opacity is passed on each time, so the 3D picture fades together with the
    // screen.
    map.mapView->SetTransparency(FrameGetOpacity(map.frameId));
}

// Travel.

MissionId Successor(MissionId mission) {
    // Follows a single link: a map flagged as replaced yields its linked mission, and any other
    // yields itself. A replaced map without a link trips the assertion.
    const MissionClientData& data = *ConstMissionGetClientData(mission);
    if (!(data.flags & MISSION_FLAG_REPLACED)) return mission;
    ASSERT_TEXT(data.linkedMission != MISSIONS, "MISSIONS != testMissionData.successor");
    return data.linkedMission;
}

} // namespace

// Broadcasts the travel request and then lets the screen close itself. A map flagged as a port is
// ignored entirely, without starting the timer. Callers resolve replaced maps through Successor
// beforehand where they need it.
void GmMapTravelTo(CWorldMap& map, MissionId mission, int32_t territory, uint32_t language, uint32_t district) {
    const MissionClientData& data = *ConstMissionGetClientData(mission);
    if (data.flags & MISSION_FLAG_PORT) return;
    if (GmMissionGetMapTag(mission) == TAG_GUILD_HALL) {
        // A guild hall is requested by the player's guild key; the territory, language and
        // district are not used.
        FrameBroadcastMsg(UI_MSG_TRAVEL_GUILD_HALL, GuildCliGetPlayerGuildKey(), nullptr);
    } else {
        // Receivers read these by position: mission, territory, language, district.
        const uint32_t travel[4] = {mission, (uint32_t)territory, language, district};
        FrameBroadcastMsg(UI_MSG_TRAVEL, travel, nullptr);
    }
    // When the timer fires, WorldMapProc clicks the close button, so the screen stays up for half
    // a second after the request.
    FrameSetTimer(map.frameId, TIMER_CLOSE, CLOSE_SECONDS);
}

namespace {

void OpenDialog(CWorldMap& map, FrameId tag, MissionId mission) {
    if (FrameId old = Child(map, WORLD_MAP_CHILD_INFO)) FrameDestroy(old);
    Vec2 position, size;
    FrameGetRect(tag, &position, &size, nullptr, nullptr);
    // The tag's centre is the point the dialog opens from, and it is also handed to the dialog.
    const float ax = position.x + size.x / 2, ay = position.y + size.y / 2;
    const GmMapInfoCreate create = {mission, ax, ay};
    // The creation data lives on this stack frame, so the dialog has to take what it needs while
    // it is being created.
    FrameId dialog = FrameCreate(map.frameId, 0, WORLD_MAP_CHILD_INFO, GmMapInfoProc, (uintptr_t)&create, nullptr);
    FrameSetLayer(dialog, 3);
    Vec2 want = FrameGetPreferredSize(dialog);
    // The dialog opens towards the frame's middle. In a frame 1000 wide, a tag at 300 puts it at
    // 328; a tag at 700 with a dialog 200 wide puts it at 700 - 28 - 200 = 472.
    const float x = ax < map.camera.frameW / 2 ? ax + DIALOG_OFFSET : ax - DIALOG_OFFSET - want.x;
    const float y = ay < map.camera.frameH / 2 ? ay + DIALOG_OFFSET : ay - DIALOG_OFFSET - want.y;
    FrameSetRect(dialog, {x, y}, want);
}

void ChildNotify(CWorldMap& map, const FrameMsgNotify& notify) {
    const unsigned code = notify.childCode;
    // Tag codes fill the range from the base up to base plus MISSIONS, so they are tested as a
    // range before the fixed codes in the switch.
    if (code >= WORLD_MAP_TAG_CHILD_BASE && code < WORLD_MAP_TAG_CHILD_BASE + MISSIONS) {
        const MissionId mission = code - WORLD_MAP_TAG_CHILD_BASE;
        // A tag can be shown for a map the player cannot travel to; its clicks end here.
        if (!(GmMapGetTravelFlags(mission) & MAP_TRAVEL_FLAG_TRAVEL)) return;
        if (notify.notifyId == MAP_TAG_NOTIFY_CLICK) {
            OpenDialog(map, notify.childId, mission);
        } else if (notify.notifyId == MAP_TAG_NOTIFY_DOUBLE_CLICK) {
            // Resolved before the territory and language are looked up, so they are chosen for the
            // map that is really entered.
            const MissionId to = Successor(mission);
            int territory;
            unsigned language;
            UiGetPreferredTerritoryLanguage(to, &territory, &language);
            GmMapTravelTo(map, to, territory, language, 0);
        }
        return;
    }
    switch (code) {
    case WORLD_MAP_CHILD_CLOSE:
        // The screen does not destroy itself; it tells its owner, which decides.
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) FrameNotify(map.frameId, WORLD_MAP_NOTIFY_CLOSE, nullptr, nullptr);
        break;
    case WORLD_MAP_CHILD_RETURN:
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) FrameBroadcastMsg(UI_MSG_TRAVEL_RETURN, nullptr, nullptr);
        break;
    case WORLD_MAP_CHILD_LOCAL_MAP_BUTTON:
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) ToggleLocalMap(map);
        break;
    case WORLD_MAP_CHILD_DISTRICT:
        if (notify.notifyId == DISTRICT_NOTIFY_CHOSEN) {
            // Starts with the invalid mission so that the assertion catches a district control
            // that did not fill in its answer.
            uint32_t choice[4] = {MISSIONS, 0, 0, 0}; // mission, territory, language, district
            FrameSendMsg(notify.childId, DISTRICT_MSG_GET, nullptr, choice);
            ASSERT_TEXT(choice[0] != MISSIONS, "MISSIONS != dialogMission.mission");
            GmMapTravelTo(map, choice[0], (int32_t)choice[1], choice[2], choice[3]);
        }
        break;
    case WORLD_MAP_CHILD_INFO:
        if (notify.notifyId == MAP_INFO_NOTIFY_TRAVEL) {
            uint32_t choice[4] = {}; // language, district, mission, territory
            FrameSendMsg(notify.childId, MAP_INFO_MSG_GET_DESTINATION, nullptr, choice);
            // This answer has a different order from the district one: language, district,
            // mission, territory. The dialog shows the tag's own mission, so a replaced map is
            // resolved here.
            GmMapTravelTo(map, Successor(choice[2]), (int32_t)choice[3], choice[0], choice[1]);
            if (FrameId dialog = Child(map, WORLD_MAP_CHILD_INFO)) FrameDestroy(dialog);
        }
        break;
    case WORLD_MAP_CHILD_LOCAL_MAP:
        // The window asks to be closed instead of closing itself, which lets CloseLocalMap also
        // bring back the position image and clear the preference.
        if (notify.notifyId == NOTIFY_LOCAL_MAP_CLOSED) CloseLocalMap(map);
        break;
    }
}

// Input.

void KeyDown(CWorldMap& map, const FrameMsgKey& key) {
    switch (key.key) {
    case KEY_POINT_REQUEST: {
        if (!MissionCliIsGameMaster() || MissionCliIsObserver()) break;
        // Both Ctrl and Shift must be held; other modifiers make no difference.
        if ((key.modifiers & (KEY_MOD_CTRL | KEY_MOD_SHIFT)) != (KEY_MOD_CTRL | KEY_MOD_SHIFT)) break;
        // The position is infinite until the first mouse message arrives, and an infinite point
        // cannot be converted.
        if (std::isinf(map.lastMouse[0])) break;
        float mapRect[4];
        GmMapWindowGameRect(mapRect);
        // Two conversions in a row: frame pixels to map pixels, then map pixels to game units of
        // the current map.
        GmMapPoint game =
            GmMapWindowToGamePoint(map.missionRect, mapRect, map.camera.FrameToMap(map.lastMouse[0], map.lastMouse[1]));
        const float point[2] = {game.x, game.y};
        CharCliSendPointRequest(point);
        break;
    }
    case KEY_LOCAL_MAP:
        if (map.mode == WORLD_MAP_MODE_DETAIL) ToggleLocalMap(map);
        break;
    case KEY_ZOOM:
        // The same key works both ways. During a drag or a running zoom neither branch applies, so
        // a zoom cannot be restarted halfway.
        if (map.mode == WORLD_MAP_MODE_DETAIL && map.zoomable)
            ZoomOut(map);
        else if (map.mode == WORLD_MAP_MODE_OVERVIEW)
            ZoomIn(map, std::isinf(map.lastMouse[0]) ? map.camera.frameW / 2 : map.lastMouse[0],
                   std::isinf(map.lastMouse[1]) ? map.camera.frameH / 2 : map.lastMouse[1]);
        break;
    }
}

void MouseDown(CWorldMap& map, const FrameMouseMsg& mouse) {
    if (map.mode == WORLD_MAP_MODE_DETAIL) {
        if (mouse.button == FRAME_BUTTON_LEFT && map.zoomable && !FrameGamepadIsActive()) {
            // When this timer fires in detail mode, WorldMapProc zooms out. MouseMove cancels it
            // once the press has become a drag.
            FrameSetTimer(map.frameId, TIMER_HOLD, HOLD_SECONDS);
            map.pressPos[0] = mouse.x;
            map.pressPos[1] = mouse.y;
        } else if (mouse.button == FRAME_BUTTON_RIGHT) {
            StartDrag(map);
        }
    } else if (map.mode == WORLD_MAP_MODE_OVERVIEW && mouse.button == FRAME_BUTTON_LEFT) {
        ZoomIn(map, mouse.x, mouse.y);
    }
    map.lastMouse[0] = mouse.x;
    map.lastMouse[1] = mouse.y;
}

void MouseMove(CWorldMap& map, const FrameMouseMsg& mouse) {
    // Infinity marks a position not seen yet. Seeding it here keeps the drag distance below
    // finite; otherwise the first move would count as a drag.
    if (std::isinf(map.pressPos[0])) {
        map.pressPos[0] = mouse.x;
        map.pressPos[1] = mouse.y;
    }
    if (std::isinf(map.lastMouse[0])) {
        map.lastMouse[0] = mouse.x;
        map.lastMouse[1] = mouse.y;
    }
    if (map.mode == WORLD_MAP_MODE_DETAIL && (mouse.buttonState & (1u << FRAME_BUTTON_LEFT))) {
        const float dx = mouse.x - map.pressPos[0], dy = mouse.y - map.pressPos[1];
        // Two pixels each way give 8 and stay a press; three across and one up give 10 and start
        // the drag.
        if (dx * dx + dy * dy > DRAG_START_SQUARED) {
            FrameKillTimer(map.frameId, TIMER_HOLD);
            StartDrag(map);
        }
    }
    if (map.mode == WORLD_MAP_MODE_DRAG) {
        CWorldMapCamera& camera = map.camera;
        GmMapPoint from = camera.FrameToMap(map.lastMouse[0], map.lastMouse[1]);
        GmMapPoint to = camera.FrameToMap(mouse.x, mouse.y);
        // Shifts the centre by the difference of the two map points, which keeps the same spot
        // under the pointer. Moving 10 pixels right in detail lowers the centre's x by 10, until
        // SetCenter's clamp stops it at the world's edge.
        camera.SetCenter({camera.spring.value[0] + from.x - to.x, camera.spring.value[1] + from.y - to.y}, true);
    }
    map.lastMouse[0] = mouse.x;
    map.lastMouse[1] = mouse.y;
}

void MouseUp(CWorldMap& map, const FrameMouseMsg& mouse) {
    const unsigned held = (1u << FRAME_BUTTON_LEFT) | (1u << FRAME_BUTTON_RIGHT);
    // The drag lasts until both buttons are up, so letting go of one while the other is held does
    // not end it.
    if (map.mode != WORLD_MAP_MODE_DRAG || (mouse.buttonState & held)) return;
    map.mode = WORLD_MAP_MODE_DETAIL;
    RefreshTags(map);
    if (map.zoomable)
        SetCursor(map, FILE_CURSOR_DETAIL, 11);
    else
        FrameClearCursor(map.frameId);
}

void Scroll(CWorldMap& map, const FrameMouseMsg& mouse, bool vertical) {
    // Handles only stick scrolling in detail mode; other wheel messages are swallowed without
    // effect.
    if (mouse.flags != SCROLL_FROM_STICK || map.mode != WORLD_MAP_MODE_DETAIL) return;
    float delta;
    // For these messages the button field holds the bits of a float, so they are copied across
    // unchanged. A cast would convert the integer's value instead.
    MemCopy(&delta, &mouse.button, sizeof delta);
    const float dx = vertical ? 0 : -delta, dy = vertical ? delta : 0;
    // A vertical amount is subtracted from y and a horizontal one added to x. The sum starts from
    // the target, which is already clamped, so pushing against an edge builds up no extra
    // distance.
    map.camera.SetCenter({map.camera.spring.target[0] - dx, map.camera.spring.target[1] - dy}, true);
}

void SetQuestMarker(CWorldMap& map, uint32_t quest, const CharMapPoint& marker, MissionId mission) {
    if (!map.mapView) return;
    // Positive infinity means the quest has no place, and the markers are left as they are.
    if (std::isinf(marker.x) && marker.x > 0) return;
    float mapRect[4];
    GmMapWindowGameRect(mapRect);
    GmMapPoint at = GmMapViewGameToMap(map.missionRect, mapRect, marker.x, marker.y);
    // A quest on this map, or one that names no map, passes its own point as the last argument and
    // infinity for the other. A quest elsewhere passes its point first and the other mission's
    // point last.
    if (mission == MISSIONS || mission == MissionCliGetMissionId())
        map.mapView->SetMarkers((int)quest, {INFINITY, INFINITY}, at);
    else
        map.mapView->SetMarkers((int)quest, at, GmMapViewGetMissionPoint(map.missionRect, mission));
    GmMapUpdateLocationTags(map, false);
}

void OnUiMsg(CWorldMap& map, unsigned msg, const void* payload) {
    switch (msg) {
    case UI_MSG_GUILD_UPDATE:
    case UI_MSG_GUILD_RESET:
    case UI_MSG_GUILD_HALL: GmMapUpdateLocationTags(map, false); break;
    case UI_MSG_GUILD_MAP_DATA:
        if (map.mapView) map.mapView->RebuildFrontier();
        break;
    case UI_MSG_QUEST_ADDED:
    case UI_MSG_QUEST_MARKER:
    case UI_MSG_QUEST_CHANGED: {
        uint32_t quest, mission;
        CharMapPoint marker;
        // The payload is the quest id, the marker point and the mission id packed back to back, so
        // each part is copied out at its byte offset.
        std::memcpy(&quest, payload, sizeof quest);
        std::memcpy(&marker, (const uint8_t*)payload + sizeof quest, sizeof marker);
        std::memcpy(&mission, (const uint8_t*)payload + sizeof quest + sizeof marker, sizeof mission);
        uint32_t active;
        // With no active quest any quest message is taken; otherwise only the active quest's may
        // move the marker. The id is stored so that the removal message below can be matched to
        // it.
        if (!CharCliGetActiveQuest(&active, nullptr, nullptr) || active == quest) {
            map.questId = (int)quest;
            SetQuestMarker(map, quest, marker, mission);
        }
        break;
    }
    case UI_MSG_QUEST_ACTIVE_CLEARED:
        if (map.mapView) map.mapView->ClearMarkers();
        break;
    case UI_MSG_QUEST_REMOVED:
        // Here the payload pointer is itself the quest id and must not be dereferenced.
        if (map.mapView && (int)(uintptr_t)payload == map.questId) map.mapView->ClearMarkers();
        break;
    case UI_MSG_EXPLORED_MAP_CHANGED:
        if (map.mapView) {
            GmMapPoint p = FollowPoint(map);
            // With the player at (500, 500) this covers about 447.9 to 552.1 on both axes.
            map.mapView->OnExploredChanged(
                {p.x - EXPLORED_REACH, p.y - EXPLORED_REACH, p.x + EXPLORED_REACH, p.y + EXPLORED_REACH});
        }
        break;
    }
}

// Building.

void Build(CWorldMap& map, FrameId frameId, unsigned world) {
    map.frameId = frameId;
    map.world = world;
    FrameSetCached(frameId, 0);
    // A map of no world has no world picture: no view and no world accessor.
    if (world < CONST_WORLD_MAPS) {
        const WorldData& data = *ConstWorldGetData(world);
        map.camera.world = {(float)data.originX, (float)data.originY, (float)data.extentX, (float)data.extentY};
        // The extent values are the far edges and not sizes, hence the subtraction. One long side
        // is enough.
        map.zoomable = (float)(data.extentX - data.originX) > ZOOMABLE_PIXELS ||
                       (float)(data.extentY - data.originY) > ZOOMABLE_PIXELS;
        map.mapView = new CMapView(world, MAP_VIEW_FLAG_DRIFT);
    }
    const MissionId mission = MissionCliGetMissionId();
    // Null when there is no valid current mission; the uses further down test it.
    const MissionClientData* data = mission < MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
    const CodedString* title;
    if (MissionCliIsObserver() || !data) {
        title = TextEncodeId(TEXT_TITLE_OBSERVER);
    } else {
        map.missionRect = GmMapViewGetMissionRect(mission);
        // A map without a rectangle gets one of zero size at its point, so it does not count as
        // empty when the position image is shown or hidden below.
        if (IsEmpty(map.missionRect))
            map.missionRect = {(uint32_t)data->mapX, (uint32_t)data->mapY, (uint32_t)data->mapX, (uint32_t)data->mapY};
        title = TextEncode(TEXT_TITLE, PARAM_CODED, TextEncodeId(data->name), 0u);
        // Such a map starts below the world's far y edge and so lies outside the picture.
        // FollowPoint depends on this and on missionRect, so both are set before it is called.
        map.offMap = map.mapView && (float)map.missionRect.y0 > map.camera.world.y1;
        map.hasPoint = data->mapX || data->mapY;
    }
    GmMapPoint p = FollowPoint(map);
    CWorldMapCamera& camera = map.camera;
    if (GmWorldMapOpensInDetail(map.zoomable, p)) {
        map.mode = WORLD_MAP_MODE_DETAIL;
        camera.blend = 1;
        // A world too small to zoom opens in detail even when the player's place is unknown, and
        // then looks at its middle.
        if (!NearZero(p.x) && !NearZero(p.y))
            camera.SetCenter(p, true);
        else
            camera.SetCenter({(camera.world.x0 + camera.world.x1) / 2, (camera.world.y0 + camera.world.y1) / 2}, true);
        if (map.zoomable) SetCursor(map, FILE_CURSOR_DETAIL, 11);
    } else {
        map.mode = WORLD_MAP_MODE_OVERVIEW;
        camera.blend = 0;
        SetCursor(map, FILE_CURSOR_OVERVIEW, 11);
    }
    if (map.mapView) {
        // The view gets its blend, scale and mission rectangle before the quest marker is set, so
        // it starts in step with the camera.
        map.mapView->SetDetail(camera.blend);
        map.mapView->SetMarkerScale(MarkerScale(map));
        map.mapView->SetMissionRect(map.missionRect);
        map.mapView->SetShowFootprints(data && GmMapViewShowsFootprints(MissionCliGetMap(), data->flags));
        uint32_t quest, questMission;
        CharMapPoint marker;
        if (CharCliGetActiveQuest(&quest, &marker, &questMission)) {
            map.questId = (int)quest;
            SetQuestMarker(map, quest, marker, questMission);
        }
    }

    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(FILE_POSITION, path);
    HGrTexture texture = GrTextureLoad(path, 0);
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &POSITION_TEX_OP, &POSITION_TEX_FLAGS, nullptr, nullptr, 0x20003E0, 0);
    // The material has been created from the texture by now, so Build gives up its own handle. The
    // material's handle goes the same way once the image exists.
    HandleClose(texture);
    const CtlImgDesc position = {material, {1, 1}, {0, 0}, {POSITION_SIDE, POSITION_SIDE}};
    FrameId image = FrameCreate(frameId, 0, WORLD_MAP_CHILD_POSITION, CtlImgProc, (uintptr_t)&position, nullptr);
    HandleClose(material);
    FrameSetLayer(image, 1);
    FrameShow(image, !IsEmpty(map.missionRect));

    TArray<CodedString> text;
    TextAppendCodedTo(&text, title);
    TextAppendIdTo(&text, TEXT_BREAK);
    TextAppendIdTo(&text, TEXT_HINT);
    FrameId titleFrame =
        FrameCreate(frameId, STYLE_TITLE, WORLD_MAP_CHILD_TITLE, CtlTextProc, (uintptr_t)text.Ptr(), nullptr);
    FrameAddClass(titleFrame, UiCtlTipProc, 0);
    FrameSetTextStyle(titleFrame, TITLE_TEXT_STYLE);
    FrameSetLayer(titleFrame, 2);

    FrameSetLayer(FrameCreate(frameId, STYLE_CLOSE, WORLD_MAP_CHILD_CLOSE, UiCtlBtnProc,
                              (uintptr_t)TextEncodeId(TEXT_CLOSE), nullptr),
                  2);
    // The return button exists only on a guild hall map. Layout copes with its absence.
    if (data && data->type == TAG_GUILD_HALL)
        FrameSetLayer(FrameCreate(frameId, STYLE_BUTTON, WORLD_MAP_CHILD_RETURN, UiCtlBtnProc,
                                  (uintptr_t)TextEncodeId(TEXT_RETURN), nullptr),
                      2);
    if (map.zoomable)
        FrameSetLayer(
            FrameCreate(frameId, 0, WORLD_MAP_CHILD_INPUT_GUIDE, GmInputGuideProc, INPUT_GUIDE_WORLD_MAP, nullptr), 3);
    // Registered for game masters only; KeyDown checks again, and also turns observers away.
    if (MissionCliIsGameMaster()) FrameRegisterKey(frameId, KEY_POINT_REQUEST, KEY_POINT_REQUEST_FLAGS);
    if (map.zoomable) FrameRegisterKey(frameId, KEY_ZOOM, KEY_ZOOM_FLAGS);
    FrameRegisterMsg(frameId, FRAME_MSG_UPDATE);
    for (unsigned msg : UI_MSGS)
        FrameRegisterMsg(frameId, msg);
    // The local map window is meant for maps off the world picture that still have a point to hang
    // it on. Elsewhere neither its key nor its button exists.
    if (map.offMap && map.hasPoint) {
        FrameRegisterKey(frameId, KEY_LOCAL_MAP, KEY_LOCAL_MAP_FLAGS);
        FrameSetLayer(FrameCreate(frameId, STYLE_BUTTON, WORLD_MAP_CHILD_LOCAL_MAP_BUTTON, UiCtlBtnProc,
                                  (uintptr_t)TextEncodeId(TEXT_LOCAL_MAP), nullptr),
                      2);
        // Has to follow the creation of the position image, which OpenLocalMap hides.
        if (PrefGetFlag(PREF_FLAG_WORLD_MAP_LOCAL_MAP)) OpenLocalMap(map);
    }
    FrameGamepadSetFlags(frameId, GAMEPAD_FLAGS, 0);
    // Binds the pad button to the zoom key, so both share the same branch in KeyDown.
    const FrameGamepadBinding zoom = {GAMEPAD_BUTTON_ZOOM, KEY_ZOOM};
    FrameGamepadSetOverlayBindings(frameId, 1, &zoom);
}

void Layout(CWorldMap& map, const FrameMsgLayout& layout) {
    CWorldMapCamera& camera = map.camera;
    if (layout.width != camera.frameW || layout.height != camera.frameH) {
        // At least 1, because the camera's conversions divide by both sizes.
        camera.frameW = std::max(1.0f, layout.width);
        camera.frameH = std::max(1.0f, layout.height);
        camera.valid = false;
        // The old target may lie too near an edge for the new size, so it is clamped again; the
        // centre then glides there.
        camera.SetCenter({camera.spring.target[0], camera.spring.target[1]}, false);
        if (map.mapView) {
            map.mapView->SetViewRect(camera.Visible());
            map.mapView->SetMarkerScale(MarkerScale(map));
        }
        const bool detail = map.mode == WORLD_MAP_MODE_DRAG || map.mode == WORLD_MAP_MODE_DETAIL;
        if (detail && map.mapView) map.mapView->SetStreamRect(camera.Visible());
        // In detail or drag, tags outside the frame are dropped. In the overview and during a zoom
        // they are all kept.
        GmMapUpdateLocationTags(map, detail);
    }
    // The buttons stack leftward from the bottom right corner.
    MathRect margins = {0, 0, layout.width, layout.height};
    FrameMarginsInset(BUTTON_INSET, LEFT, &margins);
    float buttonsTop = 0;
    for (unsigned code : {WORLD_MAP_CHILD_CLOSE, WORLD_MAP_CHILD_RETURN}) {
        FrameId button = Child(map, code);
        if (!button) continue;
        FrameMarginsParams params = {};
        params.inputMask = FrameMarginsParams::INPUT_WIDTH_MIN;
        params.width = BUTTON_WIDTH_MIN;
        // Each placed button takes its width off the margins, so the next one lands to its left
        // and margins.x1 ends up as the left edge of the row.
        FrameSetMargins(button, BOTTOM | RIGHT | STACK_H, &margins, &params);
        buttonsTop = std::max(buttonsTop, params.y + params.placedHeight);
    }
    // The title sits centred on the bottom edge, over the buttons where it would reach into their row.
    if (FrameId title = Child(map, WORLD_MAP_CHILD_TITLE)) {
        Vec2 size = FrameGetPreferredSize(title);
        float x = (layout.width - size.x) / 2, y = 0;
        // In a frame 1000 wide, a title of 600 ends at 800. If the buttons leave x1 at 740 it
        // would overlap them, so it moves up to the top of their row.
        if (x + size.x > margins.x1) y = buttonsTop;
        FrameSetRect(title, {x, y}, size);
    }
    if (FrameId button = Child(map, WORLD_MAP_CHILD_LOCAL_MAP_BUTTON)) {
        Vec2 size = FrameGetPreferredSize(button);
        FrameSetRect(button, {BUTTON_MARGIN, BUTTON_MARGIN}, {std::max(size.x, BUTTON_WIDTH_MIN), size.y});
    }
    if (FrameId guide = Child(map, WORLD_MAP_CHILD_INPUT_GUIDE))
        FrameSetRect(guide, {GUIDE_X, (layout.height - GUIDE_H) / 2}, {GUIDE_W, GUIDE_H});
    // Runs on each layout, even when the size is unchanged.
    PlaceAll(map);
}

void Destroy(CWorldMap* map) {
    if (!map) return;
    // The map owns its view, which may be null on a map of no world.
    delete map->mapView;
    delete map;
}

} // namespace

const GmMapArea& CWorldMapCamera::Visible() const {
    // Whoever changes the spring's value, the blend or the frame size must clear valid. The result
    // refers to the cached member, so a kept reference shows new values after the next
    // recomputation.
    if (valid) return visible;
    const float m = blend, W = frameW, H = frameH;
    const float rw = world.x1 - world.x0, rh = world.y1 - world.y0;
    // Map pixels per frame pixel in the overview, fitted to the frame's shorter side. A 1000 by
    // 500 frame on a 4000 by 3000 world gives 3000 / 500 = 6.
    const float v = W < H ? rw / W : rh / H;
    const float cx = (world.x0 + world.x1) / 2 * (1 - m) + spring.value[0] * m;
    const float cy = (world.y0 + world.y1) / 2 * (1 - m) + spring.value[1] * m;
    // Mixes frame size and overview size by the blend. With the numbers above, the width is 6000
    // at blend 0, 1000 at blend 1 and 500 + 3000 = 3500 halfway.
    const float hw = (W * m + W * v * (1 - m)) / 2, hh = (H * m + H * v * (1 - m)) / 2;
    visible = {cx - hw, cy - hh, cx + hw, cy + hh};
    valid = true;
    return visible;
}

void CWorldMapCamera::Clamp(float* x, float* y) const {
    // Keeps half a frame between the centre and each edge, so nothing beyond the world shows in
    // detail. With a world from 0 to 4000 and a frame of 1000, x 200 becomes 500. A world no
    // larger than the frame is centred.
    if (frameW < world.x1 - world.x0)
        *x = std::max(world.x0 + frameW / 2, std::min(*x, world.x1 - frameW / 2));
    else
        *x = (world.x0 + world.x1) / 2;
    if (frameH < world.y1 - world.y0)
        *y = std::max(world.y0 + frameH / 2, std::min(*y, world.y1 - frameH / 2));
    else
        *y = (world.y0 + world.y1) / 2;
}

void CWorldMapCamera::SetCenter(GmMapPoint point, bool jump) {
    Clamp(&point.x, &point.y);
    spring.target[0] = point.x;
    spring.target[1] = point.y;
    // Visible does not use the target, so the cache stays valid; the spring moves the centre
    // later, in Update.
    if (!jump) return;
    spring.value[0] = point.x;
    spring.value[1] = point.y;
    // Without this, speed left over from an earlier glide would carry the centre away from the
    // point it was just set to.
    spring.velocity[0] = spring.velocity[1] = 0;
    valid = false;
}

GmMapPoint CWorldMapCamera::FrameToMap(float px, float py) const {
    const GmMapArea& v = Visible();
    // Frame y points up and map y down: py 0 gives the far edge y1, and py equal to frameH gives
    // y0.
    return {v.x0 + px / frameW * (v.x1 - v.x0), v.y0 + (1 - py / frameH) * (v.y1 - v.y0)};
}

GmMapPoint CWorldMapCamera::MapToFrame(GmMapPoint point) const {
    const GmMapArea& v = Visible();
    // The exact inverse of FrameToMap. With 100 to 1100 visible across a 500-pixel frame, map x
    // 600 lands at 250.
    return {(point.x - v.x0) / (v.x1 - v.x0) * frameW, (1 - (point.y - v.y0) / (v.y1 - v.y0)) * frameH};
}

bool GmWorldMapOpensInDetail(bool zoomable, GmMapPoint player) {
    // Both coordinates must differ from zero, so a player at (0, 500) counts as having no place
    // and a zoomable world opens in the overview.
    return !zoomable || (!NearZero(player.x) && !NearZero(player.y));
}

float GmWorldMapEase(float t) {
    // Starts and ends with zero slope, so a zoom begins and stops softly: 0.25 gives about 0.156,
    // 0.5 gives 0.5. Meant for t from 0 to 1.
    return 3 * t * t - 2 * t * t * t;
}

// Brings the tag frames in line with the missions that should show now: it creates the ones that
// are lacking, destroys those no longer wanted and leaves the rest alone. With cull set, tags
// beyond the visible rectangle and its margin are also dropped.
void GmMapUpdateLocationTags(CWorldMap& map, bool cull) {
    unsigned count;
    const MissionId* missions = WorldMissions(map, &count);
    if (!count) return;
    CWorldMapCamera& camera = map.camera;
    GmMapArea area = camera.Visible();
    // Map pixels per frame pixel on each axis. In detail both are 1, so the margins are 200 and
    // 100 map pixels.
    const float sx = (area.x1 - area.x0) / camera.frameW, sy = (area.y1 - area.y0) / camera.frameH;
    area = {area.x0 - CULL_MARGIN_X * sx, area.y0 - CULL_MARGIN_Y * sy, area.x1 + CULL_MARGIN_X * sx,
            area.y1 + CULL_MARGIN_Y * sy};
    const MissionId hall = GuildCliGetHallMission();
    TArray<MissionId> ports;
    GmMapPortList(map.world, &ports);
    // In this world, a character that is not PvP and has no ports sees only the tag of its own
    // guild's hall.
    const bool guildOnly = map.world == WORLD_GUILD_ONLY && !CharCliIsPvpCharacter() && !ports.Count();
    for (unsigned i = 0; i < count; ++i) {
        const MissionId mission = missions[i];
        const MissionClientData& data = *ConstMissionGetClientData(mission);
        const bool isHall = data.type == TAG_GUILD_HALL;
        // Ports appear only when the port list has entries. A guild hall appears only when it is
        // the player's own, whichever world it is in.
        bool show = HasWorldPlace(data) && (!(data.flags & MISSION_FLAG_PORT) || ports.Count()) &&
                    (guildOnly ? isHall && mission == hall : !isHall || mission == hall);
        // The rectangle first: most maps lie outside it, and it is cheaper than the travel rules.
        if (show && cull) {
            GmMapPoint p = MissionPosition(mission);
            show = p.x >= area.x0 && p.x <= area.x1 && p.y >= area.y0 && p.y <= area.y1;
        }
        show = show && (GmMapGetTravelFlags(mission) & (MAP_TRAVEL_FLAG_TAG | MAP_TRAVEL_FLAG_AREA));
        FrameId tag = Child(map, WORLD_MAP_TAG_CHILD_BASE + mission);
        if (!show) {
            if (tag) FrameDestroy(tag);
            continue;
        }
        if (tag) continue;
        tag = FrameCreate(map.frameId, STYLE_TAG, WORLD_MAP_TAG_CHILD_BASE + mission, GmMapLocationTagProc, mission,
                          nullptr);
        FrameSetLayer(tag, 0);
        // A tag created between mode changes would otherwise miss the current look and position,
        // as no refresh need follow.
        RefreshTag(map, tag, mission);
        PlaceTag(map, tag, mission);
    }
}

unsigned WorldMapProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Null before creation and after destruction, so the handlers below test it before use.
    CWorldMap* map = hdr->param ? (CWorldMap*)*hdr->param : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: // the frame system then asks the map to draw
        *((FrameMsgClassCreate*)data)->style |= FRAME_STYLE_CLIP_CHILDREN;
        break;
    case FRAME_MSG_CREATE:
        // Stored in the frame's parameter before Build runs, so a message that arrives while Build
        // creates children already finds the map.
        map = new CWorldMap;
        *hdr->param = map;
        Build(*map, hdr->frameId, (unsigned)*(const uintptr_t*)data);
        break;
    case FRAME_MSG_DESTROY:
        Destroy(map);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_KEY_DOWN:
        if (map) KeyDown(*map, *(const FrameMsgKey*)data);
        return 1;
    case FRAME_MSG_MOUSE_DOWN:
        if (map) MouseDown(*map, *(const FrameMouseMsg*)data);
        return 1;
    case FRAME_MSG_MOUSE_MOVE:
        if (map) MouseMove(*map, *(const FrameMouseMsg*)data);
        return 1;
    case FRAME_MSG_MOUSE_UP:
        if (map) MouseUp(*map, *(const FrameMouseMsg*)data);
        return 1;
    case FRAME_MSG_MOUSE_WHEEL:
    case FRAME_MSG_MOUSE_HWHEEL:
        if (map) Scroll(*map, *(const FrameMouseMsg*)data, hdr->msgId == FRAME_MSG_MOUSE_WHEEL);
        return 1;
    case FRAME_MSG_CHILD_NOTIFY:
        if (map) ChildNotify(*map, *(const FrameMsgNotify*)data);
        break;
    case FRAME_MSG_RENDER_3D:
        if (map && map->mapView) {
            map->mapView->Render();
            map->mapView->RenderMarker();
        }
        break;
    case FRAME_MSG_LAYOUT:
        if (map) Layout(*map, *(const FrameMsgLayout*)data);
        break;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // Takes up all the space offered.
        measure.size[0] = measure.width;
        measure.size[1] = measure.height;
        return 1;
    }
    case FRAME_MSG_TIMER: {
        if (!map) break;
        const unsigned timer = ((const FrameMsgTimer*)data)->code;
        if (timer == TIMER_CLOSE) {
            // Goes through the button, so closing after travel follows the same path as a click by
            // the user.
            if (FrameId close = Child(*map, WORLD_MAP_CHILD_CLOSE)) CtlBtnClick(close);
        } else if (timer == TIMER_HOLD && map->mode == WORLD_MAP_MODE_DETAIL && map->zoomable) {
            ZoomOut(*map);
        }
        return 1;
    }
    case FRAME_MSG_UPDATE:
        if (map) Update(*map, *(const float*)data);
        break;
    case WORLD_MAP_MSG_INPUT:
        // The data pointer is a plain on or off value here, not an address.
        if ((uintptr_t)data) {
            // The view creates the screen hidden and fades it in.
            FrameShow(hdr->frameId, 1);
            FrameSetMouseFlags(hdr->frameId, MOUSE_FLAGS, 0);
            FrameGamepadSetFlags(hdr->frameId, GAMEPAD_FLAGS, 0);
        } else {
            FrameSetMouseFlags(hdr->frameId, 0, MOUSE_FLAGS);
            FrameGamepadSetFlags(hdr->frameId, 0, GAMEPAD_FLAGS);
        }
        return 1;
#ifdef VANDREL_TEST_HOOKS
    case WORLD_MAP_MSG_TEST_GET: *(CWorldMap**)result = map; return 1;
#endif
    default:
        if (map && std::find(std::begin(UI_MSGS), std::end(UI_MSGS), hdr->msgId) != std::end(UI_MSGS)) {
            OnUiMsg(*map, hdr->msgId, data);
            return 1;
        }
        break;
    }
    // Messages that break out of the switch still get the default handling; those that returned 1
    // above do not.
    return FrameDefProc(hdr, data, result);
}

#ifdef VANDREL_TEST_HOOKS
CWorldMap* GmWorldMapGetForTest(FrameId frameId) {
    CWorldMap* map = nullptr;
    FrameSendMsg(frameId, WORLD_MAP_MSG_TEST_GET, nullptr, &map);
    return map;
}
#endif
