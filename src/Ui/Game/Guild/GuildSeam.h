// The guild window's pages that are not built yet (GuildSeam.cpp).
#pragma once
#include "Engine/Frame/Frame.h"

unsigned GuildAllianceProc(const FrameMsgHdr* hdr, void* data, void* result);
// The guild's cape: message 84 shows {0, GuildCape}.
unsigned UiTabardGuildProc(const FrameMsgHdr* hdr, void* data, void* result);
constexpr unsigned UI_TABARD_MSG_SHOW = FRAME_MSG_EX;
