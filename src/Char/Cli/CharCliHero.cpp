// Heroes (the account's pool and those activated as agents) and the agents' pets.
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Char/Cli/CharMsgRecord.h"
#include "Composite/Composite.h"
#include "Const/ConstChar.h"
#include "Const/ConstStore.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCli.h"

namespace {

// Hero id 0 stands for no hero, so an id taken into the pool lies between 1 and HEROES - 1.
constexpr uint32_t HERO_UNUSED = 0;
constexpr uint32_t HERO_POOL_DISABLED = 1;
// Infinite coordinates mean that no flag is placed, and each newly activated hero starts this way.
// The flag handler rejects only NaN, so an incoming message can also carry infinity.
constexpr CharMapPoint kNoFlag = {INFINITY, INFINITY, 0, 0};

// A player-appearance hero wears equipment slots 2-6 as its five parts, or the costumes the player shows.
constexpr unsigned HERO_FIRST_PART_SLOT = 2;
constexpr unsigned EQUIP_SLOT_COSTUME_BODY = 7;
constexpr unsigned EQUIP_SLOT_COSTUME_HAT = 8;
constexpr uint32_t EQUIP_DISPLAY_COSTUME_BODY = 0x10;
constexpr uint32_t EQUIP_DISPLAY_COSTUME_HAT = 0x40;
// Part 2 comes from equipment slot 4. It is the one part the body costume table leaves out, so
// body and hat costumes never write the same part.
constexpr unsigned HERO_HAT_PART = 2;

// The pool is sorted by hero id. The result points into the array, so don't hold it across an
// insert or delete.
HeroData* PoolFind(uint32_t hero) {
    return CharCliContextGet()->heroPool.FindSorted(hero, nullptr);
}

// Activated heroes are sorted by agent, not by hero. To get from a hero to its agent, go through
// the pool record's agent field; the entry's hero field leads back.
HeroEntry* EntryFind(AgentId agent) {
    return CharCliContextGet()->heroEntries.FindSorted(agent, nullptr);
}

// Removes an activated hero and broadcasts a copy of its entry, which outlives the removal.
void Deactivate(unsigned index) {
    CharCliContext* c = CharCliContextGet();
    HeroEntry copy = c->heroEntries[index];
    // Activation refuses a pool record whose agent is set, so without this reset the hero could
    // not be activated again.
    if (HeroData* data = PoolFind(copy.hero)) data->agent = 0;
    c->heroEntries.DeleteOrdered(index);
    FrameBroadcastMsg(UI_MSG_HERO_DEACTIVATED, &copy, nullptr);
}

PetEntry* PetFind(AgentId agent) {
    return CharCliContextGet()->petTable.FindSorted(agent, nullptr);
}

void PetRemoveAt(unsigned index) {
    TArray<PetEntry>& pets = CharCliContextGet()->petTable;
    AgentId agent = pets[index].agent;
    // The table owns the name, so it is freed here while the index still refers to this pet; after
    // the delete the slot may hold the next one.
    MemFree(pets[index].name);
    pets.DeleteOrdered(index);
    // The message parameter is the agent id itself, not a pointer to it. The pet is already gone,
    // so a receiver can't look it up any more.
    FrameBroadcastMsg(UI_MSG_PET_REMOVED, (const void*)(uintptr_t)agent, nullptr);
}

// Changes one of the pet's two modes and broadcasts the matching message. An agent without a pet
// is ignored silently, because the hero handlers pass on their agent without knowing which kind it
// is.
void PetSetMode(AgentId agent, uint32_t mode, bool locked) {
    PetEntry* pet = PetFind(agent);
    if (!pet) return;
    (locked ? pet->lockedMode : pet->aiMode) = mode;
    const uint32_t msg[2] = {agent, mode};
    FrameBroadcastMsg(locked ? UI_MSG_PET_AI_MODE_LOCK : UI_MSG_PET_AI_MODE, msg, nullptr);
}

// Shared lookup for changes to a pool record. On failure it logs under the caller's operation
// name, leaves *data null and returns false, so callers just return.
bool HeroPoolChange(const char* operation, uint32_t hero, HeroData** data) {
    *data = PoolFind(hero);
    if (!*data) LogMsgA(LOG_TYPE_ERROR, "%s (hero %d): Hero not in hero pool", operation, hero);
    return *data != nullptr;
}

// Gives null for an empty slot. The visible result is required by the call but not used; whether
// costumes show is decided by the display flags.
const ItemCliData* EquippedData(uint32_t inventory, unsigned slot) {
    bool visible;
    ItemId item = ItemCliGetEquippedItem(inventory, slot, &visible);
    return item ? ItemCliGetData(item) : nullptr;
}

// A part word: the tint byte above the composite id; the dye goes in the extra word.
void SetPart(HeroData* data, unsigned part, const ItemCliData& item, uint32_t component) {
    // The component must fit in the low 16 bits, or it would run into the tint. Tint 0x12 with
    // component 0x345 gives 0x120345.
    data->appearance[part] = (uint32_t)item.dyeTint << 16 | component;
    data->appearanceExtra[part] = item.dye;
}

// The hero takes the player's look (summary: the player composite's appearance word; 0 gives it its own back).
void SetPlayerAppearance(uint32_t hero, uint32_t summary) {
    HeroData* data;
    if (!HeroPoolChange("HeroSetAppearance", hero, &data)) return;
    // The choice is stored before the inventory check, so it is kept even when there is no
    // equipment to copy yet. In that case the earlier parts stay as they were.
    data->composite = summary;
    if (summary && !ItemCliHasPlayerInventory()) return;
    // Parts are cleared first because the loop below skips empty slots, which would otherwise keep
    // the previous look. For summary 0 this clearing is the whole job.
    MemZero(data->appearance, sizeof data->appearance);
    MemZero(data->appearanceExtra, sizeof data->appearanceExtra);
    if (!summary) return;
    const uint32_t inventory = ItemCliGetPlayerInventory();
    const uint32_t display = CharCliGetEquipDisplayFlags();
    // Without a profession (0) or an entry (CHAR_PROFESSIONS) the column past the tables, which answers 0.
    const uint32_t primary = CharCliAgentGetPrimaryProfession(CharCliAgentGetControlled());
    // The subtraction is unsigned: profession 1 gives column 0, while profession 0 wraps to a huge
    // value, fails the comparison and gets COSTUME_COLUMNS.
    const unsigned column = primary - 1 < COSTUME_COLUMNS ? primary - 1 : COSTUME_COLUMNS;
    // Equipment goes in first, part 0 from slot 2 up to part 4 from slot 6. The costumes below
    // overwrite it, so this order must stay.
    for (unsigned part = 0; part < CHAR_MODEL_PARTS; ++part) {
        if (const ItemCliData* item = EquippedData(inventory, HERO_FIRST_PART_SLOT + part))
            SetPart(data, part, *item, item->modelFileId);
    }
    // Costume sets are keyed by their first column; an item that keys no set leaves the equipment shown.
    const ItemCliData* body =
        display & EQUIP_DISPLAY_COSTUME_BODY ? EquippedData(inventory, EQUIP_SLOT_COSTUME_BODY) : nullptr;
    // Set 0 means no set, which also covers a hidden costume and an empty costume slot.
    if (unsigned set = body ? ConstCostumeFindBody(body->modelFileId, 0) : 0) {
        // Each pair is a model part and the costume slot that fills it, so part 0 takes costume
        // slot 3 and part 3 takes slot 0. All four parts get the body item's tint and dye,
        // replacing those of the single pieces.
        static constexpr unsigned kCostumeSlotOfPart[][2] = {{0, 3}, {1, 1}, {3, 0}, {4, 2}};
        for (const auto& [part, costumeSlot] : kCostumeSlotOfPart)
            SetPart(data, part, *body, ConstCostumeGetSetSlot(set, costumeSlot, column));
    }
    const ItemCliData* hat =
        display & EQUIP_DISPLAY_COSTUME_HAT ? EquippedData(inventory, EQUIP_SLOT_COSTUME_HAT) : nullptr;
    if (unsigned set = hat ? ConstCostumeFindHat(hat->modelFileId, 0) : 0)
        SetPart(data, HERO_HAT_PART, *hat, ConstCostumeGetProfessionItem(set, column));
    const char16_t* name = CharCliPlayerGetCharName(MissionCliGetPlayerId());
    StrCopy(data->name, name ? name : u"", HERO_NAME_CHARS);
}

} // namespace

