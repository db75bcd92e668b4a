// The salvage window on the window probe, and the server's salvage offer as the in-game view takes it, with the
// items, kits and titles sent by the game server through the real connection and the requests read off the wire.
#include "Ui/Game/Inventory/InvSalvage.h"

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/View/GmView.h"
#include "Ui/Game/WindowProbe.h"

namespace inv_salvage_test {

constexpr uint32_t INV = 1, PACK = 5;
constexpr AgentId PLAYER_AGENT = 12;
constexpr uint32_t ARMOR = 20, RUNE_A = 21, RUNE_B = 22, KIT = 23, EXPERT_KIT = 24, STACK = 25, PLAIN = 26;
constexpr uint32_t VALUABLE = 27, WORTHLESS = 28, MATERIALS_KIT = 29, RARE = 30, UNKNOWN_KIT = 99;
constexpr unsigned TYPE_ARMOR = 7, TYPE_GEM = 11, TYPE_TOOL = 29, FORMULA = 100;
constexpr uint32_t FLAG_SPECIAL = 0x10000, FLAG_VALUABLE = 0x20000, FLAG_RARE = 0x800000;
constexpr uint32_t MSG_CANCEL = 120, MSG_NOTIFY = 121, MSG_MATERIALS = 122, MSG_UPGRADE = 123;
constexpr uint32_t MSG_OFFER = 354, MSG_TRACK = 242, MSG_TITLE = 245;
constexpr unsigned SALVAGE = 41;

std::vector<PeerStep> Items(GameWorld& world) {
    std::vector<PeerStep> steps = world.Player(PLAYER_AGENT);
    steps.push_back(GameWorld::Inventory(INV));
    steps.push_back(GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 0, PACK, 20));
    auto kit = [&](uint32_t id, unsigned kind) {
        return world.Item(id, TYPE_TOOL, 0, {GameWorld::Modifier(ITEM_MOD_USE_KIND, kind)});
    };
    for (PeerStep item : {world.Item(ARMOR, TYPE_ARMOR, FLAG_SPECIAL, {}, FORMULA), world.Item(RUNE_A, TYPE_GEM),
                          world.Item(RUNE_B, TYPE_GEM), kit(KIT, 2), kit(EXPERT_KIT, 6), kit(MATERIALS_KIT, 3),
                          world.Item(STACK, TYPE_GEM, 0, {}, FORMULA, 5), world.Item(PLAIN, TYPE_ARMOR, 0, {}, FORMULA),
                          world.Item(VALUABLE, TYPE_ARMOR, FLAG_VALUABLE, {}, FORMULA),
                          world.Item(WORTHLESS, TYPE_ARMOR), world.Item(RARE, TYPE_ARMOR, FLAG_RARE, {}, FORMULA)})
        steps.push_back(item);
    unsigned slot = 0;
    for (uint32_t item :
         {ARMOR, RUNE_A, RUNE_B, KIT, EXPERT_KIT, MATERIALS_KIT, STACK, PLAIN, VALUABLE, WORTHLESS, RARE})
        steps.push_back(GameWorld::Put(INV, item, PACK, slot++));
    return steps;
}

class InvSalvageTest : public WindowProbe {
protected:
    FrameId Window(const InvSalvageOffer& offer) { return Open(SalvageProc, (uintptr_t)&offer, {50, 50}, {400, 420}); }
    // The entries of the list, by code.
    std::vector<unsigned> Entries(FrameId window) {
        std::vector<unsigned> codes;
        Inside([&] {
            FrameId list = FrameGetChild(window, INV_SALVAGE_CHILD_LIST);
            for (unsigned code = 0; code <= INV_SALVAGE_MATERIALS; ++code)
                if (CtlFrameListGetItemFrameId(list, code)) codes.push_back(code);
        });
        return codes;
    }
    void Choose(FrameId window, unsigned code) {
        Inside([&] { CtlFrameListSelectItem(FrameGetChild(window, INV_SALVAGE_CHILD_LIST), code); });
        Step();
    }
    std::string Text(FrameId window, unsigned code) {
        return CodedText(Child(window, code).id, CTL_TEXTML_MSG_GET_CODED);
    }
    bool Showing() { return Child(m_owner, 0).id != 0; }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// An item without upgrades shows only its materials and prompt 51162; salvaging asks for them at once and closes.
TEST_F(InvSalvageTest, MaterialsOnly) {
    ASSERT_TRUE(m_world.Start({{Items(m_world), {MSG_MATERIALS}}})) << m_world.Error();
    FrameId window = Window({PLAIN, {}, PLAIN, KIT});
    EXPECT_EQ(Entries(window), std::vector<unsigned>{INV_SALVAGE_MATERIALS});
    EXPECT_EQ(Text(window, INV_SALVAGE_CHILD_PROMPT).rfind("51162(", 0), 0u) << Text(window, INV_SALVAGE_CHILD_PROMPT);
    EXPECT_EQ(Text(window, INV_SALVAGE_CHILD_INFO).rfind("52136", 0), 0u);
    Click(window, INV_SALVAGE_CHILD_SALVAGE);
    EXPECT_FALSE(Showing());
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].id, MSG_MATERIALS);
}

