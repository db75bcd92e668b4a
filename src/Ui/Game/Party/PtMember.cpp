// The roster entries: a player with the heroes he brought, a henchman, a pet or other team agent. Each shows its
// agent through the agent status line and reports clicks on it as a selection. Heroes and pets carry a numbered
// commander button: heroes 1 to 7 in their owner's slot order, pets after the heroes of the hero table.
#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/GmAgentStatus.h"
#include "Ui/Game/Party/PtLocal.h"

namespace {

constexpr unsigned HEROES = 7;
constexpr unsigned LINE_STYLE = 0x468000 | 0x300, LINE_STYLE_BITS = 0x7000;
constexpr unsigned COMMANDER_STYLE = CTL_BTN_STYLE_CHECKBOX | 0x300;
constexpr float COMMANDER_SIZE = 20, HERO_GAP = 2;
constexpr TextStringId TEXT_NUMBER = 4;
// Messages of the agent status line.
enum : unsigned {
    LINE_MSG_ACTIVE = FRAME_MSG_EX + 1,
    LINE_MSG_PLAYER = FRAME_MSG_EX + 2,
    LINE_MSG_TARGETED = FRAME_MSG_EX + 3,
};

// The line's style from the entry's: 0x1000 kept, 0x2000 and 0x4000 become 0x100000 and 0x200000.
unsigned LineStyle(FrameId entry) {
    unsigned own = FrameTestStyles(entry, LINE_STYLE_BITS);
    return LINE_STYLE | (own & 0x1000) | (own & 0x2000 ? 0x100000 : 0) | (own & 0x4000 ? 0x200000 : 0);
}

FrameId MakeLine(FrameId entry, unsigned style, uint32_t agentId) {
    return FrameCreate(entry, style, PT_ENTRY_CHILD_LINE, GmAgentStatusProc, agentId, nullptr);
}

void SetNumber(FrameId button, unsigned number) {
    CtlBtnSetCodedText(button, TextEncode(TEXT_NUMBER, 1u, number, 0u));
}

// The line's notification 7 (its agent became the target, or no longer is) as a selection of the entry.
void NotifySelection(FrameId entry, uint32_t memberType, const void* targeted, uint32_t id) {
    PtSelection selection = {memberType, targeted ? 1u : 0u, id};
    FrameNotify(entry, PT_ENTRY_NOTIFY_SELECTION, &selection, nullptr);
}

void MarkLine(FrameId entry, const PtSelection& selection) {
    FrameSendMsg(FrameGetChild(entry, PT_ENTRY_CHILD_LINE), LINE_MSG_TARGETED, (void*)(uintptr_t)selection.valid,
                 nullptr);
}

const PtEntryMsg& CreateMsg(void* data, const char* what) {
    const PtEntryMsg* msg = *(const PtEntryMsg* const*)data;
    ASSERT_TEXT(msg, "msg.createParam");
    ASSERT_TEXT(msg->entry, what);
    return *msg;
}

class CPtPlayer : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        const PtEntryMsg& msg = CreateMsg(data, "uiMsg.member");
        const PartyCliPlayer& player = *(const PartyCliPlayer*)msg.entry;
        m_partyId = msg.partyId;
        m_playerId = player.playerId;
        FrameId line = MakeLine(m_frameId, LineStyle(m_frameId), 0);
        PtSend(line, LINE_MSG_PLAYER, (void*)(uintptr_t)m_playerId);
        if (!(player.flags & 1)) PtSend(line, LINE_MSG_ACTIVE, nullptr);
        for (unsigned i = 0; const PartyCliHero* hero = PartyCliGetHero(m_partyId, i); ++i)
            if (hero->ownerPlayerId == m_playerId) AddHero(*hero, 0);
        for (unsigned msgId :
             {UI_MSG_PARTY_HERO_ADDED, UI_MSG_PARTY_HERO_REMOVED, UI_MSG_PARTY_PLAYER_DATA, UI_MSG_PARTY_PLAYER_STATE})
            FrameRegisterMsg(m_frameId, msgId);
    }

    void OnUiMsg(unsigned msgId, const uint32_t* words) {
        if (words[0] != m_partyId) return;
        const PtEntryMsg& msg = *(const PtEntryMsg*)words;
        switch (msgId) {
        case UI_MSG_PARTY_HERO_ADDED:
            if (msg.entry && ((const PartyCliHero*)msg.entry)->ownerPlayerId == m_playerId)
                AddHero(*(const PartyCliHero*)msg.entry, msgId);
            break;
        case UI_MSG_PARTY_HERO_REMOVED:
            if (words[2] == m_playerId) RemoveHero(words[1]);
            break;
        case UI_MSG_PARTY_PLAYER_DATA:
        case UI_MSG_PARTY_PLAYER_STATE:
            if (!msg.entry || ((const PartyCliPlayer*)msg.entry)->playerId != m_playerId) break;
            if (msgId == UI_MSG_PARTY_PLAYER_DATA)
                PtSend(LineFrame(), LINE_MSG_PLAYER, (void*)(uintptr_t)m_playerId);
            else
                PtSend(LineFrame(), LINE_MSG_ACTIVE, nullptr);
            break;
        }
    }

    void Select(const PtSelection& selection) {
        if (selection.memberType == MEMBER_TYPE_PLAYER && selection.id == m_playerId)
            return MarkLine(m_frameId, selection);
        if (selection.memberType != MEMBER_TYPE_HERO || selection.id >> 16 != m_playerId) return;
        uint32_t agentId = selection.id & 0xFFFF;
        m_selectedHero = selection.valid ? agentId : 0;
        if (FrameId hero = FrameGetChild(m_frameId, PT_PLAYER_CHILD_HERO_FIRST + agentId))
            PtSend(hero, PT_ENTRY_MSG_SELECT, &selection);
    }

    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == PT_ENTRY_CHILD_LINE && notify.notifyId == PT_ENTRY_NOTIFY_TARGETED)
            NotifySelection(m_frameId, MEMBER_TYPE_PLAYER, notify.data, m_playerId);
        else if (notify.childCode >= PT_PLAYER_CHILD_HERO_FIRST && notify.notifyId == PT_ENTRY_NOTIFY_SELECTION)
            FrameNotify(m_frameId, PT_ENTRY_NOTIFY_SELECTION, notify.data, nullptr);
    }
    // The line, then the heroes in slot order.
    template <typename Place> void EachChild(Place place) {
        place(LineFrame());
        for (uint32_t agent : m_heroAgentId)
            if (agent) place(FrameGetChild(m_frameId, PT_PLAYER_CHILD_HERO_FIRST + agent));
    }
    void OnFrameLayout(void* data) override {
        PtStackLayout(*(const FrameMsgLayout*)data, [this](auto place) { EachChild(place); });
    }
    void OnFrameMeasure(void* data) override {
        PtStackMeasure(*(const FrameMsgMeasure*)data, [this](auto place) { EachChild(place); });
    }

