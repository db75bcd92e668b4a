#pragma once
#include <cstddef>
#include <type_traits>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"

struct Frame;

namespace IFrame {

// The frame's place in the render list: frames of one depth are drawn together, layer rank by layer rank.
struct CachePart {
    unsigned depth;
};

struct ContentDim;

struct ContentPart {
    float fadeDuration; // seconds
    float fadeElapsed;
    unsigned fadeFlags; // FRAME_FADE_ bits
    float fadeSource;
    float fadeTarget;
    unsigned invalid;                // bit n: layer n must be rebuilt
    ContentDim* dim;                 // modal frames: the dim quad over everything drawn before them
    TArray<TArray<HGrModel>> layers; // only grows; one reference of each model
    float opacity;                   // the frame's own
    TLink<ContentPart> dirtyLink;    // while invalid layers wait for the content pass
    TLink<ContentPart> fadeLink;     // in the fade list, or in the destroy list once a destroying fade ended
};

// A key or character registration of a frame, or the delivery of a held key's press to it.
struct KeyNode {
    unsigned key; // the delivered or registered code; FRAME_KEY_CHARS for a character registration
    unsigned flags;
    Frame* frame;
    TLink<KeyNode> frameLink;
    TLink<KeyNode> keyLink; // in the key's record, or in the character registrations
};

struct KeysPart {
    TListDeclare<KeyNode, &KeyNode::frameLink> dispatchList; // held keys whose press went to this frame
    TListDeclare<KeyNode, &KeyNode::frameLink> registerList;
};

// A button pressed on a frame and not yet released.
struct CaptureNode {
    unsigned button;
    Frame* frame;
    TLink<CaptureNode> frameLink;
    TLink<CaptureNode> globalLink; // all nodes in creation order
};

struct MousePart {
    unsigned buttonState; // bit 1 << button while the frame holds it
    unsigned flags;       // FRAME_MOUSE_ bits: the hit tests that may find the frame
    TListDeclare<CaptureNode, &CaptureNode::frameLink> dispatchList;
};

// The frame's own cursor picture, shown while the mouse is over it; null until it sets one.
struct CursorArt;
struct CursorPart {
    CursorArt* art;
};

struct GamepadPart {
    TLink<GamepadPart> listenerLink;
    unsigned flags; // FRAME_GAMEPAD_ bits
    bool registered;
    unsigned overlayCount;
    const FrameGamepadBinding* overlay;
    float flickAllowance;
};

// The non-client part keeps its state outside the frames.
struct NonclientPart {};

// A touch that went down on a frame and is not yet up.
struct TouchNode {
    unsigned index;
    Frame* frame;
    TLink<TouchNode> frameLink;
    TLink<TouchNode> globalLink; // all nodes in creation order
};

struct TouchPart {
    unsigned m_touchState; // bit 1 << index while the frame holds that touch
    unsigned flags;        // FRAME_TOUCH_ bits
    TListDeclare<TouchNode, &TouchNode::frameLink> m_dispatchList;
};

// The frame's tooltip: allocated by the first call that sets it, kept until the frame goes.
struct TipRecord;
struct TooltipPart {
    TipRecord* m_tip;
};

struct TextPart {
    unsigned style;
};

// The form control a frame is bound to.
struct FormPart {
    int m_ctlSpec; // index of the control, -1: not bound
    unsigned form; // name hash of the form set on this frame, -1: none
};

// One rule of a frame's layout items; a, b and c, d are pairs that some size rules read.
struct LayoutItem {
    unsigned childCode;
    unsigned flags;
    unsigned siblingKey; // a child code, or LAYOUT_ITEM_PREVIOUS
    float a, b, c, d;
};

struct LayoutPart {
    TArray<LayoutItem> items;
};

// Where a frame wants to be and where the last layout pass put it, in screen units.
struct RectPart {
    TLink<RectPart> queueLink; // linked while the frame waits for the layout pass
    FramePlacement placement;
    MathRect client; // the frame rectangle inside the padding
    MathRect clip;   // where the children are clipped
    MathRect frame;
    MathRect padding;   // as the frame last gave it: a move carries its children with the same sums
    int16_t maxSize[2]; // 0: no limit
    int16_t defSize[2]; // 0: the form control's
    int16_t scroll[2];
    bool placesChildren; // moves lay it out again instead of carrying every child (FramePlaceChildrenOnMove)
};

struct ClassEntry {
    FrameProc proc; // null: an empty entry
    void* param;
    unsigned flags;
};

struct MsgPart;
// A frame's registration for one broadcast id: in the id's record and in the frame's own list.
struct RegNode {
    MsgPart* owner;
    unsigned id;
    TLink<RegNode> recordLink;
    TLink<RegNode> frameLink;
};

struct MsgPart {
    TArray<ClassEntry> m_classes; // index 0 the most basic class
    unsigned childCode;
    FrameId frameId;
    TListDeclare<RegNode, &RegNode::frameLink> registrations;
};

// A record of this shape with a null parent is a marker: it holds a place in a child or depth list, and every
// walk over those lists skips it.
struct RelationPart {
    struct KeyCode {
        RelationPart* m_parent; // null for the root and for markers
        unsigned code;
    };
    struct NameKey {
        RelationPart* parent;
        unsigned nameHash; // 0 without a name
    };

