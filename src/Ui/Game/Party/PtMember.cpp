// The roster entries: a player with the heroes he brought, a henchman, a pet or other team agent. Each shows its
// agent through the agent status line and reports clicks on it as a selection. Heroes and pets carry a numbered
// commander button: heroes 1 to 7 in their owner's slot order, pets after the heroes of the hero table. A player
// who called a target shows the assist button beside his line; the local player in an outpost has his ready menu.
#include <algorithm>
#include <initializer_list>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Controls/UiTip.h"
#include "Ui/Game/Hud/GmAgentStatus.h"
#include "Ui/Game/Party/PtLocal.h"

namespace {

// The entry procs receive messages, hand the ones of their own to the class instance and pass the
// rest, along with the game broadcasts, to UiCtlInstanceProc. An entry is created from a
// PtEntryMsg, copies the ids it needs out of the record and makes a status line child. Selections
// travel up as PT_ENTRY_NOTIFY_SELECTION and down as PT_ENTRY_MSG_SELECT, with the player entry as
// relay for its heroes. A hero's selection id holds the owner's player id in the upper 16 bits and
// the agent id in the lower 16. Slots, heights and child codes are shared between creation, layout
// and measuring, so they must change together.
constexpr unsigned HEROES = 7;
// LINE_STYLE includes 0x40000, the bit CPtHero clears again in outposts. LINE_STYLE_BITS are the
// entry's bits that LineStyle translates.
constexpr unsigned LINE_STYLE = 0x468000 | 0x300, LINE_STYLE_BITS = 0x7000;
constexpr unsigned COMMANDER_STYLE = CTL_BTN_STYLE_CHECKBOX | 0x300;
constexpr float COMMANDER_SIZE = 20, HERO_GAP = 2;
constexpr TextStringId TEXT_NUMBER = 4, TEXT_READY = 65933, TEXT_NOT_READY = 68603;
constexpr unsigned READY_STYLE = 0x300, ASSIST_STYLE = 0x300;
constexpr float ASSIST_WIDTH = 32, ASSIST_HEIGHT = 16, READY_SIDE = 23;
constexpr TextStringId TEXT_ADD_HERO = 50539;
constexpr unsigned HERO_ADD_STYLE = 0x300, NO_HEROES_FLAG = 0x4000000, PROFESSIONS = 10;
constexpr float HERO_ADD_INDENT = 20, HERO_ADD_ROWS_HEIGHT = 150;
// The ready menu's entries (their values) and the value of the menu's own button.
enum : uintptr_t { READY_BUTTON = 0, READY_SET = 1, READY_CLEAR = 2 };
// Indexed by its own values, so the order must match the enum. The addresses serve as create
// parameters, and static storage keeps them valid for as long as the menu may use them.
const uintptr_t READY_VALUES[] = {READY_BUTTON, READY_SET, READY_CLEAR};
// Messages of the agent status line.
enum : unsigned {
    LINE_MSG_ACTIVE = FRAME_MSG_EX + 1,
    LINE_MSG_PLAYER = FRAME_MSG_EX + 2,
    LINE_MSG_TARGETED = FRAME_MSG_EX + 3,
};

// The line's style from the entry's: 0x1000 kept, 0x2000 and 0x4000 become 0x100000 and 0x200000.
unsigned LineStyle(FrameId entry) {
    // An entry with 0x3000 gives 0x468300 | 0x1000 | 0x100000 = 0x569300.
    unsigned own = FrameTestStyles(entry, LINE_STYLE_BITS);
    return LINE_STYLE | (own & 0x1000) | (own & 0x2000 ? 0x100000 : 0) | (own & 0x4000 ? 0x200000 : 0);
}

// The agent id is the line's create parameter. A player entry passes 0 and names its player
// afterwards with LINE_MSG_PLAYER.
FrameId MakeLine(FrameId entry, unsigned style, uint32_t agentId) {
    return FrameCreate(entry, style, PT_ENTRY_CHILD_LINE, GmAgentStatusProc, agentId, nullptr);
}

void SetNumber(FrameId button, unsigned number) {
    CtlBtnSetCodedText(button, TextEncode(TEXT_NUMBER, 1u, number, 0u));
}

// The line's notification 7 (its agent became the target, or no longer is) as a selection of the entry.
void NotifySelection(FrameId entry, uint32_t memberType, const void* targeted, uint32_t id) {
    // The pointer serves as a flag: non-null means the agent is now the target, and null clears
    // the selection.
    PtSelection selection = {memberType, targeted ? 1u : 0u, id};
    FrameNotify(entry, PT_ENTRY_NOTIFY_SELECTION, &selection, nullptr);
}

void MarkLine(FrameId entry, const PtSelection& selection) {
    // The valid word travels in the data pointer itself, so 1 marks the line and 0 removes the
    // mark.
    FrameSendMsg(FrameGetChild(entry, PT_ENTRY_CHILD_LINE), LINE_MSG_TARGETED, (void*)(uintptr_t)selection.valid,
                 nullptr);
}

const PtEntryMsg& CreateMsg(void* data, const char* what) {
    // The message data points to the create parameter, which in turn points to the PtEntryMsg,
    // hence the double step. The block belongs to the creator, and AddHero passes a local one, so
    // use the reference during creation and copy what must last.
    const PtEntryMsg* msg = *(const PtEntryMsg* const*)data;
    ASSERT_TEXT(msg, "msg.createParam");
    ASSERT_TEXT(msg->entry, what);
    return *msg;
}

// A hero's child code is PT_PLAYER_CHILD_HERO_FIRST plus its agent id, while its place in the list
// comes from m_heroAgentId. AddHero and RemoveHero keep the two in step; layout and measuring walk
// the array and look the frames up by code.
class CPtPlayer : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        const PtEntryMsg& msg = CreateMsg(data, "uiMsg.member");
        const PartyCliPlayer& player = *(const PartyCliPlayer*)msg.entry;
        m_partyId = msg.partyId;
        m_playerId = player.playerId;
        if (IsLocal()) {
            const UiCtlDropMenuCreate ready = {PtReadyButtonProc, (uintptr_t)&READY_VALUES[READY_BUTTON]};
            FrameCreate(m_frameId, READY_STYLE, PT_PLAYER_CHILD_READY, UiCtlDropMenuProc, (uintptr_t)&ready, nullptr);
        }
        // Created for every player but hidden, so the methods that message the button need not
        // test whether it exists.
        FrameShow(FrameCreate(m_frameId, ASSIST_STYLE, PT_PLAYER_CHILD_ASSIST, PtAssistButtonProc, 0, nullptr), 0);
        FrameId line = MakeLine(m_frameId, LineStyle(m_frameId), 0);
        PtSend(line, LINE_MSG_PLAYER, (void*)(uintptr_t)m_playerId);
        // A record without flag bit 0 gets the message that a later UI_MSG_PARTY_PLAYER_STATE
        // would send to the line.
        if (!(player.flags & 1)) PtSend(line, LINE_MSG_ACTIVE, nullptr);
        if (player.value) {
            m_called = player.value;
            // Only in the own party, id 0, can the call be the latest one; in another party the
            // button shows but stays inactive.
            const PartyCliPlayer* latest = m_partyId ? nullptr : PartyCliGetValuePlayer(0);
            ShowAssist(true, latest && latest->playerId == m_playerId);
        }
        // The loop ends at the first index without a hero. Message id 0 is passed because no
        // message caused these additions; AddHero uses the id just for its refusals.
        for (unsigned i = 0; const PartyCliHero* hero = PartyCliGetHero(m_partyId, i); ++i)
            if (hero->ownerPlayerId == m_playerId) AddHero(*hero, 0);
        UpdateHeroAdd();
        // Each id registered here needs its case in PtPlayerProc, or the message arrives there
        // without effect on the entry.
        for (unsigned msgId : {UI_MSG_HERO_DATA_ADDED, UI_MSG_PARTY_HERO_ADDED, UI_MSG_PARTY_HERO_REMOVED,
                               UI_MSG_PARTY_MEMBER_UPDATE, UI_MSG_PARTY_PLAYER_DATA, UI_MSG_PARTY_PLAYER_STATE})
            FrameRegisterMsg(m_frameId, msgId);
    }

    // The add-hero list belongs to the local player in an outpost whose mission allows heroes, while his hero
    // pool has any.
    void UpdateHeroAdd() {
        bool wanted =
            !m_partyId && IsLocal() && !(PtUtilMission().flags & NO_HEROES_FLAG) && CharCliHeroDataCount() > 0;
        FrameId list = FrameGetChild(m_frameId, PT_PLAYER_CHILD_HERO_ADD);
        // Comparing the wish with the list's existence makes repeated calls harmless: a second
        // call with the same outcome neither creates a second list nor lays the entry out again.
        if (wanted == (list != 0)) return;
        if (wanted) {
            // The new child takes over the entry's enabled state, as AddHero also does for heroes.
            FrameEnable(FrameCreate(m_frameId, HERO_ADD_STYLE, PT_PLAYER_CHILD_HERO_ADD, PtHeroAddProc, 0, nullptr),
                        FrameIsEnabled(m_frameId));
        } else {
            FrameDestroy(list);
        }
        // The list is part of the entry's measured height, so creating or destroying it must
        // refresh the entry's rect.
        FrameUpdateRect(m_frameId);
    }

    // {player id, called agent, previous player id}: the own party's calls, the latest one active.
    void OnMemberUpdate(const uint32_t* words) {
        if (m_partyId) return;
        // With {5, 120, 3}, entry 3 drops its call and hides its button, entry 5 shows an active
        // button for agent 120, and entry 8 merely turns inactive, whether its button shows or
        // not. The previous caller is tested first, so a player named in both places ends up
        // without a call.
        if (words[2] == m_playerId) {
            m_called = 0;
            ShowAssist(false, false);
        } else if (words[0] == m_playerId) {
            m_called = words[1];
            ShowAssist(m_called != 0, true);
        } else if (words[0]) {
            PtSend(Assist(), PT_ASSIST_MSG_ACTIVE, (void*)0);
        }
    }
    void ShowAssist(bool show, bool active) {
        FrameId assist = Assist();
        FrameShow(assist, show);
        // OnFrameLayout places the button only while it is shown, hence the rect is invalidated
        // below after the change of visibility.
        if (show) PtSend(assist, PT_ASSIST_MSG_ACTIVE, (void*)(uintptr_t)active);
        FrameInvalidateRect(m_frameId);
    }
    // The assist button goes right of an entry whose centre is in the left half of the screen or on its middle.
    void OnFrameMsg52(void* data) override {
        // The centre is mapped out of the entry and compared with half the screen: on a screen
        // 1600 wide, a centre at 700 gives right = 1 and one at 900 gives 0.
        const FrameMsgRect& rect = *(const FrameMsgRect*)data;
        Vec2 centre = FrameMapPoint(m_frameId, {rect.width / 2, rect.height / 2}, 0);
        uintptr_t right = centre.x <= FrameGetScreenSize().x / 2;
        unsigned was = 0;
        FrameSendMsg(Assist(), PT_ASSIST_MSG_GET_RIGHT, nullptr, &was);
        // Stops a rect message that leaves the side unchanged from invalidating the rect once
        // more.
        if (was == right) return;
        PtSend(Assist(), PT_ASSIST_MSG_SET_RIGHT, (void*)right);
        FrameInvalidateRect(m_frameId);
    }
    // Ready: set only when not ready, cleared only when ready.
    void ReadyChosen(uintptr_t value) {
        // The state is asked at the moment of choice, so choosing what already holds sends
        // nothing. A value other than the two menu entries is fatal, READY_BUTTON included.
        bool ready = PartyCliIsPlayerReady(0, m_playerId);
        switch (value) {
        case READY_SET:
            if (!ready) PartyCliSetReady(true);
            break;
        case READY_CLEAR:
            if (ready) PartyCliSetReady(false);
            break;
        default: FATAL("No valid case for switch variable '\"\"'");
        }
    }

    void OnUiMsg(unsigned msgId, const uint32_t* words) {
        // The first word of these messages is the party id. The rest is read either as plain
        // words, {party, agent, owner} for a removed hero, or as a PtEntryMsg whose entry points
        // to the record.
        if (words[0] != m_partyId) return;
        const PtEntryMsg& msg = *(const PtEntryMsg*)words;
        switch (msgId) {
        case UI_MSG_PARTY_HERO_ADDED:
            // The record may be null, so it is tested before the owner is read. The message
            // reaches each player entry, and only the owner's takes the hero.
            if (msg.entry && ((const PartyCliHero*)msg.entry)->ownerPlayerId == m_playerId)
                AddHero(*(const PartyCliHero*)msg.entry, msgId);
            break;
        case UI_MSG_PARTY_HERO_REMOVED:
            if (words[2] == m_playerId) RemoveHero(words[1]);
            break;
        case UI_MSG_PARTY_PLAYER_DATA:
        case UI_MSG_PARTY_PLAYER_STATE:
            if (!msg.entry || ((const PartyCliPlayer*)msg.entry)->playerId != m_playerId) break;
            if (msgId == UI_MSG_PARTY_PLAYER_DATA) {
                // Naming the same player again makes the line take up his changed data.
                PtSend(LineFrame(), LINE_MSG_PLAYER, (void*)(uintptr_t)m_playerId);
            } else {
                PtSend(LineFrame(), LINE_MSG_ACTIVE, nullptr);
                ShowAssist(false, false);
            }
            break;
        }
    }

    void Select(const PtSelection& selection) {
        if (selection.memberType == MEMBER_TYPE_PLAYER && selection.id == m_playerId)
            return MarkLine(m_frameId, selection);
        // The upper half of the id is the owner, the lower half the hero's agent: 786777 >> 16 =
        // 12 and 786777 & 0xFFFF = 345, which is agent 345 of player 12. Other players' entries
        // ignore it.
        if (selection.memberType != MEMBER_TYPE_HERO || selection.id >> 16 != m_playerId) return;
        uint32_t agentId = selection.id & 0xFFFF;
        // Remembered even if no such hero is listed, so that RemoveHero can withdraw the selection
        // when the hero leaves.
        m_selectedHero = selection.valid ? agentId : 0;
        if (FrameId hero = FrameGetChild(m_frameId, PT_PLAYER_CHILD_HERO_FIRST + agentId))
            PtSend(hero, PT_ENTRY_MSG_SELECT, &selection);
    }

    // Signals from the children are told apart by child code first and notification second, since
    // the numbers of different child classes may coincide.
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == PT_ENTRY_CHILD_LINE && notify.notifyId == PT_ENTRY_NOTIFY_TARGETED) {
            NotifySelection(m_frameId, MEMBER_TYPE_PLAYER, notify.data, m_playerId);
        } else if (notify.childCode >= PT_PLAYER_CHILD_HERO_FIRST && notify.notifyId == PT_ENTRY_NOTIFY_SELECTION) {
            // Passed up unchanged, because the hero entry has already packed its owner into the
            // id.
            FrameNotify(m_frameId, PT_ENTRY_NOTIFY_SELECTION, notify.data, nullptr);
        } else if (notify.childCode == PT_PLAYER_CHILD_ASSIST && notify.notifyId == CTL_BTN_NOTIFY_CLICK) {
            // The called agent may have vanished since the call, so it is validated before it
            // becomes the target.
            if (m_called && AvValidate(m_called)) AvSetTarget(m_called);
        } else if (notify.childCode == PT_PLAYER_CHILD_READY) {
            if (notify.notifyId == UI_CTL_DROP_MENU_NOTIFY_OPENED) {
                // The entries are supplied when the menu opens. Each one's value selects its label
                // and also the READY_VALUES element its button proc is created with.
                for (uintptr_t value : {READY_SET, READY_CLEAR}) {
                    const UiCtlDropMenuEntry entry = {value, PtReadyButtonProc, (uintptr_t)&READY_VALUES[value],
                                                      TextEncodeId(value == READY_SET ? TEXT_READY : TEXT_NOT_READY)};
                    FrameSendMsg(notify.childId, UI_CTL_DROP_MENU_MSG_ADD, (void*)&entry, nullptr);
                }
            } else if (notify.notifyId == UI_CTL_DROP_MENU_NOTIFY_CHOSEN) {
                ReadyChosen((uintptr_t)notify.data);
            }
        }
    }
    // The ready menu at the right of the top row, the line beside it, then the heroes in slot order; the assist
    // button outside the entry beside the line.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        float readyWidth = 0;
        FrameId line = LineFrame();
        float lineHeight = FrameGetPreferredSizeWithin(line, {layout.width, 0}).y;
        if (FrameId ready = FrameGetChild(m_frameId, PT_PLAYER_CHILD_READY)) {
            readyWidth = READY_SIDE;
            FrameSetRect(ready, {layout.width - READY_SIDE, layout.height - std::max(lineHeight, READY_SIDE)},
                         {READY_SIDE, READY_SIDE});
        }
        FrameSetRect(line, {0, layout.height - lineHeight}, {std::max(layout.width - readyWidth, 0.0f), lineHeight});
        FrameId assist = Assist();
        if (FrameIsShown(assist)) {
            unsigned right = 0;
            FrameSendMsg(assist, PT_ASSIST_MSG_GET_RIGHT, nullptr, &right);
            // To the right the button starts at the entry's edge; to the left at -32, or at -55
            // when the ready menu takes 23. Its height is centred on the line: in an entry 60 high
            // with a line of 20 it spans 42 to 58, within the line's 40 to 60.
            float x = right ? layout.width : -ASSIST_WIDTH - readyWidth;
            FrameSetRect(assist, {x, layout.height - (lineHeight + ASSIST_HEIGHT) / 2}, {ASSIST_WIDTH, ASSIST_HEIGHT});
        }
        // The top row is cut off first, then each hero takes its own strip from what remains of
        // rect, so the order of the array is the order on screen.
        FrameMarginsInset(TopRow(lineHeight), TOP, &rect);
        for (uint32_t agent : m_heroAgentId)
            if (agent)
                FrameSetMargins(FrameGetChild(m_frameId, PT_PLAYER_CHILD_HERO_FIRST + agent), FILL_H | TOP | STACK_V,
                                &rect, nullptr);
        if (FrameId heroAdd = HeroAdd()) FrameSetMargins(heroAdd, FILL_H | TOP | STACK_V, &rect, nullptr);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // Must add up the same parts that OnFrameLayout stacks: the top row, the listed heroes and
        // the add-hero list if shown. A part missing here would leave the last rows without room.
        float height = TopRow(FrameGetPreferredSizeWithin(LineFrame(), {measure.width, 0}).y);
        for (uint32_t agent : m_heroAgentId)
            if (agent)
                height += FrameGetPreferredSizeWithin(FrameGetChild(m_frameId, PT_PLAYER_CHILD_HERO_FIRST + agent),
                                                      {measure.width, 0})
                              .y;
        if (FrameId heroAdd = HeroAdd()) height += FrameGetPreferredSizeWithin(heroAdd, {measure.width, 0}).y;
        measure.size[0] = measure.width;
        measure.size[1] = height;
    }

