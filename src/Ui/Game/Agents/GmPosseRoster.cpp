// The heroes roster and the agent name label. The roster's portraits are agent dolls under child codes of their
// agents; server ids that cannot be such codes, a missing player agent and a hero without its portrait are logged
// and skipped. UI thread only.
#include "Ui/Game/Agents/GmPosseRoster.h"

#include <algorithm>
#include <new>

#include "AgentView/AgentView.h"
#include "AgentView/AvServices.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Gadget/Cli/GadgetCli.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"
#include "Ui/Game/Character/GmAgentDoll.h"
#include "Ui/Game/Party/Party.h"

namespace {

// Implements two frames, a row of hero portraits with one selection and a label with an agent's
// professions and name, plus the profession texts the label uses. The roster keeps no list of
// heroes: its child frames are the list, found by agent id through DollOf, and empty slots fill
// the places left over. Open rosters share one selection through s_sharedSelected and a broadcast
// that Select sends and also receives. The label remembers an agent or player and reads its texts
// again when a message names that agent. Both allocate their state on create and free it on
// destroy, and pass other messages on while there is none.
constexpr TextStringId TEXT_NONE = 1, TEXT_PAIR = 826, TEXT_SINGLE = 825, TEXT_LEVEL = 705;
constexpr unsigned NUMBER = 1, CODED_1 = 10, CODED_2 = 11;

// ---- Roster ----

constexpr uint32_t CHILD_AGENT_TERM = 0x2000000;
// Keeps an agent's child code below CHILD_AGENT_TERM: the largest accepted id, AGENT_LIMIT - 1,
// gives CHILD_AGENT_TERM - 1.
constexpr uint32_t AGENT_LIMIT = CHILD_AGENT_TERM - GM_HEROES_ROSTER_CHILD_AGENT_FIRST;
constexpr unsigned DOLL_STYLE = 0x7300, SLOT_STYLE = 0x3300;
constexpr uint32_t COLOR_BACKGROUND = 0xFF100060, COLOR_SELECTED = 0xFFF0D050, COLOR_EMPTY = 0xFF000000;
constexpr float DOLL_SIZE_CAP = 45, DOLL_ASPECT = 1.5f;
constexpr unsigned VIEW_NONE = 14, VIEW_FIT = 3;
const unsigned s_rosterMsgs[] = {UI_MSG_PARTY_FORMED, UI_MSG_PARTY_HERO_ADDED, UI_MSG_PARTY_HERO_REMOVED,
                                 UI_MSG_POSSE_SELECTED};

struct GmPosseRoster {
    FrameId frameId;
    // 0 means nobody. It may name an agent without a portrait; AddDoll then highlights the
    // portrait once it is created.
    uint32_t selected;
};

// The first roster created reads the starting selection from the controlled character, and the
// last one destroyed clears it.
unsigned s_instanceCount;
// Select also compares against this to decide whether a change still has to be broadcast.
uint32_t s_sharedSelected;

void Color(FrameId doll, uint32_t color, uint32_t immediate) {
    const uint32_t words[2] = {color, immediate};
    FrameSendMsg(doll, GM_AGENT_DOLL_MSG_BACKGROUND_COLOR, (void*)words, nullptr);
}

void NoInput(FrameId doll) {
    const uint32_t words[3] = {0, 0, VIEW_NONE};
    FrameSendMsg(doll, GM_AGENT_DOLL_MSG_INPUT, (void*)words, nullptr);
}

FrameId DollOf(const GmPosseRoster& roster, uint32_t agent) {
    // The range is checked before the lookup, so agent 0 or an id too large gives no frame rather
    // than some other child.
    return agent && agent < AGENT_LIMIT ? FrameGetChild(roster.frameId, GM_HEROES_ROSTER_CHILD_AGENT_FIRST + agent) : 0;
}

bool IsDoll(FrameId child) {
    unsigned code = FrameGetChildCode(child);
    // Empty slots use codes from 0 up to the portrait count, so they must stay below the first
    // agent code to be told apart here.
    return code >= GM_HEROES_ROSTER_CHILD_AGENT_FIRST && code < CHILD_AGENT_TERM;
}

template <typename Each> void EachChild(FrameId frame, Each each) {
    FrameId child = FrameGetRelative(frame, FRAME_REL_CHILD_FIRST, 0);
    while (child) {
        // The next sibling is read before the call, because Rebuild destroys the child inside it.
        FrameId next = FrameGetRelative(frame, FRAME_REL_CHILD_NEXT, child);
        each(child);
        child = next;
    }
}

// A server's agent id that no portrait can carry is skipped with one log line.
bool Acceptable(uint32_t agent, const char* operation) {
    if (agent && agent < AGENT_LIMIT) return true;
    LogMsgA(LOG_TYPE_ERROR, "GmHeroesRoster: %s skips agent %#x", operation, agent);
    return false;
}

void AddDoll(GmPosseRoster& roster, uint32_t agent) {
    // An agent that already has a portrait is left alone without a log line, so a hero announced
    // twice appears once.
    if (!Acceptable(agent, "add") || DollOf(roster, agent)) return;
    FrameId doll = FrameCreate(roster.frameId, DOLL_STYLE, GM_HEROES_ROSTER_CHILD_AGENT_FIRST + agent, GmAgentDollProc,
                               0, nullptr);
    FrameGamepadSetFlags(doll, 48, 0);
    FrameSendMsg(doll, GM_AGENT_DOLL_MSG_SET_AGENT, (void*)(uintptr_t)agent, nullptr);
    NoInput(doll);
    const uint32_t view[2] = {VIEW_FIT, 1};
    FrameSendMsg(doll, GM_AGENT_DOLL_MSG_VIEW_MODE, (void*)view, nullptr);
    Color(doll, COLOR_BACKGROUND, 1);
    // The selection can be older than the portrait, as on create or after a rebuild. Select would
    // return early for an unchanged agent, so the highlight is applied here.
    if (agent != roster.selected) return;
    Color(doll, COLOR_SELECTED, 0);
    FrameSendMsg(doll, GM_AGENT_DOLL_MSG_SELECTED, (void*)1, nullptr);
}

// Makes portraits and empty slots together come to GM_HEROES_ROSTER_PORTRAITS, or leaves no slots
// when the portraits reach that number. If it were 4, three portraits would need one slot: code 0
// is kept or created and codes 1 to 3 are destroyed. Call it after portraits were added or
// removed.
void FillSlots(GmPosseRoster& roster) {
    unsigned dolls = 0;
    EachChild(roster.frameId, [&](FrameId child) { dolls += IsDoll(child); });
    // The comparison keeps the unsigned subtraction from wrapping when there are more portraits
    // than places.
    unsigned needed = dolls < GM_HEROES_ROSTER_PORTRAITS ? GM_HEROES_ROSTER_PORTRAITS - dolls : 0;
    for (unsigned code = 0; code < GM_HEROES_ROSTER_PORTRAITS; ++code) {
        FrameId slot = FrameGetChild(roster.frameId, code);
        if (!needed) {
            if (slot) FrameDestroy(slot);
            continue;
        }
        if (!slot) {
            slot = FrameCreate(roster.frameId, SLOT_STYLE, code, GmAgentDollProc, 0, nullptr);
            NoInput(slot);
            Color(slot, COLOR_EMPTY, 1);
        }
        // Kept slots are reordered too, since portraits may have been created after them and
        // RosterLayout walks the children in sibling order.
        FrameSetSiblingOrder(slot, FRAME_ORDER_BEFORE, 0);
        --needed;
    }
}

uint32_t LocalPlayerAgent() {
    return CharCliPlayerGetAgent(MissionCliGetPlayerId());
}

void Select(GmPosseRoster& roster, uint32_t agent) {
    if (agent == roster.selected) return;
    // The parent is told only when an earlier selection is replaced, not when the first one is
    // made. The notification carries the new agent but goes out before the state changes, so a
    // parent that asks for the selection at that moment still gets the old one.
    if (roster.selected) {
        FrameNotify(roster.frameId, GM_HEROES_ROSTER_NOTIFY_SELECTED, (void*)(uintptr_t)agent, nullptr);
        if (FrameId old = DollOf(roster, roster.selected)) {
            Color(old, COLOR_BACKGROUND, 0);
            FrameSendMsg(old, GM_AGENT_DOLL_MSG_SELECTED, nullptr, nullptr);
        }
    }
    // Must be set before the broadcast below: this roster receives it as well and then stops at
    // the first check.
    roster.selected = agent;
    if (FrameId now = DollOf(roster, agent)) {
        Color(now, COLOR_SELECTED, 0);
        FrameSendMsg(now, GM_AGENT_DOLL_MSG_SELECTED, (void*)1, nullptr);
    }
    // Ends the exchange between rosters. If one selects agent 7, it stores 7 and broadcasts;
    // another roster updates its own portraits, finds 7 already shared and sends nothing.
    if (s_sharedSelected == agent) return;
    s_sharedSelected = agent;
    FrameBroadcastMsg(UI_MSG_POSSE_SELECTED, (const void*)(uintptr_t)agent, nullptr);
}

void Rebuild(GmPosseRoster& roster) {
    EachChild(roster.frameId, [](FrameId child) {
        if (IsDoll(child)) FrameDestroy(child);
    });
    uint32_t player = LocalPlayerAgent();
    // AddDoll makes the same check, but checking here first logs a missing player agent under the
    // name of this operation.
    if (Acceptable(player, "rebuild")) AddDoll(roster, player);
    uint32_t party = PartyCliGetPlayerPartyId(), localPlayer = MissionCliGetPlayerId();
    for (unsigned i = 0, n = PartyCliGetHeroCount(party); i < n; ++i) {
        const PartyCliHero* hero = PartyCliGetHero(party, i);
        // The party's list can hold heroes of other players, which get no portrait here.
        if (hero && hero->ownerPlayerId == localPlayer) AddDoll(roster, hero->agentId);
    }
    // If the selected agent lost its portrait, the selection falls back to the player. This has to
    // wait until the portraits exist, or a hero that is still present would lose its selection.
    if (!DollOf(roster, roster.selected) && player) Select(roster, player);
    FillSlots(roster);
}

void HeroRemoved(GmPosseRoster& roster, const uint32_t* words) {
    // The words are read as party, agent and owner: the first must be 0 and the third the local
    // player, or the message is ignored.
    uint32_t agent = words[1];
    if (words[0] != 0 || words[2] != MissionCliGetPlayerId() || !Acceptable(agent, "remove")) return;
    FrameId doll = DollOf(roster, agent);
    if (!doll) {
        LogMsgA(LOG_TYPE_ERROR, "GmHeroesRoster: no portrait of hero agent %#x", agent);
        return;
    }
    // The selection moves while the old portrait still exists; the slots are filled after it is
    // gone, so that its place is counted as free.
    if (agent == roster.selected) Select(roster, CharCliAgentGetControlled());
    FrameDestroy(doll);
    FillSlots(roster);
}

// Measuring and placing share one size calculation so that they agree. A non-null measured returns
// before margins is used, so margins may then be null.
void RosterLayout(FrameId frame, float width, MathRect* margins, Vec2* measured) {
    unsigned count = 0;
    EachChild(frame, [&](FrameId) { ++count; });
    // Eight children in a width of 200 are 25 wide and 37.5 high; in 400 they would be 50 wide, so
    // the cap makes them 45 by 67.5. No children gives 0 instead of a division by zero, and a
    // negative width counts as 0.
    float size = count ? std::min(DOLL_SIZE_CAP, std::max(0.f, width) / (float)count) : 0;
    if (measured) {
        *measured = {(float)count * size, DOLL_ASPECT * size};
        return;
    }
    EachChild(frame, [&](FrameId child) {
        FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
                                     size, DOLL_ASPECT * size};
        FrameSetMargins(child, BOTTOM | LEFT | STACK_H, margins, &params);
    });
}