private:
    FrameId LineFrame() const { return FrameGetChild(m_frameId, PT_ENTRY_CHILD_LINE); }
    void AddHero(const PartyCliHero& hero, unsigned msgId) {
        if (hero.agentId >= 0xFFFF || m_playerId >= 0xFFFF) return PtUtilRefuse(msgId, "hero agent", hero.agentId);
        unsigned slot = 0;
        while (slot < HEROES && m_heroAgentId[slot])
            ++slot;
        if (slot == HEROES) return PtUtilRefuse(msgId, "hero beyond the seventh", hero.agentId);
        unsigned code = PT_PLAYER_CHILD_HERO_FIRST + hero.agentId;
        if (FrameGetChild(m_frameId, code)) return PtUtilRefuse(msgId, "hero already listed", hero.agentId);
        m_heroAgentId[slot] = hero.agentId;
        PtEntryMsg msg = {m_partyId, &hero};
        FrameId entry = FrameCreate(m_frameId, FrameTestStyles(m_frameId, 0x7FFF) | 0x300, code, PtHeroProc,
                                    (uintptr_t)&msg, nullptr);
        FrameEnable(entry, FrameIsEnabled(m_frameId));
        PtSend(entry, PT_HERO_MSG_SET_SLOT, (void*)(uintptr_t)slot);
        FrameUpdateRect(m_frameId);
    }
    void RemoveHero(uint32_t agentId) {
        unsigned slot = 0;
        while (slot < HEROES && m_heroAgentId[slot] != agentId)
            ++slot;
        if (!agentId || slot == HEROES) return PtUtilRefuse(UI_MSG_PARTY_HERO_REMOVED, "hero not listed", agentId);
        if (m_selectedHero == agentId) {
            m_selectedHero = 0;
            PtSelection selection = {MEMBER_TYPE_HERO, 0, PtUtilPackHeroSelection(m_playerId, agentId)};
            FrameNotify(m_frameId, PT_ENTRY_NOTIFY_SELECTION, &selection, nullptr);
        }
        FrameDestroy(FrameGetChild(m_frameId, PT_PLAYER_CHILD_HERO_FIRST + agentId));
        for (; slot + 1 < HEROES; ++slot) {
            m_heroAgentId[slot] = m_heroAgentId[slot + 1];
            if (m_heroAgentId[slot])
                PtSend(FrameGetChild(m_frameId, PT_PLAYER_CHILD_HERO_FIRST + m_heroAgentId[slot]), PT_HERO_MSG_SET_SLOT,
                       (void*)(uintptr_t)slot);
        }
        m_heroAgentId[HEROES - 1] = 0;
        FrameUpdateRect(m_frameId);
    }

    uint32_t m_partyId = 0, m_playerId = 0;
    uint32_t m_heroAgentId[HEROES] = {};
    uint32_t m_selectedHero = 0;
};

