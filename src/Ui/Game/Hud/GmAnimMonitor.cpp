// The animation monitor window and its rows.
#include "Ui/Game/Hud/GmAnimMonitor.h"

#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

constexpr unsigned HEADER_STYLE = 0x80300, SEPARATOR_STYLE = 0x300, VIEW_STYLE = 0x20300, ROW_STYLE = 0x300,
                   CELL_STYLE = 0x300;
constexpr uint32_t HEADER_COLOR = 0xFF80FFFF, CELL_COLOR = 0xFFFFFFFF;
constexpr uintptr_t TEXT_FLAGS = 8;
constexpr TextStringId TEXT_LITERAL = 8, TEXT_NUMBER = 4;
constexpr unsigned DLG_FLAGS = UI_CTL_DLG_CLOSE | UI_CTL_DLG_RESIZE_A | UI_CTL_DLG_RESIZE_B;
// Where each column starts and how wide it is, in parts of the row's width; the last ends at the row's edge.
constexpr float COLUMN_X[4] = {0, 0.1f, 0.45f, 0.625f};
// The first three columns stop 0.015 short of the next one's start, for example 0.1 + 0.335 =
// 0.435 against 0.45. In a row 400 wide the name starts at 40 and is 134 wide.
constexpr float COLUMN_W[4] = {0.085f, 0.335f, 0.16f, 1 - 0.625f};
constexpr const char16_t* HEADERS[4] = {u"Agent", u"Name", u"Sequence", u"Animation"};

// For CtlText frames only; the name cell is a CtlTextMl with messages of its own, so the row's
// OnFrameCreate sets its color and flags separately.
void Paint(FrameId text, uint32_t color) {
    FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
    FrameSendMsg(text, CTL_TEXT_MSG_SET_FONT_FLAGS, (void*)TEXT_FLAGS, nullptr);
}

// One agent's row in the list. Report creates it with the agent's first message and sends later
// ones to Set through GmAnimMonitorEntryProc.
class CGmAnimMonitorEntry : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // Two steps: data points to the create parameter, and that parameter is the address of the
        // message Report is handling. A row can't be created without one.
        const UiMsgAgentAnimMonitor* msg = (const UiMsgAgentAnimMonitor*)*(const uintptr_t*)data;
        ASSERT_TEXT(msg, "msg.createParam");
        for (unsigned code = 0; code < 4; ++code) {
            FrameId cell = FrameCreate(m_frameId, CELL_STYLE, code,
                                       code == GM_ANIM_MONITOR_ROW_NAME ? CtlTextMlProc : CtlTextProc, 0, nullptr);
            if (code != GM_ANIM_MONITOR_ROW_NAME) Paint(cell, CELL_COLOR);
        }
        FrameId name = Child(GM_ANIM_MONITOR_ROW_NAME);
        uint32_t color = CELL_COLOR;
        FrameSendMsg(name, CTL_TEXTML_MSG_SET_COLOR, &color, nullptr);
        FrameSendMsg(name, CTL_TEXTML_MSG_SET_FLAGS, (void*)TEXT_FLAGS, nullptr);
        Set(*msg);
        FrameSetMouseFlags(m_frameId, 0, ~0u);
    }

    // Replaces all four texts, both on creation and on each update. The agent is a plain number
    // and has to be encoded, while the other three are handed on as they come.
    void Set(const UiMsgAgentAnimMonitor& msg) {
        CtlTextSetCodedText(Child(GM_ANIM_MONITOR_ROW_AGENT), TextEncode(TEXT_NUMBER, 1u, msg.agent, 0u));
        CtlTextMlSetCodedText(Child(GM_ANIM_MONITOR_ROW_NAME), msg.name);
        CtlTextSetCodedText(Child(GM_ANIM_MONITOR_ROW_SEQUENCE), msg.sequence);
        CtlTextSetCodedText(Child(GM_ANIM_MONITOR_ROW_ANIMATION), msg.animation);
    }

    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        for (unsigned code = 0; code < 4; ++code)
            FrameSetRect(Child(code), {COLUMN_X[code] * layout.width, 0},
                         {COLUMN_W[code] * layout.width, layout.height});
    }

    // A row never becomes lower than the tallest it has been.
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        float height = 0;
        // Each cell is measured within its own column's width, the same share OnFrameLayout gives
        // it, so the height found fits the final width.
        for (unsigned code = 0; code < 4; ++code)
            height = std::max(height, FrameGetPreferredSizeWithin(Child(code), {COLUMN_W[code] * measure.width, 0}).y);
        // Heights of 14, 28 and 14 in turn measure as 14, 28 and 28.
        m_tallest = std::max(m_tallest, height);
        measure.size[0] = measure.width;
        measure.size[1] = m_tallest;
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }

    // Lives as long as the row, so widening the window doesn't bring it down.
    float m_tallest = 0;
};

