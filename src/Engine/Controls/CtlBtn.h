// The engine's button: push button, check box or radio button, with a label (coded text decoded asynchronously,
// or plain text), an optional image from a frame image list, a hot key from the label and optional Enter, Space and
// Escape keys, and a flashing label. It draws flat engine colours; a skin pushed above it (UiCtlBtnProc) answers
// its content elements, padding, label drawing and metrics with the game's art. UI thread only.
#pragma once
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

enum : unsigned {
    CTL_BTN_STYLE_ESCAPE_KEY = 0x2000,
    CTL_BTN_STYLE_ENTER_KEY_1 = 0x4000, // Enter and keypad Enter with key flag 1, Space with 0
    CTL_BTN_STYLE_ALT_ART = 0x8000,
    CTL_BTN_STYLE_CHECKBOX = 0x10000,
    CTL_BTN_STYLE_CLICK_ON_DOWN = 0x20000,
    CTL_BTN_STYLE_PUSHLIKE = 0x40000, // a check box or radio button without the check-box area
    CTL_BTN_STYLE_RADIO = 0x80000,
    CTL_BTN_STYLE_GROUP = 0x100000,     // starts a radio group among the siblings
    CTL_BTN_STYLE_MIN_WIDTH = 0x600000, // minimum width: 0x200000 three heights, 0x400000 4.5, 0x600000 six
    CTL_BTN_STYLE_ENTER_KEY = 0x800000, // Enter, keypad Enter and Space with key flag 0
};

// Notifications to the parent; checked or unchecked comes before the click.
enum : unsigned {
    CTL_BTN_NOTIFY_CLICK = FRAME_NOTIFY_EX,
    CTL_BTN_NOTIFY_CHECKED = FRAME_NOTIFY_EX + 1,
    CTL_BTN_NOTIFY_UNCHECKED = FRAME_NOTIFY_EX + 2,
};

// Messages: CtlBtnClick (84) clicks unless held down; CtlSendValue85 checks or unchecks without notifying;
// CtlBtnGetChecked (86), CtlBtnGetPushed (87); 88 the image index and 89 the image list; 90 and 92 the label;
// CtlSendValue91 a pointer to the flash interval in seconds or 0; the button sends itself 93 (a FrameTextMsg: draw
// the label) and 94 (result: CtlBtnMetrics, zero unless a skin answers).
enum : unsigned {
    CTL_BTN_MSG_SET_IMAGE_INDEX = FRAME_MSG_EX + 4,
    CTL_BTN_MSG_SET_IMAGE_LIST = FRAME_MSG_EX + 5,
    CTL_BTN_MSG_SET_CODED_TEXT = FRAME_MSG_EX + 6,
    CTL_BTN_MSG_SET_FLASH = FRAME_MSG_EX + 7,
    CTL_BTN_MSG_SET_TEXT = FRAME_MSG_EX + 8,
    CTL_BTN_MSG_DRAW_LABEL = FRAME_MSG_EX + 9,
    CTL_BTN_MSG_METRICS = FRAME_MSG_EX + 10,
};

// The skin's layout values. Fit modes: 0 natural size at the left, 1 stretched into the insets, 2 scaled up to
// cover, 3 scaled down to fit.
struct CtlBtnMetrics {
    float checkHeight, checkWidth, checkGap;
    float fitMode;
    float insets[4]; // left, bottom, right, top
};

// The check-box element a skin draws (FRAME_MSG_BUILD_CONTENT element).
constexpr unsigned CTL_BTN_ELEMENT_CHECK = 1;

unsigned CtlBtnProc(const FrameMsgHdr* hdr, void* data, void* result);

void CtlBtnSetImage(FrameId frameId, HFrameImageList imageList, unsigned imageIndex);
void CtlBtnSetCodedText(FrameId frameId, const CodedString* codedText);
void CtlBtnSetText(FrameId frameId, const char16_t* text);
