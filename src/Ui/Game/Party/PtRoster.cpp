// The party roster: one party's players with their heroes, its henchmen, its pets and other team agents and, in
// outposts, the parties it invited or that invited it, each kind in a frame list of its own. It counts the members
// it shows, keeps one selection and tells its parent of both. Member messages that contradict the lists (a member
// shown twice, one removed that is not there) are refused and logged; the lists keep their last consistent state.
// The invitation entry, one invited or inviting party's line, lives here too.
#include <initializer_list>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Agents/GmPosseRoster.h"
#include "Ui/Game/Party/PtLocal.h"

namespace {

// CLASS_LISTED is required only in rosters with ROSTER_STYLE_CLASS_FILTER; CLASS_NOT_LISTED keeps
// out agents that are not pets. AddTeamAgent applies both.
constexpr uint32_t CLASS_LISTED = 0x400, CLASS_NOT_LISTED = 0x4100;
constexpr TextStringId TEXT_TEAM_AGENTS = 56559, TEXT_PETS = 51862, TEXT_COUNT = 1221;
// The mask covers the low 15 style bits, which entries inherit from the roster.
// INVITE_IN_ITEM_STYLE is the next bit up, so an inherited style can't be mistaken for the mark of
// an incoming invitation.
constexpr unsigned ENTRY_STYLE_MASK = 0x7FFF, INVITE_IN_ITEM_STYLE = 0x8000;
constexpr unsigned MOUSE_ENABLED = 17;
constexpr uint32_t COLOR_SELECTED = 0xFFFFEAB8, COLOR_NORMAL = 0xFFF0F0F0;
// Lists in layout order, each with the header shown above it.
struct Row {
    unsigned list, header;
};
constexpr unsigned NO_HEADER = ~0u;
// Drives placing and enabling alike, so a new list has to be entered here to take part in either.
// A roster need not have them all; users of the table skip lists that do not exist.
constexpr Row LAYOUT[] = {{PT_ROSTER_CHILD_PLAYERS, NO_HEADER},
                          {PT_ROSTER_CHILD_HENCHMEN, NO_HEADER},
                          {PT_ROSTER_CHILD_INVITES_IN, NO_HEADER},
                          {PT_ROSTER_CHILD_PETS, PT_ROSTER_CHILD_PETS_HEADER},
                          {PT_ROSTER_CHILD_TEAM_AGENTS, PT_ROSTER_CHILD_TEAM_AGENTS_HEADER},
                          {PT_ROSTER_CHILD_INVITES_OUT, NO_HEADER}};

// Each step looks up the successor by the code of the current item, so visit must not destroy the
// item it is given. ClearHenchmen collects the items first for that reason.
void EachItem(FrameId list, auto visit) {
    FrameId item = 0;
    unsigned code = 0;
    for (CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code); item;
         CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, code, &item, &code))
        visit(item, code);
}

// Acts on the given frame alone, despite the name, so callers go through lists and items
// themselves. The mouse flags move from the set to the cleared argument according to enable.
void EnableTree(FrameId frame, bool enable) {
    FrameEnable(frame, enable);
    FrameSetMouseFlags(frame, enable ? MOUSE_ENABLED : 0, enable ? 0 : MOUSE_ENABLED);
}