// ---- Name label ----

struct GmAgentNameLabel {
    FrameId frameId;
    uint32_t agent;
    // Nonzero when the label was asked to show a player; the name is then looked up by player
    // rather than by agent.
    uint32_t player;
    uint32_t flags; // bit 0 inactive
};

constexpr unsigned TEXT_STYLE = 0x2300, TEXT_FLAGS = 16;
constexpr float TEXT_GAP = 6;

bool IsCharacter(const GmAgentNameLabel& label) {
    // The view's type is asked last: a player or the character style settles the matter even when
    // the agent has no view yet.
    return label.player || FrameTestStyles(label.frameId, GM_NAME_LABEL_STYLE_CHARACTER) ||
           AvGetType(label.agent) == AV_TYPE_CHAR;
}

// Names come from the server: one that is no coded text is logged and left out.
void SetText(FrameId text, const CodedString* coded) {
    // Null or empty text leaves the old text standing, so clearing a text takes TEXT_NONE, as Show
    // does.
    if (!text || !coded || !*coded) return;
    if (!TextValidateCoded(coded)) {
        LogMsgA(LOG_TYPE_ERROR, "GmAgentNameLabel: a name that is no coded text left out");
        return;
    }
    FrameSendMsg(text, CTL_TEXTML_MSG_SET_CODED, (void*)coded, nullptr);
}