    // The walks through a parent's children read the link and the parent (a marker has none): one cache line.
    KeyCode m_keyCode{};
    TLink<RelationPart> childLink;
    NameKey nameKey{};
    TList<RelationPart> m_childList;
    TList<RelationPart> m_depthList; // sorted by layer
    int layer = 0;
    TLink<RelationPart> depthLink;
    THashLink<RelationPart> codeLink;
    THashLink<RelationPart> nameLink;

    RelationPart();
    // A marker leaves the list it stands in.
    ~RelationPart();
    RelationPart(const RelationPart&) = delete;
    RelationPart& operator=(const RelationPart&) = delete;

    RelationPart* GetParent() const { return m_keyCode.m_parent; }
    void Construct(RelationPart* parent, unsigned code, const char16_t* name);
    void Destroy();
};

// A one-shot timer of a frame. A node with an infinite delay is a walk's cursor: it never fires.
struct TimerNode {
    unsigned code;
    float due; // seconds
    float elapsed;
    unsigned pass; // the last run that advanced it
    TLink<TimerNode> link;
};

// A frame is in the list of frames with timers exactly while its own list is not empty.
struct TimersPart {
    TLink<TimersPart> link;
    TListDeclare<TimerNode, &TimerNode::link> nodes; // in the order they were set
    bool cursor = false;                             // a walk's place in the list of frames, not a frame
};

struct StatePart {
    unsigned word;
    bool teardown; // the parts are being torn down: a nested destroy leaves the work to the call that began it

    bool Test(unsigned bits) const { return (word & bits) != 0; }
};

} // namespace IFrame

// One frame; its parts in this order, each constructed and torn down by the code that owns it.
struct Frame {
    IFrame::CachePart cache;
    IFrame::ContentPart content;
    IFrame::CursorPart cursor;
    IFrame::FormPart form;
    IFrame::GamepadPart gamepad;
    IFrame::KeysPart keys;
    IFrame::LayoutPart layout;
    IFrame::MousePart mouse;
    IFrame::MsgPart msg;
    IFrame::NonclientPart nonclient;
    IFrame::RectPart rect;
    IFrame::RelationPart relation;
    IFrame::StatePart state;
    unsigned style;
    IFrame::TextPart text;
    IFrame::TimersPart timers;
    IFrame::TooltipPart tooltip;
    IFrame::TouchPart touch;
    uintptr_t userData;
};

// The same steps as FrameCreate on records; null parent only for a frame without parent. Null when a handler
// of the creation notices destroyed the new frame.
Frame* FrameCreateRecord(Frame* parent, unsigned style, unsigned childCode, FrameProc proc, uintptr_t createParam,
                         const char16_t* name);