class CPtRoster : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // The creation parameter is the party id, read from the pointer-sized word that data
        // points to.
        m_partyId = (uint32_t) * (const uintptr_t*)data;
        // This style decides between two kinds of roster: one that shows incoming invitations and
        // nothing else, and the full one with members and, in outposts, the outgoing invitations.
        bool incomingOnly = FrameTestStyles(m_frameId, ROSTER_STYLE_INCOMING_INVITES_ONLY);
        if (!incomingOnly) {
            // The lists must exist before anything is added, since AddItem looks them up by child
            // code and does not create them.
            List(PT_ROSTER_CHILD_PLAYERS);
            List(PT_ROSTER_CHILD_HENCHMEN);
            Grouped(PT_ROSTER_CHILD_PETS, PT_ROSTER_CHILD_PETS_HEADER, TEXT_PETS);
            Grouped(PT_ROSTER_CHILD_TEAM_AGENTS, PT_ROSTER_CHILD_TEAM_AGENTS_HEADER, TEXT_TEAM_AGENTS);
        }
        if (MissionCliGetMap() == MISSION_MAP_OUTPOST) {
            unsigned code = incomingOnly ? PT_ROSTER_CHILD_INVITES_IN : PT_ROSTER_CHILD_INVITES_OUT;
            List(code);
            TArray<uint32_t> parties;
            (incomingOnly ? PartyCliCollectInvitesIn : PartyCliCollectInvitesOut)(&parties);
            for (unsigned i = 0; i < parties.Count(); ++i)
                AddInvite(incomingOnly ? MEMBER_TYPE_INVITE_IN : MEMBER_TYPE_INVITE_OUT, parties[i], 0);
            // Each kind listens for additions in its own direction. Removal is one message for
            // both directions, sorted out in OnUiMsg.
            FrameRegisterMsg(m_frameId, incomingOnly ? UI_MSG_PARTY_INVITE_IN_ADDED : UI_MSG_PARTY_INVITE_OUT_ADDED);
            FrameRegisterMsg(m_frameId, UI_MSG_PARTY_INVITE_REMOVED);
        }
        if (incomingOnly) return;
        // Walks the indexes until the client returns null. The temporary has the layout of a party
        // message, so the first fill and later messages go through the same AddPlayer; message id
        // 0 marks the fill.
        for (unsigned i = 0; const PartyCliPlayer* player = PartyCliGetPlayer(m_partyId, i); ++i)
            AddPlayer({m_partyId, player});
        for (unsigned i = 0; const PartyCliHenchman* henchman = PartyCliGetHenchman(m_partyId, i); ++i)
            AddHenchman({m_partyId, henchman});
        // A minion entry is a pointer to the agent id itself, not to a larger record.
        for (unsigned i = 0; const uint32_t* agent = PartyCliGetMinion(m_partyId, i); ++i)
            AddTeamAgent(*agent, 0);
        // Reached by the full roster alone; the incoming-only one has returned above and does not
        // register for member changes.
        for (unsigned msg : {UI_MSG_PARTY_HENCHMAN_ENTRY_ADDED, UI_MSG_PARTY_HENCHMAN_ENTRY_REMOVED,
                             UI_MSG_PARTY_HENCHMEN_CLEARED, UI_MSG_PARTY_PLAYER_ADDED, UI_MSG_PARTY_PLAYER_REMOVED,
                             UI_MSG_PARTY_MINION_ADDED, UI_MSG_PARTY_MINION_REMOVED})
            FrameRegisterMsg(m_frameId, msg);
    }

    void OnUiMsg(unsigned msgId, const uint32_t* words) {
        switch (msgId) {
        // Invitations come before the party check below because their first word is the other
        // party, which would not match m_partyId.
        case UI_MSG_PARTY_INVITE_IN_ADDED: AddInvite(MEMBER_TYPE_INVITE_IN, words[0], msgId); return;
        case UI_MSG_PARTY_INVITE_OUT_ADDED: AddInvite(MEMBER_TYPE_INVITE_OUT, words[0], msgId); return;
        case UI_MSG_PARTY_INVITE_REMOVED:
            // Values 1 and 3 concern the outgoing list, 0 and 2 the incoming one; larger values
            // are ignored.
            if (words[1] > 3) return;
            if (words[1] == 1 || words[1] == 3) {
                // A roster has at most one of the two invitation lists, so a removal for the other
                // direction must end here and not be reported as a missing member.
                if (FrameGetChild(m_frameId, PT_ROSTER_CHILD_INVITES_OUT))
                    Remove(MEMBER_TYPE_INVITE_OUT, PT_ROSTER_CHILD_INVITES_OUT, words[0], msgId);
            } else if (FrameGetChild(m_frameId, PT_ROSTER_CHILD_INVITES_IN)) {
                Remove(MEMBER_TYPE_INVITE_IN, PT_ROSTER_CHILD_INVITES_IN, words[0], msgId);
            }
            return;
        }
        // The member messages start with the party they concern; those for other parties are
        // dropped.
        if (words[0] != m_partyId) return;
        const PtEntryMsg& entry = *(const PtEntryMsg*)words;
        switch (msgId) {
        case UI_MSG_PARTY_HENCHMAN_ENTRY_ADDED: AddHenchman(entry, msgId); break;
        case UI_MSG_PARTY_HENCHMAN_ENTRY_REMOVED:
            // In removal messages the second word is the list key: the agent id for henchmen and
            // team agents, the player id for players.
            Remove(MEMBER_TYPE_HENCHMAN, PT_ROSTER_CHILD_HENCHMEN, words[1], msgId);
            break;
        case UI_MSG_PARTY_HENCHMEN_CLEARED: ClearHenchmen(); break;
        case UI_MSG_PARTY_PLAYER_ADDED: AddPlayer(entry, msgId); break;
        case UI_MSG_PARTY_PLAYER_REMOVED: Remove(MEMBER_TYPE_PLAYER, PT_ROSTER_CHILD_PLAYERS, words[1], msgId); break;
        case UI_MSG_PARTY_MINION_ADDED:
            // A minion message without an entry is passed over silently, whereas players and
            // henchmen without one are refused.
            if (entry.entry) AddTeamAgent(*(const uint32_t*)entry.entry, msgId);
            break;
        case UI_MSG_PARTY_MINION_REMOVED: RemoveTeamAgent(words[1]); break;
        }
    }

    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == PT_ROSTER_CHILD_TEAM_AGENTS_HEADER || notify.childCode == PT_ROSTER_CHILD_PETS_HEADER) {
            if (notify.notifyId != UI_CTL_GROUP_HEADER_NOTIFY_OPEN) return;
            unsigned list =
                notify.childCode == PT_ROSTER_CHILD_PETS_HEADER ? PT_ROSTER_CHILD_PETS : PT_ROSTER_CHILD_TEAM_AGENTS;
            // Closing a group hides its list but leaves the header, which can then open it again.
            FrameShow(FrameGetChild(m_frameId, list), notify.data != nullptr);
            Changed();
            return;
        }
        if (notify.notifyId != CTL_FRAME_LIST_NOTIFY_ITEM) return;
        // The list wraps the notification of its item: notify.data points to the item's own, whose
        // childCode is the item's key in the list.
        const FrameMsgNotify& item = *(const FrameMsgNotify*)notify.data;
        // Selection is accepted from items of any list. Targeting matters only for team agents,
        // where it is the occasion to check whether the agent is a pet by now.
        if (item.notifyId == PT_ENTRY_NOTIFY_SELECTION)
            Select(*(const PtSelection*)item.data);
        else if (item.notifyId == PT_ENTRY_NOTIFY_TARGETED && notify.childCode == PT_ROSTER_CHILD_TEAM_AGENTS)
            BecamePet(item.childCode);
    }

    void OnFrameEnable(void* data) override {
        bool enable = data != nullptr;
        // Lists and their items are set one by one below, because these flags are put on single
        // frames. Items added later take over the roster's state in AddItem.
        FrameSetMouseFlags(m_frameId, enable ? MOUSE_ENABLED : 0, enable ? 0 : MOUSE_ENABLED);
        for (const Row& row : LAYOUT) {
            FrameId list = FrameGetChild(m_frameId, row.list);
            if (!list) continue;
            EnableTree(list, enable);
            EachItem(list, [&](FrameId item, unsigned) { EnableTree(item, enable); });
        }
    }

    void OnFrameLayout(void* data) override {
        PtStackLayout(*(const FrameMsgLayout*)data, [this](auto place) { Stack(place); });
    }
    void OnFrameMeasure(void* data) override {
        PtStackMeasure(*(const FrameMsgMeasure*)data, [this](auto place) { Stack(place); });
    }

    uint32_t m_partyId = 0;
    // Set by Changed and cleared when PT_ROSTER_MSG_SIZE_CHANGED reads it, so a change is reported
    // to one reader once.
    uint32_t m_sizeChanged = 0;
    PtSelection m_selection = {};
    // Shown members by type. Team agents and pets are left out; m_totalCount is the sum of these
    // counts and must change together with them.
    uint32_t m_count[MEMBER_TYPES] = {};
    uint32_t m_totalCount = 0;

