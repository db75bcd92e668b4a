// The credits of a chapter, from the constant credits table: a dialog with a chapter drop list over a scrolling
// list (style CREDITS_STYLE_DIALOG), or rolling credits that scroll up by themselves and end after their last line.
// UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

constexpr unsigned CREDITS_STYLE_DIALOG = 0x1000;
// Word: the chapter to show.
constexpr unsigned CREDITS_MSG_FILL = FRAME_MSG_EX;
// 16 units a second.
constexpr float CREDITS_SCROLL_SPEED = 16;
unsigned CreditsProc(const FrameMsgHdr* hdr, void* data, void* result);

// One category: its title, subtitle and the names of its two names texts; the first names text's names are
// centred lines (codes from CREDITS_CHILD_NAMES1), the second's stand in two columns (codes from
// CREDITS_CHILD_NAMES2, the odd places on the left).
enum : unsigned {
    CREDITS_CHILD_TITLE = 0,
    CREDITS_CHILD_SUBTITLE = 1,
    CREDITS_CHILD_NAMES1 = 2,
    CREDITS_CHILD_NAMES1_END = 0x1000002,
    CREDITS_CHILD_NAMES2 = 0x1000003,
    CREDITS_CHILD_NAMES2_END = 0x11000003,
};
unsigned CreditsCategoryProc(const FrameMsgHdr* hdr, void* data, void* result);
