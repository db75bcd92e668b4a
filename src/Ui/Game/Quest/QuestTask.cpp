// The steps text and the rows that show one step or objective each.
#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/TokenTable.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Quest/Quest.h"

namespace {

enum : int {
    KEYWORD_STEP = 0,
    KEYWORD_STEP_DONE = 1,
};
constexpr uint32_t COLOR_TEXT = 0xFFF0F0F0, COLOR_DONE = 0xFFA0A0A0;
constexpr unsigned MARKUP_DONE = 128;
constexpr unsigned CHILD_STYLE = FRAME_STYLE_PARENT_LAYOUT;
constexpr unsigned BULLET_MSG_DONE = FRAME_MSG_EX + 4;
// Shortest time between two unforced detail requests, measured separately for each
// QuestDetailRequest.
constexpr unsigned REQUEST_INTERVAL_MS = 1000;

const TokenTableItem kKeywords[] = {{u"{s}", KEYWORD_STEP}, {u"{sc}", KEYWORD_STEP_DONE}};
struct Keywords : CTokenTable {
    Keywords() { TokenTableInit(this, 2, kKeywords); }
};
// The table is built on the first call and shared by every later one, so the parser does not set
// it up again for each step.
const CTokenTable* KeywordTable() {
    static const Keywords s_keywords;
    return &s_keywords;
}

// Both states send explicit values, so a row can go back from done to open. The bullet is looked
// up each time because rows with QUEST_TASK_STYLE_NO_BULLET have none.
void SetDone(FrameId row, uint32_t done) {
    FrameId text = FrameGetChild(row, QUEST_TASK_CHILD_TEXT);
    uint32_t color = done ? COLOR_DONE : COLOR_TEXT;
    FrameSendMsg(text, CTL_TEXTML_MSG_SET_COLOR, &color, nullptr);
    FrameSendMsg(text, CTL_TEXTML_MSG_SET_FLAGS, (void*)(uintptr_t)(done ? MARKUP_DONE : 0), nullptr);
    if (FrameId bullet = FrameGetChild(row, QUEST_TASK_CHILD_BULLET))
        FrameSendMsg(bullet, BULLET_MSG_DONE, (void*)(uintptr_t)(done ? 1 : 0), nullptr);
}

void SetText(FrameId row, const CodedString* text) {
    ASSERT_TEXT(text && text[0], "codedText && codedText[0]");
    CtlTextMlSetCodedText(FrameGetChild(row, QUEST_TASK_CHILD_TEXT), text);
}

// The bullet at the top left, the text beside it; measured, the row is as high as the taller.
void Arrange(FrameId row, float width, float height, Vec2* size) {
    // One function serves both messages: with a size pointer it measures and moves nothing,
    // without one it places the children.
    MathRect margins = {0, 0, width, height};
    FrameId bullet = FrameGetChild(row, QUEST_TASK_CHILD_BULLET), text = FrameGetChild(row, QUEST_TASK_CHILD_TEXT);
    if (size) {
        float bulletWidth = 0, bulletHeight = 0;
        if (bullet) {
            Vec2 preferred = FrameGetPreferredSize(bullet);
            bulletWidth = preferred.x;
            bulletHeight = preferred.y;
        }
        // The text wraps in the width the bullet leaves, held at zero when the row is narrower
        // than the bullet. With width 200 and a bullet 16 wide, the text is measured at 184.
        float textHeight = FrameGetPreferredSizeWithin(text, {std::max(0.0f, width - bulletWidth), 0}).y;
        *size = {width, std::max(bulletHeight, textHeight)};
        return;
    }
    // Both calls share one margins rectangle and nothing here offsets the text by the bullet's
    // width, so the stacked bullet has to be placed before the text that fills the row.
    if (bullet) FrameSetMargins(bullet, LEFT | TOP | STACK_H, &margins, nullptr);
    FrameSetMargins(text, LEFT | CENTER | FILL_H, &margins, nullptr);
}

} // namespace

// Takes one step from the cursor and moves the cursor to where the next begins. "{s}Go{sc}Talk"
// gives "Go" as open, then "Talk" as done, then false at the end of the string. On false, step and
// done are left unwritten.
bool QuestStepsParseNext(const char16_t** cursor, TArray<char16_t>* step, bool* done) {
    const char16_t* start = *cursor;
    int keyword;
    const char16_t* text = start;
    TokenTableMatch(KeywordTable(), &text, &keyword);
    if (!*text) {
        *cursor = text;
        return false;
    }
    *done = keyword == KEYWORD_STEP_DONE;
    // The next step opens at the next brace; text without a keyword keeps its own first character.
    const char16_t* end = text == start ? text + 1 : text;
    while (*end && *end != u'{')
        ++end;
    // One element more than the characters, for the terminating zero: "Go" needs a count of 3.
    step->SetCount((unsigned)(end - text) + 1);
    for (unsigned i = 0; text + i < end; ++i)
        (*step)[i] = text[i];
    (*step)[(unsigned)(end - text)] = 0;
    *cursor = end;
    return true;
}

// An unforced call within the interval of the last one does nothing: after a request at 5000 ms,
// one at 5600 is dropped and one at 6000 goes through. The unsigned subtraction stays right when
// the millisecond clock wraps. The time is recorded even if the quest is unknown.
void QuestRequestDetails(QuestDetailRequest* request, uint32_t questId, bool force) {
    unsigned now = TimeGetMs();
    if (!force && request->asked && now - request->askedMs < REQUEST_INTERVAL_MS) return;
    request->asked = true;
    request->askedMs = now;
    if (CharCliGetQuest(questId)) CharCliQuestRequestInfo(questId);
}

unsigned QuestTaskProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        // The data points to the creation parameter, which is itself a pointer, hence the double
        // indirection.
        const QuestTaskCreate* create = *(const QuestTaskCreate* const*)data;
        ASSERT_TEXT(create, "msg.createParam");
        FrameId text = FrameCreate(hdr.frameId, CHILD_STYLE, QUEST_TASK_CHILD_TEXT, CtlTextMlProc, 0, nullptr);
        FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
        if (!(hdr.style & QUEST_TASK_STYLE_NO_BULLET))
            FrameCreate(hdr.frameId, CHILD_STYLE, QUEST_TASK_CHILD_BULLET, UiCtlBulletProc, 0, nullptr);
        // Runs after the children exist, since SetDone and SetText find them by their child codes.
        SetDone(hdr.frameId, create->done);
        SetText(hdr.frameId, create->text);
        FrameGamepadSetFlags(hdr.frameId, 0, 48);
        break;
    }
    case FRAME_MSG_GET_PADDING: {
        float* padding = (float*)result;
        padding[1] = padding[3] = 1;
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        Arrange(hdr.frameId, layout.width, layout.height, nullptr);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size;
        Arrange(hdr.frameId, measure.width, measure.height, &size);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    // The done value travels in the data pointer itself, not behind it. New text must be a
    // non-empty coded string, or SetText asserts.
    case QUEST_TASK_MSG_SET_DONE: SetDone(hdr.frameId, (uint32_t)(uintptr_t)data); return 0;
    case QUEST_TASK_MSG_SET_TEXT: SetText(hdr.frameId, (const CodedString*)data); return 0;
    }
    return FrameDefProc(header, data, result);
}
