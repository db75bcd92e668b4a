// The feat board window and its pages' contents.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstStore.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Feat/Feat.h"

namespace {

// Runs the board window and the contents of its three pages. Opening stores the board number and
// asks the mission client for the shown page; a progress message for that board then makes the
// window clear the page's list and refill it entry by entry from the mission client. The entries
// travel as pointers in messages to the page's procedure, which turns each into a list row. Board
// number and request time live in the board object, while the pages keep no fields and work
// through their child frames.
constexpr unsigned DESCRIPTION_STYLE = 0x300, PAGES_STYLE = 0x300, PAGE_STYLE = 0x20000;
constexpr unsigned LABEL_STYLE = 0x24300, LIST_STYLE = 0x4300;
constexpr unsigned MARGINS_TOP = 0x130, MARGINS_LIST = 0x112;
constexpr uint32_t REQUEST_MS = 30000;
constexpr TextStringId TEXT_LITERAL = 8;
constexpr TextStringId PAGE_TITLES[FEAT_PAGES] = {31715, 31843, 58890};
constexpr TextStringId PAGE_LABELS[FEAT_PAGES] = {32232, 32233, 58891};

class CFeatBoard : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameCreate(m_frameId, DESCRIPTION_STYLE, FEAT_BOARD_CHILD_DESCRIPTION, CtlTextMlProc, 0, nullptr);
        FrameId pages = FrameCreate(m_frameId, PAGES_STYLE, FEAT_BOARD_CHILD_PAGES, UiCtlPageProc, 0, nullptr);
        for (unsigned page = 0; page < FEAT_PAGES; ++page) {
            // The descriptor is a local of this loop pass, so its address serves only while the
            // add call runs. The loop index is both the tab's page code and the content's create
            // parameter, and Progress finds the page by the same number.
            const CtlViewFrame content = {0, FeatBoardPageProc, page};
            CtlPageAddPage(pages, (uintptr_t)TextEncodeId(FeatBoardPageTitle(page)), PAGE_STYLE, (int)page,
                           UiCtlViewProc, (uintptr_t)&content);
        }
        FrameRegisterMsg(m_frameId, UI_MSG_OPEN_FEAT_BOARD);
        FrameRegisterMsg(m_frameId, UI_MSG_FEAT_PROGRESS);
        FrameRegisterMsg(m_frameId, FRAME_MSG_UPDATE);
    }
    // Picking a tab asks for its page at once instead of waiting for the timer. Before a board is
    // open, Request returns without doing anything.
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == FEAT_BOARD_CHILD_PAGES && notify.notifyId == CTL_PAGE_NOTIFY_SELECTED) Request();
    }
    // The shown page is asked for again every 30 s of the client's clock.
    void OnFrameUpdate(void*) override {
        // The time counts from the last request of either kind, so a tab change puts the next
        // timed request off by a full 30000 ms.
        if (m_board < FEAT_BOARDS && TimeGetMs() - m_requestTime >= REQUEST_MS) Request();
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        FrameSetMargins(Child(FEAT_BOARD_CHILD_DESCRIPTION), MARGINS_TOP, &margins, nullptr);
        FrameMarginsInset(FrameTextStyleGetHeight(0), TOP, &margins);
        FrameSetMargins(Child(FEAT_BOARD_CHILD_PAGES), FILL_H | FILL_V, &margins, nullptr);
    }
    // Repeats the order and the one-line gap of OnFrameLayout; a change to one needs the same
    // change in the other, or the measured size no longer fits what is placed.
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        MathRect margins = {0, 0, measure.width, measure.height};
        Vec2 size = {};
        FrameMarginsOccupy(Child(FEAT_BOARD_CHILD_DESCRIPTION), MARGINS_TOP, &margins, &size, nullptr);
        FrameMarginsInsetOccupy(FrameTextStyleGetHeight(0), TOP, &margins, &size);
        FrameMarginsOccupy(Child(FEAT_BOARD_CHILD_PAGES), MARGINS_TOP, &margins, &size, nullptr);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
    }

    void Open(AgentId agent, uint32_t board) {
        // A board past the table is a server's fault: the window keeps what it shows.
        if (board >= FEAT_BOARDS) return;
        // Stored before the call to Request below, which reads it. An agent of 0 or one no longer
        // valid leaves the old title standing while the rest of the board still changes.
        m_board = board;
        if (agent && AgentIsValid(agent))
            FrameSetTitle(m_frameId, TextEncode(TEXT_LITERAL, 7u, CharCliAgentGetName(agent), 0u));
        CtlTextMlSetCodedText(Child(FEAT_BOARD_CHILD_DESCRIPTION), TextEncodeId(ConstFeatGetData(board)->text));
        Request();
    }
    void Progress(uint32_t board, uint32_t page) {
        // An answer for a board shown earlier is dropped here, so it can't replace the rows of the
        // one now open.
        if (board != m_board || page >= FEAT_PAGES) return;
        FrameId content = CtlPageGetPageFrame(Child(FEAT_BOARD_CHILD_PAGES), (int)page);
        ASSERT_TEXT(content, "cycleListFrame");
        // The page frame is a view wrapped round the real content; the messages must go to the
        // inner frame, which runs FeatBoardPageProc.
        content = CtlViewGetContent(content);
        FrameSendMsg(content, FEAT_PAGE_MSG_CLEAR, nullptr, nullptr);
        // No count is given: the first null entry ends the list. With five entries, indexes 0 to 4
        // are sent and index 5 stops the loop. The clear above keeps a refill from doubling rows.
        for (uint32_t index = 0;; ++index) {
            const MissionCliFeatEntry* entry = MissionCliGetFeat(board, page, index);
            if (!entry) break;
            FrameSendMsg(content, FEAT_PAGE_MSG_ADD, (void*)entry, nullptr);
        }
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    void Request() {
        if (m_board >= FEAT_BOARDS) return;
        int page = CtlPageGetCurrent(Child(FEAT_BOARD_CHILD_PAGES));
        // A negative current page means none is selected, and page 0 is asked for instead.
        MissionCliRequestFeat(m_board, page < 0 ? 0 : (uint32_t)page);
        m_requestTime = TimeGetMs();
    }

    // FEAT_BOARD_NONE equals FEAT_BOARDS (13), so the range tests in Request and OnFrameUpdate
    // fail until Open stores a real board.
    uint32_t m_board = FEAT_BOARD_NONE;
    uint32_t m_requestTime = 0;
};

