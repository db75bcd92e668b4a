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
