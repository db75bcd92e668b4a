// FIXME: the alliance page of the guild window is built on its own;
// the tabard view is issue 170's UiTabardViewProc. Until then each is an empty frame.
#include "Ui/Game/Guild/GuildSeam.h"

unsigned GuildAllianceProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}
unsigned UiTabardGuildProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}
