// The item slot on the window probe, its items sent by the game server through the real connection: the visual
// state, picking up, the drop answers and what each drop does, the hover notice, the end of a drag whose item left
// its bag, the background art by the character's sex, and hostile input.
#include "Ui/Game/Inventory/InvSlot.h"

#include <optional>
#include <sstream>

#include "AgentView/AvSoundRecorder.h"
#include "Char/Cli/CharCli.h"
#include "Composite/Composite.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrTexture.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/WindowProbe.h"

namespace inv_slot_test {

using Lines = std::vector<std::string>;
using Record = UiMsgRecorder::Record;

constexpr uint32_t INV = 1, HERO_INV = 2;
constexpr AgentId PLAYER_AGENT = 12;
constexpr uint32_t PACK = 5, EQUIP = 6, BAG_4 = 7, HERO_PACK = 8;
// Bags: the backpack's item, carried bag 4's, and one lying in the backpack.
constexpr uint32_t PACK_ITEM = 10, BAG_4_ITEM = 11, LOOSE_BAG = 12;
// The backpack's items, and one of a hero's.
constexpr uint32_t SWORD = 20, DYE = 21, GEM = 22, KIT = 23, SALVAGE_KIT = 24, SALVAGEABLE = 25, ARMOR = 26;
constexpr uint32_t STAFF = 27, FOCUS = 28, EMBLEM = 29, HERO_SWORD = 30;
constexpr unsigned TYPE_SWORD = 2, TYPE_ARMOR = 7, TYPE_GEM = 11, TYPE_DYE = 10, TYPE_TOOL = 29, TYPE_STAFF = 35;
constexpr unsigned FORMULA = 100;
constexpr uint32_t UPGRADE_MODE_0 = 0x10000, UPGRADE_MODE_2 = 0x4000000, TAKES_MODE_2 = 0x8000000;
constexpr unsigned IMAGE_STATE = GM_CTL_ITEM_IMAGE_MSG_SET_FLAGS;
constexpr uint32_t SOUND_DYE = 91632, SOUND_KIT = 91622;
constexpr uint32_t ART_MALE = 157728, ART_FEMALE = 157726;
constexpr unsigned DRAG_FRAME_CODE = 0xFFFFFFFE;

class InvSlotTest : public WindowProbe {
protected:
    InvSlotTest() {
        NoteWords(INV_SLOT_NOTIFY_BOOK_PAGE, 2);
        NoteWords(INV_SLOT_NOTIFY_CLICK, NOTE_POINT);
        NoteWords(INV_SLOT_NOTIFY_DOUBLE_CLICK, NOTE_POINT);
        NoteWords(INV_SLOT_NOTIFY_HOVER, NOTE_WORD);
        NoteWords(INV_SLOT_NOTIFY_PLACE, 2);
        NoteWords(INV_SLOT_NOTIFY_EQUIP, NOTE_WORD);
        Inside([&] {
            m_broadcasts.emplace(
                m_owner, std::initializer_list<std::pair<unsigned, unsigned>>{
                             {UI_MSG_ITEM_UPGRADE_REQUEST, 4}, {UI_MSG_OPEN_DYE, 2}, {UI_MSG_SALVAGE_SELECT, 2}});
        });
    }

