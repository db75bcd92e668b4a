/*
 * Remembers which skill groups are open, in one slot per user, keyed by pref type, sort method and
 * group key. A record is made only when a group's state first departs from its default, so a
 * lookup without one falls back to DefaultOpen. Attribute syncs compare the agent's points with a
 * bit set kept per user and act just on a change, which lets a group toggled by hand stay as it is
 * until the attribute gains its first point or loses its last. Changes of a record's open state
 * pass through SetOpen, which broadcasts them.
 */
#include "Base/Rtl/Array.h"
#include "Base/Rtl/ByteHash.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstChar.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"
#include "Ui/Game/Skills/GmCtlSkList.h"

namespace {

// One past the last slot. UserOf returns it for unlisted agents, so it must be ruled out before
// s_users is indexed.
constexpr unsigned NO_USER = SkillListContext::SKILL_LIST_USERS;

struct SkillListGroupState {
    // The key, from which the hash is computed at Add: these three must not change while the
    // record is in the table.
    uint32_t m_prefType = 0, m_sortMethod = 0, groupKey = 0;
    THashLink<SkillListGroupState> link;
    uint32_t open = 0;
};

struct SkillListUser {
    THashTableDeclare<SkillListGroupState, &SkillListGroupState::link> groupStates;
    TArray<uint32_t> attribBits; // never ends in a zero word

    SkillListUser() { groupStates.SetSlotCount(8); }
    ~SkillListUser() { Clear(); }
    void Clear() {
        // The table links the records but does not free them, so each is unlinked first and then
        // destroyed by hand, matching the placement new in Make.
        while (SkillListGroupState* state = groupStates.Head()) {
            groupStates.Remove(state);
            state->~SkillListGroupState();
            MemFree(state);
        }
        // With the bits gone too, the next sync sees every attribute that has points as newly
        // gained and opens its group again.
        attribBits.Free();
    }
};

// One for the program's run: users are made at start-up and freed at exit.
SkillListUser s_users[SkillListContext::SKILL_LIST_USERS];

// The hash of the three key words' twelve little-endian bytes.
unsigned KeyHash(uint32_t prefType, uint32_t sortMethod, uint32_t groupKey) {
    const uint32_t words[3] = {prefType, sortMethod, groupKey};
    uint8_t bytes[12];
    for (unsigned i = 0; i < 12; ++i)
        bytes[i] = (uint8_t)(words[i / 4] >> (8 * (i % 4)));
    unsigned hash;
    return HashBytes(&hash, bytes, sizeof bytes);
}

bool DefaultOpen(uint32_t prefType, uint32_t sortMethod, uint32_t groupKey) {
    // Groups start open, except the deck builder's groups for real attributes, which wait for a
    // first point.
    return !(prefType == GM_CTL_SKILL_LIST_PREF_DECK_BUILDER && sortMethod == SKILL_LIST_SORT_ATTRIBUTE &&
             groupKey < CHAR_ATTRIBS);
}

SkillListGroupState* Find(SkillListUser& user, uint32_t prefType, uint32_t sortMethod, uint32_t groupKey) {
    // Different keys can share a hash, so the whole key is compared. Null means the group is still
    // in its default state.
    return user.groupStates.FindIf(KeyHash(prefType, sortMethod, groupKey), [&](const SkillListGroupState* state) {
        return state->m_prefType == prefType && state->m_sortMethod == sortMethod && state->groupKey == groupKey;
    });
}

// Call only after Find returned null, or the key would have two records. Starting from the default
// makes ToggleGroup's first flip reverse what IsGroupOpen reported until then.
SkillListGroupState* Make(SkillListUser& user, uint32_t prefType, uint32_t sortMethod, uint32_t groupKey) {
    ASSERT_TEXT(prefType < GM_CTL_SKILL_LIST_PREF_TYPES, "m_prefType < GM_CTL_SKILL_LIST_PREF_TYPES");
    ASSERT_TEXT(sortMethod < SKILL_LIST_SORT_METHODS, "m_sortMethod < SKILL_LIST_SORT_METHODS");
    auto* state = new (ALLOC(sizeof(SkillListGroupState))) SkillListGroupState();
    state->m_prefType = prefType;
    state->m_sortMethod = sortMethod;
    state->groupKey = groupKey;
    state->open = DefaultOpen(prefType, sortMethod, groupKey);
    user.groupStates.Add(state, KeyHash(prefType, sortMethod, groupKey));
    return state;
}

void SetOpen(SkillListGroupState* state, uint32_t open, AgentId agent) {
    if (open == state->open) return;
    // Stored before the broadcast, so a receiver that asks IsGroupOpen gets the new state.
    state->open = open;
    const UiMsgSkillListGroupOpen msg = {agent, state->m_prefType, state->m_sortMethod, state->groupKey, open};
    FrameBroadcastMsg(UI_MSG_SKILL_LIST_GROUP_OPEN_CHANGED, &msg, nullptr);
}

// NO_USER for an agent that is neither the controlled character nor one of its first 38 heroes.
unsigned UserOf(AgentId agent) {
    // The test for 0 keeps agent 0 from matching while no character is controlled.
    if (agent && agent == CharCliAgentGetControlled()) return 0;
    const HeroEntry* hero = CharCliHeroGetByAgent(agent);
    // Hero 37 gets slot 38, the last one; hero 38 would need slot 39 and gets NO_USER.
    return hero && hero->hero + 1 < NO_USER ? hero->hero + 1 : NO_USER;
}

SkillListUser& UserOfListed(AgentId agent) {
    unsigned user = UserOf(agent);
    ASSERT_TEXT(user < SkillListContext::SKILL_LIST_USERS, "skillListUser < SkillListContext::SKILL_LIST_USERS");
    return s_users[user];
}

// Opens the deck builder's attribute group when the agent's attribute gains its first point, closes it when the
// points are gone.
void SyncAttribute(SkillListUser& user, unsigned attribute, AgentId agent) {
    ASSERT_TEXT(agent, "currentAgentId");
    // An agent without attributes counts as having no points, and its attribute is then not read.
    bool has = CharCliAgentHasAttribs(agent) && CharCliAgentGetAttrib(agent, attribute)->baseValue != 0;
    // Attribute 37, for example, is bit 5 of word 1. Words beyond the array's end count as zero.
    unsigned word = attribute >> 5;
    uint32_t bit = 1u << (attribute & 31);
    TArray<uint32_t>& bits = user.attribBits;
    bool had = word < bits.Count() && (bits[word] & bit);
    if (has == had) return;
    if (has) {
        while (bits.Count() <= word)
            bits.Add(0);
        bits[word] |= bit;
    } else {
        bits[word] &= ~bit;
        // Trailing zero words are cut to keep the array's rule: {1, 0x20} without attribute 37
        // becomes {1, 0} and then {1}.
        unsigned count = bits.Count();
        while (count && !bits[count - 1])
            --count;
        bits.Trunc(count);
    }
    SkillListGroupState* state = Find(user, GM_CTL_SKILL_LIST_PREF_DECK_BUILDER, SKILL_LIST_SORT_ATTRIBUTE, attribute);
    // Without a record the group is closed by default, so losing the points needs no record and no
    // broadcast.
    if (!state && !has) return;
    if (!state) state = Make(user, GM_CTL_SKILL_LIST_PREF_DECK_BUILDER, SKILL_LIST_SORT_ATTRIBUTE, attribute);
    SetOpen(state, has, agent);
}

// The view's syncs name agents the server chose: a hero beyond the users (or not in the hero table yet) is left out.
void SyncIfListed(AgentId agent) {
    if (!agent) return;
    if (UserOf(agent) == NO_USER) {
        LogMsgA(LOG_TYPE_ERROR, "Skill list sync: agent %u is neither the controlled character nor a listed hero",
                agent);
        return;
    }
    SkillListContext::SyncAgent(agent);
}

} // namespace

