// The item unlock page on the window probe: the character, its reward points, the components and the server's lists
// and unlock results through the real connection, the requests read back from the wire.
#include "Account/Cli/AccountCliForTest.h"
#include "AgentView/AvSoundRecorder.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/Game/WindowProbe.h"

namespace vn_unlock_item_test {

constexpr unsigned WINDOW = 74;
constexpr AgentId PLAYER_AGENT = 12;
constexpr uint32_t DIALOG_ANSWER = 59, TRANSACTION = 74, SOUND_UNLOCKED = 144759;
constexpr unsigned TYPE_0 = VN_UNLOCK_ITEM_CHILD_TYPE, TYPE_27 = TYPE_0 + 1;

std::vector<uint8_t> Bytes(std::vector<uint32_t> words) {
    std::vector<uint8_t> bytes;
    for (uint32_t word : words)
        for (unsigned shift = 0; shift < 32; shift += 8)
            bytes.push_back((uint8_t)(word >> shift));
    return bytes;
}

class VnUnlockItemTest : public WindowProbe {
protected:
    VnUnlockItemTest() { UsePrefs(); }
    std::vector<PeerStep> World(uint32_t primary, uint32_t points) {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
        std::vector<PeerValue> stats(15, PeerWord(0));
        stats[VN_STAT_REWARD_POINTS] = PeerWord(points);
        steps.push_back(PeerSend(182, PeerWords({PLAYER_AGENT, primary, 0, 0})));
        steps.push_back(PeerSend(232, stats));
        return steps;
    }
    // A component of a profession upgrading the target type, priced in points (0: the account has it).
    std::vector<PeerStep> Component(uint32_t itemId, unsigned profession, unsigned target, uint32_t cost) {
        std::vector<uint32_t> code = {GameWorld::Modifier(ITEM_MOD_UPGRADE_TARGET, target)};
        if (cost) code.push_back(GameWorld::Modifier(ITEM_MOD_UNLOCK, 0, cost));
        return {m_world.Item(itemId, ITEM_TYPE_UPGRADE, 0, code), PeerSend(345, PeerWords({itemId, profession}))};
    }
    static std::vector<PeerStep> Offer(std::vector<uint32_t> items) {
        return {PeerSend(131, {PeerWord((uint32_t)items.size()), PeerBytes(Bytes(items))}),
                PeerSend(132, PeerWords({CHAR_TRANSACTION_UNLOCK_ITEM}))};
    }
    FrameId Page(Vec2 size = {700, 480}) {
        FrameId window = 0;
        Inside([&] {
            window = FrameCreate(m_owner, 0, WINDOW, VendorProc, 0, nullptr);
            FrameSetRect(window, {20, 10}, size);
        });
        CharTransactionOpen open = {};
        open.service = CHAR_TRANSACTION_UNLOCK_ITEM;
        Send(window, VENDOR_MSG_ADD_PAGE, &open);
        Step();
        return Child(Child(window, VENDOR_CHILD_PAGES).id, 0).id;
    }
    FrameId Groups(FrameId page) {
        FrameId groups = 0;
        Inside([&] { groups = CtlViewGetContent(FrameGetChild(page, VN_UNLOCK_ITEM_CHILD_VIEW)); });
        return groups;
    }
    FrameId GroupList(FrameId page, unsigned group) {
        FrameId list = 0;
        Inside([&] {
            if (FrameId frame = CtlFrameListGetItemFrameId(Groups(page), group))
                list = FrameGetChild(frame, VN_UNLOCK_ITEM_GROUP_CHILD_LIST);
        });
        return list;
    }
    // The codes of a frame list's items, in order.
    std::vector<unsigned> Codes(FrameId list) {
        std::vector<unsigned> codes;
        Inside([&] {
            unsigned code = 0;
            FrameId item = 0;
            CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code);
            while (item) {
                codes.push_back(code);
                CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, code, &item, &code);
            }
        });
        return codes;
    }
    void Select(FrameId page, unsigned group, uint32_t itemId) {
        FrameId list = GroupList(page, group);
        Inside([&] { CtlFrameListSelectItem(list, itemId); });
        Step();
    }
    std::string Cost(FrameId page) {
        return CodedText(Child(Child(page, VN_UNLOCK_ITEM_CHILD_COST).id, 0).id, CTL_TEXT_MSG_GET_CODED);
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// Type 0 is checked at creation; its list groups by profession with headers, the character's own profession and
// profession 0 open; entries that are no known component are skipped. Another type is asked for
// with the type in the dialog answer and lists its components in one group without a header.
TEST_F(VnUnlockItemTest, TypesAndGroups) {
    std::vector<PeerStep> items = World(3, 0);
    for (auto [id, profession] : {std::pair{30u, 3u}, {31u, 1u}, {32u, 11u}})
        for (PeerStep& step : Component(id, profession, 0, 1000))
            items.push_back(step);
    items.push_back(m_world.Item(33, 2));
    for (PeerStep& step : Component(40, 11, 27, 1000))
        items.push_back(step);
    ASSERT_TRUE(m_world.Start({{items, {}}, {Offer({30, 31, 33, 32, 999}), {DIALOG_ANSWER}}, {Offer({40}), {}}}))
        << m_world.Error();
    FrameId page = Page();
    int checked = 0;
    Inside([&] { checked = CtlBtnGetChecked(FrameGetChild(page, TYPE_0)); });
    EXPECT_EQ(checked, 1);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    std::vector<unsigned> groups = Codes(Groups(page));
    std::sort(groups.begin(), groups.end());
    ASSERT_EQ(groups, (std::vector<unsigned>{0, 1, 3}));
    for (auto [code, open] : {std::pair{0u, true}, {1u, false}, {3u, true}}) {
        SCOPED_TRACE(code);
        FrameId frame = 0;
        unsigned group = code;
        Inside([&] { frame = CtlFrameListGetItemFrameId(Groups(page), group); });
        EXPECT_TRUE(Child(frame, VN_UNLOCK_ITEM_GROUP_CHILD_HEADER).id);
        EXPECT_EQ(Child(frame, VN_UNLOCK_ITEM_GROUP_CHILD_LIST).shown, open);
    }
    EXPECT_EQ(Codes(GroupList(page, 0)), std::vector<unsigned>{32});
    Click(page, TYPE_27);
    EXPECT_TRUE(Codes(Groups(page)).empty());
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    ASSERT_EQ(Codes(Groups(page)), std::vector<unsigned>{0});
    FrameId group = 0;
    Inside([&] { group = CtlFrameListGetItemFrameId(Groups(page), 0); });
    EXPECT_FALSE(Child(group, VN_UNLOCK_ITEM_GROUP_CHILD_HEADER).id);
    EXPECT_EQ(Codes(GroupList(page, 0)), std::vector<unsigned>{40});
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, std::vector<PeerValue>{PeerWord(0x0F00001B)});
}