// The window has four headers over a scrolled list with one row per agent, found by agent id. It
// is shown when a row is added and hidden when the list runs empty.
class CGmAnimMonitor : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameSetTitle(m_frameId, TextEncode(TEXT_LITERAL, 7u, u"Animation Monitor", 0u));
        for (unsigned code = 0; code < 4; ++code) {
            FrameId header = FrameCreate(m_frameId, HEADER_STYLE, code, CtlTextProc, 0, nullptr);
            CtlTextSetCodedText(header, TextEncode(TEXT_LITERAL, 7u, HEADERS[code], 0u));
            Paint(header, HEADER_COLOR);
        }
        FrameCreate(m_frameId, SEPARATOR_STYLE, GM_ANIM_MONITOR_CHILD_SEPARATOR, UiCtlSeparatorProc, 0, nullptr);
        FrameId view = FrameCreate(m_frameId, VIEW_STYLE, GM_ANIM_MONITOR_CHILD_VIEW, UiCtlViewProc, 0, nullptr);
        // The rows go into this list, not into the view itself; List() fetches it back, so it
        // works only once this has run.
        CtlViewSetContent(view, 0, CtlFrameListProc, 0);
        FrameAddClass(m_frameId, UiCtlDlgProc, DLG_FLAGS);
        FrameSetMouseFlags(view, 0, ~0u);
        FrameRegisterMsg(m_frameId, UI_MSG_AGENT_ANIM_MONITOR);
        FrameRegisterMsg(m_frameId, UI_MSG_AGENT_ANIM_MONITOR_END);
        // Stays hidden until Report adds the first row.
        FrameShow(m_frameId, 0);
    }

    // Adds a row for an agent that has none, then sends the message to the row in either case, so
    // a new row gets its texts twice.
    void Report(const UiMsgAgentAnimMonitor& msg) {
        FrameId row = CtlFrameListGetItemFrameId(List(), msg.agent);
        if (!row) {
            row = CtlFrameListAddItem(List(), ROW_STYLE, msg.agent, GmAnimMonitorEntryProc, (uintptr_t)&msg);
            // Only a new row opens the window: once closed by the user, it isn't reopened by a
            // report on an agent already listed.
            FrameShow(m_frameId, 1);
        }
        FrameSendMsg(row, UI_MSG_AGENT_ANIM_MONITOR, (void*)&msg, nullptr);
    }

    void End(uint32_t agent) {
        // An agent without a row leaves the window's visibility as it is.
        if (!CtlFrameListGetItemFrameId(List(), agent)) return;
        CtlSendValue86(List(), agent);
        // The list is tested after the call above, so that ending the last listed agent hides the
        // window.
        FrameShow(m_frameId, !CtlFrameListIsEmpty(List()));
    }

    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        float line = FrameGetTextHeight(FrameGetChild(m_frameId, 0));
        for (unsigned code = 0; code < 4; ++code)
            FrameSetRect(FrameGetChild(m_frameId, code), {COLUMN_X[code] * layout.width, layout.height - line}, {0, 0});
        MathRect rect = {0, 0, layout.width, layout.height};
        FrameMarginsInset(line, TOP, &rect);
        // The separator comes before the view because both are placed from the same rect, which is
        // passed by address.
        FrameSetMargins(FrameGetChild(m_frameId, GM_ANIM_MONITOR_CHILD_SEPARATOR), TOP | FILL_H | STACK_V, &rect,
                        nullptr);
        FrameSetMargins(FrameGetChild(m_frameId, GM_ANIM_MONITOR_CHILD_VIEW), FILL_H | FILL_V, &rect, nullptr);
    }

private:
    FrameId List() const { return CtlViewGetContent(FrameGetChild(m_frameId, GM_ANIM_MONITOR_CHILD_VIEW)); }
};

// The cast is unchecked: T must be the class that the calling procedure gives to
// UiCtlInstanceProc.
template <class T> T* Instance(const FrameMsgHdr* hdr) {
    return static_cast<T*>(UiCtlInstanceGet(*hdr));
}

} // namespace

unsigned GmAnimMonitorProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_QUERY_CLOSE:
        // Closing just hides the window. The rows stay and go on being updated, and the request
        // doesn't reach UiCtlInstanceProc.
        FrameShow(hdr->frameId, 0);
        *(uint32_t*)result = 1;
        return 0;
    case UI_MSG_AGENT_ANIM_MONITOR:
        Instance<CGmAnimMonitor>(hdr)->Report(*(const UiMsgAgentAnimMonitor*)data);
        return 0;
    // Here data points to the agent id alone, not to a full message.
    case UI_MSG_AGENT_ANIM_MONITOR_END: Instance<CGmAnimMonitor>(hdr)->End(*(const uint32_t*)data); return 0;
    }
    return UiCtlInstanceProc<CGmAnimMonitor>(hdr, data, result);
}

unsigned GmAnimMonitorEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Rows don't register for this message; they get it from Report, which picks the row by agent,
    // so one report changes one row.
    if (hdr->msgId == UI_MSG_AGENT_ANIM_MONITOR) {
        Instance<CGmAnimMonitorEntry>(hdr)->Set(*(const UiMsgAgentAnimMonitor*)data);
        return 0;
    }
    return UiCtlInstanceProc<CGmAnimMonitorEntry>(hdr, data, result);
}
