// The scrolling view: one content frame (a frame list, a mark-up text) seen through a page, with an optional
// header above it and scroll bars that exist only while the content does not fit. It behaves like its content
// for every control message it does not own (those go on to the content), and the content's notifications reach
// the view's parent. Scrolling moves the page's scroll offset only. UI thread only.
#pragma once
#include "Engine/Controls/Ctl.h"

enum : unsigned {
    CTL_VIEW_STYLE_ALIGN_BOTTOM = 0x2000, // content lower than the page sits at its bottom
    CTL_VIEW_STYLE_ALIGN_RIGHT = 0x4000,  // content narrower than the page sits at its right
    CTL_VIEW_STYLE_SCROLL_ON_BOTTOM = 0x8000,
    CTL_VIEW_STYLE_SCROLL_ON_LEFT = 0x10000,
    CTL_VIEW_STYLE_SCROLL_ON_RIGHT = 0x20000,
    CTL_VIEW_STYLE_SCROLL_ON_TOP = 0x40000,
    CTL_VIEW_STYLE_SCROLL_ALWAYS = 0x80000, // a scrolling axis has its bar even when the content fits
};

enum : unsigned {
    CTL_VIEW_CHILD_PAGE = 0,
    CTL_VIEW_CHILD_HEADER = 1,
    CTL_VIEW_CHILD_HORZ_SCROLL = 2,
    CTL_VIEW_CHILD_VERT_SCROLL = 3,
};

// The view's own messages sit at the top of the id range, clear of the content's.
enum : unsigned {
    CTL_VIEW_MSG_SHOW_HEADER = 0x7ffffff3,
    CTL_VIEW_MSG_SET_VERT_POS = 0x7ffffff4,
    CTL_VIEW_MSG_SET_CONTENT = 0x7ffffff5,
    CTL_VIEW_MSG_SET_STEP = 0x7ffffff6,
    CTL_VIEW_MSG_SET_HORZ_POS = 0x7ffffff7,
    CTL_VIEW_MSG_SET_HEADER = 0x7ffffff8,
    CTL_VIEW_MSG_SCROLL_TO_RECT = 0x7ffffff9,
    CTL_VIEW_MSG_SHOW_BARS = 0x7ffffffa,
    CTL_VIEW_MSG_GET_VERT = 0x7ffffffb,
    CTL_VIEW_MSG_GET_CONTENT = 0x7ffffffc,
    CTL_VIEW_MSG_GET_SCROLL_CLASS = 0x7ffffffd, // a skin above the view answers with the bars' class (FrameProc)
    CTL_VIEW_MSG_GET_HORZ = 0x7ffffffe,
    CTL_VIEW_MSG_GET_HEADER = 0x7fffffff,
};
// At the end of a layout pass in which the content's size changed; data: a CtlViewContentSize.
constexpr unsigned CTL_VIEW_NOTIFY_CONTENT_SIZE = 0x7fffffff;

// One bar's page size, range and position; zeros without the bar.
struct CtlViewScrollData {
    int32_t page, min, max, position;
};
struct CtlViewContentSize {
    Vec2 previousSize;
    CtlViewScrollData previousHorz, previousVert;
    Vec2 size;
    CtlViewScrollData horz, vert;
};
// The content's (or header's) class.
struct CtlViewFrame {
    unsigned style;
    FrameProc proc;
    uintptr_t createParam;
};

// Create parameter: a CtlViewFrame pointer for the content, or null.
unsigned CtlViewProc(const FrameMsgHdr* hdr, void* data, void* result);

void CtlViewShowHeader(FrameId view, bool show);
void CtlViewSetVertScrollPos(FrameId view, unsigned position);
void CtlViewSetHorzScrollPos(FrameId view, unsigned position);
void CtlViewSetContent(FrameId view, unsigned style, FrameProc proc, uintptr_t createParam);
void CtlViewSetHeader(FrameId view, unsigned style, FrameProc proc, uintptr_t createParam);
void CtlViewSetScrollStep(FrameId view, int step);
// Brings a rectangle of the content (y upwards) into view.
void CtlViewScrollToRect(FrameId view, const MathRect& rect);
void CtlViewShowScrollBars(FrameId view, bool show);
void CtlViewGetVertScroll(FrameId view, CtlViewScrollData* data);
void CtlViewGetHorzScroll(FrameId view, CtlViewScrollData* data);
FrameId CtlViewGetContent(FrameId view);
FrameId CtlViewGetHeader(FrameId view);
