#include "Base/Rtl/CallLog.h"
#include "Base/Rtl/Error.h"
#include "Engine/Frame/FrameLocal.h"

// FIXME: keyboard focus and key registrations are not built yet.

void IFrame::KeysConstruct(Frame*) {
    CallLogAdd("IFrame::KeysConstruct");
}

void IFrame::KeysOnCreate(Frame*) {
    CallLogAdd("IFrame::KeysOnCreate");
}

void IFrame::KeysStateChanged(Frame*, unsigned state, unsigned changed) {
    CallLogAdd("IFrame::KeysStateChanged %#x %#x", state, changed);
}

void IFrame::KeysPreDestroy(Frame*) {
    CallLogAdd("IFrame::KeysPreDestroy");
}

void IFrame::KeysDestroy(Frame*) {
    CallLogAdd("IFrame::KeysDestroy");
}

void FrameSetKeyRemapTable(unsigned count, const unsigned* table) {
    ASSERT(count == FRAME_KEY_REMAP_KEYS);
    ASSERT(table);
    CallLogAdd("FrameSetKeyRemapTable %u", count);
}

namespace {

unsigned s_imeMode;

} // namespace

void FrameSetFocus(FrameId frameId) {
    CallLogAdd("FrameSetFocus %u", frameId);
}

unsigned FrameGetImeMode() {
    return s_imeMode;
}

void IFrame::KeysOnEvent(const EventHdr* hdr, const void*) {
    CallLogAdd("IFrame::KeysOnEvent %u", hdr->id);
}

// FIXME: FRAME_MSG_IME_MODE to the focus frame is not built yet.
void IFrame::KeysOnImeMode(const uint32_t words[3]) {
    s_imeMode = words[2];
}
