// The minion roster window "PartyMinions": the own party's team agents in two groups, minions of class flag 0x4000
// apart from the others, without the players, heroes and henchmen of the party roster.
#include <initializer_list>
#include <utility>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Party/Cli/PartyCli.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Party/PtLocal.h"

namespace {

// An agent needs CLASS_LISTED or CLASS_SECOND to be shown at all, and CLASS_SECOND alone picks the
// group: flags 0x4100 go to the second list, 0x100 to the first, and 0x400 by itself is left out.
constexpr uint32_t CLASS_LISTED = 0x100, CLASS_SECOND = 0x4000, CLASS_FILTERED = 0x400;
constexpr TextStringId TEXT_GROUP_1 = 88052, TEXT_GROUP_2 = 94075;
constexpr unsigned ENTRY_STYLE_MASK = 0x7FFF, CONTENT_STYLE = 0x300;
constexpr float LIFT = 5;

unsigned ListOf(uint32_t classFlags) {
    return classFlags & CLASS_SECOND ? PT_MINION_CHILD_LIST_2 : PT_MINION_CHILD_LIST_1;
}
// Any value other than the second list yields the first header; OnFrameChildNotify relies on this
// when it checks a child code.
unsigned HeaderOf(unsigned list) {
    return list == PT_MINION_CHILD_LIST_2 ? PT_MINION_CHILD_HEADER_2 : PT_MINION_CHILD_HEADER_1;
}

// Keeps no minion list of its own: the items in the two child lists, keyed by agent id, are the
// record of who is shown. Creation fills them from the party client, then the added and removed
// messages keep them current through Add and Remove.
class CPtMinionRoster : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        m_partyId = (uint32_t) * (const uintptr_t*)data;
        // With this style the roster gets no children and registers for no messages, which is why
        // Stack has to cope with null frames.
        if (FrameTestStyles(m_frameId, ROSTER_STYLE_INCOMING_INVITES_ONLY)) return;
        for (auto [list, text] :
             {std::pair{PT_MINION_CHILD_LIST_1, TEXT_GROUP_1}, {PT_MINION_CHILD_LIST_2, TEXT_GROUP_2}}) {
            FrameCreate(m_frameId, 0, list, CtlFrameListProc, 0, nullptr);
            FrameId header =
                FrameCreate(m_frameId, 0, HeaderOf(list), UiCtlGroupHeaderProc, (uintptr_t)TextEncodeId(text), nullptr);
            FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_OPEN, (void*)1, nullptr);
            // A header starts open but hidden, and Add shows it once its list has an item.
            FrameShow(header, 0);
        }
        // The index runs until the party client returns null. Message id 0 marks this initial
        // fill, as no message caused it.
        for (unsigned i = 0; const uint32_t* agent = PartyCliGetMinion(m_partyId, i); ++i)
            Add(*agent, 0);
        FrameRegisterMsg(m_frameId, UI_MSG_PARTY_MINION_ADDED);
        FrameRegisterMsg(m_frameId, UI_MSG_PARTY_MINION_REMOVED);
    }
    void Add(uint32_t agentId, unsigned msgId) {
        uint32_t flags = PtUtilClassFlags(agentId);
        if (!(flags & (CLASS_LISTED | CLASS_SECOND))) return;
        if (FrameTestStyles(m_frameId, ROSTER_STYLE_CLASS_FILTER) && !(flags & CLASS_FILTERED)) return;
        unsigned list = ListOf(flags);
        FrameId listFrame = FrameGetChild(m_frameId, list);
        // The agent id is the item key, so a repeated add is refused before anything changes.
        if (CtlFrameListGetItemFrameId(listFrame, agentId))
            return PtUtilRefuse(msgId, "minion already listed", agentId);
        // The message points at this call's own parameter, so the entry must not keep the pointer
        // after Add returns.
        PtEntryMsg msg = {m_partyId, &agentId};
        FrameId item = CtlFrameListAddItem(listFrame, FrameTestStyles(m_frameId, ENTRY_STYLE_MASK), agentId,
                                           PtTeamAgentProc, (uintptr_t)&msg);
        FrameEnable(item, FrameIsEnabled(m_frameId));
        // Only the header is shown here. The list's visibility is left alone, so a group the
        // player has closed stays closed when a minion joins.
        FrameShow(FrameGetChild(m_frameId, HeaderOf(list)), 1);
        Changed();
    }
    void Remove(uint32_t agentId) {
        unsigned list = ListOf(PtUtilClassFlags(agentId));
        FrameId listFrame = FrameGetChild(m_frameId, list);
        if (FrameId item = CtlFrameListGetItemFrameId(listFrame, agentId)) FrameDestroy(item);
        // Tested after the destroy, so that losing the last item hides the header too.
        if (CtlFrameListIsEmpty(listFrame)) FrameShow(FrameGetChild(m_frameId, HeaderOf(list)), 0);
        Changed();
    }
    void Changed() {
        // Set before the rect update, so the flag is already in place if that update makes the
        // window ask for it.
        m_sizeChanged = 1;
        FrameUpdateRect(m_frameId);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId != UI_CTL_GROUP_HEADER_NOTIFY_OPEN) return;
        unsigned list = notify.childCode == PT_MINION_CHILD_HEADER_2 ? PT_MINION_CHILD_LIST_2 : PT_MINION_CHILD_LIST_1;
        // An unknown child code was mapped to the first list above, whose header does not match
        // it, so it is dropped here.
        if (notify.childCode != HeaderOf(list)) return;
        FrameShow(FrameGetChild(m_frameId, list), notify.data != nullptr);
        Changed();
    }
    // Each header and list 5 units higher than stacked.
    void OnFrameLayout(void* data) override {
        PtStackLayout(
            *(const FrameMsgLayout*)data, [this](auto place) { Stack(place); }, LIFT);
    }
    void OnFrameMeasure(void* data) override {
        // Uses the same walk as the layout, so both count the same frames in the same order; only
        // the layout passes LIFT.
        PtStackMeasure(*(const FrameMsgMeasure*)data, [this](auto place) { Stack(place); });
    }
    // Visits header 1, list 1, header 2, list 2 and skips hidden frames, so a closed group takes
    // up only its header's room.
    void Stack(auto place) {
        for (unsigned list : {PT_MINION_CHILD_LIST_1, PT_MINION_CHILD_LIST_2}) {
            FrameId header = FrameGetChild(m_frameId, HeaderOf(list));
            FrameId listFrame = FrameGetChild(m_frameId, list);
            if (header && FrameIsShown(header)) place(header);
            if (listFrame && FrameIsShown(listFrame)) place(listFrame);
        }
    }

    uint32_t m_partyId = 0;
    // Stays 1 over any number of changes until PT_ROSTER_MSG_SIZE_CHANGED reads it.
    uint32_t m_sizeChanged = 0;
};