void SendTexts(const GmAgentNameLabel& label, unsigned msgId, void* data) {
    for (unsigned code : {GM_NAME_LABEL_CHILD_NAME, GM_NAME_LABEL_CHILD_PROFESSION})
        if (FrameId text = FrameGetChild(label.frameId, code)) FrameSendMsg(text, msgId, data, nullptr);
}

void RefreshName(const GmAgentNameLabel& label) {
    FrameId text = FrameGetChild(label.frameId, GM_NAME_LABEL_CHILD_NAME);
    // A player off the map has no agent, yet its name is known.
    if ((label.flags & 1) || !text || (!label.agent && !label.player)) return;
    // Stays null for an agent whose type matches no branch, and SetText then changes nothing.
    const CodedString* name = nullptr;
    uint32_t type = AvGetType(label.agent);
    if (label.player)
        name = CharCliPlayerGetName(label.player);
    else if (IsCharacter(label))
        name = CharCliAgentGetName(label.agent);
    else if (type == AV_TYPE_GADGET)
        name = GadgetCliGetName(label.agent);
    else if (type == AV_TYPE_ITEM)
        name = ItemCliGetName({ItemCliGetAgentItem(label.agent), 255, 0});
    SetText(text, name);
}

void RefreshProfession(const GmAgentNameLabel& label) {
    // Unlike the name, the professions are read from the agent, so a player without one gets no
    // profession text.
    if ((label.flags & 1) || !label.agent) return;
    FrameId text = FrameGetChild(label.frameId, GM_NAME_LABEL_CHILD_PROFESSION);
    bool level = !FrameTestStyles(label.frameId, GM_NAME_LABEL_STYLE_NO_LEVEL);
    SetText(text, IsCharacter(label) ? GmProfessionPairTextOfAgent(label.agent, level) : TextEncodeId(TEXT_NONE));
}