void FrameDestroyRecord(Frame* frame);
// 1 when the frame is gone, 0 when an answer to the close query kept it.
int FrameCloseRecord(Frame* frame);
// The named child that forms find (the first created with that name under the parent), or null.
Frame* FrameFindNamedChild(Frame* parent, unsigned nameHash);
// Popups in activation order (the active one last); overlays in creation order.
void FrameCollectPopups(TArray<Frame*>* array);
void FrameCollectOverlays(TArray<Frame*>* array);

namespace IFrame {

inline Frame* FrameOf(RelationPart* relation) {
    static_assert(std::is_standard_layout_v<Frame>);
    return (Frame*)((uint8_t*)relation - offsetof(Frame, relation));
}
inline Frame* FrameOf(MsgPart* msg) {
    return (Frame*)((uint8_t*)msg - offsetof(Frame, msg));
}
// Null for the root and for a frame whose parent went during its teardown.
inline Frame* ParentOf(Frame* frame) {
    RelationPart* parent = frame->relation.GetParent();
    return parent ? FrameOf(parent) : nullptr;
}

// Messages and class stacks.
Frame* Lookup(FrameId id); // fatal unless the id names a live frame
unsigned SendTop(Frame* frame, unsigned msgId, void* data, void* result);
// Notifications 1 to 6 come from the frame system itself and skip FrameNotify's id check.
void Notify(Frame* child, unsigned notifyId, void* data, void* result);
void Broadcast(unsigned msgId, const void* data, void* result);
void MsgConstruct(Frame* frame, unsigned childCode);
// Builds the class stack from proc down to its most basic class, runs the creation hooks, then sends
// FRAME_MSG_CREATE to each class from the bottom up.
void ClassesBuild(Frame* frame, FrameId parentId, FrameProc proc, uintptr_t createParam,
                  void (*creationHooks)(Frame* frame));
void ClassesDestroy(Frame* frame);
void MsgDestroy(Frame* frame);

// The tree.
Frame* GetRoot();
Frame* CreateRoot();
void RelationOnCreate(Frame* frame);
void RelationDetach(Frame* frame);
// A child whose parent goes while the child is being torn down: it leaves the tree at once.
void RelationOrphan(Frame* frame);
RelationPart* LastChild(RelationPart* parent);
// The next child in depth order, and whether its layer differs from the sibling's.
RelationPart* DepthNextWithLayer(RelationPart* sibling, bool* layerChanged);
// FRAME_REL_DEPTH_FIRST or _NEXT, FRAME_REL_CHILD_FIRST or _NEXT from the marker's place; the marker moves next to
// the child returned, so the walk survives the child's removal. At the end the marker leaves the list.
RelationPart* MarkerWalk(RelationPart* parent, unsigned relation, RelationPart* marker);

// Lifecycle. Every change of a state word goes through here and reaches the parts that follow it.
void StateChange(Frame* frame, unsigned set, unsigned clear, unsigned toggle);

// Removes the frame's timers without a message.
void TimersDestroy(Frame* frame);

// Rectangles. Queuing moves the frame to the end of the layout queue.
void QueueLayout(Frame* frame, bool dirty);
void RectConstruct(Frame* frame);
void RectOnCreate(Frame* frame);
void RectDestroy(Frame* frame);
// The frame's placement as a rectangle relative to its parent's client bottom-left.
MathRect PlacementRect(const Frame* frame);
// Where the frame itself is clipped: its parent's child clip, or the screen for the root, popups and overlays.
MathRect ClipArea(const Frame* frame);
// The client rectangle moved to whole pixels.
MathRect PixelAlignedClient(const Frame* frame);
// The non-client part drags frames by their top-left corner: a point from the parent's client left and top.
void RectSetTopLeft(Frame* frame, Vec2 point);
Vec2 RectGetTopLeft(const Frame* frame);

// Layout.
void LayoutConstruct(Frame* frame);
void LayoutDestroy(Frame* frame);
// Zero when the frame went during the measuring.
Vec2 PreferredSizeWithin(Frame* frame, Vec2 maxSize);
Vec2 LayoutItemsMeasure(Frame* frame, Vec2 available);
void UpdateRect(Frame* frame);

// Forms: the bound control's sizes, 0 where it gives none; positions in whole units, y downward from the top.
void FormConstruct(Frame* frame);
void FormCtlDefSize(const Frame* frame, int* width, int* height);
void FormCtlSize(const Frame* frame, int parentWidth, int parentHeight, int* width, int* height);
// Forms live for the program; tests and fuzzing start again with none.
void FormsFree();
// Within the parent's client size rounded to whole units.
void FormCtlSizeInParent(const Frame* frame, int* width, int* height);
void FormCtlPosition(const Frame* frame, int parentLeft, int parentTopDistance, int parentWidth, int parentHeight,
                     int width, int height, int* x, int* y);

// Screen. The DPI pair's scale while DPI scaling is on, else 1.
float DpiScale(const unsigned dpi[2]);

// Hit tests walk frames from the front (the end of the list) with the flags word each walk tests.
struct HitList {
    Frame* const* frames; // drawing order, the back-most first
    unsigned count;
    unsigned (*flags)(const Frame* frame);
    unsigned (*depth)(Frame* frame);
};
Frame* HitTestWalk(const HitList& list, Vec2 point, unsigned mask, unsigned* outHitCode);
Frame* HitTestNearWalk(const HitList& list, Vec2 point, float radius, unsigned mask, unsigned* outHitCode);

// Flags words of the mouse and touch parts.
unsigned MouseFlags(const Frame* frame);
unsigned TouchFlags(const Frame* frame);
// The content part hears what a new rectangle changed: 0 client resized and 2 frame resized rebuild its layers,
// 1 client or clip moved and 3 frame size kept only bind them to the new views.
void ContentRectChanged(Frame* frame, unsigned element);
// The dim quad of a modal frame, drawn first in its layer 0; null when it has none.
HGrModel ContentDimModel(const Frame* frame);

// Frame models, in client-local units; the caller owns the model. The quad maps its first row (y0) to v1 and its
// last to v0. Op flags of art get bits 0x12 unless they hold 0x100000.
HGrModel ModelQuad(const MathRect& rect, Vec2 uv0, Vec2 uv1, HGrMaterial material);
HGrModel ModelArtQuad(const MathRect& rect, const char16_t* artFilename, ImgDims artDims, ImgPos srcPos,
                      ImgDims srcSize, uint32_t texOp, uint32_t texOpFlags);
// Margins: left, top, right, bottom.
HGrModel ModelNinePart(const MathRect& rect, const float margins[4], const char16_t* artFilename, ImgDims artDims,
                       uint32_t texOp, uint32_t texOpFlags);
HGrModel ModelOutline(const MathRect& rect, uint32_t color, uint32_t pattern);

// The draw commands hold cache references of the models they draw: dropped before any model is added or
// released, compiled again at the next draw pass.
void CacheDropCommands();
// A model the device may still hold queued for drawing is closed after the end of the frame.
void CacheReleaseModel(HGrModel model);
// After the device's end of frame.
void CacheFrameEnded();

// The mouse, gamepad and cursor parts, called by the render step and the rules above.
// The mouse part finds the frame under the mouse again at the next render step.
void MouseRequestHoverRefresh();
void MouseHoverRefresh();
void GamepadTick(unsigned elapsedMs);
// FrameShutdown: the gamepad pointer frame goes (when gamepad support is on), then the gamepad part.
void GamepadRemoveCursor();
void GamepadShutdown();
void MouseShutdown(); // after the last frame
// The cursor part starts with the frame system: the standard cursors, and the model when the adapter has no
// hardware cursor. It ends with the last frame.
void CursorStart();
void CursorUpload();
void CursorDraw();
void CursorScreenChanged();
// The mouse moved to the point (UI units of the screen).
void CursorMoved(Vec2 point);
// Event handlers of those parts, registered by FrameInitialize.
void KeysOnEvent(const EventHdr* hdr, const void* data);
void MouseOnEvent(const EventHdr* hdr, const void* data);
void GamepadOnEvent(const EventHdr* hdr, const void* data);
void TouchOnEvent(const EventHdr* hdr, const void* data);
// The input-method mode event's words; the third becomes the input-mode value.
void KeysOnImeMode(const uint32_t words[3]);
// Key events that the mouse part makes of the extra buttons.
void KeysKeyDown(unsigned key, unsigned repeat, unsigned modifiers);
void KeysKeyUp(unsigned key, unsigned word, unsigned modifiers);
// Escape: true when it cancelled a drag or closed the ephemeral frame.
bool MouseTakesEscape();
// The mouse over a frame's non-client part: the event (EVENT_MOUSE_MOVE, _DOWN or _UP) with the element hit (0 when
// another frame is under the mouse), and the mouse leaving it.
struct NonclientEvent {
    unsigned id;
    float x, y; // normalised, 0 to 1 on the screen
    unsigned buttons;
    unsigned modifiers;
};
void NonclientMouse(Frame* frame, const NonclientEvent& evt, unsigned element);
void NonclientMouseLeave(Frame* frame);
// The tooltip part hears the frame under the mouse on every motion (or none): the tooltip of that exact frame
// shows, any other goes.
void TooltipMouseOver(Frame* frame);
// The cursor follows the mouse-over frame (or none).
void CursorOwnerChanged(Frame* frame);
// The gamepad pointer's events go through the mouse processing: EVENT_MOUSE_MOVE, _DOWN, _UP and _WHEEL, or
// horizontal scrolling; the point is a fraction of the screen and the hit tests take the nearest frame.
constexpr unsigned MOUSE_SYNTHESIZED_HWHEEL = 0xFFFFFFFF;
void MouseSynthesize(unsigned id, uint32_t word0, unsigned flags, Vec2 fraction, unsigned buttons);
// Navigation on: real motion suspended, the cursor hidden, the gamepad driving the mouse (that change waits while
// a button is held). Off gives the mouse back.
void MouseGamepadDrive(bool on);
void MouseGamepadHideCursor();
bool MouseGamepadDrives();
// The drop target during a drag, else the mouse-over frame.
Frame* MouseHovered();
// The context ends.
void MouseGamepadReset();
unsigned MouseMsSinceInput(); // UINT_MAX before any real input
// What the mouse asks of the gamepad part: the pointer's pick radius, the time since the last gamepad input
// (UINT_MAX before any), and real mouse input that ends the navigation.
float GamepadPickRadius();
// The displayed cursor's picture for the pointer's overlay image; null hides it.
void GamepadCursorImage(HGrTexture texture);
unsigned GamepadMsSinceInput();
void GamepadMouseTakesOver();
// Keys bound as gamepad modifiers go to the gamepad part; keyboard input after a quiet gamepad makes the
// keyboard and mouse the active input again.
bool GamepadTakesKey(unsigned key, bool down);
void GamepadKeyboardInput();
#ifdef VANDREL_TEST_HOOKS
// Tests: the tuning and switches the UI handed over.
struct GamepadTuning {
    bool enabled, inputOn, modifierToggle;
    Vec2 deadzones;
    float speed, acceleration, flickThreshold, flickTimeout, maxSnapArea;
};
GamepadTuning GamepadTuningForTest();
// Tests that wait for a still picture: the focused frame's blinking layer stays shown.
void HoldBlinkForTest(bool hold);
#endif

// Hooks of the parts, in the files of those parts.
void CacheConstruct(Frame* frame);
void CacheStateChanged(Frame* frame, unsigned state, unsigned changed);
void CacheDestroy(Frame* frame);
void ContentConstruct(Frame* frame);
void ContentOnCreate(Frame* frame);
void ContentStateChanged(Frame* frame, unsigned state, unsigned changed);
void ContentDestroy(Frame* frame);
void CursorConstruct(Frame* frame);
void CursorDestroy(Frame* frame);
void GamepadConstruct(Frame* frame);
void GamepadOnCreate(Frame* frame);
void GamepadStateChanged(Frame* frame, unsigned state, unsigned changed);
void GamepadPreDestroy(Frame* frame);
void GamepadDestroy(Frame* frame);
void KeysConstruct(Frame* frame);
void KeysOnCreate(Frame* frame);
void KeysStateChanged(Frame* frame, unsigned state, unsigned changed);
void KeysPreDestroy(Frame* frame);
void KeysDestroy(Frame* frame);
void MouseConstruct(Frame* frame);
void MouseOnCreate(Frame* frame);
void MouseStateChanged(Frame* frame, unsigned state, unsigned changed);
void MousePreDestroy(Frame* frame);
void MouseDestroy(Frame* frame);
void NonclientDestroy(Frame* frame);
// The non-client elements decode their titles again.
void NonclientLanguageChanged();
// Font definitions and text styles live for the program; tests start again with none.
void FontsFree();
void TextStylesFree();
// The text flags of a layout: the argument's, the style's and the font's, of which only one of 0x1, 0x8, 0x10 and
// 0x40 stays (in that order of precedence, 0x40 before 0x10).
uint32_t TextFlagsCombine(uint32_t fontFlags, uint32_t styleFlags, uint32_t ownFlags);
void TextConstruct(Frame* frame, Frame* parent);
void TextRelease(Frame* frame);
void TextDestroy(Frame* frame);
void TooltipConstruct(Frame* frame);
void TooltipDestroy(Frame* frame);
void TouchConstruct(Frame* frame);
void TouchPreDestroy(Frame* frame);
void TouchDestroy(Frame* frame);

// The frame being dragged: it keeps one of the top two places of the activation order.
extern Frame* s_dragFrame;

// Children in child order; fn must not change the tree.
template <typename Fn> void ForEachChild(Frame* frame, Fn fn) {
    const TList<RelationPart>& list = frame->relation.m_childList;
    for (RelationPart* child = list.Head(); child; child = list.Next(child)) {
        if (child->GetParent()) fn(FrameOf(child)); // markers have none
    }
}
// The parent's client rectangle, or the screen's for the root.
MathRect ParentClient(const Frame* frame);
MathRect Padding(Frame* frame);

} // namespace IFrame