private:
    // The local player's own entry in an outpost.
    bool IsLocal() const {
        // The test for 0 matters: without a controlled agent, a player whose agent is also 0 would
        // otherwise pass as the local one.
        AgentId controlled = CharCliAgentGetControlled();
        return controlled && CharCliPlayerGetAgent(m_playerId) == controlled &&
               MissionCliGetMap() == MISSION_MAP_OUTPOST && !MissionCliIsObserver();
    }
    FrameId LineFrame() const { return FrameGetChild(m_frameId, PT_ENTRY_CHILD_LINE); }
    // A hidden list counts as absent, so neither layout nor measuring reserves room for it.
    // UpdateHeroAdd looks the child up directly, since it must find a hidden one too.
    FrameId HeroAdd() const {
        FrameId list = FrameGetChild(m_frameId, PT_PLAYER_CHILD_HERO_ADD);
        return list && FrameIsShown(list) ? list : 0;
    }
    FrameId Assist() const { return FrameGetChild(m_frameId, PT_PLAYER_CHILD_ASSIST); }
    // The ready menu may be taller than the line: a line of 20 gives a row of 23 with the menu and
    // of 20 without it.
    float TopRow(float lineHeight) const {
        return FrameGetChild(m_frameId, PT_PLAYER_CHILD_READY) ? std::max(lineHeight, READY_SIDE) : lineHeight;
    }
    void AddHero(const PartyCliHero& hero, unsigned msgId) {
        // Both ids must fit the 16-bit halves of a packed selection; 0xFFFF itself is refused too.
        // The refusals in this method come before the array is written, so a refused hero leaves
        // the entry as it was.
        if (hero.agentId >= 0xFFFF || m_playerId >= 0xFFFF) return PtUtilRefuse(msgId, "hero agent", hero.agentId);
        unsigned slot = 0;
        while (slot < HEROES && m_heroAgentId[slot])
            ++slot;
        if (slot == HEROES) return PtUtilRefuse(msgId, "hero beyond the seventh", hero.agentId);
        unsigned code = PT_PLAYER_CHILD_HERO_FIRST + hero.agentId;
        // The child code derives from the agent id, so a second entry for the same agent would
        // collide with the first.
        if (FrameGetChild(m_frameId, code)) return PtUtilRefuse(msgId, "hero already listed", hero.agentId);
        m_heroAgentId[slot] = hero.agentId;
        PtEntryMsg msg = {m_partyId, &hero};
        // The mask hands on the player entry's low style bits, among them the 0x7000 group that
        // the hero's own LineStyle call reads.
        FrameId entry = FrameCreate(m_frameId, FrameTestStyles(m_frameId, 0x7FFF) | 0x300, code, PtHeroProc,
                                    (uintptr_t)&msg, nullptr);
        FrameEnable(entry, FrameIsEnabled(m_frameId));
        // Sent after creation, when the commander button exists and can take its number. Slot 0
        // shows as 1.
        PtSend(entry, PT_HERO_MSG_SET_SLOT, (void*)(uintptr_t)slot);
        FrameUpdateRect(m_frameId);
    }
    void RemoveHero(uint32_t agentId) {
        unsigned slot = 0;
        while (slot < HEROES && m_heroAgentId[slot] != agentId)
            ++slot;
        // Agent 0 must be ruled out separately, because the search above would match it with a
        // free slot.
        if (!agentId || slot == HEROES) return PtUtilRefuse(UI_MSG_PARTY_HERO_REMOVED, "hero not listed", agentId);
        // A selected hero takes its selection along: the parent is told with valid = 0 while the
        // hero's frame still exists.
        if (m_selectedHero == agentId) {
            m_selectedHero = 0;
            PtSelection selection = {MEMBER_TYPE_HERO, 0, PtUtilPackHeroSelection(m_playerId, agentId)};
            FrameNotify(m_frameId, PT_ENTRY_NOTIFY_SELECTION, &selection, nullptr);
        }
        FrameDestroy(FrameGetChild(m_frameId, PT_PLAYER_CHILD_HERO_FIRST + agentId));
        // Closes the gap so that free slots stay at the end. From {11, 12, 13, 0, ...}, removing
        // 11 leaves {12, 13, 0, ...}, and agents 12 and 13 are renumbered from 2 and 3 to 1 and 2.
        for (; slot + 1 < HEROES; ++slot) {
            m_heroAgentId[slot] = m_heroAgentId[slot + 1];
            if (m_heroAgentId[slot])
                PtSend(FrameGetChild(m_frameId, PT_PLAYER_CHILD_HERO_FIRST + m_heroAgentId[slot]), PT_HERO_MSG_SET_SLOT,
                       (void*)(uintptr_t)slot);
        }
        // The loop copies into every slot but the last, which would otherwise keep a duplicate
        // when the list was full.
        m_heroAgentId[HEROES - 1] = 0;
        FrameUpdateRect(m_frameId);
    }

    uint32_t m_partyId = 0, m_playerId = 0;
    // Agent ids in slot order without gaps; 0 marks a free slot.
    uint32_t m_heroAgentId[HEROES] = {};
    uint32_t m_selectedHero = 0;
    // The agent this player last called as target, 0 for none; a click on the assist button
    // targets it.
    AgentId m_called = 0;
};

