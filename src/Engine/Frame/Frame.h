// The frame system: the retained tree of UI frames on the UI thread. Every window and control is a frame, named
// by a FrameId and driven by a stack of frame procs. A proc passes what it does not handle to its base class
// with FrameDefProc. Code that sends a message which may run other code re-checks its frame with FrameIsValid.
// FIXME: rectangles, layout, forms, content, drawing, keys, mouse, cursors, gamepad, touch and tooltips
// of frames are not built yet; their parts of a frame are empty and their hooks are recorded in the call log.
#pragma once
#include <cstdint>

#include "Engine/Frame/FrameMsg.h"

// Built for every call of a proc.
struct FrameMsgHdr {
    FrameId frameId; // 0 for the once-per-proc messages
    unsigned msgId;
    void** param; // the class entry's slot, where a class may keep its instance
    unsigned style;
    unsigned classFlags;
    unsigned reserved; // the entry's index in the class stack
};

// Only dispatchable classes receive messages sent to the frame; the other bits belong to the class.
constexpr unsigned CLASS_FLAG_DISPATCHABLE = 0x80000000;

enum : unsigned {
    FRAME_STATE_SCROLLS = 0x1,
    FRAME_STATE_CLIPPED = 0x2,
    FRAME_STATE_CREATED = 0x4,
    FRAME_STATE_DESTROYING = 0x8,
    FRAME_STATE_DISABLED = 0x10,
    FRAME_STATE_FOCUS = 0x20,
    FRAME_STATE_MOUSE_OVER = 0x40,
    FRAME_STATE_DRAG_OVER = 0x80,
    FRAME_STATE_HIDDEN = 0x200,
    FRAME_STATE_OPAQUE_CONTENT = 0x400,
    FRAME_STATE_LAID_OUT = 0x800,
    FRAME_STATE_NO_RENDER_MSG = 0x1000,
    FRAME_STATE_LAYOUT_DIRTY = 0x2000,
    FRAME_STATE_CACHED = 0x4000,
    FRAME_STATE_MOVING = 0x8000,
    FRAME_STATE_SIZING = 0x10000,
    FRAME_STATE_TRANSPARENT = 0x20000,
    // Any of these makes the frame and its subtree invisible.
    FRAME_STATE_HIDDEN_MASK = FRAME_STATE_CLIPPED | FRAME_STATE_HIDDEN | FRAME_STATE_TRANSPARENT,
};

// Controls and windows define their own style bits above these.
enum : unsigned {
    FRAME_STYLE_HIDDEN = 0x1,
    FRAME_STYLE_DISABLED = 0x2,
    FRAME_STYLE_EPHEMERAL = 0x8,
    FRAME_STYLE_MODAL = 0x10,
    FRAME_STYLE_TOPLEVEL = 0x20, // a popup: in the activation order
    FRAME_STYLE_CLIP_CHILDREN = 0x40,
    FRAME_STYLE_FILL_PARENT = 0x80,
    FRAME_STYLE_PARENT_LAYOUT = 0x100,
    FRAME_STYLE_PARENT_FIRST = 0x200,
    FRAME_STYLE_OVERLAY = 0x400,
};

// FrameGetRelative: a child of the frame, relative to a sibling for the NEXT and PREV codes.
enum : unsigned {
    FRAME_REL_DEPTH_FIRST = 0,
    FRAME_REL_CHILD_FIRST = 1,
    FRAME_REL_DEPTH_NEXT = 2,
    FRAME_REL_CHILD_LAST = 3,
    FRAME_REL_DEPTH_PREV = 4,
    FRAME_REL_CHILD_NEXT = 5,
    FRAME_REL_CHILD_PREV = 6,
    FRAME_REL_DEPTH_LAST = 7,
};

// FrameSetSiblingOrder; without a sibling AFTER puts the frame first and BEFORE puts it last.
enum : unsigned {
    FRAME_ORDER_AFTER = 0,
    FRAME_ORDER_BEFORE = 1,
};

// Frame ids: 1 when the id names a live frame. Never asserts.
int FrameIsValid(FrameId frameId);

// parentId 0 is the root. childCode is what FrameGetChild finds the frame by; name (or null) what forms find it
// by. createParam reaches the proc with FRAME_MSG_CREATE. A handler of the creation notices may destroy the new
// frame: the id returned is then stale.
FrameId FrameCreate(FrameId parentId, unsigned style, unsigned childCode, FrameProc proc, uintptr_t createParam,
                    const char16_t* name);
// The frame and its subtree, the last-created child first. A stale id is ignored.
void FrameDestroy(FrameId frameId);
// Every child of the frame, keeping it. A stale id is ignored.
void FrameDestroyChildren(FrameId frameId);
// Asks the frame (FRAME_MSG_QUERY_CLOSE) and its parent (FRAME_NOTIFY_QUERY_CLOSE); destroys it when both
// answer 0.
void FrameClose(FrameId frameId);

