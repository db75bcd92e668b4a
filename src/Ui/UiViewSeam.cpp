// The in-game view's calls that the shell makes before the view exists: each does the least the shell needs until
// the part of the view named beside it replaces it.
#include "Ui/UiViewSeam.h"

// FIXME: the in-game view: an empty frame.
unsigned GmViewProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}