bool SkillListContext::IsGroupOpen(AgentId agent, unsigned prefType, unsigned sortMethod, uint32_t groupKey) {
    if (!agent || prefType == GM_CTL_SKILL_LIST_PREF_TYPES) return true;
    // A window may still show an agent the server has since taken from the player's heroes: it keeps no state.
    if (UserOf(agent) == NO_USER) return DefaultOpen(prefType, sortMethod, groupKey);
    const SkillListGroupState* state = Find(UserOfListed(agent), prefType, sortMethod, groupKey);
    return state ? state->open != 0 : DefaultOpen(prefType, sortMethod, groupKey);
}

void SkillListContext::ToggleGroup(AgentId agent, unsigned prefType, unsigned sortMethod, uint32_t groupKey) {
    if (UserOf(agent) == NO_USER) return;
    SkillListUser& user = UserOfListed(agent);
    SkillListGroupState* state = Find(user, prefType, sortMethod, groupKey);
    if (!state) state = Make(user, prefType, sortMethod, groupKey);
    SetOpen(state, !state->open, agent);
}

void SkillListContext::SyncAgent(AgentId agent) {
    unsigned user = UserOf(agent);
    ASSERT_TEXT(user != NO_USER, "SkillListContext::SKILL_LIST_USERS != skillListUser");
    // Tests before it decrements, so attribute 0 is still handled and the unsigned counter ends
    // the loop there.
    for (unsigned attribute = CHAR_ATTRIBS; attribute-- > 0;)
        SyncAttribute(s_users[user], attribute, agent);
}

void GmCtlSkListSyncAttribute(AgentId agent, unsigned attribute) {
    if (attribute >= CHAR_ATTRIBS) {
        LogMsgA(LOG_TYPE_ERROR, "Skill list attribute sync: agent %u, attribute %u is not an attribute", agent,
                attribute);
        return;
    }
    unsigned user = UserOf(agent);
    if (user != NO_USER) SyncAttribute(s_users[user], attribute, agent);
}

void GmCtlSkListSyncAll() {
    // Collected first because each sync may broadcast; that way no receiver runs in the middle of
    // the hero enumeration.
    TArray<AgentId> agents;
    if (AgentId controlled = CharCliAgentGetControlled()) agents.Add(controlled);
    unsigned iterator = 0;
    while (const HeroEntry* hero = CharCliEnumHeroes(&iterator))
        agents.Add(hero->agent);
    for (unsigned i = 0; i < agents.Count(); ++i)
        SyncIfListed(agents[i]);
}

void GmCtlSkListOnHeroAdded(const void* payload) {
    // The party client's payload: {party id, entry}.
    struct HeroAdded {
        uint32_t partyId;
        const PartyCliHero* hero;
    };
    const PartyCliHero& hero = *((const HeroAdded*)payload)->hero;
    // Heroes that belong to other players in the party have no slot here.
    if (hero.ownerPlayerId == MissionCliGetPlayerId()) SyncIfListed(hero.agentId);
}

// Frees the records without a broadcast, so windows are not told that their groups fell back to
// the defaults.
void GmCtlSkListContextClear() {
    for (SkillListUser& user : s_users)
        user.Clear();
}
