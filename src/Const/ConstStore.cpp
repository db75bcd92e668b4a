/*
 * Serves the records of many small constant tables by index, key or costume set, and maps a few
 * codes to texts or numbers. The store also has a derived index: on first use its items are sorted
 * by category and cut into one run per category, which the category calls then read. Feature
 * switches are the one part that depends on an earlier call, since their look-up procedure must be
 * installed before a feature is asked for.
 */
#include <algorithm>
#include <utility>

#include "Const/ConstLocal.h"

namespace {

constexpr TextStringId TEXT_NONE = 100298;
constexpr unsigned SCHEDULE_FINALS_FIRST = 100;

// The item index sorted by category, and where each category begins in it; built once.
struct StoreIndex {
    const ConstStoreItem* sorted[CONST_STORE_ITEMS];
    // There can be no more categories than items, so the item limit is enough here.
    ConstStoreCategory categories[CONST_STORE_ITEMS];
    unsigned categoryCount = 0;
};

unsigned Category(const ConstStoreItem* item) {
    return item->kind & 0xFF;
}

// In place, around the middle element: the order within a category is this sort's, which the store shows.
void SortByCategory(const ConstStoreItem** items, int low, int high) {
    while (low < high) {
        // The pivot is kept as a value, because the swaps below may move the element it came from.
        unsigned pivot = Category(items[low + (high - low) / 2]);
        int i = low;
        int j = high;
        while (i <= j) {
            while (Category(items[i]) < pivot)
                ++i;
            while (Category(items[j]) > pivot)
                --j;
            // Items equal to the pivot are swapped too, so the sort is not stable: A, B, C with
            // categories 2, 1, 2 come out as B, C, A. Another sort algorithm could change the
            // order shown.
            if (i <= j) std::swap(items[i++], items[j--]);
        }
        // Only the left part recurses; the loop goes on with the right part.
        SortByCategory(items, low, j);
        low = i;
    }
}

StoreIndex BuildStoreIndex() {
    StoreIndex index;
    unsigned count = s_storeCount;
    for (unsigned item = 0; item < count; ++item)
        index.sorted[item] = &s_store[item];
    // An empty table gives a high of -1, and the sort then does nothing.
    SortByCategory(index.sorted, 0, (int)count - 1);
    for (unsigned item = 0; item < count; ++item) {
        // Relies on the sort having put equal categories side by side. Categories 1, 1, 3 give a
        // run of two items and a run of one; the count is always raised on the newest run.
        if (!item || Category(index.sorted[item]) != Category(index.sorted[item - 1]))
            index.categories[index.categoryCount++] = {&index.sorted[item], 0};
        ++index.categories[index.categoryCount - 1].count;
    }
    return index;
}

const StoreIndex& GetStoreIndex() {
    static const StoreIndex s_index = BuildStoreIndex();
    return s_index;
}

void CheckCostumeColumn(unsigned profession) {
    // The limit is the number of professions, not COSTUME_COLUMNS, so the callers still have to
    // handle a profession without a column.
    ASSERT(profession < CHAR_PROFESSIONS);
}

} // namespace

const ConstStoreItem* ConstStoreGetItem(unsigned index) {
    return &CONST_LOOKUP(s_store, index, CONST_STORE_ITEMS, "index < arrsize(s_store)");
}

unsigned ConstStoreGetCategoryCount() {
    return GetStoreIndex().categoryCount;
}

// The argument is a position among the categories present, not the category number in an item's
// kind: if the table held only categories 1 and 3, position 1 would give category 3.
ConstStoreCategory ConstStoreGetCategory(unsigned category) {
    const StoreIndex& index = GetStoreIndex();
    ASSERT_TEXT(category < index.categoryCount, "category < s_categories");
    return index.categories[category];
}

// Language matters only in territory 2. The results do not follow the language order (3 gives 5, 4
// gives 4), so the switch cannot become a simple sum.
unsigned ConstStoreGetRegion(int territory, unsigned language) {
    if (territory != 2) return 1;
    switch (language) {
    case 2: return 3;
    case 3: return 5;
    case 4: return 4;
    case 5: return 6;
    default: return 2;
    }
}