// Start with *iterator at 0; null marks the end. The iterator is a plain index, so removing the
// hero just returned shifts the next one into its place and the walk skips it.
const HeroEntry* CharCliEnumHeroes(unsigned* iterator) {
    const TArray<HeroEntry>& entries = CharCliContextGet()->heroEntries;
    return *iterator < entries.Count() ? &entries[(*iterator)++] : nullptr;
}

// Walks the whole pool, including heroes that have no agent at the moment.
const HeroData* CharCliEnumHeroData(unsigned* iterator) {
    const TArray<HeroData>& pool = CharCliContextGet()->heroPool;
    return *iterator < pool.Count() ? &pool[(*iterator)++] : nullptr;
}

unsigned CharCliHeroCount() {
    return CharCliContextGet()->heroEntries.Count();
}

unsigned CharCliHeroDataCount() {
    return CharCliContextGet()->heroPool.Count();
}

const HeroData* CharCliHeroGetData(uint32_t hero) {
    return PoolFind(hero);
}

const HeroEntry* CharCliHeroGetByAgent(AgentId agent) {
    return EntryFind(agent);
}

// A hero missing from the pool also gives false. Use CharCliHeroGetData where that differs from an
// enabled hero.
bool CharCliHeroIsDisabled(uint32_t hero) {
    const HeroData* data = PoolFind(hero);
    return data && (data->poolFlags & HERO_POOL_DISABLED);
}

