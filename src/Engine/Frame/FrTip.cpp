// Tooltips: one at a time, the tooltip of the frame under the mouse. It shows at once; any delay belongs to the
// tooltip frame's own proc.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameLocal.h"

using namespace IFrame;

// Keeps a frame's tooltip settings in a lazily allocated record and builds the visible tooltip
// frame from it when the mouse comes over that frame. TooltipMouseOver moves s_active to the new
// owner and Show creates and places the tip frame; the setters change the record and go through
// Reshow, which rebuilds the tip only for the active owner. The tip frame is found by its child
// code under the root, so no pointer to it is kept that could go stale.
struct IFrame::TipRecord {
    unsigned style;
    FrameProc proc; // null: no tooltip
    const void* param;
    unsigned bytes; // nonzero: param points at the copy after the record, which holds this many bytes
    unsigned anchor;
    unsigned align;
    Vec2 offset;
};

namespace {

constexpr unsigned TIP_ANCHOR_DEFAULT = FRAME_TIP_ANCHOR_RIGHT | FRAME_TIP_ANCHOR_TOP;
constexpr unsigned TIP_ALIGN_DEFAULT = FRAME_TIP_ALIGN_BOTTOM | FRAME_TIP_ALIGN_LEFT;

// The part of the frame under the mouse, null for none. It is set even when that frame has no
// tooltip, so one given to it later shows without a mouse move.
TooltipPart* s_active;

Frame* OwnerOf(TooltipPart* tip) {
    return (Frame*)((uint8_t*)tip - offsetof(Frame, tooltip));
}

Frame* TipFrame() {
    FrameId id = FrameGetChild(0, FRAME_TIP_CHILD_CODE);
    return id ? Lookup(id) : nullptr;
}

void DestroyTipFrame() {
    // Its own teardown, further up the stack, finishes the work.
    if (Frame* frame = TipFrame(); frame && !frame->state.teardown) FrameDestroyRecord(frame);
}

// The extra bytes follow the record in the same block, so one MemFree releases both. The caller
// fills in bytes and param.
TipRecord* NewRecord(unsigned bytes) {
    auto* record = (TipRecord*)MemAlloc(sizeof(TipRecord) + bytes, 0, __FILE__, __LINE__);
    *record = {0, nullptr, nullptr, 0, TIP_ANCHOR_DEFAULT, TIP_ALIGN_DEFAULT, {0, 0}};
    return record;
}

// An axis with neither flag is centred. With the defaults, an owner rectangle of (10, 20, 50, 40)
// gives the anchor (50, 40), which becomes the tip's lower-left corner; aligned RIGHT and TOP, a
// 30 x 10 tip would start at (20, 30).
void Place(Frame* owner, Frame* frame) {
    const TipRecord* record = owner->tooltip.m_tip;
    ASSERT(record);
    const MathRect& r = owner->rect.frame;
    float ax = (record->anchor & FRAME_TIP_ANCHOR_LEFT)    ? r.x0
               : (record->anchor & FRAME_TIP_ANCHOR_RIGHT) ? r.x1
                                                           : (r.x0 + r.x1) / 2;
    float ay = (record->anchor & FRAME_TIP_ANCHOR_BOTTOM) ? r.y0
               : (record->anchor & FRAME_TIP_ANCHOR_TOP)  ? r.y1
                                                          : (r.y0 + r.y1) / 2;
    // Measuring can run the tip's proc, which may destroy the frame, so the id is taken first and
    // checked afterwards.
    FrameId id = frame->msg.frameId;
    Vec2 size = PreferredSizeWithin(frame, {0, 0});
    if (!FrameIsValid(id)) return;
    float x = ax;
    if (record->align & FRAME_TIP_ALIGN_RIGHT)
        x -= size.x;
    else if (!(record->align & FRAME_TIP_ALIGN_LEFT))
        x -= size.x / 2;
    float y = ay;
    if (record->align & FRAME_TIP_ALIGN_TOP)
        y -= size.y;
    else if (!(record->align & FRAME_TIP_ALIGN_BOTTOM))
        y -= size.y / 2;
    FrameSetPosition(id, {x + record->offset.x, y + record->offset.y});
}

void Show(TooltipPart* tip) {
    ASSERT(tip == s_active);
    Frame* owner = OwnerOf(tip);
    const TipRecord* record = tip->m_tip;
    if (!record || !record->proc) return;
    Frame* frame = FrameCreateRecord(GetRoot(), record->style | FRAME_STYLE_TOPLEVEL, FRAME_TIP_CHILD_CODE,
                                     record->proc, (uintptr_t)record->param, nullptr);
    ASSERT(frame);
    // Without mouse flags no mouse hit test finds the tip itself.
    frame->mouse.flags = 0;
    Place(owner, frame);
}

void Reshow(TooltipPart* tip) {
    if (tip != s_active) return;
    DestroyTipFrame();
    Show(tip);
}

TooltipPart* TipOf(FrameId frameId) {
    ASSERT(frameId);
    return &Lookup(frameId)->tooltip;
}

} // namespace

