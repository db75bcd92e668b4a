// Message boxes: the text is logged and written to standard error, and the box takes its default answer (its
// first button) unless a test sets another. UI thread.
#pragma once
#include <cstdint>

enum : unsigned {
    MSGBOX_OK = 0,
    MSGBOX_OKCANCEL = 1,
    MSGBOX_YESNO = 4,
    MSGBOX_ICON_ERROR = 0x10,
};

enum : int {
    MSGBOX_ID_OK = 1,
    MSGBOX_ID_CANCEL = 2,
    MSGBOX_ID_YES = 6,
    MSGBOX_ID_NO = 7,
};

// owner is a window id or 0; the answer is a MSGBOX_ID_.
int MsgBoxShow(uint32_t owner, const char16_t* text, const char16_t* caption, unsigned style);

#ifdef VANDREL_TEST_HOOKS
// Tests: the answer of the following boxes (0: the default again); the boxes shown so far and the last one.
void MsgBoxSetAnswerForTest(int answer);
unsigned MsgBoxGetLastForTest(const char16_t** text, const char16_t** caption, uint32_t* owner);
#endif
