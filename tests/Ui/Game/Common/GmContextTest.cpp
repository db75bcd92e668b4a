// The in-game UI context: its life beside the shell's UI context and the order of its window groups' contexts;
// and the in-game UI's entry points.
#include <string>
#include <vector>

#include "Ui/Game/Common/GmApi.h"
#include "Ui/Game/Common/GmContext.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/Help/GmHelpGuide.h"
#include "Ui/Game/Observe/Observe.h"
#include "Ui/Harness/UiHarness.h"
#include "Ui/UiContext.h"

namespace gm_context_test {

class GmContextTest : public UiHarness {
protected:
    GmContextTest() { EXPECT_TRUE(Start()); }
};

// How many recent maps and skills the help guide keeps.
std::pair<unsigned, unsigned> HelpGuideRecent() {
    TArray<GmHelpGuideRecentMap> maps;
    TArray<uint32_t> skills;
    GmHelpGuideGetRecentForTest(&maps, &skills);
    return {maps.Count(), skills.Count()};
}

// A login with the stored identity resets nothing; another identity resets the groups in order and brings every
// field back to its start, keeping the commanders' room; the UI context's end ends them in the same order.
TEST_F(GmContextTest, LifeFollowsTheUiContext) {
    Inside([] {
        const uint8_t first[UI_ACCOUNT_KEY_BYTES] = {1};
        const uint8_t second[UI_ACCOUNT_KEY_BYTES] = {2};
        UiContextSetAccount(first);
        GmContext* context = GmContextGet();
        GmHelpGuideEntryForMission(1, 1);
        GmHelpGuideEntryForSkill(5);
        context->deckBuilderPos = 4;
        context->heroDeckBuilderPos[6] = 5;
        context->heroCommanderSlot[0] = 9;
        for (uint32_t hero = 1; hero <= 30; ++hero)
            context->heroCommanders.Add({0xFFFFFFFF, 0, hero});
        context->battleGuideSelection = 2;
        context->battleGuideSearchText[1].Trunc(0);
        for (char16_t c : u"ab")
            context->battleGuideSearchText[1].Add(c);
        context->partySearchTab = 2;
        GmContextSetMapZoom(2.0f);
        const uint32_t game = 5;
        ObRandomPickerUpdate(&game, 1, 0);
        unsigned room = context->heroCommanders.Capacity();

        UiContextSetAccount(first);
        EXPECT_EQ(HelpGuideRecent(), std::make_pair(1u, 1u));
        EXPECT_EQ(context->deckBuilderPos, 4u);

        UiContextSetAccount(second);
        EXPECT_EQ(HelpGuideRecent(), std::make_pair(0u, 0u));
        EXPECT_EQ(context->deckBuilderPos, 0u);
        EXPECT_EQ(context->heroDeckBuilderPos[6], 0u);
        EXPECT_EQ(context->heroCommanderSlot[0], 0u);
        EXPECT_EQ(context->heroCommanders.Count(), 0u);
        EXPECT_EQ(context->heroCommanders.Capacity(), room);
        EXPECT_EQ(context->mapWindowZoom, 1.0f);
        EXPECT_EQ(context->battleGuideSelection, 11u);
        for (const TArray<char16_t>& text : context->battleGuideSearchText) {
            ASSERT_EQ(text.Count(), 1u);
            EXPECT_EQ(text[0], 0);
        }
        EXPECT_EQ(context->partySearchTab, 0u);
        EXPECT_EQ(ObRandomPickerPick(), 0u); // the observer's random pick forgot its games

        UiContextDestroy();
        GmContextDestroy(); // none is fine
        UiContextCreate();
        EXPECT_EQ(HelpGuideRecent(), std::make_pair(0u, 0u));
        EXPECT_EQ(GmContextGet()->heroCommanders.Capacity(), 7u);
    });
}

TEST_F(GmContextTest, MapZoomIsClamped) {
    const float cases[][2] = {{0.5f, 1.0f}, {2.5f, 2.5f}, {4.0f, 3.5f}, {__builtin_nanf(""), 1.0f}};
    Inside([&] {
        for (const auto& c : cases) {
            GmContextSetMapZoom(c[0]);
            EXPECT_EQ(GmContextGet()->mapWindowZoom, c[1]) << c[0];
        }
    });
}

// An item image's tooltip by kind: a kind of its own gets none, an empty image loses its tip, and a dimmed or
// quiet image keeps whatever it had.
TEST_F(GmContextTest, ItemImageTooltip) {
    struct Case {
        uint32_t flags, item;
        unsigned kind;
        int slot;
        bool tip;
    };
    const Case cases[] = {
        {0, 7, GM_CTL_ITEM_TYPE_ITEM, -1, true},
        {0, 7, GM_CTL_ITEM_TYPE_ITEM, 3, true},
        {GM_CTL_ITEM_IMAGE_TIP_ALT, 7, GM_CTL_ITEM_TYPE_PVP_ITEM, -1, true},
        {0, 7, GM_CTL_ITEM_TYPE_PVP_UNLOCK, -1, true},
        {0, 7, GM_CTL_ITEM_TYPES, -1, false},
        {0, 0, GM_CTL_ITEM_TYPE_ITEM, -1, false},
    };
    Inside([&] {
        for (const Case& c : cases) {
            FrameId image = FrameCreate(0, 0, 0, FrameDefProc, 0, nullptr);
            GmCtlItemImageUpdateTooltip(image, c.flags, c.item, c.kind, c.slot);
            EXPECT_EQ(FrameHasTip(image), c.tip) << c.kind << " " << c.item;
            for (uint32_t quiet : {GM_CTL_ITEM_IMAGE_DIMMED, GM_CTL_ITEM_IMAGE_NO_TIP}) {
                GmCtlItemImageUpdateTooltip(image, quiet, 0, GM_CTL_ITEM_TYPE_ITEM, -1);
                EXPECT_EQ(FrameHasTip(image), c.tip);
            }
            FrameDestroy(image);
        }
    });
}

TEST(GmContextDeathTest, NoContext) {
    EXPECT_DEATH(GmContextGet(), "s_context");
}

TEST(GmApi, ReadTimeAndItemTypeNames) {
    EXPECT_FLOAT_EQ(GmApiTextReadTime(u""), 1.0f);
    EXPECT_FLOAT_EQ(GmApiTextReadTime(u"0123456789012345678901234567890123456789"), 4.0f);
    struct Case {
        unsigned type;
        uint32_t flags;
        uint32_t text;
    };
    const Case cases[] = {
        {3, 0x4000000, 39906}, {0, 0x10000, 53717},   {19, 0, 8629},         {2, 0x10000, 8624},
        {2, 0x100000, 8636},   {2, 0x110000, 8624},   {36, 0, 100298},       {12, 0, 100298},
        {12, 0x10000, 100298}, {12, 0x110000, 39659}, {24, 0x100000, 39661}, {99, 0x110000, 100298},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmApiItemTypeTextId(c.type, c.flags), c.text) << c.type << " " << std::hex << c.flags;
}

} // namespace gm_context_test
