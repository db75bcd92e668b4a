// FIXME: the tournaments, observe and persons windows and the help guide keep their own
// contexts; until they are built their life calls keep nothing. The HUD's elements, the world map screen and the
// floating windows not built are plain frames until their modules are built.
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

GM_SEAM(AtnContextCreate)
GM_SEAM(AtnContextDestroy)
GM_SEAM(AtnContextReset)
GM_SEAM(GmHelpGuideContextCreate)
GM_SEAM(GmHelpGuideContextDestroy)
GM_SEAM(GmHelpGuideContextReset)

void GmHelpGuideEntryForSkill(uint32_t) {
#ifdef VANDREL_TEST_HOOKS
    if (s_record) s_record("GmHelpGuideEntryForSkill");
#endif
}
GM_SEAM(ObContextCreate)
GM_SEAM(ObContextDestroy)
GM_SEAM(ObContextReset)

#define GM_SEAM_PROC(name)                                                                                             \
    unsigned name(const FrameMsgHdr* hdr, void* data, void* result) {                                                  \
        return FrameDefProc(hdr, data, result);                                                                        \
    }

GM_SEAM_PROC(GmCtlVirtualJoystickProc)
GM_SEAM_PROC(GmCameraSwipeZoneProc)
GM_SEAM_PROC(GmProximityInteractionProc)
GM_SEAM_PROC(ObserveAutoProc)
GM_SEAM_PROC(ObservedPartiesHudProc)
GM_SEAM_PROC(AgentCommanderProc)
GM_SEAM_PROC(AutoTournProc)
GM_SEAM_PROC(HelpGuideProc)
GM_SEAM_PROC(ObserveSelectProc)
GM_SEAM_PROC(PartyBattleProc)
GM_SEAM_PROC(PvpItemCreateProc)
GM_SEAM_PROC(GmAgentDialogueProc)
// FIXME: the party search issue builds the observation panel, the party window's content in observer mode.
GM_SEAM_PROC(PtObserveProc)
// FIXME: the mission picture of the selection window's entries; a plain frame until the tabard is built.
GM_SEAM_PROC(UiTabardProc)

// FIXME: issue 194 builds the world map screen.
unsigned WorldMapProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_EX && data) FrameShow(hdr->frameId, 1);
    return FrameDefProc(hdr, data, result);
}