// Frame operations on records, for the parts of the frame system.
// The rectangle the frame's placement, form control, measured and default sizes give it; the caller checks that
// the frame lived through the measuring.
MathRect FrameComputeRect(Frame* frame);
void FrameApplyRect(Frame* frame, const MathRect& rect);
// The frame under a point in screen units, the front-most first; null, and code 0, when none.
Frame* FrameHitTestPoint(Vec2 point, unsigned mouseMask, unsigned* outHitCode);
Frame* FrameHitTestTouch(Vec2 point, unsigned touchMask, unsigned* outHitCode);
// The nearest frame within radius of the point.
Frame* FrameHitTestNear(Vec2 point, float radius, unsigned mouseMask, unsigned* outHitCode);
unsigned FrameHitTestFrame(Frame* frame, Vec2 point);
unsigned FrameHitTestFrameNear(Frame* frame, Vec2 point, float radius, float* outDistSq);
// Content projections: the child clip widened to whole pixels, or the unsnapped clip area (drag frame, cursors).
void FrameSetContentTransforms(Frame* frame, bool clipArea);
void FrameSetPerspectiveTransform(Frame* frame, float fov, float zFar, unsigned type);

// The render list (later step): frames in drawing order, the back-most first, and their draw depths.
Frame* const* FrameGetRenderList(unsigned* count);
unsigned FrameGetRenderDepth(Frame* frame);
// Fonts: the DPI scale chooses a size step; the UI scale factor; the preset and text step.
struct FrameFontDef {
    uint32_t flags;
    int32_t cellWidth;
    int32_t height; // 0: an unregistered slot
    uint32_t fileCount;
    uint32_t firstName;  // in the name pool
    uint32_t firstRange; // in the range pool
    int32_t verticalOffset;
};
// The definitions of a size step of a set: sets without steps use set 0, the step is clamped to the registered
// ones and a step above them scales by 0.15 a step. Null when nothing is registered.
const TArray<FrameFontDef>* FrameFontGetSizeFonts(unsigned fontSet, int sizeStep, float* outExtraScale);
void FrameFontSetLanguage(unsigned language);
void FrameFontSelectScale(float dpiScale);
float FrameGetTextScale();
void FrameFontSetUiPreset(int preset);
int FrameFontGetUiPreset();
void FrameFontSetTextSize(int step);
// Releases the fonts.
void FrameFontFlush();
