// The list page of the tournament window: the server's tournaments in order of their start, the player's own
// marked, with the detail of the selected one below and the buttons that open it or close the window.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Time.h"
#include "Const/Const.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/AutoTourn/AtnLocal.h"
#include "Ui/Game/AutoTourn/AutoTourn.h"
#include "Ui/Game/Common/GmCtlSelection.h"

namespace {

// Keeps a row for each tournament the mission client knows and turns presses on rows into requests
// to open one. Rebuild and mark messages enter at the pane and pass to the list inside it, which
// sends its rows their own messages. Presses travel the other way, from the row through the frame
// list to CTournamentList, which updates the detail and reports the selected id to the pane. From
// the list to the pane, ATN_NOTIFY_OPEN means a changed selection and ATN_NOTIFY_BACK an activated
// row; from the pane upward they ask to open and to leave. A row's child code is its tournament
// id.
constexpr unsigned BUTTON_STYLE = 0x40100, HEADING_STYLE = 0x100, DETAIL_STYLE = 0x300, VIEW_STYLE = 0x20000,
                   LIST_STYLE = 0x18000, ENTRY_TEXT_STYLE = 0x20300;
constexpr unsigned MARGINS_TOP = TOP | FILL_H | STACK_V, MARGINS_BOTTOM = BOTTOM | FILL_H | STACK_V;
constexpr TextStringId TEXT_VIEW = 59774, TEXT_CLOSE = 40, TEXT_HEADING = 59773, TEXT_TITLE = 61756, TEXT_MARK = 65453;
constexpr float BUTTON_WIDTH = 120, ENTRY_HEIGHT = 32;
constexpr uint32_t COLOR_SELECTED = 0xFFFFEAB8, COLOR_NORMAL = 0xFFF0F0F0;
constexpr uintptr_t ENTRY_FONT_FLAGS = 64;
constexpr unsigned MARK_TEXT_STYLE = 2;
// The entry's activation, beside the list's item protocol.
constexpr unsigned ENTRY_NOTIFY_ACTIVATE = CTL_FRAME_LIST_ITEM_NOTIFY_SELECT + 2;
// These two travel from CTournamentList to its rows and share a switch with the frame list's own
// select and deselect messages, so the values must stay distinct from those.
enum : unsigned {
    ENTRY_MSG_SET = FRAME_MSG_EX + 19,
    ENTRY_MSG_MARK = FRAME_MSG_EX + 20,
};

// The cast is unchecked: T has to be the class that the calling procedure also hands to
// UiCtlInstanceProc.
template <class T> T* Instance(const FrameMsgHdr* hdr) {
    return static_cast<T*>(UiCtlInstanceGet(*hdr));
}

// Nonzero when row a belongs after row b: the later start, then the larger id.
int Compare(FrameId a, FrameId b) {
    // Both rows must still have a tournament in the client, or the assertions below fire. Rebuild
    // therefore destroys outdated rows before it adds new ones.
    const MissionCliTournament* lhs = MissionCliGetTournament(FrameGetChildCode(a));
    const MissionCliTournament* rhs = MissionCliGetTournament(FrameGetChildCode(b));
    ASSERT_TEXT(lhs, "lhsTourn");
    ASSERT_TEXT(rhs, "rhsTourn");
    uint32_t lhsStart = IAtn::StartTime(*lhs), rhsStart = IAtn::StartTime(*rhs);
    // With starts 100 and 200, the row of 200 against that of 100 gives 1 and goes below it. With
    // equal starts and ids 7 and 9, (7, 9) gives 0 and (9, 7) gives 1, so the order doesn't depend
    // on the order of adding.
    if (lhsStart != rhsStart) return lhsStart > rhsStart;
    return lhs->tournamentId > rhs->tournamentId;
}

class CTournamentListPane : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameId view = FrameCreate(m_frameId, BUTTON_STYLE, ATN_PANE_CHILD_VIEW, UiCtlBtnProc, 0, nullptr);
        CtlBtnSetCodedText(view, TextEncodeId(TEXT_VIEW));
        // Nothing is selected yet, which matches m_selection being 0; the list's first selection
        // notice enables the button.
        FrameEnable(view, 0);
        FrameId close = FrameCreate(m_frameId, BUTTON_STYLE, ATN_PANE_CHILD_CLOSE, UiCtlBtnProc, 0, nullptr);
        CtlBtnSetCodedText(close, TextEncodeId(TEXT_CLOSE));
        FrameId heading = FrameCreate(m_frameId, HEADING_STYLE, ATN_PANE_CHILD_HEADING, CtlTextProc, 0, nullptr);
        CtlTextSetCodedText(heading, TextEncodeId(TEXT_HEADING));
        FrameCreate(m_frameId, 0, ATN_PANE_CHILD_LIST, AtnTournamentListProc, 0, nullptr);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case ATN_PANE_CHILD_VIEW:
            // The id is tested here as well as through the button's enabled state, so 0 is not
            // sent up as a tournament to open.
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK && m_selection)
                FrameNotify(m_frameId, ATN_NOTIFY_OPEN, (void*)(uintptr_t)m_selection, nullptr);
            break;
        case ATN_PANE_CHILD_CLOSE:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) FrameNotify(m_frameId, ATN_NOTIFY_BACK, nullptr, nullptr);
            break;
        case ATN_PANE_CHILD_LIST:
            // An activated row presses the view button, so both ways of opening run through the
            // case above. What opens is m_selection, not an id carried by the activation.
            if (notify.notifyId == ATN_NOTIFY_BACK) CtlBtnClick(Child(ATN_PANE_CHILD_VIEW));
            if (notify.notifyId == ATN_NOTIFY_OPEN) {
                // Zero arrives here when the selection is cleared or its tournament is gone, and
                // it disables the button again.
                m_selection = (uint32_t)(uintptr_t)notify.data;
                FrameEnable(Child(ATN_PANE_CHILD_VIEW), m_selection != 0);
            }
            break;
        }
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        float line = FrameGetTextHeight(m_frameId);
        MathRect rect = {0, 0, layout.width, layout.height};
        FrameSetMargins(Child(ATN_PANE_CHILD_HEADING), MARGINS_TOP, &rect, nullptr);
        FrameMarginsInset(line, TOP, &rect);
        FrameMarginsParams close = {FrameMarginsParams::INPUT_WIDTH_MIN, BUTTON_WIDTH, 0};
        // Close takes the right end of the bottom row and leaves the rest of that row to the view
        // button. The view button is stacked vertically, which takes the whole row off the bottom
        // of the rectangle.
        FrameSetMargins(Child(ATN_PANE_CHILD_CLOSE), BOTTOM | RIGHT | STACK_H, &rect, &close);
        FrameMarginsParams view = {FrameMarginsParams::INPUT_WIDTH_MIN, BUTTON_WIDTH, 0};
        FrameSetMargins(Child(ATN_PANE_CHILD_VIEW), BOTTOM | RIGHT | STACK_V, &rect, &view);
        FrameMarginsInset(line, BOTTOM, &rect);
        // Stacking the close button sideways narrowed the rectangle; the list above the buttons
        // needs the full width back.
        rect.x0 = 0;
        rect.x1 = layout.width;
        FrameSetMargins(Child(ATN_PANE_CHILD_LIST), FILL_H | FILL_V, &rect, nullptr);
    }

    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }

private:
    uint32_t m_selection = 0;
};

class CTournamentList : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameCreate(m_frameId, DETAIL_STYLE, ATN_LIST_CHILD_DETAIL, AtnTournamentDetailProc, 0, nullptr);
        FrameId view = FrameCreate(m_frameId, VIEW_STYLE, ATN_LIST_CHILD_VIEW, UiCtlViewProc, 0, nullptr);
        // List() finds the frame list through this view's content, so the content must be set
        // before the sort handler can be given to it.
        CtlViewSetContent(view, LIST_STYLE, CtlFrameListSelectProc, 0);
        FrameAddClass(view, UiCtlBorderProc, 0);
        CtlFrameListSetSortHandler(List(), Compare);
    }

    // Brings the rows in line with the client without starting over: outdated rows go, known rows
    // stay and are refreshed, new ones are added. Keeping the frames of known rows lets them keep
    // their marks.
    void Rebuild() {
        FrameId list = List();
        // Without tournaments the work ends here, so the assertion further down that a first row
        // exists is not reached.
        if (!MissionCliGetTournamentCount()) {
            FrameSendMsg(list, FRAME_MSG_EX, nullptr, nullptr);
            return;
        }
        // Read before rows are added, since adding changes the answer. It decides at the end
        // whether a first selection has to be made.
        bool wasEmpty = CtlFrameListIsEmpty(list);
        // The mission client enumerates by tournament id, ascending.
        TArray<uint32_t> ids;
        uint32_t iter = 0;
        while (const MissionCliTournament* t = MissionCliNextTournament(&iter))
            ids.Add(t->tournamentId);
        FrameId item = 0;
        unsigned code = 0;
        CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code);
        while (item) {
            // The following row is looked up while the current one still exists, because the
            // lookup starts from the current row's code. Both results start at 0, so the walk ends
            // if nothing follows.
            FrameId next = 0;
            unsigned nextCode = 0;
            CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, code, &next, &nextCode);
            // FindSorted needs ids in ascending order, so the list must be filled in the client's
            // order and left unsorted by start time.
            if (!ids.FindSorted(code, nullptr)) FrameDestroy(item);
            item = next;
            code = nextCode;
        }
        for (unsigned i = 0; i < ids.Count(); ++i) {
            FrameId entry = CtlFrameListGetItemFrameId(list, ids[i]);
            // The id becomes the row's code, which Compare, Marks and the selection notice all
            // read back as a tournament id. A row added here has no mark until the next marks
            // message.
            if (!entry) entry = CtlFrameListAddItem(list, 0, ids[i], AtnTournamentEntryProc, 0);
            // Kept rows get this too, so a changed name or date shows. The entry uses the pointer
            // while handling the message and doesn't store it.
            FrameSendMsg(entry, ENTRY_MSG_SET, (void*)MissionCliGetTournament(ids[i]), nullptr);
        }
        // A list that had rows keeps whatever selection it has. In one just filled, the first row
        // in sorted order is selected, so with starts 300, 100 and 200 it is the one of 100.
        if (wasEmpty) {
            CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code);
            ASSERT_TEXT(item, "itemFrame");
            CtlFrameListSelectItem(list, code);
        }
        FrameSendMsg(Child(ATN_LIST_CHILD_DETAIL), ATN_DETAIL_MSG_REFRESH, nullptr, nullptr);
    }

    // The registration value is reduced to yes or no for each row. Repeating the call is harmless,
    // since an entry creates or destroys its mark only when the state differs.
    void Marks() {
        FrameId list = List(), item = 0;
        unsigned code = 0;
        CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code);
        while (item) {
            uintptr_t mine = MissionCliGetTournamentRegistration(code) != 0;
            FrameSendMsg(item, ENTRY_MSG_MARK, (void*)mine, nullptr);
            // The old code is passed by value before the same variable receives the next one. The
            // loop ends when the call sets item to 0.
            CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, code, &item, &code);
        }
    }

    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != ATN_LIST_CHILD_VIEW) return;
        switch (notify.notifyId) {
        case CTL_FRAME_LIST_NOTIFY_ITEM:
            // The frame list wraps the row's own notice in its data, so the inner notice has to be
            // read to tell activation from other row events.
            if (((const FrameMsgNotify*)notify.data)->notifyId == ENTRY_NOTIFY_ACTIVATE)
                FrameNotify(m_frameId, ATN_NOTIFY_BACK, nullptr, nullptr);
            return;
        case CTL_FRAME_LIST_NOTIFY_SELECTED: {
            uint32_t id = (uint32_t)(uintptr_t)notify.data;
            // The code may name a tournament the client no longer has; it is then treated as no
            // selection.
            Select(MissionCliGetTournament(id) ? id : 0);
            return;
        }
        case CTL_FRAME_LIST_NOTIFY_DESELECTED: Select(0); return;
        }
    }

    // The detail keeps to the bottom while it takes at most half the height, else it goes.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        FrameId detail = Child(ATN_LIST_CHILD_DETAIL);
        float height = FrameGetPreferredSizeWithin(detail, {layout.width, 0}).y;
        // At a height of 400 a detail of 180 stays and one of 210 is hidden, leaving the list all
        // 400.
        bool fits = height <= layout.height / 2;
        FrameShow(detail, fits);
        if (fits) {
            FrameMarginsParams params = {FrameMarginsParams::INPUT_HEIGHT_EXACT, 0, height};
            FrameSetMargins(detail, MARGINS_BOTTOM, &rect, &params);
            FrameMarginsInset(FrameGetTextHeight(m_frameId), BOTTOM, &rect);
        }
        FrameSetMargins(Child(ATN_LIST_CHILD_VIEW), FILL_H | FILL_V, &rect, nullptr);
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    FrameId List() const { return CtlViewGetContent(Child(ATN_LIST_CHILD_VIEW)); }
    // With id 0 the detail keeps its last content, but the notice still goes out so that the pane
    // can disable its view button.
    void Select(uint32_t id) {
        m_selection = id;
        if (id) {
            FrameId detail = Child(ATN_LIST_CHILD_DETAIL);
            FrameSendMsg(detail, ATN_DETAIL_MSG_SET, (void*)(uintptr_t)id, nullptr);
            FrameSendMsg(detail, ATN_DETAIL_MSG_REFRESH, nullptr, nullptr);
        }
        FrameNotify(m_frameId, ATN_NOTIFY_OPEN, (void*)(uintptr_t)id, nullptr);
    }

    uint32_t m_selection = 0;
};

