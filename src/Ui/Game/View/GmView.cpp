/*
 * Runs the in-game view's frame procedure: GmViewProc receives the frame system's messages and
 * passes them to a handler for creation, layout, ticking, drawing or input. The handlers share
 * s_view, which holds flags, camera and size, and s_scene, the models gathered for one frame. On a
 * tick the camera is moved first, then checked, and the texts over agents are placed with it.
 * Prepare fills s_scene under that camera and Render3d later draws it, so the list must stay
 * intact between the two. Work on the world is skipped until the map exists, because a view may be
 * created before its map. Code that needs the ground or the frustum pushes the camera on the
 * transform stacks and must pop it again.
 */
#include "Ui/Game/View/GmView.h"

#include <cmath>
#include <cstring>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/CharCli.h"
#include "Chat/Chat.h"
#include "Download/Download.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Cli/Linux/GcPlatform.h"
#include "Net/Cli/NetGameClient.h"
#include "Param/Param.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Dialog/Dlg.h"
#include "Ui/Game/AgentText/AgentText.h"
#include "Ui/Game/Agents/GmAgentDialogue.h"
#include "Ui/Game/Camera/GmCam.h"
#include "Ui/Game/Camera/GmCinematicEffects.h"
#include "Ui/Game/Common/GmApi.h"
#include "Ui/Game/Common/GmCoreAction.h"
#include "Ui/Game/Common/GmWalk.h"
#include "Ui/Game/Help/GmHelpGuide.h"
#include "Ui/Game/Hud/GmLabel.h"
#include "Ui/Game/Map/GmWorldMap.h"
#include "Ui/Game/Mission/GmMatch.h"
#include "Ui/Game/Skills/GmCtlSkList.h"
#include "Ui/Game/Social/GmPerson.h"
#include "Ui/Game/View/GmViewLocal.h"
#include "Ui/UiIcon.h"

namespace IGmView {
// The one view's state. Create resets it as a whole, so nothing set before a view is created
// survives into it.
State s_view;
}

using namespace IGmView;

