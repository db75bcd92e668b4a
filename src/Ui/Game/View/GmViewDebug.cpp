// The view's debug aids: the game masters' keys and the check of the camera's frustum.
#include <cmath>
#include <initializer_list>

#include "AgentView/AgentView.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Comm/CommCli.h"
#include "Const/ConstStore.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Mission/Cli/MissionCli.h"
#include "Param/Param.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Dialog/Dlg.h"
#include "Ui/Game/Camera/GmCam.h"
#include "Ui/Game/Common/GmWalk.h"
#include "Ui/Game/View/GmViewLocal.h"

using namespace IGmView;

namespace {

// Every game-master key needs Ctrl and Shift held, and nothing else.
constexpr unsigned GM_MODIFIERS = KEY_MOD_CTRL | KEY_MOD_SHIFT;
// These flags register a key for Ctrl and Shift, while GM_MODIFIERS is what GmKey compares
// against. The two have to agree, or a registered key would be refused when it arrives.
constexpr unsigned GM_KEY_FLAGS = FRAME_KEY_PRIORITY | FRAME_KEY_CTRL | FRAME_KEY_SHIFT;
// While the concise texts are engaged, D is registered for any modifiers, so that its release is
// still delivered when Ctrl or Shift was let go first.
constexpr unsigned CONCISE_KEY_FLAGS = FRAME_KEY_PRIORITY | FRAME_KEY_ANY_MODIFIERS;
// The letter keys carry their ASCII codes (65 is A, 90 is Z); the paging and function keys have
// codes of their own.
enum : unsigned {
    KEY_PAGE_DOWN = 26,
    KEY_PAGE_UP = 27,
    KEY_F2 = 33,
    KEY_F3 = 34,
    KEY_F4 = 35,
    KEY_F5 = 36,
    KEY_F6 = 37,
    KEY_F7 = 38,
    KEY_F8 = 39,
    KEY_F9 = 40,
    KEY_F10 = 41,
    KEY_F11 = 42,
    KEY_A = 65,
    KEY_D = 68,
    KEY_E = 69,
    KEY_F = 70,
    KEY_K = 75,
    KEY_L = 76,
    KEY_O = 79,
    KEY_P = 80,
    KEY_S = 83,
    KEY_T = 84,
    KEY_V = 86,
    KEY_Z = 90,
};
// A key needs both an entry here, which registers it, and a case in GmKey, which acts on it.
const unsigned GM_KEYS[] = {KEY_PAGE_DOWN, KEY_PAGE_UP, KEY_F2,  KEY_F3,  KEY_F4, KEY_F5, KEY_F6, KEY_F7,
                            KEY_F8,        KEY_F9,      KEY_F10, KEY_F11, KEY_A,  KEY_D,  KEY_E,  KEY_F,
                            KEY_K,         KEY_L,       KEY_O,   KEY_P,   KEY_S,  KEY_T,  KEY_V,  KEY_Z};

constexpr unsigned CONTROL_DEV_SOUND = 17, CONTROL_DEV_TEXT = 18;
constexpr unsigned STYLE_DEV_SOUND = 0x20, DEV_SOUND_DLG_FLAGS = 65;
constexpr unsigned LOCATION_KIND = 1;
constexpr float PROP_PROBE_RANGE = 25000;
constexpr float POST_PRESET_FADE_SECONDS = 1.0f;

constexpr uint32_t PATH_DEBUG_COLOUR = 0x60ff0000;
const unsigned SKILL_LOG_MSGS[] = {UI_MSG_SKILL_CANCELED, UI_MSG_SKILL_EXECUTED, UI_MSG_SKILL_USED,
                                   UI_MSG_SKILL_INTERRUPTED, UI_MSG_SKILL_WARMUP};

constexpr float FRUSTUM_LIMIT = 1000000;
constexpr Vec3 UP = {0, 0, -1};

// The switches outlive the view: they are the model and cloth systems' own.
struct GmSwitches {
    // Passed both to the forced high detail and to the suppression of impostors, so the two change
    // together.
    bool highDetail;
    // Kept as "off" so that the zeroed static starts with the cloth running.
    bool clothOff;
    unsigned location;   // the debug walk's place in the map's location list
    unsigned postPreset; // 0: none, else the preset's index + 1
};
GmSwitches s_switches;

void FlipDetail() {
    s_switches.highDetail = !s_switches.highDetail;
    ModelForceHighDetail(s_switches.highDetail);
    ModelSuppressImpostors(s_switches.highDetail);
}

// F7 steps through the post-processing presets and then off.
void StepPostPreset() {
    // The extra place in the modulus is the "off" state: with 3 presets the values run 1, 2, 3, 0
    // and then 1 again.
    s_switches.postPreset = (s_switches.postPreset + 1) % (CONST_POST_PRESETS + 1);
    if (!s_switches.postPreset) return PostProcFadeOut(POST_PRESET_FADE_SECONDS);
    IGmView::ApplyPostPreset(*ConstPostPresetGetData(s_switches.postPreset - 1));
}

// PageUp and PageDown ask the server to place the character at the map's locations in turn, wrapping at both ends.
void StepLocation(bool forward) {
    // Without a map, or with no locations on it, the count is 0 and the step ends here; otherwise
    // count - 1 below would wrap round to a huge index.
    const unsigned count = MapIsCreated() ? MapGetLocationCount(LOCATION_KIND) : 0;
    if (!count) return;
    unsigned& at = s_switches.location;
    // The index survives a change of map, so it may lie past the new list. With 5 locations,
    // forward from 4 gives 0 and back from 0 gives 4; a stale 9 gives 0 forward and 4 back.
    at = forward ? (at + 1 >= count ? 0 : at + 1) : (at == 0 || at > count ? count - 1 : at - 1);
    GmWalkRequestMapPoint(at);
}

// When GmViewDestroyChild reports that it removed the child, the key press is spent; otherwise the
// child is created and the view's form is applied again so that it gets its place.
void ToggleChild(FrameId view, unsigned code, FrameProc proc, unsigned style, const char16_t* name) {
    if (GmViewDestroyChild(view, code)) return;
    FrameId frame = FrameCreate(view, style, code, proc, 0, name);
    // The sound panel gets its dialog class here, on top of its own procedure; the text panel goes
    // without one.
    if (proc == DlgDevSoundProc) FrameAddClass(frame, UiCtlDlgProc, DEV_SOUND_DLG_FLAGS);
    FrameSetForm(view, u"GmView-Dialog");
}

void ProbeProp(FrameId view) {
    Vec3 origin, dir;
    // Goes in as the length of the probe; the intersection call gets it by pointer.
    float distance = PROP_PROBE_RANGE;
    unsigned prop = 0;
    // The order matters: origin and dir are used for the intersection only after GmViewPointerRay
    // has succeeded.
    if (!GmViewPointerRay(view, s_view.mouse, &origin, &dir) || !MapIntersectProps(origin, dir, &distance, &prop)) {
        LogMsg(LOG_TYPE_DEBUG, u"No prop intersection found");
        return;
    }
    const char16_t* path = MapGetPropName(prop);
    // An id of 0 stands for "no file id", also when the prop has no name; the log then shows the
    // path text, or an empty one, instead of the number.
    if (const uint32_t fileId = path ? FileIdFromPath(path) : 0)
        LogMsg(LOG_TYPE_DEBUG, u"Intersection with prop file 0x%x found", fileId);
    else
        LogMsg(LOG_TYPE_DEBUG, u"Intersection with prop file \"%s\" found", path ? path : u"");
}

// T asks the server to place the character on the ground under the pointer.
void PlaceAtPointer(FrameId view) {
    if (!MapIsCreated()) return;
    // The request is made with the world camera pushed, and the pop must follow on the same path
    // so that the camera stack stays balanced.
    PushWorldCamera(view);
    GmWalkRequestCursorPoint(s_view.mouse);
    PopCamera();
}

// D engages the concise skill texts until its release.
void EngageConcise(FrameId view) {
    // The flag marks D as engaged, so a repeated key press doesn't flip the preference a second
    // time before the release.
    if (s_view.flags & FLAG_CONCISE_TOGGLE) return;
    LogMsg(LOG_TYPE_DEBUG, u"Engaging quick-toggle of concise skill descriptions.");
    // The preference is inverted, not set, so the same inversion in GmKeyUp brings back whatever
    // the player had chosen.
    PrefSetFlag(PREF_FLAG_SKILL_DESCRIPTION_CONCISE, !PrefGetFlag(PREF_FLAG_SKILL_DESCRIPTION_CONCISE));
    s_view.flags |= FLAG_CONCISE_TOGGLE;
    // The registration made with the GM flags is taken back before D is registered for any
    // modifiers; GmKeyUp does the reverse swap.
    FrameUnregisterKey(view, KEY_D, GM_KEY_FLAGS);
    FrameRegisterKey(view, KEY_D, CONCISE_KEY_FLAGS);
}

// L: every skill use in view becomes a chat line, until L again.
void ToggleSkillLog(FrameId view) {
    // The flag flips first and the loop reads the new state, so the whole group of messages is
    // registered or unregistered together.
    s_view.flags ^= FLAG_SKILL_CHAT;
    for (unsigned msg : SKILL_LOG_MSGS) {
        if (s_view.flags & FLAG_SKILL_CHAT)
            FrameRegisterMsg(view, msg);
        else
            FrameUnregisterMsg(view, msg);
    }
}

// The map's developer views; without a map there is nothing to show.
void MapDebugKey(unsigned key) {
    if (!MapIsCreated()) return;
    // P has no test of its own: it is the remaining key that GmKey sends here, and it takes the
    // last branch.
    if (key == KEY_F8)
        MapToggleTerrainDebug();
    else if (key == KEY_O)
        MapTogglePathOverlay();
    else
        MapTogglePathDebug(PATH_DEBUG_COLOUR);
}

} // namespace