// With upgrades the first is chosen; the materials ask first, and No gives the window back; an upgrade goes out
// with its index. An expert's kit offers no materials.
TEST_F(InvSalvageTest, UpgradesAndTheMaterialsQuestion) {
    ASSERT_TRUE(m_world.Start({{Items(m_world), {MSG_MATERIALS, MSG_UPGRADE}}})) << m_world.Error();
    FrameId window = Window({ARMOR, {0, RUNE_A, RUNE_B}, ARMOR, KIT});
    EXPECT_EQ(Entries(window), (std::vector<unsigned>{1, 2, INV_SALVAGE_MATERIALS}));
    EXPECT_EQ(Text(window, INV_SALVAGE_CHILD_PROMPT).rfind("38527(", 0), 0u);
    EXPECT_EQ(Text(window, INV_SALVAGE_CHILD_INFO).rfind("38528(1:50,", 0), 0u) << Text(window, INV_SALVAGE_CHILD_INFO);
    Choose(window, INV_SALVAGE_MATERIALS);
    Inside([&] { EXPECT_TRUE(FrameIsShown(FrameGetChild(window, INV_SALVAGE_CHILD_IMAGE))); });
    Click(window, INV_SALVAGE_CHILD_SALVAGE);
    FrameId question = Child(window, INV_SALVAGE_CHILD_CONFIRM).id;
    ASSERT_TRUE(question);
    Inside([&] { EXPECT_FALSE(FrameIsEnabled(window)); });
    Click(question, DLG_MSG_CHILD_BTN_4);
    Inside([&] { EXPECT_TRUE(FrameIsEnabled(window)); });
    Click(window, INV_SALVAGE_CHILD_SALVAGE);
    Click(Child(window, INV_SALVAGE_CHILD_CONFIRM).id, DLG_MSG_CHILD_BTN_6);
    EXPECT_FALSE(Showing());

    window = Window({ARMOR, {0, RUNE_A, RUNE_B}, ARMOR, KIT});
    Choose(window, 2);
    Inside([&] { EXPECT_FALSE(FrameIsShown(FrameGetChild(window, INV_SALVAGE_CHILD_IMAGE))); });
    Click(window, INV_SALVAGE_CHILD_SALVAGE);
    EXPECT_FALSE(Showing());
    window = Window({ARMOR, {RUNE_A}, ARMOR, EXPERT_KIT});
    EXPECT_EQ(Entries(window), std::vector<unsigned>{0});
    EXPECT_EQ(Text(window, INV_SALVAGE_CHILD_INFO).rfind("38528(1:0,", 0), 0u) << Text(window, INV_SALVAGE_CHILD_INFO);

    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 2u) << m_world.Error();
    EXPECT_EQ(sent[0].id, MSG_MATERIALS);
    EXPECT_EQ(sent[1].id, MSG_UPGRADE);
    EXPECT_EQ(sent[1].fields, PeerWords({2}));
}

// Salvaging a stack's materials keeps the window, disabled, for the server's next step; the kit leaving the bag
// closes it. Closing the window cancels; a window that goes without a stack clears the view's selection. A window
// whose kit the client does not know closes, with one line, on the first item that leaves a bag.
TEST_F(InvSalvageTest, StackKitAndClosing) {
    std::vector<PeerStep> kitGone = {GameWorld::Remove(INV, KIT)};
    ASSERT_TRUE(m_world.Start({{Items(m_world), {MSG_MATERIALS}}, {kitGone, {MSG_CANCEL}}})) << m_world.Error();
    FrameId window = Window({STACK, {}, STACK, KIT});
    EXPECT_EQ(Text(window, INV_SALVAGE_CHILD_PROMPT).rfind("50580(", 0), 0u);
    Click(window, INV_SALVAGE_CHILD_SALVAGE);
    ASSERT_TRUE(Showing());
    Inside([&] { EXPECT_FALSE(FrameIsEnabled(window)); });
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_FALSE(Showing());

    UiMsgRecorder* recorder = nullptr;
    Inside([&] { recorder = new UiMsgRecorder(FrameId(0), {{UI_MSG_SALVAGE_SELECT, 2}}); });
    window = Window({PLAIN, {}, PLAIN, EXPERT_KIT});
    Inside([&] { FrameClose(window); });
    EXPECT_FALSE(Showing());
    Inside([&] {
        std::vector<UiMsgRecorder::Record> cleared = recorder->Of(UI_MSG_SALVAGE_SELECT);
        ASSERT_EQ(cleared.size(), 1u);
        EXPECT_EQ(cleared[0].words, (std::vector<uint32_t>{0, 0}));
        delete recorder;
    });
    window = Window({ARMOR, {RUNE_A}, ARMOR, UNKNOWN_KIT});
    Inside([&] {
        const uint32_t removed[4] = {INV, RUNE_B, 0, 2};
        FrameBroadcastMsg(UI_MSG_BAG_ITEM_REMOVED, removed, nullptr);
    });
    EXPECT_FALSE(Showing());
    EXPECT_EQ(ErrorLines({u"Salvage"}),
              std::vector<std::u16string>{u"Salvage: item 22 left its bag while the window knows no kit"});
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 2u) << m_world.Error();
    EXPECT_EQ(sent[1].id, MSG_CANCEL);
}

