// The step pages of character creation not built yet (issue 168): each gets the creation context as its create
// parameter.
#pragma once
#include "Engine/Frame/Frame.h"

unsigned CrBodyScaleProc(const FrameMsgHdr* hdr, void* data, void* result);