private:
    FrameId List(unsigned code) { return FrameCreate(m_frameId, 0, code, CtlFrameListProc, 0, nullptr); }
    void Grouped(unsigned list, unsigned header, TextStringId name) {
        List(list);
        FrameId frame = FrameCreate(m_frameId, 0, header, UiCtlGroupHeaderProc, (uintptr_t)TextEncodeId(name), nullptr);
        // The group starts open, but its header stays hidden until AddTeamAgent puts the first
        // agent into the list.
        FrameSendMsg(frame, UI_CTL_GROUP_HEADER_MSG_OPEN, (void*)1, nullptr);
        FrameShow(frame, 0);
    }
    void Stack(auto place) {
        for (const Row& row : LAYOUT) {
            FrameId list = FrameGetChild(m_frameId, row.list);
            if (!list) continue;
            if (row.header != NO_HEADER) {
                FrameId header = FrameGetChild(m_frameId, row.header);
                // The header's visibility tells whether the group has members, the list's whether
                // it is open, so each is tested on its own.
                if (FrameIsShown(header)) place(header);
            }
            if (FrameIsShown(list)) place(list);
        }
    }
    void Changed() {
        // Set before the frame update, so that a parent which asks in response to the new size
        // already finds the flag.
        m_sizeChanged = 1;
        FrameUpdateRect(m_frameId);
    }
    unsigned EntryStyle() const { return FrameTestStyles(m_frameId, ENTRY_STYLE_MASK); }

    // False, logged, when the list already shows the key.
    FrameId AddItem(unsigned listCode, unsigned style, uint32_t key, FrameProc proc, uintptr_t param, unsigned msgId) {
        FrameId list = FrameGetChild(m_frameId, listCode);
        if (CtlFrameListGetItemFrameId(list, key)) {
            PtUtilRefuse(msgId, "member already listed", key);
            return 0;
        }
        // The key becomes the item's code, by which removal, selection and the duplicate check
        // find it. For members, param is the address of a message that may be a local, so the
        // entry must take what it needs while it is created.
        FrameId item = CtlFrameListAddItem(list, style, key, proc, param);
        // OnFrameEnable reaches only items that exist at the time, so a new one has to be given
        // the current state here.
        EnableTree(item, FrameIsEnabled(m_frameId));
        Changed();
        return item;
    }
    void Count(uint32_t memberType) {
        ++m_count[memberType];
        // The parent hears of the step from 0 to 1, not of each further member; Uncount reports
        // the step back to 0.
        if (!m_totalCount++) FrameNotify(m_frameId, PT_ROSTER_NOTIFY_COUNT, (void*)1, nullptr);
    }
    void AddPlayer(const PtEntryMsg& msg, unsigned msgId = 0) {
        if (!msg.entry) return PtUtilRefuse(msgId, "player entry", 0);
        uint32_t playerId = ((const PartyCliPlayer*)msg.entry)->playerId;
        // Counted only if the item was really added; otherwise a refused duplicate would leave the
        // count above the number of items.
        if (AddItem(PT_ROSTER_CHILD_PLAYERS, EntryStyle(), playerId, PtPlayerProc, (uintptr_t)&msg, msgId))
            Count(MEMBER_TYPE_PLAYER);
    }
    void AddHenchman(const PtEntryMsg& msg, unsigned msgId = 0) {
        if (!msg.entry) return PtUtilRefuse(msgId, "henchman entry", 0);
        uint32_t agentId = ((const PartyCliHenchman*)msg.entry)->agentId;
        if (AddItem(PT_ROSTER_CHILD_HENCHMEN, EntryStyle(), agentId, PtHenchmanProc, (uintptr_t)&msg, msgId))
            Count(MEMBER_TYPE_HENCHMAN);
    }
    void AddInvite(uint32_t memberType, uint32_t partyId, unsigned msgId) {
        // Party id 0 is refused, which lets Remove use 0 for "no neighbour" among the invitations.
        if (!partyId) return PtUtilRefuse(msgId, "invitation of party", 0);
        bool in = memberType == MEMBER_TYPE_INVITE_IN;
        unsigned list = in ? PT_ROSTER_CHILD_INVITES_IN : PT_ROSTER_CHILD_INVITES_OUT;
        if (!AddItem(list, in ? INVITE_IN_ITEM_STYLE : 0, partyId, PtPartyEntryProc, partyId, msgId)) return;
        Count(memberType);
        // The first incoming invitation is selected at once, so a list that was empty starts with
        // a selection. The test relies on Count having run just before.
        if (in && m_count[MEMBER_TYPE_INVITE_IN] == 1) Select({MEMBER_TYPE_INVITE_IN, 1, partyId});
    }
    void AddTeamAgent(uint32_t agentId, unsigned msgId) {
        uint32_t flags = PtUtilClassFlags(agentId);
        // With the filter style this applies to pets too, since it comes before the pet check.
        if (FrameTestStyles(m_frameId, ROSTER_STYLE_CLASS_FILTER) && !(flags & CLASS_LISTED)) return;
        PetEntry pet;
        bool isPet = CharCliGetPetInfo(agentId, &pet);
        // A pet is listed even if its class flags would exclude another agent.
        if (!isPet && (flags & CLASS_NOT_LISTED)) return;
        unsigned list = isPet ? PT_ROSTER_CHILD_PETS : PT_ROSTER_CHILD_TEAM_AGENTS;
        // Message and agent id are both locals here, valid only until AddItem returns.
        PtEntryMsg msg = {m_partyId, &agentId};
        if (!AddItem(list, EntryStyle(), agentId, PtTeamAgentProc, (uintptr_t)&msg, msgId)) return;
        // Shown on each addition; for a group that already has members this changes nothing.
        FrameShow(FrameGetChild(m_frameId, isPet ? PT_ROSTER_CHILD_PETS_HEADER : PT_ROSTER_CHILD_TEAM_AGENTS_HEADER),
                  1);
    }
    // Team agents are not counted.
    bool RemoveTeamAgentFrom(unsigned listCode, uint32_t agentId) {
        FrameId list = FrameGetChild(m_frameId, listCode);
        FrameId item = CtlFrameListGetItemFrameId(list, agentId);
        if (!item) return false;
        FrameDestroy(item);
        // The item is destroyed before the test, so the header disappears together with the last
        // agent of its group.
        if (CtlFrameListIsEmpty(list))
            FrameShow(FrameGetChild(m_frameId, listCode == PT_ROSTER_CHILD_PETS ? PT_ROSTER_CHILD_PETS_HEADER
                                                                                : PT_ROSTER_CHILD_TEAM_AGENTS_HEADER),
                      0);
        Changed();
        return true;
    }
    void RemoveTeamAgent(uint32_t agentId) {
        // The message does not say which group the agent is in, so both are tried. An agent in
        // neither is no contradiction, as AddTeamAgent may have filtered it out, and nothing is
        // logged.
        if (!RemoveTeamAgentFrom(PT_ROSTER_CHILD_TEAM_AGENTS, agentId))
            RemoveTeamAgentFrom(PT_ROSTER_CHILD_PETS, agentId);
    }
    void BecamePet(uint32_t agentId) {
        if (CtlFrameListGetItemFrameId(FrameGetChild(m_frameId, PT_ROSTER_CHILD_PETS), agentId)) return;
        // Removal must come first. AddTeamAgent decides the list anew, and an agent that is still
        // no pet returns to the same list, where a leftover item would make AddItem refuse it.
        RemoveTeamAgentFrom(PT_ROSTER_CHILD_TEAM_AGENTS, agentId);
        AddTeamAgent(agentId, 0);
    }

    // A selected incoming invitation that goes hands the selection to the next one, else the one before it.
    void Remove(uint32_t memberType, unsigned listCode, uint32_t key, unsigned msgId) {
        FrameId list = FrameGetChild(m_frameId, listCode);
        FrameId item = CtlFrameListGetItemFrameId(list, key);
        if (!item) return PtUtilRefuse(msgId, "member not listed", key);
        // The type is compared as well as the key, because player, agent and party ids are
        // separate numberings and may coincide.
        bool selected = m_selection.valid && m_selection.memberType == memberType && SelectionKey(m_selection) == key;
        unsigned neighbour = 0;
        if (selected && memberType == MEMBER_TYPE_INVITE_IN) {
            ASSERT_TEXT(FrameTestStyles(m_frameId, ROSTER_STYLE_INCOMING_INVITES_ONLY),
                        "FrameTestStyles(ThisFrame(), ROSTER_STYLE_INCOMING_INVITES_ONLY)");
            // The neighbour is looked up before the item is destroyed, since the search starts
            // from its key. With 7, 9 and 12 listed, removing 9 gives 12, and removing 12 finds
            // nothing after it and gives 9.
            CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, key, nullptr, &neighbour);
            if (!neighbour) CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_PREV, key, nullptr, &neighbour);
        }
        FrameDestroy(item);
        Uncount(memberType, 1);
        if (!selected) return;
        // Without a neighbour, and for the other member types, the selection becomes empty. The
        // removed entry needs no message, but the neighbour has to be told to show itself
        // selected.
        m_selection = neighbour ? PtSelection{MEMBER_TYPE_INVITE_IN, 1, neighbour} : PtSelection{};
        if (neighbour) Tell(m_selection);
        FrameNotify(m_frameId, PT_ROSTER_NOTIFY_SELECTION, &m_selection, nullptr);
    }
    void ClearHenchmen() {
        FrameId list = FrameGetChild(m_frameId, PT_ROSTER_CHILD_HENCHMEN);
        // Collected first because destroying items during EachItem would take away the code from
        // which it continues.
        TArray<FrameId> items;
        EachItem(list, [&](FrameId item, unsigned) { items.Add(item); });
        for (unsigned i = 0; i < items.Count(); ++i)
            FrameDestroy(items[i]);
        Uncount(MEMBER_TYPE_HENCHMAN, m_count[MEMBER_TYPE_HENCHMAN]);
        // A selection of another type survives the clearing and causes no notification.
        if (!m_selection.valid || m_selection.memberType != MEMBER_TYPE_HENCHMAN) return;
        m_selection = {};
        FrameNotify(m_frameId, PT_ROSTER_NOTIFY_SELECTION, &m_selection, nullptr);
    }
    void Uncount(uint32_t memberType, uint32_t count) {
        ASSERT(m_count[memberType] >= count);
        ASSERT(m_totalCount >= count);
        m_count[memberType] -= count;
        m_totalCount -= count;
        // The test of count keeps clearing an already empty list from announcing an empty roster
        // once more.
        if (count && !m_totalCount) FrameNotify(m_frameId, PT_ROSTER_NOTIFY_COUNT, (void*)0, nullptr);
        Changed();
    }

    static uint32_t SelectionKey(const PtSelection& selection) {
        // A hero is shown within its player's entry and its id carries the player id in the upper
        // 16 bits: 0x00050002 leads to the entry of player 5.
        return selection.memberType == MEMBER_TYPE_HERO ? selection.id >> 16 : selection.id;
    }
    FrameId SelectionEntry(const PtSelection& selection) {
        unsigned listCode;
        switch (selection.memberType) {
        case MEMBER_TYPE_HENCHMAN: listCode = PT_ROSTER_CHILD_HENCHMEN; break;
        case MEMBER_TYPE_HERO:
        case MEMBER_TYPE_PLAYER: listCode = PT_ROSTER_CHILD_PLAYERS; break;
        case MEMBER_TYPE_INVITE_IN: listCode = PT_ROSTER_CHILD_INVITES_IN; break;
        case MEMBER_TYPE_INVITE_OUT: listCode = PT_ROSTER_CHILD_INVITES_OUT; break;
        default: PtUtilRefuse(0, "member type", selection.memberType); return 0;
        }
        FrameId list = FrameGetChild(m_frameId, listCode);
        // Gives 0 if the roster lacks the list or the list lacks the member; Tell then sends
        // nothing.
        return list ? CtlFrameListGetItemFrameId(list, SelectionKey(selection)) : 0;
    }
    void Tell(const PtSelection& selection) {
        if (FrameId entry = SelectionEntry(selection)) PtSend(entry, PT_ENTRY_MSG_SELECT, &selection);
    }
    void Select(const PtSelection& selection) {
        bool current = selection.memberType == m_selection.memberType && selection.id == m_selection.id;
        // A deselection counts only if it names the current selection; a late one for another
        // member must not clear it.
        if (!selection.valid && !current) return;
        if (m_selection.valid) {
            // The old entry is told with valid set to 0 before the new one is told. Two heroes of
            // one player share an entry, so the reverse order would end with the deselection as
            // the last word.
            m_selection.valid = 0;
            Tell(m_selection);
        }
        m_selection = selection.valid ? selection : PtSelection{};
        if (m_selection.valid) Tell(m_selection);
        // Sent after both entries are up to date, with an empty selection if nothing is selected
        // now.
        FrameNotify(m_frameId, PT_ROSTER_NOTIFY_SELECTION, &m_selection, nullptr);
    }
};

