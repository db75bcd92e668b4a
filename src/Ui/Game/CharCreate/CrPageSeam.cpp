// FIXME: the body-scale page (issue 168) are empty frames until built.
#include "Ui/Game/CharCreate/CrPageSeam.h"

unsigned CrBodyScaleProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}