class CFeatBoardPage : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // The create parameter holds the page code itself, not a pointer to it.
        unsigned page = (unsigned)*(const uintptr_t*)data;
        ASSERT(page < FEAT_PAGES);
        FrameId label = FrameCreate(m_frameId, LABEL_STYLE, FEAT_PAGE_CHILD_LABEL, UiCtlLabelProc, 0, nullptr);
        CtlTextSetCodedText(label, TextEncodeId(PAGE_LABELS[page]));
        FrameCreate(m_frameId, LIST_STYLE, FEAT_PAGE_CHILD_LIST, CtlFrameListProc, 0, nullptr);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        FrameSetMargins(FrameGetChild(m_frameId, FEAT_PAGE_CHILD_LABEL), MARGINS_TOP, &margins, nullptr);
        FrameSetMargins(FrameGetChild(m_frameId, FEAT_PAGE_CHILD_LIST), MARGINS_LIST, &margins, nullptr);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        MathRect margins = {0, 0, measure.width, measure.height};
        Vec2 size = {};
        FrameMarginsOccupy(FrameGetChild(m_frameId, FEAT_PAGE_CHILD_LABEL), MARGINS_TOP, &margins, &size, nullptr);
        FrameMarginsOccupy(FrameGetChild(m_frameId, FEAT_PAGE_CHILD_LIST), MARGINS_TOP, &margins, &size, nullptr);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
    }
};

} // namespace

TextStringId FeatBoardPageTitle(unsigned page) {
    ASSERT(page < FEAT_PAGES);
    return PAGE_TITLES[page];
}

// The two messages differ in their first word: opening carries agent then board, progress carries
// board then page. Both end here; the rest, creation included, goes to the instance procedure.
unsigned FeatBoardProc(const FrameMsgHdr* header, void* data, void* result) {
    const uint32_t* words = (const uint32_t*)data;
    switch (header->msgId) {
    case UI_MSG_OPEN_FEAT_BOARD:
        static_cast<CFeatBoard*>(UiCtlInstanceGet(*header))->Open(words[0], words[1]);
        return 0;
    case UI_MSG_FEAT_PROGRESS:
        static_cast<CFeatBoard*>(UiCtlInstanceGet(*header))->Progress(words[0], words[1]);
        return 0;
    }
    return UiCtlInstanceProc<CFeatBoard>(header, data, result);
}

unsigned FeatBoardPageProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case FEAT_PAGE_MSG_ADD: {
        const MissionCliFeatEntry& entry = *(const MissionCliFeatEntry*)data;
        // The rank index becomes the item's code in the list, and the row gets the entry's address
        // as its create parameter.
        CtlFrameListAddItem(FrameGetChild(header->frameId, FEAT_PAGE_CHILD_LIST), 0, entry.index, FeatEntryProc,
                            (uintptr_t)&entry);
        FrameSetMouseFlags(header->frameId, 0, 0xFFFFFFFF);
        return 0;
    }
    case FEAT_PAGE_MSG_CLEAR:
        // The same number as FEAT_PAGE_MSG_ADD, but sent to the list control, where it has the
        // list's own meaning.
        FrameSendMsg(FrameGetChild(header->frameId, FEAT_PAGE_CHILD_LIST), FRAME_MSG_EX, nullptr, nullptr);
        return 0;
    }
    return UiCtlInstanceProc<CFeatBoardPage>(header, data, result);
}
