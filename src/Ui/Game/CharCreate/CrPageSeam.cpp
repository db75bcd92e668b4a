// FIXME: the appearance, body-scale, colour and doll pages (issue 168) are empty frames until built.
#include "Ui/Game/CharCreate/CrPageSeam.h"

unsigned CrAppearanceProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}

unsigned CrBodyScaleProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}

unsigned CrAppearanceDollProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}

unsigned CrItemColorProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}