    // A slot of 52 x 64 whose state words, drag feedback and drag end the test reads.
    FrameId Slot(Vec2 position, uint32_t item = 0, uint32_t flags = 0, unsigned code = 0) {
        FrameId slot = Open(InvSlotProc, 0, position, {52, 64}, code);
        Watch(slot, {IMAGE_STATE, FRAME_MSG_DRAG_MOVE, FRAME_MSG_DRAG_END});
        Send(slot, INV_SLOT_MSG_SET_FLAGS, (void*)(uintptr_t)flags);
        Send(slot, INV_SLOT_MSG_SET_ITEM, (void*)(uintptr_t)item);
        Watched();
        return slot;
    }
    // The last state word a slot sent to its image; all ones when none.
    uint32_t State() {
        uint32_t state = 0xFFFFFFFF;
        for (const std::string& line : Watched()) {
            std::istringstream words(line);
            unsigned code, msgId;
            words >> code >> msgId;
            if (msgId == IMAGE_STATE) words >> state;
        }
        return state;
    }
    // The controlled character and the player's inventory: the backpack in bag slot 0, bag 4, an equipment bag, and a
    // hero's inventory.
    std::vector<PeerStep> Inventory() {
        auto item = [&](uint32_t id, unsigned type, uint32_t flags = 0, std::vector<uint32_t> code = {},
                        unsigned formula = ITEM_FORMULA_NONE) { return m_world.Item(id, type, flags, code, formula); };
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
        steps.insert(steps.end(), {
                                      GameWorld::Inventory(INV),
                                      item(PACK_ITEM, ITEM_TYPE_BAG),
                                      GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 0, PACK, 12, PACK_ITEM),
                                      item(BAG_4_ITEM, ITEM_TYPE_BAG),
                                      GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 4, BAG_4, 4, BAG_4_ITEM),
                                      GameWorld::Bag(INV, ITEM_BAG_KIND_EQUIP, 0, EQUIP, ITEM_EQUIP_SLOTS),
                                      item(LOOSE_BAG, ITEM_TYPE_BAG),
                                      item(SWORD, TYPE_SWORD),
                                      item(DYE, TYPE_DYE),
                                      item(GEM, TYPE_GEM),
                                      item(KIT, TYPE_TOOL),
                                      item(SALVAGE_KIT, TYPE_TOOL, 0, {GameWorld::Modifier(ITEM_MOD_USE_KIND, 2)}),
                                      item(SALVAGEABLE, TYPE_GEM, 0, {}, FORMULA),
                                      item(ARMOR, TYPE_ARMOR),
                                      item(STAFF, TYPE_STAFF, TAKES_MODE_2),
                                      item(FOCUS, ITEM_TYPE_UPGRADE, UPGRADE_MODE_0,
                                           {GameWorld::Modifier(ITEM_MOD_UPGRADE_TARGET, TYPE_STAFF)}),
                                      item(EMBLEM, ITEM_TYPE_UPGRADE, UPGRADE_MODE_2,
                                           {GameWorld::Modifier(ITEM_MOD_UPGRADE_TARGET, TYPE_STAFF)}),
                                      GameWorld::Inventory(HERO_INV, false),
                                      GameWorld::Bag(HERO_INV, ITEM_BAG_KIND_BASIC, 0, HERO_PACK, 4),
                                      item(HERO_SWORD, TYPE_SWORD),
                                      GameWorld::Put(HERO_INV, HERO_SWORD, HERO_PACK, 0),
                                  });
        unsigned slot = 0;
        for (uint32_t id : {LOOSE_BAG, SWORD, DYE, GEM, KIT, SALVAGE_KIT, SALVAGEABLE, STAFF, FOCUS, EMBLEM})
            steps.push_back(GameWorld::Put(INV, id, PACK, slot++));
        steps.push_back(GameWorld::Put(INV, ARMOR, EQUIP, 2));
        return steps;
    }
    // A use-on-target drag of the item from a source slot, with a white cursor picture.
    void BeginUse(FrameId source, unsigned dragType) {
        Inside([&] {
            const uint32_t white = 0xFFFFFFFF;
            HGrTexture picture = GrTextureCreateSolid(&white);
            InvSlotUse use = {dragType, picture};
            FrameSendMsg(source, INV_SLOT_MSG_BEGIN_USE, &use, nullptr);
            HandleClose(picture);
        });
    }
    // Dropped by a click on the target.
    void UseOn(FrameId source, unsigned dragType, FrameId target) {
        BeginUse(source, dragType);
        Press(target, {26, 32});
        Release(target, {26, 32});
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
    std::optional<UiMsgRecorder> m_broadcasts;
};

