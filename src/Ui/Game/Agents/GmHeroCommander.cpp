// The hero commander registry over the in-game context's slot table and records.
#include "Ui/Game/Agents/GmHeroCommander.h"

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"
#include "Pref/Pref.h"

namespace {

// State of a record GmHeroCommanderAcquire has made but nobody has numbered yet;
// GmHeroCommanderRemove leaves such records as they are.
constexpr uint32_t UNNUMBERED = 0xFFFFFFFF;
// PREF_HIGH is added to the slot itself, not to its distance from FIRST_PREFS: slots 0 to 2 give
// 54 to 56, slot 3 gives 97.
constexpr unsigned FIRST_PREFS = 3, PREF_LOW = 54, PREF_HIGH = 94;

// The local player's heroes in the own party's list order; at most one per slot, a further one logged.
unsigned ActiveHeroes(uint32_t (&heroes)[DLG_AGENT_COMMANDERS]) {
    const uint32_t party = PartyCliGetPlayerPartyId(), player = MissionCliGetPlayerId();
    unsigned count = 0;
    for (unsigned i = 0; i < PartyCliGetHeroCount(party); ++i) {
        const PartyCliHero* entry = PartyCliGetHero(party, i);
        if (!entry || entry->ownerPlayerId != player) continue;
        // The check comes before the write, so the array cannot overrun; the loop goes on so that
        // each surplus hero gets its own log line.
        if (count == DLG_AGENT_COMMANDERS) {
            LogMsgA(LOG_TYPE_ERROR, "GmHeroCommander: hero %u beyond the %u commanders", entry->heroId, count);
            continue;
        }
        heroes[count++] = entry->heroId;
    }
    return count;
}

// Answers the record count when the hero has no record, so callers compare with Count() before
// they index.
unsigned IndexOf(uint32_t hero) {
    TArray<GmContextHeroCommander>& records = GmContextGet()->heroCommanders;
    for (unsigned i = 0; i < records.Count(); ++i)
        if (records[i].heroId == hero) return i;
    return records.Count();
}

// Slot entry and record go together, since GmHeroCommanderEnum asserts that a taken slot has a
// record. The slot is read first because the record holds it, and the ordered delete keeps the id
// order that insertion relies on.
void Delete(unsigned index) {
    GmContext* context = GmContextGet();
    const unsigned slot = context->heroCommanders[index].slotIndex;
    ASSERT_TEXT(slot < DLG_AGENT_COMMANDERS, "commander->slotIndex < arrsize(context->heroCommanderSlot)");
    context->heroCommanderSlot[slot] = 0;
    context->heroCommanders.DeleteOrdered(index);
}

} // namespace

unsigned GmHeroCommanderSlotPref(unsigned slot) {
    return slot < FIRST_PREFS ? PREF_LOW + slot : PREF_HIGH + slot;
}

GmContextHeroCommander* GmHeroCommanderGet(uint32_t hero) {
    TArray<GmContextHeroCommander>& records = GmContextGet()->heroCommanders;
    unsigned index = IndexOf(hero);
    // This points into the array, so a later insert or delete can leave it on another record;
    // fetch it again afterwards.
    return index < records.Count() ? &records[index] : nullptr;
}

GmContextHeroCommander* GmHeroCommanderAcquire(uint32_t hero) {
    if (GmContextHeroCommander* record = GmHeroCommanderGet(hero)) return record;
    GmContext* context = GmContextGet();
    unsigned slot = 0;
    // Zero marks a free slot, so a hero id has to be nonzero to hold one.
    while (slot < DLG_AGENT_COMMANDERS && context->heroCommanderSlot[slot])
        ++slot;
    ASSERT_TEXT(slot < DLG_AGENT_COMMANDERS, "slotIndex < arrsize(context->heroCommanderSlot)");
    context->heroCommanderSlot[slot] = hero;
    TArray<GmContextHeroCommander>& records = context->heroCommanders;
    unsigned index = 0;
    // Stops at the first id that is not smaller: with records 3 and 9, hero 5 goes in at index 1.
    while (index < records.Count() && records[index].heroId < hero)
        ++index;
    GmContextHeroCommander* record = records.InsertAt(index);
    *record = {UNNUMBERED, slot, hero};
    return record;
}