void IGmView::RegisterGmKeys(FrameId view) {
    for (unsigned key : GM_KEYS)
        FrameRegisterKey(view, key, GM_KEY_FLAGS);
}

// Returns true when the key was taken. The caller must already know that the player is a game
// master, since this is asserted, not tested.
bool IGmView::GmKey(FrameId view, const FrameMsgKey& key) {
    ASSERT(MissionCliIsGameMaster());
    // The comparison is exact: Ctrl+Shift+Alt is refused just as Ctrl alone is.
    if (key.modifiers != GM_MODIFIERS) return false;
    switch (key.key) {
    case KEY_PAGE_DOWN: StepLocation(false); return true;
    case KEY_PAGE_UP: StepLocation(true); return true;
    case KEY_F5: ToggleChild(view, CONTROL_DEV_SOUND, DlgDevSoundProc, STYLE_DEV_SOUND, nullptr); return true;
    case KEY_F6: ToggleChild(view, CONTROL_DEV_TEXT, DlgDevTextProc, 0, u"DevText"); return true;
    case KEY_F7: StepPostPreset(); return true;
    case KEY_F11: ProbeProp(view); return true;
    case KEY_A: AvSaveLog(u"AvError.log"); return true;
    case KEY_D: EngageConcise(view); return true;
    case KEY_F:
        // The mode flips before the keys are dropped and registered anew, so RegisterKeys runs
        // with the new camera mode already in force.
        GmCamSetModeFlag(GM_CAM_MODE_DEBUG, !GmCamGetModeFlag(GM_CAM_MODE_DEBUG));
        FrameUnregisterKeys(view);
        RegisterKeys(view);
        return true;
    case KEY_T: PlaceAtPointer(view); return true;
    case KEY_F2: MapToggleVisOption(); return true;
    case KEY_F3: FlipDetail(); return true;
    case KEY_F4: ModelToggleDebugDraw(); return true;
    case KEY_F9:
        s_switches.clothOff = !s_switches.clothOff;
        GrClothEnable(!s_switches.clothOff);
        return true;
    case KEY_F10: CommCliSendCommand(u"/.write", 0); return true;
    // E is taken and does nothing, so the view reports it as handled.
    case KEY_E: return true;
    case KEY_K: MapCyclePropVisMode(); return true;
    case KEY_L: ToggleSkillLog(view); return true;
    case KEY_F8:
    case KEY_O:
    case KEY_P: MapDebugKey(key.key); return true;
    case KEY_S: AgentResyncAll(); return true;
    case KEY_V:
        MapSetPref(0, !MapGetPref(0));
        MapShowOccluders();
        return true;
    case KEY_Z: CommCliSendCommand(u"/.hotkey 1 4", 0); return true;
    }
    return false;
}

