// FIXME: the alliance page of the guild window is built on its own. Until then it is an empty frame.
#include "Ui/Game/Guild/GuildSeam.h"

unsigned GuildAllianceProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}
