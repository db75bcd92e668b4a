// The placement control, which lets the player move and resize another window (its client, a sibling) with the
// mouse or the arrow keys and stores where it went in the client's window preference; the stat line (a name at
// the left, a value at the right); and small skins: a text in text style 3, the stat's value, the bag windows'
// title strip and the small "+" push button. UI thread only.
#pragma once
#include "Engine/Controls/Ctl.h"

// Placement control: create parameter a pointer to a UiCtlPlaceCreate.
struct UiCtlPlaceCreate {
    unsigned clientCode;
    unsigned windowPref;
};
// Areas of the hit test: the handles 4 top-left, 5 top-right, 6 bottom-right, 7 bottom-left, 8 top, 9 right, 10
// bottom and 11 left, each 8 x 8 about its point of the outline, and 12 the whole rectangle (move).
enum : unsigned {
    UI_CTL_PLACE_AREA_NONE = 0,
    UI_CTL_PLACE_AREA_HANDLE_FIRST = 4,
    UI_CTL_PLACE_AREA_HANDLE_LAST = 11,
    UI_CTL_PLACE_AREA_MOVE = 12,
};
unsigned UiCtlPlaceProc(const FrameMsgHdr* hdr, void* data, void* result);
// The rectangle of an area of the rectangle; empty for an unknown area.
void UiCtlPlaceHandleRect(MathRect* out, unsigned area, const MathRect& rect);

// Stat line: messages 84 a coded name, 85 a coded value, 86 a signed number as the value.
enum : unsigned {
    UI_CTL_STAT_MSG_SET_NAME = FRAME_MSG_EX,
    UI_CTL_STAT_MSG_SET_VALUE = FRAME_MSG_EX + 1,
    UI_CTL_STAT_MSG_SET_NUMBER = FRAME_MSG_EX + 2,
};
unsigned UiCtlStatProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlStatValueProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlStatValuePaddingProc(const FrameMsgHdr* hdr, void* data, void* result);

// Places children in a margins rectangle, or with occupied set only measures what the same placement takes, so
// that a window's layout and measure share one sequence of steps.
struct UiMarginsPlacer {
    MathRect* margins;
    Vec2* occupied;
    void Put(FrameId child, unsigned flags, FrameMarginsParams* params = nullptr) const {
        if (occupied)
            FrameMarginsOccupy(child, flags, margins, occupied, params);
        else
            FrameSetMargins(child, flags, margins, params);
    }
    void Inset(float distance, unsigned edges) const {
        if (occupied)
            FrameMarginsInsetOccupy(distance, edges, margins, occupied);
        else
            FrameMarginsInset(distance, edges, margins);
    }
};

unsigned UiCtlTextStyle3Proc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlTitleStripProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned UiCtlPlusBtnProc(const FrameMsgHdr* hdr, void* data, void* result);