// The type buttons draw their column of the art and the next image while pressed, the check mark over the checked
// type and the highlight under the mouse; pressed and let go by the mouse, a type is asked for.
TEST_F(VnUnlockItemTest, TypeButtonsDrawTheirState) {
    ASSERT_TRUE(m_world.Start({{World(3, 0), {DIALOG_ANSWER}}})) << m_world.Error();
    FrameId page = Page();
    FrameId checked = Child(page, TYPE_0).id, other = Child(page, TYPE_27).id;
    // The first vertex's u of the button's picture.
    auto u = [&] {
        float first = -1;
        Inside([&] {
            const TArray<TArray<HGrModel>>& layers = IFrame::Lookup(other)->content.layers;
            if (!layers.Count() || !layers[0].Count()) return;
            unsigned count;
            const void* vertices;
            uint32_t fvf;
            HGrModel picture = layers[0][layers[0].Count() - 1];
            GrDdiGeosetGetData(IGrModelResolve(picture)->m_submodel[0].geosetId, &count, &vertices, &fvf);
            first = ((const float*)vertices)[3];
        });
        return first;
    };
    Step();
    std::vector<uint32_t> picture = LayerArts(checked, 0);
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(picture.back(), 152635u);
    EXPECT_EQ(LayerArts(checked, 1), std::vector<uint32_t>{152641});
    EXPECT_TRUE(LayerArts(other, 1).empty());
    EXPECT_TRUE(LayerArts(other, 2).empty());
    float released = u();
    MoveTo(other, {16, 16});
    EXPECT_EQ(LayerArts(other, 2), std::vector<uint32_t>{152636});
    EXPECT_TRUE(LayerArts(checked, 2).empty());
    Press(other, {16, 16});
    EXPECT_NEAR(u() - released, 32.0f / 256, 0.01f); // the next of 8 columns
    // Let go over it: the type is chosen as a click would choose it.
    Release(other, {16, 16});
    int checks[2] = {-1, -1};
    Inside([&] {
        checks[0] = CtlBtnGetChecked(checked);
        checks[1] = CtlBtnGetChecked(other);
    });
    EXPECT_EQ(checks[0], 0);
    EXPECT_EQ(checks[1], 1);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, std::vector<PeerValue>{PeerWord(0x0F00001B)});
}