namespace {

constexpr uint32_t SOUND_LEAVE = 265626;
constexpr uint32_t SOUND_LEAVE_FLAGS = 0x41;
constexpr unsigned STYLE_RENDER_3D = FRAME_STYLE_CLIP_CHILDREN; // the frame system then asks the view to draw
constexpr unsigned VIEW_MOUSE_FLAGS = 47;
constexpr unsigned CONTROL_ERROR_TEXT = 4;
constexpr unsigned CONTROL_CINEMATIC = 1, STYLE_CINEMATIC = FRAME_STYLE_FILL_PARENT;
constexpr int LAYER_CINEMATIC = 5;
constexpr float ERROR_FADE_SECONDS = 1.5f;
constexpr float SUMMARY_TOP = 95, SUMMARY_TOP_CINEMATIC = 100, SUMMARY_WIDTH_SHARE = 0.4f;
// Create dates the last trade back by this much, so a new view starts with the idle time already
// over.
constexpr unsigned TRADE_IDLE_MS = 15000;
// Milliseconds between two ticks above which Tick takes a Steam Deck to have been asleep; a gap of
// exactly 5000 does not count.
constexpr unsigned SLEEP_GAP_MS = 5000;
constexpr int FLUSH_MS_DEFAULT = 16;
constexpr Vec3 UP = {0, 0, -1}; // z grows downward
constexpr unsigned CONTROL_CHAT = 13;
constexpr unsigned CONTROL_PROXIMITY = 102;
constexpr uint32_t MISSION_FLAG_WORLD_GETS_LIST = 0x20000;
constexpr uint32_t MISSION_TYPE_GUILD_HALL = 4;
constexpr uint32_t MISSION_TYPE_NO_GUIDE = 14; // maps the help guide does not list
constexpr unsigned GAMEPAD_FLAG_VIEW = 2;
constexpr uint32_t GAMEPAD_STICK_WALK = 1;
// Laid directly over the data of FRAME_MSG_GAMEPAD_AXIS, so the order and sizes of the fields must
// match the message.
struct GamepadAxis {
    uint32_t gamepad, binding;
    float x, y;
};
constexpr unsigned MOBILE_MENU_MSG_STYLE = 95;
constexpr float MOBILE_MENU_BUTTON_SCALE = 0.65f;

constexpr unsigned PREF_FLAG_DIRECTOR_CAMERA = 24;

// The view types marked by their kind: always these; with the highlight preference on maps of mission flag 0x40000,
// more, and more again for a player.
constexpr uint32_t KIND_MARKS = 1028, KIND_MARKS_OBSERVER = 134227103, KIND_MARKS_PLAYER = 167781535;
constexpr uint32_t MISSION_FLAG_KIND_MARKS = 0x40000;

// Create registers the view for each of these. They come back through GmViewProc, which handles
// some itself and hands the others to SelectMsg, OnGameMsg or OnUiMsg.
const unsigned MESSAGES[] = {
    FRAME_MSG_TICK,          FRAME_MSG_UPDATE,    FRAME_MSG_GAMEPAD_ACTIVE,   FRAME_MSG_CURSOR_SHOWN,
    FRAME_MSG_PREPARE,       FRAME_MSG_KEY_REMAP, UI_MSG_PREF_WINDOW_CHANGED, UI_MSG_CUSTOMIZE_QUERY,
    UI_MSG_DIALOG_ACTIVATED, UI_MSG_MAP_ENTERED,  UI_MSG_GAME_SELECT,         UI_MSG_PARTY_MEMBER_SELECT};

// The frame's scene: the agent views' models (new references, the first agentModels), then the map's (borrowed).
struct Scene {
    // Agent models come first and map models after them; ReleaseScene relies on this order to know
    // which handles to close.
    TArray<HGrModel> models;
    // How many models at the front of the list hold a reference that this code must close.
    unsigned agentModels;
    // Whether and with what colour to clear the target: written by MapRenderWorld in Prepare, read
    // by PostProcRender in Render3d.
    bool clear;
    uint32_t clearColor;
};
Scene s_scene;

// Drops the last frame's list. With 12 models of which 5 are the agents', it closes handles 0 to 4
// and merely forgets 5 to 11, which belong to the map. A second call does nothing, since both
// counts are zero by then.
void ReleaseScene() {
    for (unsigned i = 0; i < s_scene.agentModels; ++i)
        HandleClose(s_scene.models[i]);
    s_scene.models.Trunc(0);
    s_scene.agentModels = 0;
}

// The game screen starts the agent views with the map; a view entered before its map (server messages out of
// order) shows the HUD alone until then.
bool WorldStarted() {
    return MapIsCreated();
}

// Resets the camera before setting its modes, so that none carries over from an earlier view. The
// director mode is for observers who have its preference on; for a player both observer modes are
// switched off explicitly.
void StartCamera(bool outpost) {
    GmCamReset();
    if (s_view.observer) {
        GmCamSetModeFlag(GM_CAM_MODE_OBSERVER, 1);
        GmCamSetModeFlag(GM_CAM_MODE_DIRECTOR, PrefGetFlag(PREF_FLAG_DIRECTOR_CAMERA) ? 1 : 0);
    } else {
        GmCamSetModeFlag(GM_CAM_MODE_OBSERVER, 0);
        GmCamSetModeFlag(GM_CAM_MODE_DIRECTOR, 0);
    }
    GmCamSetModeFlag(GM_CAM_MODE_OUTPOST, outpost ? 1 : 0);
    // There may be no controlled agent yet, in which case the camera starts without one and
    // CameraView falls back to the map's own view.
    if (AgentId agent = CharCliAgentGetControlled()) GmCamSetAgent(agent);
    GmCamSetInvert(PrefGetFlag(PREF_FLAG_CAMERA_INVERT));
}

// Builds the view in a fixed order: state first, then camera and walking, then the HUD and
// windows, and then what works on those children, such as the customisation. Steps that touch the
// agent views are guarded by WorldStarted.
void Create(FrameId view, uintptr_t param) {
    unsigned map = MissionCliGetMap();
    ChatEnterGame();
    FrameSetCached(view, 0);
    // Must come before anything else writes to s_view: a flag set earlier would be wiped here.
    s_view = {};
    s_view.observer = MissionCliIsObserver();
    // The subtraction may wrap shortly after the clock's zero, but an unsigned difference from a
    // later time still comes out right.
    s_view.lastTradeMs = TimeGetMs() - TRADE_IDLE_MS;
    if (WorldStarted()) {
        AvSetAutoTargetMode(FrameGamepadIsActive());
        ApplyDynamicTargeting();
        AvSetMarkerFilterB(KindMarkMask(map));
        if (!FrameIsUiShown()) AvSuspend();
    }
    StartCamera(map == MISSION_MAP_OUTPOST);
    GmCtlSkListSyncAll();
    GmWalkShutdown();
    GmWalkEnableDoubleTap(PrefGetFlag(PREF_FLAG_WALK_DOUBLE_TAP));
    if (!s_view.observer && WorldStarted()) GmWalkSetPlayer(MissionCliGetPlayerId());
    // The click preferences are stored inverted: the flags stand for the restriction, so a zeroed
    // state means that clicks walk and act.
    if (!PrefGetFlag(PREF_FLAG_CLICK_WALKS)) s_view.flags |= FLAG_NO_CLICK_WALK;
    if (!PrefGetFlag(PREF_FLAG_CLICK_ACTS)) s_view.flags |= FLAG_CLICK_SELECTS_ONLY;
    if (map == MISSION_MAP_GAME && (MissionCliGetMissionFlags() & MISSION_FLAG_WORLD_GETS_LIST))
        s_view.flags |= FLAG_WORLD_GETS_LIST;
    const uint32_t mission = MissionCliGetMissionId();
    // The range check keeps a mission id outside the table away from the help guide.
    if (mission < MISSIONS && MissionCliGetMissionType() != MISSION_TYPE_NO_GUIDE)
        GmHelpGuideEntryForMission(mission, map);

    // The party window must not exist yet: the HUD and windows are only made below, and a second
    // child with this code would make the lookup ambiguous.
    ASSERT_TEXT(!FrameGetChild(view, CONTROL_PARTY_MAIN), "!FrameGetChild(frame, CONTROL_PARTY_MAIN)");
    UiIconCreateSkillOverlays();
    AtInitialize();
    GmViewCreateHud(view);
    ReopenWindows(view);
    FrameSetForm(view, u"GmView");
    // Runs after the HUD and the reopened windows exist, because an element that is not there
    // cannot be placed.
    for (unsigned i = 0; i < CustomizeTable().count; ++i)
        GmViewApplyCustomize(view, i);
    if (s_view.gamepadFeature) FrameGamepadSetFlags(view, GAMEPAD_FLAG_VIEW, 0);
    // The first flag holds back the drawing of the world and stick walking while the entry
    // cinematic runs; the second holds back the map name.
    if (param & GM_VIEW_CREATE_CINEMATIC) s_view.flags |= FLAG_ENTRY_CINEMATIC | FLAG_LABEL_AFTER_CINEMATIC;
    const unsigned cinematicStyle =
        STYLE_CINEMATIC | (param & GM_VIEW_CREATE_CINEMATIC ? GM_CINEMATIC_STYLE_COVERED : 0);
    FrameSetLayer(FrameCreate(view, cinematicStyle, CONTROL_CINEMATIC, GmCinematicEffectsProc, 0, nullptr),
                  LAYER_CINEMATIC);
    for (unsigned msg : MESSAGES)
        FrameRegisterMsg(view, msg);
    RegisterKeys(view);
    RegisterMessages(view);
    if (WorldStarted()) MarkPlayersOnMap(view);
    FrameSetMouseFlags(view, VIEW_MOUSE_FLAGS, 0);

    if (MissionCliGetMissionType() == MISSION_TYPE_GUILD_HALL) s_view.flags |= FLAG_LABEL_AFTER_VALUE;
    // The map name is shown at once only if neither the cinematic nor the guild hall's value has
    // to come first.
    if (!(s_view.flags & (FLAG_LABEL_AFTER_CINEMATIC | FLAG_LABEL_AFTER_VALUE))) GmLabelShowMapName(view);
    // Hides the HUD as a group for the cinematic. The effects frame has child code 1, outside the
    // group's range of 10 to 145, so it stays visible.
    if (param & GM_VIEW_CREATE_CINEMATIC) {
        GmViewSetGroupShow(view, GM_SHOW_TYPE_CINEMATIC, false);
    } else if (!(s_view.flags & FLAG_MATCH_CREATED)) {
        // The flag records that the match display was made, so that it is created once; with an
        // entry cinematic it is left clear here.
        s_view.flags |= FLAG_MATCH_CREATED;
        GmMatchShow(view);
    }
    if (PrefGetFlag(PREF_FLAG_NAMEPLATES_SHOW_OTHER)) s_view.flags |= FLAG_HIGHLIGHT_OTHERS;
    if (PrefGetFlag(PREF_FLAG_NAMEPLATES_SHOW_TARGETS)) s_view.flags |= FLAG_HIGHLIGHT_TARGETS;
    GmViewApplyHighlight();
    // Set last, so that the first tick does not count the time spent in creation. Left at zero,
    // the first gap would be the whole clock value and could drop the connection on a Steam Deck.
    s_view.lastTickMs = TimeGetMs();
}

// Undoes what Create started and tells the other frames that the game is being left. The leaving
// sound is for players, not observers.
void Destroy() {
    if (!s_view.observer) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(SOUND_LEAVE, path);
        SndPlay(path, SOUND_LEAVE_FLAGS);
    }
    ChatLeaveGame();
    GmWalkShutdown();
    GmCamReset();
    AtShutdown();
    GmAgentDialogueNearbyClear(false);
    UiIconCacheClear();
    const uint32_t leave[2] = {0, 0};
    FrameBroadcastMsg(UI_MSG_GAME_LEAVE, leave, nullptr);
    // The references must be closed while the list still holds them; freeing the array first would
    // lose the handles.
    ReleaseScene();
    s_scene.models.Free();
    s_view.size = {0, 0};
}

