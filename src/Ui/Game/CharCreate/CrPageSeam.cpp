// FIXME: the step pages (issue 168) are empty frames until built: no choice can be made and the name page holds
// no name, so the create button stays disabled.
#include "Ui/Game/CharCreate/CrPageSeam.h"

unsigned CrAppearanceProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}

unsigned CrBodyScaleProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}

unsigned CrChapterProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}

unsigned CrAppearanceDollProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}

unsigned CrItemColorProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}

unsigned CrNameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}

unsigned CrProfessionProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}

unsigned CrSexProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}
