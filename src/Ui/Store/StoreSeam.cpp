// The store's pages of issue 172, which replaces each line with the page's own class.
#include "Ui/Store/StoreSeam.h"

unsigned StoreCreateLoginProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}
unsigned StoreCreateNewProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}
unsigned StoreSkillListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}