// Heights count upwards from the bottom edge. In a view 1080 high the summary's top lies at 1080 -
// 95 = 985, or at 885 during the entry cinematic.
void Layout(FrameId view, const float* data) {
    float width = data[0], height = data[1];
    // The score summary hangs centred under the top edge, lower while the entry cinematic's bar covers the top.
    float bottom = height - SUMMARY_TOP - (s_view.flags & FLAG_ENTRY_CINEMATIC ? SUMMARY_TOP_CINEMATIC : 0);
    if (FrameId summary = FrameGetChild(view, CONTROL_SCORE_SUMMARY)) {
        // The summary may take up to 0.4 of the width. In a view 1920 wide that is 768; if it asks
        // for 400, its left edge goes to (1920 - 400) / 2 = 760.
        Vec2 size = FrameGetPreferredSizeWithin(summary, {SUMMARY_WIDTH_SHARE * width, height});
        FrameSetRect(summary, {(width - size.x) * 0.5f, bottom - size.y}, size);
    }
    if (s_view.mobileHud) MobileLayout(view, width, height);
    FrameSetForm(view, GrDeviceGetMode(nullptr) == GR_MODE_FULLSCREEN ? u"GmView-FullScreen" : u"GmView-Windowed");
    // Stored after the mobile layout, which therefore gets the new size as arguments while
    // s_view.size still holds the previous one.
    s_view.size = {width, height};
}

