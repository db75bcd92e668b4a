/*
 * Creates, destroys and closes frames and keeps their state word. Creation constructs the parts of
 * a frame, builds its class stack, marks it created and then tells the handlers; destruction
 * announces itself, removes the children and tears the parts down last. Handlers can destroy
 * frames at nearly every step, so the code saves the frame id before calling them and tests it
 * with FrameIsValid before touching the record again. Later state changes go through StateChange,
 * which passes them on to the parts.
 */
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameLocal.h"

using namespace IFrame;

namespace {

// Bit 0x100 has no use beyond being set at creation.
constexpr unsigned STATE_AT_CREATION = 0x100 | FRAME_STATE_CACHED;

// Runs no class code and sends no messages; Create does that once all parts exist. A null parent
// gives a frame without a parent, as the root needs.
Frame* Construct(Frame* parent, unsigned style, unsigned childCode, const char16_t* name) {
    // Creating under a frame whose parts are being torn down would leave the child without a parent.
    ASSERT(!parent || !parent->state.teardown);
    Frame* frame = new (MemAlloc(sizeof(Frame), 0, __FILE__, __LINE__)) Frame;
    CacheConstruct(frame);
    ContentConstruct(frame);
    CursorConstruct(frame);
    FormConstruct(frame);
    GamepadConstruct(frame);
    KeysConstruct(frame);
    LayoutConstruct(frame);
    MouseConstruct(frame);
    MsgConstruct(frame, childCode);
    RectConstruct(frame);
    frame->relation.Construct(parent ? &parent->relation : nullptr, childCode, name);
    frame->state = {STATE_AT_CREATION, false};
    frame->style = style;
    TextConstruct(frame, parent);
    TooltipConstruct(frame);
    TouchConstruct(frame);
    frame->userData = 0;
    return frame;
}

// The last step of building the class stack, before FRAME_MSG_CREATE: the creation style bits take effect
// without a state change, so no SHOW or ENABLE message is due.
void CreationHooks(Frame* frame) {
    ContentOnCreate(frame);
    GamepadOnCreate(frame);
    KeysOnCreate(frame);
    MouseOnCreate(frame);
    RectOnCreate(frame);
    RelationOnCreate(frame);
    // The style only seeds the state. FrameShow and FrameEnable later change the state word and
    // leave the style as it was.
    if (frame->style & FRAME_STYLE_HIDDEN) frame->state.word |= FRAME_STATE_HIDDEN;
    if (frame->style & FRAME_STYLE_DISABLED) frame->state.word |= FRAME_STATE_DISABLED;
}

void Teardown(Frame* frame) {
    // Set first: from here on a nested FrameDestroyRecord for this frame returns at once, and
    // Construct asserts if a child is created under it.
    frame->state.teardown = true;
    RelationDetach(frame);
    ClassesDestroy(frame);
    // The PreDestroy steps run while all the parts still exist; the Destroy steps after them take
    // the parts away one by one.
    KeysPreDestroy(frame);
    GamepadPreDestroy(frame);
    MousePreDestroy(frame);
    TouchPreDestroy(frame);
    TextRelease(frame);
    // From here the parts go in the reverse of the order in Construct. Timers and Nonclient have
    // no step there, and Form has none here.
    TouchDestroy(frame);
    TooltipDestroy(frame);
    TimersDestroy(frame);
    TextDestroy(frame);
    frame->relation.Destroy();
    RectDestroy(frame);
    NonclientDestroy(frame);
    MsgDestroy(frame);
    MouseDestroy(frame);
    LayoutDestroy(frame);
    KeysDestroy(frame);
    GamepadDestroy(frame);
    CursorDestroy(frame);
    ContentDestroy(frame);
    CacheDestroy(frame);
    // The frame was built by placement new in memory from MemAlloc, so the destructor has to be
    // called by hand.
    frame->~Frame();
    MemFree(frame);
}

// The last child first; false when the frame itself went meanwhile.
bool DestroyChildren(Frame* frame, FrameId id) {
    // Asks for the last child afresh each round, because handlers may add or remove siblings.
    // Children created during the loop are destroyed too.
    while (RelationPart* last = LastChild(&frame->relation)) {
        Frame* child = FrameOf(last);
        if (child->state.teardown) {
            // Its teardown is further up the stack and would outlive this frame.
            RelationOrphan(child);
            continue;
        }
        // Saved now because the record is freed by the next call.
        FrameId childId = child->msg.frameId;
        FrameDestroyRecord(child);
        if (!FrameIsValid(id)) return false;
        // A child that survived would be found again as the last one, and the loop would not end.
        ASSERT(!FrameIsValid(childId));
    }
    return true;
}

} // namespace