// Class stacks.
int FrameHasClass(FrameId frameId, FrameProc proc);
// Pushes a class on top; it gets FRAME_MSG_CREATE with a zero create param. Returns its index.
unsigned FrameAddClass(FrameId frameId, FrameProc proc, unsigned classFlags);
// Removes the top class without a message; classIndex must be the top index.
void FramePopClass(FrameId frameId, unsigned classIndex);
// The entry's proc gets FRAME_MSG_DESTROY, the new one FRAME_MSG_CREATE with a zero create param.
void FrameReplaceClass(FrameId frameId, unsigned classIndex, FrameProc proc, unsigned classFlags);
// flags = setFlags | (flags & ~clearFlags) on every entry of the proc.
void FrameSubclass(FrameId frameId, FrameProc proc, unsigned setFlags, unsigned clearFlags);

// Messages: msgId at least FRAME_MSG_EX, notifyId at least FRAME_NOTIFY_EX.
unsigned FrameSendMsg(FrameId frameId, unsigned msgId, void* data, void* result);
unsigned FrameDefProc(const FrameMsgHdr* hdr, void* data, void* result);
// The child's own classes get FRAME_MSG_NOTIFY_SELF first; unless they answer nonzero the parent gets
// FRAME_MSG_CHILD_NOTIFY.
void FrameNotify(FrameId childId, unsigned notifyId, void* data, void* result);
// Broadcasts reach the registered frames in registration order; any id, UI message codes included.
void FrameRegisterMsg(FrameId frameId, unsigned msgId);
void FrameUnregisterMsg(FrameId frameId, unsigned msgId);
// Sends a message (FRAME_MSG_EX and up, game-logic messages from 0x10000000) to every frame registered for it.
void FrameBroadcastMsg(unsigned msgId, const void* data, void* result);

// State. FrameShow and FrameEnable send FRAME_MSG_SHOW and FRAME_MSG_ENABLE only when the state changes.
void FrameShow(FrameId frameId, int show);
void FrameEnable(FrameId frameId, int enable);
void FrameSetRenderMsg(FrameId frameId, int enable);
int FrameIsShown(FrameId frameId);   // the frame's own bit
int FrameIsVisible(FrameId frameId); // the frame and every ancestor
int FrameIsEnabled(FrameId frameId); // the frame's own bit
int FrameIsEnabledInTree(FrameId frameId);
int FrameIsDestroying(FrameId frameId);
int FrameHasFocus(FrameId frameId);
int FrameIsMouseOver(FrameId frameId);
unsigned FrameTestStyles(FrameId frameId, unsigned mask);
uintptr_t FrameGetUserData(FrameId frameId);
void FrameSetUserData(FrameId frameId, uintptr_t data);

// The tree.
FrameId FrameGetParent(FrameId frameId); // 0 for the root
// A child of the parent (0: the root) with the code; of several, the one created first.
FrameId FrameGetChild(FrameId parentId, unsigned childCode);
unsigned FrameGetChildCode(FrameId frameId);
FrameId FrameGetRelative(FrameId frameId, unsigned relation, FrameId siblingId);
// 1 when otherId is the frame or one of its descendants.
int FrameContains(FrameId frameId, FrameId otherId);
// Children are drawn in layer order, a later child after the earlier ones of its layer.
void FrameSetLayer(FrameId frameId, int layer);
// Moves the frame in its parent's child order; the drawing order stays.
void FrameSetSiblingOrder(FrameId frameId, unsigned order, FrameId siblingId);
// Brings the frame's top-level frame to the front of the activation order.
void FrameActivate(FrameId frameId);

// One-shot timers in user-interface time: FRAME_MSG_TIMER after the frame system rendered for that many seconds.
// Several timers of one code may run at once; each fires. A fired timer is gone before its message arrives.
void FrameSetTimer(FrameId frameId, unsigned code, float seconds);
// Every timer of the frame with the code; none is fine.
void FrameKillTimer(FrameId frameId, unsigned code);
// Once per rendered frame: advances every timer by the elapsed seconds and fires those that are due. A timer set
// meanwhile fires in the same run once its frame comes round again.
void FrameRunTimers(float elapsed);

// Marks the render list invalid and has the frame under the mouse found again.
void FrameInvalidateRenderList();

constexpr unsigned FRAME_KEY_REMAP_KEYS = 117;
// Replaces the key remap table; count must be FRAME_KEY_REMAP_KEYS.
void FrameSetKeyRemapTable(unsigned count, const unsigned* table);

// Whether the gamepad is the active input device.
bool FrameGamepadIsActive();
