// FIXME: the invitations and alliance pages of the guild window and the invite edit are built on their own;
// the tabard view is issue 170's UiTabardViewProc. Until then each is an empty frame.
#include "Ui/Game/Guild/GuildSeam.h"

unsigned GuildInviteIncomingProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}
unsigned GuildAllianceProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}
unsigned GuildInviteEditProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}
unsigned UiTabardGuildProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}
