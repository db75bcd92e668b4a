// Creation's colour page of the body step: a row per armour slot (head, chest, legs, hands, feet) with the item
// the server put on the creation agent and the creation dye colours; a picked colour goes to the creation context
// (CrContext.h, the create parameter), which asks the server for the dyed item. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

unsigned CrItemColorProc(const FrameMsgHdr* hdr, void* data, void* result);
// The head row's show-head check box.
unsigned CrShowHeadCheckProc(const FrameMsgHdr* hdr, void* data, void* result);