// Shows one hero under its owner's entry. The commander button exists only for heroes of the local
// player, so the methods that use it look it up and cope with its absence.
class CPtHero : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        const PartyCliHero& hero = *(const PartyCliHero*)CreateMsg(data, "uiMsg.hero").entry;
        m_agentId = hero.agentId;
        m_ownerId = hero.ownerPlayerId;
        unsigned style = LineStyle(m_frameId);
        // In outposts the line goes without the 0x40000 style that LineStyle includes.
        if (MissionCliGetMap() == MISSION_MAP_OUTPOST) style &= ~0x40000u;
        MakeLine(m_frameId, style, m_agentId);
        // For another player's hero creation ends here: no button, no commander messages, and
        // m_heroId stays 0.
        if (m_ownerId != MissionCliGetPlayerId()) return;
        m_heroId = hero.heroId;
        FrameId button =
            FrameCreate(m_frameId, COMMANDER_STYLE, PT_ENTRY_CHILD_COMMANDER, PtAgentCommanderBtnProc, 0, nullptr);
        // Sent with a result pointer, the broadcast serves as a question about this agent. Without
        // an answer open stays 0 and the button starts unchecked.
        uint32_t open = 0;
        FrameBroadcastMsg(UI_MSG_HERO_COMMANDER_TOGGLE, (const void*)(uintptr_t)m_agentId, &open);
        CtlSendValue85(button, open != 0);
        FrameRegisterMsg(m_frameId, UI_MSG_HERO_COMMANDER_CLOSED);
        FrameRegisterMsg(m_frameId, UI_MSG_HERO_COMMANDER_OPENED);
    }
    // The commander window of this hero opened or closed elsewhere: the button follows without asking again.
    void OnCommander(unsigned msgId, AgentId agent) {
        FrameId button = FrameGetChild(m_frameId, PT_ENTRY_CHILD_COMMANDER);
        // The two messages carry an agent id, unlike the button's own broadcasts below, which
        // carry the hero id. The message itself tells the new state.
        if (agent == m_agentId && button) CtlSendValue85(button, msgId == UI_MSG_HERO_COMMANDER_OPENED);
    }
    void SetSlot(int slot) {
        m_slot = slot;
        // Slots count from 0 and the labels from 1, so slot 6 shows 7.
        if (FrameId button = FrameGetChild(m_frameId, PT_ENTRY_CHILD_COMMANDER)) SetNumber(button, slot + 1);
    }
    uint32_t Packed() const { return PtUtilPackHeroSelection(m_ownerId, m_agentId); }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == PT_ENTRY_CHILD_LINE && notify.notifyId == PT_ENTRY_NOTIFY_TARGETED)
            NotifySelection(m_frameId, MEMBER_TYPE_HERO, notify.data, Packed());
        if (notify.childCode != PT_ENTRY_CHILD_COMMANDER) return;
        // The hero id is what these two broadcasts take, not the agent id; it was stored for the
        // local player's heroes, the ones that have this button.
        if (notify.notifyId == CTL_BTN_NOTIFY_CHECKED)
            FrameBroadcastMsg(UI_MSG_HERO_COMMANDER_OPEN, (const void*)(uintptr_t)m_heroId, nullptr);
        else if (notify.notifyId == CTL_BTN_NOTIFY_UNCHECKED)
            FrameBroadcastMsg(UI_MSG_HERO_COMMANDER_CLOSE, (const void*)(uintptr_t)m_heroId, nullptr);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        FrameId button = FrameGetChild(m_frameId, PT_ENTRY_CHILD_COMMANDER);
        // Without a button the same 20 units are left empty, so the lines of own and foreign
        // heroes start at the same place.
        if (button)
            FrameSetMargins(button, LEFT | TOP | STACK_H, &rect, nullptr);
        else
            FrameMarginsInset(COMMANDER_SIZE, LEFT, &rect);
        FrameMarginsInset(HERO_GAP, LEFT, &rect);
        FrameSetMargins(FrameGetChild(m_frameId, PT_ENTRY_CHILD_LINE), FILL_H | TOP, &rect, nullptr);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // The line is measured in the width the layout leaves it: 200 - 20 - 2 = 178. The height
        // is at least the button's 20, so a low line does not cut the button off.
        Vec2 line = FrameGetPreferredSizeWithin(FrameGetChild(m_frameId, PT_ENTRY_CHILD_LINE),
                                                {measure.width - COMMANDER_SIZE - HERO_GAP, 0});
        measure.size[0] = measure.width;
        measure.size[1] = line.y > COMMANDER_SIZE ? line.y : COMMANDER_SIZE;
    }

    uint32_t m_agentId = 0, m_ownerId = 0, m_heroId = 0;
    int m_slot = -1;
};

