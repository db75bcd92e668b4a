/*
 * Two frame calls that check their arguments and add a line to the call log, keeping nothing of
 * the data.
 */
#include "Base/Rtl/CallLog.h"
#include "Base/Rtl/Error.h"
#include "Engine/Frame/Frame.h"

void FrameBroadcastMsg(unsigned msgId, const void*, void*) {
    ASSERT(msgId >= 0x10000000);
    CallLogAdd("FrameBroadcastMsg %#x", msgId);
}

void FrameSetKeyRemapTable(unsigned count, const unsigned* table) {
    ASSERT(count == FRAME_KEY_REMAP_KEYS);
    ASSERT(table);
    CallLogAdd("FrameSetKeyRemapTable %u", count);
}
