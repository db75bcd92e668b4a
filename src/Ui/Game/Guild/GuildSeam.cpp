// FIXME: the roster, status, invitations and alliance pages of the guild window are built on their own; until then
// each is an empty frame.
#include "Ui/Game/Guild/GuildSeam.h"

unsigned GuildRosterProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}
unsigned GuildStatusPageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}
unsigned GuildInviteIncomingProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}
unsigned GuildAllianceProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}