// Only sends a message, and only while MissionCliGetMap gives zero. The pool and the activated
// heroes don't change here; they follow the incoming messages.
void CharCliHeroAdd(uint32_t hero) {
    ASSERT(hero < HEROES && hero != HERO_UNUSED);
    if (!MissionCliGetMap()) CharMsgSendHeroAdd(hero);
}

void CharCliHeroRemove(uint32_t hero) {
    ASSERT(hero <= HEROES && hero != HERO_UNUSED);
    if (!MissionCliGetMap()) CharMsgSendHeroRemove(hero);
}

void CharCliHeroResetAppearance(uint32_t hero) {
    // Calls the incoming message's own function directly, so the pool flag and its broadcast take
    // effect at once, before anything is sent.
    CharCliOnHeroDisable(hero);
    SetPlayerAppearance(hero, 0);
    CharCliHeroRemove(hero);
    CharMsgSendHeroAppearance(hero, 0);
}

void CharCliHeroUseAppearance(uint32_t hero, uint32_t choice) {
    CompositeSummary summary;
    CompositeGetSummary(nullptr, &summary);
    SetPlayerAppearance(hero, summary.appearance);
    CharCliHeroRemove(hero);
    // Value 0 is what CharCliHeroResetAppearance sends, so choices are shifted by one: choice 0
    // goes out as 1.
    CharMsgSendHeroAppearance(hero, choice + 1);
}

void CharCliOnHeroDataAdd(const HeroData& record, bool disabled, bool hasName) {
    if (record.hero == HERO_UNUSED || record.hero >= HEROES) {
        LogMsgA(LOG_TYPE_ERROR, "HeroDataAdd (hero %d, level %d): hero id", record.hero, record.level);
        return;
    }
    // The hero lists name the hero by its two professions.
    if (record.valueA >= CHAR_PROFESSIONS || record.valueB >= CHAR_PROFESSIONS) {
        LogMsgA(LOG_TYPE_ERROR, "HeroDataAdd (hero %d): professions %u and %u", record.hero, record.valueA,
                record.valueB);
        return;
    }
    TArray<HeroData>& pool = CharCliContextGet()->heroPool;
    unsigned index;
    // On a miss, index is the position that keeps the pool sorted, and the insert below relies on
    // it. Nothing may change the pool in between.
    if (pool.FindSorted(record.hero, &index)) {
        LogMsgA(LOG_TYPE_ERROR, "HeroDataAdd (hero %d, level %d): Hero already added", record.hero, record.level);
        return;
    }
    HeroData* data = pool.InsertAt(index);
    *data = record;
    // These fields are set here whatever the record holds: a hero enters the pool without an agent
    // and gets one only through activation.
    data->agent = 0;
    data->poolFlags = disabled ? HERO_POOL_DISABLED : 0;
    // The field holds just 1 or 0 at this point, telling whether the record came with a name.
    // SetPlayerAppearance later replaces it with the composite's appearance word.
    data->composite = hasName;
    if (!hasName) MemZero(data->name, sizeof data->name);
    // Guarantees termination, since the record's name is copied as it stands.
    data->name[HERO_NAME_CHARS - 1] = 0;
    FrameBroadcastMsg(UI_MSG_HERO_DATA_ADDED, data, nullptr);
}