Frame* IFrame::CreateRoot() {
    Frame* root = Construct(nullptr, 0, 0, nullptr);
    // Replaces the creation bits as well, so the root lacks FRAME_STATE_CACHED and stays in the
    // render list while cached frames are suppressed.
    root->state.word = FRAME_STATE_CREATED;
    return root;
}

void IFrame::StateChange(Frame* frame, unsigned set, unsigned clear, unsigned toggle) {
    unsigned old = frame->state.word;
    // Clear applies first, then set, then toggle, so a bit in both set and clear ends up set. Old
    // 0110 with set 0001, clear 0010 and toggle 0100 becomes 0100, then 0101, then 0001; changed
    // is 0111.
    unsigned state = toggle ^ (set | (old & ~clear));
    frame->state.word = state;
    unsigned changed = old ^ state;
    // The word is stored before the parts hear of it, and they are called even when changed is 0.
    CacheStateChanged(frame, state, changed);
    ContentStateChanged(frame, state, changed);
    GamepadStateChanged(frame, state, changed);
    KeysStateChanged(frame, state, changed);
    MouseStateChanged(frame, state, changed);
}

static FrameId Create(Frame* parent, unsigned style, unsigned childCode, FrameProc proc, uintptr_t createParam,
                      const char16_t* name) {
    Frame* frame = Construct(parent, style, childCode, name);
    ClassesBuild(frame, parent ? parent->msg.frameId : 0, proc, createParam, CreationHooks);
    // FrameDestroyRecord asserts this bit, so a frame must not be destroyed while its class stack
    // is being built.
    StateChange(frame, FRAME_STATE_CREATED, 0, 0);
    // Handlers of these may destroy the new frame.
    FrameId id = frame->msg.frameId;
    Notify(frame, FRAME_NOTIFY_CHILD_CREATED, nullptr, nullptr);
    if (FrameIsValid(id)) SendTop(frame, FRAME_MSG_CREATED, nullptr, nullptr);
    // May already be invalid if a handler destroyed the frame; FrameCreateRecord turns that case
    // into null.
    return id;
}

Frame* FrameCreateRecord(Frame* parent, unsigned style, unsigned childCode, FrameProc proc, uintptr_t createParam,
                         const char16_t* name) {
    FrameId id = Create(parent, style, childCode, proc, createParam, name);
    return FrameIsValid(id) ? Lookup(id) : nullptr;
}

FrameId FrameCreate(FrameId parentId, unsigned style, unsigned childCode, FrameProc proc, uintptr_t createParam,
                    const char16_t* name) {
    // Parent id 0 means the root here, whereas a null parent in FrameCreateRecord means no parent
    // at all.
    return Create(parentId ? Lookup(parentId) : GetRoot(), style, childCode, proc, createParam, name);
}

void FrameDestroyRecord(Frame* frame) {
    ASSERT(frame);
    ASSERT(frame->state.Test(FRAME_STATE_CREATED));
    if (frame->state.teardown) return;
    FrameId id = frame->msg.frameId;
    // A handler that destroys the frame again gets here with the bit set: the nested call skips
    // the notification and finishes the job, and the outer one stops at the id check.
    bool destroying = frame->state.Test(FRAME_STATE_DESTROYING);
    StateChange(frame, FRAME_STATE_DESTROYING, 0, 0);
    if (!destroying) Notify(frame, FRAME_NOTIFY_CHILD_DESTROYING, nullptr, nullptr);
    // A handler may have destroyed it; then that call did the work.
    if (!FrameIsValid(id)) return;
    if (!DestroyChildren(frame, id)) return;
    Teardown(frame);
}

void FrameDestroy(FrameId frameId) {
    ASSERT(frameId);
    // A stale id is quietly accepted, so destroying a frame twice by id does nothing the second
    // time.
    if (!FrameIsValid(frameId)) return;
    FrameDestroyRecord(Lookup(frameId));
}

void FrameDestroyChildren(FrameId frameId) {
    ASSERT(frameId);
    if (!FrameIsValid(frameId)) return;
    DestroyChildren(Lookup(frameId), frameId);
}

