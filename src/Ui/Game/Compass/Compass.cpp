/*
 * Runs the compass frame: CompassProc receives the frame's messages and keeps one Compass behind
 * the frame's param from create to destroy. The first layout builds the face's parts; from then on
 * Update works out a centre and a direction on each prepare message and hands them to every part,
 * so they agree on where a world point lies. Placing a command flag is a second path through the
 * same state: a ring button or a hot key arms a flag, the next Update starts its drag, and a drop
 * or a placing message sends it and disarms. Handlers must allow for messages that come before the
 * first layout, when the parts are still null.
 */
#include "Ui/Game/Compass/Compass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"
#include "Pref/Pref.h"
#include "Ui/Game/Camera/GmCam.h"
#include "Ui/Game/Compass/CompassLocal.h"
#include "Ui/Game/Controls/UiTip.h"

using namespace ICompass;

namespace {

constexpr uint32_t ART_BUTTONS = 256681, ART_FLAGS = 256682;
constexpr uint32_t ART_OP = 7, ART_OP_FLAGS = 0x192;
constexpr unsigned MOUSE_FLAG_COMPASS = 0x8, TIMER_HOT_KEY = 0;
// HOT_KEY_SECONDS is both the window for a second press and the delay before a single press takes
// effect.
constexpr float HOT_KEY_SECONDS = 0.2f, CENTRE_SMOOTH_SECONDS = 0.5f;
// The flag drag's cursors by armed flag (heroes 4-7 share hero 1's), and the sign over it with no target.
constexpr uint32_t CURSOR_HENCHMEN = 265536, CURSOR_HERO1 = 265538, CURSOR_HERO2 = 265540, CURSOR_HERO3 = 265542;
constexpr uint32_t CURSOR_NO_TARGET = 89820;
constexpr float MARKER_TIP_OFFSET = 12;

// What the compass hears of the game: strokes and pings, quests, flags, and the party changes that may make the
// command-flag ring appear, vanish or change.
const unsigned kUiMsgs[] = {UI_MSG_MAP_MARKERS_CHANGED,
                            UI_MSG_MAP_MARKER_CHANGED,
                            UI_MSG_COMPASS_KNOTS,
                            UI_MSG_COMPASS_PING,
                            UI_MSG_PARTY_MEMBER_UPDATE,
                            UI_MSG_QUEST_ADDED,
                            UI_MSG_QUEST_MARKER,
                            UI_MSG_QUEST_CHANGED,
                            UI_MSG_QUEST_CHALLENGE_UPDATE,
                            UI_MSG_QUEST_ACTIVE_CLEARED,
                            UI_MSG_QUEST_REMOVED,
                            UI_MSG_HERO_FLAG_MOVED,
                            UI_MSG_PARTY_FLAG_MOVED,
                            UI_MSG_PARTY_HENCHMAN_ENTRY_ADDED,
                            UI_MSG_PARTY_HENCHMAN_ENTRY_REMOVED,
                            UI_MSG_PARTY_HERO_ADDED,
                            UI_MSG_PARTY_HERO_REMOVED,
                            UI_MSG_PARTY_CHANGED};

// The payload of UI_MSG_COMPASS_KNOTS: a sender's stroke, its knots as texel pairs.
struct StrokeMsg {
    uint32_t player, id, count;
    const int32_t* knots;
};
// The payload of COMPASS_MSG_SHOW_PATH, handed to the canvas as it is.
struct PathMsg {
    uint32_t count;
    const float* points;
};

// The state of one compass frame. Flag 0 is a real flag, the one of the whole party, so "nothing
// armed" has to be tested against FLAG_NONE and not against zero.
struct Compass {
    unsigned armedFlag = FLAG_NONE;
    Vec2 viewDir = {0, 1};
    // Set when a flag is armed from none; the next Update begins the drag and clears it.
    bool startDrag = false;
    // The flag whose hot key was pressed once and still waits for the timer, FLAG_NONE otherwise.
    unsigned pendingFlag = FLAG_NONE;
    FrameId frameId = 0;
    SmoothDampState2d centre = {CENTRE_SMOOTH_SECONDS, {}, {}, {}};
    // Null until a layout finds RingWanted true; once created it stays until the frame is
    // destroyed, so each use checks it apart from the other parts.
    Ring* ring = nullptr;
    Ground* ground = nullptr; // the components exist from the first layout on
    Target* target = nullptr;
    Canvas* canvas = nullptr;
    Markers* markers = nullptr;
    uint32_t hoverMarker = 0; // the marker the tooltip names
    Flags flags;
    MathRect rect = {};
    HFrameImageList buttonImages = nullptr;
    HFrameImageList flagImages = nullptr;
};

// Loads a sheet of equal cells as an image list, which the caller has to close. A 256 by 512 sheet
// of 64 by 64 cells has room for 32 images, of which the buttons use 27.
HFrameImageList Art(uint32_t fileId, ImgDims cell, ImgDims dims, unsigned images) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, ART_OP, ART_OP_FLAGS, cell, dims, path, images);
}

