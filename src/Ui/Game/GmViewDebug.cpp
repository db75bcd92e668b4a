// The view's debug aids: the game masters' keys and the check of the camera's frustum.
#include <cmath>
#include <initializer_list>

#include "Base/Rtl/Log.h"
#include "Comm/CommCli.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Mission/Cli/MissionCli.h"
#include "Param/Param.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmViewLocal.h"

using namespace IGmView;

namespace {

// Every game-master key needs Ctrl and Shift held, and nothing else.
constexpr unsigned GM_MODIFIERS = KEY_MOD_CTRL | KEY_MOD_SHIFT;
// Registration names the modifiers as frame key flags, while GmKey compares the message's KEY_MOD
// bits; both sets must describe the same chord.
constexpr unsigned GM_KEY_FLAGS = FRAME_KEY_PRIORITY | FRAME_KEY_CTRL | FRAME_KEY_SHIFT;
enum : unsigned {
    KEY_F2 = 33,
    KEY_F3 = 34,
    KEY_F4 = 35,
    KEY_F9 = 40,
    KEY_F10 = 41,
    KEY_E = 69,
    KEY_K = 75,
    KEY_S = 83,
    KEY_V = 86,
    KEY_Z = 90,
};
// Must list each key GmKey has a case for: RegisterGmKeys registers nothing else.
const unsigned GM_KEYS[] = {KEY_F2, KEY_F3, KEY_F4, KEY_F9, KEY_F10, KEY_E, KEY_K, KEY_S, KEY_V, KEY_Z};

constexpr float FRUSTUM_LIMIT = 1000000;
// Up is negative z in this world.
constexpr Vec3 UP = {0, 0, -1};

// The switches outlive the view: they are the model and cloth systems' own.
struct GmSwitches {
    bool highDetail;
    bool clothOff;
};
// Starts as zeros: forced detail off, cloth on. clothOff is stored inverted, so the first F9 press
// turns cloth off.
GmSwitches s_switches;

// Forcing high detail and suppressing impostors go together, so one flag drives both calls.
void FlipDetail() {
    s_switches.highDetail = !s_switches.highDetail;
    ModelForceHighDetail(s_switches.highDetail);
    ModelSuppressImpostors(s_switches.highDetail);
}

} // namespace

void IGmView::RegisterGmKeys(FrameId view) {
    for (unsigned key : GM_KEYS)
        FrameRegisterKey(view, key, GM_KEY_FLAGS);
}

// Returns true when the key was consumed. The modifiers must equal Ctrl+Shift exactly, so one more
// modifier held makes it return false. The caller must have made sure that the player is a game
// master.
bool IGmView::GmKey(const FrameMsgKey& key) {
    ASSERT_TEXT(MissionCliIsGameMaster(), "MissionCliIsGameMaster()");
    if (key.modifiers != GM_MODIFIERS) return false;
    switch (key.key) {
    case KEY_F2: MapToggleVisOption(); return true;
    case KEY_F3: FlipDetail(); return true;
    case KEY_F4: ModelToggleDebugDraw(); return true;
    case KEY_F9:
        s_switches.clothOff = !s_switches.clothOff;
        GrClothEnable(!s_switches.clothOff);
        return true;
    case KEY_F10: CommCliSendCommand(u"/.write", 0); return true;
    case KEY_E: return true;
    case KEY_K: MapCyclePropVisMode(); return true;
    case KEY_S: AgentResyncAll(); return true;
    case KEY_V:
        MapSetPref(0, !MapGetPref(0));
        MapShowOccluders();
        return true;
    case KEY_Z: CommCliSendCommand(u"/.hotkey 1 4", 0); return true;
    }
    return false;
}

// A camera that went astray (a bad position from a script or the server) leaves a frustum far outside any map:
// the log shows where it was, and drawing goes on.
void IGmView::CheckFrustum(FrameId view, const Vec3& position, const Vec3& target, float fov) {
    // Both matrices are saved first, since the look-at and FrameSetProjection replace them, and
    // are popped in reverse order at the end; a return in between would leave them pushed.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, position, target, UP);
    ASSERT_TEXT(fov != 0.0f, "fov != 0.0f");
    bool diagonal = GmCamGetModeFlag(GM_CAM_MODE_CINEMATIC) || ParamGetFlag(PARAM_OLDFOV);
    FrameSetProjection(view, fov, GM_VIEW_FAR, diagonal ? GR_PERSPECTIVE_DIAGONAL : GR_PERSPECTIVE_VERTICAL);
    Vec3 corners[8];
    bool valid = true;
    for (unsigned i = 0; i < 8; ++i) {
        // The bits of i pick the corner: bit 0 the sign of x, bit 1 that of y, bit 2 the depth
        // end. For i = 3 that is x 1, y 1 and 0 for the depth.
        GrTransformUnproject(&corners[i], i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4);
        // One coordinate beyond 1000000 either way makes the whole frustum invalid; a NaN fails
        // the comparison too, so it is caught as well.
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
