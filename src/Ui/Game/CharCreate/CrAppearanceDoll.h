// Creation's preview: the doll frame passes every appearance change to the pregame scene's figure and dresses it
// in the server's preview equipment slot by slot, each item only once every content file it needs is in the
// archive; the items still waiting for their files show as icons in the download indicator, the doll's child 0.
// UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

unsigned CrAppearanceDollProc(const FrameMsgHdr* hdr, void* data, void* result);
#ifdef VANDREL_TEST_HOOKS
// How often the doll has asked whether a file not yet ready has arrived.
unsigned CrDollFilePollsForTest();
#endif

// The download indicator's messages: an equipment slot begins or ends waiting.
enum : unsigned {
    CR_DOWNLOAD_MSG_ADD = FRAME_MSG_EX,
    CR_DOWNLOAD_MSG_REMOVE = FRAME_MSG_EX + 1,
};
constexpr unsigned CR_DOLL_CHILD_DOWNLOAD = 0;
unsigned CrDownloadProc(const FrameMsgHdr* hdr, void* data, void* result);
