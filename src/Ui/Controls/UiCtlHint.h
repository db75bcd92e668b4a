// Controls that shape how windows present their content: the hint box (a framed panel, optionally with a close
// button and two warning looks), the collapsible group header (expand button and name), the shy text (a label
// that fades while the mouse is over a neighbour) and the drop menu (a toggle button that opens a list of
// entries below it). UI thread only.
#pragma once
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

// Class flags of UiCtlHintProc.
enum : unsigned {
    UI_CTL_HINT_CLOSE = 0x1,
    UI_CTL_HINT_WARNING = 0x2,
    UI_CTL_HINT_WARNING_2 = 0x4,
};
unsigned UiCtlHintProc(const FrameMsgHdr* hdr, void* data, void* result);

// Group header: create parameter its coded name. Styles: 0x1000 fixed (no button, the name disabled), 0x2000 the
// name takes no mouse input. Messages: 84 a pointer to a u32 (1 when open); 85 a TArray<char16_t> for the
// decoded name; 86 open (1) or close (0); 87 a coded name. Notifications: 7 opened (data 1) or closed (0); 8 the
// name's text arrived (data: its code).
enum : unsigned {
    UI_CTL_GROUP_HEADER_STYLE_FIXED = 0x1000,
    UI_CTL_GROUP_HEADER_STYLE_NAME_NO_MOUSE = 0x2000,
};
enum : unsigned {
    UI_CTL_GROUP_HEADER_MSG_IS_OPEN = FRAME_MSG_EX,
    UI_CTL_GROUP_HEADER_MSG_GET_NAME = FRAME_MSG_EX + 1,
    UI_CTL_GROUP_HEADER_MSG_OPEN = FRAME_MSG_EX + 2,
    UI_CTL_GROUP_HEADER_MSG_SET_NAME = FRAME_MSG_EX + 3,
};
enum : unsigned {
    UI_CTL_GROUP_HEADER_NOTIFY_OPEN = FRAME_NOTIFY_EX,
    UI_CTL_GROUP_HEADER_NOTIFY_NAME = FRAME_NOTIFY_EX + 1,
};
unsigned UiCtlGroupHeaderProc(const FrameMsgHdr* hdr, void* data, void* result);

// A text over CtlTextProc; message 92 names the watched sibling by its child code.
constexpr unsigned UI_CTL_TEXT_SHY_MSG_SET_SIBLING = FRAME_MSG_EX + 8;
unsigned UiCtlTextShyProc(const FrameMsgHdr* hdr, void* data, void* result);

// Drop menu: create parameter a pointer to a UiCtlDropMenuCreate for its button (child 0). While open, child 1 is
// the entries list. Messages: 84 and 85 add an entry (a pointer to a UiCtlDropMenuEntry), enabled or disabled; 86
// a separator of the given proc or UiCtlSeparatorProc; 87 a pointer to a u32 for the button's frame id; 88 clears
// the entries (the parent is asked to fill them again); 89 the button's value. Notifications: 7 opened (the parent
// adds the entries), 8 an entry chosen (data: its user value).
struct UiCtlDropMenuCreate {
    FrameProc proc;
    uintptr_t createParam;
};
struct UiCtlDropMenuEntry {
    uintptr_t userValue;
    FrameProc iconProc; // or null
    uintptr_t iconCreateParam;
    const CodedString* text; // or null
};
constexpr unsigned CTL_LIST_ENTRIES = 1;
enum : unsigned {
    UI_CTL_DROP_MENU_MSG_ADD = FRAME_MSG_EX,
    UI_CTL_DROP_MENU_MSG_ADD_DISABLED = FRAME_MSG_EX + 1,
    UI_CTL_DROP_MENU_MSG_ADD_SEPARATOR = FRAME_MSG_EX + 2,
    UI_CTL_DROP_MENU_MSG_GET_BUTTON = FRAME_MSG_EX + 3,
    UI_CTL_DROP_MENU_MSG_CLEAR = FRAME_MSG_EX + 4,
    UI_CTL_DROP_MENU_MSG_SET_VALUE = FRAME_MSG_EX + 5,
};
enum : unsigned {
    UI_CTL_DROP_MENU_NOTIFY_OPENED = FRAME_NOTIFY_EX,
    UI_CTL_DROP_MENU_NOTIFY_CHOSEN = FRAME_NOTIFY_EX + 1,
};
unsigned UiCtlDropMenuProc(const FrameMsgHdr* hdr, void* data, void* result);

// The menu's toggle button, a base for buttons that draw its content elements: 1 and 2 the open and closed
// background, 3 the highlight, 4 and 5 the open and closed face (param: the value). Style 0x1000: no background
// and no mouse input. Create parameter: a pointer whose first word is the value. Messages: 84 highlight, 85
// value, 86 open. Notifications: 8 a press opened it, 7 a press closed it (data: the mouse message).
enum : unsigned {
    UI_CTL_DROP_MENU_BTN_MSG_HIGHLIGHT = FRAME_MSG_EX,
    UI_CTL_DROP_MENU_BTN_MSG_VALUE = FRAME_MSG_EX + 1,
    UI_CTL_DROP_MENU_BTN_MSG_OPEN = FRAME_MSG_EX + 2,
};
enum : unsigned {
    UI_CTL_DROP_MENU_BTN_NOTIFY_CLOSED = FRAME_NOTIFY_EX,
    UI_CTL_DROP_MENU_BTN_NOTIFY_OPENED = FRAME_NOTIFY_EX + 1,
};
unsigned UiCtlDropMenuBtnProc(const FrameMsgHdr* hdr, void* data, void* result);
// An entry of the open list: create parameter a pointer to its UiCtlDropMenuEntry. Notification 7 when clicked.
unsigned UiCtlDropMenuEntryProc(const FrameMsgHdr* hdr, void* data, void* result);

// The art of a button class over UiCtlDropMenuBtnProc that draws icons: two backgrounds (open, closed) of 24 x 24
// cut from 64 x 32 art, the icons in pairs (normal, highlighted) of 24 x 24 cut from 128 x 64 art, and the 32 x 32
// highlight. A class makes its lists once, on FRAME_MSG_CLASS_INIT, and releases them on FRAME_MSG_CLASS_TERM.
struct UiCtlDropMenuArt {
    HFrameImageList backgrounds, icons, highlight;
};
void UiCtlDropMenuArtCreate(UiCtlDropMenuArt* art, uint32_t backgroundFile, uint32_t iconFile, GrFormat iconFormat,
                            unsigned iconCount);
void UiCtlDropMenuArtRelease(UiCtlDropMenuArt* art);
// Draws a content element of the button (1-5, the elements above); elements 4 and 5 show the icon pair, none for a
// negative pair.
void UiCtlDropMenuArtDraw(const UiCtlDropMenuArt& art, FrameId frameId, const FrameMsgBuildContent& content, int pair);
