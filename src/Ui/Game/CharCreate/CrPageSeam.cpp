// FIXME: the body-scale and doll pages (issue 168) are empty frames until built.
#include "Ui/Game/CharCreate/CrPageSeam.h"

unsigned CrBodyScaleProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}

unsigned CrAppearanceDollProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}