CPtRoster* Roster(const FrameMsgHdr& hdr) {
    return static_cast<CPtRoster*>(UiCtlInstanceGet(hdr));
}

} // namespace

unsigned PtRosterProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case PT_ROSTER_MSG_GET_PARTY: *(uint32_t*)result = Roster(hdr)->m_partyId; return 1;
    case PT_ROSTER_MSG_GET_SELECTION:
        ASSERT_TEXT(result, "selection");
        *(PtSelection*)result = Roster(hdr)->m_selection;
        return 1;
    case PT_ROSTER_MSG_SIZE_CHANGED:
        *(uint32_t*)result = Roster(hdr)->m_sizeChanged;
        // Reading clears the flag, so a second query without a change in between yields 0.
        Roster(hdr)->m_sizeChanged = 0;
        return 1;
    case UI_MSG_PARTY_INVITE_IN_ADDED:
    case UI_MSG_PARTY_INVITE_OUT_ADDED:
    case UI_MSG_PARTY_INVITE_REMOVED:
    case UI_MSG_PARTY_HENCHMAN_ENTRY_ADDED:
    case UI_MSG_PARTY_HENCHMAN_ENTRY_REMOVED:
    case UI_MSG_PARTY_HENCHMEN_CLEARED:
    case UI_MSG_PARTY_PLAYER_ADDED:
    case UI_MSG_PARTY_PLAYER_REMOVED:
    case UI_MSG_PARTY_MINION_ADDED:
    // These messages go on to the instance proc after the roster has handled them, while the
    // roster's own queries end with return 1.
    case UI_MSG_PARTY_MINION_REMOVED: Roster(hdr)->OnUiMsg(hdr.msgId, (const uint32_t*)data); break;
    }
    return UiCtlInstanceProc<CPtRoster>(header, data, result);
}