void Timer(FrameId view, unsigned code) {
    switch (code) {
    // The error text may have been destroyed before its timer fires, so a missing child is no
    // error here.
    case TIMER_ERROR_FADE:
        if (FrameId text = FrameGetChild(view, CONTROL_ERROR_TEXT))
            FrameFadeOpacity(text, 1, 0, ERROR_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
        break;
    // The end of the map's opening: the state and flag are set before the HUD group is hidden. The
    // map is child 145, outside the group's range of 11 to 143, so it stays visible.
    case TIMER_WORLD_MAP:
        ASSERT_TEXT(FrameGetChild(view, CONTROL_WORLD_MAP), "worldMapFrameId");
        s_view.worldMapState = WORLD_MAP_OPEN;
        s_view.flags |= FLAG_WORLD_MAP_OPEN;
        GmViewSetGroupShow(view, GM_SHOW_TYPE_WORLD_MAP, false);
        break;
    }
}

void Tick(const FrameMsgTick& tick) {
    // A handheld that slept keeps a dead connection: the gap shows it, and the game is left at once.
    unsigned now = TimeGetMs();
    // The unsigned difference stays right when the millisecond clock wraps.
    if (GcPlatformIsSteamDeck() && now - s_view.lastTickMs > SLEEP_GAP_MS) GcGameConnFlush(true);
    s_view.lastTickMs = now;
    // The game's frames replace the root's: they pump the downloads and send what the game queued.
    DownloadPump();
    // The text cache counts whole milliseconds: a raw frame time of 0.0167 seconds is passed as
    // 17.
    TextCacheUpdate((unsigned)std::lround(tick.raw * 1000));
    TextBuffersTrim();
    // The flush interval can be tuned through the mission's feature value and is 16 ms without
    // one.
    NetGameClientFlushMessages((unsigned)MissionCliGetFeatureInt(u"MsgQueueFlushMs", FLUSH_MS_DEFAULT));
    // Writes the camera that the rest of the frame reads through s_view; the agent views get it
    // straight afterwards, so both work from the same position.
    GmCamUpdate(tick.smoothed, &s_view.cameraPosition, &s_view.cameraTarget, &s_view.fov);
    if (WorldStarted()) AvSetCamera(s_view.cameraPosition, s_view.cameraTarget);
    uint32_t* result = (uint32_t*)tick.result;
    result[0] = RandUnsigned();
    result[1] = 0;
}

// Compares exactly, on purpose without a tolerance: equal eye and target mean "no view yet", which
// is what the zeroed state of a new view gives.
bool Apart(const Vec3& a, const Vec3& b) {
    return a.x != b.x || a.y != b.y || a.z != b.z;
}

// Until the camera has a view (it follows the player's agent), the map's own camera stands, and on a map that has
// none the default view of the map's middle.
void CameraView(Vec3* eye, Vec3* target) {
    // Tries three sources in turn and takes the first whose eye and target differ, since a camera
    // without a direction cannot be used. Callers must make sure that the map exists before they
    // get here.
    if (Apart(s_view.cameraPosition, s_view.cameraTarget)) {
        *eye = s_view.cameraPosition;
        *target = s_view.cameraTarget;
        return;
    }
    MapGetView(eye, target);
    if (Apart(*eye, *target)) return;
    float rect[4];
    MapGetRect(rect);
    // The rectangle holds two opposite corners: {-1000, -2000, 3000, 4000} gives the middle (1000,
    // 1000).
    const float middle[2] = {(rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2};
    GmCamViewFromPoint(middle, 0, eye, target);
}

// The camera on the transform stacks, both pushed; PopCamera takes them off. The old field-of-view switch measures
// the angle across the diagonal.
void PushCamera(FrameId view, const Vec3& eye, const Vec3& target) {
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    // The camera's field of view is zero until GmCamUpdate has supplied one; the default of about
    // 1.309 radians is 75 degrees.
    FrameSetProjection(view, s_view.fov > 0 ? s_view.fov : GM_VIEW_DEFAULT_FOV, GM_VIEW_FAR,
                       ParamGetFlag(PARAM_OLDFOV) ? GR_PERSPECTIVE_DIAGONAL : GR_PERSPECTIVE_VERTICAL);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, UP);
}

} // namespace