// Unlock asks for the selected component; the server's result replaces the entry by the unlocked item at the same
// place and keeps it selected, the detail shows it marked and without a cost, and the done message plays the sound.
TEST_F(VnUnlockItemTest, UnlockReplacesTheEntryInPlace) {
    AvSoundRecorder sounds;
    std::vector<PeerStep> items = World(3, 1000);
    for (uint32_t id : {30u, 31u, 32u})
        for (PeerStep& step : Component(id, 3, 0, 1000))
            items.push_back(step);
    std::vector<PeerStep> result = Component(50, 3, 0, 0);
    result.push_back(PeerSend(205, PeerWords({31, 50})));
    result.push_back(PeerSend(203, PeerWords({CHAR_TRANSACTION_UNLOCK_ITEM})));
    ASSERT_TRUE(m_world.Start({{items, {}}, {Offer({30, 31, 32}), {TRANSACTION}}, {result, {}}})) << m_world.Error();
    FrameId page = Page();
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    Select(page, 3, 31);
    EXPECT_TRUE(Child(page, VN_UNLOCK_ITEM_CHILD_COST).shown);
    EXPECT_TRUE(Child(page, VN_UNLOCK_ITEM_CHILD_DETAIL).shown);
    ASSERT_TRUE(Child(page, VN_UNLOCK_ITEM_CHILD_UNLOCK).enabled);
    Click(page, VN_UNLOCK_ITEM_CHILD_UNLOCK);
    EXPECT_FALSE(Child(page, VN_UNLOCK_ITEM_CHILD_UNLOCK).enabled);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    FrameId list = GroupList(page, 3);
    EXPECT_EQ(Codes(list), (std::vector<unsigned>{30, 50, 32}));
    unsigned selected = 0;
    Inside([&] { CtlFrameListGetSelection(list, &selected); });
    EXPECT_EQ(selected, 50u);
    FrameId detail = Child(page, VN_UNLOCK_ITEM_CHILD_DETAIL).id;
    EXPECT_EQ(Ask<uint32_t>(detail, VN_ITEM_MSG_GET_ITEM), 50u);
    EXPECT_TRUE(Child(detail, VN_UNLOCK_ITEM_ENTRY_CHILD_TAG).shown);
    EXPECT_FALSE(Child(page, VN_UNLOCK_ITEM_CHILD_COST).shown);
    EXPECT_FALSE(Child(page, VN_UNLOCK_ITEM_CHILD_UNLOCK).enabled);
    EXPECT_EQ(sounds.Files(), std::vector<uint32_t>{SOUND_UNLOCKED});
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields,
              (std::vector<PeerValue>{PeerWord(CHAR_TRANSACTION_UNLOCK_ITEM), PeerWord(0), PeerWord(0), PeerBytes({}),
                                      PeerWord(0), PeerWord(1), PeerBytes(Bytes({31}))}));
}