void CharCliOnHeroActivate(uint32_t hero, AgentId agent, uint32_t inventory, uint32_t aiMode) {
    if (!CharCliCheckAgent("HeroActivate", agent)) return;
    TArray<HeroEntry>& entries = CharCliContextGet()->heroEntries;
    unsigned index;
    HeroData* data = PoolFind(hero);
    // The index from this failed search is used for the insert further down. The pool lookup
    // doesn't touch this array, so it stays valid.
    if (entries.FindSorted(agent, &index)) {
        LogMsgA(LOG_TYPE_ERROR, "HeroActivate (hero %d, agent %d, inventoryId %d, aiMode %d): Hero already activated",
                hero, agent, inventory, aiMode);
        return;
    }
    // One log text covers three causes: the hero isn't in the pool, it already has an agent, or
    // the AI mode is out of range.
    if (!data || data->agent || aiMode >= CHAR_AI_MODES) {
        LogMsgA(LOG_TYPE_ERROR, "HeroActivate (hero %d, agent %d, inventoryId %d, aiMode %d): Hero not in hero pool",
                hero, agent, inventory, aiMode);
        return;
    }
    // Pool record and entry must refer to each other; Deactivate undoes both sides together.
    data->agent = agent;
    HeroEntry* entry = entries.InsertAt(index);
    *entry = {agent, hero, inventory, aiMode, kNoFlag, 0};
    FrameBroadcastMsg(UI_MSG_HERO_ACTIVATED, entry, nullptr);
}

void CharCliOnHeroDeactivate(AgentId agent) {
    unsigned index;
    if (!CharCliContextGet()->heroEntries.FindSorted(agent, &index)) {
        LogMsgA(LOG_TYPE_ERROR, "HeroDeactivate (agent %d): Hero not activated", agent);
        return;
    }
    Deactivate(index);
}

// Unlike CharCliOnHeroDeactivate, an agent that is no activated hero is passed over without a log
// line, so it can be called for any agent.
void CharCliHeroRemoveAgent(AgentId agent) {
    unsigned index;
    if (CharCliContextGet()->heroEntries.FindSorted(agent, &index)) Deactivate(index);
}

void CharCliOnHeroAiMode(AgentId agent, uint32_t mode) {
    if (mode >= CHAR_AI_MODES) {
        LogMsgA(LOG_TYPE_ERROR, "CharCliOnHeroAiMode (agent %d): mode %d", agent, mode);
        return;
    }
    if (HeroEntry* entry = EntryFind(agent)) {
        entry->aiMode = mode;
        FrameBroadcastMsg(UI_MSG_HERO_AI_MODE, entry, nullptr);
    }
    // The agent may be a pet instead of a hero, so both tables are tried. If neither has it,
    // nothing happens and nothing is logged.
    PetSetMode(agent, mode, false);
}

void CharCliOnHeroFlags(AgentId agent, uint32_t flags) {
    if (HeroEntry* entry = EntryFind(agent)) {
        entry->flags = flags;
        FrameBroadcastMsg(UI_MSG_HERO_FLAGS, entry, nullptr);
    }
    // For a pet, the same word is stored as its locked mode.
    PetSetMode(agent, flags, true);
}

void CharCliOnHeroFlagMove(AgentId agent, const CharMapPoint& point) {
    HeroEntry* entry = EntryFind(agent);
    if (!entry) {
        LogMsgA(LOG_TYPE_ERROR, "CommandMoveToPoint (agent %d, point %f, %f): Hero not activated", agent,
                (double)point.x, (double)point.y);
        return;
    }
    entry->flagPoint = point;
    // A point alone doesn't tell whose flag moved, so the agent is sent in front of it. The
    // payload lives on the stack, so receivers must copy what they want to keep.
    struct {
        AgentId agent;
        CharMapPoint point;
    } payload = {agent, point};
    FrameBroadcastMsg(UI_MSG_HERO_FLAG_MOVED, &payload, nullptr);
}

