/*
 * Shows no window: the text and caption are copied into static buffers, logged and printed, and an
 * answer is returned at once. With VANDREL_TEST_HOOKS the getter hands out pointers to those same
 * buffers, so what a test holds changes when the next box is shown.
 */
#include <cstdio>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Platform/MessageBox/MsgBox.h"

namespace {

constexpr unsigned MSGBOX_TEXT_CHARS = 2048;

#ifdef VANDREL_TEST_HOOKS
int s_answer;
unsigned s_shown;
uint32_t s_lastOwner;
#endif
char16_t s_lastText[MSGBOX_TEXT_CHARS];
char16_t s_lastCaption[MAX_PATH];

} // namespace

int MsgBoxShow(uint32_t owner, const char16_t* text, const char16_t* caption, unsigned style) {
#ifdef VANDREL_TEST_HOOKS
    ++s_shown;
    s_lastOwner = owner;
#else
    (void)owner;
#endif
    StrCopy(s_lastText, text, MSGBOX_TEXT_CHARS);
    StrCopy(s_lastCaption, caption ? caption : u"", MAX_PATH);
    LogMsg(LOG_TYPE_DEBUG, u"Message box \"%s\": %s", s_lastCaption, s_lastText);
    // A UTF-16 unit needs at most 3 UTF-8 bytes, so 2048 * 3 holds whatever fits s_lastText.
    char utf8[MSGBOX_TEXT_CHARS * 3];
    StrToUtf8(utf8, sizeof utf8, s_lastText);
    fprintf(stderr, "%s\n", utf8);
#ifdef VANDREL_TEST_HOOKS
    if (s_answer) return s_answer;
#endif
    // The low four bits are the button set: 0x14, yes/no with the error icon, masks to 4 and
    // answers 6.
    return (style & 0xF) == MSGBOX_YESNO ? MSGBOX_ID_YES : MSGBOX_ID_OK;
}

#ifdef VANDREL_TEST_HOOKS
void MsgBoxSetAnswerForTest(int answer) {
    s_answer = answer;
}

unsigned MsgBoxGetLastForTest(const char16_t** text, const char16_t** caption, uint32_t* owner) {
    if (text) *text = s_lastText;
    if (caption) *caption = s_lastCaption;
    if (owner) *owner = s_lastOwner;
    return s_shown;
}
#endif