// The same mapping as ConstStoreGetRegion, with mode in the place of the territory.
unsigned ConstStoreGetKindView(unsigned mode, unsigned kind) {
    if (mode != 2) return 1;
    switch (kind) {
    case 2: return 3;
    case 3: return 5;
    case 4: return 4;
    case 5: return 6;
    default: return 2;
    }
}

TextStringId ConstObserveGetCategoryName(unsigned category) {
    return CONST_LOOKUP(s_categoryName, category, CONST_OBSERVE_CATEGORIES, "category < arrsize(s_categoryName)");
}

TextStringId ConstTournamentGetScheduleName(unsigned index) {
    // Ordinary schedules count from 1 and the finals from 100, so 101 is the second entry of the
    // finals table. Index 0 and the gap between the two ranges fall through to TEXT_NONE.
    if (index >= 1 && index <= s_tournamentScheduleCount) return s_tournamentSchedule[index - 1];
    if (index >= SCHEDULE_FINALS_FIRST && index - SCHEDULE_FINALS_FIRST < s_tournamentScheduleFinalCount)
        return s_tournamentScheduleFinal[index - SCHEDULE_FINALS_FIRST];
    return TEXT_NONE;
}

const CodedString* ConstTournamentGetText(unsigned kind, unsigned number1, unsigned number2) {
    static const TextStringId s_kindText[] = {73504, 73499, 73500, 73501, 73497};
    // Kinds above 4 share one fallback text instead of failing.
    TextStringId textId = kind < arrsize(s_kindText) ? s_kindText[kind] : 73496;
    return TextEncode(textId, 1, number1, 2, number2, 0);
}

TextStringId ConstTournamentGetTicketName(unsigned ticketType) {
    return CONST_LOOKUP(s_ticketName, ticketType, CONST_TOURNAMENT_TICKETS, "ticketType < arrsize(s_ticketName)");
}

// The gold price is both returned and stored. Both pointers are written without a test, so neither
// may be null.
unsigned ConstGuildGetService(unsigned service, unsigned* gold, unsigned* secondCost) {
    ASSERT(service < GUILD_SERVICES);
    *gold = ConstRecord(s_guildService, s_guildServiceCount, service);
    *secondCost = 0;
    return *gold;
}

const ConstGlow* ConstGlowGetData(unsigned index) {
    return &CONST_LOOKUP(s_glow, index, CONST_GLOWS, "index < arrsize(s_glow)");
}

const ConstPostPreset* ConstPostPresetGetData(unsigned index) {
    return &CONST_LOOKUP(s_postPreset, index, CONST_POST_PRESETS, "index < CONST_POST_PRESETS");
}

const ConstNpcBang* ConstNpcBangGetData(unsigned index) {
    return &CONST_LOOKUP(s_npcBang, index, CONST_NPC_BANGS, "index < arrsize(s_npcBang)");
}

const ConstEffect* ConstEffectGetData(unsigned index) {
    return &CONST_LOOKUP(s_effect, index, CONST_EFFECTS, "index < arrsize(s_effect)");
}

const ConstAura* ConstAuraGetData(unsigned index) {
    return &CONST_LOOKUP(s_aura, index, CONST_AURAS, "index < arrsize(s_aura)");
}

const ConstEula* ConstEulaGetData(unsigned territory) {
    ASSERT_TEXT(territory < CONST_EULAS, "index < arrsize(s_eula)");
    const ConstEula& eula = ConstRecord(s_eula, s_eulaCount, territory);
    // Record n must carry territory n, which catches a table out of order. A territory beyond the
    // table's count has no row of its own to compare.
    ASSERT_TEXT(territory >= s_eulaCount || eula.territory == territory, "s_eula[index].territory == index");
    return &eula;
}

