/*
 * Turns plain calls into single frame messages numbered from FRAME_MSG_EX, which is 84, so offset
 * 2 is message 86. The receiving frame's class decides what a number means, so a sender fits only
 * frames that handle it that way.
 */
#include "Engine/Controls/Ctl.h"

namespace {

// A one-word datum travels in the data pointer itself.
void* Word(unsigned value) {
    // Widening to uintptr_t first makes the integer pointer-sized before the cast; the result is a
    // number and must not be dereferenced.
    return (void*)(uintptr_t)value;
}

} // namespace

unsigned CtlBtnClick(FrameId frameId) {
    return FrameSendMsg(frameId, FRAME_MSG_EX, nullptr, nullptr);
}

unsigned CtlSendValue85(FrameId frameId, unsigned value) {
    return FrameSendMsg(frameId, FRAME_MSG_EX + 1, Word(value), nullptr);
}

unsigned CtlSendMsg86(FrameId frameId) {
    // The null data is the same word as CtlSendValue86 with 0, so a receiver can't tell the two
    // apart.
    return FrameSendMsg(frameId, FRAME_MSG_EX + 2, nullptr, nullptr);
}

unsigned CtlSendValue86(FrameId frameId, unsigned value) {
    return FrameSendMsg(frameId, FRAME_MSG_EX + 2, Word(value), nullptr);
}

unsigned CtlSendValue87(FrameId frameId, unsigned value) {
    return FrameSendMsg(frameId, FRAME_MSG_EX + 3, Word(value), nullptr);
}

unsigned CtlSendValue89(FrameId frameId, unsigned value) {
    return FrameSendMsg(frameId, FRAME_MSG_EX + 5, Word(value), nullptr);
}

unsigned CtlSendValue90(FrameId frameId, const void* pointer) {
    // Passes the caller's address itself, not a copy of what it points to.
    return FrameSendMsg(frameId, FRAME_MSG_EX + 6, (void*)pointer, nullptr);
}

unsigned CtlSendValue91(FrameId frameId, unsigned value) {
    return FrameSendMsg(frameId, FRAME_MSG_EX + 7, Word(value), nullptr);
}

unsigned CtlTextMlSetColor(FrameId frameId, const void* pointer) {
    return FrameSendMsg(frameId, FRAME_MSG_EX + 8, (void*)pointer, nullptr);
}

unsigned CtlSendValue93(FrameId frameId, uintptr_t value) {
    // Takes a pointer-wide value, so an address fits uncut, unlike the senders that go through
    // Word.
    return FrameSendMsg(frameId, FRAME_MSG_EX + 9, (void*)value, nullptr);
}

unsigned CtlTextMlSetFlags(FrameId frameId, unsigned value) {
    return FrameSendMsg(frameId, FRAME_MSG_EX + 10, Word(value), nullptr);
}

int CtlBtnGetChecked(FrameId frameId) {
    // Stays 0 if the frame doesn't write the result.
    int checked = 0;
    FrameSendMsg(frameId, FRAME_MSG_EX + 2, nullptr, &checked);
    return checked;
}

unsigned CtlBtnGetPushed(FrameId frameId) {
    unsigned pushed = 0;
    FrameSendMsg(frameId, FRAME_MSG_EX + 3, nullptr, &pushed);
    return pushed;
}