// The chance of keeping an upgrade falls by 3 points per tier threshold of the two salvage titles; 35 for 2 + 3.
TEST_F(InvSalvageTest, ChanceFromTheTitles) {
    std::u16string name;
    Inside([&] { name = TextEncodeId(600); });
    std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
    for (uint32_t tier : {1u, 2u})
        steps.push_back(PeerSend(MSG_TRACK, {PeerWord(tier), PeerWord(0), PeerWord(tier + 1), PeerText(name)}));
    // Index, then flags, value, tier, threshold, next tier, next threshold, word 6, displayable tier; two formats.
    for (std::vector<uint32_t> title :
         {std::vector<uint32_t>{45, 0, 10, 1, 2, 2, 3, 0, 0}, std::vector<uint32_t>{46, 0, 20, 2, 3, 3, 4, 0, 0}}) {
        std::vector<PeerValue> fields;
        for (uint32_t word : title)
            fields.push_back(PeerWord(word));
        fields.push_back(PeerText(name));
        fields.push_back(PeerText(name));
        steps.push_back(PeerSend(MSG_TITLE, fields));
    }
    ASSERT_TRUE(m_world.Start({{steps, {}}})) << m_world.Error();
    Step();
    Inside([&] {
        EXPECT_EQ(InvSalvageChance(2), 35u);
        EXPECT_EQ(InvSalvageChance(6), 0u);
    });
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

class InvSalvageViewTest : public GmTestWorld {
protected:
    void Select(uint32_t item, uint32_t kit) {
        Inside([&] {
            const uint32_t words[2] = {item, kit};
            FrameBroadcastMsg(UI_MSG_SALVAGE_SELECT, words, nullptr);
        });
    }
    static PeerStep Offer(uint32_t item, std::vector<uint32_t> choices = {}) {
        std::vector<uint8_t> bytes;
        for (uint32_t choice : choices)
            for (unsigned b = 0; b < 4; ++b)
                bytes.push_back((uint8_t)(choice >> (8 * b)));
        std::vector<PeerValue> fields = PeerWords({0, item, (uint32_t)choices.size()});
        fields.push_back(PeerBytes(bytes));
        return PeerSend(MSG_OFFER, fields);
    }
    FrameId Salvage() {
        FrameId window = 0;
        Inside([&] { window = DialogGetFrame(m_view, SALVAGE); });
        return window;
    }
    FrameId ViewChild(unsigned code) {
        FrameId child = 0;
        Inside([&] { child = FrameGetChild(m_view, code); });
        return child;
    }
    void Answer(unsigned code, unsigned button) {
        Inside([&] { CtlBtnClick(FrameGetChild(ViewChild(code), button)); });
        Step();
    }

    GameWorld m_world{m_context, WORKER};
};

// The view takes the server's offer by the kit and the item: a special item opens the salvage window with the
// choices; a plain one salvages at once; a valuable one under a materials kit asks first (box 109, Yes: the
// materials); a rare one asks too (box 110, Yes: the server is told to go on); an item without a formula is refused
// with a chat line and a cancel.
TEST_F(InvSalvageViewTest, OffersByKitAndItem) {
    MakeView();
    ASSERT_TRUE(m_world.Start({{Items(m_world), {}},
                               {{Offer(ARMOR, {RUNE_A})}, {}},
                               {{Offer(PLAIN)}, {}, {MSG_MATERIALS}},
                               {{Offer(VALUABLE)}, {MSG_MATERIALS}},
                               {{Offer(RARE)}, {MSG_NOTIFY}},
                               {{Offer(WORTHLESS)}, {}, {MSG_CANCEL}}}))
        << m_world.Error();
    Select(ARMOR, KIT);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    FrameId window = Salvage();
    ASSERT_TRUE(window);
    Inside([&] {
        EXPECT_TRUE(CtlFrameListGetItemFrameId(FrameGetChild(window, INV_SALVAGE_CHILD_LIST), 0));
        FrameDestroy(window);
    });
    Select(PLAIN, KIT);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_FALSE(Salvage());
    Select(VALUABLE, MATERIALS_KIT);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    ASSERT_TRUE(ViewChild(109));
    Answer(109, DLG_MSG_CHILD_BTN_6);
    Select(RARE, KIT);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    ASSERT_TRUE(ViewChild(110));
    Answer(110, DLG_MSG_CHILD_BTN_6);
    Select(WORTHLESS, KIT);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 4u) << m_world.Error();
    EXPECT_EQ(sent[0].id, MSG_MATERIALS);
    EXPECT_EQ(sent[1].id, MSG_MATERIALS);
    EXPECT_EQ(sent[2].id, MSG_NOTIFY);
    EXPECT_EQ(sent[3].id, MSG_CANCEL);
}

} // namespace inv_salvage_test