class CTournamentEntry : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameId highlight = FrameCreate(m_frameId, 0, ATN_ENTRY_CHILD_HIGHLIGHT, GmCtlSelectionProc, 0, nullptr);
        // The highlight lies a layer below, so the title stays readable over it.
        FrameSetLayer(highlight, -1);
        FrameSetMouseFlags(highlight, 0, ~0u);
        FrameId text = FrameCreate(m_frameId, ENTRY_TEXT_STYLE, ATN_ENTRY_CHILD_TEXT, CtlTextProc, 0, nullptr);
        FrameSendMsg(text, CTL_TEXT_MSG_SET_FONT_FLAGS, (void*)ENTRY_FONT_FLAGS, nullptr);
        FrameSetMouseFlags(text, 0, ~0u);
        // Sets the starting colour and highlight by the same path as later changes; it needs both
        // children, so it comes last.
        Select(false);
    }
    void Set(const MissionCliTournament& t) {
        CtlTextSetCodedText(Child(ATN_ENTRY_CHILD_TEXT), IAtn::TournGetTitle(t));
    }
    void Select(bool selected) {
        uint32_t color = selected ? COLOR_SELECTED : COLOR_NORMAL;
        // The colour goes by the address of a local, so the text control has to read it before
        // this call returns.
        FrameSendMsg(Child(ATN_ENTRY_CHILD_TEXT), CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
        FrameSendMsg(Child(ATN_ENTRY_CHILD_HIGHLIGHT), GM_CTL_SELECTION_MSG_SELECT, (void*)(uintptr_t)selected,
                     nullptr);
    }
    // The mark child's existence is the whole state: there is no flag beside it, and the layout
    // tests for the child in the same way.
    void Mark(bool mine) {
        FrameId mark = Child(ATN_ENTRY_CHILD_MARK);
        if (mine && !mark) {
            mark = FrameCreate(m_frameId, ENTRY_TEXT_STYLE, ATN_ENTRY_CHILD_MARK, CtlTextProc, 0, nullptr);
            FrameSetTextStyle(mark, MARK_TEXT_STYLE);
            CtlTextSetCodedText(mark, TextEncodeId(TEXT_MARK));
            FrameSetMouseFlags(mark, 0, ~0u);
        } else if (!mine && mark) {
            FrameDestroy(mark);
        }
    }
    void OnFrameMouseDown(void* data) override {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button != FRAME_BUTTON_LEFT) return;
        // A press sends one notice or the other, not both. An activating press therefore selects
        // nothing by itself and relies on the row having been selected earlier.
        FrameNotify(m_frameId, (mouse.flags & 1) ? ENTRY_NOTIFY_ACTIVATE : CTL_FRAME_LIST_ITEM_NOTIFY_SELECT, nullptr,
                    nullptr);
    }
    void OnFrameMouseHover(void* data) override {
        FrameSendMsg(Child(ATN_ENTRY_CHILD_HIGHLIGHT), GM_CTL_SELECTION_MSG_HIGHLIGHT, data, nullptr);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        FrameMarginsInset(2, TOP | BOTTOM, &rect);
        // The highlight is placed with a copy, so that the placing can't alter the rectangle the
        // title is laid out in.
        MathRect all = rect;
        FrameSetMargins(Child(ATN_ENTRY_CHILD_HIGHLIGHT), FILL_H | FILL_V, &all, nullptr);
        // In a row 32 high the highlight spans 2 to 30 and the text 4 to 28, with 4 more kept free
        // at each side.
        FrameMarginsInset(2, TOP | BOTTOM, &rect);
        FrameMarginsInset(4, LEFT | RIGHT, &rect);
        // The mark goes first, because the title fills whatever width is left. Without a mark the
        // title runs to the right edge.
        if (FrameId mark = Child(ATN_ENTRY_CHILD_MARK)) {
            FrameSetMargins(mark, RIGHT | FILL_V | STACK_H, &rect, nullptr);
            FrameMarginsInset(2, RIGHT, &rect);
        }
        FrameSetMargins(Child(ATN_ENTRY_CHILD_TEXT), FILL_H | FILL_V, &rect, nullptr);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // The row takes the offered width and a fixed height, so a long title doesn't make it
        // taller.
        measure.size[0] = measure.width;
        measure.size[1] = ENTRY_HEIGHT;
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
};

} // namespace

