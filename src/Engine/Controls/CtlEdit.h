// The engine's edit box: one UTF-16 text with a cursor and a selection; every typed, pasted or composed
// character is filtered by the style bits, the length is limited, passwords are masked (with a Caps Lock notice),
// a hint shows while empty, and cut, copy and paste go through the clipboard. A single-line box scrolls sideways
// in 80-unit steps; a MULTILINE box wraps its text and scrolls by lines under a scroll bar (child 0). It takes
// input-method text (clauses highlighted, candidate and reading windows as children 1 and 2) and can ask for the
// on-screen keyboard. Its parts are content elements a skin may answer; the default is flat colours. Also the
// wheel accumulator the scrolling controls share. UI thread only.
#pragma once
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

enum : unsigned {
    CTL_EDIT_STYLE_ALPHA = 0x2000,     // letters allowed
    CTL_EDIT_STYLE_LOWERCASE = 0x4000, // with UPPERCASE: a capital after the start or white space
    CTL_EDIT_STYLE_UPPERCASE = 0x8000,
    CTL_EDIT_STYLE_NO_PASTE = 0x10000,
    CTL_EDIT_STYLE_ENABLE_IME = 0x20000,
    CTL_EDIT_STYLE_NO_SCROLLBAR = 0x40000,
    CTL_EDIT_STYLE_MULTILINE = 0x80000,
    CTL_EDIT_STYLE_MULTIWORD = 0x100000, // words separated by single spaces
    CTL_EDIT_STYLE_NO_NEWLINE = 0x200000,
    CTL_EDIT_STYLE_NO_WHITESPACE = 0x400000,
    CTL_EDIT_STYLE_NUMERIC = 0x800000,         // digits allowed
    CTL_EDIT_STYLE_PASSWORD = 0x1000000,       // shown as "*"; no copy or cut
    CTL_EDIT_STYLE_KEEP_SELECTION = 0x2000000, // focus changes leave cursor and selection alone
    CTL_EDIT_STYLE_AUTOCOMPLETE_ALL = 0x4000000,
};

// Notifications to the parent.
enum : unsigned {
    CTL_EDIT_NOTIFY_CHANGED = FRAME_NOTIFY_EX,
    CTL_EDIT_NOTIFY_FOCUS = FRAME_NOTIFY_EX + 1,
    CTL_EDIT_NOTIFY_BLUR = FRAME_NOTIFY_EX + 2,
    CTL_EDIT_NOTIFY_ENTER = FRAME_NOTIFY_EX + 3,
    CTL_EDIT_NOTIFY_ESCAPE = FRAME_NOTIFY_EX + 4,
    CTL_EDIT_NOTIFY_TAB = FRAME_NOTIFY_EX + 5,
};

// Messages: 84 the read-only flag; 85 the text into a buffer (data: its size in characters); 86 the length; 87 a
// CtlEditHighlights; 88 the maximum count with the terminator; CtlSendValue89 read-only; CtlSendValue90 a coded
// hint or null; 91 a CtlEditSelection; 92 the text; 93 the text hook (a FrameTextMsg); 94 the Caps Lock notice
// query (a CtlEditCapsNotice result, none by default); 95 the child procedure query (a CtlEditChildProcs result).
// Elements: 0 background, 1 caret (layer 7), 2 + v the run of highlight value v (layer 4), 5 + k a composition
// clause of attribute kind k (layer 4), 12 the input-method status marker (layer 9), 13 selection (layer 8).
enum : unsigned {
    CTL_EDIT_MSG_IS_READ_ONLY = FRAME_MSG_EX,
    CTL_EDIT_MSG_GET_TEXT = FRAME_MSG_EX + 1,
    CTL_EDIT_MSG_GET_LENGTH = FRAME_MSG_EX + 2,
    CTL_EDIT_MSG_SET_HIGHLIGHTS = FRAME_MSG_EX + 3,
    CTL_EDIT_MSG_SET_MAX_LENGTH = FRAME_MSG_EX + 4,
    CTL_EDIT_MSG_SET_READ_ONLY = FRAME_MSG_EX + 5,
    CTL_EDIT_MSG_SET_HINT = FRAME_MSG_EX + 6,
    CTL_EDIT_MSG_SET_SELECTION = FRAME_MSG_EX + 7,
    CTL_EDIT_MSG_SET_TEXT = FRAME_MSG_EX + 8,
    CTL_EDIT_MSG_TEXT = FRAME_MSG_EX + 9,
    CTL_EDIT_MSG_CAPS_NOTICE = FRAME_MSG_EX + 10,
    CTL_EDIT_MSG_CHILD_PROCS = FRAME_MSG_EX + 11,
};
enum : unsigned {
    CTL_EDIT_BACKGROUND = 0,
    CTL_EDIT_CARET = 1,
    CTL_EDIT_HIGHLIGHT_FIRST = 3, // value 1
    CTL_EDIT_CLAUSE_FIRST = 5,    // kind 0
    CTL_EDIT_IME_MARKER = 12,
    CTL_EDIT_SELECTION = 13,
};
// Children.
enum : unsigned {
    CTL_EDIT_CHILD_SCROLL = 0,
    CTL_EDIT_CHILD_CANDIDATES = 1,
    CTL_EDIT_CHILD_READING = 2,
    CTL_EDIT_CHILD_CAPS_NOTICE = 3,
};

struct CtlEditSelection {
    unsigned cursorIndex, selectionTermIndex;
};
struct CtlEditHighlights {
    unsigned count; // 0 clears them
    const uint32_t* values;
};
struct CtlEditCapsNotice {
    const CodedString* text; // null: no notice
    FrameProc skin;          // pushed on the notice's text control, or null
};
// The input-method windows get message 84 with the input method's data; a null procedure makes no window.
struct CtlEditChildProcs {
    FrameProc candidates, reading, scroll;
};

unsigned CtlEditProc(const FrameMsgHdr* hdr, void* data, void* result);

bool CtlEditIsReadOnly(FrameId frameId);
unsigned CtlEditGetText(FrameId frameId, unsigned bufferChars, char16_t* buffer);
unsigned CtlEditGetTextLength(FrameId frameId);
// Per-character highlight values; an equal array changes nothing.
void CtlEditSetHighlights(FrameId frameId, unsigned count, const uint32_t* values);
void CtlEditSetMaxLength(FrameId frameId, unsigned count);
void CtlEditSetSelection(FrameId frameId, unsigned cursor, unsigned selectionEnd);
void CtlEditSetText(FrameId frameId, const char16_t* text);
// Lets focused edit boxes ask for the on-screen keyboard (the preference).
void CtlEditSetOskEnabled(bool enabled);

// Whole steps of wheel movement: amounts add up until they reach the step; the steps taken are returned (signed,
// a multiple of the step) and the remainder kept. With resetOnReverse a change of direction starts afresh.
struct CtlWheelAccum {
    float amount;
    float step;
    unsigned flags;
};
void CtlWheelAccumInit(CtlWheelAccum* accum, float step, bool resetOnReverse);
float CtlWheelAccumAdd(CtlWheelAccum* accum, float amount);