// The plainest entry: one line filling the entry from the top, with the agent id itself as the
// selection id.
class CPtHenchman : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        m_agentId = ((const PartyCliHenchman*)CreateMsg(data, "uiMsg.henchman").entry)->agentId;
        MakeLine(m_frameId, LineStyle(m_frameId), m_agentId);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == PT_ENTRY_CHILD_LINE && notify.notifyId == PT_ENTRY_NOTIFY_TARGETED)
            NotifySelection(m_frameId, MEMBER_TYPE_HENCHMAN, notify.data, m_agentId);
    }
    void OnFrameLayout(void* data) override {
        // The stack helpers are used with a single child, so the entry comes out as tall as its
        // line.
        PtStackLayout(*(const FrameMsgLayout*)data,
                      [this](auto place) { place(FrameGetChild(m_frameId, PT_ENTRY_CHILD_LINE)); });
    }
    void OnFrameMeasure(void* data) override {
        PtStackMeasure(*(const FrameMsgMeasure*)data,
                       [this](auto place) { place(FrameGetChild(m_frameId, PT_ENTRY_CHILD_LINE)); });
    }

    uint32_t m_agentId = 0;
};

// A team agent may turn into a pet while its entry exists. The commander button is therefore
// created at once and shown or hidden by PetUpdate, and the entry listens for UI_MSG_PET_ADDED.
class CPtTeamAgent : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // The entry pointer leads to a bare agent id here, not to a party record as in the other
        // classes.
        m_agentId = *(const uint32_t*)CreateMsg(data, "uiMsg.teamAgent").entry;
        MakeLine(m_frameId, LineStyle(m_frameId), m_agentId);
        FrameCreate(m_frameId, COMMANDER_STYLE, PT_ENTRY_CHILD_COMMANDER, PtAgentCommanderBtnProc, 0, nullptr);
        for (unsigned msgId :
             {UI_MSG_PET_ADDED, UI_MSG_PET_NAME_QUERY, UI_MSG_PET_COMMANDER_CLOSED, UI_MSG_PET_COMMANDER_OPENED})
            FrameRegisterMsg(m_frameId, msgId);
        // False keeps the parent from being notified while the entry is still being created.
        PetUpdate(false);
    }
    // The button shows while the agent has a pet record, numbered after the hero table's heroes.
    void PetUpdate(bool notify) {
        PetEntry pet;
        bool isPet = CharCliGetPetInfo(m_agentId, &pet);
        FrameId button = FrameGetChild(m_frameId, PT_ENTRY_CHILD_COMMANDER);
        FrameShow(button, isPet);
        if (!isPet) return;
        // Counts on from the heroes until this agent turns up: with 3 heroes and the pets 40 and
        // 52, agent 52 gets 3 + 1 + 1 = 5. The number is stored for UI_MSG_PET_NAME_QUERY, which
        // PtTeamAgentProc answers.
        m_number = CharCliHeroCount();
        unsigned iterator = 0;
        for (AgentId agent; (agent = CharCliEnumPets(&iterator));) {
            ++m_number;
            if (agent == m_agentId) break;
        }
        SetNumber(button, m_number);
        uint32_t open = 0;
        FrameBroadcastMsg(UI_MSG_TEAM_AGENT_QUERY, (const void*)(uintptr_t)m_agentId, &open);
        CtlSendValue85(button, open != 0);
        // Must stay the last step: the parent may destroy this entry in response, after which no
        // member can be touched.
        if (notify) FrameNotify(m_frameId, PT_ENTRY_NOTIFY_TARGETED, (void*)(uintptr_t)m_agentId, nullptr);
    }
    void OnCommander(unsigned msgId, AgentId agent) {
        if (agent != m_agentId) return;
        FrameId button = FrameGetChild(m_frameId, PT_ENTRY_CHILD_COMMANDER);
        // The button is created with the entry, shown or not, so its absence is an error and not a
        // case to skip as in CPtHero.
        ASSERT_TEXT(button, "petFrame");
        CtlSendValue85(button, msgId == UI_MSG_PET_COMMANDER_OPENED);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Signals of the line are not turned into a selection here; this entry reacts to its
        // commander button alone.
        if (notify.childCode != PT_ENTRY_CHILD_COMMANDER) return;
        if (notify.notifyId == CTL_BTN_NOTIFY_CHECKED)
            FrameBroadcastMsg(UI_MSG_TEAM_AGENT_COMMAND, (const void*)(uintptr_t)m_agentId, nullptr);
        else if (notify.notifyId == CTL_BTN_NOTIFY_UNCHECKED)
            FrameBroadcastMsg(UI_MSG_TEAM_AGENT_SELECT, (const void*)(uintptr_t)m_agentId, nullptr);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        FrameId button = FrameGetChild(m_frameId, PT_ENTRY_CHILD_COMMANDER);
        // A hidden button takes no strip, which leaves the line the full width for an agent that
        // is not a pet.
        if (FrameIsShown(button)) FrameSetMargins(button, RIGHT | TOP | STACK_H, &rect, nullptr);
        FrameSetMargins(FrameGetChild(m_frameId, PT_ENTRY_CHILD_LINE), FILL_H | TOP, &rect, nullptr);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 line = FrameGetPreferredSizeWithin(FrameGetChild(m_frameId, PT_ENTRY_CHILD_LINE), {measure.width, 0});
        measure.size[0] = measure.width;
        measure.size[1] = line.y > COMMANDER_SIZE ? line.y : COMMANDER_SIZE;
    }

    uint32_t m_agentId = 0;
    uint32_t m_number = 0;
};