class CPtHero : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        const PartyCliHero& hero = *(const PartyCliHero*)CreateMsg(data, "uiMsg.hero").entry;
        m_agentId = hero.agentId;
        m_ownerId = hero.ownerPlayerId;
        unsigned style = LineStyle(m_frameId);
        if (MissionCliGetMap() == MISSION_MAP_OUTPOST) style &= ~0x40000u;
        MakeLine(m_frameId, style, m_agentId);
        if (m_ownerId == MissionCliGetPlayerId())
            FrameCreate(m_frameId, COMMANDER_STYLE, PT_ENTRY_CHILD_COMMANDER, CtlBtnProc, 0, nullptr);
    }
    void SetSlot(int slot) {
        m_slot = slot;
        if (FrameId button = FrameGetChild(m_frameId, PT_ENTRY_CHILD_COMMANDER)) SetNumber(button, slot + 1);
    }
    uint32_t Packed() const { return PtUtilPackHeroSelection(m_ownerId, m_agentId); }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == PT_ENTRY_CHILD_LINE && notify.notifyId == PT_ENTRY_NOTIFY_TARGETED)
            NotifySelection(m_frameId, MEMBER_TYPE_HERO, notify.data, Packed());
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        FrameId button = FrameGetChild(m_frameId, PT_ENTRY_CHILD_COMMANDER);
        if (button)
            FrameSetMargins(button, LEFT | TOP | STACK_H, &rect, nullptr);
        else
            FrameMarginsInset(COMMANDER_SIZE, LEFT, &rect);
        FrameMarginsInset(HERO_GAP, LEFT, &rect);
        FrameSetMargins(FrameGetChild(m_frameId, PT_ENTRY_CHILD_LINE), FILL_H | TOP, &rect, nullptr);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 line = FrameGetPreferredSizeWithin(FrameGetChild(m_frameId, PT_ENTRY_CHILD_LINE),
                                                {measure.width - COMMANDER_SIZE - HERO_GAP, 0});
        measure.size[0] = measure.width;
        measure.size[1] = line.y > COMMANDER_SIZE ? line.y : COMMANDER_SIZE;
    }

    uint32_t m_agentId = 0, m_ownerId = 0;
    int m_slot = -1;
};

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
        PtStackLayout(*(const FrameMsgLayout*)data,
                      [this](auto place) { place(FrameGetChild(m_frameId, PT_ENTRY_CHILD_LINE)); });
    }
    void OnFrameMeasure(void* data) override {
        PtStackMeasure(*(const FrameMsgMeasure*)data,
                       [this](auto place) { place(FrameGetChild(m_frameId, PT_ENTRY_CHILD_LINE)); });
    }

    uint32_t m_agentId = 0;
};