// Without a map there is no ring. Heroes counted by CharCliHeroCount are enough by themselves;
// otherwise the party must be formed and hold at least one hero or henchman.
bool RingWanted() {
    if (!MissionCliGetMap()) return false;
    if (CharCliHeroCount()) return true;
    uint32_t party = PartyCliGetPlayerPartyId();
    return PartyCliIsPartyFormed() && (PartyCliGetHeroCount(party) || PartyCliGetHenchmanCount(party));
}

void Disarm(Compass* compass) {
    compass->armedFlag = FLAG_NONE;
    FrameInvalidate(compass->frameId);
}

// Arms a flag; arming from none starts the flag's drag on the next frame.
void Arm(Compass* compass, unsigned flag) {
    // With a flag already armed only the number changes: going from 1 to 2 sets no new drag start.
    if (compass->armedFlag == FLAG_NONE) compass->startDrag = true;
    compass->armedFlag = flag;
    FrameInvalidate(compass->frameId);
}

// Ends the placement either way: with nothing armed no flag is sent, but the frame is still
// disarmed and redrawn.
void PlaceArmed(Compass* compass, Vec2 world, unsigned plane) {
    if (compass->armedFlag != FLAG_NONE) FlagSend(compass->armedFlag, {{world.x, world.y}, plane});
    Disarm(compass);
}

// The marker under the pointer is highlighted and named in the frame's tooltip, placed beside it towards the
// middle of the screen.
void HoverMarker(Compass* compass, Vec2 point) {
    Vec2 at = {};
    const uint32_t marker = MarkersHit(*compass->markers, point, &at);
    compass->markers->hover = marker;
    // The highlight is set on each call, while the tooltip is touched only when the marker
    // changes, so moving about on one marker does not set its text again.
    if (marker == compass->hoverMarker) return;
    compass->hoverMarker = marker;
    if (!marker) {
        FrameClearTooltip(compass->frameId);
        return;
    }
    CharMapMarkerInfo record;
    if (!CharCliGetMapMarker(marker, &record) || !record.text || !TextValidateCoded(record.text)) return;
    UiTipSetText(compass->frameId, 0, record.text);
    const Vec2 origin = FrameMapPoint(compass->frameId, {0, 0}, 0);
    Vec2 root;
    FrameGetRect(0, nullptr, &root, nullptr, nullptr);
    // The frame's origin picks the quarter of the screen. On an 800 by 600 root, an origin of
    // (100, 100) gives alignment 3 and an offset of +12, +12; an origin of (700, 500) gives
    // alignment 12 and -12, -12.
    const bool left = origin.x < root.x / 2, upper = origin.y <= root.y / 2;
    const unsigned align = upper ? (left ? 3 : 5) : (left ? 10 : 12);
    FrameSetTooltipStyle(compass->frameId, 3, align,
                         {at.x + (left ? MARKER_TIP_OFFSET : -MARKER_TIP_OFFSET),
                          at.y + (upper ? MARKER_TIP_OFFSET : -MARKER_TIP_OFFSET)});
}

void ForgetHover(Compass* compass) {
    compass->hoverMarker = 0;
    // A drag can end or leave before the first layout, when there are no markers yet.
    if (compass->markers) compass->markers->hover = 0;
    FrameClearTooltip(compass->frameId);
}

