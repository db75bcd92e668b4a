// FIXME: the world map screen is a plain frame until its module is built; the view's cancel request records.
#include "Ui/Game/GmSeam.h"

#include "Engine/Frame/FrameMsg.h"

#ifdef VANDREL_TEST_HOOKS
static void (*s_record)(const char* call);
void GmSeamSetRecorderForTest(void (*record)(const char* call)) {
    s_record = record;
}

#define GM_SEAM(name)                                                                                                  \
    void name() {                                                                                                      \
        if (s_record) s_record(#name);                                                                                 \
    }
#else
#define GM_SEAM(name)                                                                                                  \
    void name() {}
#endif

GM_SEAM(GmViewCancelAction)

// FIXME: issue 194 builds the world map screen.
unsigned WorldMapProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_EX && data) FrameShow(hdr->frameId, 1);
    return FrameDefProc(hdr, data, result);
}
