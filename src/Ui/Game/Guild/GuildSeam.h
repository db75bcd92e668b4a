// The guild window's pages that are not built yet (GuildSeam.cpp).
#pragma once
#include "Engine/Frame/Frame.h"

unsigned GuildAllianceProc(const FrameMsgHdr* hdr, void* data, void* result);
