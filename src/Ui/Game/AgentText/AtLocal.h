// What the texts over agents share (AtBase.cpp: projection, box layout, the base procedure, the module's life;
// AtAvoid.cpp: the placement sets; AtFloat.cpp: the float list).
#pragma once
#include "AgentView/AgentView.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrMatrix.h"
#include "Ui/Game/AgentText/AgentText.h"

enum : uint32_t {
    AT_FLAG_BACKGROUND = 0x1,
    AT_FLAG_BACKGROUND_DARK = 0x2,
    AT_FLAG_HIDDEN = 0x4,  // no view, or the anchor off screen
    AT_FLAG_SHORTEN = 0x8, // bubble: long texts are cut
    AT_FLAG_SELECTABLE = 0x10,
    AT_FLAG_ANCHOR_HEAD = 0x20,   // 12 above the head
    AT_FLAG_ANCHOR_BODY = 0x40,   // three quarters of the height plus 12
    AT_FLAG_ANCHOR_MARKER = 0x80, // 28 above the head, 50 over an NPC marker
    AT_FLAG_EDGE = 0x100,         // never hidden off screen: clamped to the view's edges
    AT_FLAG_SPECIAL = 0x200,      // bubble: a duration was given; plate: the status word's top bit
};

class CAtBase {
public:
    explicit CAtBase(FrameId frame) : m_frame(frame) {}
    virtual ~CAtBase() = default;
    CAtBase(const CAtBase&) = delete;
    CAtBase& operator=(const CAtBase&) = delete;

    // Projects the agent and lays the box out around it; false when the text is not shown.
    virtual bool Update();
    void ApplyPosition();
    void Hide();
    void Show();

    AgentId m_agent = 0;
    Vec2 m_position = {0, 0}; // lower left in the view
    MathRect m_box = {0, 0, 0, 0};
    Vec2 m_anchor = {0, 0};
    uint32_t m_flags = 0;
    FrameId m_frame;
    Vec2 m_offset = {0, 0};
    float m_scale = 1;
    uint32_t m_kind = 2;
    int32_t m_value = 0;
    Vec2 m_size = {0, 0}; // the frame's own size, applied with the position

protected:
    bool Project();
    // Centres a box of the size on anchor + offset and moves it back inside the view.
    void Place(Vec2 box);
};

// Appends count characters (a terminator among them if wanted).
inline void AtAppend(TArray<char16_t>* text, const char16_t* chars, unsigned count) {
    const unsigned old = text->Count();
    text->SetCount(old + count);
    for (unsigned i = 0; i < count; ++i)
        (*text)[old + i] = chars[i];
}

// The record in the frame's class slot; null before FRAME_MSG_CREATE and for the once-per-proc messages.
template <class T> T* AtGet(const FrameMsgHdr* hdr) {
    return hdr->param ? (T*)*hdr->param : nullptr;
}

unsigned AtBaseProc(const FrameMsgHdr* hdr, void* data, void* result);
// The world's anchor point through the camera AtUpdate last saw: x, y and the depth.
Vec3 AtProjectPoint(const Vec3& world);
// Squared distance from the camera to the agent's displayed position.
float AtCameraDistanceSq(AgentId agent);

// A member of a placement set: plates, markers and bubbles in the avoid set, images in the edge set.
struct AtSet;
class CAtPlaced : public CAtBase {
public:
    ~CAtPlaced() override;
    TLink<CAtPlaced> m_memberLink;
    TLink<CAtPlaced> m_sortedLink;

protected:
    CAtPlaced(FrameId frame, AtSet* set);

private:
    AtSet* m_set;
};
// Also called CAtName.
class CAtAvoid : public CAtPlaced {
public:
    explicit CAtAvoid(FrameId frame);
};
class CAtBaseEdge : public CAtPlaced {
public:
    explicit CAtBaseEdge(FrameId frame);
};
void AtSetsInitialize();
void AtSetsShutdown();
// A member's box and its position's height, in the sorted order from the bottom of the view up.
struct AtStackBox {
    MathRect box;
    float positionY;
};
// Raises each box that overlaps one before it onto the lowest top of those before it where it overlaps none.
void AtStackBoxes(AtStackBox* items, unsigned count);
// The placement pass of each set, the avoid set first.
void AtSetsPlace();