void DragCursor(const Compass* compass, bool target) {
    uint32_t art = CURSOR_HENCHMEN;
    switch (compass->armedFlag) {
    case 0:
    case FLAG_NONE: break;
    case 2: art = CURSOR_HERO2; break;
    case 3: art = CURSOR_HERO3; break;
    default: art = CURSOR_HERO1; break;
    }
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    FrameSetCursorArt(compass->frameId, path, 0, 0);
    if (target) return;
    FileIdToPath(CURSOR_NO_TARGET, path);
    FrameSetCursorFile(compass->frameId, path);
}

// Recentres and turns the face, then passes the result to all parts. BuildLayers calls it with 0
// seconds to place fresh content, the prepare message with the time of the frame.
void Update(Compass* compass, float seconds) {
    // This stands before the check for the parts so that a requested drag begins whether or not
    // they exist.
    if (compass->startDrag) {
        FrameDragSourceBegin(compass->frameId, 0, FRAME_DRAG_CLICK_TO_DROP, 0, nullptr, 0);
        FrameInvalidate(compass->frameId);
        compass->startDrag = false;
    }
    if (!compass->ground) return;
    SmoothDampState2d& centre = compass->centre;
    AgentId player = AvGetPlayerAgent();
    CharMapMarkerInfo marker;
    // The centre follows the player's agent, or the observed marker when there is no valid agent.
    // If neither is found the target keeps its last value and the face stays where it was.
    if (player && AvValidate(player)) {
        AvPoint position;
        AvGetPosition(&position, player);
        centre.target[0] = position.x;
        centre.target[1] = position.y;
    } else if (CharCliGetMapMarker(AvGetObservedMarker(), &marker)) {
        centre.target[0] = marker.point.x;
        centre.target[1] = marker.point.y;
    }
    // An observer's centre glides to its target, as the followed subject may change from one place
    // to another. Otherwise the value is set at once, which also leaves it at the right place for
    // a later glide to start from.
    if (MissionCliIsObserver()) {
        MathSmoothDamp2d(&centre, seconds);
    } else {
        centre.value[0] = centre.target[0];
        centre.value[1] = centre.target[1];
    }
    Vec3 view;
    GmCamGetViewVector(&view, false);
    float lengthSquared = view.x * view.x + view.y * view.y;
    // A camera looking almost straight down has next to no horizontal direction, so the last one
    // is kept instead of scaling up noise. Otherwise the root call turns the squared length into a
    // factor: a view of (0.3, 0.4) has 0.25, the factor is 2 and the direction becomes (0.6, 0.8).
    if (lengthSquared > 0.001f) {
        MathRecipSqrt(&lengthSquared);
        compass->viewDir = {view.x * lengthSquared, view.y * lengthSquared};
    }
    Vec2 shown = {centre.value[0], centre.value[1]}, dir = Orientation(compass->viewDir);
    CanvasUpdate(compass->canvas, shown, dir);
    FlagsUpdate(&compass->flags, compass->rect, shown, dir);
    GroundUpdate(compass->ground, shown, dir);
    // The target also gets the camera's own direction, because dir stays fixed while the compass
    // is locked.
    TargetUpdate(compass->target, shown, dir, compass->viewDir, seconds);
    MarkersUpdate(compass->markers, shown, dir);
}

// Lays out the face, creates or resizes the parts and fills in their content. The ring is handled
// first and by itself because it may appear at a later layout than the rest.
void BuildLayers(Compass* compass, const FrameMsgBuildLayers& layers) {
    float discSize;
    compass->rect = Layout(layers.width, layers.height, &discSize);
    if (compass->ring) {
        RingResize(compass->ring, {discSize, discSize});
    } else if (RingWanted()) {
        compass->ring = RingCreate({discSize, discSize}, compass->buttonImages);
    }
    // The ground stands for all four parts: they are created together here and freed together, so
    // a test of one pointer covers the others. Adding a part means adding it to both places.
    if (!compass->ground) {
        compass->markers = MarkersCreate(compass->rect);
        compass->ground = GroundCreate(compass->rect);
        compass->target = TargetCreate(compass->frameId, compass->rect);
        compass->canvas = CanvasCreate(compass->frameId, compass->rect);
    } else {
        compass->markers->rect = compass->rect;
        GroundSetRect(compass->ground, compass->rect);
        TargetSetRect(compass->target, compass->rect);
        compass->canvas->rect = compass->rect;
    }
    if (compass->ring) RingContent(compass->ring, compass->frameId, compass->armedFlag);
    MarkersContent(*compass->markers, compass->frameId);
    CanvasContent(*compass->canvas, compass->frameId);
    FlagsContent(compass->flags, compass->frameId);
    GroundContent(*compass->ground, compass->frameId);
    TargetContent(*compass->target, compass->frameId);
    // Without this the new content would wait for the next prepare message to get its position.
    Update(compass, 0);
}