void Show(GmAgentNameLabel& label, uint32_t agent, uint32_t player) {
    // Clearing the flags also makes an inactive label active again. Both texts are blanked before
    // the refresh because a refresh that finds nothing would leave the previous agent's text in
    // place.
    label.agent = label.player = label.flags = 0;
    SetText(FrameGetChild(label.frameId, GM_NAME_LABEL_CHILD_NAME), TextEncodeId(TEXT_NONE));
    SetText(FrameGetChild(label.frameId, GM_NAME_LABEL_CHILD_PROFESSION), TextEncodeId(TEXT_NONE));
    label.agent = agent;
    label.player = player;
    RefreshName(label);
    RefreshProfession(label);
}

// The profession text, then 6 units on, the name; both centred on the height.
void LabelPlace(FrameId frame, float width, float height, Vec2* measured) {
    // Shifts the band by one unit towards lower y and keeps its height.
    MathRect margins = {0, -1, width, height - 1};
    Vec2 size = {};
    bool first = true;
    for (unsigned code : {GM_NAME_LABEL_CHILD_PROFESSION, GM_NAME_LABEL_CHILD_NAME}) {
        FrameId text = FrameGetChild(frame, code);
        // A missing or hidden text takes no width and adds no gap, so a name on its own starts at
        // the left edge.
        if (!text || !FrameIsShown(text)) continue;
        if (!first) margins.x0 += TEXT_GAP;
        // The same walk measures or places, so the gap has to go into the size as well as the
        // margins: texts 40 and 100 wide measure 146.
        if (measured)
            FrameMarginsOccupy(text, LEFT | CENTER | STACK_H, &margins, &size, nullptr);
        else
            FrameSetMargins(text, LEFT | CENTER | STACK_H, &margins, nullptr);
        if (measured && !first) size.x += TEXT_GAP;
        first = false;
    }
    if (measured) *measured = size;
}

