/*
 * Drives the client's item tables by direct calls, with no connection in between. A test usually
 * builds its items through MakeItem, which stores a summary and then the detail with its code
 * words, and reads them back through the ItemCli getters. All state hangs off the property context
 * that the fixture makes current, so the tables start empty in each test. Refusals of bad data are
 * seen as a false result, while caller errors end the process and are covered by the death tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "GameState/CodedTree.h"
#include "GameState/GameStateHandOvers.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Support/CallLines.h"
#include "Support/LogCapture.h"

namespace ItemCliTest {

// Packs a code word as the modifier id from bit 20 up, arg from bit 8 and low in the bottom eight
// bits. Word(590, 1, 2) is 0x24E00102. Nothing is masked, so low must stay below 256 and arg below
// 4096, or they spill into the field above.
constexpr uint32_t Word(unsigned id, unsigned arg, unsigned low) {
    return id << 20 | arg << 8 | low;
}
// A word with id 7 whose attribute sits one bit up, leaving bit 0 clear: Prefix(2) is 0x00700004.
// NameAccessors sees that attribute come back as text 40002.
constexpr uint32_t Prefix(unsigned attribute) {
    return 7u << 20 | attribute << 1;
}

class ItemCliTest : public testing::Test {
protected:
    // The item context is registered before PropContextCreate, and the new context is made current
    // before any item call, because those calls find their tables through it. The call log is
    // cleared last so that set-up leaves nothing in it.
    void SetUp() override {
        ItemCliRegisterContext();
        m_context = PropContextCreate(0);
        PropContextSet(m_context);
        CallLogClear();
    }
    // The context is destroyed while it is still current, and only then is the current pointer
    // cleared, so it does not dangle into the next test.
    void TearDown() override {
        PropContextDestroy(m_context);
        PropContextSet(nullptr);
    }

    // An item of a type and flags, with its detail when a code is given.
    static void MakeItem(ItemId itemId, unsigned type, uint32_t flags, std::vector<uint32_t> code = {},
                         bool detail = true) {
        ItemCliSummary summary = {itemId, 0, (uint8_t)type, 0, 0, 0, 0, flags, 10};
        bool existed;
        // A failed ASSERT here returns from this helper only; the calling test carries on with the
        // item missing or incomplete.
        ASSERT_TRUE(ItemCliItemSet(summary, &existed));
        if (!detail) return;
        ASSERT_TRUE(ItemCliItemSetDetail(itemId, 77, 1, TextEncodeId(500), (unsigned)code.size(), code.data()));
    }

    PropContext* m_context = nullptr;
};

TEST_F(ItemCliTest, SummaryOverAnExistingItemKeepsPriceAndPlaceAndDropsTheDetail) {
    MakeItem(5, 2, 0, {Word(ITEM_MOD_DAMAGE_TYPE, 3, 0)});
    ItemClient::CItem* item = ItemCliItemFind(5);
    ASSERT_TRUE(ItemCliItemSetListPrice(5, 1200));
    // Flags and mask are set by hand, without a bag, to show which of them the next summary
    // clears: the assigned flag goes, the inventory flag stays.
    item->internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY | ITEM_FLAG_INTERNAL_ASSIGNED;
    item->weaponSetMask = 3;
    EXPECT_EQ(ItemCliGetDamageType(5), 3u);

    // The top bit of the file value is not part of the id: 0x80001234 is stored as 0x1234, which
    // is the 4660 looked up among the files below.
    ItemCliSummary summary = {5, 0x80001234, 4, 1, 57400, 7, 2, 0, 25};
    bool existed = false;
    ASSERT_TRUE(ItemCliItemSet(summary, &existed));
    EXPECT_TRUE(existed);
    EXPECT_EQ(item->listPrice, 1200u);
    EXPECT_EQ(item->internalFlags, ITEM_FLAG_INTERNAL_INVENTORY);
    EXPECT_EQ(item->weaponSetMask, 3u); // still in an inventory: its place stays
    EXPECT_EQ(ItemCliGetData(5)->modelFileId, 0x1234u);
    EXPECT_EQ(ItemCliGetData(5)->type, 4u);
    EXPECT_EQ(ItemCliGetFormula(5), 6u);
    EXPECT_EQ(ItemCliGetFormulaCount(5), 2u);
    EXPECT_EQ(ItemCliGetQuantity(5), 1u);
    EXPECT_EQ(item->name, nullptr);
    // The assignment was dropped and the model file asked for.
    EXPECT_TRUE(ItemCliContextGet()->files.Find(4660));
    // Starts at 1 so that the zero read afterwards proves the failed lookup wrote to it.
    uint32_t def = 1;
    EXPECT_FALSE(ItemCliGetItemDef(5, &def));
    EXPECT_EQ(def, 0u);
}

TEST_F(ItemCliTest, DetailStoresTheCodeWithItsTerminator) {
    MakeItem(2, 8, 0);
    const ItemClient::CItem* item = ItemCliItemFind(2);
    ASSERT_EQ(item->codeCount, 1u);
    EXPECT_EQ(item->code[0], ITEM_CODE_TERMINATOR);
    EXPECT_EQ(ItemCliGetUpgradeTarget(2), ITEM_TYPES); // type 8 without modifier 603
    // The terminator is added by the store itself, so a code that already carries one is refused.
    // The earlier detail survives the refusal: the definition still reads 77.
    const uint32_t terminated[] = {Word(590, 1, 2), ITEM_CODE_TERMINATOR};
    EXPECT_FALSE(ItemCliItemSetDetail(2, 1, 1, TextEncodeId(500), 2, terminated));
    uint32_t def;
    EXPECT_TRUE(ItemCliGetItemDef(2, &def));
    EXPECT_EQ(def, 77u);
    EXPECT_FALSE(ItemCliGetLootDef(2, &def));
}

// The first word with a matching id wins; absent modifiers give their defaults.
TEST_F(ItemCliTest, ModifierLookups) {
    // Two upgrade targets, 12 and then 2, show that the first match wins. The dye word spans both
    // fields: arg 1 and low 0x23 read back as 0x123.
    MakeItem(1, 8, ITEM_FLAG_PVP,
             {Word(ITEM_MOD_UPGRADE_TARGET, 12, 0), Word(ITEM_MOD_UPGRADE_TARGET, 2, 0), Word(ITEM_MOD_ELEMENT, 7, 0),
              Word(ITEM_MOD_DYE, 1, 0x23), Word(ITEM_MOD_USE_KIND, 4, 0), Word(ITEM_MOD_BOOK, 0, 2),
              Word(ITEM_MOD_PVP_ITEM, 0, 1)});
    EXPECT_EQ(ItemCliGetUpgradeTarget(1), 12u);
    EXPECT_EQ(ItemCliGetElement(1), 7u);
    uint32_t mix = 0;
    EXPECT_EQ(ItemCliGetDyeColors(1, &mix), 0x123u);
    EXPECT_EQ(mix, 0x123u);
    EXPECT_EQ(ItemCliGetUseKind(1), 4u);
    EXPECT_EQ(ItemCliGetBook(1), 2u);
    EXPECT_EQ(ItemCliGetPvpItemIndex(1), 1u);
    EXPECT_EQ(ItemCliGetDamageType(1), 14u);
    EXPECT_EQ(ItemCliGetBundleKind(1), 0u);
    EXPECT_EQ(ItemCliGetBookValue(1), 0u);

    MakeItem(3, 2, 0);
    // Without a dye modifier the result is 14 but the components are 0, so the two outputs differ
    // here, unlike for item 1 above.
    EXPECT_EQ(ItemCliGetDyeColors(3, &mix), 14u);
    EXPECT_EQ(mix, 0u);
    EXPECT_EQ(ItemCliGetUseKind(3), 10u);
    EXPECT_EQ(ItemCliGetUpgradeTarget(3), ITEM_TYPES); // not an upgrade
    // PvP indexes need the flag, a record with a model, and an index inside the table.
    MakeItem(4, 2, ITEM_FLAG_PVP, {Word(ITEM_MOD_PVP_ITEM, 1, 84)}); // 340
    // Arg 1 and low 84 make 256 + 84 = 340, one past the last index. An index that cannot be used
    // reads as 0, the same as having none.
    EXPECT_EQ(ItemCliGetPvpItemIndex(4), 0u);
    MakeItem(6, 2, 0, {Word(ITEM_MOD_PVP_ITEM, 0, 1)});
    EXPECT_EQ(ItemCliGetPvpItemIndex(6), 0u);
    MakeItem(7, 2, ITEM_FLAG_PVP, {Word(ITEM_MOD_PVP_ITEM, 0, 0)});
    EXPECT_EQ(ItemCliGetPvpItemIndex(7), 0u);
}

TEST_F(ItemCliTest, EquippableAndTypeTable) {
    MakeItem(1, 0, 0);  // type 0 has slot 2 but is never equippable
    MakeItem(2, 12, 0); // an off-hand piece
    MakeItem(3, 2, 0);
    EXPECT_FALSE(ItemCliIsEquippable(1));
    EXPECT_TRUE(ItemCliIsEquippable(2));
    EXPECT_EQ(ItemCliGetEquipMask(2), 2u);
    EXPECT_EQ(ItemCliTypeGetEquipSlot(46), 9u);
    // Type 46 has slot 9, which equals ITEM_EQUIP_SLOTS, so it lies past the last equip slot and
    // gives an empty mask.
    EXPECT_EQ(ItemCliTypeGetEquipMask(46), 0u);
    EXPECT_EQ(ItemCliTypeGetEquipMask(3), 0u);
    EXPECT_EQ(ItemCliTypeGetNameText(45), 89032u);

    // An item in the auxiliary bag cannot be equipped, whatever its type.
    ASSERT_TRUE(ItemCliInventoryCreate(9, false));
    // The bag is initialized, then added to its inventory, and only then given the item. Item 2
    // was equippable above, so its place alone changes the answer.
    ItemClient::CBag* bag = ItemCliBagCreate();
    ASSERT_TRUE(ItemCliBagInitialize(bag, ITEM_BAG_KIND_AUXILIARY, ITEM_BAG_SLOT_AUXILIARY, 40, 4, nullptr));
    ASSERT_TRUE(ItemCliAddBag(ItemCliInventoryFind(9), bag));
    ASSERT_TRUE(ItemCliPutItem(ItemCliInventoryFind(9), ItemCliItemFind(2), bag, 1));
    EXPECT_FALSE(ItemCliIsEquippable(2));
    EXPECT_TRUE(ItemCliIsInInventory(2));
    EXPECT_EQ(ItemCliGetItemBag(2), ITEM_BAG_SLOT_AUXILIARY);
    EXPECT_EQ(ItemCliGetItemInventory(2), 9u);
    EXPECT_EQ(ItemCliGetItemInventory(3), 0u);
    // An unknown item id gives 0 like an item in no inventory, whereas ItemCliGetData treats one
    // as fatal.
    EXPECT_EQ(ItemCliGetItemInventory(12345), 0u);
}

TEST_F(ItemCliTest, UpgradeTargetsAndFlags) {
    // Targets against base types: the type itself and the groups its target bits name.
    struct FitCase {
        // Targets from 37 up act as groups here: 40 takes type 2 but not 46, and 37 takes type 22
        // but not 4. A low target can reach beyond its own type too, as 0 takes 4 but not 2.
        unsigned target, baseType;
        bool fits;
    } fits[] = {{5, 5, true},   {37, 4, false}, {40, 2, true},  {0, 4, true},   {0, 2, false},  {38, 2, true},
                {39, 12, true}, {41, 22, true}, {41, 2, false}, {37, 22, true}, {44, 2, false}, {40, 46, false}};
    for (const FitCase& c : fits)
        EXPECT_EQ(ItemCliTypeFitsTarget(c.target, c.baseType), c.fits) << c.target << " on " << c.baseType;

    // Component flag bits 26, 16 and 20 against base types and flags, strict and not.
    struct AllowCase {
        // Strictness matters for base flags 0x42 on type 4: bit 16 is refused when strict and
        // allowed otherwise, and adding 0x400 allows it even when strict. Base bits 14 and 15
        // refuse their components in the loose mode as well. A component with neither kind bit, or
        // with bits 16 and 20 together on type 2, is refused.
        uint32_t upgradeFlags;
        unsigned baseType;
        uint32_t baseFlags;
        bool strict, allowed;
    } allows[] = {
        {1u << 26, 2, 1u << 27, true, true},
        {1u << 26, 2, 0, true, false},
        {1u << 26, 4, 1u << 27, true, false},
        {1u << 16, 4, 0, true, true},
        {1u << 16, 4, 0x42, true, false},
        {1u << 16, 4, 0x42, false, true},
        {1u << 16, 4, 0x442, true, true},
        {1u << 16, 4, 1u << 14, false, false},
        {1u << 16, 12, 0, true, false},
        {1u << 20, 2, 0, true, true},
        {1u << 20, 22, 0, true, false},
        {1u << 20, 22, 1u << 10, true, true},
        {1u << 20, 22, 0, false, true},
        {1u << 20, 2, 1u << 15, false, false},
        {(1u << 20) | (1u << 16), 2, 0, false, false},
        {0, 2, 0, false, false},
    };
    for (const AllowCase& c : allows)
        EXPECT_EQ(ItemCliTypeAllowsUpgrade(c.upgradeFlags, c.baseType, c.baseFlags, c.strict), c.allowed)
            << std::hex << c.upgradeFlags << " on " << std::dec << c.baseType << " flags " << std::hex << c.baseFlags;

    MakeItem(1, 2, 0);
    // Passes both checks from the tables above: target 40 takes type 2, and bit 20 is allowed on
    // it. Items 3 and 4 keep the bit and fail on the target alone.
    MakeItem(2, 8, 1u << 20, {Word(ITEM_MOD_UPGRADE_TARGET, 40, 0)});
    MakeItem(3, 8, 1u << 20);                                         // no target
    MakeItem(4, 8, 1u << 20, {Word(ITEM_MOD_UPGRADE_TARGET, 41, 0)}); // a group type 2 is not in
    EXPECT_TRUE(ItemCliIsUpgradeCompatible(1, 2));
    EXPECT_FALSE(ItemCliIsUpgradeCompatible(1, 3));
    EXPECT_FALSE(ItemCliIsUpgradeCompatible(1, 4));
    EXPECT_FALSE(ItemCliIsUpgradeCompatible(2, 1)); // the component must be an upgrade
    ItemCliItemFind(2)->profession = 3;             // made for another profession
    EXPECT_FALSE(ItemCliIsUpgradeCompatible(1, 2));
}

// Server values outside the protocol are logged and change nothing.
TEST_F(ItemCliTest, DamagedInputIsRefused) {
    CLogCapture log;
    bool existed;
    ItemCliSummary summary = {ITEM_ID_LIMIT, 0, 2, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(ItemCliItemSet(summary, &existed));
    // The id at the limit is refused before the array grows to hold it.
    EXPECT_EQ(ItemCliContextGet()->itemArray.Count(), 0u);
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_FALSE(ItemCliItemSetDetail(3, 0, 1, TextEncodeId(500), 0, nullptr));
    // Item 4 exists without detail, so the refusals that follow come from the name and not from a
    // missing item, as for item 3.
    MakeItem(4, 2, 0, {}, false);
    const CodedString broken[] = {0x101, 0x7000, 0};
    EXPECT_FALSE(ItemCliItemSetDetail(4, 0, 1, u"", 0, nullptr));
    EXPECT_FALSE(ItemCliItemSetDetail(4, 0, 1, broken, 0, nullptr));
    EXPECT_FALSE(ItemCliItemDestroy(3));
    ItemClient::CBag* bag = ItemCliBagCreate();
    for (unsigned kind : {0u, 6u, 7u})
        EXPECT_FALSE(ItemCliBagInitialize(bag, kind, 0, 1, 4, nullptr));
    // None of the three refused kinds left a mark on the bag.
    EXPECT_EQ(bag->kind, (int)ITEM_BAG_KIND_NONE);
    EXPECT_FALSE(ItemCliBookPageSet(ITEM_BOOK_ROWS, 0, nullptr));
    EXPECT_FALSE(ItemCliInventoryDestroy(8));
    ASSERT_TRUE(ItemCliInventoryCreate(8, true));
    EXPECT_FALSE(ItemCliInventoryCreate(8, false));
    // Inventory 8 exists, but being created with true it does not count as the player's.
    EXPECT_FALSE(ItemCliHasPlayerInventory());
    EXPECT_EQ(log.Lines().size(), 10u); // one per refusal
}

TEST_F(ItemCliTest, DestroyAndResetEmptyTheTables) {
    MakeItem(3, 43, 0, {Word(ITEM_MOD_BOOK, 0, 0)});
    EXPECT_TRUE(ItemCliContextGet()->files.Find(7000)); // the book's file
    // The null second line must come back as null. The page is stored under book row 0, which item
    // 3 names through its modifier, and page 2.
    const char16_t* page[4] = {u"a", nullptr, u"c", u"d"};
    ASSERT_TRUE(ItemCliBookPageSet(0, 2, page));
    const char16_t* out[4];
    ASSERT_TRUE(ItemCliGetBookPage(3, 2, out));
    EXPECT_EQ(std::u16string(out[0]), u"a");
    EXPECT_EQ(out[1], nullptr);
    EXPECT_FALSE(ItemCliGetBookPage(3, 3, out));
    // A page that was never set clears the output, so the strings from the previous call do not
    // linger.
    EXPECT_EQ(out[0], nullptr);

    ASSERT_TRUE(ItemCliItemDestroy(3));
    EXPECT_FALSE(ItemCliValidate(3));
    MakeItem(4, 2, 0);
    // Cleared so that the comparison below sees only what the reset itself calls, which must be
    // nothing.
    CallLogClear();
    ItemCliReset();
    EXPECT_FALSE(ItemCliValidate(4));
    EXPECT_EQ(CallLines(), std::vector<std::string>{});
}

TEST_F(ItemCliTest, NameAccessors) {
    MakeItem(1, 2, ITEM_FLAG_NOTE, {Prefix(2)});
    ASSERT_TRUE(ItemCliItemSetListPrice(1, 2500));
    ItemClient::CItem* item = ItemCliItemFind(1);
    item->quantity = 3;
    // Colours and the name asked for with no count: the cached name, composed with every cached option.
    EXPECT_EQ(ItemCliGetName({1, 3, 0}), item->name);
    // The cached name has no count in it although the stack is now 3; the count appears only in
    // the variant composed next, as 1:3.
    EXPECT_EQ(CodedTree(item->name), "2365(10:[2352(10:[500],11:[40002])])+71729");
    EXPECT_EQ(CodedTree(ItemCliGetName({1, 2, 0})), "2358(1:3,10:[500],11:[40002])");
    EXPECT_EQ(CodedTree(ItemCliGetName({1, 0, 2})), "2352(10:[500],11:[40002])");

    item->customizer = StrDup(u"Ann");
    const CodedString* text;
    const CodedString* description;
    ItemCliBuildTextEx(1, ITEM_NAME_OPT_CUSTOMIZER | ITEM_NAME_OPT_NOTE, 0, &text, &description);
    EXPECT_EQ(CodedTree(text), "2352(10:[500],11:[40002])");
    EXPECT_EQ(CodedTree(description), "2503(7:'Ann')+2+77462");
    // The price is split at a thousand: 2500 becomes 2 and 500. The 2500 in front of the
    // parentheses is a text id that merely equals the price.
    EXPECT_EQ(CodedTree(ItemCliGetDescription(1, 0, ITEM_NAME_OPT_LIST_PRICE)),
              "2442(10:[71728],11:[2500(1:2,2:500)])");
    EXPECT_EQ(CodedTree(ItemCliGetElementName(1)), "45001");

    // Both start at values other than the expected ones, which shows that a false result still
    // writes 51 and 0.
    uint32_t attribute = 0, rank = 7;
    EXPECT_FALSE(ItemCliGetPvpItemRequirement(1, &attribute, &rank)); // a record without code words
    EXPECT_EQ(attribute, 51u);
    EXPECT_EQ(rank, 0u);
    ItemCliGetPvpItemName(1, 0, &text, &description);
    EXPECT_EQ(CodedTree(text), "42001");
    EXPECT_EQ(description, nullptr);
    const uint32_t code[] = {Word(523, 0, 5)};
    ItemCliGetPvpUnlockName(0, ITEM_NAME_OPT_TYPE, 1, code, &text, &description);
    EXPECT_EQ(CodedTree(text), "43000");
    EXPECT_EQ(CodedTree(description), "2454+2+2430(10:[2383],1:5)");
}

using ItemCliDeathTest = ItemCliTest;

// EXPECT_DEATH runs its statement in a child process, so the tables here stay intact between
// checks. The patterns are regular expressions matched against the error output, hence the escaped
// parentheses.
TEST_F(ItemCliDeathTest, CallerErrorsAreFatal) {
    MakeItem(1, 2, 0, {}, false);
    EXPECT_DEATH(ItemCliGetProfession(1), "ptr->IsDetailHigh\\(\\)");
    EXPECT_DEATH(ItemCliGetData(2), "ptr");
    MakeItem(3, 2, 0);
    EXPECT_DEATH(ItemCliGetDyeColors(3, nullptr), "components");
    // A new summary drops the detail until the next one arrives.
    MakeItem(3, 2, 0, {}, false);
    EXPECT_DEATH(ItemCliIsEquippable(3), "ptr->IsDetailHigh\\(\\)");
    EXPECT_DEATH(ItemCliGetBagId(0), "inventory");
    EXPECT_DEATH(ItemCliGetAgentItem(5), "result"); // no such agent
}

} // namespace ItemCliTest

namespace ItemCliTest {

TEST_F(ItemCliDeathTest, RequestsOutsideTheirRangesAreCallerErrors) {
    // With an inventory present, the move at the end gets as far as the item check and dies on the
    // unknown item 9.
    ASSERT_TRUE(ItemCliInventoryCreate(1, false));
    // Four unlocks are one too many, since the limit is three.
    const uint32_t unlocks[4] = {1, 2, 3, 4};
    EXPECT_DEATH(ItemCliPreviewDye(ITEM_EQUIP_SLOTS, 0), "equipSlot < ITEM_EQUIP_SLOTS");
    EXPECT_DEATH(ItemCliCreatePvpItem(1, 0, 4, unlocks, 0, 0, 0), "unlockCount <= ITEM_UPGRADE_SLOTS");
    EXPECT_DEATH(ItemCliMixDyes(1, 1, unlocks), "context->itemTable.Get\\(dstItemId\\)");
    // The mix checks its target item before the count, so item 1 has to exist for the count of 5,
    // above the limit of 4, to be what fails.
    MakeItem(1, 2, 0);
    EXPECT_DEATH(ItemCliMixDyes(1, 5, unlocks), "dyeItemCount <= ITEM_DYE_MIX_MAX");
    EXPECT_DEATH(ItemCliMove(9, -1, 0), "item");
}

} // namespace ItemCliTest
