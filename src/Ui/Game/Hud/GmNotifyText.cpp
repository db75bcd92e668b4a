/*
 * Shows one coded text through the frame queue, starting invisible. Two events have to meet before
 * it appears: the child control reports the text as decoded, which yields the reading time, and
 * the queue makes the frame active. They may come in either order, so both paths check for the
 * other and the later one calls Start. From then on the queue's timed helpers handle the timer and
 * the removal, with displayTime as the one piece of state kept in the frame's parameter word.
 */
#include "Ui/Game/Hud/GmNotifyText.h"

#include <algorithm>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameMsg.h"
#include "Ui/Game/Common/GmApi.h"
#include "Ui/UiFrameQueue.h"

namespace {

constexpr unsigned CHILD_TEXT = 0;
constexpr unsigned TEXT_CONTROL_STYLE = 0x24300, TEXT_STYLE = 8, TEXT_LAYOUT_FLAGS = 8;
constexpr uint32_t TEXT_COLOR = 0xfff0f0f0;
constexpr float MIN_SHOWN_SECONDS = 4;
constexpr float MEASURE_FLOOR = -10000;

struct NotifyText {
    float displayTime; // 0 until the text is decoded
};

NotifyText* Get(const FrameMsgHdr* hdr) {
    NotifyText* text = (NotifyText*)*hdr->param;
    ASSERT_TEXT(text, "ptr");
    return text;
}

// Adds a second to the reading time and applies the minimum: 2 becomes 3 and is raised to 4, while
// 6 becomes 7. The sum is stored back, so a second call for the same text would lengthen it again.
void Start(FrameId frame, NotifyText* text) {
    text->displayTime = std::max(text->displayTime + 1, MIN_SHOWN_SECONDS);
    UiFrameQueueTimedShow(frame, text->displayTime);
}

void Create(const FrameMsgHdr* hdr, const CodedString* const* record) {
    FrameId frame = hdr->frameId;
    ASSERT_TEXT(!*hdr->param, "!*hdr.param");
    ASSERT_TEXT(record, "msg.createParam");
    const CodedString* codedText = record[0];
    ASSERT_TEXT(codedText && codedText[0], "notifyText.codedText && notifyText.codedText[0]");
    *hdr->param = new NotifyText{0};
    FrameId child = FrameCreate(frame, TEXT_CONTROL_STYLE, CHILD_TEXT, CtlTextProc, (uintptr_t)codedText, nullptr);
    FrameSetTextStyle(child, TEXT_STYLE);
    FrameSendMsg(child, CTL_TEXT_MSG_SET_FONT_FLAGS, (void*)(uintptr_t)TEXT_LAYOUT_FLAGS, nullptr);
    FrameSendMsg(child, CTL_TEXT_MSG_SET_COLOR, (void*)&TEXT_COLOR, nullptr);
    FrameSetMouseFlags(frame, 0, ~0u);
    // Invisible until the queue's timed show begins, so the undecoded text is not seen.
    FrameSetOpacity(frame, 0);
}

void Decoded(FrameId frame, NotifyText* text, FrameId child) {
    // A time already set means the text has been measured; a repeated notification must not
    // restart the show.
    if (text->displayTime != 0) return;
    TArray<char16_t> decoded;
    CtlTextGetDecodedText(child, &decoded);
    text->displayTime = GmApiTextReadTime(decoded.Ptr());
    if (UiFrameQueueIsActive(frame)) Start(frame, text);
}

} // namespace

unsigned GmNotifyTextProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: Create(hdr, *(const CodedString* const* const*)data); break;
    case FRAME_MSG_DESTROY:
        delete Get(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == CHILD_TEXT && notify.notifyId == CTL_TEXT_NOTIFY_DECODED)
            Decoded(frame, Get(hdr), notify.childId);
        break;
    }
    case UI_FRAME_QUEUE_ITEM_ACTIVATE:
        // A time of 0 means the text is still being decoded; Decoded then finds the frame active
        // and starts the show itself.
        if (NotifyText* text = Get(hdr); text->displayTime != 0) Start(frame, text);
        return 0;
    case UI_FRAME_QUEUE_ITEM_REMOVE: return UiFrameQueueTimedRemove(frame, result);
    case FRAME_MSG_TIMER: UiFrameQueueTimedEnd(frame, ((const FrameMsgTimer*)data)->code); break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        FrameSetMargins(FrameGetChild(frame, CHILD_TEXT), FILL_H | FILL_V, &margins, nullptr);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // The default handling goes first, because the text's size is then merged in with max and
        // can only enlarge the result.
        FrameDefProc(hdr, data, result);
        // The lower bound of -10000 keeps the offered height from limiting the text, while the
        // offered width still does.
        MathRect margins = {0, MEASURE_FLOOR, measure.width, measure.height};
        Vec2 occupied = {};
        FrameMarginsOccupy(FrameGetChild(frame, CHILD_TEXT), BOTTOM | LEFT, &margins, &occupied, nullptr);
        measure.size[0] = std::max(measure.size[0], occupied.x);
        measure.size[1] = std::max(measure.size[1], occupied.y);
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}