void IGmView::ApplyDynamicTargeting() {
    // Dynamic targeting needs both the game map and the preference; otherwise this call switches
    // it off.
    AvSetDynamicTargeting(MissionCliGetMap() == MISSION_MAP_GAME &&
                          PrefGetFlag(PREF_FLAG_GAMEPAD_ADVANCED_TARGETING_DYNAMIC_MODE));
}

void IGmView::PopCamera() {
    // Takes off exactly one entry from each stack, in the reverse order of PushCamera. A missing
    // or doubled call would leave later drawing with the wrong camera.
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

// The walking controller and the picks under the pointer see the ground through the frame's camera.
void IGmView::PushWorldCamera(FrameId view) {
    Vec3 eye, target;
    CameraView(&eye, &target);
    PushCamera(view, eye, target);
}

// Unprojects the point on the near and the far plane and takes the direction between the two.
// Without a map it returns false and leaves both outputs untouched.
bool GmViewPointerRay(FrameId view, Vec2 point, Vec3* origin, Vec3* dir) {
    if (!MapIsCreated()) return false;
    Vec3 far;
    PushWorldCamera(view);
    GrTransformUnproject(origin, point.x, point.y, false);
    GrTransformUnproject(&far, point.x, point.y, true);
    PopCamera();
    *dir = {far.x - origin->x, far.y - origin->y, far.z - origin->z};
    // An origin of (0, 0, 0) and a far point of (0, 3, 4) have length 5 and give the direction (0,
    // 0.6, 0.8).
    const float length = std::sqrt(dir->x * dir->x + dir->y * dir->y + dir->z * dir->z);
    // Written as a negation so that a NaN length is refused as well as zero; dir is then not a
    // unit vector and must not be used.
    if (!(length > 0)) return false;
    *dir = {dir->x / length, dir->y / length, dir->z / length};
    return true;
}

namespace {

// The camera the world is drawn with, once the map has one.
void CheckCamera(FrameId view) {
    if (!WorldStarted()) return;
    Vec3 eye, target;
    CameraView(&eye, &target);
    // Without a direction there is no frustum to check, so equal points are skipped.
    if (Apart(eye, target)) CheckFrustum(view, eye, target, s_view.fov > 0 ? s_view.fov : GM_VIEW_DEFAULT_FOV);
}

// The walk of the frame, with the camera on the stacks for the held button's ground picks.
void Update(FrameId view, const FrameMsgUpdate& update) {
    // Observers have no character to walk, but the agent views and the mission below are still
    // updated for them.
    if (!s_view.observer && WorldStarted()) {
        PushWorldCamera(view);
        GmWalkUpdate(update.smoothed);
        PopCamera();
    }
    if (WorldStarted()) AvUpdate(update.smoothed);
    if (s_view.proximityPresent) GmAgentDialogueNearbyUpdate(update.smoothed);
    // The mission runs on the raw frame time, unlike the walk and the agent views, which take the
    // smoothed one.
    MissionCliUpdate(update.raw);
    // Counts down to zero and stops there: 0.3 less a frame of 0.5 gives 0, not -0.2.
    s_view.attackClicks = std::fmax(0.0f, s_view.attackClicks - update.smoothed);
}

// The texts over agents follow the camera of this frame.
void PlaceAgentTexts(FrameId view) {
    if (!WorldStarted()) return;
    PushWorldCamera(view);
    AtUpdate();
    PopCamera();
}

// The world's scene of this frame: the camera pass of the map, what the agent views draw, the map's world and
// overlay passes.
void Prepare(FrameId view, float seconds) {
    ++s_view.prepareCount;
    HoverCheck(view);
    ModelAdvanceTime(seconds);
    GmPersonUpdate(seconds);
    // Comes before the map check, so the previous frame's references are given back even when no
    // new scene can be built.
    ReleaseScene();
    if (!WorldStarted()) return;
    Vec3 eye, target, dir;
    CameraView(&eye, &target);
    // The map's visibility grid culls by the current frustum: this frame's camera must be in place first.
    PushCamera(view, eye, target);
    MapUpdate(seconds, eye, target, UP, &dir);
    ModelViewSet(eye, dir);
    // Collecting is on just while the agent views hand over their models, and must be off again
    // before the map renders its own passes.
    MapSetModelCollect(true);
    unsigned first = 0, count = 0;
    AvGetModels(seconds, &s_scene.models, &first, &count);
    // Must be counted here, before the map adds its borrowed models to the same list; counted
    // later, ReleaseScene would close handles that it does not own.
    s_scene.agentModels = s_scene.models.Count();
    // The agent views report a part of the list as first and count; that part alone gets the
    // default light zone.
    if (count) GrModelsSetDefaultLightZone(count, s_scene.models.Ptr() + first);
    MapSetModelCollect(false);
    // The map gets the agents' models for its world pass just on missions that carry the flag;
    // elsewhere it receives a null list with count 0.
    const bool reflectAgents = s_view.flags & FLAG_WORLD_GETS_LIST;
    ModelViewPush();
    MapRenderWorld(seconds, reflectAgents ? s_scene.models.Ptr() : nullptr, reflectAgents ? s_scene.agentModels : 0,
                   &s_scene.models, &s_scene.clear, &s_scene.clearColor);
    ModelViewPop();
    if (MapRenderOverlays(seconds, &s_scene.models))
        s_view.flags |= FLAG_OVERLAYS_DREW;
    else
        s_view.flags &= ~FLAG_OVERLAYS_DREW;
    PopCamera();
    GrDeviceFlush(nullptr);
}

void Render3d(FrameId view) {
    if (!WorldStarted() || (s_view.flags & FLAG_ENTRY_CINEMATIC)) return;
    if (GmViewIsWorldMapOpen(view) && !s_view.showTypes[CONTROL_CHAT]) return;
    Vec3 eye, target;
    CameraView(&eye, &target);
    PushCamera(view, eye, target);
    PostProcRender(&s_scene.models, nullptr, s_scene.clear, &s_scene.clearColor);
    PopCamera();
}

// Coming on, the gamepad brings up the proximity interactions. Going off, it removes that child,
// resets the interaction mask and clears the nearby dialogue.
void GamepadActive(FrameId view, bool active) {
    if (WorldStarted()) AvSetAutoTargetMode(active);
    if (active) return GmViewShowProximity(view, true);
    GmViewDestroyChild(view, CONTROL_PROXIMITY);
    if (WorldStarted()) AvSetInteractMask(ProximityViewTypes(), 0);
    GmAgentDialogueNearbyClear(true);
    // Stops Update from advancing the nearby dialogue, which has just been cleared.
    s_view.proximityPresent = false;
}

unsigned OnUiMsg(FrameId view, unsigned msgId, void* data) {
    switch (msgId) {
    case UI_MSG_PREF_WINDOW_CHANGED: {
        unsigned pref = ((const PrefWindowChangedMsg*)data)->pref;
        Customize table = CustomizeTable();
        // Searches from the end and stops at the first match, so if two entries shared a
        // preference, only the later one would be applied.
        for (unsigned i = table.count; i-- > 0;) {
            if (table.prefs[i] != pref) continue;
            GmViewApplyCustomize(view, i);
            break;
        }
        break;
    }
    case UI_MSG_CUSTOMIZE_QUERY: GmViewCustomizeInfo(view, (UiCustomizeQuery*)data); break;
    case UI_MSG_DIALOG_ACTIVATED: OnDialogActivated(view, (FrameId)(uintptr_t)data); break;
    case UI_MSG_MAP_ENTERED:
        // The old key registrations are removed first, so that entering another map does not
        // register the same keys twice.
        FrameUnregisterKeys(view);
        RegisterKeys(view);
        CreateStartMenuIcons(view);
        // The examine flag outlasts a map change for a game master alone.
        if (!MissionCliIsGameMaster()) s_view.flags &= ~FLAG_EXAMINE;
        break;
    }
    return 0;
}

} // namespace

uint32_t IGmView::KindMarkMask(unsigned map) {
    if (!PrefGetFlag(PREF_FLAG_TARGET_HIGHLIGHT) || map != MISSION_MAP_GAME ||
        !(MissionCliGetMissionFlags() & MISSION_FLAG_KIND_MARKS))
        return KIND_MARKS;
    return s_view.observer ? KIND_MARKS_OBSERVER : KIND_MARKS_PLAYER;
}

// A case that returns 0 ends the message here. One that breaks, such as the mouse move, goes on to
// the selection, game and interface handlers or to the frame system's default.
unsigned GmViewProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId view = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->style |= STYLE_RENDER_3D; return 0;
    case FRAME_MSG_RENDER_3D: Render3d(view); return 0;
    case FRAME_MSG_CREATE: Create(view, *(const uintptr_t*)data); return 0;
    case FRAME_MSG_DESTROY: Destroy(); return 0;
    case FRAME_MSG_LAYOUT: Layout(view, (const float*)data); return 0;
    case FRAME_MSG_TIMER: Timer(view, ((const FrameMsgTimer*)data)->code); return 0;
    // The order matters: Tick moves the camera, and the frustum check and the agent texts then
    // read the new position.
    case FRAME_MSG_TICK:
        Tick(*(const FrameMsgTick*)data);
        CheckCamera(view);
        PlaceAgentTexts(view);
        return 0;
    case FRAME_MSG_UPDATE: Update(view, *(const FrameMsgUpdate*)data); return 0;
    case FRAME_MSG_GAMEPAD_ACTIVE: GamepadActive(view, ((const uint32_t*)data)[1] != 0); return 0;
    case FRAME_MSG_CURSOR_SHOWN:
        if (!data) s_view.flags |= FLAG_MOUSE_MOVED;
        return 0;
    case FRAME_MSG_PREPARE: Prepare(view, ((const FrameMsgPrepare*)data)->elapsed); return 0;
    case FRAME_MSG_KEY_DOWN: return KeyDown(view, *(const FrameMsgKey*)data);
    case FRAME_MSG_KEY_UP: return KeyUp(view, *(const FrameMsgKey*)data);
    case FRAME_MSG_MOUSE_DOWN: MouseDown(view, *(const FrameMouseMsg*)data); return 0;
    case FRAME_MSG_MOUSE_MOVE: MouseMove(*(const FrameMouseMsg*)data); break;
    case FRAME_MSG_MOUSE_UP: MouseUp(*(const FrameMouseMsg*)data); return 0;
    case FRAME_MSG_MOUSE_WHEEL: {
        float delta;
        // The wheel message carries a bare float, which is copied out rather than read through a
        // cast.
        memcpy(&delta, data, sizeof delta);
        MouseWheel(delta);
        return 0;
    }
    case FRAME_MSG_GAMEPAD_AXIS: {
        // Stick 1 walks.
        const GamepadAxis& axis = *(const GamepadAxis*)data;
        if (axis.binding == GAMEPAD_STICK_WALK && !s_view.observer && !(s_view.flags & FLAG_ENTRY_CINEMATIC))
            GmWalkSetSteer({axis.x, axis.y});
        break;
    }
    case FRAME_MSG_KEY_REMAP: RefreshDialogTitles(view); return 0;
    case FRAME_MSG_DRAG_QUERY: GmViewDragQuery((FrameDragMsg*)data); break;
    case FRAME_MSG_DROP: Drop(view, *(const FrameDragMsg*)data); return 0;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // The handlers are asked from left to right and the first to accept ends the search, so
        // their order decides who gets a notification that two would take.
        if (StartMenuNotify(view, notify) || TouchNotify(view, notify) || SalvageNotify(notify) ||
            ReturnConfirmNotify(notify) || DropNotify(notify) || TradeButtonNotify(notify))
            return 0;
        if (notify.childCode == CONTROL_WORLD_MAP && notify.notifyId == WORLD_MAP_NOTIFY_CLOSE) {
            GmViewShowWorldMap(view, false);
            return 0;
        }
        if (notify.childCode == CONTROL_PARTY_MAIN || notify.childCode == CONTROL_PARTY_SPAWNED) {
            GmViewOnPartyNotify(view, notify);
            return 0;
        }
        if (notify.childCode == CONTROL_PROXIMITY && notify.notifyId == GM_PROXIMITY_NOTIFY_USE) {
            // The entry holds the agent first and the action second. The agent is checked because
            // it may have gone since the list was shown.
            const uint32_t* entry = (const uint32_t*)notify.data;
            if (AvValidate(entry[0])) GmCoreActionPerformWorld(entry[1], entry[0], true);
            return 0;
        }
        // Windows take the codes 19 to 76. Child 36 is window 17, the inventory; codes outside the
        // range leave the switch unhandled.
        if (notify.childCode < GM_VIEW_DIALOG_CODE || notify.childCode >= GM_VIEW_DIALOG_CODE + GM_VIEW_DIALOGS) break;
        GmViewOnDialogNotify(view, notify.childCode - GM_VIEW_DIALOG_CODE, notify);
        return 0;
    }
    }
    if (SelectMsg(hdr->msgId, (const uint32_t*)data)) return 0;
    // Ids from 0x10000000 upwards are offered to the game handler first and to OnUiMsg if it
    // declines; they do not reach the default procedure.
    if (hdr->msgId >= 0x10000000)
        return OnGameMsg(view, hdr->msgId, data, result) ? 0 : OnUiMsg(view, hdr->msgId, data);
    return FrameDefProc(hdr, data, result);
}