// Only the pool flag changes; a hero that is activated stays activated. The broadcast goes out
// even if the flag was already set.
void CharCliOnHeroDisable(uint32_t hero) {
    HeroData* data;
    if (!HeroPoolChange("HeroDisable", hero, &data)) return;
    data->poolFlags |= HERO_POOL_DISABLED;
    FrameBroadcastMsg(UI_MSG_HERO_DISABLED, data, nullptr);
}

void CharCliOnHeroEnable(uint32_t hero) {
    HeroData* data;
    if (!HeroPoolChange("HeroEnable", hero, &data)) return;
    data->poolFlags &= ~HERO_POOL_DISABLED;
    FrameBroadcastMsg(UI_MSG_HERO_ENABLED, data, nullptr);
}

void CharCliOnHeroPoolValue(uint32_t hero, uint32_t value) {
    HeroData* data;
    if (!HeroPoolChange("CharCliOnHeroPoolValue", hero, &data)) return;
    data->poolValue = value;
    FrameBroadcastMsg(UI_MSG_HERO_POOL_UPDATE, data, nullptr);
}

// The level is kept in the pool record, so the agent is first turned into a hero through its
// entry. Agents that aren't heroes are ignored, and no message is broadcast.
void CharCliHeroOnLevel(AgentId agent, uint32_t level) {
    const HeroEntry* entry = EntryFind(agent);
    if (!entry) return;
    if (HeroData* data = PoolFind(entry->hero)) data->level = level;
}

void CharCliOnPetAdd(AgentId agent, AgentId owner, const char16_t* name, uint32_t valueA, uint32_t valueB,
                     uint32_t aiMode) {
    if (!CharCliCheckAgent("PetAdd", agent)) return;
    TArray<PetEntry>& pets = CharCliContextGet()->petTable;
    unsigned index;
    // Checked before the name is duplicated, so a rejected pet leaves no allocated string behind.
    if (pets.FindSorted(agent, &index)) {
        LogMsgA(LOG_TYPE_ERROR, "PetAdd (agent %d, aiMode %d): Pet already added", agent, aiMode);
        return;
    }
    *pets.InsertAt(index) = {agent, owner, StrDup(name), valueA, valueB, aiMode, 0};
    const uint32_t msg[2] = {agent, aiMode};
    FrameBroadcastMsg(UI_MSG_PET_ADDED, msg, nullptr);
}

void CharCliOnPetRemove(AgentId agent) {
    unsigned index;
    if (!CharCliContextGet()->petTable.FindSorted(agent, &index)) {
        LogMsgA(LOG_TYPE_ERROR, "PetRemove (agent %d): Pet not added", agent);
        return;
    }
    PetRemoveAt(index);
}

void CharCliPetRemoveAgent(AgentId agent) {
    unsigned index;
    if (CharCliContextGet()->petTable.FindSorted(agent, &index)) PetRemoveAt(index);
}

void CharCliOnPetRename(AgentId agent, const char16_t* name) {
    PetEntry* pet = PetFind(agent);
    if (!pet) {
        LogMsgA(LOG_TYPE_ERROR, "PetRename (agent %d): Pet data not reported", agent);
        return;
    }
    // The old string is freed before the new one is copied, so name must not point to the pet's
    // current name. Name pointers obtained earlier through CharCliGetPetInfo become invalid here.
    MemFree(pet->name);
    pet->name = StrDup(name);
    FrameBroadcastMsg(UI_MSG_PET_RENAMED, (const void*)(uintptr_t)agent, nullptr);
}

// Same index walk as for the heroes, but it yields agent ids, with 0 marking the end.
AgentId CharCliEnumPets(unsigned* iterator) {
    const TArray<PetEntry>& pets = CharCliContextGet()->petTable;
    return *iterator < pets.Count() ? pets[(*iterator)++].agent : 0;
}

// Copies the entry but not the string: info->name still belongs to the table, must not be freed by
// the caller and lasts only until the pet is renamed or removed. Without a pet, info is left
// untouched.
bool CharCliGetPetInfo(AgentId agent, PetEntry* info) {
    const PetEntry* pet = PetFind(agent);
    if (pet) *info = *pet;
    return pet != nullptr;
}

