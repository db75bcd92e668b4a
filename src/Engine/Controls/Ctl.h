// What every control shares: the default procs under controls (CtlDefProc) and dialogs (CtlDefDlgProc), the
// keyboard-focus walk between the controls of a dialog, and the senders of the control messages. Control
// messages start at FRAME_MSG_EX; a one-word datum travels in the data pointer itself. One sender serves every
// control that takes the message with that data shape. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// The control takes the focus when clicked with the left button, and is a stop of its dialog's focus cycle.
constexpr unsigned CTL_STYLE_FOCUSABLE = 0x1000;

// Controls name it as their base on FRAME_MSG_CLASS_CREATE: it draws nothing of its own content, takes the focus
// on a left click, and moves it on Tab (forward) and Shift+Tab (backward) within the nearest dialog.
unsigned CtlDefProc(const FrameMsgHdr* hdr, void* data, void* result);
// Dialogs name it as their base: it gives the focus to the first focusable control when the dialog is activated,
// clicked or focused, and passes the dialog's enabled state down.
unsigned CtlDefDlgProc(const FrameMsgHdr* hdr, void* data, void* result);

// Enables or disables every descendant of the frame, except top-level children and their subtrees. Returns 0.
unsigned CtlDefEnableChildren(FrameId frameId, unsigned value);

// Nonzero stops the walk, with that value as its result.
using CtlTryFocusProc = unsigned (*)(FrameId frameId, uintptr_t userData);
enum : unsigned {
    CTL_FOCUS_BACKWARD = 0x1,
    CTL_FOCUS_SKIP_START = 0x2, // do not search inside the start frame
};
// Offers the controls after the start frame in child order (wrapping inside a dialog, climbing out of other
// frames) to tryFocus, children before their parent, until one accepts or the walk comes round to the start.
unsigned CtlDefFocusNext(FrameId startFrame, unsigned flags, CtlTryFocusProc tryFocus, uintptr_t userData);
// The subtree of the frame, children first; 1 when it meets the stop frame or a child's search stopped.
unsigned CtlDefFocusSearch(FrameId frameId, FrameId stopFrame, unsigned firstRelation, unsigned nextRelation,
                           CtlTryFocusProc tryFocus, uintptr_t userData);
// Focuses the frame when it is focusable.
unsigned CtlDefTryFocus(FrameId frameId, uintptr_t userData);

// Control start-up: the image control becomes the gamepad pointer's.
void CtlInitialize();

// Control message senders; the receiving control's own header says what each message does.
// Also called CtlBtnDoClick.
unsigned CtlBtnClick(FrameId frameId);
unsigned CtlSendValue85(FrameId frameId, unsigned value);
unsigned CtlSendMsg86(FrameId frameId);
unsigned CtlSendValue86(FrameId frameId, unsigned value);
unsigned CtlSendValue87(FrameId frameId, unsigned value);
unsigned CtlSendValue89(FrameId frameId, unsigned value);
unsigned CtlSendValue90(FrameId frameId, const void* pointer);
unsigned CtlSendValue91(FrameId frameId, unsigned value);
unsigned CtlTextMlSetColor(FrameId frameId, const void* pointer);
unsigned CtlSendValue93(FrameId frameId, uintptr_t value); // a word, or the address of a record
unsigned CtlTextMlSetFlags(FrameId frameId, unsigned value);
// What the control writes through the result pointer.
int CtlBtnGetChecked(FrameId frameId);
unsigned CtlBtnGetPushed(FrameId frameId);