// The add-hero list: the pool's heroes not in the party, by primary profession, under a first item that only names
// the list.
class CPtHeroAdd : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameId list = FrameCreate(m_frameId, HERO_ADD_STYLE, PT_HERO_ADD_CHILD_LIST, UiCtlDropListProc, 0, nullptr);
        // Limits the height of the opened list; the closed control is measured separately in
        // OnFrameMeasure.
        CtlDropListSetMaxVisible(list, HERO_ADD_ROWS_HEIGHT);
        Fill();
        // The lock is read before UpdateShown needs it. Later changes arrive with
        // UI_MSG_PARTY_MEMBERSHIP_LOCK.
        m_locked = PartyCliIsMembershipLocked();
        UpdateShown();
        for (unsigned msgId :
             {UI_MSG_HERO_ACTIVATED, UI_MSG_HERO_DATA_ADDED, UI_MSG_HERO_DEACTIVATED, UI_MSG_HERO_DISABLED,
              UI_MSG_HERO_ENABLED, UI_MSG_PARTY_SIZE_LIMIT, UI_MSG_PARTY_MEMBERSHIP_LOCK})
            FrameRegisterMsg(m_frameId, msgId);
        PtUtilRegisterPartyMsgs(m_frameId);
    }
    void Fill() {
        FrameId list = List();
        FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        // The heading carries 0 as its data, which OnFrameChildNotify takes as no hero.
        CtlDropListAddItem(list, TextEncodeId(TEXT_ADD_HERO), 0);
        // The pool is walked once per profession, which groups the heroes without sorting; within
        // a profession they keep the pool's order. A hero with an agent is already in the party
        // and is left out.
        for (unsigned profession = 1; profession <= PROFESSIONS; ++profession) {
            unsigned cursor = 0;
            while (const HeroData* hero = CharCliEnumHeroData(&cursor))
                if (!hero->agent && hero->valueA == profession) CtlDropListAddItem(list, PtHeroName(*hero), hero->hero);
        }
        // Returns the closed control to the heading after the rebuild.
        FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, (void*)0, nullptr);
    }
    // Room in the party and below the player's hero limit (which the server sets; never above 7).
    void UpdateShown() {
        // With 5 of 8 members, 3 heroes and a limit of 3, the party has room but the hero limit is
        // reached, so the list hides. A server limit of 9 would count as 7, the number of slots an
        // entry has.
        unsigned limit = std::min<unsigned>(CharCliGetPartySizeLimit(), HEROES);
        bool room = PtUtilGetMemberCount(0) < PtUtilGetMaxPartySize() && CharCliHeroCount() < limit;
        bool shown = room && !m_locked;
        // Without this return every party message would lay out the player entry again. When the
        // state does change, the parent must be updated, since it reserves room for a shown list
        // only.
        if (shown == FrameIsShown(m_frameId)) return;
        FrameShow(m_frameId, shown);
        FrameUpdateRect(FrameGetParent(m_frameId));
    }
    void OnUiMsg(unsigned msgId, const uint32_t* words) {
        switch (msgId) {
        case UI_MSG_HERO_ACTIVATED:
        case UI_MSG_HERO_DATA_ADDED:
        case UI_MSG_HERO_DEACTIVATED:
            Fill();
            UpdateShown();
            break;
        // The list's content may change here but not the room in the party, so the visibility is
        // left alone.
        case UI_MSG_HERO_DISABLED:
        case UI_MSG_HERO_ENABLED: Fill(); break;
        case UI_MSG_PARTY_MEMBERSHIP_LOCK:
            m_locked = words[0] != 0;
            UpdateShown();
            break;
        case UI_MSG_PARTY_SIZE_LIMIT: UpdateShown(); break;
        default:
            // Party messages end here with the party id as first word; changes in other parties do
            // not affect the room in the own one.
            if (!words[0]) UpdateShown();
        }
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId != CTL_DROPLIST_NOTIFY_SELECT) return;
        // Choosing the heading yields 0 and adds nobody. The list itself is not touched here; it
        // is refilled when the hero messages arrive.
        if (uint32_t hero = CtlDropListGetItemData(List(), (unsigned)(uintptr_t)notify.data)) CharCliHeroAdd(hero);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        FrameMarginsInset(HERO_ADD_INDENT, LEFT, &rect);
        FrameSetMargins(List(), FILL_H | FILL_V, &rect, nullptr);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.width;
        // Uses the same indent as the layout; the lower bound of 0 covers a width smaller than the
        // indent.
        measure.size[1] = FrameGetPreferredSizeWithin(List(), {std::max(measure.width - HERO_ADD_INDENT, 0.0f), 0}).y;
    }