// Builds on the corner button's procedure and adds only its style. The create parameter is kept in
// the frame's own slot and handed back when the style is asked for.
unsigned GmViewMobileMenuButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = UiCtlCornerBtnProc; return 0;
    case FRAME_MSG_CREATE: *hdr->param = (void*)*(const uintptr_t*)data; return 0;
    case MOBILE_MENU_MSG_STYLE: {
        struct {
            uint32_t param;
            // The style answer is written through this layout, parameter then scale. The parameter
            // is cut to 32 bits, so it must fit in them.
            float scale;
        }* style = (decltype(style))result;
        *style = {(uint32_t)(uintptr_t)*hdr->param, MOBILE_MENU_BUTTON_SCALE};
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

// Returns whether there was a child to destroy; this is what ends the loop in
// GmViewDestroyAllChildren.
bool GmViewDestroyChild(FrameId view, unsigned childCode) {
    FrameId child = FrameGetChild(view, childCode);
    if (child) FrameDestroy(child);
    return child;
}

void GmViewDestroyAllChildren(FrameId view, unsigned childCode) {
    // Several children can share one code, so this repeats until the lookup finds none. It relies
    // on a destroyed child no longer being found.
    while (GmViewDestroyChild(view, childCode)) {
    }
}

// Zero before the first layout and again after the view is destroyed, so callers must be ready for
// an empty size.
Vec2 GmViewGetSize() {
    return s_view.size;
}

// Each range spans 0x1000000 codes, so a smaller value cannot run into the next one: agent 0x25 in
// the marker range 0x3000000 becomes 0x3000025, and 0xFFFFFF is the largest value allowed.
unsigned GmViewChildCode(unsigned rangeBegin, unsigned value) {
    unsigned code = value + rangeBegin;
    ASSERT_TEXT(value < 0x1000000, "code >= rangeBegin && code < rangeBegin + 0x01000000");
    return code;
}