CPtMinionRoster* Roster(const FrameMsgHdr& hdr) {
    return static_cast<CPtMinionRoster*>(UiCtlInstanceGet(hdr));
}

} // namespace

unsigned PtMinionRosterProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // The roster has no selection of its own and always answers with an empty one.
    case PT_ROSTER_MSG_GET_SELECTION:
        ASSERT_TEXT(result, "selection");
        *(PtSelection*)result = {};
        return 1;
    case PT_ROSTER_MSG_SIZE_CHANGED:
        *(uint32_t*)result = Roster(hdr)->m_sizeChanged;
        // Reading clears the flag, so a second query answers 0 until Changed runs again.
        Roster(hdr)->m_sizeChanged = 0;
        return 1;
    case UI_MSG_PARTY_MINION_ADDED: {
        const PtEntryMsg& msg = *(const PtEntryMsg*)data;
        // Minions of other parties and messages without an entry are ignored; the entry points to
        // the agent id.
        if (msg.partyId == Roster(hdr)->m_partyId && msg.entry)
            Roster(hdr)->Add(*(const uint32_t*)msg.entry, hdr.msgId);
        break;
    }
    case UI_MSG_PARTY_MINION_REMOVED: {
        // Unlike the added message, this one carries two plain words: the party id, then the agent
        // id.
        const uint32_t* words = (const uint32_t*)data;
        if (words[0] == Roster(hdr)->m_partyId) Roster(hdr)->Remove(words[1]);
        break;
    }
    }
    return UiCtlInstanceProc<CPtMinionRoster>(header, data, result);
}

unsigned PartyMinionsProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        const CtlViewFrame roster = {0, PtMinionRosterProc, 0};
        FrameCreate(hdr.frameId, CONTENT_STYLE, PT_MINIONS_CHILD_VIEW, UiCtlViewProc, (uintptr_t)&roster, nullptr);
        PtUtilRegisterPartyMsgs(hdr.frameId);
        return 0;
    }
    case FRAME_MSG_QUERY_CLOSE: FrameNotify(hdr.frameId, PT_FRAME_NOTIFY_CLOSE_QUERY, result, nullptr); return 1;
    case FRAME_MSG_MEASURE: PtFrameMeasure(hdr.frameId, *(const FrameMsgMeasure*)data); return 1;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // The query must come last: it clears the roster's flag, so sending it for an unrelated
        // notification would lose a pending resize.
        if (notify.childCode == PT_MINIONS_CHILD_VIEW && notify.notifyId == CTL_VIEW_NOTIFY_CONTENT_SIZE &&
            PtSend(CtlViewGetContent(notify.childId), PT_ROSTER_MSG_SIZE_CHANGED, nullptr))
            PtFrameUpdateSize(hdr.frameId);
        break;
    }
    default:
        // Party messages also refit the window, then still go on to the default handler.
        if (PtUtilIsPartyMsg(hdr.msgId)) PtFrameUpdateSize(hdr.frameId);
    }
    return FrameDefProc(header, data, result);
}