// A rising text, and the base of the model floaters: every floater is in the float list, newest first.
class CAtFloat : public CAtBase {
public:
    explicit CAtFloat(FrameId frame) : CAtBase(frame) {}
    ~CAtFloat() override;
    virtual void OnTick(float elapsed);
    virtual void OnCreate(const void* payload);
    virtual void OnMeasure(const FrameMsgMeasure& measure);

    // Moves the box sideways off the floaters already shown; a moved one goes gap further.
    void Spread(float gap);
    // Hidden until its next update on screen, ticked, at the head of the float list, deaf to input.
    void StartFloating();

    uint32_t m_color = 0;
    unsigned m_row = 0;
    TLink<CAtFloat> m_floatLink;
};
void AtFloatInitialize();
unsigned AtFloatCount();
CAtFloat* AtFloatHead();

// A bubble's text cleaned in place: link codes and paragraph tags out, the chat filter at the level, and with
// shorten a long text cut to 28 characters and "...". The array holds the terminator.
void AtMonologClean(TArray<char16_t>* text, unsigned filterLevel, bool shorten);
// Where the bubble's tail starts from the left of a bubble of the width: under the anchor (its x from the bubble's
// left, at most boxWidth), never closer than 4 to either corner.
float AtMonologTailX(float anchorX, float boxWidth, float width);
// The shown text's most characters; a longer decoded text is cut.
constexpr unsigned AT_MONOLOG_MAX_CHARS = 1024;

// The party icon list (file 9125), made by AtInitialize.
HFrameImageList AtPartyIconList();
void AtPartyInitialize();
void AtPartyShutdown();

// A floater drawn as a model (a number, or a text laid out once), animated by one of the floater splines: curves
// of scale, opacity and rise over 1.25 s.
constexpr unsigned FLOATER_SPLINES = 3;
class CAtModelFloat : public CAtFloat {
public:
    explicit CAtModelFloat(FrameId frame) : CAtFloat(frame) {}
    ~CAtModelFloat() override;
    bool Update() override;
    void OnTick(float elapsed) override;
    void OnMeasure(const FrameMsgMeasure& measure) override;
    // Scaled for the font, the preference and the distance, laid out, spread and ticked from now on.
    void Start();

    Vec2 m_baseOffset = {0, 0};
    HGrModel m_model = nullptr;
    float m_width = 0, m_height = 0; // model units
    float m_centerX = 0;             // the middle of the model's row: numbers are laid out around 0, texts from 0
    float m_opacity = 0;
    AgentId m_related = 0;
    unsigned m_spline = 0;
    float m_elapsed = 0;
    float m_baseScale = 1;
};
unsigned AtModelFloatProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned { AT_CURVE_SCALE, AT_CURVE_OPACITY, AT_CURVE_RISE };
// A curve of a floater spline at t seconds, unclamped.
float AtFloaterCurve(unsigned spline, unsigned curve, float t);
// The digit materials and the skill-icon list the numbers share.
void AtModelInitialize();
void AtModelShutdown();
HGrMaterial AtModelDigitMaterial(unsigned index);
HFrameImageList AtModelSkillIcons();

#ifdef VANDREL_TEST_HOOKS
// The record of a text's frame: a member of a placement set, or a floater; null for none.
CAtPlaced* AtPlacedForTest(FrameId frame);
CAtFloat* AtFloatForTest(FrameId frame);
// A speech bubble's shown text; null before its text is decoded.
const char16_t* AtMonologTextForTest(FrameId frame);
#endif