const CodedString* IAtn::TournGetTitle(const MissionCliTournament& t) {
    // Parameter 10 of the title text is the tournament's name and 11 its start date; the final 0
    // ends the parameter list.
    const CodedString* date = ConstTimeGetShortDateText(TimeSecondsToFileTime(StartTime(t)), false);
    return TextEncode(TEXT_TITLE, 10u, TextEncodeId(t.nameText), 11u, date, 0u);
}

unsigned AtnTournamentListPaneProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case ATN_LIST_MSG_REBUILD:
    case ATN_LIST_MSG_MARKS:
        // Both messages go to the list under the same number, so AtnTournamentListProc must handle
        // every message named here.
        FrameSendMsg(Instance<CTournamentListPane>(hdr)->Child(ATN_PANE_CHILD_LIST), hdr->msgId, data, result);
        return 0;
    }
    return UiCtlInstanceProc<CTournamentListPane>(hdr, data, result);
}

unsigned AtnTournamentListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case ATN_LIST_MSG_REBUILD: Instance<CTournamentList>(hdr)->Rebuild(); return 0;
    case ATN_LIST_MSG_MARKS: Instance<CTournamentList>(hdr)->Marks(); return 0;
    }
    return UiCtlInstanceProc<CTournamentList>(hdr, data, result);
}

unsigned AtnTournamentEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case CTL_FRAME_LIST_ITEM_MSG_DESELECT: Instance<CTournamentEntry>(hdr)->Select(false); return 0;
    case CTL_FRAME_LIST_ITEM_MSG_SELECT: Instance<CTournamentEntry>(hdr)->Select(true); return 0;
    case ENTRY_MSG_SET:
        // Set takes a reference, so a null tournament has to stop here.
        ASSERT_TEXT(data, "tourn");
        Instance<CTournamentEntry>(hdr)->Set(*(const MissionCliTournament*)data);
        return 0;
    // The pointer is a plain yes or no here and must not be dereferenced.
    case ENTRY_MSG_MARK: Instance<CTournamentEntry>(hdr)->Mark(data != nullptr); return 0;
    }
    return UiCtlInstanceProc<CTournamentEntry>(hdr, data, result);
}
