// Sealed decks over the synthetic pools of ConstFixtureData.txt: profession p's ordinary pool is four longer
// than its standard deck needs, its elite pool three longer, and professions 4, 7 and 8 have sub-pools.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Const/ConstLocal.h"

namespace {

using Skills = std::vector<SkillId>;

Skills Generate(unsigned seed, unsigned deckSize, unsigned profession, bool noElites = false) {
    TArray<SkillId> skills;
    ConstSealedDeckGenerate(&skills, seed, deckSize, profession, noElites);
    return Skills(skills.Ptr(), skills.Term());
}

// The pool skills of a profession: ordinary pool and sub-pools, or the elite pool.
Skills Pool(unsigned profession, bool elite) {
    Skills skills;
    for (unsigned index = 0; index < s_sealedDeckPoolCount; ++index)
        if (s_sealedDeckPool[index].profession == profession && (s_sealedDeckPool[index].pool == 3) == elite)
            skills.push_back(s_sealedDeckPool[index].skillId);
    return skills;
}

size_t CountIn(const Skills& skills, const Skills& pool) {
    return std::count_if(skills.begin(), skills.end(),
                         [&](SkillId skill) { return std::find(pool.begin(), pool.end(), skill) != pool.end(); });
}

TEST(ConstSealedDeck, SeedsOfTheDraws) {
    unsigned seeds[CONST_SEALED_DECK_SEEDS];
    ConstSealedDeckGetSeeds(1, seeds);
    EXPECT_EQ(seeds[10], 1891052940u); // profession 7's elites
    EXPECT_EQ(seeds[9], 1710472019u);  // profession 9's ordinary skills
    EXPECT_EQ(seeds[19], 68513940u);   // and its elites
}

TEST(ConstSealedDeck, StandardDecksAndMembership) {
    const unsigned ordinary[11] = {0, 17, 19, 16, 20, 20, 20, 17, 16, 17, 17};
    const unsigned elites[11] = {0, 3, 4, 4, 5, 5, 5, 3, 4, 3, 3};
    for (unsigned seed : {1u, 77777u}) {
        SCOPED_TRACE(seed);
        Skills all = Generate(seed, SEALED_DECK_STANDARD_SIZE, SEALED_DECK_ALL_PROFESSIONS);
        ASSERT_EQ(all.size(), 220u);
        EXPECT_EQ(Skills(all.end() - 2, all.end()), (Skills{0, 2}));
        // Profession 7 comes first: its guaranteed skill, one of each sub-pool, then the rest.
        EXPECT_EQ(all[0], 814u);
        for (unsigned profession = 1; profession < CHAR_PROFESSIONS; ++profession) {
            SCOPED_TRACE(profession);
            Skills deck = Generate(seed, SEALED_DECK_STANDARD_SIZE, profession);
            EXPECT_EQ(deck.size(), ordinary[profession] + elites[profession]);
            EXPECT_EQ(std::set<SkillId>(deck.begin(), deck.end()).size(), deck.size());
            EXPECT_NE(std::search(all.begin(), all.end(), deck.begin(), deck.end()), all.end());
            const unsigned guaranteed = profession == 2 ? 2 : profession == 3 || profession == 8 ? 0 : 1;
            EXPECT_EQ(CountIn(deck, Pool(profession, false)), ordinary[profession] - guaranteed);
            EXPECT_EQ(CountIn(deck, Pool(profession, true)), elites[profession]);
            // Every skill of the deck is a member, the guaranteed ones too, and no other skill of the pools is.
            for (SkillId skill : deck)
                EXPECT_TRUE(ConstSealedDeckContains(skill, seed, profession, CountIn({skill}, Pool(profession, true))))
                    << skill;
            for (bool elite : {false, true})
                for (SkillId skill : Pool(profession, elite))
                    EXPECT_EQ(ConstSealedDeckContains(skill, seed, profession, elite),
                              std::find(deck.begin(), deck.end(), skill) != deck.end())
                        << skill;
        }
    }
    EXPECT_TRUE(ConstSealedDeckContains(3068, 1, 2, false)); // guaranteed
    EXPECT_FALSE(ConstSealedDeckContains(3068, 1, 2, true));
}

TEST(ConstSealedDeck, SeedsDeckSizesAndProfessions) {
    EXPECT_EQ(Generate(5, 20, 11), Generate(5, 20, 11));
    EXPECT_NE(Generate(5, 20, 11), Generate(6, 20, 11));
    EXPECT_TRUE(Generate(0, 20, 11).empty());
    EXPECT_TRUE(ConstSealedDeckContains(12345, 0, 10, false));
    EXPECT_TRUE(ConstSealedDeckContains(SKILLS, 0, 11, true));

    EXPECT_EQ(Generate(5, 20, 0), (Skills{0, 2}));
    EXPECT_TRUE(ConstSealedDeckContains(2, 5, 0, false));
    EXPECT_FALSE(ConstSealedDeckContains(1, 5, 0, false));

    // Deck size 24: a quarter are elites, the guaranteed skill among the rest.
    Skills deck = Generate(5, 24, 5);
    EXPECT_EQ(deck.size(), 24u);
    EXPECT_EQ(CountIn(deck, Pool(5, true)), 6u);
    EXPECT_EQ(deck[0], 40u);
    EXPECT_EQ(Generate(5, 24, 5, true).size(), 18u);

    // Below the guaranteed skills the count wraps and the draw takes every candidate, so the deck stays bounded:
    // the guaranteed skill and the whole ordinary side.
    for (unsigned deckSize : {0u, 1u}) {
        Skills small = Generate(5, deckSize, 7, true);
        EXPECT_EQ(small.size(), 1 + Pool(7, false).size()) << deckSize;
        EXPECT_EQ(std::set<SkillId>(small.begin(), small.end()).size(), small.size());
    }
}

TEST(ConstSealedDeck, Maps) {
    for (unsigned map : {796u, 823u, 830u, 836u})
        EXPECT_TRUE(ConstSealedDeckIsSealedMap(map)) << map;
    for (unsigned map : {795u, 822u, 837u, 721u})
        EXPECT_FALSE(ConstSealedDeckIsSealedMap(map)) << map;
    EXPECT_TRUE(ConstSealedDeckIsUnrestrictedMap(721));
    EXPECT_TRUE(ConstSealedDeckIsUnrestrictedMap(725));
    EXPECT_FALSE(ConstSealedDeckIsUnrestrictedMap(720));
    EXPECT_FALSE(ConstSealedDeckIsUnrestrictedMap(726));
}

TEST(ConstSealedDeckDeathTest, ProfessionPastTheTableIsFatal) {
    EXPECT_DEATH(ConstSealedDeckContains(1, 1, 11, false), "profession < CHAR_PROFESSIONS");
}

} // namespace
