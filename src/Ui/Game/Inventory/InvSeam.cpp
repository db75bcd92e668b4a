// FIXME: the heroes roster's entry of the item and agent windows replaces this. Until then the selector always
// offers the controlled character.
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