// The unlock kind follows the component's target type; a target the service sells nothing for reads as nothing to
// unlock, whose cost line reads text 3 and is never payable.
TEST_F(VnUnlockItemTest, UnlockKinds) {
    std::vector<PeerStep> items = World(3, 100000);
    const std::pair<unsigned, unsigned> kinds[] = {
        {0, VN_UNLOCK_KIND_COMPONENT_TYPE_0},
        {2, VN_UNLOCK_KIND_COMPONENT},
        {24, VN_UNLOCK_KIND_COMPONENT},
        {35, VN_UNLOCK_KIND_COMPONENT},
        {41, VN_UNLOCK_KIND_COMPONENT},
        {3, VN_UNLOCK_KIND_NONE},
        {42, VN_UNLOCK_KIND_NONE},
        {ITEM_TYPES, VN_UNLOCK_KIND_NONE},
    };
    uint32_t id = 60;
    for (auto [target, kind] : kinds)
        for (PeerStep& step : Component(id++, 0, target, 1000))
            items.push_back(step);
    items.push_back(m_world.Item(id, 2));
    ASSERT_TRUE(m_world.Start({{items, {}}, {Offer({63, 65}), {}}})) << m_world.Error();
    id = 60;
    for (auto [target, kind] : kinds) {
        SCOPED_TRACE(target);
        unsigned answer = 0;
        Inside([&] { answer = VnUnlockItemKind(id); });
        EXPECT_EQ(answer, kind);
        ++id;
    }
    unsigned plain = 0;
    Inside([&] { plain = VnUnlockItemKind(id); });
    EXPECT_EQ(plain, VN_UNLOCK_KIND_NONE);
    FrameId page = Page();
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    Select(page, 0, 65);
    EXPECT_EQ(Cost(page), "3");
    EXPECT_FALSE(Child(page, VN_UNLOCK_ITEM_CHILD_UNLOCK).enabled);
    Select(page, 0, 63);
    EXPECT_EQ(Cost(page), "1075(1:1000)");
    EXPECT_TRUE(Child(page, VN_UNLOCK_ITEM_CHILD_UNLOCK).enabled);
    m_world.Finish();
}

// A small page keeps at least 60 units for the list: the features summary goes first, then the detail.
TEST_F(VnUnlockItemTest, SmallPageDropsSummaryThenDetail) {
    std::vector<PeerStep> items = World(0, 0);
    for (PeerStep& step : Component(30, 0, 0, 1000))
        items.push_back(step);
    ASSERT_TRUE(m_world.Start({{items, {}}, {Offer({30}), {}}})) << m_world.Error();
    Inside([] { AccountCliSetFeatureValueForTest(5, 2); });
    for (auto [height, summary, detail] :
         {std::tuple{480.f, true, true}, {270.f, false, true}, {250.f, false, false}}) {
        SCOPED_TRACE(height);
        FrameId page = Page({700, height});
        if (height == 480) {
            ASSERT_TRUE(m_world.Next()) << m_world.Error();
            Step();
        } else {
            const uint32_t list[] = {30};
            const CharTransactionLists lists = {CHAR_TRANSACTION_UNLOCK_ITEM, 1, list, 0, nullptr};
            Inside([&] { FrameBroadcastMsg(UI_MSG_ITEM_UNLOCK_LIST, &lists, nullptr); });
        }
        Select(page, 0, 30);
        Step();
        EXPECT_EQ(Child(page, VN_UNLOCK_ITEM_CHILD_SUMMARY).shown, summary);
        EXPECT_EQ(Child(page, VN_UNLOCK_ITEM_CHILD_DETAIL).shown, detail);
        EXPECT_GE(Child(page, VN_UNLOCK_ITEM_CHILD_VIEW).size.y, 60.f);
        Inside([&] { FrameDestroy(FrameGetParent(FrameGetParent(page))); });
    }
    m_world.Finish();
}

} // namespace vn_unlock_item_test
