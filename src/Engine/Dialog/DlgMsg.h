// The message box: an optional icon, a scrolling mark-up text, up to four buttons in arrangements chosen by style
// bits and an optional check box. A button or a link of the text is reported to the parent and, unless the box
// keeps open, closes it. It keeps no state besides its children. UI thread only.
#pragma once
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Text/Text.h"

enum : unsigned {
    DLG_MSG_STYLE_BTN_THIRD = 0x1000,
    DLG_MSG_STYLE_BTN_CHECK = 0x2000,
    DLG_MSG_STYLE_BTN_SET_B_DEFAULT = 0x4000,
    DLG_MSG_STYLE_BTN_SET_A = 0x8000,
    DLG_MSG_STYLE_BTN_SET_B = 0x10000,
    DLG_MSG_STYLE_ICON_2 = 0x20000,
    DLG_MSG_STYLE_ICON_1 = 0x40000,
    DLG_MSG_STYLE_ICON_0 = 0x80000,
    DLG_MSG_STYLE_KEEP_OPEN = 0x100000,
    DLG_MSG_STYLE_WIDE = 0x400000,
};

// Child codes.
enum : unsigned {
    DLG_MSG_CHILD_ICON = 0,
    DLG_MSG_CHILD_TEXT = 1,
    DLG_MSG_CHILD_BTN_2 = 2,
    DLG_MSG_CHILD_CHECK = 3,
    DLG_MSG_CHILD_BTN_4 = 4,
    DLG_MSG_CHILD_BTN_5 = 5,
    DLG_MSG_CHILD_BTN_6 = 6,
};

// Notifications: a link (data: its word), buttons 2, 4, 5, 6 (data 0), the check box (data 1 checked, 0 not).
enum : unsigned {
    DLG_MSG_NOTIFY_LINK = 7,
    DLG_MSG_NOTIFY_BTN_2 = 8,
    DLG_MSG_NOTIFY_CHECK = 9,
    DLG_MSG_NOTIFY_BTN_4 = 10,
    DLG_MSG_NOTIFY_BTN_5 = 11,
    DLG_MSG_NOTIFY_BTN_6 = 12,
};

// Message 84, answered by a skin: the classes pushed onto the buttons and onto the text view (null: none).
struct DlgMsgProcs {
    FrameProc button;
    FrameProc view;
};

// Create parameter: a record whose first word is the coded text (or null).
unsigned DlgMsgProc(const FrameMsgHdr* hdr, void* data, void* result);
void DlgMsgSetButtonText(FrameId box, unsigned childCode, const CodedString* text);
// Notifies the parent, then closes the box unless it keeps open or the parent closed it already.
void DlgMsgNotify(FrameId box, unsigned notifyId, void* data);
// The icons of every box (own reference, released when the program quits): image 2 for ICON_2, else 0 for
// ICON_0, else 1.
void DlgMsgSetImageList(HFrameImageList imageList);
// Replaces the icon's image (message 93).
void DlgMsgSetIcon(FrameId box, const CtlImgDesc* image);