GmContextHeroCommander* GmHeroCommanderForHero(uint32_t hero) {
    uint32_t heroes[DLG_AGENT_COMMANDERS];
    const unsigned count = ActiveHeroes(heroes);
    unsigned position = 0;
    while (position < count && heroes[position] != hero)
        ++position;
    if (position == count) {
        LogMsgA(LOG_TYPE_ERROR, "GmHeroCommander: hero %u is none of the player's heroes", hero);
        return nullptr;
    }
    GmContextHeroCommander* record = GmHeroCommanderAcquire(hero);
    // The number is the place in the party list and may differ from the slot, which stays put when
    // the list changes.
    record->state = position;
    return record;
}

GmContextHeroCommander* GmHeroCommanderEnum(unsigned* index) {
    GmContext* context = GmContextGet();
    while (*index < DLG_AGENT_COMMANDERS) {
        // The index moves on before the return, so the caller passes the same variable again to
        // continue.
        const uint32_t hero = context->heroCommanderSlot[(*index)++];
        if (!hero) continue;
        GmContextHeroCommander* record = GmHeroCommanderGet(hero);
        ASSERT_TEXT(record, "commander");
        return record;
    }
    return nullptr;
}

GmContextHeroCommander* GmHeroCommanderGetBySlot(unsigned slot) {
    if (slot >= DLG_AGENT_COMMANDERS) return nullptr;
    const uint32_t hero = GmContextGet()->heroCommanderSlot[slot];
    return hero ? GmHeroCommanderGet(hero) : nullptr;
}

void GmHeroCommanderSync() {
    uint32_t heroes[DLG_AGENT_COMMANDERS];
    const unsigned count = ActiveHeroes(heroes);
    TArray<GmContextHeroCommander>& records = GmContextGet()->heroCommanders;
    // Runs backwards because a delete shifts the later records down by one.
    for (unsigned i = records.Count(); i-- > 0;) {
        bool kept = false;
        for (unsigned n = 0; n < count && !kept; ++n)
            kept = heroes[n] == records[i].heroId;
        // Departed heroes go before new ones are acquired, so their slots are free again and the
        // acquire below finds one.
        if (!kept) Delete(i);
    }
    for (unsigned n = 0; n < count; ++n) {
        GmContextHeroCommander* record = GmHeroCommanderAcquire(heroes[n]);
        record->state = n;
        if (PrefIsWindowVisible(GmHeroCommanderSlotPref(record->slotIndex)))
            FrameBroadcastMsg(UI_MSG_HERO_COMMANDER_OPEN, (const void*)(uintptr_t)heroes[n], nullptr);
    }
}

void GmHeroCommanderRemove(uint32_t hero) {
    TArray<GmContextHeroCommander>& records = GmContextGet()->heroCommanders;
    const unsigned index = IndexOf(hero);
    if (index == records.Count()) return;
    // Copied out now, since the record is gone after the delete.
    const uint32_t removed = records[index].state;
    Delete(index);
    for (unsigned i = 0; i < records.Count(); ++i) {
        GmContextHeroCommander& record = records[i];
        // With number 1 removed, 0 stays, 2 becomes 1 and 3 becomes 2.
        if (record.state == UNNUMBERED || removed == UNNUMBERED || record.state <= removed) continue;
        --record.state;
        // The message carries the agent, not the hero id, so a hero without one is renumbered but
        // not announced.
        const HeroData* data = CharCliHeroGetData(record.heroId);
        if (!data || !data->agent) {
            LogMsgA(LOG_TYPE_ERROR, "GmHeroCommander: renumbered hero %u has no agent", record.heroId);
            continue;
        }
        FrameBroadcastMsg(UI_MSG_HERO_COMMANDER_RENUMBERED, (const void*)(uintptr_t)data->agent, nullptr);
    }
}