class CPtTeamAgent : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        m_agentId = *(const uint32_t*)CreateMsg(data, "uiMsg.teamAgent").entry;
        MakeLine(m_frameId, LineStyle(m_frameId), m_agentId);
        FrameCreate(m_frameId, COMMANDER_STYLE, PT_ENTRY_CHILD_COMMANDER, CtlBtnProc, 0, nullptr);
        FrameRegisterMsg(m_frameId, UI_MSG_PET_ADDED);
        FrameRegisterMsg(m_frameId, UI_MSG_PET_NAME_QUERY);
        PetUpdate(false);
    }
    // The button shows while the agent has a pet record, numbered after the hero table's heroes.
    void PetUpdate(bool notify) {
        PetEntry pet;
        bool isPet = CharCliGetPetInfo(m_agentId, &pet);
        FrameId button = FrameGetChild(m_frameId, PT_ENTRY_CHILD_COMMANDER);
        FrameShow(button, isPet);
        if (!isPet) return;
        m_number = CharCliHeroCount();
        unsigned iterator = 0;
        for (AgentId agent; (agent = CharCliEnumPets(&iterator));) {
            ++m_number;
            if (agent == m_agentId) break;
        }
        SetNumber(button, m_number);
        if (notify) FrameNotify(m_frameId, PT_ENTRY_NOTIFY_TARGETED, (void*)(uintptr_t)m_agentId, nullptr);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        FrameId button = FrameGetChild(m_frameId, PT_ENTRY_CHILD_COMMANDER);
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

template <class T> T* Get(const FrameMsgHdr& hdr) {
    return static_cast<T*>(UiCtlInstanceGet(hdr));
}

} // namespace

unsigned PtPlayerProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case PT_ENTRY_MSG_SELECT: Get<CPtPlayer>(hdr)->Select(*(const PtSelection*)data); return 1;
    case UI_MSG_PARTY_HERO_ADDED:
    case UI_MSG_PARTY_HERO_REMOVED:
    case UI_MSG_PARTY_PLAYER_DATA:
    case UI_MSG_PARTY_PLAYER_STATE: Get<CPtPlayer>(hdr)->OnUiMsg(hdr.msgId, (const uint32_t*)data); break;
    }
    return UiCtlInstanceProc<CPtPlayer>(header, data, result);
}

unsigned PtHeroProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case PT_ENTRY_MSG_SELECT: {
        const PtSelection& selection = *(const PtSelection*)data;
        if (selection.memberType == MEMBER_TYPE_HERO && selection.id == Get<CPtHero>(hdr)->Packed())
            MarkLine(hdr.frameId, selection);
        return 1;
    }
    case PT_HERO_MSG_SET_SLOT: Get<CPtHero>(hdr)->SetSlot((int)(uintptr_t)data); return 1;
    }
    return UiCtlInstanceProc<CPtHero>(header, data, result);
}

unsigned PtHenchmanProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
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
        if (*(const uint32_t*)data == Get<CPtTeamAgent>(hdr)->m_agentId) Get<CPtTeamAgent>(hdr)->PetUpdate(true);
        break;
    case UI_MSG_PET_NAME_QUERY: {
        const PtPetNumberQuery& query = *(const PtPetNumberQuery*)data;
        CPtTeamAgent* agent = Get<CPtTeamAgent>(hdr);
        if (query.agentId == agent->m_agentId && agent->m_number) *query.number = agent->m_number;
        break;
    }
    }
    return UiCtlInstanceProc<CPtTeamAgent>(header, data, result);
}
