// Two small text controls. The text button: a clickable line of text (a link), coded or plain, drawn in a normal
// or a hover colour, that reports clicks, hovering and the arrival of its text. The selectable text: the standard
// item of selectable frame lists, a line of text with an optional number in a column before it, which its list
// selects and deselects and which reports activation; and the natural order such items sort in ("item9" before
// "item10"). UI thread only.
#pragma once
#include "Base/Rtl/Array.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

enum : unsigned {
    CTL_TEXT_BTN_STYLE_CLICK_ON_PRESS = 0x2000, // the click comes when the button goes down
    CTL_TEXT_BTN_STYLE_TINTABLE = 0x4000,       // the text models stay with the button, tinted by the model colour
};
// Notifications: a click (with CLICK_ON_PRESS the result word carries the press's double-click bit); hovering
// (data 1 entered, 0 left); a decoded text arrived (data: the request code).
enum : unsigned {
    CTL_TEXT_BTN_NOTIFY_CLICK = FRAME_NOTIFY_EX,
    CTL_TEXT_BTN_NOTIFY_HOVER = FRAME_NOTIFY_EX + 1,
    CTL_TEXT_BTN_NOTIFY_TEXT = FRAME_NOTIFY_EX + 2,
};
// Messages: 84 CtlBtnClick; 85 and 86 the normal and hover colours (u32 results); 87 the decoded text into a
// CtlTextBtnBuffer; 88 its length (u32 result); 89 and 91 pointers to the normal and hover colours; 90 a pointer
// to the text style word; 92 a pointer to the model colour; 93 a coded text; 94 a CtlTextBtnPlain.
enum : unsigned {
    CTL_TEXT_BTN_MSG_GET_COLOR = FRAME_MSG_EX + 1,
    CTL_TEXT_BTN_MSG_GET_HOVER_COLOR = FRAME_MSG_EX + 2,
    CTL_TEXT_BTN_MSG_GET_TEXT = FRAME_MSG_EX + 3,
    CTL_TEXT_BTN_MSG_GET_LENGTH = FRAME_MSG_EX + 4,
    CTL_TEXT_BTN_MSG_SET_COLOR = FRAME_MSG_EX + 5,
    CTL_TEXT_BTN_MSG_SET_TEXT_STYLE = FRAME_MSG_EX + 6,
    CTL_TEXT_BTN_MSG_SET_HOVER_COLOR = FRAME_MSG_EX + 7,
    CTL_TEXT_BTN_MSG_SET_MODEL_COLOR = FRAME_MSG_EX + 8,
    CTL_TEXT_BTN_MSG_SET_CODED = FRAME_MSG_EX + 9,
    CTL_TEXT_BTN_MSG_SET_TEXT = FRAME_MSG_EX + 10,
};
struct CtlTextBtnBuffer {
    char16_t* buffer;
    unsigned capacity; // characters, the terminator included
};
struct CtlTextBtnPlain {
    const char16_t* text;
    unsigned maxLength;
};

// Create parameter: a coded text or null.
unsigned CtlTextBtnProc(const FrameMsgHdr* hdr, void* data, void* result);
// Always terminated; empty while the text is not decoded. Returns the characters copied.
unsigned CtlTextBtnGetText(FrameId frameId, char16_t* buffer, unsigned capacity);
void CtlTextBtnSetTextStyle(FrameId frameId, unsigned style);
void CtlTextBtnSetCodedText(FrameId frameId, const CodedString* codedText);
void CtlTextBtnSetText(FrameId frameId, const char16_t* text, unsigned maxLength);

enum : unsigned {
    CTL_TEXT_SELECTABLE_STYLE_CLICK_ACTIVATE = 0x2000, // activation on the release, not the press
    CTL_TEXT_SELECTABLE_STYLE_KEEP_LINE = 0x4000,      // one line; an empty text still measures a line high
    CTL_TEXT_SELECTABLE_STYLE_HOVER_SELECT = 0x8000,   // the pointer over it asks its list to select it
};
// Notifications besides the frame list's item protocol (7 unselectable, 8 select me): activation (data: the mouse
// message's data) and the arrival of a decoded text (data: the request code).
enum : unsigned {
    CTL_TEXT_SELECTABLE_NOTIFY_ACTIVATE = FRAME_NOTIFY_EX + 2,
    CTL_TEXT_SELECTABLE_NOTIFY_TEXT = FRAME_NOTIFY_EX + 3,
};
// Messages besides the item protocol (84 deselect, 85 select): 86 the CtlTextSelectablePrefix (result); 87 and 88
// selectable and selected (u32 results); 89 the decoded text into a TArray<char16_t> result; 90 a pointer to a
// CtlTextSelectablePrefix; 91 the selectable flag; 92 a coded text or null; 93 a plain text or null; 94 and 95
// the text and prefix hooks (FrameTextMsg); 96 the highlight hook (the FrameMsgBuildLayers).
enum : unsigned {
    CTL_TEXT_SELECTABLE_MSG_GET_PREFIX = FRAME_MSG_EX + 2,
    CTL_TEXT_SELECTABLE_MSG_IS_SELECTABLE = FRAME_MSG_EX + 3,
    CTL_TEXT_SELECTABLE_MSG_IS_SELECTED = FRAME_MSG_EX + 4,
    CTL_TEXT_SELECTABLE_MSG_GET_TEXT = FRAME_MSG_EX + 5,
    CTL_TEXT_SELECTABLE_MSG_SET_PREFIX = FRAME_MSG_EX + 6,
    CTL_TEXT_SELECTABLE_MSG_SET_SELECTABLE = FRAME_MSG_EX + 7,
    CTL_TEXT_SELECTABLE_MSG_SET_CODED = FRAME_MSG_EX + 8,
    CTL_TEXT_SELECTABLE_MSG_SET_TEXT = FRAME_MSG_EX + 9,
    CTL_TEXT_SELECTABLE_MSG_TEXT = FRAME_MSG_EX + 10,
    CTL_TEXT_SELECTABLE_MSG_PREFIX = FRAME_MSG_EX + 11,
    CTL_TEXT_SELECTABLE_MSG_HIGHLIGHT = FRAME_MSG_EX + 12,
};
struct CtlTextSelectablePrefix {
    int number; // -1: none
    float width;
};
// Create parameter: a pointer to a coded text (or null), or null.
unsigned CtlTextSelectableProc(const FrameMsgHdr* hdr, void* data, void* result);
bool CtlTextSelectableIsSelectable(FrameId frameId);
bool CtlTextSelectableIsSelected(FrameId frameId);
// The decoded text with its terminator; empty while it is not decoded.
void CtlTextSelectableGetText(FrameId frameId, TArray<char16_t>* text);
void CtlTextSelectableSetPrefix(FrameId frameId, int number, float width);

// 1 when the first text sorts after the second, -1 before, 0 equal. Numbers count by value (automatic base: 0x
// hexadecimal, a leading 0 octal), but the characters after a number decide before it does.
int CtlTextSelectableCompare(const char16_t* first, const char16_t* second);
// A frame list's sort handler over two selectable texts: nonzero when the first belongs after the second.
int CtlTextSelectableSortHandler(FrameId first, FrameId second);