void LabelCreate(const FrameMsgHdr& hdr) {
    *hdr.param = new (ALLOC(sizeof(GmAgentNameLabel))) GmAgentNameLabel{hdr.frameId, 0, 0, 0};
    for (unsigned code : {GM_NAME_LABEL_CHILD_PROFESSION, GM_NAME_LABEL_CHILD_NAME}) {
        // Without the name child, later lookups of it return no frame, which SetText, SendTexts
        // and RefreshName each check for.
        if (code == GM_NAME_LABEL_CHILD_NAME && (hdr.style & GM_NAME_LABEL_STYLE_NO_NAME)) continue;
        FrameId text = FrameCreate(hdr.frameId, TEXT_STYLE, code, CtlTextMlProc, 0, nullptr);
        FrameSendMsg(text, CTL_TEXTML_MSG_SET_FLAGS, (void*)(uintptr_t)TEXT_FLAGS, nullptr);
        FrameSetMouseFlags(text, 0, ~0u);
    }
    if (hdr.style & GM_NAME_LABEL_STYLE_FAINT) FrameSetOpacity(hdr.frameId, 0.5f);
    // An agent can be shown before its view exists; this message is what then fills in its name
    // and professions.
    FrameRegisterMsg(hdr.frameId, UI_MSG_AGENT_VIEW_CREATED);
    FrameRegisterMsg(hdr.frameId, UI_MSG_AGENT_LEVEL);
    FrameRegisterMsg(hdr.frameId, UI_MSG_AGENT_PROFESSIONS);
    if (!(hdr.style & GM_NAME_LABEL_STYLE_NO_NAME)) FrameRegisterMsg(hdr.frameId, UI_MSG_AGENT_NAME);
}

} // namespace

// A negative level means that no level is shown. A secondary profession selects the pair text and
// a primary alone the single one. With neither, level 20 gives the level text and -1 gives
// TEXT_NONE.
const CodedString* GmProfessionPairText(unsigned primary, unsigned secondary, int level) {
    if (secondary) {
        const CodedString* a = TextEncodeId(ConstCharGetProfessionAbbrev(primary));
        const CodedString* b = TextEncodeId(ConstCharGetProfessionAbbrev(secondary));
        return level < 0 ? TextEncode(TEXT_PAIR, CODED_1, a, CODED_2, b, 0)
                         : TextEncode(TEXT_PAIR, CODED_1, a, CODED_2, b, NUMBER, (unsigned)level, 0);
    }
    if (primary) {
        const CodedString* a = TextEncodeId(ConstCharGetProfessionAbbrev(primary));
        return level < 0 ? TextEncode(TEXT_SINGLE, CODED_1, a, 0)
                         : TextEncode(TEXT_SINGLE, CODED_1, a, NUMBER, (unsigned)level, 0);
    }
    return level < 0 ? TextEncodeId(TEXT_NONE) : TextEncode(TEXT_LEVEL, NUMBER, (unsigned)level, 0);
}