// Ends what EngageConcise began. The modifiers aren't looked at, because Ctrl and Shift may be up
// by now; the flag alone tells whether this release belongs to an engaged toggle.
bool IGmView::GmKeyUp(FrameId view, const FrameMsgKey& key) {
    if (key.key != KEY_D || !(s_view.flags & FLAG_CONCISE_TOGGLE)) return false;
    LogMsg(LOG_TYPE_DEBUG, u"Disengaging quick-toggle of concise skill descriptions.");
    PrefSetFlag(PREF_FLAG_SKILL_DESCRIPTION_CONCISE, !PrefGetFlag(PREF_FLAG_SKILL_DESCRIPTION_CONCISE));
    s_view.flags &= ~FLAG_CONCISE_TOGGLE;
    FrameUnregisterKey(view, KEY_D, CONCISE_KEY_FLAGS);
    FrameRegisterKey(view, KEY_D, GM_KEY_FLAGS);
    return true;
}

// A camera that went astray (a bad position from a script or the server) leaves a frustum far outside any map:
// the log shows where it was, and drawing goes on.
void IGmView::CheckFrustum(FrameId view, const Vec3& position, const Vec3& target, float fov) {
    // Both transforms are pushed because the code below overwrites them for the test; the two pops
    // at the end give the caller's transforms back, in reverse order.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, position, target, UP);
    ASSERT(fov != 0.0f);
    // Cinematic cameras and the old field-of-view parameter measure the angle along the diagonal,
    // others along the vertical. The corners are only meaningful when the projection uses the same
    // measure.
    bool diagonal = GmCamGetModeFlag(GM_CAM_MODE_CINEMATIC) || ParamGetFlag(PARAM_OLDFOV);
    FrameSetProjection(view, fov, GM_VIEW_FAR, diagonal ? GR_PERSPECTIVE_DIAGONAL : GR_PERSPECTIVE_VERTICAL);
    Vec3 corners[8];
    bool valid = true;
    for (unsigned i = 0; i < 8; ++i) {
        // The bits of i choose the corner: bit 0 the x side, bit 1 the y side, bit 2 the last
        // argument. Corner 5 (binary 101) is x = 1, y = -1 with a nonzero last argument.
        GrTransformUnproject(&corners[i], i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4);
        // Written as "within the limit" so that a NaN coordinate, for which every such comparison
        // is false, also makes the frustum invalid.
        for (float value : {corners[i].x, corners[i].y, corners[i].z})
            valid &= std::fabs(value) <= FRUSTUM_LIMIT;
    }
    if (!valid) {
        LogMsgA(LOG_TYPE_ERROR, "Invalid frustum:");
        LogMsgA(LOG_TYPE_ERROR, "Fov = %f", fov);
        LogMsgA(LOG_TYPE_ERROR, "Position = %f, %f, %f", position.x, position.y, position.z);
        LogMsgA(LOG_TYPE_ERROR, "Target = %f, %f, %f", target.x, target.y, target.z);
        LogMsgA(LOG_TYPE_ERROR, "Fov = %f", fov);
        for (unsigned i = 0; i < 8; ++i)
            LogMsgA(LOG_TYPE_ERROR, "Point %u: %f, %f, %f", i, corners[i].x, corners[i].y, corners[i].z);
    }
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}