// A release on the compass: a button arms its flag, the clear sector clears every flag, anywhere else disarms.
void ReleaseOnRing(Compass* compass, Vec2 point) {
    RingHit hit = RingHitTest(*compass->ring, point);
    // A button that can't be used now ends the placement instead of leaving the earlier flag
    // armed.
    if (hit.unavailable) return Disarm(compass);
    if (hit.clear) {
        FlagsClear(FLAG_NONE);
    } else if (hit.button == FLAG_NONE) {
        // The release was off the buttons: the drag is cancelled here, and the assignment below
        // stores FLAG_NONE.
        FrameDragSourceCancel();
    } else if (compass->armedFlag == FLAG_NONE) {
        // The drag is started only from the unarmed state. With flag 2 armed, a release on button
        // 3 just switches armedFlag to 3.
        compass->startDrag = true;
    }
    compass->armedFlag = hit.clear ? FLAG_NONE : hit.button;
    FrameInvalidate(compass->frameId);
}

// Decides what a drop means, in order of priority: the ring first, then a marker, then the open
// face. Without a ring the hit is made up as a miss, so the later cases still work.
void Drop(Compass* compass, const FrameDragMsg& drop) {
    Vec2 point = {drop.x, drop.y};
    RingHit hit = compass->ring ? RingHitTest(*compass->ring, point) : RingHit{FLAG_NONE, false, false};
    if (hit.unavailable) return Disarm(compass);
    // With modifier bit 1 the drop clears instead of placing: the flag of the button under it, or
    // every flag when it is off the buttons, since the hit then carries FLAG_NONE.
    if (drop.modifiers & 1) {
        FlagsClear(hit.button);
        return Disarm(compass);
    }
    if (hit.clear) {
        FlagsClear(FLAG_NONE);
        return Disarm(compass);
    }
    if (hit.button != FLAG_NONE) {
        // Dropping a flag on its own button puts it away; dropping it on another button arms that
        // one instead.
        if (compass->armedFlag == hit.button) return Disarm(compass);
        return Arm(compass, hit.button);
    }
    // Markers are tried before the face so that a flag dropped on one lands on the marker's exact
    // point and plane, not on the spot under the pointer.
    CharMapMarkerInfo marker;
    if (compass->markers && CharCliGetMapMarker(MarkersHit(*compass->markers, point, nullptr), &marker))
        return PlaceArmed(compass, {marker.point.x, marker.point.y}, marker.point.plane);
    // A point on the face has no height information, so the flag is sent with plane 0.
    if (compass->armedFlag != FLAG_NONE && InsideFace(compass->rect, point))
        return PlaceArmed(compass, CompassToWorld(compass->rect, point), 0);
    Disarm(compass);
}

// Handles a flag's hot key. The first press only notes the flag and starts the timer; HotKeyTimer
// arms it if no second press comes within 0.2 s. FLAG_NONE drops an armed flag at once. Without a
// ring the keys do nothing.
void SelectFlag(Compass* compass, unsigned flag) {
    if (!compass->ring) return;
    ASSERT_TEXT(flag <= AI_COMMAND_FLAGS, "aiFlag < AI_COMMAND_FLAGS");
    if (flag == FLAG_NONE) {
        FrameKillTimer(compass->frameId, TIMER_HOT_KEY);
        if (compass->armedFlag != FLAG_NONE) {
            Disarm(compass);
            FrameDragSourceCancel();
            compass->pendingFlag = FLAG_NONE;
        }
        return;
    }
    if (!FlagAvailable(flag)) return;
    FrameKillTimer(compass->frameId, TIMER_HOT_KEY);
    // The key of another flag replaces the waiting one and restarts the wait: 1 and then 2 within
    // 0.2 s leaves only 2 pending.
    if (compass->pendingFlag != flag) {
        FrameSetTimer(compass->frameId, TIMER_HOT_KEY, HOT_KEY_SECONDS);
        compass->pendingFlag = flag;
        return;
    }
    // The key came twice within the timer: it clears its placed flag.
    if (FlagPlaced(flag)) {
        FlagsClear(flag);
        Disarm(compass);
        FrameDragSourceCancel();
    }
    compass->pendingFlag = FLAG_NONE;
}