private:
    FrameId List() const { return FrameGetChild(m_frameId, PT_HERO_ADD_CHILD_LIST); }
    bool m_locked = false;
};

// The cast is unchecked, so a proc must name the class it also gives to UiCtlInstanceProc.
template <class T> T* Get(const FrameMsgHdr& hdr) {
    return static_cast<T*>(UiCtlInstanceGet(hdr));
}

} // namespace

unsigned PtHeroAddProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    // Frame messages have lower ids and go straight on. Game messages reach the object first and
    // then the instance proc as well.
    if (hdr.msgId >= PT_UI_MSG_FIRST) Get<CPtHeroAdd>(hdr)->OnUiMsg(hdr.msgId, (const uint32_t*)data);
    return UiCtlInstanceProc<CPtHeroAdd>(header, data, result);
}

unsigned PtPlayerProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // A selection is answered here, whereas the broadcasts below break out of the switch and
    // continue to UiCtlInstanceProc.
    case PT_ENTRY_MSG_SELECT: Get<CPtPlayer>(hdr)->Select(*(const PtSelection*)data); return 1;
    case UI_MSG_PARTY_HERO_ADDED:
    case UI_MSG_PARTY_HERO_REMOVED:
    case UI_MSG_PARTY_PLAYER_DATA:
    case UI_MSG_PARTY_PLAYER_STATE: Get<CPtPlayer>(hdr)->OnUiMsg(hdr.msgId, (const uint32_t*)data); break;
    case UI_MSG_PARTY_MEMBER_UPDATE: Get<CPtPlayer>(hdr)->OnMemberUpdate((const uint32_t*)data); break;
    case UI_MSG_HERO_DATA_ADDED: Get<CPtPlayer>(hdr)->UpdateHeroAdd(); break;
    }
    return UiCtlInstanceProc<CPtPlayer>(header, data, result);
}