// Returns 1 when the frame is gone and 0 when it was kept. A nonzero result is a veto; the frame
// is asked first, and the notification goes out only if it did not object.
int FrameCloseRecord(Frame* frame) {
    FrameId id = frame->msg.frameId;
    uint32_t result = 0;
    SendTop(frame, FRAME_MSG_QUERY_CLOSE, nullptr, &result);
    if (FrameIsValid(id) && !result) Notify(frame, FRAME_NOTIFY_QUERY_CLOSE, nullptr, &result);
    // Tested before the veto: a frame destroyed by its own handler counts as closed whatever
    // result holds.
    if (!FrameIsValid(id)) return 1;
    if (result) return 0;
    FrameDestroyRecord(frame);
    return 1;
}

void FrameClose(FrameId frameId) {
    ASSERT(frameId);
    FrameCloseRecord(Lookup(frameId));
}

// A value that asks for the state the bit denies flips the bit and tells the frame, with the value as given.
static void SetAllowed(FrameId frameId, int value, unsigned deniedBit, unsigned msgId) {
    ASSERT(frameId);
    Frame* frame = Lookup(frameId);
    // For FrameShow: show 1 with HIDDEN set passes and clears the bit, show 0 with it clear passes
    // and sets it; the other two pairs already agree and return without a message. That is why a
    // plain toggle is enough below.
    if ((value != 0) != frame->state.Test(deniedBit)) return;
    StateChange(frame, 0, 0, deniedBit);
    SendTop(frame, msgId, (void*)(intptr_t)value, nullptr);
}

void FrameShow(FrameId frameId, int show) {
    SetAllowed(frameId, show, FRAME_STATE_HIDDEN, FRAME_MSG_SHOW);
}

void FrameEnable(FrameId frameId, int enable) {
    SetAllowed(frameId, enable, FRAME_STATE_DISABLED, FRAME_MSG_ENABLE);
}

void FrameSetRenderMsg(FrameId frameId, int enable) {
    ASSERT(frameId);
    Frame* frame = Lookup(frameId);
    // The bit means denial, so enabling clears it. The render cache tests it when the command
    // runs, so a change needs no recompile.
    if (enable)
        StateChange(frame, 0, FRAME_STATE_NO_RENDER_MSG, 0);
    else
        StateChange(frame, FRAME_STATE_NO_RENDER_MSG, 0, 0);
}

static int TestState(FrameId frameId, unsigned bits) {
    ASSERT(frameId);
    return Lookup(frameId)->state.Test(bits);
}

int FrameIsShown(FrameId frameId) {
    // Looks at the frame's own bit alone; a hidden ancestor makes a difference only to
    // FrameIsVisible.
    return !TestState(frameId, FRAME_STATE_HIDDEN);
}

int FrameIsEnabled(FrameId frameId) {
    return !TestState(frameId, FRAME_STATE_DISABLED);
}

int FrameIsDestroying(FrameId frameId) {
    return TestState(frameId, FRAME_STATE_DESTROYING);
}

int FrameHasFocus(FrameId frameId) {
    return TestState(frameId, FRAME_STATE_FOCUS);
}

int FrameIsMouseOver(FrameId frameId) {
    return TestState(frameId, FRAME_STATE_MOUSE_OVER);
}

int FrameIsVisible(FrameId frameId) {
    ASSERT(frameId);
    for (Frame* frame = Lookup(frameId); frame; frame = ParentOf(frame)) {
        // Uses the same mask as the render list, and one match on the frame or an ancestor is
        // enough.
        if (frame->state.Test(FRAME_STATE_HIDDEN_MASK)) return 0;
    }
    return 1;
}

// Top-level and overlay frames do not inherit their parent's disabled state.
int FrameIsEnabledInTree(FrameId frameId) {
    ASSERT(frameId);
    for (Frame* frame = Lookup(frameId); frame; frame = ParentOf(frame)) {
        // Tested before the style, so a top-level frame's own disabled bit still counts: an
        // enabled one under a disabled parent gives 1, a disabled one gives 0.
        if (frame->state.Test(FRAME_STATE_DISABLED)) return 0;
        if (frame->style & (FRAME_STYLE_TOPLEVEL | FRAME_STYLE_OVERLAY)) return 1;
    }
    return 1;
}

unsigned FrameTestStyles(FrameId frameId, unsigned mask) {
    ASSERT(frameId);
    // Returns the matching bits, not 0 or 1; with several bits in mask, nonzero means at least one
    // is present.
    return Lookup(frameId)->style & mask;
}

uintptr_t FrameGetUserData(FrameId frameId) {
    ASSERT(frameId);
    return Lookup(frameId)->userData;
}

void FrameSetUserData(FrameId frameId, uintptr_t data) {
    ASSERT(frameId);
    // Kept as a plain number: Teardown frees nothing it may point to, so that stays with the
    // caller.
    Lookup(frameId)->userData = data;
}