// The single press takes effect here and works as a toggle: the key of the flag already armed puts
// it away, the key of another arms that one.
void HotKeyTimer(Compass* compass) {
    if (compass->armedFlag == compass->pendingFlag) {
        Disarm(compass);
        FrameDragSourceCancel();
    } else {
        Arm(compass, compass->pendingFlag);
    }
    compass->pendingFlag = FLAG_NONE;
}

// A quest's marker moved: it shows for the active quest, or for any while none is active.
void QuestMsg(Target* target, const uint32_t* payload) {
    uint32_t active;
    if (CharCliGetActiveQuest(&active, nullptr, nullptr) && active != payload[0]) return;
    float x, y;
    memcpy(&x, payload + 1, sizeof x);
    memcpy(&y, payload + 2, sizeof y);
    // Both coordinates infinite mean the quest has no place to show, so the marker is removed.
    if (std::isinf(x) && std::isinf(y))
        TargetClearQuest(target);
    else
        TargetSetQuest(target, payload[0], {x, y}, true);
}

bool OnMarker(const Compass* compass, const CharMapPoint& point) {
    return compass->markers && MarkersNear(*compass->markers, {point.x, point.y});
}

// Mouse handlers use this to drop points with an infinite or NaN coordinate before they reach the
// ring or the canvas.
bool Finite(float x, float y) {
    return std::isfinite(x) && std::isfinite(y);
}

} // namespace

// Fits the offered size to a height of ASPECT times the width by reducing the side that is too
// long, never enlarging one. If ASPECT were 1.25, 200 by 200 would become 160 by 200, and 100 by
// 200 would become 100 by 125.
Vec2 ICompass::Measure(float width, float height) {
    if (height < ASPECT * width) return {height / ASPECT, height};
    if (width < height / ASPECT) return {width, ASPECT * width};
    return {width, height};
}

MathRect ICompass::Layout(float width, float height, float* discSize) {
    // The face is square: its side is the width unless the height is short of it.
    *discSize = std::min(width, height / ASPECT);
    // The face lies against the left edge and the high end of y. Its x0 is always 0, and
    // CompassToWorld and InsideFace rely on that when they use point.x without an offset.
    return {0, height - *discSize, *discSize, height};
}

Vec2 ICompass::Orientation(Vec2 viewDir) {
    return PrefGetFlag(PREF_FLAG_COMPASS_LOCK) ? Vec2{0, 1} : viewDir;
}

// Scales the offset from the centre and rotates it so that dir points along +y of the face. With
// dir (1, 0) and a scaled offset of (0.2, 0), u is 0 and v is 0.2, which on a face of side 100
// gives (50, 70). The result counts from the rect's corner, not from the frame's.
Vec2 ICompass::WorldToCompass(const MathRect& rect, Vec2 centre, Vec2 dir, Vec2 world, float radius) {
    float a = (world.x - centre.x) * SCALE, b = (world.y - centre.y) * SCALE;
    float u = dir.y * a - dir.x * b, v = dir.x * a + dir.y * b;
    float lengthSquared = u * u + v * v;
    // Points beyond the radius are pulled in to the rim along their own direction: a length of 0.8
    // with radius 0.5 is scaled by 0.625. A zero length never gets here, so the division is sound.
    if (lengthSquared > radius * radius) {
        float scale = radius / std::sqrt(lengthSquared);
        u *= scale;
        v *= scale;
    }
    return {(u + 0.5f) * (rect.x1 - rect.x0), (v + 0.5f) * (rect.y1 - rect.y0)};
}

