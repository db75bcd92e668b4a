// The engine's tabbed pages: child pages, each with a tab button that selects it; exactly one page is shown. A page
// has a code of its own choosing (0 and up) as its child code; its tab has the complement (negative), so one
// child-code space holds both. Tabs sit above the pages in one row, narrowed to fit, or in several rows. A skin
// answers the skin query with its procedures and the tab metrics. UI thread only.
#pragma once
#include "Engine/Controls/Ctl.h"

enum : unsigned {
    CTL_PAGE_STYLE_HIDE_SINGLE_TAB = 0x2000, // below two tabs the tab row is hidden
    CTL_PAGE_STYLE_FIT_PAGE_HEIGHT = 0x8000, // measures as high as the current page
    CTL_PAGE_STYLE_FIT_PAGE_WIDTH = 0x10000, // measures as wide as the current page
    CTL_PAGE_STYLE_MULTI_ROW = 0x20000,      // tabs wrap instead of narrowing
};

// Notifications to the parent: 7 a tab selected its page (data: the page code); 8 a page's own notification passed
// on (data: a CtlPageNotify).
enum : unsigned {
    CTL_PAGE_NOTIFY_SELECTED = FRAME_NOTIFY_EX,
    CTL_PAGE_NOTIFY_PAGE = FRAME_NOTIFY_EX + 1,
};
struct CtlPageNotify {
    int pageCode;
    unsigned notifyId;
    void* data;
};

// Messages: 84 a CtlPageDesc, the page frame id as the answer; CtlSendValue85 / CtlSendValue86 a page code whose
// tab to disable / enable; 87 the current page code (-1: none); 88 the page's frame; 89 the page code of a tab's
// code; 90 whether a page's tab is enabled; CtlSendValue91 a page code to select without notification; 92 the skin
// query (data: nonzero in single-tab mode; result: CtlPageSkin).
enum : unsigned {
    CTL_PAGE_MSG_ADD = FRAME_MSG_EX,
    CTL_PAGE_MSG_DISABLE = FRAME_MSG_EX + 1,
    CTL_PAGE_MSG_ENABLE = FRAME_MSG_EX + 2,
    CTL_PAGE_MSG_GET_CURRENT = FRAME_MSG_EX + 3,
    CTL_PAGE_MSG_GET_FRAME = FRAME_MSG_EX + 4,
    CTL_PAGE_MSG_GET_CODE = FRAME_MSG_EX + 5,
    CTL_PAGE_MSG_IS_ENABLED = FRAME_MSG_EX + 6,
    CTL_PAGE_MSG_SELECT = FRAME_MSG_EX + 7,
    CTL_PAGE_MSG_SKIN = FRAME_MSG_EX + 8,
};

struct CtlPageDesc {
    uintptr_t buttonParam; // the tab button's create parameter (its label)
    unsigned pageStyle;
    int pageCode;
    FrameProc pageProc;
    uintptr_t pageParam;
};
struct CtlPageSkin {
    FrameProc pageProc, buttonProc; // pushed on each page and tab; null: none
    float leftInset, spacing, gap, rowHeight, minTabWidth;
};

unsigned CtlPageProc(const FrameMsgHdr* hdr, void* data, void* result);

FrameId CtlPageAddPage(FrameId frameId, uintptr_t buttonParam, unsigned pageStyle, int pageCode, FrameProc pageProc,
                       uintptr_t pageParam);
FrameId CtlPageGetPageFrame(FrameId frameId, int pageCode);
// Also called CtlPageGetTabCode.
int CtlPageGetPageCode(FrameId frameId, int btnCode);
bool CtlPageIsPageEnabled(FrameId frameId, int pageCode);
int CtlPageGetCurrent(FrameId frameId);
