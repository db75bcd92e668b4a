// The shell's parts that are not built yet, as the start-up and the root frame call them: each does the least its
// caller needs until the part named beside it replaces it.
#include "Ui/UiSeam.h"

// FIXME: the account edit screen of the "Game" frame, an empty frame.
unsigned ActEditProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}
