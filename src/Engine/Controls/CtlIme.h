// The input-method windows an edit box hangs at its composition point: the candidate window lists the current
// page of conversion candidates with their numbers, pages through them with buttons or a scroll bar and picks one
// with the mouse; the reading window shows the reading strings. The edit box creates them as its children 1 and
// 2, hands them the input method's records as message 84 and places them. A skin may replace the procedures of
// the candidate window's children (message 85) and draw the reading window's strings (message 85). UI thread only.
#pragma once
#include "Engine/Controls/Ctl.h"

enum : unsigned {
    CTL_IME_MSG_UPDATE = FRAME_MSG_EX,           // data: the FrameMsgImeCandidate or FrameMsgImeReading
    CTL_IME_CAND_MSG_SKIN = FRAME_MSG_EX + 1,    // result: a CtlImeCandSkin preset to the defaults
    CTL_IME_READING_MSG_TEXT = FRAME_MSG_EX + 1, // a FrameTextMsg, drawn with FrameAddTextEx by default
};
// The candidate window's children.
enum : unsigned {
    CTL_IME_CAND_CHILD_NEXT = 0,
    CTL_IME_CAND_CHILD_PREV = 1,
    CTL_IME_CAND_CHILD_FIRST = 2, // the items, up to CTL_IME_CAND_CHILD_TERM
    CTL_IME_CAND_CHILD_TERM = 12,
    CTL_IME_CAND_CHILD_SCROLL = 13,
    CTL_IME_CAND_CHILD_COUNTER = 14,
};
constexpr unsigned CTL_IME_PAGE_MAX = CTL_IME_CAND_CHILD_TERM - CTL_IME_CAND_CHILD_FIRST;
constexpr unsigned CTL_IME_READING_MAX = 20;
// The reading window's content elements: its background and the selected string's bar (layer 4).
enum : unsigned {
    CTL_IME_READING_BACKGROUND = 0,
    CTL_IME_READING_SELECTION = 1,
};

struct CtlImeCandSkin {
    FrameProc nextProc, prevProc, itemProc, scrollProc, textProc;
    float prevGap, scrollGap, counterGap;
    float horzNumberWidth, vertMinWidth, vertNumberWidth;
};

// The candidate record's words, as the input method sends them (the page's texts follow, each terminated, in
// the string bytes).
enum : unsigned {
    CTL_IME_CAND_VERTICAL = 0,
    CTL_IME_CAND_TOTAL = 1,
    CTL_IME_CAND_FIRST_NUMBER = 2,
    CTL_IME_CAND_SELECTION = 3, // -1 none
    CTL_IME_CAND_PAGE_START = 4,
    CTL_IME_CAND_PAGE_SIZE = 5,
    CTL_IME_CAND_CUR_PAGE_SIZE = 6,
    CTL_IME_CAND_STRING_BYTES = 7,
};
// The reading record's words: horizontal flag, string count, selected index, string bytes; each string is one
// u32 word (its character and a terminator).
enum : unsigned {
    CTL_IME_READING_HORIZONTAL = 0,
    CTL_IME_READING_COUNT = 1,
    CTL_IME_READING_SELECTED = 2,
    CTL_IME_READING_BYTES = 3,
};

unsigned CtlImeCandProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned CtlImeReadingProc(const FrameMsgHdr* hdr, void* data, void* result);
// The candidate window's default children: buttons labelled ">" and "<", and selectable items that mark their
// number's text (bit 0 of its layout flags).
unsigned CtlImeCandNextBtnProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned CtlImeCandPrevBtnProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned CtlImeCandItemProc(const FrameMsgHdr* hdr, void* data, void* result);