unsigned PtHeroProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case PT_ENTRY_MSG_SELECT: {
        const PtSelection& selection = *(const PtSelection*)data;
        // The packed ids are compared, so owner and agent must both match. The message counts as
        // handled even when another hero is meant.
        if (selection.memberType == MEMBER_TYPE_HERO && selection.id == Get<CPtHero>(hdr)->Packed())
            MarkLine(hdr.frameId, selection);
        return 1;
    }
    case PT_HERO_MSG_SET_SLOT: Get<CPtHero>(hdr)->SetSlot((int)(uintptr_t)data); return 1;
    case UI_MSG_HERO_COMMANDER_CLOSED:
    case UI_MSG_HERO_COMMANDER_OPENED: Get<CPtHero>(hdr)->OnCommander(hdr.msgId, (AgentId)(uintptr_t)data); break;
    }
    return UiCtlInstanceProc<CPtHero>(header, data, result);
}

unsigned PtHenchmanProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    // Each henchman compares for itself, so a selection can be offered to several entries and
    // marks just the matching one.
    if (hdr.msgId == PT_ENTRY_MSG_SELECT) {
        const PtSelection& selection = *(const PtSelection*)data;
        if (selection.memberType == MEMBER_TYPE_HENCHMAN && selection.id == Get<CPtHenchman>(hdr)->m_agentId)
            MarkLine(hdr.frameId, selection);
        return 1;
    }
    return UiCtlInstanceProc<CPtHenchman>(header, data, result);
}