const CodedString* GmProfessionPairTextOfAgent(uint32_t agent, bool withLevel) {
    uint32_t primary = 0, secondary = 0;
    AvGetProfessions(agent, &primary, &secondary);
    // Passes -1 to leave out the level, since 0 would be printed as a number.
    return GmProfessionPairText(primary, secondary, withLevel ? (int)AvGetLevel(agent) : -1);
}

unsigned GmHeroesRosterProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        // Later rosters take over the selection already shared instead of asking for the
        // controlled character again.
        if (!s_instanceCount++) {
            // The server names the controlled character: a roster opened before it did selects nobody.
            s_sharedSelected = CharCliAgentGetControlled();
            if (!s_sharedSelected) LogMsgA(LOG_TYPE_ERROR, "GmHeroesRoster: no controlled character to select");
        }
        GmPosseRoster* roster = new (ALLOC(sizeof(GmPosseRoster))) GmPosseRoster{hdr.frameId, s_sharedSelected};
        *hdr.param = roster;
        // The state is already stored in the frame's parameter, because messages that reach this
        // frame during the rebuild need it.
        Rebuild(*roster);
        for (unsigned msgId : s_rosterMsgs)
            FrameRegisterMsg(hdr.frameId, msgId);
        return FrameDefProc(header, data, result);
    }
    case FRAME_MSG_DESTROY:
        ASSERT_TEXT(s_instanceCount, "sm_instanceCount");
        if (!--s_instanceCount) s_sharedSelected = 0;
        MemFree(*hdr.param);
        *hdr.param = nullptr;
        return FrameDefProc(header, data, result);
    }
    // Messages that arrive before create or after destroy find no state and get the default
    // handling.
    if (!hdr.param || !*hdr.param) return FrameDefProc(header, data, result);
    GmPosseRoster& roster = *(GmPosseRoster*)*hdr.param;
    switch (hdr.msgId) {
    case GM_HEROES_ROSTER_MSG_GET_SELECTED:
        ASSERT_TEXT(result, "selectedAgentId");
        *(uint32_t*)result = roster.selected;
        return 0;
    case GM_HEROES_ROSTER_MSG_SELECT: Select(roster, (uint32_t)(uintptr_t)data); return 0;
    case UI_MSG_PARTY_FORMED: Rebuild(roster); return 0;
    case UI_MSG_PARTY_HERO_ADDED: {
        const PtEntryMsg& msg = *(const PtEntryMsg*)data;
        const PartyCliHero* hero = (const PartyCliHero*)msg.entry;
        if (msg.partyId != 0 || !hero || hero->ownerPlayerId != MissionCliGetPlayerId()) return 0;
        AddDoll(roster, hero->agentId);
        FillSlots(roster);
        return 0;
    }
    case UI_MSG_PARTY_HERO_REMOVED: HeroRemoved(roster, (const uint32_t*)data); return 0;
    // The message's data is not read: Select stores the shared value before it broadcasts.
    case UI_MSG_POSSE_SELECTED: Select(roster, s_sharedSelected); return 0;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Notifications from empty slots leave the switch here and reach the default handling.
        if (notify.childCode < GM_HEROES_ROSTER_CHILD_AGENT_FIRST || notify.childCode >= CHILD_AGENT_TERM) break;
        uint32_t agent = notify.childCode - GM_HEROES_ROSTER_CHILD_AGENT_FIRST;
        // The data is read as a mouse message only once the id is known to be a press.
        if (notify.notifyId == GM_AGENT_DOLL_NOTIFY_PRESS && ((const FrameMouseMsg*)notify.data)->button == 0)
            Select(roster, agent);
        if (notify.notifyId == GM_AGENT_DOLL_NOTIFY_MOUSE_OVER)
            FrameSendMsg(notify.childId, GM_AGENT_DOLL_MSG_HOVER, notify.data, nullptr);
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        RosterLayout(hdr.frameId, layout.width, &margins, nullptr);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = {};
        RosterLayout(hdr.frameId, measure.width, nullptr, &size);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

unsigned GmAgentNameLabelProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: LabelCreate(hdr); return FrameDefProc(header, data, result);
    case FRAME_MSG_DESTROY:
        MemFree(*hdr.param);
        *hdr.param = nullptr;
        return FrameDefProc(header, data, result);
    }
    if (!hdr.param || !*hdr.param) return FrameDefProc(header, data, result);
    GmAgentNameLabel& label = *(GmAgentNameLabel*)*hdr.param;
    // Some messages carry a plain value in the data pointer and others a real address; word is
    // meaningful only for the former.
    uint32_t word = (uint32_t)(uintptr_t)data;
    switch (hdr.msgId) {
    case GM_NAME_LABEL_MSG_SHOW_AGENT: Show(label, word, 0); return 0;
    // Player 0 empties the label. A player without an agent still gets a name through RefreshName.
    case GM_NAME_LABEL_MSG_SHOW_PLAYER: Show(label, word ? CharCliPlayerGetAgent(word) : 0, word); return 0;
    case GM_NAME_LABEL_MSG_COLOR: SendTexts(label, CTL_TEXTML_MSG_SET_COLOR, data); return 0;
    case GM_NAME_LABEL_MSG_TEXT_FLAGS: SendTexts(label, CTL_TEXTML_MSG_SET_FLAGS, data); return 0;
    case GM_NAME_LABEL_MSG_TEXT_STYLE:
        for (unsigned code : {GM_NAME_LABEL_CHILD_NAME, GM_NAME_LABEL_CHILD_PROFESSION})
            if (FrameId text = FrameGetChild(label.frameId, code)) FrameSetTextStyle(text, word);
        return 0;
    case GM_NAME_LABEL_MSG_ACTIVE:
        if (!word) {
            // The texts stay as they are, and refreshes are held back until the label is activated
            // again and reads the current values.
            label.flags |= 1;
            return 0;
        }
        label.flags &= ~1u;
        RefreshName(label);
        RefreshProfession(label);
        return 0;
    case GM_NAME_LABEL_MSG_NAME:
        // Replaces the text without touching the stored agent, so the next refresh of an active
        // label can overwrite it.
        SetText(FrameGetChild(label.frameId, GM_NAME_LABEL_CHILD_NAME), (const CodedString*)data);
        return 0;
    case GM_NAME_LABEL_MSG_PROFESSIONS: {
        // The words are the primary and secondary profession and the level, where a negative level
        // leaves the level out.
        const int32_t* p = (const int32_t*)data;
        SetText(FrameGetChild(label.frameId, GM_NAME_LABEL_CHILD_PROFESSION),
                GmProfessionPairText((unsigned)p[0], (unsigned)p[1], p[2]));
        return 0;
    }
    case UI_MSG_AGENT_VIEW_CREATED:
        if (label.agent && word == label.agent) {
            RefreshName(label);
            RefreshProfession(label);
        }
        return 0;
    case UI_MSG_AGENT_LEVEL:
    case UI_MSG_AGENT_PROFESSIONS:
        // Here data points to a record that starts with the agent id, whereas the view message
        // above carries the id itself.
        if (label.agent && *(const uint32_t*)data == label.agent) RefreshProfession(label);
        return 0;
    case UI_MSG_AGENT_NAME:
        if (label.agent && *(const uint32_t*)data == label.agent) RefreshName(label);
        return 0;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        LabelPlace(hdr.frameId, layout.width, layout.height, nullptr);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = {};
        LabelPlace(hdr.frameId, measure.width, measure.height, &size);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}
