// The shell's parts that are not built yet, as the start-up and the root frame call them: each does the least its
// caller needs until the part named beside it replaces it.
#include "Ui/UiSeam.h"

// FIXME: the account edit screen and the concise skill text offer of the "Game" frame, empty frames.
unsigned ActEditProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}

unsigned ActDlgConciseSkillTextOfferProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}

// FIXME: the re-authentication dialog ("ActDlgAuth", the account screens' issue), an empty frame.
unsigned ActDlgAuthProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}

// FIXME: the character doll (the character doll issue) draws no figure; only its opacity is applied.
unsigned GmDollProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case GM_DOLL_MSG_START_TIME:
    case GM_DOLL_MSG_SET_APPEARANCE:
    case GM_DOLL_MSG_PART_MASK:
    case GM_DOLL_MSG_FRAMING:
    case GM_DOLL_MSG_FRAMING_WORD: return 0;
    case GM_DOLL_MSG_OPACITY: FrameSetOpacity(hdr->frameId, *(const float*)data); return 0;
    }
    return FrameDefProc(hdr, data, result);
}
