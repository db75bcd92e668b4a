// The score chart window: the score history graph of the chosen score column with a scroll bar along its time axis.
// While the bar is at the end the view follows each new time slice.
#include "Base/Rtl/Error.h"
#include "Engine/Controls/CtlScroll.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Score/Score.h"

namespace {

constexpr unsigned CHAR_SCORES_TEAM = 3;
constexpr unsigned STEP = 32, PAGE = 128;
constexpr float MARGIN = 8, BAR_HEIGHT = 16;
constexpr unsigned SCROLL_STYLE = CTL_SCROLL_STYLE_HORZ;

// The drop list's items: text and score column.
constexpr struct {
    TextStringId text;
    unsigned column;
} COLUMNS[] = {{53736, 2}, {53227, 0}, {53228, 1}};

// The column last chosen, kept while the window is closed.
unsigned s_lastScoreType = 2;

FrameId Graph(FrameId frameId) {
    return FrameGetChild(frameId, SCORE_CHART_CHILD_GRAPH);
}

unsigned Position(FrameId bar) {
    uint32_t position = 0;
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_POSITION, nullptr, &position);
    return position;
}

void SetPosition(FrameId bar, unsigned position) {
    FrameSendMsg(bar, CTL_SCROLL_MSG_SET_POSITION, (void*)(uintptr_t)position, nullptr);
}

void SetRange(FrameId bar, uint32_t max) {
    CtlScrollRange range = {0, max};
    FrameSendMsg(bar, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
}

void Create(const FrameMsgHdr& hdr) {
    FrameId frameId = hdr.frameId;
    FrameId list = FrameCreate(frameId, 0, SCORE_CHART_CHILD_DROPLIST, UiCtlDropListProc, 0, u"ScoreDroplist");
    for (const auto& item : COLUMNS)
        CtlDropListAddItem(list, TextEncodeId(item.text), item.column);
    FrameCreate(frameId, 0, SCORE_CHART_CHILD_GRAPH, ScoreHistoryProc, s_lastScoreType, u"History");
    FrameId bar = FrameCreate(frameId, SCROLL_STYLE, SCORE_CHART_CHILD_SCROLL, UiCtlScrollProc, 0, u"Scrollbar");
    // A page of one step past the end: the bar's positions run to the graph's own range, so a bar at its end
    // follows each new slice.
    FrameSendMsg(bar, CTL_SCROLL_MSG_SET_PAGE, (void*)(uintptr_t)(STEP + 1), nullptr);
    SetRange(bar, 0);
    SetPosition(bar, 0);
    unsigned selected = 0;
    for (unsigned i = 0; i < arrsize(COLUMNS); ++i)
        if (COLUMNS[i].column == s_lastScoreType) selected = i;
    FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, (void*)(uintptr_t)selected, nullptr);
    FrameSetForm(frameId, u"ScoreChart");
}

// The graph's scroll range r: the bar's range becomes {0, r + 32}; a bar at the end follows the newest slices.
void OnRange(FrameId frameId, unsigned r) {
    FrameId bar = FrameGetChild(frameId, SCORE_CHART_CHILD_SCROLL);
    CtlScrollRange old;
    CtlScrollGetRange(&old, bar);
    uint32_t max = r + STEP;
    if (max == old.max) return;
    SetRange(bar, max);
    int64_t position = Position(bar);
    if (position >= (int64_t)old.max - STEP && max > position + STEP) {
        SetPosition(bar, r + 2 * STEP);
        FrameSendMsg(Graph(frameId), SCORE_HISTORY_MSG_SCROLL, (void*)(uintptr_t)(r + 2 * STEP), nullptr);
    }
}

void OnScroll(FrameId frameId, FrameId bar, unsigned notifyId, void* data) {
    unsigned position = Position(bar);
    switch (notifyId) {
    case CTL_SCROLL_NOTIFY_STEP_FORWARD: position += STEP; break;
    case CTL_SCROLL_NOTIFY_STEP_BACK: position = position > STEP ? position - STEP : 0; break;
    case CTL_SCROLL_NOTIFY_PAGE_FORWARD: position += PAGE; break;
    case CTL_SCROLL_NOTIFY_PAGE_BACK: position = position > PAGE ? position - PAGE : 0; break;
    case CTL_SCROLL_NOTIFY_POSITION: position = (unsigned)(uintptr_t)data; break;
    }
    SetPosition(bar, position);
    FrameSendMsg(Graph(frameId), SCORE_HISTORY_MSG_SCROLL, (void*)(uintptr_t)Position(bar), nullptr);
}

void OnNotify(FrameId frameId, const FrameMsgNotify& notify) {
    switch (notify.childCode) {
    case SCORE_CHART_CHILD_DROPLIST:
        if (notify.notifyId != CTL_DROPLIST_NOTIFY_SELECT) return;
        s_lastScoreType = CtlDropListGetItemData(notify.childId, (unsigned)(uintptr_t)notify.data);
        ASSERT(s_lastScoreType < CHAR_SCORES_TEAM);
        FrameSendMsg(Graph(frameId), SCORE_HISTORY_MSG_COLUMN, (void*)(uintptr_t)s_lastScoreType, nullptr);
        return;
    case SCORE_CHART_CHILD_SCROLL: OnScroll(frameId, notify.childId, notify.notifyId, notify.data); return;
    case SCORE_CHART_CHILD_GRAPH:
        if (notify.notifyId == SCORE_HISTORY_NOTIFY_RANGE) OnRange(frameId, (unsigned)(uintptr_t)notify.data);
        return;
    }
}

// Without a form: the drop list on top, the scroll bar at the bottom, the graph between.
void Layout(FrameId frameId, const FrameMsgLayout& layout) {
    MathRect margins = {MARGIN, MARGIN, layout.width - MARGIN, layout.height - MARGIN};
    FrameSetMargins(FrameGetChild(frameId, SCORE_CHART_CHILD_DROPLIST), FILL_H | TOP | STACK_V, &margins, nullptr);
    FrameMarginsParams bar = {FrameMarginsParams::INPUT_HEIGHT_EXACT, 0, BAR_HEIGHT};
    FrameSetMargins(FrameGetChild(frameId, SCORE_CHART_CHILD_SCROLL), FILL_H | BOTTOM | STACK_V, &margins, &bar);
    FrameSetMargins(Graph(frameId), FILL_H | FILL_V, &margins, nullptr);
}

} // namespace

unsigned ScoreChartProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: Create(*hdr); break;
    case FRAME_MSG_CHILD_NOTIFY: OnNotify(hdr->frameId, *(const FrameMsgNotify*)data); return 0;
    case FRAME_MSG_LAYOUT: Layout(hdr->frameId, *(const FrameMsgLayout*)data); break;
    case SCORE_CHART_MSG_ENABLE: FrameSendMsg(Graph(hdr->frameId), SCORE_HISTORY_MSG_ENABLE, data, nullptr); return 0;
    }
    return FrameDefProc(hdr, data, result);
}
