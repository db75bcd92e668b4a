// FIXME: the help guide keeps its own context; until it is built its life calls keep nothing. The help guide window
// and the skinned image button are plain frames until their modules are built.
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

GM_SEAM(GmHelpGuideContextCreate)
GM_SEAM(GmHelpGuideContextDestroy)
GM_SEAM(GmHelpGuideContextReset)

void GmHelpGuideEntryForSkill(uint32_t) {
#ifdef VANDREL_TEST_HOOKS
    if (s_record) s_record("GmHelpGuideEntryForSkill");
#endif
}

#define GM_SEAM_PROC(name)                                                                                             \
    unsigned name(const FrameMsgHdr* hdr, void* data, void* result) {                                                  \
        return FrameDefProc(hdr, data, result);                                                                        \
    }

GM_SEAM_PROC(HelpGuideProc)
GM_SEAM_PROC(UiCtlSkinImageBtnProc)