// The binary search needs the table sorted by key. *position holds the row after the one returned:
// if a key had rows 70 and 71, it would go from 0 to 71, then 72, and the next call would return
// null. It must be set back to 0 before another key is asked for.
const ConstKeyedText* ConstKeyedTextEnum(unsigned key, unsigned* position) {
    unsigned count = s_keyedTextCount;
    if (!*position) {
        auto below = [](const ConstKeyedText& text, unsigned wanted) { return text.key < wanted; };
        *position = (unsigned)(std::lower_bound(s_keyedText, s_keyedText + count, key, below) - s_keyedText);
    }
    if (*position >= count || s_keyedText[*position].key != key) return nullptr;
    return &s_keyedText[(*position)++];
}

const ConstFeat* ConstFeatGetData(unsigned index) {
    return &CONST_LOOKUP(s_featData, index, CONST_FEATS, "index < arrsize(s_featData)");
}

const ConstStreakClass* ConstStreakGetClass(unsigned index) {
    return &CONST_LOOKUP(s_streakClass, index, STREAK_CLASSES, "index < arrsize(s_streakClass)");
}

void ConstGetValuePair(unsigned row, uint32_t* state, uint32_t* pieceId) {
    const ConstMusicPiece& piece = ConstRecord(s_musicPiece, s_musicPieceCount, row);
    *state = piece.state;
    *pieceId = piece.pieceId;
}

uint32_t ConstCostumeGetSetValue(unsigned set) {
    // Set 0 wraps to a huge unsigned number, so this one comparison refuses both 0 and numbers
    // past the last set.
    ASSERT(set - 1 < COSTUME_BODY_COUNT);
    return ConstRecord(s_costumeBodyValue, s_costumeBodyValueCount, set - 1);
}

uint32_t ConstCostumeGetSetSlot(unsigned set, unsigned slot, unsigned profession) {
    ASSERT(set - 1 < COSTUME_BODY_COUNT);
    ASSERT_TEXT(slot < COSTUME_BODY_SLOTS, "slot < 4");
    CheckCostumeColumn(profession);
    if (profession >= COSTUME_COLUMNS) return 0;
    return ConstRecord(s_costumeBody, s_costumeBodyCount, set - 1).slots[profession][slot];
}

// Compares only the last of a set's slots. A profession without a column skips the loop and gives
// 0, which no set uses as its number.
unsigned ConstCostumeFindBody(uint32_t value, unsigned profession) {
    CheckCostumeColumn(profession);
    for (unsigned set = 1; set <= COSTUME_BODY_COUNT && profession < COSTUME_COLUMNS; ++set)
        if (ConstCostumeGetSetSlot(set, COSTUME_BODY_SLOTS - 1, profession) == value) return set;
    return 0;
}

uint32_t ConstCostumeGetHatValue(unsigned set) {
    ASSERT(set - 1 < COSTUME_HAT_COUNT);
    return ConstRecord(s_costumeHatValue, s_costumeHatValueCount, set - 1);
}

uint32_t ConstCostumeGetProfessionItem(unsigned set, unsigned profession) {
    ASSERT(set - 1 < COSTUME_HAT_COUNT);
    CheckCostumeColumn(profession);
    if (profession >= COSTUME_COLUMNS) return 0;
    return ConstRecord(s_costumeHat, s_costumeHatCount, set - 1).items[profession];
}

// Works like ConstCostumeFindBody, but a hat set has a single item per profession to compare.
unsigned ConstCostumeFindHat(uint32_t value, unsigned profession) {
    CheckCostumeColumn(profession);
    for (unsigned set = 1; set <= COSTUME_HAT_COUNT && profession < COSTUME_COLUMNS; ++set)
        if (ConstCostumeGetProfessionItem(set, profession) == value) return set;
    return 0;
}

// Null until ClientFeatureSetSwitches is called; ClientFeatureIsEnabled asserts that it is set.
static ClientFeatureProc s_featureSwitches;

void ClientFeatureSetSwitches(ClientFeatureProc switches) {
    s_featureSwitches = switches;
}

bool ClientFeatureIsEnabled(ClientFeature feature) {
    ASSERT(feature < CLIENT_FEATURES);
    ASSERT(s_featureSwitches);
    const ConstClientFeature& record = ConstRecord(s_clientFeature, s_clientFeatureCount, feature);
    // The table's enabled value is only the default handed over; the installed procedure has the
    // last word.
    return s_featureSwitches(record.name, record.enabled != 0);
}
