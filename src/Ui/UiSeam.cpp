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
