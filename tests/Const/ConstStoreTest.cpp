// The store, texts, costumes and the other event and effect tables; the store, keyed texts and costume parts come
// from ConstFixtureData.txt.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Const/ConstLocal.h"
#include "Mission/Cli/MissionCli.h"

namespace {

// Checks the store's categories and regions, the small text and effect tables, the feature
// switches, the keyed texts and the costumes. Most checks compare an accessor's answer with a
// fixed number, often at the edges of a range. Two parts depend on order: the feature switches are
// set for the whole process and have to be set again at the end of their test, and the keyed texts
// are read through a position that the caller keeps between calls.
TEST(ConstStore, CategoriesOfTheSortedItems) {
    // An ASSERT, because asking for a category past the last one is fatal and would end the whole
    // run.
    ASSERT_EQ(ConstStoreGetCategoryCount(), 2u);
    std::set<unsigned> seen;
    for (unsigned category = 0; category < 2; ++category) {
        ConstStoreCategory entry = ConstStoreGetCategory(category);
        EXPECT_EQ(entry.count, category ? 64u : 36u);
        for (unsigned index = 0; index < entry.count; ++index) {
            const ConstStoreItem* item = entry.first[index];
            // The low byte of kind is the category, so a caller has to mask off the higher bits.
            EXPECT_EQ(item->kind & 0xFF, category);
            // The lookup by id must return the very same record, as the pointers are compared, not
            // the contents.
            EXPECT_EQ(ConstStoreGetItem(item->item), item);
            seen.insert(item->item);
        }
    }
    // The set drops repeated ids, so the 36 + 64 = 100 entries reach the full count only when no
    // item is listed twice.
    EXPECT_EQ(seen.size(), CONST_STORE_ITEMS);
    // Both categories point into one sorted array, with the second starting right where the first
    // ends. An item sorted wrongly would break both ranges.
    EXPECT_EQ(ConstStoreGetCategory(1).first, ConstStoreGetCategory(0).first + 36);

    EXPECT_EQ(ConstStoreGetKindView(1, 3), 1u);
    // These match the regions that languages 0 to 6 get in territory 2 in the next test.
    const unsigned views[] = {2, 2, 3, 5, 4, 6, 2};
    for (unsigned kind = 0; kind < 7; ++kind)
        EXPECT_EQ(ConstStoreGetKindView(2, kind), views[kind]) << kind;
}

// Only territory 2 has regions by language; every other territory, international (-2) too, is region 1.
TEST(ConstStore, RegionOfTerritoryAndLanguage) {
    for (int territory : {-2, 0, 1, 3, 6})
        for (unsigned language : {0u, 2u, 5u})
            EXPECT_EQ(ConstStoreGetRegion(territory, language), 1u) << territory << ' ' << language;
    // The numbers follow no simple rule, as language 3 gives 5 and language 4 gives 4, so the
    // order of the table matters.
    const unsigned regions[] = {2, 2, 3, 5, 4, 6, 2, 2};
    for (unsigned language = 0; language < 8; ++language)
        EXPECT_EQ(ConstStoreGetRegion(2, language), regions[language]) << language;
    // A language outside the table falls back to region 2 instead of being used as an index.
    EXPECT_EQ(ConstStoreGetRegion(2, 0xFFFFFFFF), 2u);
}

TEST(ConstStore, TextsAndIds) {
    EXPECT_EQ(ConstGetManifestFileId(), 386660u);
    // The indexes lie at the edges of runs: 1 to 13 go with texts 2684 to 2696, 14 has a text of
    // its own, and 15 and 24 are the next pair of edges. Those outside a run, 0, 25, 99 and 103,
    // answer the text 100298.
    const std::pair<unsigned, TextStringId> schedules[] = {{0, 100298}, {1, 2684},    {13, 2696},   {14, 34457},
                                                           {15, 59961}, {24, 59962},  {25, 100298}, {99, 100298},
                                                           {100, 2697}, {102, 31743}, {103, 100298}};
    for (const auto& [index, text] : schedules)
        EXPECT_EQ(ConstTournamentGetScheduleName(index), text) << index;
    EXPECT_EQ(ConstTournamentGetTicketName(1), 75506u);
    EXPECT_EQ(ConstTournamentGetTicketName(31), 81921u);
    EXPECT_EQ(ConstObserveGetCategoryName(9), 69104u);

    // second starts at 1 so that the expected 0 shows it was written. The return value repeats the
    // gold amount.
    unsigned gold = 0, second = 1;
    EXPECT_EQ(ConstGuildGetService(3, &gold, &second), 50000u);
    EXPECT_EQ(gold, 50000u);
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(ConstGlowGetData(6)->color, 0xE987A7u);
    EXPECT_EQ(ConstNpcBangGetData(7)->fileIds[2], 333487u);
    EXPECT_EQ(ConstFeatGetData(12)->text, 97484u);
    EXPECT_EQ(ConstEffectGetData(CONST_EFFECTS - 1)->word, 0x64000000u);

    uint32_t state = 0, piece = 0;
    ConstGetValuePair(0, &state, &piece);
    EXPECT_EQ(state, 4u);
    EXPECT_EQ(piece, 0x3060A72Du);
    ConstGetValuePair(22, &state, &piece);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(piece, 0x3000074Bu);

    // The switches the server sets by name decide; the table gives their names and defaults.
    static std::vector<std::u16string> asked;
    // The lambda must capture nothing, which is why the list it fills is static. It forces
    // MobileHUD on and returns the default for the rest, so the other three answers below show the
    // defaults in the table.
    ClientFeatureSetSwitches([](const char16_t* name, bool defaultValue) {
        asked.push_back(name);
        return std::u16string(name) == u"MobileHUD" || defaultValue;
    });
    EXPECT_TRUE(ClientFeatureIsEnabled(CLIENT_FEATURE_GAMEPAD));
    EXPECT_TRUE(ClientFeatureIsEnabled(CLIENT_FEATURE_MOBILE_HUD));
    EXPECT_FALSE(ClientFeatureIsEnabled(CLIENT_FEATURE_CAMERA_FOLLOWS_PLAYER));
    EXPECT_TRUE(ClientFeatureIsEnabled(CLIENT_FEATURE_ADVANCED_POST_PROCESSING));
    // Four names for four calls, in the order of the calls: each call asks the function once.
    EXPECT_EQ(asked, (std::vector<std::u16string>{u"Gamepad", u"MobileHUD", u"CameraFollowsPlayer",
                                                  u"AdvancedPostProcessing"}));
    // The function set above would stay in place after this test, and later tests would get its
    // answers.
    ClientFeatureSetSwitches(MissionCliGetFeatureValue);
}

TEST(ConstStore, KeyedTexts) {
    // Keys 1 and 5 lie just outside the keys that have texts, and must give none rather than those
    // of a neighbour.
    for (const auto& [key, count] : {std::pair{2u, 60u}, {3u, 100u}, {4u, 49u}, {1u, 0u}, {5u, 0u}}) {
        unsigned position = 0;
        std::vector<TextStringId> texts;
        // The position starts at 0 for each key and the call moves it forward; null ends the list.
        while (const ConstKeyedText* text = ConstKeyedTextEnum(key, &position))
            texts.push_back(text->texts[0]);
        // An ASSERT, since the loop after it indexes texts up to the expected count.
        ASSERT_EQ(texts.size(), count) << key;
        for (unsigned index = 0; index < count; ++index)
            EXPECT_EQ(texts[index], key * 1000 + index);
        // The end stays the end.
        EXPECT_EQ(ConstKeyedTextEnum(key, &position), nullptr);
    }
}

TEST(ConstStore, Costumes) {
    EXPECT_EQ(ConstCostumeGetSetValue(1), 44u);
    EXPECT_EQ(ConstCostumeGetSetValue(23), 0u);
    EXPECT_EQ(ConstCostumeGetHatValue(12), 41u);
    EXPECT_EQ(ConstCostumeGetHatValue(49), 43u);
    EXPECT_EQ(ConstCostumeGetHatValue(50), 42u);
    EXPECT_EQ(ConstCostumeGetHatValue(59), 44u);

    EXPECT_EQ(ConstCostumeGetSetSlot(1, 3, 0), 500u);
    EXPECT_EQ(ConstCostumeFindBody(500, 0), 1u); // the lowest of sets 1 and 3
    EXPECT_EQ(ConstCostumeFindBody(777, 9), 2u);
    // The same item is found in column 9 but not in column 8, so the search looks only at the
    // column asked for. A result of 0 means that no set matched.
    EXPECT_EQ(ConstCostumeFindBody(777, 8), 0u);
    EXPECT_EQ(ConstCostumeFindHat(900, 4), 5u);
    EXPECT_EQ(ConstCostumeFindHat(901, 4), 0u);
    // Column 10 lies past the ten columns of a set: it answers 0, as an empty set does.
    EXPECT_EQ(ConstCostumeGetSetSlot(1, 3, 10), 0u);
    EXPECT_EQ(ConstCostumeGetProfessionItem(5, 10), 0u);
    EXPECT_EQ(ConstCostumeFindBody(0, 10), 0u);
    EXPECT_EQ(ConstCostumeFindHat(0, 10), 0u);
}

TEST(ConstStoreDeathTest, BadArgumentsAreFatal) {
    EXPECT_DEATH(ConstStoreGetCategory(2), "category < s_categories");
    // Profession 10 is still accepted above and answers 0, though a set has only ten columns; 11
    // is the first that is refused.
    EXPECT_DEATH(ConstCostumeFindHat(0, 11), "profession < CHAR_PROFESSIONS");
}

} // namespace
