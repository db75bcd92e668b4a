#include "Ui/Game/Vendor/VnSeam.h"

unsigned GmCtlSelectionProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    if (hdr.msgId == GM_CTL_SELECTION_MSG_HOVER || hdr.msgId == GM_CTL_SELECTION_MSG_SELECT) {
        // The two states live in the frame's user data: bit 0 hover, bit 1 selected.
        uintptr_t bit = hdr.msgId == GM_CTL_SELECTION_MSG_HOVER ? 1 : 2;
        uintptr_t state = FrameGetUserData(hdr.frameId);
        FrameSetUserData(hdr.frameId, data ? state | bit : state & ~bit);
        return 0;
    }
    return FrameDefProc(header, data, result);
}