// The inverse of WorldToCompass for a point in frame coordinates, which is why y0 is taken off
// first. The same dir undoes the rotation only because it has unit length. The centre is read from
// the player's agent, not from the smoothed one; without a valid agent it is the world's origin
// with dir (1, 0).
Vec2 ICompass::CompassToWorld(const MathRect& rect, Vec2 point) {
    float fy = (point.y - rect.y0) / (rect.y1 - rect.y0) - 0.5f, fx = point.x / (rect.x1 - rect.x0) - 0.5f;
    Vec2 centre = {0, 0}, dir = {1, 0};
    AgentId player = AvGetPlayerAgent();
    if (player && AvValidate(player)) {
        AvPoint position;
        AvGetPosition(&position, player);
        centre = {position.x, position.y};
        Vec3 view;
        GmCamGetViewVector(&view, false);
        float vector[2] = {view.x, view.y}, unit[2];
        MathNormalize2(unit, vector);
        dir = Orientation({unit[0], unit[1]});
    }
    return {(fy * dir.x + fx * dir.y) * INV_SCALE + centre.x, (fy * dir.y - fx * dir.x) * INV_SCALE + centre.y};
}

// Measures in fractions of the face's side from its middle, so the test holds at any size; a point
// exactly on the radius is outside.
bool ICompass::InsideFace(const MathRect& rect, Vec2 point) {
    float fy = (point.y - rect.y0) / (rect.y1 - rect.y0) - 0.5f, fx = point.x / (rect.x1 - rect.x0) - 0.5f;
    return fx * fx + fy * fy < FACE_RADIUS * FACE_RADIUS;
}