namespace {

constexpr unsigned ENTRY_CHILD_NAME = 0, ENTRY_CHILD_COUNT = 2;

// One invited or inviting party: its leader's name and, from two members on, their number.
class CPtPartyEntry : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        m_partyId = (uint32_t) * (const uintptr_t*)data;
        // Party ids are never 0 here, as AddInvite refuses that value before an entry is made.
        ASSERT_TEXT(m_partyId, "msg.createParam");
        FrameCreate(m_frameId, 0, ENTRY_CHILD_NAME, GmAgentNameLabelProc, 0, u"NameProf");
        FrameCreate(m_frameId, 0, ENTRY_CHILD_COUNT, CtlTextProc, 0, u"TxtCount");
        Update();
        // Registered so that PtPartyEntryProc can call Update again when this party's members
        // change.
        PtUtilRegisterPartyMsgs(m_frameId);
    }
    void OnFrameMouseDown(void* data) override {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button != FRAME_BUTTON_LEFT) return;
        // The entry does not mark itself. It reports the click, and the roster answers with
        // PT_ENTRY_MSG_SELECT, which reaches Mark and sets the colours.
        PtSelection selection = {MemberType(), 1, m_partyId};
        FrameNotify(m_frameId, PT_ENTRY_NOTIFY_SELECTION, &selection, nullptr);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        FrameId count = FrameGetChild(m_frameId, ENTRY_CHILD_COUNT);
        // The count takes its place at the right before the name fills the width, both working on
        // the same rect. A hidden count is skipped, so it claims no room.
        if (FrameIsShown(count)) FrameSetMargins(count, RIGHT | TOP | STACK_H, &rect, nullptr);
        FrameSetMargins(FrameGetChild(m_frameId, ENTRY_CHILD_NAME), FILL_H | TOP, &rect, nullptr);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 name = FrameGetPreferredSizeWithin(FrameGetChild(m_frameId, ENTRY_CHILD_NAME), {measure.width, 0});
        measure.size[0] = measure.width;
        // The name alone sets the height; the count stands beside it and is not measured.
        measure.size[1] = name.y;
    }

    uint32_t MemberType() const {
        // The bit is INVITE_IN_ITEM_STYLE, which AddInvite gives to entries of the incoming list.
        return FrameTestStyles(m_frameId, 0x8000) ? MEMBER_TYPE_INVITE_IN : MEMBER_TYPE_INVITE_OUT;
    }
    void Mark(const PtSelection& selection) {
        // The type is checked along with the id, because the same party id can stand for an
        // invitation in either direction.
        if (selection.id != m_partyId || selection.memberType != MemberType()) return;
        uint32_t color = selection.valid ? COLOR_SELECTED : COLOR_NORMAL;
        FrameSendMsg(FrameGetChild(m_frameId, ENTRY_CHILD_NAME), GM_NAME_LABEL_MSG_COLOR, &color, nullptr);
        FrameSendMsg(FrameGetChild(m_frameId, ENTRY_CHILD_COUNT), CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
    }
    void Update() {
        // The player at index 0 is taken as the leader. If the party has no players, the label is
        // sent player id 0.
        const PartyCliPlayer* leader = PartyCliGetPlayer(m_partyId, 0);
        FrameSendMsg(FrameGetChild(m_frameId, ENTRY_CHILD_NAME), GM_NAME_LABEL_MSG_SHOW_PLAYER,
                     (void*)(uintptr_t)(leader ? leader->playerId : 0), nullptr);
        unsigned members = PtUtilGetMemberCount(m_partyId);
        FrameId count = FrameGetChild(m_frameId, ENTRY_CHILD_COUNT);
        // A party of one shows no number, so the text is set only from two members on; the count
        // is hidden again if the party shrinks.
        FrameShow(count, members >= 2);
        if (members >= 2) CtlTextSetCodedText(count, TextEncode(TEXT_COUNT, 1u, members, 0u));
    }

    uint32_t m_partyId = 0;
};

CPtPartyEntry* PartyEntry(const FrameMsgHdr& hdr) {
    return static_cast<CPtPartyEntry*>(UiCtlInstanceGet(hdr));
}

} // namespace

unsigned PtPartyEntryProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    if (hdr.msgId == PT_ENTRY_MSG_SELECT) {
        PartyEntry(hdr)->Mark(*(const PtSelection*)data);
        return 1;
    }
    // The first word of a party message is the party it concerns. It is read only after
    // PtUtilIsPartyMsg has confirmed the kind of message, since other messages carry different
    // data.
    if (PtUtilIsPartyMsg(hdr.msgId) && *(const uint32_t*)data == PartyEntry(hdr)->m_partyId) PartyEntry(hdr)->Update();
    return UiCtlInstanceProc<CPtPartyEntry>(header, data, result);
}
