/*
 * Draws a deck from one seed, or answers whether a skill is in it by repeating the draw, with
 * nothing stored. The seed is first spread into a list of seeds, so that every profession has one
 * for its ordinary draw and one for its elite draw, found by its place in PROFESSION_ORDER. Each
 * draw starts its own generator, so a profession gives the same skills whether it is drawn alone
 * or with the others. Listing and testing must use the same pools, seeds and counts, or they would
 * disagree about the same deck.
 */
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Random.h"
#include "Const/ConstLocal.h"

namespace {

// A profession's place here picks its seeds: profession 7 stands first and draws with seeds[0] and
// seeds[CONST_SEALED_DECK_PROFESSIONS]. Reordering the list changes the decks of existing seeds as
// well as the order in which they are listed.
constexpr unsigned PROFESSION_ORDER[CONST_SEALED_DECK_PROFESSIONS] = {7, 5, 4, 6, 3, 1, 2, 10, 8, 9};
constexpr SkillId COMMON_SKILLS[] = {0, 2};

// Indexes into DeckPools::pool, matched against the pool number of the table's entries. The two
// sub-pools must stay next to each other, as DrawOrdinary passes them on as an array of two.
enum : unsigned {
    POOL_ORDINARY = 0,
    POOL_SUB1 = 1,
    POOL_SUB2 = 2,
    POOL_ELITE = 3,
};

struct DeckPools {
    TArray<SkillId> pool[4];
};

// The entries keep their table order, and the draws pick by position, so moving rows in the table
// changes the decks.
void GetPools(unsigned profession, DeckPools* pools) {
    for (unsigned index = 0; index < s_sealedDeckPoolCount; ++index) {
        const ConstSealedDeckSkill& entry = s_sealedDeckPool[index];
        if (entry.profession == profession) pools->pool[entry.pool].Add(entry.skillId);
    }
}

// The draw of `count` skills: one from each sub-pool, then the rest from the other sub-pool entries and the pool.
// The count is unsigned as the decks were made: when the sub-pools alone exceed it, it wraps and every candidate
// is taken.
void Draw(const TArray<SkillId>& pool, const TArray<SkillId>* subPools, unsigned seed, unsigned count,
          TArray<SkillId>* output) {
    CRandom random;
    random.Seed(seed);
    TArray<SkillId> candidates;
    unsigned remaining = count;
    for (unsigned sub = 0; sub < 2; ++sub) {
        const TArray<SkillId>& subPool = subPools[sub];
        // An empty sub-pool must use up no random number, or the later picks would shift; it would
        // also make the modulo below divide by zero.
        if (!subPool.Count()) continue;
        unsigned chosen = random.GetUnsigned() % subPool.Count();
        for (unsigned index = 0; index < subPool.Count(); ++index) {
            if (index == chosen) {
                output->Add(subPool[index]);
                --remaining;
            } else {
                candidates.Add(subPool[index]);
            }
        }
    }
    for (unsigned index = 0; index < pool.Count(); ++index)
        candidates.Add(pool[index]);
    // Stops early when the candidates run out, so the output can hold fewer than count skills.
    for (unsigned taken = 0; taken != remaining && candidates.Count(); ++taken) {
        unsigned index = random.GetUnsigned() % candidates.Count();
        output->Add(candidates[index]);
        // Taking the pick out stops the same entry from being drawn twice, and the order of those
        // left decides what the next index hits.
        candidates.DeleteOrdered(index);
    }
}

void DrawOrdinary(const DeckPools& pools, unsigned seed, unsigned count, TArray<SkillId>* output) {
    Draw(pools.pool[POOL_ORDINARY], &pools.pool[POOL_SUB1], seed, count, output);
}

void DrawElite(const DeckPools& pools, unsigned seed, unsigned count, TArray<SkillId>* output) {
    // Two empty sub-pools, so the first random number already goes to the elite pool.
    const TArray<SkillId> none[2];
    Draw(pools.pool[POOL_ELITE], none, seed, count, output);
}

const ConstSealedDeckProfession& Profession(unsigned profession) {
    // Professions count from 1 and the records from 0, so profession 0 must not get here.
    return ConstRecord(s_sealedDeckProfession, s_sealedDeckProfessionCount, profession - 1);
}

bool Holds(const TArray<SkillId>& skills, SkillId skillId) {
    for (unsigned index = 0; index < skills.Count(); ++index)
        if (skills[index] == skillId) return true;
    return false;
}

} // namespace

