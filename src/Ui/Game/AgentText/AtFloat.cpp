// Rising texts: a short text rises from the agent's head, fading in and out, and is gone after 50 units. The float
// list holds every floater, rising texts and model floaters alike; a new one moves sideways off those shown.
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Game/AgentText/AtLocal.h"

namespace {

constexpr unsigned CONTROL_TEXT = 2;
constexpr unsigned STYLE_TEXT = 0x184280;
constexpr unsigned LAYOUT_FLAGS = 16;
constexpr float START_Y = -15, GAP = 4;

struct Motion {
    float limit, speed, fadeInEnd, fadeOutStart;
};
constexpr Motion MOTIONS[2] = {{50, 40, 0.05f, 0.5f}, {50, 25, 0.25f, 0.75f}};

using FloatList = TListDeclare<CAtFloat, &CAtFloat::m_floatLink>;
FloatList s_floats;
unsigned s_count;
// The side taken by the last Spread; it flips with each call, moved or not.
bool s_side;

// Boxes that just touch do not overlap, which is what lets Spread stop after a move left.
bool Overlap(const MathRect& a, const MathRect& b) {
    return std::fmin(a.x1, b.x1) > std::fmax(a.x0, b.x0) && std::fmin(a.y1, b.y1) > std::fmax(a.y0, b.y0);
}

} // namespace

// A floater destroyed before StartFloating was never counted, so the count drops just for linked
// ones.
CAtFloat::~CAtFloat() {
    if (!m_floatLink.IsLinked()) return;
    m_floatLink.Unlink();
    --s_count;
}

void CAtFloat::OnCreate(const void* payload) {
    const AvFloaterMsg* msg = (const AvFloaterMsg*)payload;
    ASSERT_TEXT(msg, "msg.createParam");
    m_agent = msg->agent;
    m_kind = msg->word;
    m_color = msg->color;
    m_offset.y = START_Y;
    m_scale = 1;
    m_row = msg->e == 0 ? 1 : 0;
    const FrameId text = FrameCreate(m_frame, STYLE_TEXT, CONTROL_TEXT, CtlTextProc, (uintptr_t)msg->text, nullptr);
    FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, &m_color, nullptr);
    CtlSendValue89(text, LAYOUT_FLAGS);
    FrameSetTextStyle(text, msg->d);
    m_flags |= AT_FLAG_ANCHOR_HEAD;
    // Spread compares m_box, so Update must fill it first. Linking comes last, in StartFloating,
    // or the floater would find itself in the list and move off its own box.
    Update();
    ApplyPosition();
    Spread(GAP);
    StartFloating();
}

void CAtFloat::OnMeasure(const FrameMsgMeasure& measure) {
    const Vec2 size =
        FrameGetPreferredSizeWithin(FrameGetChild(m_frame, CONTROL_TEXT), {measure.width, measure.height});
    measure.size[0] = size.x;
    measure.size[1] = size.y;
}

void CAtFloat::OnTick(float elapsed) {
    const Motion& motion = MOTIONS[m_row];
    m_offset.y += motion.speed * elapsed;
    const float risen = m_offset.y - START_Y;
    if (risen > motion.limit) {
        // Destroying the frame leads to AtFloatProc deleting this object, so no member may be
        // touched afterwards.
        FrameDestroy(m_frame);
        return;
    }
    const float p = risen / motion.limit;
    float alpha = 255;
    if (p < motion.fadeInEnd)
        alpha = p * 255 / motion.fadeInEnd;
    else if (p > motion.fadeOutStart)
        alpha = (1 - p) * 255 / (1 - motion.fadeOutStart);
    // The alpha goes into the top byte and the colour below stays. In the first row, 1 unit risen
    // gives p 0.02 and alpha 102 while fading in; 40 units give p 0.8 and again 102 while fading
    // out.
    m_color = (m_color & 0xffffff) | ((uint32_t)std::lround(alpha) << 24);
    if (const FrameId text = FrameGetChild(m_frame, CONTROL_TEXT))
        FrameSendMsg(text, CTL_TEXT_MSG_SET_TINT, &m_color, nullptr);
    Update();
    ApplyPosition();
}

// A move left ends with this box's right edge on the other's left edge; a move right by the same measure may
// still overlap, and the next scan moves it further.
void CAtFloat::Spread(float gap) {
    // The shift goes into m_offset as well as the box, so later updates, which rebuild the box
    // from the anchor, keep it.
    s_side = !s_side;
    const float side = s_side ? -1 : 1;
    bool moved = false;
    for (CAtFloat* other = s_floats.Head(); other;) {
        if (!Overlap(other->m_box, m_box)) {
            other = s_floats.Next(other);
            continue;
        }
        // Say this box spans 100 to 140 and the other 120 to 160. Left, d is -20 and it ends at 80
        // to 120. Right, it goes to 120 to 160, still overlaps, and the next d of 40 takes it to
        // 160 to 200.
        const float d = side * (m_box.x1 - other->m_box.x0);
        m_offset.x += d;
        m_box.x0 += d;
        m_box.x1 += d;
        m_position.x += d;
        moved = true;
        // The new place may cover a box already passed, so the scan starts over.
        other = s_floats.Head();
    }
    if (moved) m_offset.x += side * gap;
}

void CAtFloat::StartFloating() {
    // Hidden until a tick's Update finds the anchor on screen and shows it, by then with the
    // sideways shift and a fade applied.
    Hide();
    FrameRegisterMsg(m_frame, FRAME_MSG_TICK);
    s_floats.Link(this, LIST_LINK_AFTER, nullptr);
    ++s_count;
    FrameEnable(m_frame, 0);
}

void AtFloatInitialize() {
    ASSERT_TEXT(!s_floats.Head(), "!s_floatList.Head()");
}

unsigned AtFloatCount() {
    return s_count;
}

CAtFloat* AtFloatHead() {
    return s_floats.Head();
}

unsigned AtFloatProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        CAtFloat* floater = new CAtFloat(hdr->frameId);
        *hdr->param = floater;
        floater->OnCreate((const void*)*(const uintptr_t*)data);
        return 0;
    }
    case FRAME_MSG_DESTROY: {
        CAtFloat* floater = AtGet<CAtFloat>(hdr);
        ASSERT_TEXT(floater, "node");
        delete floater;
        *hdr->param = nullptr;
        return 0;
    }
    }
    // Creation and destruction are handled above because the object does not exist before the one
    // or after the other; the rest needs it.
    if (!AtGet<CAtFloat>(hdr)) return 0;
    switch (hdr->msgId) {
    case FRAME_MSG_MEASURE: AtGet<CAtFloat>(hdr)->OnMeasure(*(const FrameMsgMeasure*)data); return 1;
    case FRAME_MSG_TICK: AtGet<CAtFloat>(hdr)->OnTick(((const FrameMsgTick*)data)->smoothed); return 0;
    }
    return AtBaseProc(hdr, data, result);
}

#ifdef VANDREL_TEST_HOOKS
CAtFloat* AtFloatForTest(FrameId frame) {
    for (CAtFloat* floater = s_floats.Head(); floater; floater = s_floats.Next(floater))
        if (floater->m_frame == frame) return floater;
    return nullptr;
}
#endif
