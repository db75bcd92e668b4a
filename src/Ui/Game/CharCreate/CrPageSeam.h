// The step pages of character creation, which their own issue builds (issue 168): each gets the creation context
// as its create parameter. The chapter, profession and sex pages notify 7 to go to the next step; the name page
// answers CR_NAME_MSG_GET and CR_NAME_MSG_DROP_FOCUS (CharCreate.h).
#pragma once
#include "Engine/Frame/Frame.h"

unsigned CrAppearanceProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned CrBodyScaleProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned CrChapterProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned CrAppearanceDollProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned CrItemColorProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned CrNameProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned CrProfessionProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned CrSexProc(const FrameMsgHdr* hdr, void* data, void* result);