void IFrame::TooltipConstruct(Frame* frame) {
    frame->tooltip.m_tip = nullptr;
}

void IFrame::TooltipDestroy(Frame* frame) {
    TooltipPart* tip = &frame->tooltip;
    if (tip == s_active) {
        // Cleared before the teardown, so a setter called during it no longer sees this owner as
        // active.
        s_active = nullptr;
        DestroyTipFrame();
    }
    // Freed after the tip frame is destroyed, since the tip's create parameter may point into this
    // block.
    if (tip->m_tip) MemFree(tip->m_tip);
    tip->m_tip = nullptr;
}

void IFrame::TooltipMouseOver(Frame* frame) {
    TooltipPart* tip = frame ? &frame->tooltip : nullptr;
    if (tip == s_active) return;
    // The mouse may move onto the tooltip.
    if (Frame* tipFrame = TipFrame(); tipFrame && frame && FrameContains(tipFrame->msg.frameId, frame->msg.frameId))
        return;
    DestroyTipFrame();
    s_active = tip;
    if (!tip) return;
    ASSERT(FrameIsValid(frame->msg.frameId));
    Show(tip);
}

bool FrameHasTip(FrameId frameId) {
    const TipRecord* record = TipOf(frameId)->m_tip;
    return record && record->proc;
}

void FrameSetTooltip(FrameId frameId, unsigned style, FrameProc frameProc, const void* createParam,
                     unsigned createBytes) {
    ASSERT(frameId);
    ASSERT(frameProc);
    ASSERT(!createBytes || createParam);
    TooltipPart* tip = TipOf(frameId);
    TipRecord* record = tip->m_tip;
    // bytes is the size last stored, not the block's capacity: after copies of 16 and then 8
    // bytes, one of 12 allocates anew.
    if (!record || record->bytes < createBytes) {
        TipRecord* grown = NewRecord(createBytes);
        if (record) {
            // Placement set earlier by FrameSetTooltipStyle survives the new block.
            grown->anchor = record->anchor;
            grown->align = record->align;
            grown->offset = record->offset;
            MemFree(record);
        }
        tip->m_tip = record = grown;
    }
    record->style = style;
    record->proc = frameProc;
    record->bytes = createBytes;
    if (createBytes) {
        MemCopy(record + 1, createParam, createBytes);
        record->param = record + 1;
    } else {
        // Not copied: the same pointer goes to the proc at each show, so its target must live as
        // long as the tooltip may be shown.
        record->param = createParam;
    }
    Reshow(tip);
}

void FrameSetTooltipStyle(FrameId frameId, unsigned anchorFlags, unsigned alignFlags, Vec2 offset) {
    ASSERT(frameId);
    TooltipPart* tip = TipOf(frameId);
    // A record made here has no proc, so it holds placement only and shows nothing until
    // FrameSetTooltip.
    if (!tip->m_tip) tip->m_tip = NewRecord(0);
    tip->m_tip->anchor = anchorFlags;
    tip->m_tip->align = alignFlags;
    tip->m_tip->offset = offset;
    Reshow(tip);
}

void FrameClearTooltip(FrameId frameId) {
    ASSERT(frameId);
    TooltipPart* tip = TipOf(frameId);
    // The record stays allocated to keep its placement for a later tooltip.
    if (TipRecord* record = tip->m_tip) {
        record->style = 0;
        record->proc = nullptr;
        record->param = nullptr;
        record->bytes = 0;
    }
    // s_active stays on this frame, so setting a new tooltip while the mouse is still here shows
    // it immediately.
    if (tip == s_active) DestroyTipFrame();
}
