// The shell's parts that are not built yet, as the start-up and the root frame call them: each does the least its
// caller needs until the part named beside it replaces it.
#include "Ui/UiSeam.h"

// FIXME: the pregame: an empty frame, which answers no part of the UI state.
unsigned UiPregameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}
