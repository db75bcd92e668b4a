// FIXME: the portrait doll and the heroes roster of the item and agent windows replace these. Until then the
// selector always offers the controlled character and the doll draws nothing.
#include "Ui/Game/Inventory/InvSeam.h"

#include "Base/Rtl/Error.h"
#include "Char/Cli/CharCli.h"

unsigned GmPosseRosterEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == GM_POSSE_ROSTER_MSG_GET_AGENT) {
        ASSERT(result);
        *(uint32_t*)result = CharCliAgentGetControlled();
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

unsigned GmAgentDollProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == GM_AGENT_DOLL_MSG_SET_AGENT) return 0;
    return FrameDefProc(hdr, data, result);
}