// The frame procedure. Cases that break go on to FrameDefProc, while those that return have given
// the whole answer, so a new query case must return after writing its result.
unsigned CompassProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // The class messages are passed on before the param is read as a Compass, which the code below
    // requires to be there.
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr.param);
        Compass* compass = new Compass;
        compass->frameId = hdr.frameId;
        compass->buttonImages = Art(ART_BUTTONS, {64, 64}, {256, 512}, 27);
        compass->flagImages = Art(ART_FLAGS, {32, 32}, {128, 64}, 8);
        // A flag the server reports before the first layout keeps its place.
        FlagsInit(&compass->flags, compass->flagImages);
        *hdr.param = compass;
        for (unsigned msgId : kUiMsgs)
            FrameRegisterMsg(hdr.frameId, msgId);
        FrameRegisterMsg(hdr.frameId, FRAME_MSG_PREPARE);
        FrameSetMouseFlags(hdr.frameId, MOUSE_FLAG_COMPASS, 0);
        return FrameDefProc(header, data, result);
    }
    }
    Compass* compass = (Compass*)*hdr.param;
    ASSERT(compass);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        // The parts go before the image lists because the ring and the flags were given those
        // lists when they were made. Clearing the param at the end lets the assertion in the
        // create case hold again.
        FlagsFree(&compass->flags);
        if (compass->ground) {
            GroundFree(compass->ground);
            TargetFree(compass->target);
            CanvasFree(compass->canvas);
            MarkersFree(compass->markers);
        }
        if (compass->ring) RingFree(compass->ring);
        HandleClose(compass->buttonImages);
        HandleClose(compass->flagImages);
        delete compass;
        *hdr.param = nullptr;
        return 0;
    case FRAME_MSG_BUILD_LAYERS: BuildLayers(compass, *(const FrameMsgBuildLayers*)data); break;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = Measure(measure.width, measure.height);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 1;
    }
    case FRAME_MSG_PREPARE: Update(compass, *(const float*)data); break;
    case FRAME_MSG_HIT_TEST: {
        const FrameMsgHitTest& hit = *(const FrameMsgHitTest*)data;
        Vec2 point = {hit.x, hit.y};
        // Before the first layout there is no face to test, and the hit code is left as the caller
        // set it.
        if (compass->ground)
            *hit.code = (compass->ring && RingOver(*compass->ring, point)) ||
                        MarkersHit(*compass->markers, point, nullptr) || InsideFace(compass->rect, point);
        return 0;
    }
    case FRAME_MSG_MOUSE_OVER:
        if (!(uintptr_t)data && compass->ring) RingLeave(compass->ring, hdr.frameId);
        break;
    case FRAME_MSG_MOUSE_DOWN: {
        const FrameMouseMsg& down = *(const FrameMouseMsg*)data;
        Vec2 point = {down.x, down.y};
        if (!Finite(down.x, down.y) || down.button != FRAME_BUTTON_LEFT || !compass->canvas) break;
        // A press on the ring belongs to its buttons; drawing starts only off it.
        if (!compass->ring || !RingOver(*compass->ring, point)) CanvasStartStroke(compass->canvas, point);
        break;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        const FrameMouseMsg& move = *(const FrameMouseMsg*)data;
        if (!Finite(move.x, move.y)) break;
        if (compass->ring) RingHover(compass->ring, hdr.frameId, {move.x, move.y});
        if (compass->canvas) CanvasContinueStroke(compass->canvas, {move.x, move.y});
        break;
    }
    case FRAME_MSG_MOUSE_UP: {
        const FrameMouseMsg& up = *(const FrameMouseMsg*)data;
        if (!Finite(up.x, up.y)) break;
        // A mouse release overrides a waiting hot key, whose timer would otherwise change the
        // armed flag just after the click.
        compass->pendingFlag = FLAG_NONE;
        FrameKillTimer(hdr.frameId, TIMER_HOT_KEY);
        if (compass->ring) ReleaseOnRing(compass, {up.x, up.y});
        if (compass->canvas) CanvasEndStroke(compass->canvas, {up.x, up.y});
        break;
    }
    case FRAME_MSG_DRAG_END: {
        const FrameDragMsg& end = *(const FrameDragMsg*)data;
        // A non-zero dragWord marks a drag that isn't a flag's; the end, move and query cases all
        // leave it alone.
        if (end.dragWord) break;
        FrameClearCursor(hdr.frameId);
        ForgetHover(compass);
        // Nobody accepted the drop, so no drop handler has settled the flag and it is disarmed
        // here.
        if (!end.accept) Disarm(compass);
        break;
    }
    case FRAME_MSG_DRAG_MOVE: {
        const FrameDragMsg& move = *(const FrameDragMsg*)data;
        if (!move.dragWord) DragCursor(compass, move.accept != 0);
        break;
    }
    case FRAME_MSG_DRAG_OVER:
        if (!data) ForgetHover(compass);
        break;
    case FRAME_MSG_DRAG_QUERY: {
        const FrameDragMsg& query = *(const FrameDragMsg*)data;
        if (query.dragWord) break;
        *query.acceptPtr = 1;
        if (compass->ring) RingHover(compass->ring, hdr.frameId, {query.x, query.y});
        if (compass->markers) HoverMarker(compass, {query.x, query.y});
        break;
    }
    case FRAME_MSG_DROP: Drop(compass, *(const FrameDragMsg*)data); break;
    case FRAME_MSG_TIMER:
        if (((const FrameMsgTimer*)data)->code == TIMER_HOT_KEY) HotKeyTimer(compass);
        break;
    case UI_MSG_HERO_FLAG_MOVED: {
        const auto* moved = (const uint32_t*)data;
        CharMapPoint point;
        // The flag's number comes first and its point follows; the party's message below carries
        // the point alone and stands for flag 0.
        memcpy(&point, moved + 1, sizeof point);
        FlagsMoved(&compass->flags, hdr.frameId, moved[0], point, OnMarker(compass, point));
        break;
    }
    case UI_MSG_PARTY_FLAG_MOVED:
        FlagsMoved(&compass->flags, hdr.frameId, 0, *(const CharMapPoint*)data,
                   OnMarker(compass, *(const CharMapPoint*)data));
        break;
    case UI_MSG_MAP_MARKERS_CHANGED:
        if (compass->markers) MarkersRefreshAll(compass->markers);
        break;
    case UI_MSG_MAP_MARKER_CHANGED:
        if (compass->markers) MarkersRefresh(compass->markers, (uint32_t)(uintptr_t)data);
        break;
    case UI_MSG_COMPASS_KNOTS: {
        const StrokeMsg& stroke = *(const StrokeMsg*)data;
        if (compass->canvas) CanvasReceiveKnots(compass->canvas, stroke.player, stroke.id, stroke.count, stroke.knots);
        break;
    }
    case UI_MSG_COMPASS_PING: {
        const int32_t* ping = (const int32_t*)data;
        if (compass->canvas) CanvasReceivePing(compass->canvas, ping, (uint32_t)ping[2]);
        break;
    }
    case UI_MSG_PARTY_MEMBER_UPDATE: {
        AgentId agent = ((const uint32_t*)data)[1];
        // Agent 0 means the update names nobody to ping.
        if (compass->canvas && agent) CanvasPingAgent(compass->canvas, agent);
        break;
    }
    case COMPASS_MSG_SHOW_PATH: {
        const PathMsg& path = *(const PathMsg*)data;
        if (compass->canvas) CanvasShowPath(compass->canvas, path.count, path.points);
        break;
    }
    case UI_MSG_QUEST_ADDED:
    case UI_MSG_QUEST_MARKER:
    case UI_MSG_QUEST_CHANGED:
    case UI_MSG_QUEST_CHALLENGE_UPDATE:
        if (compass->target) QuestMsg(compass->target, (const uint32_t*)data);
        break;
    case UI_MSG_QUEST_ACTIVE_CLEARED:
        if (compass->target) TargetClearQuest(compass->target);
        break;
    case UI_MSG_QUEST_REMOVED:
        // The message's data is the quest id itself, not a pointer to it. Removing a quest other
        // than the shown one leaves the marker in place.
        if (compass->target && compass->target->questId == (uint32_t)(uintptr_t)data) TargetClearQuest(compass->target);
        break;
    case UI_MSG_PARTY_HENCHMAN_ENTRY_ADDED:
    case UI_MSG_PARTY_HENCHMAN_ENTRY_REMOVED:
    case UI_MSG_PARTY_HERO_ADDED:
    case UI_MSG_PARTY_HERO_REMOVED:
    // The ring is created in BuildLayers, so a party change has to ask for a new build before it
    // can appear.
    case UI_MSG_PARTY_CHANGED: FrameInvalidate(hdr.frameId); break;
    case COMPASS_MSG_PLACE_FLAG_SCREEN: {
        const FrameDragMsg& drop = *(const FrameDragMsg*)data;
        *(uint32_t*)result = compass->armedFlag != FLAG_NONE;
        if (compass->armedFlag == FLAG_NONE) return 1;
        Vec3 near, far, hit;
        unsigned plane;
        // The screen point is unprojected at two depths to get a ray, and the flag goes where the
        // ray meets the map. A ray that meets nothing disarms. The result was written beforehand
        // because both outcomes reset armedFlag: it tells whether a flag was armed on arrival, not
        // whether one was placed.
        GrTransformUnproject(&near, drop.x, drop.y, false);
        GrTransformUnproject(&far, drop.x, drop.y, true);
        float dir[3] = {far.x - near.x, far.y - near.y, far.z - near.z};
        Vec3Normalize(dir, dir);
        if (MapIntersectRay(near, {dir[0], dir[1], dir[2]}, &hit, &plane))
            PlaceArmed(compass, {hit.x, hit.y}, plane);
        else
            Disarm(compass);
        return 1;
    }
    case COMPASS_MSG_PLACE_FLAG_WORLD: {
        const float* world = (const float*)data;
        if (compass->armedFlag != FLAG_NONE) PlaceArmed(compass, {world[0], world[1]}, 0);
        break;
    }
    case COMPASS_MSG_IS_ARMED: *(uint32_t*)result = compass->armedFlag != FLAG_NONE; return 1;
    case COMPASS_MSG_SELECT_FLAG: SelectFlag(compass, *(const uint32_t*)data); break;
    case COMPASS_MSG_CLEAR_FLAGS:
        // FLAG_NONE stands for all flags here; any placement under way is ended along with its
        // drag.
        FlagsClear(FLAG_NONE);
        Disarm(compass);
        FrameDragSourceCancel();
        break;
    case COMPASS_MSG_GET_ARMED: *(uint32_t*)result = compass->armedFlag; return 1;
    case COMPASS_MSG_IS_FLAG_PLACED: *(uint32_t*)result = FlagPlaced(*(const uint32_t*)data); return 1;
    }
    return FrameDefProc(header, data, result);
}
