// The character info panel of character selection: the chosen character's name, professions, PvP or PvE, chapter,
// level and whereabouts as text lines stacked upward, and the answers to selection's questions about it. Create
// parameter: the character's name. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

// Class messages; each but SET takes a u32 or i32 result.
enum : unsigned {
    UI_CH_INFO_MSG_CHAPTER = FRAME_MSG_EX, // -1 without a usable summary
    UI_CH_INFO_MSG_IS_PVP,
    UI_CH_INFO_MSG_PRIMARY,   // 11 (none) without a usable summary
    UI_CH_INFO_MSG_SECONDARY, // likewise
    UI_CH_INFO_MSG_SUMMARY_VALID,
    UI_CH_INFO_MSG_SET, // data: the name of the character to show
};

unsigned UiChInfoProc(const FrameMsgHdr* hdr, void* data, void* result);