// The state word the image gets, and the background drawn under it.
TEST_F(InvSlotTest, VisualState) {
    ASSERT_TRUE(m_world.Start({{Inventory(), {}}})) << m_world.Error();
    struct Case {
        uint32_t item, flags;
        unsigned background;
        uint32_t traded;
        uint32_t state;
        bool drawn;
    };
    const Case cases[] = {
        {0, INV_SLOT_FLAG_DIMMED, 2, 0, 0x6, false},
        {SWORD, INV_SLOT_FLAG_HIGHLIGHT | INV_SLOT_FLAG_WEAPON_HAND, INV_SLOT_BACKGROUND_SHOWN, 0, 0x903, true},
        {SWORD, 0, INV_SLOT_BACKGROUND_BAG_SELECTED, 1, 0x1000, false},
        {0, 0, 2, 0, 0x1, true},
        {0, 0, INV_SLOT_BACKGROUND_NONE, 0, 0x0, false},
        {SWORD, 0, 2, 0, 0x0, false},
        {0, 0, INV_SLOT_BACKGROUND_BAG_SELECTED, 0, 0x3, true},
        {SWORD, INV_SLOT_FLAG_STACK | INV_SLOT_FLAG_BADGE_A | INV_SLOT_FLAG_BADGE_B, 2, 0, 0xE0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        FrameId slot = Slot({100, 100}, c.item, c.flags);
        Send(slot, INV_SLOT_MSG_SET_BACKGROUND, (void*)(uintptr_t)c.background);
        Send(slot, INV_SLOT_MSG_SET_TRADED, (void*)(uintptr_t)c.traded);
        Step();
        EXPECT_EQ(State(), c.state);
        EXPECT_EQ(LayerArts(slot, 0), c.drawn ? std::vector<uint32_t>{ART_MALE} : std::vector<uint32_t>{});
        Inside([&] { FrameDestroy(slot); });
    }
    // Lifted, a dimmed slot shows only the lifted look; flags sent again unchanged send nothing.
    FrameId slot = Slot({100, 100}, SWORD, INV_SLOT_FLAG_DIMMED);
    Press(slot, {10, 10});
    MoveTo(slot, {10, 30});
    EXPECT_EQ(State(), 0x1000u);
    Send(slot, INV_SLOT_MSG_SET_FLAGS, (void*)(uintptr_t)INV_SLOT_FLAG_DIMMED);
    EXPECT_EQ(State(), 0xFFFFFFFFu);
    Release(slot, {10, 30});
    EXPECT_EQ(State(), 0x6u);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

TEST_F(InvSlotTest, PickingUp) {
    ASSERT_TRUE(m_world.Start({{Inventory(), {}}})) << m_world.Error();
    FrameId sword = Slot({100, 100}, SWORD, 0, 1);
    FrameId bag = Slot({200, 100}, LOOSE_BAG, 0, 2);
    FrameId locked = Slot({300, 100}, SWORD, INV_SLOT_FLAG_LOCKED, 3);
    // Less than three units never lifts; three does: the slot is the source of an item drag.
    MouseMsg(sword, FRAME_MSG_MOUSE_DOWN, {10, 10});
    MouseMsg(sword, FRAME_MSG_MOUSE_MOVE, {12, 12});
    EXPECT_EQ(Watched(), Lines{});
    MouseMsg(sword, FRAME_MSG_MOUSE_MOVE, {13, 10});
    EXPECT_EQ(Watched(), (Lines{"1 87 4096", "1 39 5 0"}));
    // The item's picture goes with the cursor, in the drag frame under the root.
    Step();
    ChildState picture = Child(0, DRAG_FRAME_CODE);
    EXPECT_TRUE(picture.id && picture.shown);
    EXPECT_EQ(picture.size.x, 39);
    EXPECT_EQ(picture.size.y, 48);
    Inside([] { FrameDragSourceCancel(); });
    MouseMsg(sword, FRAME_MSG_MOUSE_UP, {13, 10});
    EXPECT_EQ(Watched(), (Lines{"1 38 5 0", "1 87 0"}));
    EXPECT_EQ(Notes(), Lines{"1 13"});
    EXPECT_FALSE(Child(0, DRAG_FRAME_CODE).id);
    // A bag is a drag of its own type; real input drops it where the button comes up.
    Press(bag, {10, 10});
    MoveTo(bag, {10, 20});
    EXPECT_EQ(Watched(), (Lines{"2 87 4096", "2 39 6 0"}));
    Release(bag, {10, 20});
    EXPECT_EQ(Watched(), (Lines{"2 38 6 0", "2 87 0"}));
    EXPECT_EQ(Notes(), Lines{"2 13"});
    // A locked slot and the right button never lift; a press and release without a drag is a click, told with the
    // point in the owner's units.
    Press(locked, {10, 10});
    MoveTo(locked, {30, 30});
    Release(locked, {30, 31});
    Press(sword, {10, 10}, FRAME_BUTTON_RIGHT);
    MoveTo(sword, {30, 30});
    Release(sword, {30, 30}, FRAME_BUTTON_RIGHT);
    EXPECT_EQ(Watched(), Lines{});
    EXPECT_EQ(Notes(), (Lines{"3 8 (330, 130)"}));
    // A double click on an item tells the owner; on an empty slot nothing.
    MouseMsg(sword, FRAME_MSG_MOUSE_DOWN, {5, 6}, FRAME_BUTTON_LEFT, 1);
    MouseMsg(Slot({400, 100}), FRAME_MSG_MOUSE_DOWN, {5, 6}, FRAME_BUTTON_LEFT, 1);
    EXPECT_EQ(Notes(), (Lines{"1 9 (105, 106)"}));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The answer to a drag over the slot, by what it shows, its flags and equipment mask, and what is dragged.
TEST_F(InvSlotTest, DropAnswers) {
    ASSERT_TRUE(m_world.Start({{Inventory(), {}}})) << m_world.Error();
    const InvSlotBookPage page = {SWORD, 2};
    struct Case {
        const char* what;
        uint32_t item, flags, equipMask;
        unsigned dragType;
        uintptr_t data;
        unsigned effect;
    };
    const Case cases[] = {
        {"book page, empty slot", 0, 0, 0, DRAG_TYPE_BOOK_PAGE, (uintptr_t)&page, DROP_EFFECT_PLACE},
        {"book page, occupied slot", GEM, INV_SLOT_FLAG_PLACE, 0, DRAG_TYPE_BOOK_PAGE, (uintptr_t)&page, 0},
        {"its own item", SWORD, INV_SLOT_FLAG_PLACE, 0, DRAG_TYPE_ITEM, SWORD, 0},
        {"equipment that fits", 0, 0, 0x1, DRAG_TYPE_ITEM, SWORD, DROP_EFFECT_EQUIP},
        {"equipment for another slot", 0, 0, 0x4, DRAG_TYPE_ITEM, SWORD, 0},
        {"a locked equipment slot", 0, INV_SLOT_FLAG_LOCKED, 0x1, DRAG_TYPE_ITEM, SWORD, 0},
        {"placing", GEM, INV_SLOT_FLAG_PLACE, 0, DRAG_TYPE_ITEM, SWORD, DROP_EFFECT_PLACE},
        {"bag 4 and a gem", BAG_4_ITEM, INV_SLOT_FLAG_PLACE, 0, DRAG_TYPE_ITEM, GEM, 0},
        {"bag 4 and a sword", BAG_4_ITEM, INV_SLOT_FLAG_PLACE, 0, DRAG_TYPE_ITEM, SWORD, DROP_EFFECT_PLACE},
        {"a bag in use", PACK_ITEM, 0, 0, DRAG_TYPE_ITEM, GEM, DROP_EFFECT_SWALLOW},
        {"worn, refused", GEM, INV_SLOT_FLAG_PLACE | INV_SLOT_FLAG_NO_WORN, 0, DRAG_TYPE_ITEM, ARMOR, 0},
        {"worn, empty slot", 0, INV_SLOT_FLAG_PLACE | INV_SLOT_FLAG_NO_WORN, 0, DRAG_TYPE_ITEM, ARMOR, 3},
        {"empty bag", 0, INV_SLOT_FLAG_EMPTY_BAGS, 0, DRAG_TYPE_BAG, LOOSE_BAG, DROP_EFFECT_PLACE},
        {"empty bag, full bags only", 0, INV_SLOT_FLAG_FULL_BAGS, 0, DRAG_TYPE_BAG, LOOSE_BAG, 0},
        {"dye, the player's item", GEM, 0, 0, DRAG_TYPE_DYE, DYE, DROP_EFFECT_DYE},
        {"dye, a hero's item", HERO_SWORD, 0, 0, DRAG_TYPE_DYE, DYE, 0},
        {"dye on a dye", DYE, 0, 0, DRAG_TYPE_DYE, DYE, 0},
        {"upgrade", STAFF, 0, 0, DRAG_TYPE_UPGRADE, FOCUS, DROP_EFFECT_UPGRADE},
        {"upgrade of the second kind", STAFF, 0, 0, DRAG_TYPE_UPGRADE, EMBLEM, DROP_EFFECT_UPGRADE},
        {"upgrade that does not fit", SWORD, 0, 0, DRAG_TYPE_UPGRADE, FOCUS, 0},
        {"kit", GEM, 0, 0, DRAG_TYPE_ITEM_KIT, KIT, DROP_EFFECT_APPLY_KIT},
        {"kit, empty slot", 0, 0, 0, DRAG_TYPE_ITEM_KIT, KIT, 0},
        {"salvage", SALVAGEABLE, 0, 0, DRAG_TYPE_SALVAGE_KIT, SALVAGE_KIT, DROP_EFFECT_SALVAGE},
        {"salvage, a bag", LOOSE_BAG, 0, 0, DRAG_TYPE_SALVAGE_KIT, SALVAGE_KIT, 0},
        {"salvage, an upgrade", FOCUS, 0, 0, DRAG_TYPE_SALVAGE_KIT, SALVAGE_KIT, 0},
        {"another window's drag", 0, INV_SLOT_FLAG_PLACE, 0x1FF, 7, SWORD, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameId slot = Slot({100, 100}, c.item, c.flags);
        Send(slot, INV_SLOT_MSG_SET_EQUIP_MASK, (void*)(uintptr_t)c.equipMask);
        Watched();
        EXPECT_EQ(DragQuery(slot, c.dragType, (const void*)c.data), c.effect);
        // A drag that would be taken highlights the slot until it leaves.
        if (c.effect) {
            EXPECT_TRUE(State() & GM_CTL_ITEM_IMAGE_OVERLAY_1);
            DragOver(slot, 0);
            EXPECT_FALSE(State() & GM_CTL_ITEM_IMAGE_OVERLAY_1);
        } else {
            EXPECT_EQ(Watched(), Lines{});
        }
        Inside([&] { FrameDestroy(slot); });
    }
    EXPECT_EQ(ErrorLines({u"InvSlot", u"Item"}), std::vector<std::u16string>{});
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// One rule decides salvage for the slot's answer and for the in-game view's answer to the server's offer: a kit of
// tool kind 6 never salvages plainly, and either bit of 0x1100 makes an item not plain.
TEST(InvSalvageRule, SlotAndOffer) {
    struct Case {
        unsigned tool, formula;
        uint32_t flags;
        unsigned effect, offer;
    };
    const Case cases[] = {
        {2, FORMULA, 0, DROP_EFFECT_SALVAGE, INV_SALVAGE_OFFER_MATERIALS},
        {3, FORMULA, 0, DROP_EFFECT_SALVAGE, INV_SALVAGE_OFFER_MATERIALS},
        {6, FORMULA, 0, DROP_EFFECT_NONE, INV_SALVAGE_OFFER_CANCEL},
        {6, FORMULA, 0x10000, DROP_EFFECT_SALVAGE_CHOICE, INV_SALVAGE_OFFER_WINDOW},
        {2, ITEM_FORMULA_NONE, 0, DROP_EFFECT_NONE, INV_SALVAGE_OFFER_CANCEL},
        {2, ITEM_FORMULA_NONE, 0x100000, DROP_EFFECT_SALVAGE_CHOICE, INV_SALVAGE_OFFER_WINDOW},
        {2, FORMULA, 0x100, DROP_EFFECT_NONE, INV_SALVAGE_OFFER_CANCEL},
        {2, FORMULA, 0x1000, DROP_EFFECT_NONE, INV_SALVAGE_OFFER_CANCEL},
        {3, FORMULA, 0x20000, DROP_EFFECT_SALVAGE, INV_SALVAGE_OFFER_ASK_MATERIALS},
        {3, ITEM_FORMULA_NONE, 0x4000000, DROP_EFFECT_SALVAGE, INV_SALVAGE_OFFER_MATERIALS},
        {2, FORMULA, 0x400000, DROP_EFFECT_SALVAGE_CHOICE, INV_SALVAGE_OFFER_WINDOW},
        {2, FORMULA, 0x800000, DROP_EFFECT_SALVAGE, INV_SALVAGE_OFFER_ASK_RARE},
        {2, FORMULA, 0x810000, DROP_EFFECT_SALVAGE_CHOICE, INV_SALVAGE_OFFER_ASK_RARE},
        {2, ITEM_FORMULA_NONE, 0x810000, DROP_EFFECT_NONE, INV_SALVAGE_OFFER_ASK_RARE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tool << " " << c.formula << " " << std::hex << c.flags);
        EXPECT_EQ(InvSalvageDropEffect(c.tool, c.formula, c.flags), c.effect);
        EXPECT_EQ(InvSalvageGetOffer(c.tool, c.formula, c.flags), c.offer);
    }
}

// What each drop does, through real drags: a dye is mixed into an item that no equipment slot takes (with its sound)
// and opens the dye window for equipment; kits go to the item client; places and equipment go to the owner.
TEST_F(InvSlotTest, Drops) {
    AvSoundRecorder sounds;
    ASSERT_TRUE(m_world.Start({{Inventory(), {106, 108, 119}}})) << m_world.Error();
    FrameId dye = Slot({100, 100}, DYE, 0, 1);
    FrameId gem = Slot({200, 100}, GEM, 0, 2);
    FrameId sword = Slot({300, 100}, SWORD, 0, 3);
    FrameId kit = Slot({400, 100}, KIT, 0, 4);
    FrameId salvageKit = Slot({500, 100}, SALVAGE_KIT, 0, 5);
    FrameId salvageable = Slot({600, 100}, SALVAGEABLE, 0, 6);
    UseOn(dye, DRAG_TYPE_DYE, gem);
    EXPECT_EQ(sounds.Files(), std::vector<uint32_t>{SOUND_DYE});
    EXPECT_EQ(Notes(), Lines{"1 13"});
    UseOn(dye, DRAG_TYPE_DYE, sword);
    EXPECT_EQ(m_broadcasts->records, (std::vector<Record>{{UI_MSG_OPEN_DYE, {DYE, SWORD}}}));
    m_broadcasts->records.clear();
    UseOn(kit, DRAG_TYPE_ITEM_KIT, gem);
    UseOn(salvageKit, DRAG_TYPE_SALVAGE_KIT, salvageable);
    EXPECT_EQ(m_broadcasts->records, (std::vector<Record>{{UI_MSG_SALVAGE_SELECT, {SALVAGEABLE, SALVAGE_KIT}}}));
    EXPECT_EQ(sounds.Files(), (std::vector<uint32_t>{SOUND_DYE, SOUND_KIT, SOUND_KIT}));
    Notes();

    // An item dragged onto equipment that takes it, and onto a slot that places it with Shift held.
    Send(sword, INV_SLOT_MSG_SET_EQUIP_MASK, (void*)(uintptr_t)0x1);
    Send(gem, INV_SLOT_MSG_SET_FLAGS, (void*)(uintptr_t)INV_SLOT_FLAG_PLACE);
    Drop(sword, DRAG_TYPE_ITEM, (const void*)(uintptr_t)SWORD, DROP_EFFECT_EQUIP);
    Drop(gem, DRAG_TYPE_ITEM, (const void*)(uintptr_t)SWORD, DROP_EFFECT_PLACE, KEY_MOD_SHIFT);
    Drop(gem, DRAG_TYPE_BAG, (const void*)(uintptr_t)LOOSE_BAG, DROP_EFFECT_PLACE);
    Drop(gem, DRAG_TYPE_ITEM, (const void*)(uintptr_t)SWORD, DROP_EFFECT_SWALLOW);
    const InvSlotBookPage page = {SWORD, 3};
    Drop(gem, DRAG_TYPE_BOOK_PAGE, &page, DROP_EFFECT_PLACE);
    EXPECT_EQ(Notes(), (Lines{"3 12 20", "2 11 20 1", "2 11 12 0", "2 7 20 3"}));

    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 3u) << m_world.Error();
    std::vector<PeerValue> mix = PeerWords({GEM, 1});
    mix.push_back(PeerBytes({DYE, 0, 0, 0}));
    EXPECT_EQ(sent[0].fields, mix);
    EXPECT_EQ(sent[1].fields, PeerWords({KIT, GEM}));
    EXPECT_EQ(sent[2].fields, PeerWords({INV, SALVAGE_KIT, SALVAGEABLE}));
}

// An upgrade plays the sound of the kind of item it fits and of its mode, then asks the in-game view.
TEST_F(InvSlotTest, UpgradeSounds) {
    AvSoundRecorder sounds;
    struct Case {
        unsigned kind;
        uint32_t flags;
        unsigned mode;
        uint32_t sound;
    };
    const Case cases[] = {
        {27, 0x100000, 1, 144772}, {35, 0x10000, 0, 144770},  {99, 0x10000, 0, 144762},
        {2, 0x10000, 0, 144763},   {5, 0x4000000, 2, 144762}, {26, 0, 3, 144762},
    };
    std::vector<PeerStep> steps = Inventory();
    uint32_t id = 40;
    for (const Case& c : cases)
        steps.push_back(
            m_world.Item(id++, ITEM_TYPE_UPGRADE, c.flags, {GameWorld::Modifier(ITEM_MOD_UPGRADE_TARGET, c.kind)}));
    ASSERT_TRUE(m_world.Start({{steps, {}}})) << m_world.Error();
    FrameId staff = Slot({100, 100}, STAFF);
    id = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Drop(staff, DRAG_TYPE_UPGRADE, (const void*)(uintptr_t)id, DROP_EFFECT_UPGRADE);
        EXPECT_EQ(sounds.Files().back(), c.sound);
        EXPECT_EQ(m_broadcasts->records.back(), (Record{UI_MSG_ITEM_UPGRADE_REQUEST, {0, c.mode, STAFF, id}}));
        ++id;
    }
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A drag resting half a second over a slot tells its owner; when the lifted item leaves its bag the drag ends as a
// cancelled one (the frame system's FrameDragSourceCancel: the source still hears the end of its drag), and its
// cursor picture is released, so a new drag may start.
TEST_F(InvSlotTest, HoverAndTheItemLeavingItsBag) {
    std::vector<PeerStep> removals = {GameWorld::Remove(INV, GEM), GameWorld::Remove(INV, DYE)};
    ASSERT_TRUE(m_world.Start({{Inventory(), {}}, {removals, {}}})) << m_world.Error();
    FrameId dye = Slot({100, 100}, DYE, 0, 1);
    FrameId gem = Slot({200, 100}, GEM, 0, 2);
    BeginUse(dye, DRAG_TYPE_DYE);
    MoveTo(gem, {20, 20});
    Run(0.4f);
    EXPECT_EQ(Notes(), Lines{});
    Run(0.1f);
    EXPECT_EQ(Notes(), Lines{"2 10 22"});
    Watched();
    // The gem leaves (not the lifted item: the drag goes on), then the dye.
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Watched(), (Lines{"1 87 0", "1 38 12 0", "1 87 0", "2 87 0"}));
    EXPECT_EQ(Notes(), Lines{"1 13"});
    Inside([] { EXPECT_FALSE(FrameIsDragging()); });
    // A second overlay would be fatal: the first one is gone.
    BeginUse(dye, DRAG_TYPE_DYE);
    Inside([] {
        EXPECT_TRUE(FrameIsDragging());
        FrameDragSourceCancel();
    });
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The background art follows the sex of the character the player controls: read when the first slot comes.
TEST_F(InvSlotTest, BackgroundArtBySex) {
    ASSERT_TRUE(m_world.Start({{Inventory(), {}}})) << m_world.Error();
    uint32_t female = 0;
    for (unsigned bit = 0; bit < 32 && !female; ++bit)
        if (CharCliAppearanceDecode(6, 1u << bit) == 1) female = 1u << bit;
    ASSERT_TRUE(female);
    for (uint32_t appearance : {female, 0u}) {
        HComposite player = nullptr;
        Inside([&] {
            player = CompositeCreatePlayer(0, 0, appearance, {0, 0, 0}, nullptr, nullptr);
            CompositeSetCurrent(player);
        });
        FrameId slot = Slot({100, 100});
        Send(slot, INV_SLOT_MSG_SET_BACKGROUND, (void*)(uintptr_t)2);
        Step();
        EXPECT_EQ(LayerArts(slot, 0), std::vector<uint32_t>{appearance ? ART_FEMALE : ART_MALE});
        Inside([&] {
            FrameDestroy(slot);
            CompositeSetCurrent(nullptr);
            HandleClose(player);
        });
    }
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Missing cursor art keeps the cursor (one log line for the file); a drag payload naming an item id no server gives,
// or an upgrade naming a kind beyond the item types, is refused with one log line; the server removing an item the
// slot never showed leaves the drag alone.
TEST_F(InvSlotTest, HostileAndMissingContent) {
    constexpr uint32_t STRAY = 60, FAR_UPGRADE = 61;
    std::vector<PeerStep> steps = Inventory();
    steps.push_back(m_world.Item(FAR_UPGRADE, ITEM_TYPE_UPGRADE, UPGRADE_MODE_0,
                                 {GameWorld::Modifier(ITEM_MOD_UPGRADE_TARGET, 999)}));
    std::vector<PeerStep> removals = {m_world.Item(STRAY, TYPE_GEM), GameWorld::Remove(INV, STRAY),
                                      GameWorld::Remove(INV, GEM)};
    ASSERT_TRUE(m_world.Start({{steps, {}}, {removals, {}}})) << m_world.Error();
    FrameId sword = Slot({100, 100}, SWORD, 0, 1);
    FrameId equipment = Slot({200, 100}, 0, 0, 2);
    Send(equipment, INV_SLOT_MSG_SET_EQUIP_MASK, (void*)(uintptr_t)0x1);
    Press(sword, {10, 10});
    MoveTo(sword, {20, 20});
    MoveTo(equipment, {20, 20});
    MoveTo(equipment, {22, 20});
    for (unsigned i = 0; i < 2; ++i)
        EXPECT_EQ(DragQuery(equipment, DRAG_TYPE_ITEM, (const void*)(uintptr_t)ITEM_ID_LIMIT), 0u);
    for (unsigned i = 0; i < 2; ++i)
        EXPECT_EQ(DragQuery(sword, DRAG_TYPE_UPGRADE, (const void*)(uintptr_t)FAR_UPGRADE), 0u);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    Inside([] { EXPECT_TRUE(FrameIsDragging()); });
    Release(equipment, {22, 20});
    EXPECT_EQ(Notes(), (Lines{"2 12 20", "1 13"}));
    EXPECT_EQ(ErrorLines({u"InvSlot", u"Item", u"Frame"}),
              (std::vector<std::u16string>{u"Frame: cursor file '0x020e1c' not found", // pick-up
                                           u"Frame: cursor file '0x0022fd' not found", // refused
                                           u"Frame: cursor file '0x015edc' not found", // refusal sign
                                           u"Frame: cursor file '0x002373' not found", // accepted
                                           u"InvSlot: item id out of range 1048576",
                                           u"InvSlot: upgrade item names a kind beyond the item types 61",
                                           u"Item: message 332: item 60 lies in no inventory"}));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace inv_slot_test