void ConstSealedDeckGetSeeds(unsigned seed, unsigned seeds[CONST_SEALED_DECK_SEEDS]) {
    CRandom random;
    random.Seed(seed);
    for (unsigned index = 0; index < CONST_SEALED_DECK_SEEDS; ++index)
        seeds[index] = random.GetUnsigned();
}

bool ConstSealedDeckIsSealedMap(unsigned missionId) {
    return missionId == 796 || (missionId >= 823 && missionId <= 836);
}

bool ConstSealedDeckIsUnrestrictedMap(unsigned missionId) {
    return missionId >= 721 && missionId <= 725;
}

void ConstSealedDeckGenerate(TArray<SkillId>* skills, unsigned seed, unsigned deckSize, unsigned profession,
                             bool noElites) {
    if (!seed) return;
    unsigned seeds[CONST_SEALED_DECK_SEEDS];
    ConstSealedDeckGetSeeds(seed, seeds);
    for (unsigned order = 0; order < CONST_SEALED_DECK_PROFESSIONS; ++order) {
        unsigned drawn = PROFESSION_ORDER[order];
        if (profession != drawn && profession != SEALED_DECK_ALL_PROFESSIONS) continue;
        const ConstSealedDeckProfession& data = Profession(drawn);
        // Other sizes are a quarter elites, rounded down: a deck of 10 has 2 elites and 8 ordinary
        // skills.
        unsigned elites = deckSize / 4;
        unsigned ordinary = deckSize - elites;
        if (deckSize == SEALED_DECK_STANDARD_SIZE) {
            elites = data.eliteCount;
            ordinary = data.ordinaryCount;
        }
        // Guaranteed skills use up ordinary places: with 8 ordinary places and 2 guaranteed
        // skills, 6 are drawn.
        for (SkillId guaranteed : data.guaranteed) {
            if (guaranteed == SKILLS) continue;
            skills->Add(guaranteed);
            --ordinary;
        }
        DeckPools pools;
        GetPools(drawn, &pools);
        DrawOrdinary(pools, seeds[order], ordinary, skills);
        // Leaving out the elites does not raise the ordinary count, so the deck is just shorter.
        if (!noElites) DrawElite(pools, seeds[CONST_SEALED_DECK_PROFESSIONS + order], elites, skills);
    }
    // Added once at the end, not once per profession.
    if (profession == 0 || profession == SEALED_DECK_ALL_PROFESSIONS)
        for (SkillId common : COMMON_SKILLS)
            skills->Add(common);
}

bool ConstSealedDeckContains(SkillId skillId, unsigned seed, unsigned profession, bool elite) {
    if (!seed) return true;
    ASSERT(profession < CHAR_PROFESSIONS);
    if (!profession) return skillId == COMMON_SKILLS[0] || skillId == COMMON_SKILLS[1];
    unsigned order = 0;
    // The loop has no bound of its own, so PROFESSION_ORDER must hold each profession that the
    // assertion lets through.
    while (PROFESSION_ORDER[order] != profession)
        ++order;
    unsigned seeds[CONST_SEALED_DECK_SEEDS];
    ConstSealedDeckGetSeeds(seed, seeds);
    const ConstSealedDeckProfession& data = Profession(profession);
    DeckPools pools;
    GetPools(profession, &pools);
    TArray<SkillId> drawn;
    if (elite) {
        DrawElite(pools, seeds[CONST_SEALED_DECK_PROFESSIONS + order], data.eliteCount, &drawn);
        return Holds(drawn, skillId);
    }
    // The same count as ConstSealedDeckGenerate uses at the standard size. Guaranteed skills are
    // looked for only on this path, not when elite is set.
    unsigned ordinary = data.ordinaryCount;
    for (SkillId guaranteed : data.guaranteed)
        if (guaranteed != SKILLS) --ordinary;
    DrawOrdinary(pools, seeds[order], ordinary, &drawn);
    if (Holds(drawn, skillId)) return true;
    for (SkillId guaranteed : data.guaranteed)
        if (guaranteed != SKILLS && guaranteed == skillId) return true;
    return false;
}