// Frees the hero arrays as well as the pets, without any broadcast. The names are separate
// allocations, so they have to go before the array that holds their pointers.
void CharCliPetsFree(CharCliContext* c) {
    for (unsigned i = 0; i < c->petTable.Count(); ++i)
        MemFree(c->petTable[i].name);
    c->petTable.Free();
    c->heroEntries.Free();
    c->heroPool.Free();
}

// Handlers.

bool CharMsgOnHeroAiMode(const void* record, void*) {
    CRecord msg(record);
    CharCliOnHeroAiMode(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnHeroFlags(const void* record, void*) {
    CRecord msg(record);
    CharCliOnHeroFlags(msg.Word(1), msg.Word(2));
    return true;
}

bool CharMsgOnHeroFlagMove(const void* record, void*) {
    CRecord msg(record);
    CharMapPoint point = {msg.Float(2), msg.Float(3), msg.Word(4), 0};
    // A bad point is logged and dropped, yet the handler still returns true, as it does for every
    // record here.
    if (std::isnan(point.x) || std::isnan(point.y)) {
        LogMsgA(LOG_TYPE_ERROR, "CommandMoveToPoint (agent %d): point", msg.Word(1));
        return true;
    }
    CharCliOnHeroFlagMove(msg.Word(1), point);
    return true;
}

bool CharMsgOnHeroActivate(const void* record, void*) {
    CRecord msg(record);
    CharCliOnHeroActivate(msg.Word(1), msg.Word(2), msg.Word(3), msg.Word(4));
    return true;
}

// 114: hero, level, valueA, valueB, valueC, poolValue, disabled, has-name; 115 adds ten words, valueD and a name.
static HeroData ReadHero(const CRecord& msg) {
    // Starts from zeros, so fields the shorter record lacks, such as the parts and the name, are
    // already empty. Words 7 and 8 are left to the callers.
    HeroData data = {};
    data.hero = msg.Word(1);
    data.level = msg.Word(2);
    data.valueA = msg.Word(3);
    data.valueB = msg.Word(4);
    data.valueC = msg.Word(5);
    data.poolValue = msg.Word(6);
    return data;
}

bool CharMsgOnHeroDataAdd(const void* record, void*) {
    CRecord msg(record);
    // This record has no name text, so false is passed without reading word 8.
    CharCliOnHeroDataAdd(ReadHero(msg), msg.Word(7) != 0, false);
    return true;
}

bool CharMsgOnHeroDataAddNamed(const void* record, void*) {
    CRecord msg(record);
    HeroData data = ReadHero(msg);
    // With five parts, the appearance words are 9 to 13 and the extra words 14 to 18, just before
    // valueD at 19. The fixed offsets depend on that part count.
    for (unsigned i = 0; i < CHAR_MODEL_PARTS; ++i) {
        data.appearance[i] = msg.Word(9 + i);
        data.appearanceExtra[i] = msg.Word(14 + i);
    }
    data.valueD = msg.Word(19);
    // Copied even if word 8 says there is no name; CharCliOnHeroDataAdd then clears it in the
    // pool's copy.
    StrCopy(data.name, msg.Text(20), HERO_NAME_CHARS);
    CharCliOnHeroDataAdd(data, msg.Word(7) != 0, msg.Word(8) != 0);
    return true;
}

bool CharMsgOnHeroDeactivate(const void* record, void*) {
    CharCliOnHeroDeactivate(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnHeroDisable(const void* record, void*) {
    CharCliOnHeroDisable(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnHeroEnable(const void* record, void*) {
    CharCliOnHeroEnable(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnHeroPoolValue(const void* record, void*) {
    CRecord msg(record);
    CharCliOnHeroPoolValue(msg.Word(1), msg.Word(2));
    return true;
}

// 177: pet, owner, name, valueA, valueB, AI mode.
bool CharMsgOnPetAdd(const void* record, void*) {
    CRecord msg(record);
    // The name field takes up words 3 to 18, which is why the next value is read from word 19.
    CharCliOnPetAdd(msg.Word(1), msg.Word(2), msg.Text(3), msg.Word(19), msg.Word(20), msg.Word(21));
    return true;
}

bool CharMsgOnPetRemove(const void* record, void*) {
    CharCliOnPetRemove(CRecord(record).Word(1));
    return true;
}

bool CharMsgOnPetRename(const void* record, void*) {
    CRecord msg(record);
    CharCliOnPetRename(msg.Word(1), msg.Text(2));
    return true;
}
