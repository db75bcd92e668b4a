// The engine's scroll bar: back and forward arrows, a track and a thumb over an integer range with a page size and
// a position. It never moves itself in answer to the user: arrows, track, keys, thumb drags and smooth scrolls are
// reported to the parent, which sets the position back. Arrows and track repeat while held. Its art comes from
// content elements a skin may answer; the default is flat grey. UI thread only.
#pragma once
#include "Engine/Controls/Ctl.h"

enum : unsigned {
    CTL_SCROLL_STYLE_HORZ = 0x2000,         // without it the bar is vertical
    CTL_SCROLL_STYLE_REVERSE = 0x4000,      // positions run from the forward end
    CTL_SCROLL_STYLE_BUTTONS_ONLY = 0x8000, // two arrows, no track or thumb
};

// Notifications to the parent; REVERSE swaps the steps and the pages.
enum : unsigned {
    CTL_SCROLL_NOTIFY_STEP_FORWARD = FRAME_NOTIFY_EX,
    CTL_SCROLL_NOTIFY_STEP_BACK = FRAME_NOTIFY_EX + 1,
    CTL_SCROLL_NOTIFY_PAGE_FORWARD = FRAME_NOTIFY_EX + 2,
    CTL_SCROLL_NOTIFY_PAGE_BACK = FRAME_NOTIFY_EX + 3,
    CTL_SCROLL_NOTIFY_POSITION = FRAME_NOTIFY_EX + 4, // data: the position wanted
};

// The pressed element, and the content elements the bar asks for.
enum : unsigned {
    CTL_SCROLL_NONE = 0,
    CTL_SCROLL_FORWARD_ARROW = 1,
    CTL_SCROLL_BACK_ARROW = 2,
    CTL_SCROLL_TRACK_FORWARD = 3, // the track on the thumb's forward side; as an element, the whole track
    CTL_SCROLL_TRACK_BACK = 4,    // the track on the thumb's back side; as an element, the thumb
    CTL_SCROLL_THUMB = 5,
};

// Messages: 84 the art query the bar sends itself (CtlScrollArt, zero unless a skin answers); 85-88 read the
// pressed element, page size, position (u32 results) and range (CtlScrollRange); 89 a signed delta to scroll
// smoothly; 90 a pointer to a CtlScrollRange {first, end} to make visible; CtlSendValue91 the page size; 92 the
// position; 93 a pointer to the range.
enum : unsigned {
    CTL_SCROLL_MSG_ART = FRAME_MSG_EX,
    CTL_SCROLL_MSG_GET_ELEMENT = FRAME_MSG_EX + 1,
    CTL_SCROLL_MSG_GET_PAGE = FRAME_MSG_EX + 2,
    CTL_SCROLL_MSG_GET_POSITION = FRAME_MSG_EX + 3,
    CTL_SCROLL_MSG_GET_RANGE = FRAME_MSG_EX + 4,
    CTL_SCROLL_MSG_SMOOTH = FRAME_MSG_EX + 5,
    CTL_SCROLL_MSG_MAKE_VISIBLE = FRAME_MSG_EX + 6,
    CTL_SCROLL_MSG_SET_PAGE = FRAME_MSG_EX + 7,
    CTL_SCROLL_MSG_SET_POSITION = FRAME_MSG_EX + 8,
    CTL_SCROLL_MSG_SET_RANGE = FRAME_MSG_EX + 9,
};

struct CtlScrollArt {
    float breadth;     // 0: 12
    float arrowLength; // 0: the bar's breadth
};
struct CtlScrollRange {
    uint32_t min, max;
};

unsigned CtlScrollProc(const FrameMsgHdr* hdr, void* data, void* result);

CtlScrollRange CtlScrollGetRange(CtlScrollRange* out, FrameId frameId);
// Whether the page is smaller than the range.
bool CtlScrollIsNeeded(FrameId frameId);
