// The guild window's pages that are not built yet (GuildSeam.cpp).
#pragma once
#include "Engine/Frame/Frame.h"

unsigned GuildRosterProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GuildStatusPageProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GuildInviteIncomingProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GuildAllianceProc(const FrameMsgHdr* hdr, void* data, void* result);
