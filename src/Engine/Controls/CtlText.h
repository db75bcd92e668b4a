// The text control: one text, coded (decoded asynchronously, again when the language changes) or plain, drawn in
// the frame's text style; with CTLTEXT_STYLE_MODEL its text models stay with the control and can be tinted without
// a rebuild. UI thread only.
#pragma once
#include "Base/Rtl/Array.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

// Style bits: the text layout flags they give, and the model variant.
enum : unsigned {
    CTLTEXT_STYLE_CENTER_H = 0x4000,
    CTLTEXT_STYLE_RIGHT = 0x8000,
    CTLTEXT_STYLE_LAST_LINE_AT_Y0 = 0x10000,
    CTLTEXT_STYLE_CENTER_V = 0x20000,
    CTLTEXT_STYLE_SINGLE_LINE = 0x80000, // also an empty text measures one line high
    CTLTEXT_STYLE_MODEL = 0x100000,
};

// Notification: a decoded text arrived (data: the decode code).
constexpr unsigned CTL_TEXT_NOTIFY_DECODED = FRAME_NOTIFY_EX;

// Messages: 84 the coded (or plain) text into a TArray<char16_t> result; 85 the colour (u32 result); 86 the shown
// text; 87 a pointer to the model tint (model variant only); 88 a pointer to the colour (0: the style's);
// CtlSendValue89 the font flags; 90 a coded text; 91 a plain text.
enum : unsigned {
    CTL_TEXT_MSG_GET_CODED = FRAME_MSG_EX,
    CTL_TEXT_MSG_GET_COLOR = FRAME_MSG_EX + 1,
    CTL_TEXT_MSG_GET_DECODED = FRAME_MSG_EX + 2,
    CTL_TEXT_MSG_SET_TINT = FRAME_MSG_EX + 3,
    CTL_TEXT_MSG_SET_COLOR = FRAME_MSG_EX + 4,
    CTL_TEXT_MSG_SET_FONT_FLAGS = FRAME_MSG_EX + 5,
    CTL_TEXT_MSG_SET_CODED = FRAME_MSG_EX + 6,
    CTL_TEXT_MSG_SET_TEXT = FRAME_MSG_EX + 7,
};

// Create parameter: a coded text or null.
unsigned CtlTextProc(const FrameMsgHdr* hdr, void* data, void* result);

void CtlTextGetCodedText(FrameId frameId, TArray<char16_t>* codedText);
// Empty (a terminator) until the decode arrived.
void CtlTextGetDecodedText(FrameId frameId, TArray<char16_t>* decodedText);
void CtlTextSetCodedText(FrameId frameId, const CodedString* codedText);
void CtlTextSetText(FrameId frameId, const char16_t* text);