unsigned PtTeamAgentProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case UI_MSG_PET_ADDED:
        if (*(const uint32_t*)data == Get<CPtTeamAgent>(hdr)->m_agentId) {
            // The notification inside may destroy the frame. The validity test that follows keeps
            // the message from being passed on to an instance that is gone.
            Get<CPtTeamAgent>(hdr)->PetUpdate(true);
            // The roster moves a new pet to its pets' list, which destroys this entry.
            if (!FrameIsValid(hdr.frameId)) return 0;
        }
        break;
    case UI_MSG_PET_COMMANDER_CLOSED:
    case UI_MSG_PET_COMMANDER_OPENED: Get<CPtTeamAgent>(hdr)->OnCommander(hdr.msgId, (AgentId)(uintptr_t)data); break;
    case UI_MSG_PET_NAME_QUERY: {
        const PtPetNumberQuery& query = *(const PtPetNumberQuery*)data;
        CPtTeamAgent* agent = Get<CPtTeamAgent>(hdr);
        // Only the entry of the agent asked about writes the number. Without a pet number the
        // caller's value is left as it was.
        if (query.agentId == agent->m_agentId && agent->m_number) *query.number = agent->m_number;
        break;
    }
    }
    return UiCtlInstanceProc<CPtTeamAgent>(header, data, result);
}

namespace {

// The assist button's word: bit 0 active, bit 1 on the right side.
class CPtAssist : public CUiCtlFrame {
public:
    // Changes one bit and redraws only on a real change: from 1, setting RIGHT gives 3, and
    // clearing ACTIVE then gives 2. The size is constant, so a redraw is enough here and CPtPlayer
    // does the moving.
    void Set(uint32_t bit, bool on) {
        uint32_t bits = on ? m_bits | bit : m_bits & ~bit;
        if (bits == m_bits) return;
        m_bits = bits;
        FrameInvalidate(m_frameId);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = ASSIST_WIDTH;
        measure.size[1] = ASSIST_HEIGHT;
    }

    enum : uint32_t { ACTIVE = 0x1, RIGHT = 0x2 };
    uint32_t m_bits = 0;
};

// The tooltip of the ready menu's own button names the local player's state.
void ReadyTip(FrameId button) {
    bool ready = PartyCliIsPlayerReady(0, MissionCliGetPlayerId());
    UiTipSetText(button, 0, TextEncodeId(ready ? TEXT_READY : TEXT_NOT_READY));
}

} // namespace

unsigned PtAssistButtonProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // Bases the class on the standard button, which supplies the click that CPtPlayer listens for.
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlBtnProc; break;
    case PT_ASSIST_MSG_GET_RIGHT:
        // The side must have somewhere to go, so a missing result is an error; the query for the
        // active bit below tolerates one.
        ASSERT_TEXT(result, "isRight");
        *(unsigned*)result = (Get<CPtAssist>(hdr)->m_bits & CPtAssist::RIGHT) != 0;
        return 1;
    // The flag travels as the pointer itself, null for off and non-null for on, which is how
    // PtSend passes it in CPtPlayer.
    case PT_ASSIST_MSG_SET_RIGHT: Get<CPtAssist>(hdr)->Set(CPtAssist::RIGHT, data != nullptr); return 1;
    case PT_ASSIST_MSG_ACTIVE: Get<CPtAssist>(hdr)->Set(CPtAssist::ACTIVE, data != nullptr); return 1;
    case PT_ASSIST_MSG_GET_ACTIVE:
        if (result) *(unsigned*)result = Get<CPtAssist>(hdr)->m_bits & CPtAssist::ACTIVE;
        return 1;
    }
    return UiCtlInstanceProc<CPtAssist>(header, data, result);
}

// The ready menu's button and its two entries; the value in the class slot: 0 the button, 1 and 2 the entries.
unsigned PtReadyButtonProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = UiCtlDropMenuBtnProc; break;
    case FRAME_MSG_CREATE: {
        // The create parameter is the address of a READY_VALUES element. Its value is copied into
        // the frame's slot, and a null address counts as the menu's own button.
        const uintptr_t* value = *(const uintptr_t* const*)data;
        *hdr.param = (void*)(value ? *value : READY_BUTTON);
        // The menu's button alone has a tooltip that follows the ready state, so the two entries
        // do not register for the message.
        if (*hdr.param == (void*)READY_BUTTON) {
            ReadyTip(hdr.frameId);
            FrameRegisterMsg(hdr.frameId, UI_MSG_PARTY_PLAYER_FLAG);
        }
        break;
    }
    case UI_MSG_PARTY_PLAYER_FLAG: {
        const PtEntryMsg& msg = *(const PtEntryMsg*)data;
        // Passes only for the local player's record in the own party. The entry is tested for null
        // before it is read.
        if (msg.partyId || !msg.entry || ((const PartyCliPlayer*)msg.entry)->playerId != MissionCliGetPlayerId()) break;
        ReadyTip(hdr.frameId);
        FrameInvalidate(hdr.frameId);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // The same side of 23 that the player entry reserves at the right of its top row.
        measure.size[0] = measure.size[1] = READY_SIDE;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}
